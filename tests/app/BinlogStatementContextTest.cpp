// A real MySQL 5.7.22 binary log in STATEMENT format (tests/data/mysql-5.7.22-binlog-statement-context.tar.xz,
// tests/data/README.md) whose statements read user variables, NOW(), UNIX_TIMESTAMP(), RAND(), LAST_INSERT_ID(),
// the auto-increment counter, an INSERT ... SELECT and a LOAD DATA LOCAL: the values they need are the log's own
// Intvar, Rand, User_var and Begin_load_query events. The truth is the server's final rows (SELECT after the
// session, in the README) and mysqlbinlog's reading of the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;
using Row = std::vector<std::string>;

const char* kArchive = "mysql-5.7.22-binlog-statement-context.tar.xz";

class StatementContext : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ResetApp();
        ListInto(target, entries, dataRows);
        data = TestDataFolder(kArchive, "data");
        ASSERT_TRUE(data) << "the archive could not be extracted";
        CVelquorApp& app = TheApp();
        const fs::path log = *data / "mysql-bin.000001";
        app.m_strDataFolder = data->string() + "/";
        app.m_arrBinaryLogs = {log.string()};
        app.m_strBinlogPath = log.string();
        engine = std::make_unique<CRecoveryEngine>();
        engine->m_hNotifyWnd = &target;
        engine->Binlog().ParseBinaryLogs(log.parent_path().string());
    }
    void TearDown() override {
        engine.reset();
        ResetApp();
    }
    // The Save command's file save of quay.<table> as CSV ("Log Record"): the rows of every file it wrote.
    std::vector<Row> SaveCsv(const std::string& table) {
        CVelquorApp& app = TheApp();
        app.m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns("", table, "quay");
        EXPECT_EQ(app.m_arrBinLogTables.size(), 1u);
        if (app.m_arrBinLogTables.empty()) return {};
        TempDir out;
        fs::create_directories(out / "Binary Logs");
        app.m_strBinaryOutDir = (out / "Binary Logs").string() + "/";
        engine->m_strSaveDatabase = "quay";
        engine->m_strSaveTable = table;
        engine->Export().Exporter().SetPartNumber(0);
        const RunRequest request = SaveRequest(LogKind::Binary, kTargetCsv, kLayoutRecord);
        engine->Export().BeginExportTable(request);
        EXPECT_TRUE(engine->Export().WriteCsvHeaderBinary(app.m_arrBinLogTables.front().get(), kLayoutRecord));
        engine->RecoverSelectedTable(request, 0);
        engine->Export().CloseCsvBinary();
        std::vector<Row> rows;
        for (const auto& f : fs::recursive_directory_iterator(out.Path()))
            if (f.is_regular_file()) {
                std::vector<Row> part = WithoutClosingCommas(ParseCsv(ReadWholeFile(f.path())));
                if (!part.empty()) part.erase(part.begin());  // its header
                rows.insert(rows.end(), part.begin(), part.end());
            }
        return rows;
    }
    std::vector<std::string> LinesWith(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& l : target.LogLines())
            if (l.find(part) != std::string::npos) found.push_back(l);
        return found;
    }

    const fs::path* data = nullptr;
    RecordingTarget target;
    std::unique_ptr<CRecoveryEngine> engine;
    std::vector<structQueryListAll> entries;
    std::vector<Row> dataRows;
};

TEST_F(StatementContext, RowsRebuiltFromTheLoggedContextAreTheServersRows) {
    const std::vector<Row> saved = SaveCsv("item");
    EXPECT_TRUE(LinesWith("not replayed").empty()) << testing::PrintToString(target.LogLines());
    // Each statement's rows as the server wrote them: the INSERTs' rows, the UPDATE's row after and before, the
    // DELETE's rows; the rows left are the server's final rows (SELECT after the session, in the README)
    const std::string now = "'2026-12-18 06:57:48'";
    const std::vector<Row> want = {
        {"1", "first", "7", "12.50", now, "NULL", "NULL"},                   // @n, @q, @p, NOW()
        {"2", "second", "8", "25.00", now, "1797577068", "NULL"},            // @q + 1, @p * 2, UNIX_TIMESTAMP()
        {"3", "random", "NULL", "NULL", "NULL", "NULL", "0.07922550950127236"},  // RAND() from the Rand seeds
        {"4", "rand two", "3", "NULL", "NULL", "NULL", "0.3580866599065127"},
        {"5", "rand three", "4", "NULL", "NULL", "NULL", "55.27568017623916"},   // RAND() * 100, in doubles
        {"6", "after", "4", "NULL", "NULL", "NULL", "NULL"},                 // LAST_INSERT_ID()
        {"1", "first", "14", "NULL", now, "NULL", "NULL"},                   // the UPDATE: after, then before
        {"1", "first", "7", "12.50", now, "NULL", "NULL"},
        {"7", "first again", "14", "NULL", "NULL", "NULL", "NULL"},          // INSERT ... SELECT of item
        {"8", "second again", "8", "25.00", "NULL", "NULL", "NULL"},
        {"10", "loaded one", "21", "1.25", "NULL", "NULL", "NULL"},          // LOAD DATA, INSERT_ID=10
        {"11", "loaded, two", "22", "2.50", "NULL", "NULL", "NULL"},
        {"12", "loaded three", "23", "NULL", "NULL", "NULL", "NULL"},
        {"2", "second", "8", "25.00", now, "1797577068", "NULL"},            // the DELETE of qty = @q + 1
        {"8", "second again", "8", "25.00", "NULL", "NULL", "NULL"},
        {"13", "set time", "NULL", "NULL", "'2020-09-13 12:26:40'", "1600000000", "NULL"}};  // SET TIMESTAMP
    EXPECT_EQ(saved, want);
}

// The copy table's INSERT ... SELECT reads item's rows, which the replay of copy does not hold: it is said and its
// rows are not written (the statement after it is still replayed).
TEST_F(StatementContext, AnInsertSelectOfAnotherTableIsSaidNotReplayed) {
    const std::vector<Row> saved = SaveCsv("copy");
    const std::vector<std::string> lines = LinesWith("is not replayed");
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(target.LogLines());
    EXPECT_NE(lines[0].find("the table item"), std::string::npos) << lines[0];
    EXPECT_EQ(saved, (std::vector<Row>{{"100", "first", "7"}}));
}

}  // namespace
}  // namespace velquor::test

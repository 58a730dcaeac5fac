// What a real MySQL 5.7.22 binary log says of its transactions' ends, and of its key-less FLOAT rows
// (tests/data/mysql-5.7.22-binlog-fates.tar.xz, tests/data/README.md): an XA transaction prepared and later rolled
// back, a STATEMENT-format transaction that touched a MyISAM table and ended in ROLLBACK, a table that an ALTER
// gave two DECIMAL columns, and a table of FLOAT and DOUBLE columns without a key. The truth is mysqlbinlog -vv
// of the log and the server's final rows (written down in the README).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "RedoTestSupport.h"
#include "ServerCheck.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;
using Row = std::vector<std::string>;

const char* kArchive = "mysql-5.7.22-binlog-fates.tar.xz";
const RunRequest kBrowse = RunRequest::Browse(LogKind::Binary);

class LoggedFates : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ResetApp();
        ListInto(target, entries, dataRows);
    }
    void TearDown() override {
        engine.reset();
        ResetApp();
    }
    // The Select command's scan of the binary log `log` of the data folder `data`.
    void Scan(const fs::path& data, const fs::path& log) {
        CVelquorApp& app = TheApp();
        app.m_strDataFolder = data.string() + "/";
        app.m_arrBinaryLogs = {log.string()};
        app.m_strBinlogPath = log.string();
        engine = std::make_unique<CRecoveryEngine>();
        engine->m_hNotifyWnd = &target;
        engine->Binlog().ParseBinaryLogs(log.parent_path().string());
    }
    // The click on wharf.<table>: its entries as (name in the list, statement text).
    std::vector<std::pair<std::string, std::string>> Browse(const std::string& table) {
        CVelquorApp& app = TheApp();
        app.m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns("", table, database);
        EXPECT_EQ(app.m_arrBinLogTables.size(), 1u);
        entries.clear();
        app.m_nCurTable = 0;
        engine->RecoverSelectedTable(kBrowse, 0);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : entries) out.emplace_back(e.m_strTransactionName, e.m_strQuery);
        return out;
    }
    // The Save command's file save of wharf.<table> as CSV in `layout`: the rows of every file it wrote.
    std::vector<Row> SaveCsv(const std::string& table, int layout) {
        CVelquorApp& app = TheApp();
        app.m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns("", table, database);
        EXPECT_EQ(app.m_arrBinLogTables.size(), 1u);
        if (app.m_arrBinLogTables.empty()) return {};
        TempDir out;
        fs::create_directories(out / "Binary Logs");
        app.m_strBinaryOutDir = (out / "Binary Logs").string() + "/";
        engine->m_strSaveDatabase = database;
        engine->m_strSaveTable = table;
        engine->Export().Exporter().SetPartNumber(0);
        const RunRequest request = SaveRequest(LogKind::Binary, kTargetCsv, layout);
        engine->Export().BeginExportTable(request);
        EXPECT_TRUE(engine->Export().WriteCsvHeaderBinary(app.m_arrBinLogTables.front().get(), layout));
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
    bool Logged(const std::string& line) const {
        const auto lines = target.LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    RecordingTarget target;
    std::string database = "wharf";  // the database of the tables clicked and saved
    std::unique_ptr<CRecoveryEngine> engine;
    std::vector<structQueryListAll> entries;
    std::vector<Row> dataRows;
};

// The entries listed, each as its name in the list and a text its statement holds.
using Listed = std::vector<std::pair<std::string, std::string>>;
void ExpectListed(const Listed& listed, const Listed& want) {
    ASSERT_EQ(listed.size(), want.size()) << testing::PrintToString(listed);
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(listed[i].second);
        EXPECT_EQ(listed[i].first, want[i].first);
        EXPECT_NE(listed[i].second.find(want[i].second), std::string::npos);
    }
}

// Texts of the rolled-back work: none of them may reach an export.
const char* const kUndoneTexts[] = {"xa rolled back", "xa changed", "stmt rolled back", "stmt changed"};

TEST_F(LoggedFates, WorkTheLogShowsRolledBackIsListedAsSuchAndNeverExported) {
    const fs::path* data = TestDataFolder(kArchive, "data");
    ASSERT_TRUE(data) << "the archive could not be extracted";
    Scan(*data, *data / "mysql-bin.000001");
    EXPECT_TRUE(Logged("Binary logs: 2 transactions that changed rows were rolled back (ROLLBACK, XA ROLLBACK); "
                       "their changes of tables that undo them are listed as \"ROLLED BACK\" and never saved"));
    EXPECT_EQ(TheApp().m_nBinaryRolledBack, 2);
    EXPECT_EQ(TheApp().m_nBinaryNotCommitted, 0);

    // mysqlbinlog's order: XA 'gone' (4 rows) was prepared, then rolled back after other work; XA 'kept' and
    // the one-phase XA were committed; the STATEMENT transaction that also wrote the MyISAM tally ended in
    // ROLLBACK, which undid only its InnoDB part.
    ExpectListed(Browse("ledger"), {{"create", "CREATE TABLE ledger"},
                                    {"insert", "'kept one'"},
                                    {"insert", "'kept two'"},
                                    {"ROLLED BACK insert", "'xa rolled back'"},
                                    {"ROLLED BACK update", "'xa changed'"},
                                    {"ROLLED BACK delete", "`id` = 2"},
                                    {"ROLLED BACK insert", "'xa rolled back 2'"},
                                    {"insert", "'between'"},
                                    {"insert", "'xa committed'"},
                                    {"insert", "'xa one phase'"},
                                    {"ROLLED BACK insert", "'stmt rolled back'"},
                                    {"ROLLED BACK update", "'stmt changed'"},
                                    {"insert", "'stmt committed'"}});
    EXPECT_TRUE(Logged("Binary log: 6 entries of wharf.ledger belong to transactions the log shows rolled back; "
                       "they are listed as \"ROLLED BACK\"."));
    // The MyISAM table keeps its row of the rolled-back transaction, as the server did
    ExpectListed(Browse("tally"), {{"create", "CREATE TABLE tally"},
                                   {"insert", "'stmt myisam kept'"},
                                   {"insert", "'stmt myisam two'"},
                                   {"insert", "'row myisam kept'"}});

    // The exports hold the server's final rows and nothing of the rolled-back work, in both layouts
    EXPECT_EQ(SaveCsv("ledger", kLayoutRecord), (std::vector<Row>{{"1", "kept one"},
                                                                  {"2", "kept two"},
                                                                  {"3", "between"},
                                                                  {"20", "xa committed"},
                                                                  {"21", "xa one phase"},
                                                                  {"31", "stmt committed"}}));
    EXPECT_TRUE(Logged("Binary log: 6 entries of wharf.ledger belong to transactions the log shows rolled back; "
                       "they are not saved."));
    EXPECT_EQ(engine->Pass().m_nUndoneLeftOut, 6);
    EXPECT_EQ(SaveCsv("tally", kLayoutRecord),
              (std::vector<Row>{{"1", "stmt myisam kept"}, {"2", "stmt myisam two"}, {"3", "row myisam kept"}}));
    const std::vector<Row> transactions = SaveCsv("ledger", kLayoutTransaction);
    EXPECT_EQ(transactions.size(), 7u);  // its CREATE TABLE and the six inserts
    for (const Row& row : transactions)
        for (const std::string& cell : row)
            for (const char* undone : kUndoneTexts) EXPECT_EQ(cell.find(undone), std::string::npos) << cell;
}

// A STATEMENT-format log of savepoints (tests/data/mysql-5.7.22-binlog-savepoints.tar.xz, README): a rollback to
// a savepoint is logged where its transaction also wrote a MyISAM table, and undoes only the InnoDB statements
// after that savepoint; a later ROLLBACK of the whole transaction undoes the rest. mysqlbinlog lists the log; the
// server's rows at the end are the truth.
TEST_F(LoggedFates, ARollbackToASavepointUndoesOnlyWhatCameAfterIt) {
    const fs::path* data = TestDataFolder("mysql-5.7.22-binlog-savepoints.tar.xz", "data");
    ASSERT_TRUE(data) << "the archive could not be extracted";
    database = "cove";
    Scan(*data, *data / "mysql-bin.000001");
    // Only the whole ROLLBACK counts as a transaction rolled back
    EXPECT_EQ(TheApp().m_nBinaryRolledBack, 1);
    ExpectListed(Browse("t"), {{"create", "CREATE TABLE t"},
                               {"insert", "(1, 'kept')"},
                               {"ROLLED BACK insert", "(2, 'undone')"},
                               {"ROLLED BACK update", "'undone too'"},
                               {"ROLLED BACK insert", "(4, 'undone')"},
                               {"insert", "(3, 'kept')"},
                               {"insert", "(5, 'kept')"},
                               {"insert", "(6, 'kept')"},
                               {"ROLLED BACK insert", "(8, 'gone')"},
                               {"ROLLED BACK insert", "(9, 'gone')"},
                               {"ROLLED BACK insert", "(10, 'gone')"}});
    ExpectListed(Browse("m"), {{"create", "CREATE TABLE m"}, {"insert", "'myisam'"}, {"insert", "'myisam two'"}});
    EXPECT_EQ(SaveCsv("t", kLayoutRecord),
              (std::vector<Row>{{"1", "kept"}, {"3", "kept"}, {"5", "kept"}, {"6", "kept"}}));
    EXPECT_EQ(SaveCsv("m", kLayoutRecord), (std::vector<Row>{{"1", "myisam"}, {"2", "myisam two"}}));
}

// The same log as a selection that ends before the XA ROLLBACK and the XA COMMIT (a later log would hold them):
// both XA transactions are only prepared in it, so their work is not committed.
TEST_F(LoggedFates, AnXaTransactionOnlyPreparedInTheLogsIsNotCommitted) {
    const fs::path* data = TestDataFolder(kArchive, "data");
    ASSERT_TRUE(data) << "the archive could not be extracted";
    const std::string bytes = ReadWholeFile(*data / "mysql-bin.000001");
    // The Anonymous_Gtid event of the XA ROLLBACK begins at 2459 (mysqlbinlog: "# at 2459")
    constexpr std::size_t kBeforeRollback = 2459;
    ASSERT_GT(bytes.size(), kBeforeRollback);
    ASSERT_EQ(static_cast<unsigned char>(bytes[kBeforeRollback + 4]), 34u);  // its type byte
    TempDir cut;
    fs::create_directories(cut / "data");
    WriteFile(cut / "data" / "mysql-bin.000001", bytes.substr(0, kBeforeRollback));
    Scan(cut / "data", cut / "data" / "mysql-bin.000001");
    EXPECT_EQ(TheApp().m_nBinaryRolledBack, 0);
    EXPECT_EQ(TheApp().m_nBinaryNotCommitted, 2);
    ExpectListed(Browse("ledger"), {{"create", "CREATE TABLE ledger"},
                                    {"insert", "'kept one'"},
                                    {"insert", "'kept two'"},
                                    {"NOT COMMITTED insert", "'xa rolled back'"},
                                    {"NOT COMMITTED update", "'xa changed'"},
                                    {"NOT COMMITTED delete", "`id` = 2"},
                                    {"NOT COMMITTED insert", "'xa rolled back 2'"},
                                    {"insert", "'between'"},
                                    {"NOT COMMITTED insert", "'xa committed'"}});
    EXPECT_EQ(SaveCsv("ledger", kLayoutRecord),
              (std::vector<Row>{{"1", "kept one"}, {"2", "kept two"}, {"3", "between"}}));
}

// purse got `amount` DECIMAL(12,2) and `wide` DECIMAL(65,30) after its first three row changes: those rows have
// no value for them, so the files leave the cells empty (the server save holds NULL: MySqlSaveTest); the rows
// after it hold NULL where the server stored NULL.
TEST_F(LoggedFates, AColumnAddedLaterIsEmptyInTheEarlierRowsOfTheFile) {
    const fs::path* data = TestDataFolder(kArchive, "data");
    ASSERT_TRUE(data) << "the archive could not be extracted";
    Scan(*data, *data / "mysql-bin.000001");
    const std::string wide = "12345678901234567890123456789012345.123456789012345678901234567891";
    const std::string widest = "-99999999999999999999999999999999999.999999999999999999999999999999";
    EXPECT_EQ(SaveCsv("purse", kLayoutRecord), (std::vector<Row>{{"1", "before", "", ""},
                                                                 {"2", "before", "", ""},
                                                                 {"2", "upd before", "", ""},
                                                                 {"2", "before", "", ""},
                                                                 {"3", "after", "1234567890.12", wide},
                                                                 {"4", "after", "-9999999999.99", widest},
                                                                 {"1", "before", "5.50", "NULL"},
                                                                 {"1", "before", "NULL", "NULL"},
                                                                 {"2", "upd before", "NULL", "NULL"}}));
}

// drift has no key and FLOAT columns: each UPDATE and DELETE text the list shows must change exactly the one row
// it names on a server that holds the table as it was, and the rows it leaves are the server's final rows.
TEST_F(LoggedFates, EachUpdateAndDeleteTextOfAKeyLessFloatTableChangesOneRowOnTheServer) {
    VELQUOR_REQUIRE_SERVER(server);
    const fs::path* data = TestDataFolder(kArchive, "data");
    ASSERT_TRUE(data) << "the archive could not be extracted";
    Scan(*data, *data / "mysql-bin.000001");
    const auto listed = Browse("drift");
    ASSERT_EQ(listed.size(), 15u);  // its CREATE, 7 inserts, 4 updates, 3 deletes
    ServerCheck check(ServerCheck::TimeZone::Server);
    const std::string db = "velquor_drift_" + std::to_string(getpid());
    ASSERT_TRUE(check.Run(server, "DROP DATABASE IF EXISTS " + db));
    ASSERT_TRUE(check.Run(server, "CREATE DATABASE " + db));
    ASSERT_TRUE(check.Run(server, "USE " + db));
    int changes = 0;
    for (const auto& [name, text] : listed) {
        SCOPED_TRACE(text);
        DbResult r;
        ASSERT_TRUE(check.Run(server, text, &r));
        if (name == "update" || name == "delete") {
            EXPECT_EQ(r.m_nRowsAffected, 1);
            ++changes;
        }
    }
    EXPECT_EQ(changes, 7);
    // The server's final rows (FLOAT values as the doubles they are)
    DbResult rows;
    ASSERT_TRUE(check.Run(server,
                          "SELECT n, CONCAT(f + 0e0), CONCAT(d), CONCAT(s + 0e0) FROM drift ORDER BY n", &rows));
    EXPECT_EQ(rows.m_rows, (std::vector<std::vector<std::optional<std::string>>>{
                               {"2", "2.5", "2.718281828459045", "-12.5"},
                               {"10", "0.10000000149011612", "0.1", "1.125"},
                               {"40", "123456.7890625", "-0.3", "9999.9990234375"},
                               {"70", "16777216", "1.7976931348623157e308", "100.5"}}));
    EXPECT_TRUE(check.Run(server, "DROP DATABASE " + db));
}

}  // namespace
}  // namespace velquor::test

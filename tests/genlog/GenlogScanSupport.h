// Runs the general-log scan on a file and reads back what it kept, with the statement texts taken from the
// log at the kept offsets.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GenlogReplay.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GenlogStatement.h"

namespace velquor::test {

struct KeptStatement {
    std::string time;
    std::string text;
    bool operator==(const KeptStatement&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const KeptStatement& s) {
    return o << "[" << s.time << "] " << s.text;
}

// Runs SQL through the mariadb client as one session, logged in through an option file that only this user can
// read (the password stays off the command line); `database` is the session's database ("" for none).
inline bool RunClient(const TempDir& dir, const TestServer& srv, const std::string& database, const std::string& sql) {
    const auto cnf = dir / "client.cnf";
    WriteFile(cnf, "[client]\nuser=" + srv.user + "\npassword=" + srv.password + "\nsocket=" + srv.socket + "\n");
    ::chmod(cnf.c_str(), 0600);
    const auto script = dir / "session.sql";
    WriteFile(script, sql);
    std::string cmd = "mariadb --defaults-file='" + cnf.string() + "' --batch " + database + " < '" + script.string() +
                      "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// YYYY-MM-DD HH:MM:SS
inline bool IsTimeText(const std::string& t) {
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (t.size() != shape.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'd' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != shape[i]) return false;
    return true;
}

// A CSV file save of a scanned general-log table's inserts in the "Log Record" layout, opened as the save run
// opens the table: part 0 begun for the run's request (the header is written for it too) in a folder of its own
// and its header written (`header` says whether that worked). The pass is then handed the request and writes the
// rows.
struct GeneralCsvSave {
    GeneralCsvSave(CRecoveryEngine& e, int index)
        : request(SaveRequest(LogKind::General, kTargetCsv, kLayoutRecord, true, false, false)),
          record(*TheApp().m_arrGeneralTables.at(static_cast<std::size_t>(index))) {
        CVelquorApp& app = TheApp();
        std::filesystem::create_directories(out / "General Logs");
        app.m_strGeneralOutDir = (out / "General Logs").string() + "/";
        app.m_nCurTable = index;
        e.m_strSaveDatabase = record.m_strDatabase;
        e.m_strSaveTable = record.m_strTable;
        e.Export().Exporter().SetPartNumber(0);
        e.Export().BeginExportTable(request);
        header = e.Export().WriteCsvHeaderGeneral(&record, 1);
    }
    // The table's first part.
    std::filesystem::path File() const {
        return out / "General Logs" / record.m_strDatabase / (record.m_strTable + "_0.csv");
    }
    TempDir out;
    const RunRequest request;
    const GeneralLogInfo& record;
    bool header = false;
};

class GenlogScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        TheApp().m_pEngine = new CRecoveryEngine();
        Engine().m_hNotifyWnd = &target;
    }
    void TearDown() override { ResetApp(); }

    static CRecoveryEngine& Engine() { return *TheApp().m_pEngine; }
    static CVelquorApp& App() { return TheApp(); }

    void Scan(const std::filesystem::path& log) {
        m_log = log;
        m_content.reset();
        App().m_arrGeneralLogs = {log.string()};
        App().m_strGeneralLabel = log.string() + "(GENERAL LOGS)";
        Engine().GeneralLog().ParseGeneralLog();
    }

    std::string TextAt(std::uint64_t offset, std::int32_t size) const {
        if (!m_content) m_content = ReadWholeFile(m_log);
        const std::string& all = *m_content;
        EXPECT_LE(offset + static_cast<std::uint64_t>(size), all.size());
        if (offset > all.size()) return {};
        return all.substr(offset, static_cast<std::size_t>(size));
    }

    // The Other Transactions of the scan, in log order.
    std::vector<KeptStatement> Others() const {
        std::vector<KeptStatement> out;
        if (App().m_arrOtherTransactions.empty()) return out;
        const OtherTransactionGeneral& o = *App().m_arrOtherTransactions[0];
        EXPECT_EQ(o.m_arrOffsets.size(), o.m_arrSizes.size());
        EXPECT_EQ(o.m_arrOffsets.size(), o.m_arrTexts.size());
        for (std::size_t i = 0; i < o.m_arrOffsets.size(); ++i)
            out.push_back({o.m_arrTexts[i], TextAt(o.m_arrOffsets[i], o.m_arrSizes[i])});
        return out;
    }

    // "database.table" of every general-log table, in list order.
    std::vector<std::string> Tables() const {
        std::vector<std::string> out;
        for (const auto& t : App().m_arrGeneralTables) out.push_back(t->m_strDatabase + "." + t->m_strTable);
        return out;
    }

    int IndexOf(const std::string& database, const std::string& table) const {
        for (std::size_t i = 0; i < App().m_arrGeneralTables.size(); ++i)
            if (App().m_arrGeneralTables[i]->m_strDatabase == database &&
                App().m_arrGeneralTables[i]->m_strTable == table)
                return static_cast<int>(i);
        return -1;
    }

    // The statements of one table, read back from the store.
    std::vector<KeptStatement> TableStatements(const std::string& database, const std::string& table) {
        int i = IndexOf(database, table);
        EXPECT_GE(i, 0) << database << "." << table;
        if (i < 0) return {};
        Engine().GeneralLog().ReadGeneralTableInfo(i);
        const GeneralLogInfo& g = *App().m_arrGeneralTables[static_cast<std::size_t>(i)];
        EXPECT_EQ(g.m_arrStatementTimes.size(), g.m_arrStatementOffsets.size());
        EXPECT_EQ(g.m_arrStatementTimes.size(), g.m_arrStatementSizes.size());
        std::vector<KeptStatement> out;
        for (std::size_t k = 0; k < g.m_arrStatementOffsets.size(); ++k)
            out.push_back({g.m_arrStatementTimes[k], TextAt(g.m_arrStatementOffsets[k], g.m_arrStatementSizes[k])});
        return out;
    }

    // The rows a table holds after its statements are replayed in log order as the passes replay them (what its
    // connection rolled back changing no rows), sorted, NULL as the text NULL; the reasons the replay gave.
    struct Replayed {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> problems;  // "statement => why" of each statement not applied
    };
    Replayed ReplayTable(const std::string& database, const std::string& table) {
        Replayed out;
        const int index = IndexOf(database, table);
        EXPECT_GE(index, 0) << database << "." << table;
        if (index < 0) return out;
        out.rows = ReplayGeneralTable(Engine(), index, out.problems, [](CRecoveryEngine& e) {
            auto rows = e.Replay().ReplayCurrentRows(false);
            std::sort(rows.begin(), rows.end());
            return rows;
        });
        return out;
    }

    RecordingTarget target;
    std::filesystem::path m_log;
    mutable std::optional<std::string> m_content;
};

}  // namespace velquor::test

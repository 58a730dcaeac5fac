// Saving the redo tables of the built two-table log as the user does it: the Save command's worker run with the
// save options answered, into files of each format and into the private MariaDB server of test.sh. The files
// hold every row, the server's new database every row, the log pane says what was saved and both tree items are
// reported saved.
#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "RedoPassTestSupport.h"
#include "app/Dialogs.h"
#include "app/RecoverThread.h"

namespace velquor::test {
namespace {

namespace fs = std::filesystem;

struct SaveRunFixture {
    explicit SaveRunFixture(const std::string& database) : log(database) {
        log.Scan(target);
        target.onSend = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            if (msg == WM_SELECT_TABLE_ITEM) ticks.push_back(static_cast<int>(l));
            return 0;
        };
        this->database = database;
    }
    ~SaveRunFixture() {
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CVelquorApp& app = TheApp();
        app.m_strPassword.clear();
        app.m_arrRedoTableSel.clear();
        ResetApp();
    }
    // The Save command with both tables ticked and nothing clicked before.
    void Run() {
        ASSERT_TRUE(StartRedoSaveCommand(target, {{database, "items"}, {database, "notes"}}));
        ASSERT_TRUE(target.WaitForCompletion());
        EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Save);
    }
    bool Logged(const std::string& line) const {
        const auto lines = target.LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TwoTableLog log;
    std::string database;
    RecordingTarget target;
    ScriptedDialogs dialogs;
    std::vector<int> ticks;
};

TEST(RedoSaveRun, TheSaveCommandWritesEveryRowOfBothTablesInEachFormat) {
    for (int format : {2, 3, 4}) {
        SCOPED_TRACE(format);
        SaveRunFixture f("redoshop");
        TempDir dest;
        const fs::path run = dest.Path() / "run";
        AnswerFileSave(f.dialogs, run, format, 1);
        f.Run();
        const std::string ext = format == 2 ? ".csv" : format == 3 ? ".html" : ".xls";
        for (const char* name : {"items", "notes"}) {
            EXPECT_TRUE(fs::exists(run / "Redo Logs" / "redoshop" / (std::string(name) + "_0" + ext))) << name;
            EXPECT_TRUE(f.Logged(std::string("Saving Table: ") + name));
        }
        EXPECT_TRUE(f.Logged("Total records saved  :  4"));
        EXPECT_TRUE(f.Logged("Total records saved  :  3"));
        EXPECT_EQ(f.ticks, (std::vector<int>{0, 1}));
        if (format == 2) {
            // The CSV of items: its header and its rows, each value as the export gives it
            const std::string csv = ReadWholeFile(run / "Redo Logs" / "redoshop" / "items_0.csv");
            const TableInfo& t = *TheApp().m_arrTables[static_cast<std::size_t>(f.log.IndexOf("items"))];
            std::string want;
            for (const std::string& c : t.m_lstColumnNames) want += "\"" + c + "\",";
            want += "\r\n";
            for (const auto& row : f.log.itemRows) {
                for (const RowCell& c : row) {
                    std::string v;
                    for (char ch : c.file) v += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                    want += "\"" + v + "\",";
                }
                want += "\r\n";
            }
            EXPECT_EQ(csv, want);
        }
    }
}

TEST(RedoSaveRun, RowsTheLogNoLongerHoldsMakeTheFileSaveIncomplete) {
    // ib_logfile1 cut after the scan: the third row of items runs into it and every later row lies in it
    SaveRunFixture f("redoshop");
    fs::resize_file(f.log.dir.Path() / "ib_logfile1", 2048);
    TempDir dest;
    const fs::path run = dest.Path() / "run";
    AnswerFileSave(f.dialogs, run, 2, 1);
    f.Run();
    EXPECT_TRUE(f.Logged("Not saved completely: redoshop.items"));
    EXPECT_TRUE(f.Logged("Not saved completely: redoshop.notes"));
    EXPECT_TRUE(f.ticks.empty());
    // what could be read is kept: the first two rows of items
    const std::string csv = ReadWholeFile(run / "Redo Logs" / "redoshop" / "items_0.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

TEST(RedoSaveRun, TheSaveCommandSavesBothTablesIntoTheServer) {
    VELQUOR_REQUIRE_SERVER(server);
    // Other test programs save into the same server at the same time: a logged database of this process's own.
    const std::string source = "redopass_run_" + std::to_string(::getpid());
    const std::string db = QuoteIdentifier("Redo_recovered_" + source);
    SaveRunFixture f(source);
    f.dialogs.On(IDD_SAVE_AS, [&](DialogProxy& d) {
        auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
        dlg.m_strHost = server.host;
        dlg.m_strUser = server.user;
        dlg.m_strPassword = server.password;
        dlg.m_strPort = server.port;
        CVelquorApp& app = TheApp();
        dlg.m_answer.target = kTargetServer;
        dlg.m_answer.layout = 1;
        dlg.m_answer.inserts = dlg.m_answer.deletes = dlg.m_answer.updates = true;
        app.m_strDestination.clear();
        return IDOK;
    });
    DbConnection check;
    ASSERT_TRUE(check.Open(TestServerConnectionString(server)));
    auto run = [&](const std::string& sql, DbResult* r = nullptr) { RunChecked(check, sql, r); };
    run("DROP DATABASE IF EXISTS " + db);
    f.Run();
    const auto lines = f.target.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Saving process completed on ", 0), 0u) << testing::PrintToString(lines);
    EXPECT_TRUE(f.Logged("Total records Saved:  4"));
    EXPECT_TRUE(f.Logged("Total records Saved:  3"));
    EXPECT_EQ(f.ticks, (std::vector<int>{0, 1}));
    DbResult r;
    run("SELECT (SELECT COUNT(*) FROM " + db + ".`items`), (SELECT COUNT(*) FROM " + db + ".`notes`)",
        &r);
    ASSERT_EQ(r.m_rows.size(), 1u);
    EXPECT_EQ(r.m_rows[0][0], std::optional<std::string>("4"));
    EXPECT_EQ(r.m_rows[0][1], std::optional<std::string>("3"));
    run("DROP DATABASE IF EXISTS " + db);
    for (const auto& m : f.target.Messages()) EXPECT_EQ(m.text.find(server.password), std::string::npos);
}

}  // namespace
}  // namespace velquor::test

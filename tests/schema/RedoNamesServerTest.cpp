// Names as the user wrote them on the redo side: InnoDB's dictionary names a table in MySQL's file-name encoding
// ("h4@0060db@0027.../t@0k@20ac"); the scan lists it, and the save into the private MariaDB server of test.sh
// creates it, under the names the user wrote, every character of them back from the server as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "FrmBuilder.h"
#include "RedoPassTestSupport.h"
#include "app/Dialogs.h"
#include "app/RecoverThread.h"
#include "schema/MySqlFileName.h"

namespace velquor::test {
namespace {

// Quotes, a backslash, a statement's end and a comment, a backtick; letters of two and three UTF-8 bytes. The
// process id keeps the database apart from that of another test program saving into the same server at once.
const std::string kDatabase = "h4`db'\"\\;--" + std::to_string(::getpid());
const std::string kTable = "t\xC3\xA4\xE2\x82\xAC";  // tä€

// A folder as a 5.7 server leaves it: the table's .frm under the encoded names, the redo log naming it encoded,
// with two inserts of (id, n).
struct HostileFolder {
    HostileFolder() {
        def.database = EncodeMySqlFileName(kDatabase).value();
        def.table = EncodeMySqlFileName(kTable).value();
        def.id = 760;
        def.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
        def.others = {Col("n", kTypeLong, "int", "signed", 4, 11)};
        RedoTableLog log(2048 + 512 * 8);
        log.builder.AddGroup(RedoLogBuilder::Filler(20));
        log.Create(def);
        for (std::uint32_t k = 1; k <= 2; ++k)
            log.Insert(def, {RedoLogBuilder::BigEndian(0x80000000u | k, 4)},
                       {RedoLogBuilder::Value{RedoLogBuilder::BigEndian(0x80000000u | (10 * k), 4)}});
        log.builder.AddGroup(RedoLogBuilder::Filler(20));
        log.WriteTo(dir.Path());

        FrmBuilder frm;
        auto col = [](const char* name) {
            FrmColumnSpec c;
            c.name = name, c.type = 3, c.length = 11, c.packFlag = 0x001B, c.value = FrmBuilder::Le(0, 4);
            return c;
        };
        frm.Column(col("id")).Column(col("n"));
        frm.Key({0, "PRIMARY", {{1, 4}}, 0, ""});
        WriteFile(dir / def.database / (def.table + ".frm"), frm.Build());
    }

    // The scan as the Select command runs it, with the program's own .frm loader.
    CRecoveryEngine& Scan(MessageTarget& target) {
        ResetApp();
        CVelquorApp& app = TheApp();
        app.m_pEngine = new CRecoveryEngine();
        app.m_strDataDir = dir.Path().string() + "/";
        app.m_strDataFolder = dir.Path().string();
        app.m_strIbdataPath = (dir / "ibdata1").string();
        app.m_strLogFile = (dir / "ib_logfile0").string();
        app.m_strRedoLog = "ib_logfile0";
        app.m_nServerVersion = 5;
        CRecoveryEngine& e = *app.m_pEngine;
        e.m_hNotifyWnd = &target;
        e.Redo().ScanRedoLogForSchema((dir / "ib_logfile0").string());
        return e;
    }

    TempDir dir;
    RedoTableDef def;
};

TEST(RedoNames, AHostileNameIsListedAndSavedAsTheUserWroteIt) {
    HostileFolder folder;
    RecordingTarget target;
    folder.Scan(target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u) << testing::PrintToString(target.LogLines());
    TableInfo& t = *app.m_arrTables[0];
    EXPECT_EQ(t.m_strDatabase, kDatabase);
    EXPECT_EQ(t.m_strTable, kTable);
    EXPECT_EQ(t.m_arrRecOffset.size(), 2u);

    VELQUOR_REQUIRE_SERVER(server);
    const std::string saved = "Redo_recovered_" + kDatabase;
    DbConnection check;
    ASSERT_TRUE(check.Open(TestServerConnectionString(server)));
    RunChecked(check, "DROP DATABASE IF EXISTS " + QuoteIdentifier(saved));

    // What the Save command leaves: the ticked table collected, the redo kind to save; the Save window answered.
    ScriptedDialogs dialogs;
    dialogs.On(IDD_SAVE_AS, [&](DialogProxy& d) {
        auto& dlg = dynamic_cast<CSaveAsDlg&>(d);
        dlg.m_strHost = server.host;
        dlg.m_strUser = server.user;
        dlg.m_strPassword = server.password;
        dlg.m_strPort = server.port;
        dlg.m_answer.target = kTargetServer;
        dlg.m_answer.layout = 1;
        dlg.m_answer.inserts = dlg.m_answer.deletes = dlg.m_answer.updates = true;
        TheApp().m_strDestination.clear();
        return IDOK;
    });
    app.m_arrRedoTableSel = {{kTable, kDatabase}};
    app.m_arrBinaryTableSel.clear();
    app.m_arrGeneralTableSel.clear();
    app.m_arrOtherSel.clear();
    t.m_bSelected = 1;
    t.m_bDone = t.m_bCreated = 0;
    app.m_bSaving = 1;
    app.m_bLoadTableRecords = 0;
    CRecoverThread* thread = CRecoverThread::Begin();
    thread->m_hNotifyWnd = &target;
    // The Save command's request: the redo kind ticked, with its table
    RunRequest request;
    request.saving = true;
    request.tickedRedo = true;
    request.redoTables = app.m_arrRedoTableSel;
    app.m_bIdle = 0;
    app.m_bStop = 0;
    thread->Resume(request);
    ASSERT_TRUE(target.WaitForCompletion());
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto lines = target.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Saving process completed on ", 0), 0u) << testing::PrintToString(lines);

    // The server's own catalogue, asked with the names as bound values: each name is back byte for byte.
    DbResult r;
    DbCommand names(&check);
    names.m_strCommandText = "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?";
    names.AppendParameter(DbParam::Text(saved));
    ASSERT_TRUE(names.Execute(&r)) << names.LastError().m_strDescription;
    ASSERT_EQ(r.m_rows.size(), 1u);
    EXPECT_EQ(r.m_rows[0][0], std::optional<std::string>(kTable));
    RunChecked(check, "SELECT id, n FROM " + QuoteIdentifier(saved) + "." + QuoteIdentifier(kTable) + " ORDER BY id", &r);
    ASSERT_EQ(r.m_rows.size(), 2u);
    EXPECT_EQ(r.m_rows[1][1], std::optional<std::string>("20"));
    RunChecked(check, "DROP DATABASE IF EXISTS " + QuoteIdentifier(saved));
    app.m_strPassword.clear();
    app.m_arrRedoTableSel.clear();
    ResetApp();
}

}  // namespace
}  // namespace velquor::test

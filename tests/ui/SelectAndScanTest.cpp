#include <gtest/gtest.h>
#include <wx/dirdlg.h>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Engine.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "ui/LogDetail.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/Pickers.h"
#include "ui/SelectFile.h"
#include "ui/UiCommon.h"
#include "ui/VelquorWxApp.h"
#include "ui/LeftView.h"
#include "ui/RecordList.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SelectAndScan : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
        ClearChoices();
    }
    void TearDown() override {
        SetFolderPicker(nullptr);
        SetFilePicker(nullptr);
        uitest::ForgetScan(frame);
        ClearChoices();
    }
    static void ClearChoices() {
        CVelquorApp& app = TheApp();
        app.m_bScanRedo = app.m_bScanBinary = app.m_bScanGeneral = 0;
        app.m_arrRedoLogs.clear();
        app.m_arrBinaryLogs.clear();
        app.m_arrGeneralLogs.clear();
        app.m_arrSkippedLogs.clear();
        app.m_strDataFolder.clear();
        app.m_strGeneralLog.clear();
        app.m_strSelectedPath.clear();
        app.m_nServerVersion = 0;
    }
    // The pickers answer with this path (or cancel when it is empty).
    static void PickFolderAs(const std::string& path) {
        SetFolderPicker([path](wxWindow*, const PickRequest&) -> std::optional<wxString> {
            if (path.empty()) return std::nullopt;
            return U(path);
        });
    }
    static void PickFileAs(const std::string& path) {
        SetFilePicker([path](wxWindow*, const PickRequest&) -> std::optional<wxString> { return U(path); });
    }
    CMainFrame* frame = nullptr;
};

bool IsNotice(wxDialog* d) { return dynamic_cast<CMessage*>(d) != nullptr; }

}  // namespace

// At start the Select command opens the folder dialog at once; the folder given, the scan run finds its logs
// and the log-selection dialog shows how many of each kind there are.
TEST_F(SelectAndScan, AtStartTheFolderDialogOpensAndTheLogSelectionShowsTheCounts) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    test::TempDir tmp;
    ASSERT_TRUE(test::ExtractTarGz(fixtures / "datadir" / "mysql-5.7.17-initialized.tar.gz", tmp.Path()));
    const std::string folder = (tmp / "data").string();
    PickFolderAs(folder);
    CVelquorApp& app = TheApp();

    bool sawSelect = false, analyzeBefore = true, analyzeAfter = false;
    wxString folderShown, selectTitle;
    uitest::ModalDriver select([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; },
                               [&](wxDialog* d) {
                                   auto* dlg = static_cast<CSelectFile*>(d);
                                   sawSelect = true;
                                   selectTitle = dlg->GetTitle();
                                   analyzeBefore = dlg->m_btnAnalyze->IsEnabled();
                                   uitest::SaveScreenshot(dlg, "select-data-folder");
                                   dlg->m_btnBrowse->Click();
                                   analyzeAfter = dlg->m_btnAnalyze->IsEnabled();
                                   folderShown = dlg->m_editFolder->GetValue();
                                   uitest::SaveScreenshot(dlg, "select-data-folder-picked");
                                   dlg->m_btnAnalyze->Click();
                               });
    struct Counts {
        wxString redo, binary, general;
        bool redoTicked = false, binaryEnabled = true, pickBinlog = false, pickGeneral = false, startEnabled = false;
        bool ver8 = true;
    } counts;
    std::string shot;
    uitest::ModalDriver logs([](wxDialog* d) { return dynamic_cast<CLogDetailDlg*>(d) != nullptr; },
                             [&](wxDialog* d) {
                                 auto* dlg = static_cast<CLogDetailDlg*>(d);
                                 counts.redo = dlg->RedoCountText();
                                 counts.binary = dlg->BinaryCountText();
                                 counts.general = dlg->GeneralCountText();
                                 counts.redoTicked = dlg->m_chkRedo && dlg->m_chkRedo->GetValue();
                                 counts.binaryEnabled = dlg->m_chkBinary->IsEnabled();
                                 counts.pickBinlog = dlg->m_btnSelectBinlog->IsEnabled();
                                 counts.pickGeneral = dlg->m_btnSelectGeneral->IsEnabled();
                                 counts.startEnabled = dlg->m_btnStart->IsEnabled();
                                 counts.ver8 = dlg->IsVer8();
                                 shot = uitest::SaveScreenshot(dlg, "log-selection");
                                 dlg->m_btnCancel->Click();
                             });

    ScheduleStartupSelect(frame);  // what start-up does last
    ASSERT_TRUE(uitest::PumpUntil([&] { return logs.Done(); }, 60s)) << "the log-selection dialog did not appear";
    ASSERT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1; }, 30s));

    EXPECT_TRUE(sawSelect);
    EXPECT_EQ(selectTitle, "Select Data Folder");
    EXPECT_FALSE(analyzeBefore);
    EXPECT_TRUE(analyzeAfter);
    EXPECT_EQ(folderShown, U(folder));
    // What "Analyze" handed to the scan.
    EXPECT_EQ(app.m_strRedoFolder, folder + "/");
    EXPECT_EQ(app.m_strLogFile, folder + "/ib_logfile0");
    EXPECT_EQ(app.m_strDataDir, folder + "/");
    ASSERT_NE(app.m_pEngine, nullptr);
    // The counts of the real 5.7 folder: two redo logs, no binary log, no general log.
    EXPECT_FALSE(counts.ver8);
    EXPECT_EQ(counts.redo, ": 2");
    EXPECT_EQ(counts.binary, ": 0");
    EXPECT_EQ(counts.general, ": 0");
    EXPECT_TRUE(counts.redoTicked);
    EXPECT_FALSE(counts.binaryEnabled);
    EXPECT_TRUE(counts.pickBinlog);
    EXPECT_TRUE(counts.pickGeneral);
    EXPECT_TRUE(counts.startEnabled);
    EXPECT_FALSE(shot.empty());
    // Cancelled: nothing is read.
    EXPECT_EQ(app.m_bScanRedo, 0);
    EXPECT_EQ(app.m_bScanBinary, 0);
    // The tree's root carries the chosen log.
    EXPECT_EQ(frame->GetLeftView()->GetItemText(frame->GetLeftView()->GetRootItem()), U(folder + "/ib_logfile0"));

    // A folder whose binary log is scanned and whose table's label is clicked: the window shows the binary kind.
    test::TempDir binlogTmp;
    const fs::path binlogData = binlogTmp / "data";
    uitest::MakeBinlogDataFolder(fixtures / "binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001", binlogData);
    uitest::ScanLogsOf(frame, binlogData);
    if (HasFatalFailure()) return;
    CLeftView& tree = *frame->GetLeftView();
    const wxTreeItemId table =
        uitest::TreePath(tree, {app.m_strBinlogPath, kTreeDatabases, "test", kTreeTables, "int_table"});
    ASSERT_TRUE(table.IsOk());
    ASSERT_TRUE(uitest::ClickTreeLabel(tree, table));
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->GetRightPane()->m_pListCtrl && app.m_bIdle == 1; }, 30s));
    ASSERT_EQ(app.m_bViewBinary, 1);
    ASSERT_EQ(app.m_bScanBinary, 1);
    const int otherBefore = app.m_bOtherTransactions;

    // A further Select replaces the engine and starts from none of the folder before's views, choices and ticks.
    app.m_pEngine->m_strSaveTable = "the first engine";
    app.m_bScanRedo = 1;
    app.m_arrBinaryTableSel = {{"people", "crm"}};
    app.m_arrOtherSel = {"FLUSH TABLES"};
    app.m_nSaveTarget = kTargetCsv;
    app.m_bSearchActive = 1;
    uitest::ModalDriver again([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; },
                              [&](wxDialog* d) {
                                  auto* dlg = static_cast<CSelectFile*>(d);
                                  dlg->m_btnBrowse->Click();
                                  dlg->m_btnAnalyze->Click();
                              });
    std::vector<int> startedWith;  // what the scan run of the second folder found when it asked for the logs
    uitest::ModalDriver cancelLogs([](wxDialog* d) { return dynamic_cast<CLogDetailDlg*>(d) != nullptr; },
                                   [&](wxDialog* d) {
                                       startedWith = {app.m_bViewRedo, app.m_bViewBinary, app.m_bViewGeneral,
                                                      app.m_bOtherTransactions, app.m_bScanRedo,
                                                      static_cast<int>(app.m_arrBinaryTableSel.size()),
                                                      static_cast<int>(app.m_arrOtherSel.size()),
                                                      app.m_nSaveTarget, app.m_bSearchActive};
                                       static_cast<CLogDetailDlg*>(d)->m_btnCancel->Click();
                                   });
    frame->OnDbFileOpen();
    ASSERT_TRUE(uitest::PumpUntil([&] { return cancelLogs.Done() && app.m_bIdle == 1; }, 60s));
    ASSERT_NE(app.m_pEngine, nullptr);
    EXPECT_TRUE(app.m_pEngine->m_strSaveTable.empty());
    // The "other" mark stays as it was: it counts only with the general kind, which went.
    EXPECT_EQ(startedWith, (std::vector<int>{0, 0, 0, otherBefore, 0, 0, 0, kTargetNone, 0}));
}

TEST_F(SelectAndScan, AFolderIsAcceptedWithAnyLogItHolds) {
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    // No log at all: MariaDB's binary ddl_recovery.log is no general log, aria_log.00000001 no binary log.
    test::WriteFile(tmp / "no-logs" / "ddl_recovery.log", std::string("\xFE\xFE\x0B\x02\x00\x10\x38\x00\x00", 9));
    test::WriteFile(tmp / "no-logs" / "aria_log.00000001", "aria");
    // MySQL 8.0.30+: the redo log in #innodb_redo/, a binary log and its index.
    test::WriteFile(tmp / "mysql-8.0.33" / "#innodb_redo" / "#ib_redo7", "x");
    test::WriteFile(tmp / "mysql-8.0.33" / "binlog.index", "./binlog.000001\n");
    test::WriteFile(tmp / "mysql-8.0.33" / "binlog.000001", std::string("\xFE" "bin", 4));
    test::WriteFile(tmp / "redo-only" / "ib_logfile0", "x");  // no ibdata1: still accepted
    const std::string refused = (tmp / "no-logs").string(), accepted = (tmp / "redo-only").string();

    CSelectFile dlg(nullptr);
    // Refused: the notice, then nothing to analyse and an empty edit box.
    PickFolderAs(refused);
    wxString notice;
    {
        uitest::ModalDriver ok(IsNotice, [&](wxDialog* d) {
            notice = static_cast<CMessage*>(d)->Text();
            static_cast<CMessage*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
        });
        dlg.OnBnClickedBrowse();
    }
    EXPECT_EQ(notice, "\n\nNo log file found.Select correct path.");
    EXPECT_FALSE(dlg.m_btnAnalyze->IsEnabled());
    EXPECT_TRUE(dlg.m_editFolder->GetValue().empty());
    EXPECT_TRUE(app.m_strDataFolder.empty());
    EXPECT_EQ(app.m_bDataDirSelected, 1);
    EXPECT_EQ(app.m_strChosenFolder, refused);
    EXPECT_EQ(app.m_strRedoLog0Path, refused + "/ib_logfile0");

    // Accepted: Analyze becomes available; the edit box shows the folder and its tip the same.
    PickFolderAs(accepted);
    dlg.OnBnClickedBrowse();
    EXPECT_TRUE(dlg.m_btnAnalyze->IsEnabled());
    EXPECT_EQ(dlg.m_editFolder->GetValue(), U(accepted));
    EXPECT_EQ(dlg.m_toolTip.TextOf(dlg.m_editFolder), U(accepted));
    EXPECT_EQ(app.m_strDataFolder, accepted + "/");
    EXPECT_EQ(app.m_strIbdataPath, accepted + "/ibdata1");
    EXPECT_EQ(dlg.m_strFolder, accepted + "/");
    EXPECT_EQ(dlg.m_strLogPath, accepted + "/ib_logfile0");

    // A folder without ib_logfile0 whose binary logs can be read is accepted too.
    const std::string mysql8030 = (tmp / "mysql-8.0.33").string();
    PickFolderAs(mysql8030);
    dlg.OnBnClickedBrowse();
    EXPECT_TRUE(dlg.m_btnAnalyze->IsEnabled());
    EXPECT_EQ(dlg.m_strFolder, mysql8030 + "/");
    PickFolderAs(accepted);
    dlg.OnBnClickedBrowse();

    // The picker cancelled: Analyze is unavailable again and the folder is forgotten, the edit box keeps it.
    PickFolderAs("");
    dlg.OnBnClickedBrowse();
    EXPECT_FALSE(dlg.m_btnAnalyze->IsEnabled());
    EXPECT_EQ(dlg.m_editFolder->GetValue(), U(accepted));
    EXPECT_TRUE(app.m_strDataFolder.empty());
    EXPECT_EQ(app.m_bDataDirSelected, 0);
    // Analyze is refused while it is unavailable.
    app.m_strLogFile = "untouched";
    dlg.OnOK();
    EXPECT_EQ(app.m_strLogFile, "untouched");
}

TEST_F(SelectAndScan, BrowseOpensTheDesktopsFolderDialog) {
    CVelquorApp& app = TheApp();
    CSelectFile dlg(nullptr);
    bool sawFolderDialog = false;
    uitest::ModalDriver cancel([](wxDialog* d) { return wxDynamicCast(d, wxDirDialog) != nullptr; },
                               [&](wxDialog* d) {
                                   sawFolderDialog = true;
                                   d->EndModal(wxID_CANCEL);
                               });
    dlg.OnBnClickedBrowse();
    EXPECT_TRUE(sawFolderDialog);
    EXPECT_FALSE(dlg.m_btnAnalyze->IsEnabled());
    EXPECT_EQ(app.m_bDataDirSelected, 0);
}

TEST_F(SelectAndScan, LogSelectionStartsFromWhatTheDiscoveryFound) {
    CVelquorApp& app = TheApp();
    {
        // Nothing found: no kind can be ticked, Start waits for a hand pick, the counts keep ": 0".
        CLogDetailDlg dlg(nullptr, false);
        EXPECT_FALSE(dlg.m_chkRedo->IsEnabled());
        EXPECT_FALSE(dlg.m_chkBinary->GetValue());
        EXPECT_FALSE(dlg.m_btnStart->IsEnabled());
        EXPECT_EQ(dlg.RedoCountText(), ": 0");
        EXPECT_TRUE(dlg.m_btnSelectGeneral->IsEnabled());
    }
    app.m_arrRedoLogs = {"/d/ib_logfile0", "/d/ib_logfile1"};
    app.m_arrBinaryLogs = {"/d/b.000001", "/d/b.000002", "/d/b.000003"};
    {
        CLogDetailDlg dlg(nullptr, false);
        EXPECT_EQ(dlg.RedoCountText(), ": 2");
        EXPECT_EQ(dlg.BinaryCountText(), ": 3");
        EXPECT_TRUE(dlg.m_chkBinary->GetValue());
        EXPECT_FALSE(dlg.m_btnSelectBinlog->IsEnabled());  // found: not picked by hand
        EXPECT_TRUE(dlg.m_btnStart->IsEnabled());
        // Unticking everything leaves nothing to start.
        dlg.m_chkRedo->SetValue(false);
        dlg.m_chkBinary->SetValue(false);
        dlg.UpdateStartButton();
        EXPECT_FALSE(dlg.m_btnStart->IsEnabled());
        dlg.m_chkBinary->SetValue(true);
        dlg.UpdateStartButton();
        uitest::ModalDriver start([](wxDialog* d) { return dynamic_cast<CLogDetailDlg*>(d) != nullptr; },
                                  [](wxDialog* d) { static_cast<CLogDetailDlg*>(d)->m_btnStart->Click(); });
        EXPECT_EQ(dlg.DoModal(), kIdOk);
        EXPECT_EQ(app.m_bScanRedo, 0);
        EXPECT_EQ(app.m_bScanBinary, 1);
        EXPECT_EQ(app.m_bScanGeneral, 0);
    }
    {
        // The 8.0 dialog has no redo choice: Start never asks for the redo log.
        CLogDetailDlg dlg(nullptr, true);
        EXPECT_EQ(dlg.m_chkRedo, nullptr);
        EXPECT_EQ(dlg.RedoCountText(), "");
        EXPECT_EQ(dlg.BinaryCountText(), ": 3");
        app.m_bScanBinary = 0;
        dlg.OnBnClickedStart();
        EXPECT_EQ(app.m_bScanRedo, 0);
        EXPECT_EQ(app.m_bScanBinary, 1);
    }
}

TEST_F(SelectAndScan, ABinaryLogIndexPickedByHandCollectsTheNumberedLogsBesideIt) {
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    // A folder named like the index: the logs are still looked for beside the index.
    fs::path dir = tmp / "mysql-bin" / "logs";
    test::WriteFile(dir / "mysql-bin.index", "");  // its content does not matter
    for (const char* n : {"000001", "000002", "000004", "000050"}) test::WriteFile(dir / ("mysql-bin." + std::string(n)), "x");
    PickFileAs((dir / "mysql-bin.index").string());

    CLogDetailDlg dlg(nullptr, false);
    dlg.OnBnClickedSelectBinlogIndex();
    const std::string f = dir.string() + "/";
    EXPECT_EQ(app.m_arrBinaryLogs,
              (std::vector<std::string>{f + "mysql-bin.000001", f + "mysql-bin.000002", f + "mysql-bin.000004"}));
    EXPECT_EQ(dlg.BinaryCountText(), ": 3");
    EXPECT_EQ(app.m_bScanBinary, 1);
    EXPECT_EQ(app.m_strBinlogFolder, f);
    EXPECT_EQ(app.m_strBinlogBaseName, "mysql-bin.000001");
    EXPECT_EQ(app.m_strBinlogPath, f + "mysql-bin.00000(BINARY LOGS)");
    EXPECT_EQ(dlg.m_editBinlog->GetValue(), U((dir / "mysql-bin.index").string()));
    EXPECT_TRUE(dlg.m_btnStart->IsEnabled());

    // Without the first log the base name loses its last digit; numbers from 50 on are never looked for.
    fs::remove(dir / "mysql-bin.000001");
    fs::remove(dir / "mysql-bin.000002");
    fs::remove(dir / "mysql-bin.000004");
    app.m_bScanBinary = 0;
    dlg.OnBnClickedSelectBinlogIndex();
    EXPECT_TRUE(app.m_arrBinaryLogs.empty());
    EXPECT_EQ(app.m_strBinlogBaseName, "mysql-bin.00000");
    EXPECT_EQ(app.m_bScanBinary, 0);
    EXPECT_EQ(dlg.BinaryCountText(), ": 3");  // an empty list leaves the count as it was
}

TEST_F(SelectAndScan, AGeneralLogPickedByHandIsNeverTheSlowLog) {
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    for (const char* n : {"host-slow.log", "-slow.log", "host-SLOW.log", "host.log", "other.txt"})
        test::WriteFile(tmp / n, "x");
    const std::string f = tmp.Path().string() + "/";

    struct Case {
        const char* file;
        bool refused;
        std::vector<std::string> logs;
    } cases[] = {
        {"host-slow.log", true, {}},
        {"-slow.log", false, {f + "-slow.log"}},  // "-slow" at the very start is no slow log
        {"host-SLOW.log", false, {f + "host-SLOW.log"}},
        {"host.log", false, {f + "host.log"}},
        {"other.txt", false, {}},  // the general log is a .log: nothing to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ClearChoices();
        CLogDetailDlg dlg(nullptr, false);
        PickFileAs(f + c.file);
        wxString notice;
        {
            uitest::ModalDriver ok(IsNotice, [&](wxDialog* d) {
                notice = static_cast<CMessage*>(d)->Text();
                static_cast<CMessage*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
            });
            dlg.OnBnClickedSelectGeneralLog();
        }
        if (c.refused) {
            EXPECT_EQ(notice, "\n\nPlease select general log");
            EXPECT_TRUE(dlg.m_editGeneral->GetValue().empty());
            EXPECT_EQ(app.m_bScanGeneral, 0);
            continue;
        }
        EXPECT_TRUE(notice.empty());
        EXPECT_EQ(dlg.m_editGeneral->GetValue(), U(f + c.file));
        EXPECT_EQ(app.m_arrGeneralLogs, c.logs);
        EXPECT_EQ(app.m_strGeneralFolder, f);
        EXPECT_EQ(app.m_bScanGeneral, c.logs.empty() ? 0 : 1);
        EXPECT_EQ(dlg.GeneralCountText(), c.logs.empty() ? ": 0" : ": 1");
        if (!c.logs.empty()) {
            EXPECT_EQ(app.m_strGeneralLabel, c.logs[0] + "(GENERAL LOGS)");
        }
        EXPECT_TRUE(dlg.m_btnStart->IsEnabled());  // a picked path is enough to start
    }
}

// The log selection names every log the discovery found but does not read, and why; a binary-log index picked
// by hand is read for every log it names, a link out of its folder refused.
TEST_F(SelectAndScan, LogSelectionNamesTheLogsNotRead) {
    CVelquorApp& app = TheApp();
    app.m_arrSkippedLogs.clear();
    {
        CLogDetailDlg dlg(nullptr, false);
        EXPECT_TRUE(dlg.SkippedText().empty());
        EXPECT_FALSE(dlg.m_txtSkipped->IsShown());
    }
    test::TempDir tmp;
    const fs::path dir = tmp / "data", outside = tmp / "outside";
    for (const char* n : {"binlog.000001", "binlog.000733"}) test::WriteFile(dir / n, std::string("\xFE" "bin", 4));
    test::WriteFile(outside / "passwd", "root:x:0:0");
    fs::create_symlink(outside / "passwd", dir / "binlog.000002");
    test::WriteFile(dir / "binlog.index", "./binlog.000001\n./binlog.000002\n./binlog.000733\n./binlog.000734\n");
    app.m_arrSkippedLogs = {"ib_logfile0: a MariaDB 10.5 or later redo log (written by MariaDB 10.11.6), whose format "
                            "this program does not read; no redo log is scanned"};
    CLogDetailDlg dlg(nullptr, false);
    dlg.Show();
    uitest::PumpFor(50ms);
    EXPECT_TRUE(dlg.m_txtSkipped->IsShown());
    EXPECT_EQ(dlg.SkippedText(), U("Not read:\n" + app.m_arrSkippedLogs[0]));

    PickFileAs((dir / "binlog.index").string());
    dlg.OnBnClickedSelectBinlogIndex();
    const std::string f = dir.string() + "/";
    EXPECT_EQ(app.m_arrBinaryLogs, (std::vector<std::string>{f + "binlog.000001", f + "binlog.000733"}));
    EXPECT_EQ(dlg.BinaryCountText(), ": 2");
    EXPECT_EQ(app.m_bScanBinary, 1);
    const wxString text = dlg.SkippedText();
    EXPECT_NE(text.Find("binlog.000002: a symbolic link out of the data folder, not followed"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("binlog.000734: named in binlog.index but not found"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("ib_logfile0: a MariaDB"), wxNOT_FOUND) << text;
    EXPECT_TRUE(dlg.m_txtSkipped->IsShown());
    dlg.Hide();
    app.m_arrSkippedLogs.clear();
}

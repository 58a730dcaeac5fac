// The whole way from the Select command to the log tree in the main window: a data folder holding a real binary
// log and its index, the folder and log-selection dialogs answered as a user would, the real binary-log reader,
// and the tree the main window then shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Engine.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/LogDetail.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/Pickers.h"
#include "ui/RecordList.h"
#include "ui/SelectFile.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

wxTreeItemId Child(const wxTreeCtrl& tree, const wxTreeItemId& parent, const std::string& text) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(parent, cookie); c.IsOk(); c = tree.GetNextChild(parent, cookie))
        if (tree.GetItemText(c).utf8_string() == text) return c;
    return wxTreeItemId();
}

wxTreeItemId Path(const wxTreeCtrl& tree, const std::vector<std::string>& path) {
    wxTreeItemId cur = tree.GetRootItem();
    for (const std::string& p : path) {
        if (!cur.IsOk()) return cur;
        cur = Child(tree, cur, p);
    }
    return cur;
}

std::vector<std::string> Texts(const wxTreeCtrl& tree, const wxTreeItemId& parent) {
    std::vector<std::string> out;
    if (!parent.IsOk()) return out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(parent, cookie); c.IsOk(); c = tree.GetNextChild(parent, cookie))
        out.push_back(tree.GetItemText(c).utf8_string());
    return out;
}

struct Case {
    const char* fixture;   // under binlog/
    const char* logName;   // its name in the data folder, beside "<base>.index"
    const char* database;
    std::vector<std::string> tables;  // in the order the log creates them
    std::vector<std::string> firstTableColumns;
    const char* shot;
    // Databases of tables that only a rows event names (their CREATE is not in the log), listed after it.
    std::vector<std::string> otherDatabases = {};
};

class ScanTree : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
    }
    void TearDown() override {
        SetFolderPicker(nullptr);
        uitest::ResetFrame();
        CVelquorApp& app = TheApp();
        app.m_bScanRedo = app.m_bScanBinary = app.m_bScanGeneral = 0;
        app.m_arrRedoLogs.clear();
        app.m_arrBinaryLogs.clear();
        app.m_arrGeneralLogs.clear();
        app.m_strSelectedPath.clear();
        frame->ResetViews();
        // The scan's engine goes with its results and its working files.
        if (CRecoveryEngine* engine = app.m_pEngine) {
            frame->ClearScanResults();
            delete engine;
        }
    }
    CMainFrame* frame = nullptr;
};

}  // namespace

// After the scan of a data folder whose binary log creates its tables, the tree shows the log's branch with
// the tables under their database, each with its columns; a click on a table opens its record list and the
// Data View with the table's columns.
TEST_P(ScanTree, TheScannedBinaryLogsTablesAreShownUnderTheirDatabase) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    const Case& c = GetParam();
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    fs::create_directories(data);
    fs::copy_file(fixtures / "binlog" / c.fixture, data / c.logName);
    const std::string base = fs::path(c.logName).stem().string();
    test::WriteFile(data / (base + ".index"), std::string("./") + c.logName + "\n");
    // The folder dialog takes only a folder with a first redo log; it is not read here (the redo kind is
    // unticked below).
    test::WriteFile(data / "ib_logfile0", std::string(512, '\0'));
    const std::string folder = data.string();
    SetFolderPicker([folder](wxWindow*, const PickRequest&) -> std::optional<wxString> { return U(folder); });

    uitest::ModalDriver select([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; },
                               [](wxDialog* d) {
                                   auto* dlg = static_cast<CSelectFile*>(d);
                                   dlg->m_btnBrowse->Click();
                                   dlg->m_btnAnalyze->Click();
                               });
    wxString binaryCount;
    uitest::ModalDriver logs([](wxDialog* d) { return dynamic_cast<CLogDetailDlg*>(d) != nullptr; },
                             [&](wxDialog* d) {
                                 auto* dlg = static_cast<CLogDetailDlg*>(d);
                                 binaryCount = dlg->BinaryCountText();
                                 if (dlg->m_chkRedo) dlg->m_chkRedo->SetValue(false);
                                 dlg->m_chkBinary->SetValue(true);
                                 dlg->UpdateStartButton();
                                 dlg->m_btnStart->Click();
                             });
    wxString doneText;
    uitest::ModalDriver done([](wxDialog* d) { return dynamic_cast<CUserMessageDlg*>(d) != nullptr; },
                             [&](wxDialog* d) {
                                 doneText = static_cast<CUserMessageDlg*>(d)->Text();
                                 static_cast<CUserMessageDlg*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
                             });

    frame->OnDbFileOpen();
    ASSERT_TRUE(uitest::PumpUntil([&] { return done.Done() && app.m_bIdle == 1; }, 60s)) << "the scan did not end";
    EXPECT_EQ(binaryCount, ": 1");
    EXPECT_EQ(app.m_bScanBinary, 1);
    EXPECT_EQ(app.m_bScanRedo, 0);
    EXPECT_EQ(doneText, "\n\nSelected MySQL database analyzed successfully.");

    CLeftView& tree = *frame->GetLeftView();
    const std::string branch = app.m_strBinlogPath;
    EXPECT_EQ(branch, folder + "/" + base + ".00000(BINARY LOGS)");
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()).utf8_string(), folder + "/");
    EXPECT_EQ(Texts(tree, tree.GetRootItem()), std::vector<std::string>{branch});
    std::vector<std::string> databases{c.database};
    databases.insert(databases.end(), c.otherDatabases.begin(), c.otherDatabases.end());
    EXPECT_EQ(Texts(tree, Path(tree, {branch, kTreeDatabases})), databases);
    const wxTreeItemId tables = Path(tree, {branch, kTreeDatabases, c.database, kTreeTables});
    ASSERT_TRUE(tables.IsOk());
    EXPECT_EQ(Texts(tree, tables), c.tables);
    const wxTreeItemId first = Path(tree, {branch, kTreeDatabases, c.database, kTreeTables, c.tables[0]});
    const wxTreeItemId columns = Child(tree, first, kTreeColumns);
    EXPECT_EQ(Texts(tree, columns), c.firstTableColumns);
    EXPECT_EQ(tree.GetCheckState(first), TREE_CHECKED);
    EXPECT_EQ(tree.GetCheckState(tables), TREE_CHECKED);
    EXPECT_EQ(tree.GetItemState(columns), wxTREE_ITEMSTATE_NONE);
    // Enough items for the search bar.
    EXPECT_GE(tree.ItemCount(), 5u);

    // As the user opens them.
    tree.Expand(Path(tree, {branch, kTreeDatabases, c.database}));
    tree.Expand(tables);
    tree.Expand(first);
    tree.Expand(columns);
    EXPECT_FALSE(uitest::SaveScreenshot(frame, c.shot).empty());

    // A click on the first table's label: the record list with the binary log's columns, the Data View pane
    // (its columns come with the table's browse run), and that run, which ends with the window idle again.
    tree.OnLabelClick(first);
    CVelquorView* right = frame->GetRightPane();
    EXPECT_EQ(right->ViewMode(), 1);
    ASSERT_NE(right->m_pListCtrl, nullptr);
    EXPECT_EQ(right->m_pListCtrl->GetColumnCount(), 6);
    ASSERT_NE(frame->m_pDataView, nullptr);
    EXPECT_TRUE(frame->IsDataViewPaneVisible());
    EXPECT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScanTree,
    ::testing::Values(
        // Two tables created in one 8.2 log.
        Case{"mysql-8.2.0-int_table/19_30_Table_map_event_Write_rows_log_event/binlog.000018",
             "binlog.000018",
             "test",
             {"test1", "int_table"},
             {"id ( int ( 11 )  ,  NOT NULL ) ", "name ( varchar ( 20 )  ,  NULL ) "},
             "scan-tree-two-tables"},
        // Three tables created in a 5.7 log written without checksums.
        Case{"mysql-5.7.20-nochecksum.000001",
             "mysql-bin.000001",
             "account_db",
             {"account", "refresh_token", "message"},
             {"id ( char ( 36 )  ,  NOT NULL ) ", "created_at ( datetime ,  NOT NULL ) ",
              "updated_at ( datetime ,  NULL ) ", "country_code ( varchar ( 16 )  ,  NULL ) ",
              "lang ( varchar ( 16 )  ,  NULL ) ", "mobile ( varchar ( 36 )  ,  NULL ) ",
              "nickname ( varchar ( 200 )  ,  NULL ) ", "password ( varchar ( 36 )  ,  NULL ) ",
              "username ( varchar ( 200 )  ,  NULL ) "},
             "scan-tree-account-db",
             {"meeteam_file_storage"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.index == 0 ? "TwoTables" : "ThreeTables"; });

// Browsing a table in the main window, with real mouse clicks: a data folder made from a real binary log is
// scanned through the Select command, a click on the table's label in the tree lists its logged changes, and a
// click on an entry shows that entry's row values in the Data View (an update: the row after, then before).
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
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
#include "ui/QueryDetails.h"
#include "ui/RecordList.h"
#include "ui/SelectFile.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;


std::vector<std::string> Columns(wxListCtrl& list) {
    std::vector<std::string> out;
    for (int c = 0; c < list.GetColumnCount(); ++c) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list.GetColumn(c, item);
        out.push_back(item.GetText().utf8_string());
    }
    return out;
}

class BrowseTable : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
        // The log's times as the server's own dump printed them (UTC+8).
        const char* tz = std::getenv("TZ");
        if (tz) savedTz = tz;
        hadTz = tz != nullptr;
        setenv("TZ", "CST-8", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz) setenv("TZ", savedTz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        uitest::ForgetScan(frame);
    }

    // The Select command over a data folder holding one binary log and its index.
    void Scan(const fs::path& data) { uitest::ScanBinaryLogsOf(frame, data); }

    CMainFrame* frame = nullptr;
    std::string savedTz;
    bool hadTz = false;
};

}  // namespace

// The log creates test.int_table, inserts a row and updates it: the record list shows the three changes with
// their kind, time and statement; a click on the insert shows its row, a click on the update the row after and
// the row before, each as the columns of the table.
TEST_F(BrowseTable, ClicksOnTheTableAndOnItsEntriesShowTheLoggedRows) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    uitest::MakeBinlogDataFolder(fixtures / "binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001", data);
    Scan(data);
    if (HasFatalFailure()) return;

    CLeftView& tree = *frame->GetLeftView();
    const std::string branch = app.m_strBinlogPath;
    const wxTreeItemId table = uitest::TreePath(tree, {branch, kTreeDatabases, "test", kTreeTables, "int_table"});
    ASSERT_TRUE(table.IsOk());

    // A click on the table's label.
    ASSERT_TRUE(uitest::ClickTreeLabel(tree, table));
    CVelquorView* right = frame->GetRightPane();
    ASSERT_TRUE(uitest::PumpUntil([&] { return right->m_pListCtrl && app.m_bIdle == 1; }, 30s));
    EXPECT_EQ(tree.GetSelection(), table);
    uitest::PumpUntil([&] { return right->m_pListCtrl->GetItemCount() == 3; }, 5s);
    CMyListCtrl& list = *right->m_pListCtrl;
    EXPECT_EQ(Columns(list), (Row{"Transaction Type", "Transaction Time", "Transaction Name", "Table Name", "Query",
                                  "Record Id"}));
    const std::vector<Row> entries = uitest::ListRows(list);
    ASSERT_EQ(entries.size(), 3u);
    const Row kinds = {"Create", "Insert", "Update"};
    const Row times = {"2023-12-26  17:01:13", "2023-12-26  17:01:21", "2023-12-26  17:01:29"};
    const Row queries = {"CREATE TABLE int_table (", "insert into `int_table`",
                         "update `int_table` set `col2` = 22 , `col3` = 222 where"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(entries[i][0], kinds[i]);
        EXPECT_EQ(entries[i][1], times[i]);
        EXPECT_EQ(entries[i][3], "int_table");
        EXPECT_EQ(entries[i][4].rfind(queries[i], 0), 0u) << entries[i][4];
        EXPECT_EQ(entries[i][5], std::to_string(i));
    }
    EXPECT_EQ(frame->m_wndStatusBar->GetStatusText(1), CMainFrame::RecordCountText(2));

    // The Data View: the table's columns, no row yet.
    ASSERT_NE(frame->m_pDataView, nullptr);
    EXPECT_TRUE(frame->IsDataViewPaneVisible());
    wxListCtrl& dataView = *frame->m_pDataView->m_pList;
    EXPECT_EQ(Columns(dataView), (Row{"col1", "col2", "col3", "col4", "col5", "col6"}));
    EXPECT_EQ(dataView.GetItemCount(), 0);

    // A click on an entry of the list, then the run it starts, to its end.
    auto clickEntry = [&](long item) {
        list.EnsureVisible(item);
        uitest::PumpFor(50ms);
        wxRect r;
        ASSERT_TRUE(list.GetItemRect(item, r));
        uitest::ClickAt(&list, wxPoint(r.x + 40, r.y + r.height / 2));
        ASSERT_TRUE(uitest::PumpUntil([&] { return list.SelectionMark() == item; }, 5s)) << "the click missed";
        ASSERT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1; }, 30s));
        uitest::PumpFor(100ms);
    };

    // The create has no row of its own.
    clickEntry(0);
    if (HasFatalFailure()) return;
    EXPECT_EQ(dataView.GetItemCount(), 0);
    EXPECT_EQ(app.m_dlgQueryDetails.m_strKind, "Create");

    const Row int11 = {"1", "11", "111", "1111", "11111", "1"};
    const Row int22 = {"1", "22", "222", "1111", "11111", "1"};
    clickEntry(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(uitest::ListRows(dataView), (std::vector<Row>{int11}));
    const std::string insertShot = uitest::SaveScreenshot(frame, "browse-table-insert");
    EXPECT_FALSE(insertShot.empty());

    clickEntry(2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(uitest::ListRows(dataView), (std::vector<Row>{int22, int11}));
    EXPECT_EQ(app.m_dlgQueryDetails.m_strKind, "Update");
    const std::string updateShot = uitest::SaveScreenshot(frame, "browse-table-update");
    EXPECT_FALSE(updateShot.empty());
    std::cout << "screenshots: " << insertShot << " " << updateShot << std::endl;

    // A double click on the update shows its query detail: all four lines and the whole statement.
    wxString type, time, name, tableLine, query;
    uitest::ModalDriver details([](wxDialog* d) { return dynamic_cast<CQueryDetailsDlg*>(d) != nullptr; },
                                [&](wxDialog* d) {
                                    auto* dlg = static_cast<CQueryDetailsDlg*>(d);
                                    type = dlg->m_txtType->GetLabelText();
                                    time = dlg->m_txtTime->GetLabelText();
                                    name = dlg->m_txtName->GetLabelText();
                                    tableLine = dlg->m_txtTable->GetLabelText();
                                    query = dlg->m_editQuery->GetValue();
                                    EXPECT_FALSE(uitest::SaveScreenshot(dlg, "browse-table-query-detail").empty());
                                    dlg->m_btnOK->Click();
                                });
    wxRect r;
    ASSERT_TRUE(list.GetItemRect(2, r));
    {
        wxUIActionSimulator sim;
        sim.MouseMove(list.ClientToScreen(wxPoint(r.x + 40, r.y + r.height / 2)));
        uitest::PumpFor(50ms);
        sim.MouseDblClick();
    }
    ASSERT_TRUE(uitest::PumpUntil([&] { return details.Done() && app.m_bIdle == 1; }, 30s)) << "no query detail";
    EXPECT_EQ(type, "Transaction Type : Update");
    EXPECT_EQ(time, "Transaction Time : 2023-12-26  17:01:29");
    EXPECT_EQ(name, "Transaction Name : update");
    EXPECT_EQ(tableLine, "Transaction Table : int_table");
    EXPECT_EQ(query, U(entries[2][4]));
    EXPECT_EQ(list.SelectionMark(), -1);
}

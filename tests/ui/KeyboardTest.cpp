// The keyboard in the main window's log tree and record list after a real mouse click: the arrows, Home, End,
// Page Up and Page Down move the selection as in any GTK list, and what the views show follows it: the tree's
// selected table is the one listed, the list's highlighted entry the one in the Data View, and Enter shows its
// query detail. A data folder made from a real binary log is scanned through the Select command; the keys are
// real key presses on the virtual display.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Records.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/Panes.h"
#include "ui/QueryDetails.h"
#include "ui/RecordList.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
    }
    void TearDown() override { uitest::ForgetScan(frame); }

    // The Select command over a data folder made from a real binary log (test.int_table: a create, an insert
    // and an update), then its table's tree item. `log`: another copy of that log to scan.
    wxTreeItemId ScanIntTable(const fs::path& fixtures, const fs::path& log = {}) {
        uitest::MakeBinlogDataFolder(
            log.empty() ? fixtures / "binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001" : log,
            tmp / "data");
        uitest::ScanBinaryLogsOf(frame, tmp / "data");
        if (HasFatalFailure()) return {};
        frame->Raise();
        uitest::PumpFor(200ms);
        return uitest::TreePath(*frame->GetLeftView(),
                                {TheApp().m_strBinlogPath, kTreeDatabases, "test", kTreeTables, "int_table"});
    }

    // A real key press, then the UI's events served until `moved` holds (or a while has passed).
    static bool Press(int key, const std::function<bool()>& moved) {
        wxUIActionSimulator sim;
        sim.Char(key);
        return uitest::PumpUntil(moved, 3s);
    }

    CMainFrame* frame = nullptr;
    test::TempDir tmp;
};

// The selected row of the record list, or -1.
long SelectedRow(wxListCtrl& list) { return list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

using Row = std::vector<std::string>;

// A copy of a binary log whose first event of `type` has the last byte of its checksum flipped: its values stand
// as the server wrote them, but the event fails its checksum.
fs::path BreakChecksumOfFirst(const fs::path& log, std::uint8_t type, const fs::path& copy) {
    std::string bytes = test::ReadWholeFile(log);
    for (std::size_t at = 4; at + 19 <= bytes.size();) {
        const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
        const std::uint32_t size = b(9) | b(10) << 8 | b(11) << 16 | b(12) << 24;
        if (size < 19 || at + size > bytes.size()) break;
        if (b(4) == type) {
            bytes[at + size - 1] = static_cast<char>(~bytes[at + size - 1]);
            test::WriteFile(copy, bytes);
            return copy;
        }
        at += size;
    }
    ADD_FAILURE() << "no event of type " << int(type) << " in " << log;
    return {};
}

}  // namespace

TEST_F(Keyboard, ArrowsHomeEndAndPagesMoveTheSelectionInTheTreeAndTheListAfterAClick) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    CVelquorApp& app = TheApp();
    const wxTreeItemId table = ScanIntTable(fixtures);
    ASSERT_TRUE(table.IsOk());

    // The tree: a click on the table's label lists its entries and selects it.
    CLeftView& tree = *frame->GetLeftView();
    ASSERT_TRUE(uitest::ClickTreeLabel(tree, table));
    CVelquorView& right = *frame->GetRightPane();
    ASSERT_TRUE(uitest::PumpUntil([&] { return right.m_pListCtrl && app.m_bIdle == 1; }, 30s));
    ASSERT_EQ(tree.GetSelection(), table);

    const wxTreeItemId above = tree.GetPrevVisible(table);
    const wxTreeItemId below = tree.GetNextVisible(table);
    ASSERT_TRUE(above.IsOk());
    EXPECT_TRUE(Press(WXK_UP, [&] { return tree.GetSelection() == above; })) << "Up did not move the tree";
    EXPECT_TRUE(Press(WXK_DOWN, [&] { return tree.GetSelection() == table; })) << "Down did not move the tree";
    if (below.IsOk()) {
        EXPECT_TRUE(Press(WXK_DOWN, [&] { return tree.GetSelection() == below; })) << "Down did not move the tree";
    }
    EXPECT_TRUE(Press(WXK_HOME, [&] { return tree.GetSelection() == tree.GetRootItem(); })) << "Home in the tree";
    // The root is no table: the welcome picture in place of the list.
    EXPECT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1 && right.m_pListCtrl == nullptr; }, 30s));
    wxTreeItemId last = tree.GetRootItem();
    for (wxTreeItemId next = tree.GetNextVisible(last); next.IsOk(); next = tree.GetNextVisible(next)) last = next;
    EXPECT_TRUE(Press(WXK_END, [&] { return tree.GetSelection() == last; })) << "End in the tree";
    // The tree is shorter than a page: the page keys go to its ends.
    EXPECT_TRUE(Press(WXK_PAGEUP, [&] { return tree.GetSelection() == tree.GetRootItem(); })) << "Page Up in the tree";
    EXPECT_TRUE(Press(WXK_PAGEDOWN, [&] { return tree.GetSelection() == last; })) << "Page Down in the tree";
    // What the tree shows follows its selection: the last item is the table, listed again, and the mark is on it.
    ASSERT_TRUE(uitest::PumpUntil([&] {
        return app.m_bIdle == 1 && right.m_pListCtrl && right.m_pListCtrl->GetItemCount() == 3;
    }, 30s));
    EXPECT_EQ(last, table);
    EXPECT_EQ(tree.MarkedItem(), table);

    // The list: a click on its first entry, then the keys.
    CMyListCtrl& list = *right.m_pListCtrl;
    ASSERT_TRUE(uitest::PumpUntil([&] { return list.GetItemCount() == 3; }, 5s));
    wxRect row;
    ASSERT_TRUE(list.GetItemRect(0, row));
    uitest::ClickAt(&list, wxPoint(row.x + 40, row.y + row.height / 2));
    ASSERT_TRUE(uitest::PumpUntil([&] { return list.SelectionMark() == 0 && app.m_bIdle == 1; }, 30s));
    uitest::PumpFor(100ms);
    EXPECT_TRUE(Press(WXK_DOWN, [&] { return SelectedRow(list) == 1; })) << "Down did not move the list";
    EXPECT_TRUE(Press(WXK_DOWN, [&] { return SelectedRow(list) == 2; })) << "Down did not move the list";
    EXPECT_TRUE(Press(WXK_UP, [&] { return SelectedRow(list) == 1; })) << "Up did not move the list";
    EXPECT_TRUE(Press(WXK_HOME, [&] { return SelectedRow(list) == 0; })) << "Home in the list";
    EXPECT_TRUE(Press(WXK_END, [&] { return SelectedRow(list) == 2; })) << "End in the list";
    EXPECT_TRUE(Press(WXK_PAGEUP, [&] { return SelectedRow(list) == 0; })) << "Page Up in the list";
    EXPECT_TRUE(Press(WXK_PAGEDOWN, [&] { return SelectedRow(list) == 2; })) << "Page Down in the list";

    // Back to the tree with a click: the keys follow it.
    ASSERT_TRUE(uitest::ClickTreeLabel(tree, table));
    ASSERT_TRUE(uitest::PumpUntil([&] { return tree.GetSelection() == table && app.m_bIdle == 1; }, 30s));
    EXPECT_TRUE(Press(WXK_UP, [&] { return tree.GetSelection() == above; })) << "Up did not move the tree";
}

// A keyboard user's way through the log: from the table the tree shows, Up and Down move the tree's selection
// and what is listed with it; in the list, Down moves to the insert and then to the update, the Data View shows
// each one's rows, and Enter opens the update's query detail.
TEST_F(Keyboard, DownShowsTheNextEntrysRowsAndEnterItsQueryDetail) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    CVelquorApp& app = TheApp();
    const wxTreeItemId table = ScanIntTable(fixtures);
    ASSERT_TRUE(table.IsOk());
    CLeftView& tree = *frame->GetLeftView();
    CVelquorView& right = *frame->GetRightPane();
    ASSERT_TRUE(uitest::ClickTreeLabel(tree, table));
    ASSERT_TRUE(uitest::PumpUntil([&] { return right.m_pListCtrl && app.m_bIdle == 1; }, 30s));
    ASSERT_TRUE(uitest::PumpUntil([&] { return right.m_pListCtrl->GetItemCount() == 3; }, 5s));

    // Up to "Tables": no table, the welcome picture; Down back to the table: its three entries again.
    const wxTreeItemId above = tree.GetPrevVisible(table);
    EXPECT_TRUE(Press(WXK_UP, [&] { return right.m_pListCtrl == nullptr && app.m_bIdle == 1; }))
        << "the list stayed on the table after Up";
    EXPECT_EQ(tree.GetSelection(), above);
    EXPECT_EQ(tree.MarkedItem(), above);
    EXPECT_TRUE(Press(WXK_DOWN, [&] {
        return right.m_pListCtrl && right.m_pListCtrl->GetItemCount() == 3 && app.m_bIdle == 1;
    })) << "Down to the table did not list its entries";
    EXPECT_EQ(tree.GetSelection(), table);
    EXPECT_EQ(tree.MarkedItem(), table);

    // Into the list by a click on its first entry (the create, no rows), then Down, Down and Enter.
    CMyListCtrl& list = *right.m_pListCtrl;
    ASSERT_NE(frame->m_pDataView, nullptr);
    wxListCtrl& dataView = *frame->m_pDataView->m_pList;
    wxRect row;
    ASSERT_TRUE(list.GetItemRect(0, row));
    uitest::ClickAt(&list, wxPoint(row.x + 40, row.y + row.height / 2));
    ASSERT_TRUE(uitest::PumpUntil([&] { return list.SelectionMark() == 0 && app.m_bIdle == 1; }, 30s));
    EXPECT_EQ(dataView.GetItemCount(), 0);

    const Row int11 = {"1", "11", "111", "1111", "11111", "1"};
    const Row int22 = {"1", "22", "222", "1111", "11111", "1"};
    EXPECT_TRUE(Press(WXK_DOWN, [&] {
        return app.m_bIdle == 1 && uitest::ListRows(dataView) == std::vector<Row>{int11};
    }))
        << "the Data View did not follow Down to the insert";
    EXPECT_EQ(SelectedRow(list), 1);
    EXPECT_EQ(app.m_dlgQueryDetails.m_strKind, "Insert");
    EXPECT_TRUE(Press(WXK_DOWN, [&] {
        return app.m_bIdle == 1 && uitest::ListRows(dataView) == (std::vector<Row>{int22, int11});
    })) << "the Data View did not follow Down to the update";
    EXPECT_EQ(SelectedRow(list), 2);
    const std::string shot = uitest::SaveScreenshot(frame, "keyboard-down-update");
    EXPECT_FALSE(shot.empty());

    wxString type, tableLine, query;
    uitest::ModalDriver details([](wxDialog* d) { return dynamic_cast<CQueryDetailsDlg*>(d) != nullptr; },
                                [&](wxDialog* d) {
                                    auto* dlg = static_cast<CQueryDetailsDlg*>(d);
                                    type = dlg->m_txtType->GetLabelText();
                                    tableLine = dlg->m_txtTable->GetLabelText();
                                    query = dlg->m_editQuery->GetValue();
                                    EXPECT_FALSE(uitest::SaveScreenshot(dlg, "keyboard-enter-query-detail").empty());
                                    dlg->m_btnOK->Click();
                                });
    EXPECT_TRUE(Press(WXK_RETURN, [&] { return details.Done(); })) << "Enter opened no query detail";
    EXPECT_EQ(type, "Transaction Type : Update");
    EXPECT_EQ(tableLine, "Transaction Table : int_table");
    EXPECT_EQ(query, list.GetItemText(2, 4));
    std::cout << "screenshot: " << shot << std::endl;
}

// An entry the list marks as in doubt (its event fails its checksum) shows its rows in the Data View under a
// line that says so; an entry without the mark shows its rows alone.
TEST_F(Keyboard, AnEntryInDoubtShowsItsMarkOverItsRowsInTheDataView) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    CVelquorApp& app = TheApp();
    constexpr std::uint8_t kUpdateRowsV2 = 31;
    const fs::path log = BreakChecksumOfFirst(
        fixtures / "binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001", kUpdateRowsV2, tmp / "broken.000001");
    ASSERT_FALSE(log.empty());
    const wxTreeItemId table = ScanIntTable(fixtures, log);
    ASSERT_TRUE(table.IsOk());
    CLeftView& tree = *frame->GetLeftView();
    CVelquorView& right = *frame->GetRightPane();
    ASSERT_TRUE(uitest::ClickTreeLabel(tree, table));
    ASSERT_TRUE(uitest::PumpUntil([&] { return right.m_pListCtrl && app.m_bIdle == 1; }, 30s));
    CMyListCtrl& list = *right.m_pListCtrl;
    ASSERT_TRUE(uitest::PumpUntil([&] { return list.GetItemCount() == 3; }, 5s));
    EXPECT_EQ(list.GetItemText(1, 2).ToStdString(), "insert");
    EXPECT_EQ(list.GetItemText(2, 2).ToStdString(), std::string("update") + kChecksumFailedMark);
    ASSERT_NE(frame->m_pDataView, nullptr);
    CMyLogList& dataView = *frame->m_pDataView->m_pList;

    const Row int11 = {"1", "11", "111", "1111", "11111", "1"};
    const Row int22 = {"1", "22", "222", "1111", "11111", "1"};
    auto click = [&](long item) {
        wxRect row;
        ASSERT_TRUE(list.GetItemRect(item, row));
        uitest::ClickAt(&list, wxPoint(row.x + 40, row.y + row.height / 2));
    };
    click(1);
    EXPECT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1 && uitest::ListRows(dataView) == std::vector<Row>{int11}; }, 30s))
        << "the insert's row, with no mark: " << testing::PrintToString(uitest::ListRows(dataView));

    click(2);
    EXPECT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1 && dataView.GetItemCount() == 3; }, 30s));
    const std::vector<Row> rows = uitest::ListRows(dataView);
    ASSERT_EQ(rows.size(), 3u) << testing::PrintToString(rows);
    EXPECT_EQ(rows[0][0].rfind("Doubtful: ", 0), 0u) << rows[0][0];
    EXPECT_NE(rows[0][0].find("checksum"), std::string::npos) << rows[0][0];
    EXPECT_EQ(dataView.GetItemTextColour(0), colours::kDoubtText);
    EXPECT_EQ(rows[1], int22);
    EXPECT_EQ(rows[2], int11);
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "data-view-row-in-doubt").empty());
}

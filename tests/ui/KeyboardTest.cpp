// The keyboard in the main window's log tree and record list after a real mouse click: the arrows, Home, End,
// Page Up and Page Down move the selection as in any GTK list. A data folder made from a real binary log is
// scanned through the Select command; the keys are real key presses on the virtual display.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/RecordList.h"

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

    // A real key press, then the UI's events served until `moved` holds (or a while has passed).
    static bool Press(int key, const std::function<bool()>& moved) {
        wxUIActionSimulator sim;
        sim.Char(key);
        return uitest::PumpUntil(moved, 3s);
    }

    CMainFrame* frame = nullptr;
};

// The selected row of the record list, or -1.
long SelectedRow(wxListCtrl& list) { return list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

}  // namespace

TEST_F(Keyboard, ArrowsHomeEndAndPagesMoveTheSelectionInTheTreeAndTheListAfterAClick) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    uitest::MakeBinlogDataFolder(fixtures / "binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001", data);
    uitest::ScanBinaryLogsOf(frame, data);
    if (HasFatalFailure()) return;
    frame->Raise();
    uitest::PumpFor(200ms);

    // The tree: a click on the table's label lists its entries and selects it.
    CLeftView& tree = *frame->GetLeftView();
    const wxTreeItemId table =
        uitest::TreePath(tree, {app.m_strBinlogPath, kTreeDatabases, "test", kTreeTables, "int_table"});
    ASSERT_TRUE(table.IsOk());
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
    wxTreeItemId last = tree.GetRootItem();
    for (wxTreeItemId next = tree.GetNextVisible(last); next.IsOk(); next = tree.GetNextVisible(next)) last = next;
    EXPECT_TRUE(Press(WXK_END, [&] { return tree.GetSelection() == last; })) << "End in the tree";
    // The tree is shorter than a page: the page keys go to its ends.
    EXPECT_TRUE(Press(WXK_PAGEUP, [&] { return tree.GetSelection() == tree.GetRootItem(); })) << "Page Up in the tree";
    EXPECT_TRUE(Press(WXK_PAGEDOWN, [&] { return tree.GetSelection() == last; })) << "Page Down in the tree";
    // Moving through the tree by keys starts no run: the list still shows the clicked table's entries.
    EXPECT_EQ(app.m_bIdle, 1);
    ASSERT_NE(right.m_pListCtrl, nullptr);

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

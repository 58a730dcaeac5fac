// The main window's layout as the toolkit really lays it out under Xvfb with a window manager: the search
// bar's check boxes at their natural size, the tree and the list columns as wide as what they show until the
// user sizes them, and a bottom pane that leaves the views the larger share at the window's minimum size.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "ui/ColumnFit.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/Panes.h"
#include "ui/RecordList.h"
#include "ui/SearchBar.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
    }
    void TearDown() override {
        uitest::ForgetScan(frame);
        frame->Maximize();
        uitest::PumpUntil([&] { return frame->IsMaximized(); }, 5s);
    }
    CMainFrame* frame = nullptr;
};

wxString Title(wxListCtrl& list, int column) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    list.GetColumn(column, item);
    return item.GetText();
}

// Every header of a report list has room for its text, and every cell of its rows for its own.
void ExpectColumnsFit(wxListCtrl& list, const char* what) {
    for (int c = 0; c < list.GetColumnCount(); ++c) {
        const wxString title = Title(list, c);
        EXPECT_GE(list.GetColumnWidth(c), list.GetTextExtent(title).x + 8) << what << ": header " << title;
        // A column widens up to a limit (a long statement is read in the query detail).
        const int most = std::max(ColumnFit::MaxWidth(list), ColumnFit::HeaderWidth(list, title));
        for (long row = 0; row < list.GetItemCount(); ++row) {
            const wxString text = list.GetItemText(row, c);
            EXPECT_GE(list.GetColumnWidth(c), std::min(most, list.GetTextExtent(text).x + 8))
                << what << ": row " << row << " of " << title << ": " << text;
        }
    }
}

// The list's header window: of its two children, the low one above the rows.
wxWindow* HeaderOf(wxListCtrl& list) {
    wxWindow* header = nullptr;
    for (wxWindow* child : list.GetChildren())
        if (!header || child->GetSize().y < header->GetSize().y) header = child;
    return header;
}

// A real drag of the mouse from one point of a window by dx pixels.
void DragBy(wxWindow* window, const wxPoint& from, int dx) {
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(from));
    uitest::PumpFor(50ms);
    sim.MouseDown();
    uitest::PumpFor(50ms);
    for (int step = 1; step <= 4; ++step) {
        sim.MouseMove(window->ClientToScreen(wxPoint(from.x + dx * step / 4, from.y)));
        uitest::PumpFor(30ms);
    }
    sim.MouseUp();
    uitest::PumpFor(100ms);
}

}  // namespace

TEST_F(WindowLayout, TheSearchBarsCheckBoxesHaveTheirNaturalSize) {
    uitest::PumpFor(200ms);
    CSearch& search = *frame->m_wndSearch;
    for (wxCheckBox* box : {search.m_chkMatchCase, search.m_chkWholeWord}) {
        box->InvalidateBestSize();
        const wxSize best = box->GetBestSize(), size = box->GetSize();
        SCOPED_TRACE(box->GetLabel().utf8_string());
        EXPECT_GE(size.y, best.y);
        EXPECT_GE(size.x, best.x);
        // Inside the bar, not cut by its edge.
        EXPECT_LE(box->GetRect().GetBottom(), search.GetClientSize().y);
        EXPECT_LE(search.GetScreenRect().GetBottom(), search.GetParent()->GetScreenRect().GetBottom());
    }
}

// A scan of a folder whose path is longer than the tree's first width, then a click on its table: the tree shows the whole folder
// path and every open branch's labels, the record list and the Data View their headers and every cell. A
// column and the tree the user sizes keep their widths when the table is opened again and a branch opens.
TEST_F(WindowLayout, TheTreeAndTheColumnsFitWhatTheyShowAndKeepWhatTheUserSets) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    uitest::MakeBinlogDataFolder(fixtures / "binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001", data);
    uitest::ScanLogsOf(frame, data);
    if (HasFatalFailure()) return;
    uitest::PumpFor(200ms);

    CLeftView& tree = *frame->GetLeftView();
    wxSplitterWindow& splitter = *frame->m_wndSplitter;
    const std::string branch = app.m_strBinlogPath;
    const wxTreeItemId table = uitest::TreePath(tree, {branch, kTreeDatabases, "test", kTreeTables, "int_table"});
    ASSERT_TRUE(table.IsOk());
    tree.EnsureVisible(table);
    uitest::PumpFor(200ms);
    EXPECT_GT(splitter.GetSashPosition(), CMainFrame::TreePaneWidth(app.m_fDpiX));
    // Each label fits, or the tree has the widest share it takes (two fifths of the window).
    const int widest = frame->GetClientSize().x * 2 / 5;
    for (const wxTreeItemId& item : {tree.GetRootItem(), uitest::TreePath(tree, {branch}), table}) {
        wxRect label;
        ASSERT_TRUE(tree.GetBoundingRect(item, label, true)) << tree.GetItemText(item);
        if (splitter.GetSashPosition() < widest) {
            EXPECT_LE(label.GetRight(), tree.GetClientSize().x) << tree.GetItemText(item);
        }
    }
    const std::string treeShot = uitest::SaveScreenshot(frame, "layout-tree-fitted");
    EXPECT_FALSE(treeShot.empty());

    auto openTable = [&] {
        wxRect label;
        ASSERT_TRUE(tree.GetBoundingRect(table, label, true));
        uitest::ClickAt(&tree, wxPoint(label.x + 3, label.y + label.height / 2));
        ASSERT_TRUE(uitest::PumpUntil([&] {
            CMyListCtrl* l = frame->GetRightPane()->m_pListCtrl;
            return l && l->GetItemCount() == 3 && app.m_bIdle == 1;
        }, 30s)) << "the table's entries were not listed";
        uitest::PumpFor(200ms);
    };
    openTable();
    if (HasFatalFailure()) return;
    CMyListCtrl& list = *frame->GetRightPane()->m_pListCtrl;
    ExpectColumnsFit(list, "record list");
    ASSERT_NE(frame->m_pDataView, nullptr);
    ExpectColumnsFit(*frame->m_pDataView->m_pList, "Data View");
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "layout-columns-fitted").empty());

    // The user narrows the time column by its header's right edge, and widens the tree by the sash.
    wxWindow* header = HeaderOf(list);
    ASSERT_NE(header, nullptr);
    const int timeRight = list.GetColumnWidth(0) + list.GetColumnWidth(1);
    DragBy(header, wxPoint(timeRight - 1, header->GetSize().y / 2), -40);
    const int userTime = list.GetColumnWidth(1);
    ASSERT_LT(userTime, list.GetTextExtent(list.GetItemText(0, 1)).x) << "the drag did not size the column";
    const int sash = splitter.GetSashPosition();
    DragBy(&splitter, wxPoint(sash + splitter.GetSashSize() / 2, splitter.GetSize().y / 2), 60);
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->TreeWidthSetByUser(); }, 2s)) << "the drag moved no sash";
    const int userSash = splitter.GetSashPosition();

    // Opened again (the columns are made anew), and a branch opened: the user's widths stay.
    openTable();
    if (HasFatalFailure()) return;
    CMyListCtrl& again = *frame->GetRightPane()->m_pListCtrl;
    EXPECT_EQ(again.GetColumnWidth(1), userTime);
    EXPECT_GE(again.GetColumnWidth(0), ColumnFit::HeaderWidth(again, Title(again, 0)));
    tree.Expand(uitest::TreeChild(tree, table, kTreeColumns));
    uitest::PumpFor(200ms);
    EXPECT_EQ(splitter.GetSashPosition(), userSash);
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "layout-user-widths").empty());
}

// At the window's minimum size, with the Data View open, the record views keep more height than the pane
// below them, and the pane is still there.
TEST_F(WindowLayout, AtTheMinimumSizeTheBottomPaneTakesLessThanTheViews) {
    frame->CreateDataViewPane();
    frame->ShowDataViewPane(true);
    frame->Maximize(false);  // the toolkit's Restore only raises a window
    ASSERT_TRUE(uitest::PumpUntil([&] { return !frame->IsMaximized(); }, 5s));
    frame->SetSize(frame->GetMinSize());
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->GetSize().y <= frame->GetMinSize().y + 40; }, 5s))
        << frame->GetSize().y;
    uitest::PumpFor(300ms);
    const int views = frame->m_wndSplitter->GetSize().y, bottom = frame->m_pBottom->GetSize().y;
    std::cout << "at " << frame->GetSize().y << " px high: views " << views << " px, bottom pane " << bottom << " px"
              << std::endl;
    EXPECT_GT(views, bottom);
    EXPECT_GT(bottom, 40);
    EXPECT_TRUE(frame->m_pBottom->IsShownOnScreen());
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "layout-minimum-size").empty());
}

namespace {

// A real drag of the mouse between two points of the screen, in steps, with the button held.
void DragOnScreen(const wxPoint& from, const wxPoint& to) {
    wxUIActionSimulator sim;
    sim.MouseMove(from);
    uitest::PumpFor(100ms);
    sim.MouseDown();
    uitest::PumpFor(100ms);
    for (int step = 1; step <= 10; ++step) {
        sim.MouseMove(from + (to - from) * step / 10);
        uitest::PumpFor(60ms);
    }
    uitest::PumpFor(200ms);
    sim.MouseUp();
    uitest::PumpFor(300ms);
}

// The middle of the docked bottom pane's caption, on the screen: the band above its tabs.
wxPoint BottomCaption(CMainFrame& frame) {
    const wxRect tabs = frame.m_pBottom->GetScreenRect();
    return wxPoint(tabs.x + tabs.width / 2, tabs.y - 8);
}

// The floating pane's window: the top-level window that holds the bottom pane now.
wxTopLevelWindow* FloatingWindow(CMainFrame& frame) {
    return dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(frame.m_pBottom));
}

}  // namespace

// Each start of the window gives the log pane its own height, a third of the window at most, whatever size the
// first size events reported before the window manager maximised it.
TEST(WindowStart, TheLogPaneStartsAtItsOwnHeight) {
    uitest::Frame();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        auto* fresh = new CMainFrame();
        fresh->Show();
        EXPECT_TRUE(uitest::PumpUntil([&] { return fresh->IsMaximized() && fresh->IsShownOnScreen(); }, 10s));
        uitest::PumpFor(500ms);
        const int pane = fresh->m_pBottom->GetSize().y, window = fresh->GetClientSize().y;
        const int lines = pane / std::max(1, fresh->m_wndOutput->GetCharHeight());
        std::cout << "start " << start << ": the log pane is " << pane << " px high in " << window << " px ("
                  << lines << " lines)" << std::endl;
        EXPECT_GE(pane, std::min(200, window / 3 - 40)) << "the log pane started too low";
        EXPECT_LE(pane, window / 3);
        EXPECT_GE(lines, 8);
        if (start == 0) {
            EXPECT_FALSE(uitest::SaveScreenshot(fresh, "layout-log-pane-at-start").empty());
        }
        fresh->Destroy();
        uitest::PumpFor(200ms);
    }
}

// The bottom pane dragged off by its caption floats; dragged back by its caption over the bottom of the window,
// double-clicked on its caption, or brought back by its View box, it docks again at its height.
TEST_F(WindowLayout, AFloatingBottomPaneDocksAgain) {
    if (!uitest::WindowManagerRunning()) GTEST_SKIP() << "no window manager on the display";
    frame->Raise();
    uitest::PumpFor(300ms);
    const int docked = frame->m_pBottom->GetSize().y;
    auto floatIt = [&] {
        const wxPoint caption = BottomCaption(*frame);
        DragOnScreen(caption, caption - wxPoint(200, 350));
        ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsBottomPaneFloating(); }, 5s))
            << "dragging the caption off did not float the pane";
        ASSERT_TRUE(uitest::PumpUntil([&] {
            wxTopLevelWindow* w = FloatingWindow(*frame);
            return w && w != frame && w->IsShownOnScreen();
        }, 5s));
        uitest::PumpFor(300ms);
    };
    auto expectDocked = [&](const char* how) {
        EXPECT_TRUE(uitest::PumpUntil([&] { return !frame->IsBottomPaneFloating(); }, 5s)) << how;
        EXPECT_TRUE(uitest::PumpUntil([&] { return wxGetTopLevelParent(frame->m_pBottom) == frame; }, 5s)) << how;
        uitest::PumpFor(300ms);
        EXPECT_TRUE(frame->m_pBottom->IsShownOnScreen()) << how;
        EXPECT_NEAR(frame->m_pBottom->GetSize().y, docked, 30) << how;
        const wxRect pane = frame->m_pBottom->GetScreenRect(), views = frame->m_wndSplitter->GetScreenRect();
        EXPECT_GE(pane.y, views.GetBottom()) << how << ": not below the views";
    };

    // By its caption (the window manager's title bar), over the bottom of the window.
    floatIt();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "layout-bottom-pane-floating").empty());
    {
        wxTopLevelWindow* floating = FloatingWindow(*frame);
        const wxPoint title = floating->ClientToScreen(wxPoint(floating->GetClientSize().x / 2, -10));
        const wxRect zone = frame->BottomDockZone();
        DragOnScreen(title, wxPoint(zone.x + zone.width / 2, zone.y + zone.height / 2));
    }
    expectDocked("dragged back over the bottom");
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "layout-bottom-pane-docked-again").empty());

    // A double click on its caption, wherever it floats.
    floatIt();
    if (HasFatalFailure()) return;
    {
        wxTopLevelWindow* floating = FloatingWindow(*frame);
        floating->Raise();
        uitest::PumpFor(200ms);
        wxUIActionSimulator sim;
        sim.MouseMove(floating->ClientToScreen(wxPoint(floating->GetClientSize().x / 2, -10)));
        uitest::PumpFor(100ms);
        sim.MouseDblClick();
    }
    expectDocked("double-clicked on its caption");

    // By the View box: unticked, the log tab goes (and with it the floating pane); ticked, it is back docked.
    floatIt();
    if (HasFatalFailure()) return;
    auto* box = dynamic_cast<wxCheckBox*>(frame->FindWindow(IDW_VIEWLOG));
    ASSERT_NE(box, nullptr);
    frame->m_wndRibbonBar->SetActivePage(static_cast<size_t>(0));
    uitest::PumpFor(200ms);
    auto clickBox = [&] {
        frame->Raise();
        uitest::PumpFor(200ms);
        uitest::ClickAt(box, wxPoint(8, box->GetSize().y / 2));
        uitest::PumpFor(300ms);
    };
    clickBox();
    EXPECT_TRUE(uitest::PumpUntil([&] { return !frame->IsLogPaneVisible(); }, 5s)) << "the box did not hide it";
    clickBox();
    EXPECT_TRUE(uitest::PumpUntil([&] { return frame->IsLogPaneVisible(); }, 5s)) << "the box did not show it";
    expectDocked("brought back by the View box");
}

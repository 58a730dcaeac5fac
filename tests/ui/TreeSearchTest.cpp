// The search bar over the log tree of the main window: the match of an item text, then the bar driven as a
// user drives it (typing, Find, ">", "<") with the hits it selects, its buttons and its "Search Completed"
// messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/SearchBar.h"
#include "ui/TreeSearch.h"

using namespace velquor;
using namespace std::chrono_literals;

TEST(TreeSearchMatch, ItemTexts) {
    struct Case {
        const char* item;
        const char* text;
        bool matchCase, wholeWord, hit;
    } cases[] = {
        {"id ( int ( 11 )  ,  NOT NULL ) ", "id", false, true, true},
        {"order_id ( int ( 11 )  ,  NOT NULL ) ", "id", false, true, false},  // "_" belongs to the word
        {"idx ( int ( 11 )  ,  NULL ) ", "id", false, true, false},
        {"idx ( int ( 11 )  ,  NULL ) ", "id", false, false, true},
        {"xid id ( int ( 11 ) ) ", "id", false, true, true},  // inside a word first, then as a word
        {"idid", "id", false, true, false},                 // twice, but never on its own
        {"orders", "Orders", false, false, true},
        {"orders", "Orders", true, false, false},
        {"Orders", "Orders", true, true, true},
        {"orders", "orders   ", false, true, true},  // trailing blanks do not count
        {"xorders", " orders", false, false, false},  // leading blanks do
        {"x orders", " orders", false, false, true},
        {"id", "", false, false, false},
        {"id", "   ", false, true, false},  // only blanks: nothing is looked for
        {"prénom ( varchar ( 20 ) ) ", "PRÉNOM", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " / " + c.text);
        const wxString pattern = SearchPattern(wxString::FromUTF8(c.text), c.matchCase);
        EXPECT_EQ(ItemTextMatches(wxString::FromUTF8(c.item), pattern, c.matchCase, c.wholeWord), c.hit);
    }
}

namespace {

class TreeSearch : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
        frame->ResetViews();
        CLeftView& tree = *frame->GetLeftView();
        LogTreeControl& t = tree.Adapter();
        const TreeItem root = t.Root();
        const TreeItem branch = t.Append(root, "/data/ib_logfile(REDO LOGS)", 7, TREE_CHECKED);
        const TreeItem dbs = t.Append(branch, "DataBase", 5, TREE_CHECKED);
        const TreeItem shop = t.Append(dbs, "shop", 1, TREE_CHECKED);
        const TreeItem tables = t.Append(shop, "Tables", 5, TREE_CHECKED);
        const TreeItem orders = t.Append(tables, "orders", 3, TREE_CHECKED);
        const TreeItem ordersColumns = t.Append(orders, "Columns", 6, TREE_NO_BOX);
        t.Append(ordersColumns, "order_id ( int ( 11 )  ,  NOT NULL ) ", 4, TREE_NO_BOX);
        t.Append(ordersColumns, "idx ( int ( 11 )  ,  NULL ) ", 4, TREE_NO_BOX);
        idItem = wxTreeItemId(t.Append(ordersColumns, "id ( int ( 11 )  ,  NOT NULL ) ", 4, TREE_NO_BOX));
        const TreeItem archive = t.Append(tables, "Orders_archive", 3, TREE_CHECKED);
        const TreeItem archiveColumns = t.Append(archive, "Columns", 6, TREE_NO_BOX);
        xidItem = wxTreeItemId(t.Append(archiveColumns, "xid id ( int ( 11 )  ,  NULL ) ", 4, TREE_NO_BOX));
        ordersItem = wxTreeItemId(orders);
        archiveItem = wxTreeItemId(archive);
        tree.Expand(tree.GetRootItem());
        // The end of the scan that built it: the bar is ready.
        frame->OnProcessComplete();
        bar = frame->m_wndSearch;
    }
    void TearDown() override {
        frame->ResetViews();
        frame->ResetSearchBar();
        TheApp().m_bSearchActive = 0;
        uitest::ResetFrame();
    }

    // Clicks a button of the bar; a "Search Completed" message box that it opens is read and closed.
    std::string Click(MyMFCButton* button) {
        std::string shown;
        uitest::ModalDriver box([](wxDialog* d) { return dynamic_cast<CUserMessageDlg*>(d) != nullptr; },
                                [&](wxDialog* d) {
                                    auto* dlg = static_cast<CUserMessageDlg*>(d);
                                    shown = dlg->GetTitle().utf8_string() + ":" + dlg->Text().utf8_string();
                                    dlg->Ctrl<MyMFCButton>("wxID_OK")->Click();
                                });
        EXPECT_TRUE(button->IsShown() && button->IsEnabled()) << button->GetLabel();
        button->Click();
        uitest::PumpFor(150ms);
        return shown;
    }
    wxTreeItemId Selected() const { return frame->GetLeftView()->GetSelection(); }

    CMainFrame* frame = nullptr;
    CSearch* bar = nullptr;
    wxTreeItemId idItem, xidItem, ordersItem, archiveItem;
};

const std::string kNoMore = "Search Completed:\n\nSearch completed. No more matching record found.";
const std::string kNone = "Search Completed:\n\nSearch completed. No matching record found.";

}  // namespace

// Whole words: each hit in tree order, the end of the hits, then "<" back through them.
TEST_F(TreeSearch, FindNextAndBackWalkTheHits) {
    CLeftView& tree = *frame->GetLeftView();
    ASSERT_TRUE(bar->m_editText->IsEnabled());
    EXPECT_FALSE(bar->m_btnFind->IsEnabled());
    bar->m_editText->SetValue("id ");
    EXPECT_TRUE(bar->m_btnFind->IsEnabled());
    EXPECT_EQ(Selected(), tree.GetRootItem());
    bar->m_chkWholeWord->SetValue(true);

    EXPECT_EQ(Click(bar->m_btnFind), "");
    EXPECT_EQ(Selected(), idItem);
    EXPECT_TRUE(tree.IsVisible(idItem));
    EXPECT_FALSE(bar->m_btnFind->IsShown());
    EXPECT_EQ(bar->m_btnFind->GetLabel(), "Find Next");
    EXPECT_TRUE(bar->m_btnBack->IsShown());
    EXPECT_TRUE(bar->m_btnForward->IsShown());
    EXPECT_EQ(bar->m_toolTip.TextOf(bar->m_btnForward), "Next");
    EXPECT_EQ(bar->m_toolTip.TextOf(bar->m_btnBack), "Back");
    EXPECT_EQ(TheApp().m_bSearchActive, 1);
    EXPECT_EQ(frame->m_hLastHit, idItem);
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "tree-search-hit").empty());

    EXPECT_EQ(Click(bar->m_btnForward), "");
    EXPECT_EQ(Selected(), xidItem);
    // Nothing after the last hit: the anchor stays selected and ">" is off.
    EXPECT_EQ(Click(bar->m_btnForward), kNoMore);
    EXPECT_EQ(Selected(), xidItem);
    EXPECT_FALSE(bar->m_btnForward->IsEnabled());
    EXPECT_TRUE(bar->m_btnBack->IsEnabled());
    EXPECT_EQ(frame->m_arrSearchHits, (std::vector<wxTreeItemId>{idItem, xidItem, xidItem}));

    EXPECT_EQ(Click(bar->m_btnBack), "");
    EXPECT_EQ(Selected(), xidItem);
    EXPECT_TRUE(bar->m_btnForward->IsEnabled());
    EXPECT_EQ(Click(bar->m_btnBack), kNoMore);
    EXPECT_EQ(Selected(), idItem);
    EXPECT_FALSE(bar->m_btnBack->IsEnabled());
    // ">" goes on from the selected hit.
    EXPECT_EQ(Click(bar->m_btnForward), "");
    EXPECT_EQ(Selected(), xidItem);

    // A new text starts again from the root with an empty history; the end of a run leaves a used bar alone.
    bar->m_editText->SetValue("Orders");
    EXPECT_EQ(Selected(), tree.GetRootItem());
    EXPECT_TRUE(frame->m_arrSearchHits.empty());
    EXPECT_TRUE(bar->m_btnFind->IsShown());
    EXPECT_EQ(bar->m_btnFind->GetLabel(), "Find");
    frame->OnProcessComplete();
    EXPECT_EQ(bar->m_editText->GetValue(), "Orders");
}

// The case option, a text found nowhere, and a tree emptied under the search.
TEST_F(TreeSearch, MatchCaseNoHitAndAClearedTree) {
    CLeftView& tree = *frame->GetLeftView();
    bar->m_editText->SetValue("Orders");
    EXPECT_EQ(Click(bar->m_btnFind), "");
    EXPECT_EQ(Selected(), ordersItem);  // the case is not looked at

    bar->m_editText->SetValue("Orders ");
    bar->m_chkMatchCase->SetValue(true);
    EXPECT_EQ(Click(bar->m_btnFind), "");
    EXPECT_EQ(Selected(), archiveItem);

    // As a whole word it is nowhere ("_" joins it to "archive"): both buttons go off, the root stays selected.
    bar->m_editText->SetValue("Orders");
    bar->m_chkWholeWord->SetValue(true);
    EXPECT_EQ(Click(bar->m_btnFind), kNone);
    EXPECT_EQ(Selected(), tree.GetRootItem());
    EXPECT_FALSE(bar->m_btnForward->IsEnabled());
    EXPECT_FALSE(bar->m_btnBack->IsEnabled());
    EXPECT_FALSE(frame->m_hLastHit.IsOk());
    EXPECT_EQ(TheApp().m_bSearchForward, 1);

    // The tree emptied by the views' reset takes its items out of the search.
    bar->m_editText->SetValue("id");
    bar->m_chkWholeWord->SetValue(false);
    bar->m_chkMatchCase->SetValue(false);
    Click(bar->m_btnFind);
    Click(bar->m_btnForward);
    ASSERT_EQ(frame->m_arrSearchHits.size(), 2u);
    frame->ResetViews();
    EXPECT_TRUE(frame->m_arrSearchHits.empty());
    EXPECT_FALSE(frame->m_hSearchItem.IsOk());
    EXPECT_EQ(frame->OnSearchBack(), 0);
    EXPECT_EQ(Click(bar->m_btnForward), kNone);  // nothing left to find
}

// The main frame's last pieces, in the real window under a window manager, driven by the mouse and the keys:
// the application button at the ribbon's left and its menu (whose Select starts a select), the tabs chosen by
// Alt and their key tips, the search bar on the ribbon after the active page's last panel, the bottom pane that
// floats when its caption is dragged off and docks again, the look kept in the settings, and the list-view
// styles the record list takes.
#include <gtest/gtest.h>
#include <wx/aui/aui.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/ribbon/page.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/VelquorApp.h"
#include "platform/Settings.h"
#include "ui/Controls.h"
#include "ui/MainFrame.h"
#include "ui/SearchBar.h"
#include "ui/SelectFile.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;

namespace {

class MainFramePieces : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
        // Each case starts from a fresh window whatever ran before it in the shuffled run: the log holds only
        // its banner and the log tab is in front.
        uitest::ForgetScan(frame);
        frame->OnCommand(ID_TOOLCLARLOG);
        frame->m_pBottom->SetSelection(0);
        frame->Raise();
        uitest::PumpFor(200ms);
    }
    void TearDown() override {
        frame->m_wndRibbonBar->SetActivePage(static_cast<size_t>(0));
        uitest::ForgetScan(frame);
    }
    CMainFrame* frame = nullptr;
};

// Presses a key (with modifiers) once the menu of the frame is open, from a timer: the menu's own loop runs
// while it is open.
class KeyInMenu : public wxTimer {
public:
    KeyInMenu(CMainFrame* frame, int key) : m_frame(frame), m_key(key) { Start(100); }
    ~KeyInMenu() override { Stop(); }
    bool pressed = false;
    void Notify() override {
        if (pressed || !m_frame->ApplicationMenuOpen()) return;
        // Open for a tick already: the menu is on the screen and has the keyboard.
        if (++m_ticks < 3) return;
        pressed = true;
        wxUIActionSimulator sim;
        sim.Char(m_key);
    }

private:
    CMainFrame* m_frame;
    int m_key;
    int m_ticks = 0;
};

}  // namespace

TEST_F(MainFramePieces, TheApplicationMenuOpensFromItsButtonAndItsSelectStartsASelect) {
    CAppMenuButton* button = frame->m_wndRibbonBar->AppButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsShownOnScreen());
    // At the ribbon's left, in the row of the tabs, the tabs beginning to its right.
    EXPECT_LE(button->GetPosition().x, 4);
    EXPECT_EQ(button->GetPosition().y, 0);
    EXPECT_LE(button->GetSize().y, frame->m_wndRibbonBar->TabRowHeight());

    // What the menu offers as it opens, with the commands' own enable states (no run: Stop is not offered).
    std::vector<std::pair<std::string, bool>> items;
    auto onOpen = [&](wxMenuEvent& e) {
        e.Skip();
        if (wxMenu* menu = e.GetMenu(); menu && items.empty())
            for (wxMenuItem* item : menu->GetMenuItems())
                if (!item->IsSeparator()) items.emplace_back(item->GetItemLabelText().utf8_string(), item->IsEnabled());
    };
    frame->Bind(wxEVT_MENU_OPEN, onOpen);
    bool selectShown = false;
    uitest::ModalDriver select([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; },
                               [&](wxDialog* d) {
                                   selectShown = true;
                                   static_cast<CSelectFile*>(d)->m_btnCancel->Click();
                               });
    // A real click on the button, then S, the mnemonic of Select, typed in the open menu.
    KeyInMenu key(frame, 's');
    uitest::ClickAt(button, wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
    const bool shown = uitest::PumpUntil([&] { return select.Done(); }, 20s);
    frame->Unbind(wxEVT_MENU_OPEN, onOpen);
    EXPECT_TRUE(key.pressed) << "the menu did not open";
    ASSERT_TRUE(shown) << "Select did not open the data folder dialog";
    EXPECT_TRUE(selectShown);
    EXPECT_TRUE(uitest::PumpUntil([&] { return uitest::ActiveModal() == nullptr; }, 5s));
    if (!items.empty()) {
        const std::vector<std::pair<std::string, bool>> expected = {
            {"Select", true}, {"Save", false},    {"Stop", false},         {"Save Log", false}, {"Clear Log", false},
            {"Update", true}, {"Help Topics", true}, {"Support", true}, {"Knowledgebase", true}, {"About", true}};
        EXPECT_EQ(items, expected);
    }

    // F10 opens it too, and Escape closes it with nothing run.
    KeyInMenu escape(frame, WXK_ESCAPE);
    wxUIActionSimulator sim;
    sim.Char(WXK_F10);
    EXPECT_TRUE(uitest::PumpUntil([&] { return escape.pressed && !frame->ApplicationMenuOpen(); }, 10s))
        << "F10 did not open the application menu";
    uitest::PumpFor(200ms);
    EXPECT_EQ(uitest::ActiveModal(), nullptr);
    EXPECT_EQ(TheApp().m_bIdle, 1);
}

// Alt and a tab's key tip choose the tab; on every tab the search bar sits on the ribbon just after the last
// panel, at the bottom of the page, and whole.
TEST_F(MainFramePieces, AltChoosesTheTabsAndTheSearchBarFollowsTheirLastPanel) {
    CMYRibbonBar& ribbon = *frame->m_wndRibbonBar;
    CSearch& search = *frame->m_wndSearch;
    ASSERT_EQ(search.GetParent(), &ribbon);
    const struct {
        int key;
        int page;
    } tabs[] = {{'T', 1}, {'H', 2}, {'F', 0}};
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.page);
        wxUIActionSimulator sim;
        sim.Char(tab.key, wxMOD_ALT);
        ASSERT_TRUE(uitest::PumpUntil([&] { return ribbon.GetActivePage() == tab.page; }, 5s))
            << "Alt+" << static_cast<char>(tab.key) << " did not choose the tab";
        uitest::PumpFor(200ms);
        const int last = ribbon.LastPanelRight();
        const wxRect r = search.GetRect();
        EXPECT_GT(last, 0);
        EXPECT_GE(r.x, last);
        EXPECT_LE(r.x, last + 30) << "the search bar is not beside the last panel";
        EXPECT_GE(r.y, ribbon.TabRowHeight());
        EXPECT_LE(r.GetBottom(), ribbon.GetClientSize().y);
        EXPECT_TRUE(search.IsShownOnScreen());
        // Nothing of the page is drawn over it: the window at its middle is the bar or one of its controls.
        wxWindow* at = wxFindWindowAtPoint(search.ClientToScreen(wxPoint(r.width / 2, r.height / 2)));
        EXPECT_TRUE(at == &search || (at && at->GetParent() == &search)) << (at ? at->GetName() : "nothing");
        EXPECT_FALSE(uitest::SaveScreenshot(frame, "ribbon-tab-" + std::to_string(tab.page)).empty());
    }
}

// The bottom pane floats when its caption is dragged off, with its tabs; docked again it is at the bottom.
TEST_F(MainFramePieces, TheBottomPaneFloatsWhenDraggedOffAndDocksAgain) {
    wxAuiManager* aui = wxAuiManager::GetManager(frame->m_pBottom);
    ASSERT_NE(aui, nullptr);
    wxAuiPaneInfo& pane = aui->GetPane(frame->m_pBottom);
    ASSERT_TRUE(pane.IsOk());
    ASSERT_TRUE(pane.IsDocked());
    EXPECT_TRUE(pane.IsFloatable());
    EXPECT_TRUE(pane.HasCaption());
    EXPECT_EQ(pane.caption, "Log Report");

    // A real drag of the caption, above the pane, up into the views.
    const int caption = aui->GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    const wxPoint start = frame->m_pBottom->GetScreenPosition() + wxPoint(80, -caption / 2 - 1);
    wxUIActionSimulator sim;
    sim.MouseMove(start);
    uitest::PumpFor(100ms);
    sim.MouseDown();
    uitest::PumpFor(100ms);
    for (int step = 1; step <= 8; ++step) {
        sim.MouseMove(start + wxPoint(step * 10, -step * 40));
        uitest::PumpFor(50ms);
    }
    sim.MouseUp();
    ASSERT_TRUE(uitest::PumpUntil([&] { return aui->GetPane(frame->m_pBottom).IsFloating(); }, 5s))
        << "the drag did not float the pane";
    uitest::PumpFor(300ms);
    EXPECT_TRUE(frame->m_pBottom->IsShownOnScreen());
    EXPECT_NE(wxGetTopLevelParent(frame->m_pBottom), frame);
    EXPECT_TRUE(frame->IsLogPaneVisible());
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "bottom-pane-floating").empty());

    aui->GetPane(frame->m_pBottom).Dock();
    aui->Update();
    uitest::PumpFor(300ms);
    EXPECT_TRUE(aui->GetPane(frame->m_pBottom).IsDocked());
    EXPECT_EQ(aui->GetPane(frame->m_pBottom).dock_direction, wxAUI_DOCK_BOTTOM);
    EXPECT_EQ(wxGetTopLevelParent(frame->m_pBottom), frame);
}

// Every look of the range applies the program's own and keeps it in the user's settings; the list-view styles
// offer what the record list shows, its rows with their columns.
TEST_F(MainFramePieces, TheLookIsKeptInTheSettingsAndTheListStylesAreThoseOfTheRecordList) {
    for (int id : {ID_VIEW_APPLOOK_FIRST, ID_VIEW_APPLOOK_LAST, ID_VIEW_APPLOOK_OWN}) {
        wxCommandEvent look(wxEVT_MENU, id);
        frame->GetEventHandler()->ProcessEvent(look);
        EXPECT_EQ(TheApp().m_nAppLook, unsigned{ID_VIEW_APPLOOK_OWN});
        SettingsStore reread(Settings().MachineFile(), Settings().UserFile());
        EXPECT_EQ(reread.Get(SettingsScope::User, "Software\\Local AppWizard-Generated Applications\\Velquor\\Settings",
                             "ApplicationLook"),
                  std::optional<std::string>("215"));
        wxUpdateUIEvent mark(id);
        frame->GetEventHandler()->ProcessEvent(mark);
        EXPECT_EQ(mark.GetChecked(), id == ID_VIEW_APPLOOK_OWN);
    }
    for (int id = ID_VIEW_SMALLICON; id <= ID_VIEW_BYNAME; ++id) {
        SCOPED_TRACE(id);
        wxUpdateUIEvent state(id);
        frame->GetEventHandler()->ProcessEvent(state);
        EXPECT_EQ(state.GetEnabled(), id == ID_VIEW_DETAILS);
        EXPECT_EQ(state.GetChecked(), id == ID_VIEW_DETAILS);
    }
}

#include "ui/MainFrame.h"

#include <wx/settings.h>
#include <wx/artprov.h>
#include <wx/aui/floatpane.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>

#include "app/Engine.h"
#include "app/ListRowSink.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/ProgressBar.h"
#include "ui/RecordList.h"
#include "ui/SearchBar.h"
#include "ui/SaveAsDlgCommand.h"
#include "ui/SelectCommand.h"
#include "ui/SelectFile.h"
#include "ui/UiBridge.h"
#include "ui/UiCommon.h"

namespace velquor {

namespace {
constexpr const char* kBanner = "Velquor v2.0..... Analyzes MySQL Server Logs.. Log Report";
constexpr const char* kReady = "Ready";
constexpr const char* kProcessing = "Processing";
constexpr const char* kRecords = " Records: ";
constexpr const char* kSavedPath = "Saved database path: ";
constexpr const char* kFind = "Find";

// The commands the frame runs, whether from the ribbon, the application menu or a key.
constexpr int kFrameCommands[] = {ID_DBFILE_OPEN, ID_FILE_REPAIR,        ID_FILE_STOP, ID_TOOLSAVELOG, ID_TOOLCLARLOG,
                                  ID_BTN_UPDATE,  ID_HELP_HELP,          ID_HELP_SUBMITT, ID_HELP_KNOWLEDGEBASE,
                                  ID_APP_ABOUT};

// The id of a command's menu item and key.
int MenuIdOf(int command) {
    for (std::size_t i = 0; i < std::size(kFrameCommands); ++i)
        if (kFrameCommands[i] == command) return IDW_APP_MENU_FIRST + static_cast<int>(i);
    return wxID_NONE;
}

// The key tips of the ribbon's buttons, as Ctrl keys.
struct CommandKey {
    int key;
    int id;
};
constexpr CommandKey kCommandKeys[] = {{'O', ID_DBFILE_OPEN}, {'R', ID_FILE_REPAIR}, {'T', ID_FILE_STOP},
                                       {'S', ID_TOOLSAVELOG}, {'L', ID_TOOLCLARLOG}, {'U', ID_BTN_UPDATE},
                                       {'E', ID_HELP_SUBMITT}};

// The application menu: its items in order, with their mnemonics and the keys of their key tips.
struct MenuItem {
    int id;
    const char* label;
};
constexpr MenuItem kApplicationMenu[] = {
    {ID_DBFILE_OPEN, "&Select\tCtrl+O"},  {ID_FILE_REPAIR, "Sa&ve\tCtrl+R"},
    {ID_FILE_STOP, "S&top\tCtrl+T"},      {ID_TOOLSAVELOG, "Save &Log\tCtrl+S"},
    {ID_TOOLCLARLOG, "&Clear Log\tCtrl+L"}, {ID_BTN_UPDATE, "&Update\tCtrl+U"},
    {ID_HELP_HELP, "&Help Topics"},        {ID_HELP_SUBMITT, "Su&pport\tCtrl+E"},
    {ID_HELP_KNOWLEDGEBASE, "&Knowledgebase"}, {ID_APP_ABOUT, "&About"}};

// The ribbon's tabs by their key tips (Alt and the letter).
constexpr int kTabKeys[] = {'F', 'T', 'H'};

#ifdef __WXGTK__
// The two GTK calls the floating pane's caption needs, found in the toolkit wxWidgets has loaded (its headers and
// link names are not part of the build); null where they are not there.
using GtkBinChild = void* (*)(void*);
using GSignalConnect = unsigned long (*)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int);
constexpr int kGdkDoubleButtonPress = 5;  // GDK_2BUTTON_PRESS, the first field of every GdkEvent
#endif

// The application's per-user profile, where the look is kept.
constexpr const char* kProfileKey = "Software\\Local AppWizard-Generated Applications\\Velquor\\Settings";

// The window of the floating bottom pane. Its caption moves it; let go over the lower part of the main window (a
// hint shows the place while it is there) it docks again, and a double click on the caption docks it at once. The drag is followed here, by the window's moves while
// the button is down: the layout manager's own following misses a drag whose moves are more than a few pixels
// apart, and docks only at the window's very edge.
class BottomPaneFrame : public wxAuiFloatingFrame {
public:
    BottomPaneFrame(CMainFrame& main, wxAuiManager& owner, const wxAuiPaneInfo& pane)
        : wxAuiFloatingFrame(&main, &owner, pane),
          m_main(main),
          m_owner(owner) {
        Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
            e.Skip();
            if (!wxGetMouseState().LeftIsDown()) return;
            m_bDragged = true;
            if (OverDock())
                m_owner.ShowHint(m_main.BottomDockZone());
            else
                m_owner.HideHint();
        });
        Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
            e.Skip();
            if (!m_bDragged) return;
            if (wxGetMouseState().LeftIsDown()) {
                e.RequestMore();
                return;
            }
            m_bDragged = false;
            m_owner.HideHint();
            if (OverDock()) DockBack();
        });
#ifdef __WXGTK__
        // The caption is the toolkit's own drawing on the frame's border, not a window of ours: its button
        // presses start the frame's move there and never become mouse events. The double click is taken from the
        // border's events before that.
        const auto child = reinterpret_cast<GtkBinChild>(::dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
        const auto connect = reinterpret_cast<GSignalConnect>(::dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
        if (void* border = child && connect ? child(GetHandle()) : nullptr)
            connect(border, "event", reinterpret_cast<void (*)()>(&BottomPaneFrame::OnBorderEvent), this, nullptr, 0);
#endif
    }

    // A double click on the caption: the band above the pane's client area.
    bool OnCaptionDoubleClick(const wxPoint& screen) {
        const wxPoint client = ScreenToClient(screen);
        if (client.y >= 0 || client.x < 0 || client.x >= GetClientSize().x) return false;
        DockBack();
        return true;
    }

protected:
    // The layout manager's hints and docking give way to the ones above.
    void OnMoving(const wxRect&, wxDirection) override {}
    void OnMoveFinished() override {
        if (!OverDock()) wxAuiFloatingFrame::OnMoveFinished();
    }

private:
#ifdef __WXGTK__
    static int OnBorderEvent(void*, const int* event, BottomPaneFrame* self) {
        return event && *event == kGdkDoubleButtonPress && self->OnCaptionDoubleClick(wxGetMousePosition()) ? 1 : 0;
    }
#endif
    bool OverDock() const { return m_main.BottomDockZone().Contains(wxGetMousePosition()); }
    // Docking destroys this window: after its event.
    void DockBack() {
        CMainFrame* main = &m_main;
        main->CallAfter([main] { main->DockBottomPane(); });
    }
    CMainFrame& m_main;
    wxAuiManager& m_owner;
    bool m_bDragged = false;
};

}  // namespace

wxAuiFloatingFrame* CMainFrame::FrameAui::CreateFloatingFrame(wxWindow* parent, const wxAuiPaneInfo& pane) {
    if (pane.window != m_frame.m_pBottom) return wxAuiManager::CreateFloatingFrame(parent, pane);
    return new BottomPaneFrame(m_frame, *this, pane);
}

int CMainFrame::s_nNextDataRow = 0;

int CMainFrame::StatusPane1Width(float dpi) {
    if (dpi <= 110) return 115;
    if (dpi <= 131) return 145;
    if (dpi <= 156) return 170;
    if (dpi <= 180) return 200;
    return 240;
}

int CMainFrame::TreePaneWidth(float dpi) {
    if (dpi <= 110) return 225;
    if (dpi <= 131) return 275;
    if (dpi <= 156) return 325;
    if (dpi <= 180) return 375;
    return 400;
}

wxString CMainFrame::RecordCountText(std::int64_t count) {
    // The count's low 32 bits, as a signed number of at least eight digits.
    long low = static_cast<std::int32_t>(static_cast<std::uint32_t>(count & 0xFFFFFFFF));
    return wxString(kRecords) + U(Format("%08ld", low));
}

CMainFrame::CMainFrame() : wxFrame(nullptr, wxID_ANY, "Velquor") {
    CVelquorApp& app = TheApp();
    app.m_nAppLook = 216;
    m_bridge = MakeUiBridge([this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { return OnRunMessage(m, w, l); });

    wxRect screen = wxDisplay(0u).GetClientArea();
    SetMinSize(wxSize(screen.width / 2, screen.height / 2));
    SetSize(screen);
    SetFont(UiFont());

    m_aui.SetManagedWindow(this);

    // The ribbon, with the search bar on it to the right of the active page's last panel.
    auto* top = new wxPanel(this, wxID_ANY);
    top->SetBackgroundColour(colours::kBand);
    CreateRibbon(top);
    m_wndSearch = new CSearch(m_wndRibbonBar);
    auto* topSizer = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(m_wndRibbonBar, 1, wxEXPAND);
    top->SetSizer(topSizer);
    m_pTop = top;
    const int topHeight = TopBandHeight();
    m_aui.AddPane(top, wxAuiPaneInfo()
                           .Name("ribbon")
                           .Top()
                           .CaptionVisible(false)
                           .PaneBorder(false)
                           .Gripper(false)
                           .Floatable(false)
                           .Movable(false)
                           .Dockable(false)
                           .CloseButton(false)
                           .Resizable(false)
                           .MinSize(wxSize(-1, topHeight))
                           .BestSize(wxSize(-1, topHeight)));

    // The status bar: pane 0 the messages and the progress bar, pane 1 the record count.
    m_wndStatusBar = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY);
    // The record count needs its room in the desktop's font, whatever the DPI band gives.
    int countWidth = m_wndStatusBar->GetTextExtent(RecordCountText(0)).x + 24;
    int widths[2] = {-1, std::max(StatusPane1Width(app.m_fDpiX), countWidth)};
    m_wndStatusBar->SetStatusWidths(2, widths);
    m_wndStatusBar->SetBackgroundColour(colours::kBand);
    m_wndStatusBar->SetForegroundColour(colours::kWhite);
    m_wndStatusBar->SetStatusText(kReady, 0);
    m_wndStatusBar->SetStatusText(wxEmptyString, 1);

    // The splitter: the log tree on the left, the record view on the right.
    m_wndSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
    m_pLeftView = new CLeftView(m_wndSplitter);
    m_pRightView = new CVelquorView(m_wndSplitter);
    m_pViewHost = std::make_shared<CViewHost>();
    m_pViewHost->notifyTarget = [this] { return NotifyTarget(); };
    m_pViewHost->updateRecordCount = [this] { OnUpdateRecordCount(0, 0); };
    m_pViewHost->dataViewList = [this]() -> wxListCtrl* { return m_pDataView ? m_pDataView->m_pList : nullptr; };
    m_pViewHost->showDataView = [this] {
        if (m_pDataView) ShowDataViewPane(true);
        else CreateDataViewPane();
    };
    m_pViewHost->markDataView = [this](const std::string& why) { MarkDataView(why); };
    // A click on a redo-log row decodes it on the UI thread, while no run is active.
    m_pViewHost->processTableRecords = [](int record, const std::string& suffix) {
        if (CRecoveryEngine* engine = TheApp().m_pEngine)
            engine->ProcessTableRecords(RunRequest::Browse(LogKind::Redo), record, suffix);
    };
    m_pViewHost->showNotice = [this](const std::string& text) {
        TheApp().m_strNotice = text;
        CMessage notice(this);
        notice.DoModal();
    };
    m_wndSplitter->SetMinimumPaneSize(80);
    m_wndSplitter->SplitVertically(m_pLeftView, m_pRightView, TreePaneWidth(app.m_fDpiX));
    m_aui.AddPane(m_wndSplitter, wxAuiPaneInfo().Name("views").CenterPane().PaneBorder(false));
    // Only a drag of the sash sends this: from then on the tree keeps the user's width.
    m_wndSplitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this](wxSplitterEvent& e) {
        m_bTreeWidthByUser = true;
        e.Skip();
    });
    m_pLeftView->Bind(wxEVT_TREE_ITEM_EXPANDED, [this](wxTreeEvent& e) {
        e.Skip();
        CallAfter([this] { FitTreePane(); });
    });

    // The bottom pane: "Log Report" now, "Data View" beside it once a table is opened.
    m_pBottom = new wxNotebook(this, wxID_ANY);
    m_wndOutput = new COutputWnd(m_pBottom);
    m_pBottom->AddPage(m_wndOutput, "Log Report", true);
    // It floats when its caption is dragged off, and docks again at the bottom, the only side it takes; the View
    // check boxes show and hide its tabs, so it has no close button.
    m_aui.AddPane(m_pBottom, wxAuiPaneInfo()
                                 .Name("bottom")
                                 .Caption("Log Report")
                                 .Bottom()
                                 .CaptionVisible(true)
                                 .CloseButton(false)
                                 .Floatable(true)
                                 .Dockable(false)
                                 .BottomDockable(true)
                                 .MinSize(wxSize(300, m_nBottomMinHeight))
                                 .BestSize(wxSize(-1, m_nBottomBestHeight))
                                 .FloatingSize(wxSize(800, 300)));
    // The caption names the tab in front.
    m_pBottom->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        e.Skip();
        CallAfter([this] {
            const int at = m_pBottom->GetSelection();
            if (at == wxNOT_FOUND) return;
            m_aui.GetPane(m_pBottom).Caption(m_pBottom->GetPageText(static_cast<size_t>(at)));
            m_aui.Update();
        });
    });
    m_wndOutput->AddLogLine(kBanner, 0);

    OnApplicationLook(static_cast<int>(app.m_nAppLook));
    m_pProgressBar = nullptr;
    m_wndSearch->SetSender([this](std::uint32_t msg, std::uintptr_t w) { OnRunMessage(msg, w, 0); });
    m_pLeftView->Bind(wxEVT_TREE_DELETE_ITEM, [this](wxTreeEvent& e) {
        OnTreeItemDeleted(e.GetItem());
        e.Skip();
    });
    m_wndSearch->Reset(kFind, false);
    m_pLeftView->Connect(m_pRightView, m_pViewHost);
    m_pLeftView->OnInitialUpdate();
    m_aui.Update();
    m_wndRibbonBar->ExpandRibbon(false);
    StartupUpdateCheck();

    m_startupTimer.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnStartupTimer(); }, m_startupTimer.GetId());
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        CallAfter([this] { FitBottomPane(); });
    });
    // The toolkit gives the controls their natural sizes only once they are on the screen.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        if (!m_bTopFitted && IsShownOnScreen()) {
            m_bTopFitted = true;
            FitTopPane();
        }
    });
    Maximize();
}

int CMainFrame::TopBandHeight() const {
    // The search bar sits on the page area below the tabs.
    return std::max(m_wndRibbonBar->GetBestSize().y, m_wndRibbonBar->TabRowHeight() + m_wndSearch->GetBestSize().y + 8);
}

void CMainFrame::PlaceSearchBar() {
    if (!m_wndSearch || !m_wndRibbonBar) return;
    // A ribbon that hides its panels has no room for it.
    if (m_wndRibbonBar->ElementsHidden()) {
        m_wndSearch->Hide();
        return;
    }
    const wxSize bar = m_wndRibbonBar->GetClientSize();
    const wxSize size = m_wndSearch->GetBestSize();
    const int gap = FromDIP(8);
    int left = m_wndRibbonBar->LastPanelRight() + gap;
    left = std::max(0, std::min(left, bar.x - size.x - gap));
    const int top = std::max(m_wndRibbonBar->TabRowHeight(), bar.y - size.y - 4);
    m_wndSearch->SetSize(left, top, size.x, size.y);
    m_wndSearch->Show();
    // The active page is a sibling beneath it: a page shown anew comes to the top.
    m_wndSearch->Raise();
    m_wndSearch->Refresh();
}

void CMainFrame::FitTopPane() {
    m_wndSearch->InvalidateBestSize();
    for (wxWindow* child : m_wndSearch->GetChildren()) child->InvalidateBestSize();
    m_wndSearch->Layout();
    const int height = TopBandHeight();
    wxAuiPaneInfo& pane = m_aui.GetPane(m_pTop);
    if (pane.min_size.y != height) {
        pane.MinSize(wxSize(-1, height)).BestSize(wxSize(-1, height));
        m_aui.Update();
    }
    m_pTop->Layout();
    PlaceSearchBar();
}

void CMainFrame::FitBottomPane() {
    wxAuiPaneInfo& pane = m_aui.GetPane(m_pBottom);
    if (!pane.IsOk() || !pane.IsShown() || !pane.IsDocked()) return;
    // The third of the window holds the pane's caption too.
    const int caption = pane.HasCaption() ? m_aui.GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE) : 0;
    const int cap = std::max(60, GetClientSize().y / 3 - caption);
    // The pane's own sizes, held down to the cap while the window is small and given back when it grows: the
    // first size events come before the window manager has maximised the window.
    const int min = std::min(m_nBottomMinHeight, cap);
    bool changed = pane.min_size.y != min || pane.best_size.y != std::min(m_nBottomBestHeight, cap);
    pane.MinSize(wxSize(pane.min_size.x, min)).BestSize(wxSize(-1, std::min(m_nBottomBestHeight, cap)));
    // The dock's height: held down to the cap while the window is too small for it, and given back (up to the
    // cap) when the window grows again. At first it is held down to the window's first size, and wants its
    // natural height.
    if (m_nBottomWanted <= 0) m_nBottomWanted = m_nBottomBestHeight + caption;
    wxAuiDockInfoArray& docks = m_aui.Docks();
    for (std::size_t i = 0; i < docks.GetCount(); ++i) {
        wxAuiDockInfo& dock = docks.Item(i);
        if (dock.dock_direction != wxAUI_DOCK_BOTTOM || dock.size <= 0) continue;
        if (dock.size > cap + caption) {
            // What the user or the layout gave it, until the window shrank.
            if (!m_bBottomHeldDown) m_nBottomWanted = dock.size;
            m_bBottomHeldDown = true;
            dock.size = cap + caption;
            changed = true;
        } else if (m_bBottomHeldDown) {
            const int room = std::min(m_nBottomWanted, cap + caption);
            if (dock.size < room) {
                dock.size = room;
                changed = true;
            }
            m_bBottomHeldDown = room < m_nBottomWanted;
        }
    }
    if (changed) m_aui.Update();
}

bool CMainFrame::IsBottomPaneFloating() const {
    const wxAuiPaneInfo& pane = const_cast<FrameAui&>(m_aui).GetPane(m_pBottom);
    return pane.IsOk() && pane.IsFloating();
}

wxRect CMainFrame::BottomDockZone() const {
    const wxAuiPaneInfo& pane = const_cast<FrameAui&>(m_aui).GetPane(m_pBottom);
    const int caption = m_aui.GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    const wxSize client = GetClientSize();
    const int height = std::min(std::max(pane.best_size.y, 60) + caption, client.y / 3);
    return wxRect(ClientToScreen(wxPoint(0, client.y - height)), wxSize(client.x, height));
}

void CMainFrame::DockBottomPane() {
    wxAuiPaneInfo& pane = m_aui.GetPane(m_pBottom);
    if (!pane.IsOk() || !pane.IsFloating()) return;
    m_aui.HideHint();
    pane.Dock().Bottom();
    m_aui.Update();
    FitBottomPane();
}

void CMainFrame::FitTreePane() {
    if (m_bTreeWidthByUser || !m_wndSplitter->IsSplit()) return;
    CLeftView& tree = *m_pLeftView;
    const wxTreeItemId root = tree.GetRootItem();
    if (!root.IsOk()) return;
    int right = 0;
    // The labels in view: the root and every item whose branch is open.
    std::vector<wxTreeItemId> todo{root};
    while (!todo.empty()) {
        const wxTreeItemId item = todo.back();
        todo.pop_back();
        wxRect r;
        if (tree.GetBoundingRect(item, r, true)) right = std::max(right, tree.CalcUnscrolledPosition(r.GetTopRight()).x);
        if (!tree.IsExpanded(item) && item != root) continue;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree.GetFirstChild(item, cookie); c.IsOk(); c = tree.GetNextChild(item, cookie))
            todo.push_back(c);
    }
    const int want = right + 12 + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, &tree);
    const int width = std::min(want, GetClientSize().x * 2 / 5);
    if (width > m_wndSplitter->GetSashPosition()) m_wndSplitter->SetSashPosition(width);
}

CMainFrame::~CMainFrame() {
    // The bar is a child of the status bar; it goes before the windows do.
    delete m_pProgressBar;
    m_pProgressBar = nullptr;
    m_aui.UnInit();
}

void CMainFrame::CreateRibbon(wxWindow* parent) {
    m_wndRibbonBar = new CMYRibbonBar(parent, wxID_ANY, IDW_APP_MENU);
    auto art = [](const wxArtID& id) { return wxArtProvider::GetBitmap(id, wxART_TOOLBAR, wxSize(32, 32)); };

    auto* file = new wxRibbonPage(m_wndRibbonBar, wxID_ANY, "File");
    auto* filePanel = new wxRibbonPanel(file, wxID_ANY, "File", wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                        wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    auto* fileBar = new wxRibbonButtonBar(filePanel);
    fileBar->AddButton(ID_DBFILE_OPEN, "Select", art(wxART_FOLDER_OPEN));
    fileBar->AddButton(ID_FILE_REPAIR, "Save", art(wxART_FILE_SAVE));
    fileBar->AddButton(ID_FILE_STOP, "Stop", art(wxART_CROSS_MARK));
    auto* viewPanel = new wxRibbonPanel(file, wxID_ANY, "View", wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                        wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    auto* viewSizer = new wxBoxSizer(wxVERTICAL);
    for (auto [id, label] : {std::pair<int, const char*>{IDW_VIEW_STATUS_BAR, "Status Bar"},
                             {IDW_VIEWLOG, "Log Window"},
                             {IDW_VIEWDATA, "Data View"}}) {
        auto* box = new wxCheckBox(viewPanel, id, label);
        viewSizer->Add(box, 0, wxALL, 2);
    }
    viewPanel->SetSizer(viewSizer);

    auto* tools = new wxRibbonPage(m_wndRibbonBar, wxID_ANY, "Tools");
    auto* logPanel = new wxRibbonPanel(tools, wxID_ANY, "Log", wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                       wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    auto* logBar = new wxRibbonButtonBar(logPanel);
    logBar->AddButton(ID_TOOLSAVELOG, "Save Log", art(wxART_FILE_SAVE_AS));
    logBar->AddButton(ID_TOOLCLARLOG, "Clear Log", art(wxART_DELETE));
    auto* updatePanel = new wxRibbonPanel(tools, wxID_ANY, "Update", wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                          wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    auto* updateBar = new wxRibbonButtonBar(updatePanel);
    updateBar->AddButton(ID_BTN_UPDATE, "Update", art(wxART_GO_DOWN));

    auto* help = new wxRibbonPage(m_wndRibbonBar, wxID_ANY, "Help");
    auto* helpPanel = new wxRibbonPanel(help, wxID_ANY, "Help", wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                        wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    auto* helpBar = new wxRibbonButtonBar(helpPanel);
    helpBar->AddButton(ID_HELP_HELP, "Help Topics", art(wxART_HELP_BOOK));
    helpBar->AddButton(ID_HELP_SUBMITT, "Support", art(wxART_HELP));
    helpBar->AddButton(ID_HELP_KNOWLEDGEBASE, "Knowledgebase", art(wxART_HELP_PAGE));
    helpBar->AddButton(ID_APP_ABOUT, "About", art(wxART_INFORMATION));

    m_wndRibbonBar->Realize();

    // Commands: the ribbon's buttons, the application menu's items and the keys of the accelerator table.
    m_wndRibbonBar->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [this](wxRibbonButtonBarEvent& e) {
        if (!OnCommand(e.GetId())) e.Skip();
    });
    // A menu's item and a key run their command after the menu or the key's handling is over. Their ids are the
    // commands' places in kFrameCommands (a menu's ids stay below the commands' own).
    for (std::size_t i = 0; i < std::size(kFrameCommands); ++i)
        Bind(wxEVT_MENU, [this, id = kFrameCommands[i]](wxCommandEvent&) { CallAfter([this, id] { OnCommand(id); }); },
             MenuIdOf(kFrameCommands[i]));
    m_wndRibbonBar->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { ShowApplicationMenu(); }); },
                         IDW_APP_MENU);
    m_wndRibbonBar->Bind(wxEVT_RIBBONBAR_PAGE_CHANGED, [this](wxRibbonBarEvent& e) {
        e.Skip();
        PlaceSearchBar();
        ExpandRibbon(false);
    });
    m_wndRibbonBar->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        CallAfter([this] { PlaceSearchBar(); });
    });
    // The key tips of the buttons, as keys of the frame.
    std::vector<wxAcceleratorEntry> keys;
    for (const CommandKey& k : kCommandKeys) keys.emplace_back(wxACCEL_CTRL, k.key, MenuIdOf(k.id));
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(keys.size()), keys.data()));
    for (int id : {ID_DBFILE_OPEN, ID_FILE_REPAIR, ID_FILE_STOP, ID_TOOLCLARLOG, ID_TOOLSAVELOG, ID_BTN_UPDATE})
        Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CommandEnabled(e.GetId())); }, id);

    // The list-view styles and the looks: commands no element carries; the frame answers them all the same.
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnViewStyle(e.GetId()); }, ID_VIEW_SMALLICON, ID_VIEW_BYNAME);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateViewStyles, this, ID_VIEW_SMALLICON, ID_VIEW_BYNAME);
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnApplicationLook(e.GetId()); }, ID_VIEW_APPLOOK_FIRST,
         ID_VIEW_APPLOOK_LAST);
    Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Check(static_cast<int>(TheApp().m_nAppLook) == e.GetId()); },
         ID_VIEW_APPLOOK_FIRST, ID_VIEW_APPLOOK_LAST);

    // The View check boxes show and hide the status bar and the two bottom tabs.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        m_wndStatusBar->Show(e.IsChecked());
        SendSizeEvent();
    }, IDW_VIEW_STATUS_BAR);
    // A tab shown by its box comes back into the window: a floating pane docks again.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.IsChecked()) {
            ShowLogPane();
            DockBottomPane();
        } else {
            ShowPage(m_wndOutput, "Log Report", false);
        }
    }, IDW_VIEWLOG);
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        ShowDataViewPane(e.IsChecked());
        if (e.IsChecked()) DockBottomPane();
    }, IDW_VIEWDATA);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(m_wndStatusBar->IsShown()); }, IDW_VIEW_STATUS_BAR);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(IsLogPaneVisible()); }, IDW_VIEWLOG);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
        e.Enable(m_pDataView != nullptr);
        e.Check(IsDataViewPaneVisible());
    }, IDW_VIEWDATA);
}

void CMainFrame::ApplyLook() {
    CVelquorApp& app = TheApp();
    app.m_nAppLook = ID_VIEW_APPLOOK_OWN;
    wxRibbonArtProvider* art = m_wndRibbonBar->GetArtProvider();
    art->SetColourScheme(colours::kPanel, colours::kBand, wxColour(0, 0, 0));
    const wxColour& band = colours::kBand;
    const wxColour& panel = colours::kPanel;
    for (int id : {wxRIBBON_ART_TAB_CTRL_BACKGROUND_COLOUR, wxRIBBON_ART_TAB_CTRL_BACKGROUND_GRADIENT_COLOUR})
        art->SetColour(id, band);
    art->SetColour(wxRIBBON_ART_TAB_LABEL_COLOUR, colours::kWhite);
    art->SetColour(wxRIBBON_ART_TAB_HOVER_LABEL_COLOUR, colours::kWhite);
    art->SetColour(wxRIBBON_ART_TAB_ACTIVE_LABEL_COLOUR, band);
    for (int id : {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_COLOUR, wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_GRADIENT_COLOUR,
                   wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_COLOUR, wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_GRADIENT_COLOUR,
                   wxRIBBON_ART_PAGE_BACKGROUND_TOP_COLOUR, wxRIBBON_ART_PAGE_BACKGROUND_TOP_GRADIENT_COLOUR,
                   wxRIBBON_ART_PAGE_BACKGROUND_COLOUR, wxRIBBON_ART_PAGE_BACKGROUND_GRADIENT_COLOUR,
                   wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_TOP_COLOUR,
                   wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_TOP_GRADIENT_COLOUR,
                   wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_COLOUR, wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_GRADIENT_COLOUR,
                   wxRIBBON_ART_PAGE_HOVER_BACKGROUND_TOP_COLOUR,
                   wxRIBBON_ART_PAGE_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR, wxRIBBON_ART_PAGE_HOVER_BACKGROUND_COLOUR,
                   wxRIBBON_ART_PAGE_HOVER_BACKGROUND_GRADIENT_COLOUR})
        art->SetColour(id, panel);
    for (int id : {wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_COLOUR, wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR,
                   wxRIBBON_ART_TAB_HOVER_BACKGROUND_COLOUR, wxRIBBON_ART_TAB_HOVER_BACKGROUND_GRADIENT_COLOUR})
        art->SetColour(id, wxColour(63, 108, 186));
    for (int id : {wxRIBBON_ART_PANEL_LABEL_BACKGROUND_COLOUR, wxRIBBON_ART_PANEL_LABEL_BACKGROUND_GRADIENT_COLOUR,
                   wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_COLOUR,
                   wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_GRADIENT_COLOUR, wxRIBBON_ART_PANEL_BORDER_COLOUR,
                   wxRIBBON_ART_PANEL_BORDER_GRADIENT_COLOUR, wxRIBBON_ART_PANEL_HOVER_BORDER_COLOUR,
                   wxRIBBON_ART_PANEL_HOVER_BORDER_GRADIENT_COLOUR, wxRIBBON_ART_PAGE_BORDER_COLOUR,
                   wxRIBBON_ART_TAB_BORDER_COLOUR})
        art->SetColour(id, colours::kPanelCaption);
    for (int id : {wxRIBBON_ART_PANEL_LABEL_COLOUR, wxRIBBON_ART_PANEL_HOVER_LABEL_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_LABEL_COLOUR})
        art->SetColour(id, wxColour(0, 0, 0));
    m_wndRibbonBar->Refresh();
}

bool CMainFrame::CommandEnabled(int id) const {
    CVelquorApp& app = TheApp();
    switch (id) {
    case ID_DBFILE_OPEN: return CanSelect();
    case ID_FILE_REPAIR: return CanSelect() && app.m_pEngine != nullptr;
    case ID_FILE_STOP: return app.m_bIdle == 0;
    case ID_TOOLCLARLOG:
    case ID_TOOLSAVELOG: return CanUseLogCommands();
    case ID_BTN_UPDATE: return app.m_bIdle == 1;
    default: return true;
    }
}

bool CMainFrame::OnCommand(int id) {
    if (std::find(std::begin(kFrameCommands), std::end(kFrameCommands), id) == std::end(kFrameCommands)) return false;
    if (!CommandEnabled(id)) return true;
    switch (id) {
    case ID_DBFILE_OPEN: OnDbFileOpen(); break;
    case ID_FILE_REPAIR: OnFileRepair(); break;
    case ID_FILE_STOP: OnFileStop(); break;
    case ID_TOOLCLARLOG: OnToolClearLog(); break;
    case ID_TOOLSAVELOG: OnToolSaveLog(); break;
    case ID_HELP_SUBMITT: OnHelpSubmit(); break;
    case ID_HELP_KNOWLEDGEBASE: OnHelpKnowledgebase(); break;
    case ID_HELP_HELP: OnHelpHelp(); break;
    case ID_BTN_UPDATE: OnBtnUpdate(); break;
    case ID_APP_ABOUT: OnAppAbout(); break;
    default: break;
    }
    return true;
}

void CMainFrame::ShowApplicationMenu() {
    wxMenu menu;
    for (const MenuItem& item : kApplicationMenu) {
        if (item.id == ID_HELP_HELP || item.id == ID_APP_ABOUT) menu.AppendSeparator();
        menu.Append(MenuIdOf(item.id), item.label)->Enable(CommandEnabled(item.id));
    }
    // Below the button.
    CAppMenuButton* button = m_wndRibbonBar->AppButton();
    const wxPoint at = ScreenToClient(button->ClientToScreen(wxPoint(0, button->GetSize().y)));
    m_bAppMenuOpen = true;
    PopupMenu(&menu, at);
    m_bAppMenuOpen = false;
}

void CMainFrame::OnCharHook(wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    // Enter opens the highlighted entry's detail in the record list and reaches the tree; elsewhere in the main
    // window it does nothing, nor does Escape.
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (wxWindow* focus = FindFocus(); focus && m_wndSplitter->IsDescendant(focus)) e.Skip();
        return;
    }
    if (key == WXK_ESCAPE) return;
    // F10 opens the application menu, as it opens a window's menu on the desktop.
    if (key == WXK_F10 && !e.HasAnyModifiers()) {
        CallAfter([this] { ShowApplicationMenu(); });
        return;
    }
    // Alt and a tab's key tip choose the tab.
    if (e.GetModifiers() == wxMOD_ALT) {
        for (std::size_t i = 0; i < std::size(kTabKeys); ++i)
            if (std::toupper(key) == kTabKeys[i] && i < m_wndRibbonBar->GetPageCount()) {
                m_wndRibbonBar->SetActivePage(i);
                PlaceSearchBar();
                return;
            }
    }
    e.Skip();
}

void CMainFrame::OnViewStyle(int id) {
    // The record list is a virtual report list: it shows its entries in rows only, so Details is the one style
    // it takes; the others are offered disabled.
    if (!GetRightPane() || id != ID_VIEW_DETAILS) return;
    CMyListCtrl* list = GetRightPane()->m_pListCtrl;
    if (list && !list->HasFlag(wxLC_REPORT)) list->SetWindowStyleFlag(list->GetWindowStyleFlag() | wxLC_REPORT);
}

void CMainFrame::OnUpdateViewStyles(wxUpdateUIEvent& e) {
    const bool details = e.GetId() == ID_VIEW_DETAILS;
    e.Enable(GetRightPane() != nullptr && details);
    e.Check(GetRightPane() != nullptr && details);
}

void CMainFrame::OnApplicationLook(int) {
    // Every look of the range is the program's own.
    wxBusyCursor wait;
    ApplyLook();
    Settings().Set(SettingsScope::User, kProfileKey, "ApplicationLook", std::to_string(TheApp().m_nAppLook));
    Refresh(true);
    Update();
}

void CMainFrame::ExpandRibbon(bool hide) { m_wndRibbonBar->ExpandRibbon(hide); }

// ---- the bottom pane ----

bool CMainFrame::IsPageShown(wxWindow* page) const {
    if (!page || !const_cast<FrameAui&>(m_aui).GetPane(m_pBottom).IsShown()) return false;
    return m_pBottom->FindPage(page) != wxNOT_FOUND;
}

void CMainFrame::ShowPage(wxWindow* page, const wxString& title, bool show) {
    if (!page) return;
    // A tab shown or chosen takes the focus in GTK; a click in the tree or the record list that shows the Data
    // View leaves the keyboard where the click put it.
    wxWindow* focus = FindFocus();
    if (focus && (focus == m_pBottom || m_pBottom->IsDescendant(focus))) focus = nullptr;
    int at = m_pBottom->FindPage(page);
    if (show) {
        if (at == wxNOT_FOUND) {
            // The log tab stays first.
            if (page == m_wndOutput) m_pBottom->InsertPage(0, page, title, true);
            else m_pBottom->AddPage(page, title, true);
        } else {
            m_pBottom->SetSelection(static_cast<size_t>(at));
        }
        page->Show();
        m_aui.GetPane(m_pBottom).Show();
    } else if (at != wxNOT_FOUND) {
        m_pBottom->RemovePage(static_cast<size_t>(at));
        page->Hide();
        if (m_pBottom->GetPageCount() == 0) m_aui.GetPane(m_pBottom).Hide();
    }
    m_aui.Update();
    if (focus && FindFocus() != focus) focus->SetFocus();
}

void CMainFrame::ShowLogPane() { ShowPage(m_wndOutput, "Log Report", true); }
bool CMainFrame::IsLogPaneVisible() const { return IsPageShown(m_wndOutput); }
void CMainFrame::ShowDataViewPane(bool show) { ShowPage(m_pDataView, "Data View", show); }
bool CMainFrame::IsDataViewPaneVisible() const { return IsPageShown(m_pDataView); }

void CMainFrame::CreateDataViewPane() {
    if (m_pDataView) return;
    m_pDataView = new CDockList(m_pBottom, ID_DATA_VIEW_PANE);
    m_nBottomMinHeight = 200;
    m_aui.GetPane(m_pBottom).MinSize(wxSize(300, m_nBottomMinHeight));
    FitBottomPane();
    ShowDataViewPane(true);
}

// ---- run messages ----

std::intptr_t CMainFrame::OnRunMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
    switch (msg) {
    case WM_PROGRESS_UPDATE: return OnProgressMessage(w, l);
    case WM_UPDATE_RECORD_COUNT: return OnUpdateRecordCount(w, l);
    case WM_APPEND_LOG_TEXT: return OnAppendLogText(w, l);
    case WM_ADD_QUERY_ROWS: return OnAddQueryRows(w, l);
    case WM_ADD_DATA_ROW: return OnAddDataRow(w, l);
    case WM_SET_DATA_VIEW_COLUMNS: return OnAddDataColumns(w, l);
    case WM_PROCESS_COMPLETE: return OnProcessComplete(w, l);
    case WM_BUILD_LOG_TREE: {
        const std::intptr_t r = m_pLeftView->OnBuildLogTree(w, l);
        CallAfter([this] { FitTreePane(); });
        return r;
    }
    case WM_COLLECT_CHECKED_TABLES: return m_pLeftView->OnCollectCheckedTables(w, l);
    case WM_SELECT_TABLE_ITEM: return m_pLeftView->OnSelectTableItem(w, l);
    case WM_SEARCH_FIND: return OnSearchFind(w, l);
    case WM_SEARCH_TEXT_CHANGED: return OnSearchTextChanged(w, l);
    case WM_SEARCH_BACK: return OnSearchBack(w, l);
    case WM_START_UPDATE_SETUP: return OnStartUpdateSetup(w, l);
    default: return 0;
    }
}

std::intptr_t CMainFrame::OnProgressMessage(std::uintptr_t w, std::intptr_t l) {
    switch (w) {
    case kProgressCreate: {
        delete m_pProgressBar;
        m_pProgressBar = new CProgressBar(kProcessing, 100, 100, false, 0);
        m_pProgressBar->SetBarColor(colours::kProgress);
        m_pProgressBar->SetRange(1, static_cast<int>(l), 1);
        m_pProgressBar->SetStep(1);
        m_pProgressBar->StepIt();
        break;
    }
    case kProgressStep:
        if (m_pProgressBar) m_pProgressBar->StepIt();
        break;
    case kProgressFinish:
        if (m_pProgressBar) {
            m_pProgressBar->Clear();
            delete m_pProgressBar;
            m_pProgressBar = nullptr;
        }
        break;
    default: break;
    }
    return 0;
}

std::intptr_t CMainFrame::OnUpdateRecordCount(std::uintptr_t, std::intptr_t l) {
    // A pass's batch carries the count it had reached; the bar repaints with the next paint, not at once: a
    // synchronous repaint per update would cost more than the rows themselves.
    const ListRowBatch* batch = ListRowBatchOf(l);
    m_wndStatusBar->SetStatusText(RecordCountText(batch ? batch->m_nRecordCount : TheApp().m_nRecordCount), 1);
    return 0;
}

std::intptr_t CMainFrame::OnAppendLogText(std::uintptr_t w, std::intptr_t l) {
    const LogLinePayload* line = LogLineOf(l);
    if (!line) return 0;
    if (!IsLogPaneVisible()) ShowLogPane();
    m_wndOutput->AddLogLine(line->m_strText, static_cast<std::uint8_t>(w & 0xFF));
    return 0;
}

std::intptr_t CMainFrame::OnAddQueryRows(std::uintptr_t w, std::intptr_t l) {
    CVelquorView* view = GetRightPane();
    if (view) view->OnAddQueryRows(w, l);
    if (ListRowBatchOf(l)) OnUpdateRecordCount(0, l);
    return 0;
}

std::intptr_t CMainFrame::OnAddDataRow(std::uintptr_t, std::intptr_t l) {
    if (!m_pDataView || !m_pDataView->m_pList) return 0;
    CMyLogList* list = m_pDataView->m_pList;
    auto add = [&](const std::vector<std::string>& row) {
        if (list->GetItemCount() == 0) s_nNextDataRow = 0;
        long index = -1;
        int columns = list->GetColumnCount();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (static_cast<int>(i) >= columns) break;  // cells beyond the list's columns have nowhere to go
            if (i == 0) {
                long at = std::min<long>(s_nNextDataRow, list->GetItemCount());
                index = list->InsertItem(at, U(row[0]));
                list->RecolourRows(index);
            } else if (index >= 0) {
                list->SetItem(index, static_cast<int>(i), U(row[i]));
            }
        }
        ++s_nNextDataRow;
    };
    const ListRowBatch* batch = ListRowBatchOf(l);
    if (!batch) return 0;  // every Data View row comes in its message
    // One redraw for the whole batch.
    list->Freeze();
    for (const auto& row : batch->m_arrDataRows) add(row);
    list->Thaw();
    list->m_fit.FitRows();
    long n = list->GetItemCount();
    if (n > 0) list->EnsureVisible(n - 1);
    return 0;
}

void CMainFrame::MarkDataView(const std::string& why) {
    if (!m_pDataView || !m_pDataView->m_pList || m_pDataView->m_pList->GetColumnCount() == 0) return;
    CMyLogList* list = m_pDataView->m_pList;
    const long at = list->InsertItem(0, U(why));
    list->SetItemTextColour(at, colours::kDoubtText);
    list->RecolourRows(at);
    list->m_fit.FitRows();
    s_nNextDataRow = 1;  // the entry's rows go below the line
}

std::intptr_t CMainFrame::OnAddDataColumns(std::uintptr_t, std::intptr_t) {
    CVelquorApp& app = TheApp();
    if (app.m_arrBinLogTables.empty() || !m_pDataView || !m_pDataView->m_pList) return 0;
    const BinLogInfo* table = app.m_arrBinLogTables.front().get();
    if (!table) return 0;
    CMyLogList* list = m_pDataView->m_pList;
    int k = 0;
    for (const BinColumnInfo* column : table->m_arrColumns) {
        if (column && !column->m_strName.empty())
            list->m_fit.InsertColumn(std::min(k, list->GetColumnCount()), U(column->m_strName), 100);
        ++k;
    }
    return 0;
}

std::intptr_t CMainFrame::OnProcessComplete(std::uintptr_t, std::intptr_t) {
    CVelquorApp& app = TheApp();
    app.m_pRecoverThread = nullptr;  // the worker disposes of itself
    if (app.m_bSaveDone) {
        app.m_bSaveDone = 0;
        app.m_strMessage = kSavedPath;
        if (app.m_bOpenFolder && IsFileTarget(app.m_nSaveTarget) && !app.m_strDestination.empty())
            wxLaunchDefaultApplication(U(app.m_strDestination));
    }
    if (app.m_bSearchActive == 0) m_wndSearch->Reset(kFind, m_pLeftView->ItemCount() >= 5);
    app.m_bSaving = 0;
    if (app.m_bLogsInUse) ResetViews();
    app.m_bIdle = 1;
    // What the keys chose in the views while the run was active is shown now.
    CallAfter([this] {
        if (TheApp().m_bIdle != 1) return;
        m_pLeftView->OnRunEnded();
        if (CMyListCtrl* list = m_pRightView->m_pListCtrl) list->OnRunEnded();
    });
    return 0;
}

// ---- views and commands ----

void CMainFrame::ResetViews() {
    CVelquorApp& app = TheApp();
    app.m_pRecoverThread = nullptr;
    // With a chosen log the root carries its path, else the program's title.
    m_pLeftView->ResetTree(app.m_strSelectedPath.empty() ? wxString("Velquor") : U(app.m_strLogFile));
    if (m_pDataView) m_pDataView->ClearAll();
    m_pRightView->SetViewMode(2);
}

bool CMainFrame::ClearScanResults() {
    CVelquorApp& app = TheApp();
    if (!app.m_pEngine) return false;
    app.ReleaseScanResults();
    app.m_pEngine = nullptr;
    return true;
}

void CMainFrame::ResetSearchBar() { m_wndSearch->Reset(kFind, false); }

void CMainFrame::OnClose(wxCloseEvent& e) {
    CVelquorApp& app = TheApp();
    // While a run is active its worker still reports to this window: the window stays.
    if (app.m_bIdle != 1 || CRecoverThread::ActiveRuns() > 0) {
        CExitApp notice(this);
        notice.DoModal();
        if (e.CanVeto()) {
            e.Veto();
            return;
        }
        CRecoverThread::WaitForRuns();
    } else if (e.CanVeto()) {
        CStop question(this, "Exit", "\n\nAre you sure you want to exit?");
        if (question.DoModal() != kIdOk) {
            e.Veto();
            return;
        }
    }
    app.m_pRecoverThread = nullptr;
    if (app.m_pEngine) app.m_pEngine->RemoveTempFolder();
    Destroy();
}

void CMainFrame::OpenSelectWhenShown() {
    m_startupAsked = std::chrono::steady_clock::now();
    m_nStartupReadyTicks = 0;
    m_startupTimer.Start(50);
}

void CMainFrame::OnStartupTimer() {
    // Maximising is the window manager's doing and comes some time after Show. Without a window manager, or
    // with one that does not maximise, the dialog comes after a short wait all the same.
    const bool ready = IsShownOnScreen() && IsMaximized();
    m_nStartupReadyTicks = ready ? m_nStartupReadyTicks + 1 : 0;
    // Two ticks in a row: the maximised size has been laid out and painted once.
    if (m_nStartupReadyTicks < 2 && std::chrono::steady_clock::now() - m_startupAsked < std::chrono::seconds(3))
        return;
    m_startupTimer.Stop();
    CallAfter([this] { OnDbFileOpen(); });
}

bool CMainFrame::CanSelect() const { return TheApp().m_bIdle == 1; }

void CMainFrame::OnDbFileOpen() {
    CVelquorApp& app = TheApp();
    if (app.m_bIdle != 1) return;  // a run is active: its engine is in use
    {
        // A child of this window, raised once mapped: the window manager keeps it above the frame and gives it
        // the focus, whatever the frame was doing when it opened.
        CSelectFile dlg(this);
        dlg.Bind(wxEVT_SHOW, [&dlg](wxShowEvent& e) {
            if (e.IsShown()) dlg.CallAfter([&dlg] { dlg.Raise(); });
            e.Skip();
        });
        if (dlg.DoModal() != kIdOk) {
            ResetSearchBar();
            return;
        }
    }
    StartSelectCommand(NotifyTarget());
    ResetSearchBar();
}

}  // namespace velquor

namespace velquor {

void CMainFrame::OnFileRepair() {
    SaveCommandTree tree;
    wxTreeItemId root = m_pLeftView->RootItem();
    if (root.IsOk()) {
        tree.m_nRootState = m_pLeftView->GetCheckState(root);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId b = m_pLeftView->GetFirstChild(root, cookie); b.IsOk(); b = m_pLeftView->GetNextChild(root, cookie))
            tree.m_arrBranches.push_back({m_pLeftView->GetItemText(b).utf8_string(), m_pLeftView->GetCheckState(b)});
    }
    tree.m_fnCollectCheckedTables = [this](int kind) { m_pLeftView->OnCollectCheckedTables(0, kind); };
    if (StartSaveCommand(NotifyTarget(), tree)) {
        m_pRightView->SetViewMode(2);
        if (m_pDataView) m_pDataView->ClearAll();
    }
}

void CMainFrame::OnFileStop() {
    CVelquorApp& app = TheApp();
    // The question holds the run: its end and its boxes wait for the answer, and so do its messages, so a run
    // that sends one waits there. Either the stop reaches a run that has not ended, or the run ended first and
    // its own report is the only one.
    int answer = 0;
    CRecoverThread::HoldForStopQuestion();
    HoldBridgeCalls();
    {
        // The run owns m_strMessage and the message box while it is active: the Stop command keeps its own texts.
        CStop question(this, "Stop",
                       "\nThis process can not be resumed from the current stage.\n\n Do you want to abort the current process?");
        answer = TheUiDialogService().ShowOwn([&] { return question.DoModal(); });
    }
    const bool stopped = CRecoverThread::AnswerStopQuestion(answer == 1 && app.m_bIdle == 0);
    ReleaseBridgeCalls();
    if (!stopped) return;
    // The worker owns the server connection: Stop only ends the statement running on it, and the worker, seeing
    // the stop flag, ends its loops and closes the connection itself.
    if (app.m_pEngine) app.m_pEngine->Save().CancelServerStatement();
    CUserMessageDlg notice(this, "\n\nCurrent process stopped by user.", "Process Aborted");
    TheUiDialogService().ShowOwn([&] { return notice.DoModal(); });
    if (!IsLogPaneVisible()) ShowLogPane();
    m_wndOutput->AddLogLine("Process stopped by user on " + FormatLogTime(std::time(nullptr)), 0);
}

}  // namespace velquor

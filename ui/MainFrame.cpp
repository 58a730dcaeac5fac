#include "ui/MainFrame.h"

#include <wx/settings.h>
#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

#include "app/Engine.h"
#include "app/ListRowSink.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/ProgressBar.h"
#include "ui/RecordList.h"
#include "ui/SearchBar.h"
#include "ui/SaveAsDlgCommand.h"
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
}  // namespace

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

    // The ribbon, with the search bar to the right of its panels.
    auto* top = new wxPanel(this, wxID_ANY);
    top->SetBackgroundColour(colours::kBand);
    CreateRibbon(top);
    m_wndSearch = new CSearch(top);
    auto* topSizer = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(m_wndRibbonBar, 1, wxEXPAND);
    topSizer->Add(m_wndSearch, 0, wxALIGN_BOTTOM | wxRIGHT | wxBOTTOM, 4);
    top->SetSizer(topSizer);
    m_pTop = top;
    int topHeight = std::max(m_wndRibbonBar->GetBestSize().y, m_wndSearch->GetBestSize().y + 8);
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
    // A click on a redo-log row decodes it on the UI thread, while no run is active.
    m_pViewHost->processTableRecords = [](int record, const std::string& suffix) {
        if (CRecoveryEngine* engine = TheApp().m_pEngine) engine->ProcessTableRecords(record, suffix);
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
    m_aui.AddPane(m_pBottom, wxAuiPaneInfo()
                                 .Name("bottom")
                                 .Bottom()
                                 .CaptionVisible(false)
                                 .CloseButton(false)
                                 .Floatable(false)
                                 .MinSize(wxSize(300, 120))
                                 .BestSize(wxSize(-1, 220)));
    m_wndOutput->AddLogLine(kBanner, 0);

    ApplyLook();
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

void CMainFrame::FitTopPane() {
    m_wndSearch->InvalidateBestSize();
    for (wxWindow* child : m_wndSearch->GetChildren()) child->InvalidateBestSize();
    m_wndSearch->Layout();
    const int height = std::max(m_wndRibbonBar->GetBestSize().y, m_wndSearch->GetBestSize().y + 8);
    wxAuiPaneInfo& pane = m_aui.GetPane(m_pTop);
    if (pane.min_size.y != height) {
        pane.MinSize(wxSize(-1, height)).BestSize(wxSize(-1, height));
        m_aui.Update();
    }
    m_pTop->Layout();
}

void CMainFrame::FitBottomPane() {
    wxAuiPaneInfo& pane = m_aui.GetPane(m_pBottom);
    if (!pane.IsOk() || !pane.IsShown()) return;
    const int cap = std::max(60, GetClientSize().y / 3);
    const int min = std::min(pane.min_size.y, cap);
    if (m_pBottom->GetSize().y <= cap && pane.min_size.y <= cap) return;
    pane.MinSize(wxSize(pane.min_size.x, min)).BestSize(wxSize(-1, std::min(pane.best_size.y, cap)));
    wxAuiDockInfoArray& docks = m_aui.Docks();
    for (std::size_t i = 0; i < docks.GetCount(); ++i)
        if (docks.Item(i).dock_direction == wxAUI_DOCK_BOTTOM && docks.Item(i).size > cap) docks.Item(i).size = cap;
    m_aui.Update();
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
    m_wndRibbonBar = new CMYRibbonBar(parent, wxID_ANY);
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

    // Commands.
    m_wndRibbonBar->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [this](wxRibbonButtonBarEvent& e) {
        switch (e.GetId()) {
        case ID_DBFILE_OPEN:
            if (CanSelect()) OnDbFileOpen();
            break;
        case ID_FILE_REPAIR:
            if (CanSelect()) OnFileRepair();
            break;
        case ID_FILE_STOP:
            if (TheApp().m_bIdle == 0) OnFileStop();
            break;
        case ID_TOOLCLARLOG:
            if (CanUseLogCommands()) OnToolClearLog();
            break;
        case ID_TOOLSAVELOG:
            if (CanUseLogCommands()) OnToolSaveLog();
            break;
        case ID_HELP_SUBMITT: OnHelpSubmit(); break;
        case ID_HELP_KNOWLEDGEBASE: OnHelpKnowledgebase(); break;
        case ID_HELP_HELP: OnHelpHelp(); break;
        case ID_BTN_UPDATE:
            if (TheApp().m_bIdle == 1) OnBtnUpdate();
            break;
        case ID_APP_ABOUT: OnAppAbout(); break;
        default:
            e.Skip();
        }
    });
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanSelect()); }, ID_DBFILE_OPEN);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanSelect() && TheApp().m_pEngine); }, ID_FILE_REPAIR);
    Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(TheApp().m_bIdle == 0); }, ID_FILE_STOP);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanUseLogCommands()); }, ID_TOOLCLARLOG);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanUseLogCommands()); }, ID_TOOLSAVELOG);
    Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(TheApp().m_bIdle == 1); }, ID_BTN_UPDATE);

    // The View check boxes show and hide the status bar and the two bottom tabs.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        m_wndStatusBar->Show(e.IsChecked());
        SendSizeEvent();
    }, IDW_VIEW_STATUS_BAR);
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.IsChecked()) ShowLogPane();
        else ShowPage(m_wndOutput, "Log Report", false);
    }, IDW_VIEWLOG);
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { ShowDataViewPane(e.IsChecked()); }, IDW_VIEWDATA);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(m_wndStatusBar->IsShown()); }, IDW_VIEW_STATUS_BAR);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(IsLogPaneVisible()); }, IDW_VIEWLOG);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
        e.Enable(m_pDataView != nullptr);
        e.Check(IsDataViewPaneVisible());
    }, IDW_VIEWDATA);
}

void CMainFrame::ApplyLook() {
    CVelquorApp& app = TheApp();
    app.m_nAppLook = 215;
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

void CMainFrame::OnCharHook(wxKeyEvent& e) {
    // Enter and Escape do nothing in the main window.
    switch (e.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
        return;
    default:
        e.Skip();
    }
}

void CMainFrame::ExpandRibbon(bool hide) { m_wndRibbonBar->ExpandRibbon(hide); }

// ---- the bottom pane ----

bool CMainFrame::IsPageShown(wxWindow* page) const {
    if (!page || !const_cast<FrameAui&>(m_aui).GetPane(m_pBottom).IsShown()) return false;
    return m_pBottom->FindPage(page) != wxNOT_FOUND;
}

void CMainFrame::ShowPage(wxWindow* page, const wxString& title, bool show) {
    if (!page) return;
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
}

void CMainFrame::ShowLogPane() { ShowPage(m_wndOutput, "Log Report", true); }
bool CMainFrame::IsLogPaneVisible() const { return IsPageShown(m_wndOutput); }
void CMainFrame::ShowDataViewPane(bool show) { ShowPage(m_pDataView, "Data View", show); }
bool CMainFrame::IsDataViewPaneVisible() const { return IsPageShown(m_pDataView); }

void CMainFrame::CreateDataViewPane() {
    if (m_pDataView) return;
    m_pDataView = new CDockList(m_pBottom, ID_DATA_VIEW_PANE);
    m_aui.GetPane(m_pBottom).MinSize(wxSize(300, 200));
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
    try {
        app.m_bScanBinary = app.m_bScanRedo = app.m_bScanGeneral = 0;
        app.m_bViewBinary = app.m_bViewGeneral = app.m_bViewRedo = 0;
        app.m_arrRedoTableSel.clear();
        app.m_arrBinaryTableSel.clear();
        app.m_arrGeneralTableSel.clear();
        app.m_arrOtherSel.clear();
        // The previous folder's results go with its engine, which removes its own working files.
        if (CRecoveryEngine* old = app.m_pEngine) {
            ClearScanResults();
            delete old;
        }
        app.m_nRedoTables = 0;
        app.m_pRecoverThread = nullptr;
        app.m_pEngine = new CRecoveryEngine();
        app.m_bSearchActive = 0;
        app.m_nSaveTarget = kTargetNone;

        // The scan run, by the start protocol: made suspended, given the window and the cleared flags, resumed.
        CRecoverThread* worker = CRecoverThread::Begin();
        worker->m_hNotifyWnd = NotifyTarget();
        worker->m_request = RunRequest{};  // a scan: no kind, no save
        app.m_bIdle = 0;
        app.m_bStop = 0;
        worker->Resume();
    } catch (const std::exception&) {
        // Nothing was started: the window stays usable.
        app.m_bIdle = 1;
    }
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
    // The run owns m_strMessage and the message box while it is active: the Stop command keeps its own texts.
    CStop question(this, "Stop",
                   "\nThis process can not be resumed from the current stage.\n\n Do you want to abort the current process?");
    if (question.DoModal() != 1) return;
    app.m_bStop = 1;
    // The worker owns the server connection: Stop only ends the statement running on it, and the worker, seeing
    // the stop flag, ends its loops and closes the connection itself.
    if (app.m_pEngine) app.m_pEngine->CancelServerStatement();
    CUserMessageDlg notice(this, "\n\nCurrent process stopped by user.", "Process Aborted");
    notice.DoModal();
    if (!IsLogPaneVisible()) ShowLogPane();
    m_wndOutput->AddLogLine("Process stopped by user on " + FormatLogTime(std::time(nullptr)), 0);
}

}  // namespace velquor

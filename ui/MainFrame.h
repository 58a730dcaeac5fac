// The main window: the ribbon with the search bar beside it, the status bar (pane 0 the run's progress, pane 1
// the record count), the splitter with the log tree on the left and the record view on the right, and one
// bottom pane whose tabs are the log pane "Log Report" and, once a table is opened, the "Data View". It is the
// target of every message of the worker (NotifyTarget) and of the ribbon's commands.
#pragma once
#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <wx/treebase.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace velquor {

class CMYRibbonBar;
class COutputWnd;
class CDockList;
class CProgressBar;
class CSearch;
class CLeftView;
class CVelquorView;
struct CViewHost;

class CMainFrame : public wxFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Where the worker's messages go: Send runs the handler on the UI thread and waits.
    MessageTarget* NotifyTarget() { return m_bridge.get(); }
    std::intptr_t OnRunMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    CLeftView* GetLeftView() const { return m_pLeftView; }
    CVelquorView* GetRightPane() const { return m_pRightView; }
    void CreateDataViewPane();
    // The first line of the Data View, over the rows of an entry in doubt: why, in the colour of a warning.
    void MarkDataView(const std::string& why);
    void ExpandRibbon(bool hide);

    // The handlers of the run messages (each returns 0).
    std::intptr_t OnProgressMessage(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnUpdateRecordCount(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t OnAppendLogText(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t OnAddQueryRows(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t OnAddDataRow(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t OnAddDataColumns(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t OnProcessComplete(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // The search bar's messages: a change of its text, "Find" (wParam 1) or ">" (0), and "<".
    std::intptr_t OnSearchTextChanged(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t OnSearchFind(std::uintptr_t wParam, std::intptr_t lParam = 0);
    std::intptr_t OnSearchBack(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    // The next tree item after the selected one whose text holds the text; it becomes the search anchor.
    wxTreeItemId SearchTree(const wxString& text, bool matchCase, bool forward, bool wholeWord);

    // The Select command: the data folder dialog (in front of this window), then a new engine and the scan run.
    void OnDbFileOpen();
    // Start-up's Select: once the window manager has shown and maximised this window, so the dialog opens in
    // front of the finished window rather than behind it.
    void OpenSelectWhenShown();
    void OnFileRepair();  // the Save command
    void OnFileStop();    // the Stop command
    bool CanSelect() const;
    // Empties the tree (a new root item), the Data View, and shows the welcome picture.
    void ResetViews();
    // Frees the scan results of the engine's selection; false when there is no engine.
    bool ClearScanResults();
    void ResetSearchBar();
    // The window's close: refused with a notice while a run is active, else asked (Yes closes the program).
    void OnClose(wxCloseEvent& e);

    // The log commands: Clear Log puts the banner back as the only line; Save Log asks for a file (".log"
    // appended unless the name ends so), asks before overwriting, and writes the log as UTF-16LE.
    void OnToolClearLog();
    void OnToolSaveLog();
    bool CanUseLogCommands() const;
    // Asks for the Save Log file name; empty when cancelled. Tests put their answer in its place.
    std::function<wxString()> m_fnAskLogPath;

    // Help, support and update commands.
    void OnHelpSubmit();
    void OnHelpKnowledgebase();
    void OnHelpHelp();
    void OnBtnUpdate();
    void OnAppAbout();
    std::intptr_t OnStartUpdateSetup(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    // The text of the value "CheckUpdate" of the key path (its 32-bit twin when the key has none); empty when
    // missing.
    std::string ReadCheckUpdateSetting(const std::string& keyPath) const;
    // The update check of the window's creation, when "CheckUpdate" is "1".
    void StartupUpdateCheck();
    // After the wizard: a completed download is checked and the user is told where it lies.
    void RunDownloadedInstaller();
    std::string m_strCheckUpdate;

    // The bottom pane's tabs.
    void ShowLogPane();
    bool IsLogPaneVisible() const;
    void ShowDataViewPane(bool show);
    bool IsDataViewPaneVisible() const;

    // Widths of status pane 1 and of the tree pane by the screen's horizontal DPI.
    static int StatusPane1Width(float dpi);
    static int TreePaneWidth(float dpi);
    // The record count text of status pane 1 (" Records: " and the count's low 32 bits as "%08ld").
    static wxString RecordCountText(std::int64_t count);

    // Runs the command of a ribbon button, an application menu item or a key, when its update handler allows it
    // (else nothing); false for an id that is no command of the frame.
    bool OnCommand(int id);
    // Whether a command may run now (what its update handler shows).
    bool CommandEnabled(int id) const;
    // The application menu below the application button: Select ... About.
    void ShowApplicationMenu();
    bool ApplicationMenuOpen() const { return m_bAppMenuOpen; }
    // The list-view style commands on the record list, and their update handler.
    void OnViewStyle(int id);
    void OnUpdateViewStyles(wxUpdateUIEvent& e);
    // The look: whatever id of the range, the program's own, stored in the settings as "ApplicationLook".
    void OnApplicationLook(int id);
    // Puts the search bar on the ribbon to the right of the active page's last panel, at the bottom.
    void PlaceSearchBar();

    CMYRibbonBar* m_wndRibbonBar = nullptr;
    wxStatusBar* m_wndStatusBar = nullptr;
    wxSplitterWindow* m_wndSplitter = nullptr;
    COutputWnd* m_wndOutput = nullptr;
    CDockList* m_pDataView = nullptr;
    CProgressBar* m_pProgressBar = nullptr;
    CSearch* m_wndSearch = nullptr;
    wxNotebook* m_pBottom = nullptr;

    // The tree search: its anchor (the last hit, or the root after the text changed), the last result, the
    // options read at each search, and the hits in the order found ("<" walks them back).
    wxTreeItemId m_hSearchItem;
    wxTreeItemId m_hLastHit;
    bool m_bMatchCase = false;
    bool m_bWholeWord = false;
    std::vector<wxTreeItemId> m_arrSearchHits;

    // Where the next Data View row goes; back to 0 whenever the list is found empty.
    static int s_nNextDataRow;

    // The tree pane widened to the labels it shows (never past two fifths of the window), unless the user
    // has moved the splitter; the band at the top as high as the ribbon and the search bar need; the bottom
    // pane at most a third of the window's height.
    void FitTreePane();
    void FitTopPane();
    void FitBottomPane();
    // A floating bottom pane docked again at the bottom of the window; nothing when it is docked.
    void DockBottomPane();
    bool IsBottomPaneFloating() const;
    // Where a floating bottom pane docks when it is let go (in screen coordinates): the lower part of the
    // window, as high as the docked pane would be.
    wxRect BottomDockZone() const;
    bool TreeWidthSetByUser() const { return m_bTreeWidthByUser; }

private:
    void CreateRibbon(wxWindow* parent);
    int TopBandHeight() const;
    bool m_bAppMenuOpen = false;
    void ApplyLook();
    void OnCharHook(wxKeyEvent& e);
    void ShowPage(wxWindow* page, const wxString& title, bool show);
    void MarkSearchItem(const wxTreeItemId& item);
    void ShowSearchMessage(const char* text);
    void OnTreeItemDeleted(const wxTreeItemId& item);
    bool IsPageShown(wxWindow* page) const;

    std::unique_ptr<MessageBridge> m_bridge;
    // The frame's layout manager, with its docks in reach: a dock keeps its height when the frame shrinks.
    // The bottom pane, floated, is held in a window of its own that docks it again (see MainFrame.cpp).
    class FrameAui : public wxAuiManager {
    public:
        explicit FrameAui(CMainFrame& frame) : m_frame(frame) {}
        wxAuiDockInfoArray& Docks() { return m_docks; }
        wxAuiFloatingFrame* CreateFloatingFrame(wxWindow* parent, const wxAuiPaneInfo& pane) override;

    private:
        CMainFrame& m_frame;
    };
    FrameAui m_aui{*this};
    // Start-up's Select waits for the window to be up.
    void OnStartupTimer();
    wxTimer m_startupTimer;
    std::chrono::steady_clock::time_point m_startupAsked;
    int m_nStartupReadyTicks = 0;
    CLeftView* m_pLeftView = nullptr;
    CVelquorView* m_pRightView = nullptr;
    wxWindow* m_pTop = nullptr;
    bool m_bTreeWidthByUser = false;
    // The bottom pane's own heights (its tabs' least and natural ones), and its dock's: the height it wants (its
    // natural one, or what it had when the window shrank below it) while the window holds it down.
    int m_nBottomMinHeight = 120;
    int m_nBottomBestHeight = 220;
    int m_nBottomWanted = 0;
    bool m_bBottomHeldDown = true;
    bool m_bTopFitted = false;
    // What the two views reach of this window (shared by them).
    std::shared_ptr<CViewHost> m_pViewHost;
};

}  // namespace velquor

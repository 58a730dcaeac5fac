// Helpers of the window tests: the one main window of the test program, waiting while the UI's events are
// served, driving the modal dialogs that appear, and screenshots.
#pragma once
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velquor {
class CMainFrame;
class CSaveAsDlgWindow;
namespace test {
struct TestServer;
}
}

namespace velquor::uitest {

// The main window, made on first use (without running Select) and kept for the whole program.
CMainFrame* Frame();
// Puts the application object and the main window back to their idle state.
void ResetFrame();

// Serves the UI's events (as the program's own wait does) until cond is true; false on timeout.
bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = std::chrono::seconds(20));
void PumpFor(std::chrono::milliseconds time);

// Watches for a modal dialog for which `match` is true and runs `action` on it once (from a timer, so it also
// runs inside the dialog's own modal loop). Stops watching when destroyed.
class ModalDriver : public wxTimer {
public:
    using Match = std::function<bool(wxDialog*)>;
    using Action = std::function<void(wxDialog*)>;
    ModalDriver(Match match, Action action);
    ~ModalDriver() override;
    bool Done() const { return m_done; }
    void Notify() override;

private:
    Match m_match;
    Action m_action;
    bool m_done = false;
    wxDialog* m_seen = nullptr;
};

// The kinds of log the log-selection dialog is to tick (the redo logs never: the tests' folders hold a blank
// first redo log only because the folder dialog asks for one), and what the scan's dialogs said.
struct ScanChoice {
    bool binary = true;
    bool general = false;
};
struct ScanSaid {
    wxString binaryCount;  // the binary logs' count as the log-selection dialog shows it
    wxString doneText;     // the text of the box that ends the scan
};
// The Select command over a data folder, its dialogs answered as a user would, only the kinds of `choice`
// ticked; waits until the scan has ended (a fatal failure when it does not).
void ScanLogsOf(CMainFrame* frame, const std::filesystem::path& data, ScanChoice choice = {},
                ScanSaid* said = nullptr, std::chrono::seconds timeout = std::chrono::seconds(60));
void ScanBinaryLogsOf(CMainFrame* frame, const std::filesystem::path& data);
// Makes `data` a data folder holding one binary log (a copy of `log` as binlog.000001) with its index, and the
// blank first redo log the folder dialog asks for.
void MakeBinlogDataFolder(const std::filesystem::path& log, const std::filesystem::path& data);
// Forgets what a scan left: the folder picker, the choices of logs and kinds, the views, and the engine with
// its results and working files; the application idle again.
void ForgetScan(CMainFrame* frame);

// The child of a tree item labelled `text`, the item at the end of a path of labels from the root, the labels
// of an item's children, and the first item labelled `text` anywhere below `from` (or `from` itself).
wxTreeItemId TreeChild(const wxTreeCtrl& tree, const wxTreeItemId& parent, const std::string& text);
wxTreeItemId TreePath(const wxTreeCtrl& tree, const std::vector<std::string>& path);
std::vector<std::string> TreeTexts(const wxTreeCtrl& tree, const wxTreeItemId& parent);
wxTreeItemId FindTreeLabel(const wxTreeCtrl& tree, const wxTreeItemId& from, const wxString& text);
// Every row of a report list as its cell texts.
std::vector<std::vector<std::string>> ListRows(wxListCtrl& list);
// A real left click of the mouse at a point of a window.
void ClickAt(wxWindow* window, const wxPoint& point);
// A real click on the label of a tree item, scrolled into view first; false when the item shows no label.
bool ClickTreeLabel(wxTreeCtrl& tree, const wxTreeItemId& item);

// A press of a key as a dialog's key hook sees it (Esc, Enter, Tab, ...).
void PressKey(wxWindow* window, int key);
// A click of a button or a radio button as the control reports it (a radio button is set first).
void ClickControl(wxWindow* control);
// The Save window answered as a user saving into a server would: the MySQL target, the server's login, OK.
void AnswerSaveIntoServer(CSaveAsDlgWindow* save, const test::TestServer& server);
// A press of a ribbon button of the main window, as its click reaches the frame (after the current event).
void PressRibbonButton(CMainFrame* frame, int id);
// A real click of the mouse on a ribbon button of the main window (its page made the active one first).
void ClickRibbonButton(CMainFrame* frame, int id);

// The fixture of the tests that save into the test server from the window: the main window idle before, and
// after, what the scan and the Save window left forgotten (the login's password among it).
class ServerSaveWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CMainFrame* frame = nullptr;
};

// The top-level modal dialog now shown, or null.
wxDialog* ActiveModal();
// Saves a picture of the window (as on the screen) to build/screenshots/<name>.png; returns the path, or an
// empty text when it could not be taken.
std::string SaveScreenshot(wxWindow* window, const std::string& name);

// The window manager's view of the X display (EWMH properties of the root window), for the tests of which
// window is in front. Each is empty or 0 when it cannot be read.
bool WindowManagerRunning();
unsigned long ActiveXWindow();                   // _NET_ACTIVE_WINDOW
std::vector<unsigned long> XStackingOrder();     // _NET_CLIENT_LIST_STACKING, bottom to top
unsigned long XWindowOf(wxWindow* window);       // the X window of a top-level window
// Starts openbox on the display when no window manager runs there (and openbox is installed); returns its
// process id, or 0 when none was started. StopWindowManager ends it.
int StartWindowManager();
void StopWindowManager(int pid);

}  // namespace velquor::uitest

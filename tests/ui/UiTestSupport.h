// Helpers of the window tests: the one main window of the test program, waiting while the UI's events are
// served, driving the modal dialogs that appear, and screenshots.
#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velquor {
class CMainFrame;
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

// The Select command over a data folder, its dialogs answered as a user would, with only the binary logs ticked;
// waits until the scan has ended (a fatal failure when it does not).
void ScanBinaryLogsOf(CMainFrame* frame, const std::filesystem::path& data);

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

// The wx application: it owns the windows and forwards to the application object.
#pragma once
#include <wx/app.h>

#include <memory>

namespace velquor {

class CMainFrame;
class CInstanceChecker;

// Brings the windows up: resources, the screen's DPI, the dialog service with its runners, the message pump,
// and the main window (shown). With selectAtOnce the Select command runs as soon as the window is up.
CMainFrame* StartUi(bool selectAtOnce);
// The end of start-up: the Select command runs as soon as the main window's events are served.
void ScheduleStartupSelect(CMainFrame* frame);

class VelquorWxApp : public wxApp {
public:
    VelquorWxApp();
    ~VelquorWxApp() override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    CMainFrame* MainFrame() const { return m_pMainFrame; }

private:
    CMainFrame* m_pMainFrame = nullptr;
    // The single-instance guard, held for the whole life of the program.
    std::unique_ptr<CInstanceChecker> m_pInstance;
    // The exit code of a copy that ends at start-up because another copy runs; -1 for the copy that goes on.
    int m_nEndAtOnce = -1;
};

}  // namespace velquor

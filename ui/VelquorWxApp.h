// The wx application: it owns the windows and forwards to the application object.
#pragma once
#include <wx/app.h>

namespace velquor {

class CMainFrame;

class VelquorWxApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
    CMainFrame* MainFrame() const { return m_pMainFrame; }

private:
    CMainFrame* m_pMainFrame = nullptr;
};

}  // namespace velquor

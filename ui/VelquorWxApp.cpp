#include "ui/VelquorWxApp.h"

#include "app/VelquorApp.h"
#include "ui/MainFrame.h"
#include "ui/UiBridge.h"

namespace velquor {

bool VelquorWxApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    SetAppName("Velquor");
    SetDialogService(&TheUiDialogService());
    InstallUiMessagePump();
    CVelquorApp& app = TheApp();
    app.m_bIdle = 1;
    app.m_bStop = 0;
    m_pMainFrame = new CMainFrame();
    SetTopWindow(m_pMainFrame);
    m_pMainFrame->Show();
    return true;
}

int VelquorWxApp::OnExit() {
    SetDialogService(nullptr);
    return wxApp::OnExit();
}

}  // namespace velquor

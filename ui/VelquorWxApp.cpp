#include "ui/VelquorWxApp.h"

#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <string>

#include "app/VelquorApp.h"
#include "ui/MainFrame.h"
#include "ui/SingleInstance.h"
#include "ui/UiBridge.h"
#include "ui/UiCommon.h"

namespace velquor {

CMainFrame* StartUi(bool selectAtOnce) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
    LoadUiResources();
    CVelquorApp& app = TheApp();
    app.m_fDpiX = static_cast<float>(wxScreenDC().GetPPI().x);
    SetDialogService(&TheUiDialogService());
    RegisterUiDialogRunners();
    InstallUiMessagePump();
    app.m_bIdle = 1;
    app.m_bStop = 0;
    app.m_bSaveDone = 0;
    auto* frame = new CMainFrame();
    if (wxTheApp) wxTheApp->SetTopWindow(frame);
    frame->Show();
    app.m_strMessage = "Velquor";
    frame->SetTitle(wxString::FromUTF8(app.m_strMessage));
    app.m_strNotice = "Do you want to stop process?";
    if (selectAtOnce) ScheduleStartupSelect(frame);
    return frame;
}

void ScheduleStartupSelect(CMainFrame* frame) { frame->OpenSelectWhenShown(); }

VelquorWxApp::VelquorWxApp() = default;
VelquorWxApp::~VelquorWxApp() = default;

bool VelquorWxApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    SetAppName("Velquor");
    // One copy per user: a first copy whose window is up is brought to the front; one still starting holds the
    // lock. Either way this copy says so on its terminal (it has no window of its own to say it in) and ends
    // without opening one.
    const std::string name = GetAppName().utf8_string();
    auto say = [&name](const char* what) { std::fprintf(stderr, "%s %s\n", name.c_str(), what); };
    m_pInstance = std::make_unique<CInstanceChecker>();
    if (m_pInstance->FindFirstInstance()) {
        const bool raised = m_pInstance->BringFirstInstanceToFront();
        m_pInstance.reset();
        if (raised) {
            say("is already running: its window has been brought to the front.");
            m_nEndAtOnce = 0;
        } else {
            say("is already running, but its window did not answer the request to come to the front.");
            m_nEndAtOnce = 1;
        }
        return true;
    }
    if (!m_pInstance->TakeLock()) {
        say("is already running (still starting): this copy ends.");
        wxMessageBox("Another instance of this application is already running.", GetAppName(), wxOK);
        m_pInstance.reset();
        m_nEndAtOnce = 1;
        return true;
    }
    // The local servers and their data folders: the save needs them, and a run refuses a folder a server uses.
    CVelquorApp& app = TheApp();
    app.FindMySqlServices();
    app.ReadMySqlDataLocation();
    m_pMainFrame = StartUi(true);
    if (!m_pMainFrame) return false;
    // Later copies find this one from now on; when the socket cannot be made, start-up goes on unpublished.
    m_pInstance->RecordMainWindow(m_pMainFrame);
    return true;
}

int VelquorWxApp::OnRun() {
    // A copy that found another one running ends here, with its own exit code, before any window opens.
    if (m_nEndAtOnce >= 0) return m_nEndAtOnce;
    return wxApp::OnRun();
}

int VelquorWxApp::OnExit() {
    SetDialogService(nullptr);
    SetMessagePump(nullptr);
    m_pInstance.reset();
    return wxApp::OnExit();
}

}  // namespace velquor

#include "ui/VelquorWxApp.h"

#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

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
    // One copy per user: a first copy whose window is up is brought to the front and this one ends quietly;
    // one still starting holds the lock, and this one says so and ends.
    m_pInstance = std::make_unique<CInstanceChecker>();
    if (m_pInstance->FindFirstInstance()) {
        m_pInstance->BringFirstInstanceToFront();
        m_pInstance.reset();
        return false;
    }
    if (!m_pInstance->TakeLock()) {
        wxMessageBox("Another instance of this application is already running.", GetAppName(), wxOK);
        m_pInstance.reset();
        return false;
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

int VelquorWxApp::OnExit() {
    SetDialogService(nullptr);
    SetMessagePump(nullptr);
    m_pInstance.reset();
    return wxApp::OnExit();
}

}  // namespace velquor

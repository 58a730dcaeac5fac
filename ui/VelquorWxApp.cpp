#include "ui/VelquorWxApp.h"

#include <wx/dcscreen.h>
#include <wx/image.h>

#include "app/VelquorApp.h"
#include "ui/MainFrame.h"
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
    auto* frame = new CMainFrame();
    if (wxTheApp) wxTheApp->SetTopWindow(frame);
    frame->Show();
    if (selectAtOnce) ScheduleStartupSelect(frame);
    return frame;
}

void ScheduleStartupSelect(CMainFrame* frame) {
    frame->CallAfter([frame] { frame->OnDbFileOpen(); });
}

bool VelquorWxApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    SetAppName("Velquor");
    // The local servers and their data folders: the save needs them, and a run refuses a folder a server uses.
    CVelquorApp& app = TheApp();
    app.FindMySqlServices();
    app.ReadMySqlDataLocation();
    m_pMainFrame = StartUi(true);
    return m_pMainFrame != nullptr;
}

int VelquorWxApp::OnExit() {
    SetDialogService(nullptr);
    SetMessagePump(nullptr);
    return wxApp::OnExit();
}

}  // namespace velquor

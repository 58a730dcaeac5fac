#include "ui/SelectCommand.h"

#include <exception>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"

namespace velquor {

bool StartSelectCommand(MessageTarget* notify) {
    CVelquorApp& app = TheApp();
    try {
        app.m_bScanBinary = app.m_bScanRedo = app.m_bScanGeneral = 0;
        app.m_bViewBinary = app.m_bViewGeneral = app.m_bViewRedo = 0;
        app.m_arrRedoTableSel.clear();
        app.m_arrBinaryTableSel.clear();
        app.m_arrGeneralTableSel.clear();
        app.m_arrOtherSel.clear();
        // The previous folder's results go with its engine, which removes its own working files.
        if (CRecoveryEngine* old = app.m_pEngine) {
            app.ReleaseScanResults();
            app.m_pEngine = nullptr;
            delete old;
        }
        app.m_nRedoTables = 0;
        app.m_pRecoverThread = nullptr;
        app.m_pEngine = new CRecoveryEngine();
        app.m_bSearchActive = 0;
        app.m_nSaveTarget = kTargetNone;

        // The scan run, by the start protocol: made suspended, given the window and the cleared flags, resumed.
        CRecoverThread* worker = CRecoverThread::Begin();
        worker->m_hNotifyWnd = notify;
        app.m_bIdle = 0;
        app.m_bStop = 0;
        worker->Resume(RunRequest{});  // a scan: no kind, no save
        return true;
    } catch (const std::exception&) {
        // Nothing was started: the window stays usable.
        app.m_pRecoverThread = nullptr;
        app.m_bIdle = 1;
        return false;
    }
}

}  // namespace velquor

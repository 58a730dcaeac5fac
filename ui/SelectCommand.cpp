#include "ui/SelectCommand.h"

#include <exception>

#include "app/RecoverThread.h"
#include "app/SelectionReset.h"
#include "app/VelquorApp.h"

namespace velquor {

bool StartSelectCommand(MessageTarget* notify) {
    CVelquorApp& app = TheApp();
    try {
        ResetForNewSelection(app);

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

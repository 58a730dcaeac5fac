// The engine's entry points without a request argument: each takes the request of the run in hand. Outside every
// run that is the empty request (no kind, no save), so nothing is listed or saved and no kind of change passes the
// filter: what the window happens to show is never read for it. A caller of its own passes its request.
#include "app/Engine.h"
#include "app/RecoverThread.h"

namespace velquor {

PerTablePass EngineTablePass() {
    return [](CRecoveryEngine& engine, const RunRequest& request, int index) {
        engine.RecoverSelectedTable(request, index);
    };
}

void EnginePassPart::RecoverSelectedTable(int nIndex) {
    const RunRequest request = SelfOf(this).Run();
    RecoverSelectedTable(request, nIndex);
}

void EnginePassPart::ProcessTableRecords(int nRecord, std::string strLogSuffix) {
    const RunRequest request = SelfOf(this).Run();
    ProcessTableRecords(request, nRecord, std::move(strLogSuffix));
}

int EngineSavePart::ConnectAndSaveToServer() {
    const RunRequest request = SelfOf(this).Run();
    return ConnectAndSaveToServer(request);
}

}  // namespace velquor

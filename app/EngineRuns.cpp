// The engine's entry points for a caller without a request of its own: outside every run each takes the
// window's state as its request, as a click on the tree does. Inside a run the run's own request holds: nothing a
// run reads again may take the kind, target or layout from what the window happens to show.
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

namespace {

RunRequest CallerRequest(const CRecoveryEngine& e, bool withSelection = true) {
    return e.InRun() ? e.Run() : RunRequestFromWindow(TheApp(), withSelection);
}

}  // namespace

void EnginePassPart::RecoverSelectedTable(int nIndex) { RecoverSelectedTable(CallerRequest(SelfOf(this)), nIndex); }

void EnginePassPart::ProcessTableRecords(int nRecord, std::string strLogSuffix) {
    ProcessTableRecords(CallerRequest(SelfOf(this)), nRecord, std::move(strLogSuffix));
}

int EnginePassPart::PassKindSelected(const std::string& kindWord, bool statementLog) {
    return PassKindSelected(RunRequestFromWindow(TheApp(), false), kindWord, statementLog);
}

int EnginePassPart::PassInDateRange(const std::string& timeText) {
    return PassInDateRange(RunRequestFromWindow(TheApp(), false), timeText);
}

int EngineSavePart::ConnectAndSaveToServer() { return ConnectAndSaveToServer(CallerRequest(SelfOf(this))); }

}  // namespace velquor

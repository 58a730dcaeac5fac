// The engine's entry points for a caller without a request of its own: each takes the window's state as its
// request, as a click on the tree does.
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

void EnginePassPart::RecoverSelectedTable(int nIndex) { RecoverSelectedTable(RunRequestFromWindow(TheApp()), nIndex); }

void EnginePassPart::ProcessTableRecords(int nRecord, std::string strLogSuffix) {
    ProcessTableRecords(RunRequestFromWindow(TheApp()), nRecord, std::move(strLogSuffix));
}

int EnginePassPart::PassKindSelected(const std::string& kindWord, bool statementLog) {
    return PassKindSelected(RunRequestFromWindow(TheApp(), false), kindWord, statementLog);
}

int EnginePassPart::PassInDateRange(const std::string& timeText) {
    return PassInDateRange(RunRequestFromWindow(TheApp(), false), timeText);
}

int EngineSavePart::ConnectAndSaveToServer() { return ConnectAndSaveToServer(RunRequestFromWindow(TheApp())); }

}  // namespace velquor

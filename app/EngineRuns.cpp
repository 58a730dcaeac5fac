// The engine's entry points into the run's drivers. Each hands the driver what it needs of the engine's parts
// and of the application (RunParts.h), so that the drivers themselves never cast a part to the engine nor
// reach for the application object. Each is handed the request of its run, and hands it on: what the window
// happens to show is never read for it.
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/RunParts.h"
#include "app/VelquorApp.h"

namespace velquor {

namespace {

SelectedTableParts SelectedTablePartsOf(CRecoveryEngine& engine) {
    CVelquorApp& app = engine.App();
    return {engine,
            engine.Pass(),
            engine.Save(),
            engine.PassSink(),
            app.m_strCurDatabase,
            app.m_strCurTableName,
            !app.m_arrTables.empty(),
            !app.m_arrBinLogTables.empty(),
            !app.m_arrGeneralTables.empty(),
            !app.m_arrOtherTransactions.empty()};
}

ServerSaveParts ServerSavePartsOf(CRecoveryEngine& engine) {
    return {engine, engine.Save(), engine, engine.Binlog(), engine.App()};
}

}  // namespace

PerTablePass EngineTablePass() {
    return [](CRecoveryEngine& engine, const RunRequest& request, int index) {
        engine.RecoverSelectedTable(request, index);
    };
}

void CRecoveryEngine::RecoverSelectedTable(const RunRequest& request, int nIndex) {
    RunSelectedTable(SelectedTablePartsOf(*this), request, nIndex);
}

void CRecoveryEngine::PassReportStatementsNotRead(const RunRequest& request) {
    ReportStatementsNotRead(SelectedTablePartsOf(*this), request);
}

std::string EnginePassPart::PositionStorePath(const std::string& binlogPath) const {
    return BinlogPositionStorePath(m_pCore->TempFolder(), binlogPath);
}

void EnginePassPart::PassProgressBegin(std::uint64_t n) { m_progress.Begin(*m_pSink, n); }

void EnginePassPart::PassProgressStep() { m_progress.Step(); }

bool CRecoveryEngine::SaveToServer(const RunRequest& request) {
    return SaveTickedKindsToServer(ServerSavePartsOf(*this), request);
}

bool CRecoveryEngine::SaveBinlogTablesToServer(const RunRequest& request) {
    return velquor::SaveBinlogTablesToServer(ServerSavePartsOf(*this), request);
}

}  // namespace velquor

// The engine's entry points into the run's drivers. Each hands the driver what it needs of the engine's parts
// and of the application (RunParts.h), so that the drivers themselves never cast a part to the engine nor
// reach for the application object. Those without a request argument take the request of the run in hand:
// outside every run that is the empty request (no kind, no save), so nothing is listed or saved and no kind of
// change passes the filter: what the window happens to show is never read for it. A caller of its own passes
// its request.
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/RunParts.h"
#include "app/VelquorApp.h"

namespace velquor {

namespace {

SelectedTableParts SelectedTablePartsOf(CRecoveryEngine& e, CVelquorApp& app) {
    return {e,
            e,
            e,
            e.PassSink(),
            app.m_strCurDatabase,
            app.m_strCurTableName,
            !app.m_arrTables.empty(),
            !app.m_arrBinLogTables.empty(),
            !app.m_arrGeneralTables.empty(),
            !app.m_arrOtherTransactions.empty()};
}

ServerSaveParts ServerSavePartsOf(CRecoveryEngine& e) { return {e, e, e.Binlog(), TheApp()}; }

}  // namespace

PerTablePass EngineTablePass() {
    return [](CRecoveryEngine& engine, const RunRequest& request, int index) {
        engine.RecoverSelectedTable(request, index);
    };
}

void EnginePassPart::RecoverSelectedTable(const RunRequest& request, int nIndex) {
    RunSelectedTable(SelectedTablePartsOf(SelfOf(this), TheApp()), request, nIndex);
}

void EnginePassPart::RecoverSelectedTable(int nIndex) {
    const RunRequest request = SelfOf(this).Run();
    RecoverSelectedTable(request, nIndex);
}

void EnginePassPart::PassReportStatementsNotRead() { PassReportStatementsNotRead(SelfOf(this).Run()); }

void EnginePassPart::PassReportStatementsNotRead(const RunRequest& request) {
    ReportStatementsNotRead(SelectedTablePartsOf(SelfOf(this), TheApp()), request);
}

std::string EnginePassPart::PositionStorePath() {
    return BinlogPositionStorePath(SelfOf(this).TempFolder(), TheApp().m_strBinlogPath);
}

void EnginePassPart::PassProgressBegin(std::uint64_t n) { m_progress.Begin(SelfOf(this).PassSink(), n); }

void EnginePassPart::PassProgressStep() { m_progress.Step(); }

void EnginePassPart::ProcessTableRecords(int nRecord, std::string strLogSuffix) {
    const RunRequest request = SelfOf(this).Run();
    ProcessTableRecords(request, nRecord, std::move(strLogSuffix));
}

bool EngineSavePart::SaveToServer() {
    CRecoveryEngine& e = SelfOf(this);
    return SaveTickedKindsToServer(ServerSavePartsOf(e), e.Run());
}

bool EngineSavePart::SaveBinlogTablesToServer() {
    CRecoveryEngine& e = SelfOf(this);
    return velquor::SaveBinlogTablesToServer(ServerSavePartsOf(e), e.Run());
}

int EngineSavePart::ConnectAndSaveToServer() {
    const RunRequest request = SelfOf(this).Run();
    return ConnectAndSaveToServer(request);
}

}  // namespace velquor

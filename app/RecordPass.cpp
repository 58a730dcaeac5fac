// The per-record driver: one logged change of the current table read again and shown in the "Data View", by the
// click's kind. A binary-log entry is found again through the position store its table's listing wrote
// (BinlogTablePass::ShowRecord, reached through app/BinlogPassAdapter.cpp).
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"

namespace velquor {

void EnginePassPart::ProcessTableRecords(const RunRequest& request, int nRecord, std::string strLogSuffix) {
    const PassEngineParts p = PassEnginePartsOf(*this);
    CRecoveryEngine& e = p.engine;
    CVelquorApp& app = p.app;
    RunScope run(e, request);
    const RunRequest& r = e.Run();
    if (!e.Run().saving) app.m_nRecordCount = 0;
    m_nStatementsNotRead = 0;
    m_strFirstNotRead.clear();
    if (!app.m_arrTables.empty() && r.IsRedo())
        ProcessRedoRecord(nRecord, strLogSuffix);
    else if (!app.m_arrBinLogTables.empty() && r.IsBinary())
        ProcessBinlogRecord(nRecord);
    else if (!app.m_arrGeneralTables.empty() && r.IsGeneral())
        ProcessGeneralRecord(nRecord);
    PassReportStatementsNotRead();
}

}  // namespace velquor

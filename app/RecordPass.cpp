// The per-record driver: one logged change of the current table read again and shown in the "Data View", by the
// click's kind. A binary-log entry is found again through the position store its table's listing wrote
// (BinlogTablePass::ShowRecord, reached through app/binlog/BinlogPassAdapter.cpp).
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"

namespace velquor {

void CRecoveryEngine::ProcessTableRecords(const RunRequest& request, int nRecord, std::string strLogSuffix) {
    CVelquorApp& app = m_app;
    if (!request.saving) app.m_nRecordCount = 0;
    m_pass.m_nStatementsNotRead = 0;
    m_pass.m_strFirstNotRead.clear();
    if (!app.m_arrTables.empty() && request.IsRedo())
        ProcessRedoRecord(*this, request, nRecord, strLogSuffix);
    else if (!app.m_arrBinLogTables.empty() && request.IsBinary())
        ProcessBinlogRecord(*this, request, nRecord);
    else if (!app.m_arrGeneralTables.empty() && request.IsGeneral())
        ProcessGeneralRecord(*this, request, nRecord);
    PassReportStatementsNotRead(request);
}

}  // namespace velquor

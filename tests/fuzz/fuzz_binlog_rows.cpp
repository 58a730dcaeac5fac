// The rows decoder: every rows event the scan filed for each table it showed, decoded as the per-table pass
// does it, each column's value through the value decoders.
#include "FuzzSupport.h"
#include "app/EnginePassAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    std::unique_ptr<CRecoveryEngine> e = fuzz::ScanBinaryLog(data, size);
    CVelquorApp& app = TheApp();
    std::size_t rows = 0;
    const auto tables = fuzz::BinaryTablesShown();
    for (std::size_t k = 0; k < tables.size() && k < 64; ++k) {
        const auto& [database, table] = tables[k];
        // The browse run's array holds the one table being read.
        e->m_pCurBinTable = nullptr;
        app.m_arrBinLogTables.clear();
        e->Binlog().LoadBinlogTableColumns("", table, database);
        if (app.m_arrBinLogTables.empty()) continue;
        BinLogInfo* t = app.m_arrBinLogTables.back().get();
        e->m_pCurBinTable = t;
        app.m_strCurDatabase = t->m_strDatabase;
        app.m_strCurTableName = t->m_strTable;
        e->Binlog().LoadBinlogTableStatements(0, database, table);
        e->Binlog().m_bBinRecordPass = 0;
        for (std::size_t i = 0; t->EventFactsKnown(i); ++i) {
            if (t->EventFormat(i) != "ROW") continue;
            e->m_fileLog.Close();
            if (!e->m_fileLog.Open(t->EventFile(i))) continue;
            e->Binlog().m_strBinLogPath = t->EventFile(i);
            e->Binlog().m_ullBinPos = t->m_arrEventOffsets[i];
            if (e->Binlog().m_ullBinPos > e->m_fileLog.Size()) continue;
            e->Binlog().m_ullBinBytesLeft = e->m_fileLog.Size() - e->Binlog().m_ullBinPos;
            e->m_fileLog.Seek(e->Binlog().m_ullBinPos);
            PassClearDecodedRows(*e);
            e->Binlog().DecodeBinlogRowsEvent();
            rows += e->Binlog().m_arrBinStatements.size();
            PassClearDecodedRows(*e);
            e->m_fileLog.Close();
        }
    }
    fuzz::Reached("rows decoded", rows);
    return 0;
}

// The rows decoder: every rows event the scan filed for each table, decoded as the per-table pass does it.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    std::unique_ptr<CRecoveryEngine> e = fuzz::ScanBinaryLog(data, size);
    CVelquorApp& app = TheApp();
    std::vector<std::pair<std::string, std::string>> tables;
    for (const auto& t : app.m_arrBinLogTables) tables.emplace_back(t->m_strDatabase, t->m_strTable);
    for (const auto& [database, table] : tables) {
        if (app.m_arrBinLogTables.size() > 64) break;
        e->LoadBinlogTableColumns("", table, database);
        if (app.m_arrBinLogTables.empty()) break;
        BinLogInfo* t = app.m_arrBinLogTables.back().get();
        e->m_pCurBinTable = t;
        app.m_strCurDatabase = t->m_strDatabase;
        app.m_strCurTableName = t->m_strTable;
        e->LoadBinlogTableStatements(static_cast<int>(app.m_arrBinLogTables.size()) - 1, database, table);
        e->m_bBinRecordPass = 0;
        for (std::size_t i = 0; i < t->m_arrEventOffsets.size() && i < t->m_arrEventFormats.size(); ++i) {
            if (t->m_arrEventFormats[i] != "ROW" || i >= t->m_arrEventFiles.size()) continue;
            e->m_fileLog.Close();
            if (!e->m_fileLog.Open(t->m_arrEventFiles[i])) continue;
            e->m_strBinLogPath = t->m_arrEventFiles[i];
            e->m_ullBinPos = t->m_arrEventOffsets[i];
            if (e->m_ullBinPos > e->m_fileLog.Size()) continue;
            e->m_ullBinBytesLeft = e->m_fileLog.Size() - e->m_ullBinPos;
            e->m_fileLog.Seek(e->m_ullBinPos);
            e->DecodeBinlogRowsEvent();
            e->m_fileLog.Close();
        }
    }
    return 0;
}

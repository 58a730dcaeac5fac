// A click on every table of a fuzzed binary log, as the browse run makes it: the table rebuilt from its working
// store, its entries listed by the per-table pass (rows events decoded, statements replayed), then its first
// entries each read again by the per-record driver for the Data View.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    std::unique_ptr<CRecoveryEngine> e = fuzz::ScanBinaryLog(data, size);
    CVelquorApp& app = TheApp();
    app.m_pEngine = e.get();
    app.m_bBinlogResults = 1;
    std::size_t listed = 0;
    const auto tables = fuzz::BinaryTablesShown();
    for (std::size_t k = 0; k < tables.size() && k < 32 && !app.m_bStop; ++k) {
        e->m_pCurBinTable = nullptr;
        app.m_arrBinLogTables.clear();
        e->Binlog().LoadBinlogTableColumns(e->Binlog().BinlogStorePath(tables[k].first, tables[k].second),
                                           tables[k].second, tables[k].first);
        if (app.m_arrBinLogTables.empty()) continue;
        listed += static_cast<std::size_t>(fuzz::ClickTable(*e, LogKind::Binary, 0));
    }
    app.m_pEngine = nullptr;
    fuzz::ResetApp();
    fuzz::Reached("entries listed", listed);
    return 0;
}

// A click on every table of a fuzzed general query log: the table's statements replayed against its rows by the
// per-table pass (the statement replayer, its value normaliser and its WHERE clauses), then its first entries
// read again for the Data View.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    CRecoveryEngine& e = fuzz::ScanGeneralLog(data, size);
    const CVelquorApp& app = TheApp();
    std::size_t listed = 0;
    for (std::size_t i = 0; i < app.m_arrGeneralTables.size() && i < 16 && !app.m_bStop; ++i)
        listed += static_cast<std::size_t>(fuzz::ClickTable(e, LogKind::General, static_cast<int>(i)));
    fuzz::ResetApp();
    fuzz::Reached("entries listed", listed);
    return 0;
}

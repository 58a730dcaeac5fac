// The general query log scan: entries, sessions, statements and their tables.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ScanGeneralLog(data, size);
    const CVelquorApp& app = TheApp();
    const std::size_t statements = static_cast<std::size_t>(app.m_nGeneralCreates + app.m_nGeneralInserts +
                                                            app.m_nGeneralUpdates + app.m_nGeneralDeletes);
    fuzz::ResetApp();
    fuzz::Reached("statements classified", statements);
    return 0;
}

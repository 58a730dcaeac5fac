// The walk of the InnoDB system tablespace's dictionary: SYS_TABLES from its root page down to its leaves.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    const std::string path = fuzz::WriteInput("ibdata1", data, size).string();
    CRecoveryEngine e;
    e.m_hNotifyWnd = &fuzz::Window();
    e.ListSysTablesEntries(path);
    e.ReadSysTablesFromIbdata(path);
    fuzz::ResetApp();
    return 0;
}

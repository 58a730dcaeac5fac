// The walk of the InnoDB system tablespace's dictionary: SYS_TABLES from its root page down to its leaves, and
// the user tables it names with their definitions.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    const std::string path = fuzz::WriteInput("ibdata1", data, size).string();
    CRecoveryEngine e;
    e.m_hNotifyWnd = &fuzz::Window();
    const std::size_t entries = e.Redo().ListSysTablesEntries(path).size();
    e.Redo().ReadSysTablesFromIbdata(path);
    fuzz::ResetApp();
    fuzz::Reached("SYS_TABLES rows read", entries);
    return 0;
}

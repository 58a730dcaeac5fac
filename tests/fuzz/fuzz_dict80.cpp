// The MySQL 8.0 data dictionary in mysql.ibd: schemata, tables, columns and their SDI.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    CVelquorApp& app = TheApp();
    app.m_strDictFilePath = fuzz::WriteInput("mysql.ibd", data, size).string();
    app.m_nServerVersion = 8;
    app.m_bDictRead = 0;
    CRecoveryEngine e;
    e.m_hNotifyWnd = &fuzz::Window();
    e.LoadDictionary80();
    app.m_bDictRead = 0;
    fuzz::ResetApp();
    return 0;
}

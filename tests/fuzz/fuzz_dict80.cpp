// The MySQL 8.0 data dictionary in mysql.ibd, the input its pages: schemata, tables, columns and their SDI.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    CVelquorApp& app = TheApp();
    app.m_strDictFilePath = fuzz::WritePages("mysql.ibd", data, size).string();
    app.m_nServerVersion = 8;
    app.m_bDictRead = 0;
    CRecoveryEngine e;
    e.m_hNotifyWnd = &fuzz::Window();
    e.Schema().LoadDictionary80();
    std::size_t tables = 0;
    for (const auto& schema : e.Schema().m_lstSchemas) tables += schema->m_lstTables.size();
    app.m_bDictRead = 0;
    fuzz::ResetApp();
    fuzz::Reached("tables read", tables);
    return 0;
}

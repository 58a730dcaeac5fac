// The three loaders of .frm definitions over a data folder whose one table's file is the input: the redo side's
// (into the table being read), the binary log's and the general log's (their column lists), each through the
// file's path in the folder as the logs name it.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    std::filesystem::create_directories(fuzz::Folder() / "shop");
    fuzz::WriteInput("shop/t.frm", data, size);
    CVelquorApp& app = TheApp();
    app.m_strDataFolder = fuzz::Folder().string() + "/";
    app.m_strDataDir = app.m_strDataFolder;
    CRecoveryEngine e;
    e.m_hNotifyWnd = &fuzz::Window();
    TableInfo table;
    e.m_pCurTable = &table;
    std::size_t columns = e.Schema().LoadFrmTableDefinition("shop", "t").empty() ? 0 : table.m_arrColumns.size();
    e.m_pCurTable = nullptr;
    e.Schema().LoadFrmBinlogDefinition("shop", "t");
    e.Schema().LoadFrmGeneralLogDefinition("shop", "t");
    fuzz::ResetApp();
    fuzz::Reached("columns loaded", columns);
    return 0;
}

// The general query log scan: entries, sessions, statements and their tables.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ResetApp();
    const std::string path = fuzz::WriteInput("general.log", data, size).string();
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    app.m_pEngine->m_hNotifyWnd = &fuzz::Window();
    app.m_arrGeneralLogs = {path};
    app.m_strGeneralLabel = path + "(GENERAL LOGS)";
    app.m_pEngine->ParseGeneralLog();
    fuzz::ResetApp();
    return 0;
}

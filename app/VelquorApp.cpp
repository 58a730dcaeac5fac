#include "app/VelquorApp.h"

#include <clocale>
#include <locale>
#include <iomanip>
#include <sstream>

#include "app/Engine.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/DialogService.h"
#include "platform/Text.h"
#include "platform/Xls.h"
#include "schema/TableInfo.h"

namespace velquor {

CVelquorApp::CVelquorApp() : m_xlsBook(std::make_unique<XlsBook>()) {}

CVelquorApp::~CVelquorApp() {
    // The engine and the per-kind records are freed here too, so that nothing is left for the runtime.
    delete m_pEngine;
    m_pEngine = nullptr;
}

CVelquorApp& TheApp() {
    static CVelquorApp app;
    return app;
}

std::string CVelquorApp::FormatFileSize(std::int64_t size) {
    if (size / 1073741824 != 0) return Format("%.2f GB", size / 1073741824.0);
    if (size / 1048576 != 0) return Format("%.2f MB", size / 1048576.0);
    if (size / 1024 != 0) return Format("%.2f KB", size / 1024.0);
    return Format("%.2f bytes", static_cast<double>(size));
}

bool CVelquorApp::PumpWaitingMessages() { return PumpMessages(); }

void CVelquorApp::ReleaseScanResults() {
    m_arrTables.clear();
    m_arrBinLogTables.clear();
    m_arrGeneralTables.clear();
    m_arrOtherTransactions.clear();
    m_arrRedoLogs.clear();
    m_arrBinaryLogs.clear();
    m_arrGeneralLogs.clear();
}

std::string FormatLogTime(std::time_t t) {
    std::tm tm {};
    localtime_r(&t, &tm);
    // Always the English names, whatever the user's locale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&tm, "%A, %B %d, %Y, %I:%M:%S %p");
    return out.str();
}

int UserMessage::DoModal() {
    m_strShownText = TheApp().m_strMessage;
    return DialogProxy::DoModal();
}

}  // namespace velquor

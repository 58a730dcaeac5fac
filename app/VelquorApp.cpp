/*
 * Holds the state behind the one shared application object, and turns sizes, times and save
 * choices into the form other parts use. The object is built on the first TheApp() call and frees
 * its engine when it is destroyed.
 */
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
#include "schema/TableInfo.h"

namespace velquor {

// Defined here because the unique_ptr members need the complete record types, which the header
// only forward-declares.
CVelquorApp::CVelquorApp() = default;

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
    // Integer division picks the unit: 1536 gives 0 for GB and MB but 1 for KB, so it reads "1.50
    // KB".
    if (size / 1073741824 != 0) return Format("%.2f GB", size / 1073741824.0);
    if (size / 1048576 != 0) return Format("%.2f MB", size / 1048576.0);
    if (size / 1024 != 0) return Format("%.2f KB", size / 1024.0);
    return Format("%.2f bytes", static_cast<double>(size));
}

bool CVelquorApp::PumpWaitingMessages() { return PumpMessages(); }

void CVelquorApp::ReleaseScanResults() {
    // Clearing destroys the owned records, so raw pointers to them dangle; selections and counters
    // stay.
    m_arrTables.clear();
    m_arrBinLogTables.clear();
    m_arrGeneralTables.clear();
    m_arrOtherTransactions.clear();
    m_arrRedoLogs.clear();
    m_arrBinaryLogs.clear();
    m_arrGeneralLogs.clear();
}

void TakeSaveAnswer(RunRequest& r, const CVelquorApp& app) {
    r.target = app.m_nSaveTarget;
    r.layout = app.m_nSaveLayout;
    r.saving = app.m_bSaving != 0;
    // Only exactly 1 counts as ticked here, while any non-zero m_bSaving counts as saving.
    r.inserts = app.m_bSaveInserts == 1;
    r.deletes = app.m_bSaveDeletes == 1;
    r.updates = app.m_bSaveUpdates == 1;
    r.dateFilter = app.m_bDateFilter == 1;
    r.dateFrom = app.m_strDateFrom;
    r.dateTo = app.m_strDateTo;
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

int UserMessage::DoModal(const std::string& text) {
    // Stored first, so the text is in place while the dialog runs.
    m_strShownText = text;
    return DialogProxy::DoModal();
}

}  // namespace velquor

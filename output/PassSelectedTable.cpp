// The per-table pass: the choice of the log kind, the save's kind and date filters, the progress bar and the
// position store's name. The kinds' own work is in PassBinlog.cpp and in the redo and general-log branches.
#include <filesystem>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "output/PassStubs.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor {
namespace fs = std::filesystem;

PassStandIn& ThePassStandIn() {
    static PassStandIn standIn;
    return standIn;
}

void EnginePassPart::RecoverSelectedTable(int nIndex) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (ThePassStandIn().m_fnRecoverSelectedTable) {
        ThePassStandIn().m_fnRecoverSelectedTable(nIndex);
        return;
    }
    if (!app.m_arrTables.empty() && app.m_bViewRedo) {
        RecoverRedoTable(nIndex);
    } else if (!app.m_arrBinLogTables.empty() && app.m_bViewBinary) {
        RecoverBinlogTable(nIndex);
    } else if (app.m_bViewGeneral &&
               (!app.m_arrGeneralTables.empty() || (app.m_bOtherTransactions && !app.m_arrOtherTransactions.empty()))) {
        // The other transactions are a list of their own: they are handled even when no general-log table exists
        RecoverGeneralTable(nIndex);
    }
    e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
}

int EnginePassPart::PassKindSelected(const std::string& w, bool statementLog) {
    const CVelquorApp& app = TheApp();
    if (EqualsNoCase(w, "insert") && app.m_bSaveInserts == 1) return 1;
    if (EqualsNoCase(w, "delete") && app.m_bSaveDeletes == 1) return 1;
    if (EqualsNoCase(w, "update") && app.m_bSaveUpdates == 1) return 1;
    if (statementLog && EqualsNoCase(w, "create") && app.m_nSaveLayout == kLayoutTransaction) return 1;
    return 0;
}

std::string EnginePassPart::PassDateKey(const std::string& timeText) {
    std::size_t blank = timeText.find(' ');
    if (blank == std::string::npos) return {};
    std::string date = timeText.substr(0, blank);
    std::size_t d1 = date.find('-');
    std::string year = date.substr(0, d1);
    std::string rest = d1 == std::string::npos ? std::string() : date.substr(d1 + 1);
    std::size_t d2 = rest.find('-');
    std::string month = rest.substr(0, d2);
    std::string day = d2 == std::string::npos ? std::string() : rest.substr(d2 + 1);
    return month + "/" + day + "/" + year;
}

int EnginePassPart::PassInDateRange(const std::string& timeText) {
    const CVelquorApp& app = TheApp();
    std::string key = PassDateKey(timeText);
    if (key.empty() || app.m_bDateFilter != 1) return 1;
    if (CompareDateStrings(key, app.m_strDateFrom) < 0) return 0;
    if (CompareDateStrings(key, app.m_strDateTo) > 0) return 0;
    return 1;
}

std::string EnginePassPart::PositionStorePath() {
    const std::string& folder = SelfOf(this).TempFolder();
    if (folder.empty()) return {};
    std::string base = fs::path(TheApp().m_strBinlogPath).filename().string();
    std::size_t cut = base.find(".00000");
    if (cut != std::string::npos) base.erase(cut);
    fs::path p = fs::path(folder) / (base + "Position_binary");
    // The name comes from a file name of the selection: it must still name a file of the private folder
    if (!PathIsInside(p, folder)) p = fs::path(folder) / "Position_binary";
    return p.string();
}

void EnginePassPart::PassProgressBegin(std::uint64_t n) {
    m_ullProgressItems = n;
    m_ullProgressDone = 0;
    m_ullProgressSent = 0;
    m_ullProgressUnits = n < kPassProgressUnits ? n : kPassProgressUnits;
    SelfOf(this).Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(m_ullProgressUnits));
}

void EnginePassPart::PassProgressStep() {
    if (m_ullProgressDone < m_ullProgressItems) ++m_ullProgressDone;
    std::uint64_t due = m_ullProgressItems ? m_ullProgressDone * m_ullProgressUnits / m_ullProgressItems : 0;
    for (; m_ullProgressSent < due; ++m_ullProgressSent) SelfOf(this).Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
}

}  // namespace velquor

// The per-table pass: the choice of the log kind, the save's kind and date filters, the progress bar and the
// position store's name. The kinds' own work is in PassBinlog.cpp and in the redo and general-log branches.
#include <filesystem>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor {
namespace fs = std::filesystem;

void EnginePassPart::RecoverSelectedTable(const RunRequest& request, int nIndex) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    // The kinds' passes still read the request from the engine while they run.
    RunScope run(e, request);
    m_nStatementsNotRead = 0;
    m_strFirstNotRead.clear();
    if (!app.m_arrTables.empty() && request.IsRedo()) {
        RecoverRedoTable(nIndex);
    } else if (!app.m_arrBinLogTables.empty() && request.IsBinary()) {
        RecoverBinlogTable(nIndex);
    } else if (request.IsGeneral() &&
               (!app.m_arrGeneralTables.empty() || (request.IsOther() && !app.m_arrOtherTransactions.empty()))) {
        // The other transactions are a list of their own: they are handled even when no general-log table exists
        RecoverGeneralTable(nIndex);
    }
    PassReportStatementsNotRead(request);
    e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
}

void EnginePassPart::PassNoteStatementNotRead(std::uint64_t offset, std::uint64_t size, const std::string& file,
                                              bool tooLarge) {
    if (++m_nStatementsNotRead > 1) return;
    m_strFirstNotRead = Format("%llu bytes at offset %llu of %s, ", static_cast<unsigned long long>(size),
                               static_cast<unsigned long long>(offset), file.c_str()) +
                        (tooLarge ? "more than the 1 GiB a server accepts in one statement"
                                  : "which the log no longer holds");
}

void EnginePassPart::PassReportStatementsNotRead() { PassReportStatementsNotRead(SelfOf(this).Run()); }

void EnginePassPart::PassReportStatementsNotRead(const RunRequest& request) {
    if (m_nStatementsNotRead == 0) return;
    CVelquorApp& app = TheApp();
    const std::string table = request.IsOther() ? std::string("the other transactions")
                                                : app.m_strCurDatabase + "." + app.m_strCurTableName;
    // A server save counts them with the statements whose rows could not be rebuilt: the table is not complete
    if (request.ServerTarget()) SelfOf(this).m_nStatementsNotSaved += m_nStatementsNotRead;
    const bool one = m_nStatementsNotRead == 1;
    SelfOf(this).AppendLog(Format("%s: %d logged statement%s could not be read again from the log; %s listed without "
                                  "%s text and give%s no rows (%s: %s)",
                                  table.c_str(), m_nStatementsNotRead, one ? "" : "s", one ? "it is" : "they are",
                                  one ? "its" : "their", one ? "s" : "", one ? "it is" : "the first is",
                                  m_strFirstNotRead.c_str()));
}

int EnginePassPart::PassKindSelected(const RunRequest& r, const std::string& w, bool statementLog) {
    if (EqualsNoCase(w, "insert") && r.inserts) return 1;
    if (EqualsNoCase(w, "delete") && r.deletes) return 1;
    if (EqualsNoCase(w, "update") && r.updates) return 1;
    if (statementLog && EqualsNoCase(w, "create") && r.layout == kLayoutTransaction) return 1;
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

int EnginePassPart::PassInDateRange(const RunRequest& r, const std::string& timeText) {
    std::string key = PassDateKey(timeText);
    if (key.empty() || !r.dateFilter) return 1;
    if (CompareDateStrings(key, r.dateFrom) < 0) return 0;
    if (CompareDateStrings(key, r.dateTo) > 0) return 0;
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

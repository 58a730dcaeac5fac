// The per-table pass: the choice of the log kind's pass (KindTablePass.h), the save's kind and date filters, the
// progress bar and the position store's name. The kinds' own work is in their folders.
// What the dispatch needs of the engine's other parts and of the application it is handed (SelectedTableParts).
#include <filesystem>

#include "app/EngineCore.h"
#include "app/EnginePassAdapter.h"
#include "app/EnginePassPart.h"
#include "app/KindTablePass.h"
#include "app/RunParts.h"
#include "app/TablePassSink.h"
#include "output/EngineSavePart.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor {
namespace fs = std::filesystem;

void RunSelectedTable(const SelectedTableParts& parts, const RunRequest& request, int nIndex) {
    EnginePassPart& pass = parts.pass;
    pass.m_nStatementsNotRead = 0;
    pass.m_strFirstNotRead.clear();
    if (const KindTablePass* kindPass = KindTablePassFor(request); kindPass && kindPass->HasTables(parts, request))
        kindPass->RecoverTable(parts.engine, request, nIndex);
    ReportStatementsNotRead(parts, request);
    parts.sink.ProgressFinish();
}

const KindTablePass* KindTablePassFor(const RunRequest& request) {
    switch (request.kind) {
        case LogKind::Redo: return &RedoKindTablePass();
        case LogKind::Binary: return &BinlogKindTablePass();
        case LogKind::General:
        case LogKind::Other: return &GeneralKindTablePass();
        case LogKind::None: break;
    }
    return nullptr;
}

void EnginePassPart::PassNoteStatementNotRead(std::uint64_t offset, std::uint64_t size, const std::string& file,
                                              bool tooLarge) {
    if (++m_nStatementsNotRead > 1) return;
    m_strFirstNotRead = Format("%llu bytes at offset %llu of %s, ", static_cast<unsigned long long>(size),
                               static_cast<unsigned long long>(offset), file.c_str()) +
                        (tooLarge ? "more than the 1 GiB a server accepts in one statement"
                                  : "which the log no longer holds");
}

void ReportStatementsNotRead(const SelectedTableParts& parts, const RunRequest& request) {
    const int notRead = parts.pass.m_nStatementsNotRead;
    if (notRead == 0) return;
    const std::string table =
        request.IsOther() ? std::string("the other transactions") : parts.database + "." + parts.table;
    // A server save counts them with the statements whose rows could not be rebuilt: the table is not complete
    if (request.ServerTarget()) parts.save.m_nStatementsNotSaved += notRead;
    else if (request.FileTarget())
        parts.sink.Result().LeaveOut(notRead, "logged statements that could not be read again from the log",
                                     parts.pass.m_strFirstNotRead);
    const bool one = notRead == 1;
    parts.sink.Log(Format("%s: %d logged statement%s could not be read again from the log; %s listed without "
                          "%s text and give%s no rows (%s: %s)",
                          table.c_str(), notRead, one ? "" : "s", one ? "it is" : "they are", one ? "its" : "their",
                          one ? "s" : "", one ? "it is" : "the first is", parts.pass.m_strFirstNotRead.c_str()));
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

std::string BinlogPositionStorePath(const std::string& folder, const std::string& binlogPath) {
    if (folder.empty()) return {};
    std::string base = fs::path(binlogPath).filename().string();
    std::size_t cut = base.find(".00000");
    if (cut != std::string::npos) base.erase(cut);
    fs::path p = fs::path(folder) / (base + "Position_binary");
    // The name comes from a file name of the selection: it must still name a file of the private folder
    if (!PathIsInside(p, folder)) p = fs::path(folder) / "Position_binary";
    return p.string();
}

}  // namespace velquor

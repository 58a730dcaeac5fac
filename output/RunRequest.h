// What one run needs to know, as one value: the log kind its pass reads, where a save writes and how it lays the
// rows out, the kinds and entries the user ticked, the save's kind and date filters. The Select and Save commands
// build it from the user's answers, a click from the kind of the branch or list clicked; the run hands it down to the passes (a save one kind at a time), so
// that no run leaves its kind, target or layout behind for the next one to find.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

// One table ticked in the tree for saving.
struct StructTableSel {
    std::string m_strTable;
    std::string m_strDatabase;
};

// What a save writes into and how it lays the rows out; the values are those the dialogs have always passed.
constexpr int kTargetNone = 0;
constexpr int kTargetServer = 1;
constexpr int kTargetCsv = 2;
constexpr int kTargetHtml = 3;
constexpr int kTargetXls = 4;
inline bool IsFileTarget(int target) { return target >= kTargetCsv && target <= kTargetXls; }
constexpr int kLayoutRecord = 1;       // "Log Record"
constexpr int kLayoutTransaction = 2;  // "Log Transaction"

// The log a pass reads. The other transactions are the general log's statements of no table.
enum class LogKind : std::uint8_t { None, Redo, Binary, General, Other };

// The six options of a save: the target and layout, the kinds of change and the date range (MM/DD/YYYY, both
// ends inside, while dateFilter). The save options dialog answers with them; a run's request holds them.
struct SaveOptions {
    int target = kTargetNone;  // kTargetNone ... kTargetXls
    int layout = 0;            // kLayoutRecord or kLayoutTransaction
    bool inserts = false;
    bool deletes = false;
    bool updates = false;
    bool dateFilter = false;
    std::string dateFrom;
    std::string dateTo;
};

// What the save options dialog answers with OK.
using SaveAnswer = SaveOptions;

// The save's options are the request's own members (request.target, request.inserts, ...).
struct RunRequest : SaveOptions {
    LogKind kind = LogKind::None;
    bool saving = false;  // a save run (else a browse)

    // The kinds the user ticked for a save, and the entries of each.
    bool tickedRedo = false;
    bool tickedBinary = false;
    bool tickedGeneral = false;
    std::vector<StructTableSel> redoTables;
    std::vector<StructTableSel> binaryTables;
    std::vector<StructTableSel> generalTables;
    std::vector<std::string> otherEntries;

    bool IsRedo() const { return kind == LogKind::Redo; }
    bool IsBinary() const { return kind == LogKind::Binary; }
    // The general log's tables or its other transactions.
    bool IsGeneral() const { return kind == LogKind::General || kind == LogKind::Other; }
    bool IsOther() const { return kind == LogKind::Other; }
    bool FileTarget() const { return IsFileTarget(target); }
    bool ServerTarget() const { return target == kTargetServer; }
    // A file save in the "Log Transaction" layout.
    bool TransactionFile() const { return FileTarget() && layout == kLayoutTransaction; }

    // The save options' answer completes the request of the Save command.
    void TakeAnswer(const SaveAnswer& a) { static_cast<SaveOptions&>(*this) = a; }

    // What a click asks: the listing of one kind, nothing of a save (no target, layout or filters).
    static RunRequest Browse(LogKind k) {
        RunRequest r;
        r.kind = k;
        return r;
    }

    // The same request for one kind of its save: the pass of that kind reads it.
    RunRequest ForKind(LogKind k) const {
        RunRequest r = *this;
        r.kind = k;
        return r;
    }
};

}  // namespace velquor

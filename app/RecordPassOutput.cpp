// The output stage of one record: its "Data View" rows, and while a save runs, the rows it writes.
//
// File targets, "Log Record" layout: one export row per table row of the record (an update gives its row after
// the update and its row before). "Log Transaction" layout: five cells per row (kind, time, name, table, query):
// a CREATE or DELETE one row with its statement; an insert one row per inserted row with an insert text built
// from the row's values; an update one row with its statement and one "PREVIOUS VALUE" row per row of values
// before the update. These texts are for reading in the export only. The server target runs what the save into
// MySQL builds from the decoded row.
#include "app/EnginePassPart.h"
#include "app/RecordOutput.h"
#include "platform/Text.h"

namespace velquor {

namespace {

void AppendMoved(std::vector<std::string>& to, std::vector<std::string>& from) {
    if (to.empty())
        to.swap(from);
    else
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

}  // namespace

std::vector<std::string> TakeRecordCells(std::vector<std::string>& from, std::size_t at, std::size_t c) {
    if (at == 0 && from.size() == c) return std::move(from);
    std::vector<std::string> row;
    row.reserve(c);
    for (std::size_t i = 0; i < c; ++i) row.push_back(at + i < from.size() ? std::move(from[at + i]) : std::string());
    return row;
}

void ExportRecordRow(const RecordOutput& out, int layout, const std::vector<std::string>& cells) {
    out.sink.RecordCount(++out.recordCount, false);
    out.sink.ExportRow(cells, layout, out.tableIndex);
}

void EmitRecordRows(const RecordOutput& out, const std::vector<std::string>& V, const std::vector<std::string>& N,
                    std::size_t c) {
    if (c == 0) return;
    const bool saving = out.request.saving;
    auto emit = [&](std::vector<std::string> cells) {
        if (!saving) {
            out.sink.DataRow(std::move(cells));
        } else {
            AppendMoved(out.dataViewRow, cells);
        }
    };
    if (!N.empty()) {
        // An update: each row after the update, then the same row before it
        std::size_t n = 0, v = 0;
        while (n < N.size() && !out.sink.Stopped()) {
            emit(EnginePassPart::PassCells(N, n, c));
            n += c;
            if (v < V.size()) {
                emit(EnginePassPart::PassCells(V, v, c));
                v += c;
            }
        }
        return;
    }
    // Whole rows of c values; fewer values than a row show nothing
    if (V.size() < c) return;
    for (std::size_t at = 0; at < V.size() && !out.sink.Stopped(); at += c) emit(EnginePassPart::PassCells(V, at, c));
}

void EmitRecordRows(const RecordOutput& out, std::vector<std::string>&& V, std::vector<std::string>&& N,
                    std::size_t c) {
    // One row, or an update's one row after and one before: the cells are the lists themselves
    if (out.request.saving && c > 0 && V.size() == c && (N.empty() || N.size() == c)) {
        if (!N.empty()) AppendMoved(out.dataViewRow, N);
        AppendMoved(out.dataViewRow, V);
        return;
    }
    EmitRecordRows(out, static_cast<const std::vector<std::string>&>(V), static_cast<const std::vector<std::string>&>(N),
                   c);
}

void SaveBinlogRecordRows(const RecordOutput& out, bool kindSelected, bool eventSuspect, const std::string& kind,
                          const std::string& time, const std::string& text, std::size_t c, const BinDecodedRow* row,
                          bool replayed) {
    const RunRequest& request = out.request;
    if (!request.saving) return;

    std::vector<std::string>& rows = out.dataViewRow;
    const int target = request.target, layout = request.layout;
    const bool file = IsFileTarget(target);
    if (kindSelected) {
        if (target == kTargetServer && layout == kLayoutRecord) {
            if (!EqualsNoCase(kind, "create") && row) {
                out.serverRow(kind, *row);
            } else if (replayed && out.replayProblem.empty()) {
                out.serverReplayedRows(kind);
            } else if (replayed) {
                ++out.statementsNotSaved;
            }
        } else if (file && layout == kLayoutRecord) {
            // The cells are not read again (the array is emptied below): they move into the export rows
            const std::size_t total = rows.size();
            if (c > 0 && total >= c)
                for (std::size_t at = 0; at < total && !out.sink.Stopped(); at += c)
                    ExportRecordRow(out, 1, TakeRecordCells(rows, at, c));
            out.beforeRow.clear();
        } else if (file && layout == kLayoutTransaction) {
            const std::string& table = out.table;
            // the transaction's name carries the list's mark of an event that failed its checksum
            const std::string name = eventSuspect ? kind + " (checksum failed)" : kind;
            if (EqualsNoCase(kind, "create") || EqualsNoCase(kind, "delete")) {
                ExportRecordRow(out, 2, {kind, time, name, table, text});
            } else {
                const bool update = EqualsNoCase(kind, "update"), insert = EqualsNoCase(kind, "insert");
                if (update && replayed) {
                    // A replayed statement: its previous values come from its replay
                    out.replayedUpdateRows(kind, time, text);
                    rows.clear();
                } else if (update) {
                    rows = out.beforeRow;  // the values before the update
                    ExportRecordRow(out, 2, {kind, time, name, table, text});
                }
                if (insert) out.rebuiltInsertRows(rows, c, kind, name, time);
                if (update) out.rebuiltInsertRows(rows, c, "PREVIOUS VALUE", "insert", time);
            }
        }
    }
    rows.clear();
}

}  // namespace velquor

// The output stage of one record: its "Data View" rows, and while a save runs, the rows it writes.
//
// File targets, "Log Record" layout: one export row per table row of the record (an update gives its row after
// the update and its row before). "Log Transaction" layout: five cells per row (kind, time, name, table, query):
// a CREATE or DELETE one row with its statement; an insert one row per inserted row with an insert text built
// from the row's values; an update one row with its statement and one "PREVIOUS VALUE" row per row of values
// before the update. These texts are for reading in the export only. The server target runs what the save into
// MySQL builds from the decoded row.
#include "app/Engine.h"
#include "app/VelquorApp.h"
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

// Cells [at, at + c) of `from`, moved out (empty cells past its end); all of it when it is that one row.
std::vector<std::string> EnginePassPart::PassTakeCells(std::vector<std::string>& from, std::size_t at, std::size_t c) {
    if (at == 0 && from.size() == c) return std::move(from);
    std::vector<std::string> row;
    row.reserve(c);
    for (std::size_t i = 0; i < c; ++i) row.push_back(at + i < from.size() ? std::move(from[at + i]) : std::string());
    return row;
}

void EnginePassPart::EmitDataViewRows(const std::vector<std::string>& V, const std::vector<std::string>& N,
                                            std::size_t c) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (c == 0) return;
    const bool saving = e.Run().saving;
    auto emit = [&](std::vector<std::string> cells) {
        if (!saving) {
            e.ListDataRow(std::move(cells));
        } else {
            AppendMoved(e.m_arrDataViewRow, cells);
        }
    };
    if (!N.empty()) {
        // An update: each row after the update, then the same row before it
        std::size_t n = 0, v = 0;
        while (n < N.size() && !app.m_bStop) {
            emit(PassCells(N, n, c));
            n += c;
            if (v < V.size()) {
                emit(PassCells(V, v, c));
                v += c;
            }
        }
        return;
    }
    // Whole rows of c values; fewer values than a row show nothing
    if (V.size() < c) return;
    for (std::size_t at = 0; at < V.size() && !app.m_bStop; at += c) emit(PassCells(V, at, c));
}

void EnginePassPart::EmitDataViewRows(std::vector<std::string>&& V, std::vector<std::string>&& N, std::size_t c) {
    // One row, or an update's one row after and one before: the cells are the lists themselves
    if (SelfOf(this).Run().saving && c > 0 && V.size() == c && (N.empty() || N.size() == c)) {
        if (!N.empty()) AppendMoved(SelfOf(this).m_arrDataViewRow, N);
        AppendMoved(SelfOf(this).m_arrDataViewRow, V);
        return;
    }
    EmitDataViewRows(static_cast<const std::vector<std::string>&>(V), static_cast<const std::vector<std::string>&>(N),
                     c);
}

void EnginePassPart::SaveBinlogRecord(const std::string& kind, const std::string& time, const std::string& text,
                                      std::size_t c, const BinDecodedRow* row, bool replayed) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (!e.Run().saving) return;

    const int target = e.Run().target, layout = e.Run().layout;
    const bool file = IsFileTarget(target);
    if (m_bKindSelected == 1) {
        if (target == kTargetServer && layout == kLayoutRecord) {
            if (!EqualsNoCase(kind, "create") && row) {
                SaveBinlogRowToServer(kind, *row);
            } else if (replayed && e.m_strReplayProblem.empty()) {
                e.SaveReplayedRows(kind, e.m_arrRowColumnNames, m_arrRowColumnTypes, e.m_arrBinReplayValues,
                                   e.m_arrBinReplayNewValues);
            } else if (replayed) {
                ++e.m_nStatementsNotSaved;
            }
        } else if (file && layout == kLayoutRecord) {
            // The cells are not read again (the array is emptied below): they move into the export rows
            std::vector<std::string>& rows = e.m_arrDataViewRow;
            const std::size_t total = rows.size();
            if (c > 0 && total >= c)
                for (std::size_t at = 0; at < total && !app.m_bStop; at += c)
                    WritePassExportRow(1, PassTakeCells(rows, at, c));
            e.m_arrBeforeRow.clear();
        } else if (file && layout == kLayoutTransaction) {
            const std::string& table = app.m_strCurTableName;
            // the transaction's name carries the list's mark of an event that failed its checksum
            const std::string name = m_bEventSuspect ? kind + " (checksum failed)" : kind;
            if (EqualsNoCase(kind, "create") || EqualsNoCase(kind, "delete")) {
                WritePassExportRow(2, {kind, time, name, table, text});
            } else {
                const bool update = EqualsNoCase(kind, "update"), insert = EqualsNoCase(kind, "insert");
                if (update && replayed) {
                    // A replayed statement: its previous values come from its replay
                    WriteReplayedUpdateRows(kind, time, text);
                    e.m_arrDataViewRow.clear();
                } else if (update) {
                    e.m_arrDataViewRow = e.m_arrBeforeRow;  // the values before the update
                    WritePassExportRow(2, {kind, time, name, table, text});
                }
                if (insert) WriteRebuiltInsertRows(e.m_arrDataViewRow, c, kind, name, time);
                if (update) WriteRebuiltInsertRows(e.m_arrDataViewRow, c, "PREVIOUS VALUE", "insert", time);
            }
        }
    }
    e.m_arrDataViewRow.clear();
}

}  // namespace velquor

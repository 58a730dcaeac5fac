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

void EnginePassPart::EmitDataViewRows(const std::vector<std::string>& V, const std::vector<std::string>& N,
                                            std::size_t c) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (c == 0) return;
    auto emit = [&](std::vector<std::string> cells) {
        if (!app.m_bSaving) {
            e.ListDataRow(std::move(cells));
        } else {
            e.m_arrDataViewRow.insert(e.m_arrDataViewRow.end(), cells.begin(), cells.end());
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

void EnginePassPart::SaveBinlogRecord(const std::string& kind, const std::string& time, const std::string& text,
                                      std::size_t c, const BinDecodedRow* row, bool replayed) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (!app.m_bSaving) return;
    QueueSavedRecord(kind, time, text);
    e.m_bExportRedo = 0;
    e.m_bExportBinary = 1;
    e.m_bExportGeneral = 0;

    const int target = e.Run().target, layout = e.Run().layout;
    const bool file = IsFileTarget(target);
    const std::vector<std::string>& cells = e.m_arrDataViewRow;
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
            if (c > 0 && cells.size() >= c)
                for (std::size_t at = 0; at < cells.size() && !app.m_bStop; at += c)
                    WritePassExportRow(1, PassCells(cells, at, c));
            e.m_arrBeforeRow.clear();
        } else if (file && layout == kLayoutTransaction) {
            const std::string& table = app.m_strCurTableName;
            if (EqualsNoCase(kind, "create") || EqualsNoCase(kind, "delete")) {
                WritePassExportRow(2, {kind, time, kind, table, text});
            } else {
                app.m_arrRowValues.clear();
                const bool update = EqualsNoCase(kind, "update"), insert = EqualsNoCase(kind, "insert");
                if (update && replayed) {
                    // A replayed statement: its previous values come from its replay
                    WriteReplayedUpdateRows(kind, time, text);
                    e.m_arrDataViewRow.clear();
                } else if (update) {
                    e.m_arrDataViewRow = e.m_arrBeforeRow;  // the values before the update
                    WritePassExportRow(2, {kind, time, kind, table, text});
                }
                if (insert) WriteRebuiltInsertRows(e.m_arrDataViewRow, c, kind, kind, time);
                if (update) WriteRebuiltInsertRows(e.m_arrDataViewRow, c, "PREVIOUS VALUE", "insert", time);
            }
        }
    }
    e.m_arrDataViewRow.clear();
}

}  // namespace velquor

// The output stage of one record, as every log kind's pass uses it: its "Data View" rows, and while a save runs,
// the rows it writes. It writes only through what it is handed: the pass's sink, the run's request, the record's
// cells, and the savers of the record's rows that the pass gives it (the engine's in EngineRecordOutput.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/TablePassSink.h"
#include "output/RunRequest.h"

namespace velquor {

struct BinDecodedRow;

struct RecordOutput {
    TablePassSink& sink;
    const RunRequest& request;
    // The record's cells kept for the save (the rows of c cells it emitted while saving), and an update's values
    // before it.
    std::vector<std::string>& dataViewRow;
    std::vector<std::string>& beforeRow;
    // The table's name as the export rows give it, and its index in its kind's list.
    const std::string& table;
    int tableIndex;
    // The count of records saved so far: each export row adds one, and the sink is told.
    std::int64_t& recordCount;
    // The "Log Transaction" rows of an insert text built for each row of c values in `cells`, as `type` and `name`.
    std::function<void(const std::vector<std::string>& cells, std::size_t c, const std::string& type,
                       const std::string& name, const std::string& time)>
        rebuiltInsertRows;
    // The "Log Transaction" rows of a replayed UPDATE: its own row, then its rows before.
    std::function<void(const std::string& kind, const std::string& time, const std::string& text)> replayedUpdateRows;
    // The server target's save of one decoded row, and of the rows a replayed statement gave.
    std::function<void(const std::string& kind, const BinDecodedRow& row)> serverRow;
    std::function<void(const std::string& kind)> serverReplayedRows;
    // Why the replay of the record's statement could not apply it ("" it did), and the count of statements not
    // saved that a save into a server adds to when it could not.
    const std::string& replayProblem;
    int& statementsNotSaved;
};

// The rows of a record: V the row values (an update's before image), N an update's after image; emitted as
// "Data View" rows of c cells (an update as the after row, then the before row). Browsing hands each row to
// the sink; saving keeps the cells in the output's dataViewRow for the save.
void EmitRecordRows(const RecordOutput& out, const std::vector<std::string>& V, const std::vector<std::string>& N,
                    std::size_t c);
// The same for lists the caller no longer needs: while saving, whole rows move into dataViewRow.
void EmitRecordRows(const RecordOutput& out, std::vector<std::string>&& V, std::vector<std::string>&& N,
                    std::size_t c);
// The save of a binary-log record of this kind, time and statement text (file targets: the rows of dataViewRow
// or the transaction rows; the server target: its decoded row, or the rows its replay gave when `replayed`).
// kindSelected: the record's kind is one the user ticked; eventSuspect: its event failed its checksum.
void SaveBinlogRecordRows(const RecordOutput& out, bool kindSelected, bool eventSuspect, const std::string& kind,
                          const std::string& time, const std::string& text, std::size_t c, const BinDecodedRow* row,
                          bool replayed);
// One export row of the table in this layout (1 "Log Record", 2 "Log Transaction"), counted.
void ExportRecordRow(const RecordOutput& out, int layout, const std::vector<std::string>& cells);
// Cells [at, at + c) of `from`, moved out (empty cells past its end); all of it when it is that one row.
std::vector<std::string> TakeRecordCells(std::vector<std::string>& from, std::size_t at, std::size_t c);

}  // namespace velquor

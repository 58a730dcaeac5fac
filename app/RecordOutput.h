// The output stage of one record: its "Data View" rows, and while a save runs, the cells kept for the save. It
// writes only through what it is handed: the pass's sink, the run's request and the record's cells (the engine's
// in EngineRecordOutput.cpp).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "app/TablePassSink.h"
#include "output/RunRequest.h"

namespace velquor {

struct RecordOutput {
    TablePassSink& sink;
    const RunRequest& request;
    // The record's cells kept for the save (the rows of c cells it emitted while saving).
    std::vector<std::string>& dataViewRow;
};

// The rows of a record: V the row values (an update's before image), N an update's after image; emitted as
// "Data View" rows of c cells (an update as the after row, then the before row). Browsing hands each row to
// the sink; saving keeps the cells in the output's dataViewRow for the save.
void EmitRecordRows(const RecordOutput& out, const std::vector<std::string>& V, const std::vector<std::string>& N,
                    std::size_t c);
// The same for lists the caller no longer needs: while saving, whole rows move into dataViewRow.
void EmitRecordRows(const RecordOutput& out, std::vector<std::string>&& V, std::vector<std::string>&& N,
                    std::size_t c);
// Cells [at, at + c) of `from`, moved out (empty cells past its end); all of it when it is that one row.
std::vector<std::string> TakeRecordCells(std::vector<std::string>& from, std::size_t at, std::size_t c);

}  // namespace velquor

// The record walk: reads the redo log of a folder as InnoDB writes it, one mini-transaction record after the
// other from the oldest block on, every record parsed to its end by its own layout (no byte search). It keeps
// what the row readers cannot see from one record alone: which undo records a rollback took off their undo
// page again. The walk owns its state, reads the files read-only and returns its findings.
#pragma once
#include <atomic>
#include <compare>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velquor {

// Where a record's type byte lies: the log file's number (ib_logfileN) and the byte offset in that file.
struct RedoPlace {
    int file = 0;
    std::uint64_t offset = 0;
    auto operator<=>(const RedoPlace&) const = default;
};

struct RedoRecordWalk {
    // Every MLOG_UNDO_INSERT record, with or without the single-record flag, in log order.
    std::vector<RedoPlace> undoInserts;
    // The undo records of operations that were undone: a rollback (of a transaction, or of a statement to its
    // savepoint) truncates the undo page back over them, moving its free offset back below their start.
    std::set<RedoPlace> rolledBack;
    std::uint64_t records = 0;  // records parsed
    // Runs of log the walk could not parse (an unknown or damaged record): it goes on at the next block whose
    // header names where a record group begins.
    std::uint64_t lostRuns = 0;
    bool read = false;  // at least ib_logfile0 was read
};

// Walks ib_logfile0, ib_logfile1, ... of `folder` (with or without its trailing "/"). A log that has wrapped is
// read from its oldest block. stop (optional) is polled once per block.
RedoRecordWalk WalkRedoRecords(const std::string& folder, const std::atomic<int>* stop = nullptr);

}  // namespace velquor

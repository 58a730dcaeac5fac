// The record walk: reads the redo log of a folder as InnoDB writes it, one mini-transaction record after the
// other from the oldest block on, every record parsed to its end by its own layout (no byte search). It keeps
// what the row readers cannot see from one record alone: which undo records a rollback took off their undo
// page again. The walk owns its state, reads the files read-only and returns its findings.
#pragma once
#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velquor {

class RedoRecordPrefixes;

// Where a record's type byte lies: the log file's number (ib_logfileN) and the byte offset in that file.
struct RedoPlace {
    int file = 0;
    std::uint64_t offset = 0;
    auto operator<=>(const RedoPlace&) const = default;
};

// An offset in a log file whose number the record it belongs to gives.
struct RedoFileOffset {
    std::uint64_t offset = 0;
    RedoFileOffset() = default;
    RedoFileOffset(const RedoPlace& p) : offset(p.offset) {}  // NOLINT: the file is the record's own
};

// The head of the undo record an MLOG_UNDO_INSERT carries (the wide fields first and the one-byte ones
// together: the walk keeps one for every undo record of the log, so only what its readers read: the record's
// place, and the offsets of the undo record's type byte and table id, which the cursor's state is rebuilt from).
struct RedoUndoHead {
    RedoPlace place;              // of the MLOG_UNDO_INSERT's type byte
    RedoFileOffset typePlace;     // of the undo record's type byte
    RedoFileOffset tableIdPlace;  // of the first byte of its table id
    std::uint64_t undoNo = 0;
    std::uint64_t tableId = 0;
    bool single = false;          // written with the single-record flag (0x94), else inside a group (0x14)
    std::uint8_t type = 0;        // the undo record's type byte: the type, the compilation info, the extern flag
    bool headRead = false;        // the undo record was long enough for its type, undo number and table id
    std::uint8_t tableIdLength = 0;
};

// How the transaction of an undo record stood when the log ends, where it did not end in a commit or a
// rollback: still open (its undo log's state was never written after its header), or only prepared (the state
// written as prepared, the commit's own write not in the log) with the server's transaction number (the binary
// log's Xid) when its XA identifier is the server's own.
struct RedoTrxEnd {
    enum class State : std::uint8_t { Open, Prepared } state = State::Open;
    bool hasXid = false;
    std::uint64_t xid = 0;
    std::uint64_t trxId = 0;
    bool operator==(const RedoTrxEnd&) const = default;
};

struct RedoRecordWalk {
    // The undo record head of every MLOG_UNDO_INSERT record, with or without the single-record flag, in log order
    // (each with its record's place).
    std::vector<RedoUndoHead> undoHeads;
    // The undo records of operations that were undone: a rollback (of a transaction, or of a statement to its
    // savepoint) truncates the undo page back over them, moving its free offset back below their start.
    std::set<RedoPlace> rolledBack;
    // The undo records of transactions the log does not end: open at its end, or only prepared. Every other undo
    // record's transaction was committed or rolled back in the log, or began before it.
    std::map<RedoPlace, RedoTrxEnd> unfinished;
    // The leading bytes of the compact insert records of clustered indexes logged as tails of the record before
    // them, as the pages the log creates held that record (see RedoPageModel.h).
    std::shared_ptr<const RedoRecordPrefixes> prefixes;
    std::uint64_t pagesForgotten = 0;  // pages the model stopped following
    std::uint64_t records = 0;  // records parsed
    // Runs of log the walk could not parse (an unknown or damaged record): it goes on at the next block whose
    // header names where a record group begins.
    std::uint64_t lostRuns = 0;
    // Per log file (ib_logfileN): its blocks whose checksum fails (read as they stand all the same), and the
    // blocks it lacks when it was cut short (its size below the other files' of its group).
    std::vector<std::uint64_t> badChecksums;
    // The same blocks by their offsets in their file, ascending (a row read from one is in doubt).
    std::vector<std::vector<std::uint64_t>> badBlocks;
    std::vector<std::uint64_t> blocksCut;
    std::uint64_t fileBlocks = 0;     // the data blocks of each whole file of the group
    std::uint64_t blocksMissing = 0;  // blocks of the log's LSN range that no file holds (between those held)
    bool read = false;  // at least ib_logfile0 was read
};

// Walks ib_logfile0, ib_logfile1, ... of `folder` (with or without its trailing "/"). A log that has wrapped is
// read from its oldest block. stop (optional) is polled once per block.
RedoRecordWalk WalkRedoRecords(const std::string& folder, const std::atomic<int>* stop = nullptr);

}  // namespace velquor

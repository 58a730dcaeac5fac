// One row operation of the redo log as the record reader read it, handed out whole: what the operation did, the
// row it left and the row it found, the key that names the row, and what could not be read and why. Nothing in
// it points back into the reader; the reader keeps across operations only what it needs to read the next ones
// (the table's records rebuilt, its row versions, the insert records taken).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "redo/RedoValues.h"

namespace velquor {

// Where a filed operation lies, as the scan filed it: the log file's digits ("0" for ib_logfile0), the file
// position of its record's type byte, the offset of that byte in its block and the bytes the block had left.
struct RedoOperationPlace {
    std::string logFile;
    std::uint64_t position = 0;
    std::int64_t blockOffset = 0;
    std::int64_t bytesLeft = 0;
    int index = 0;  // the operation's index in the table's filed order
};

struct RedoOperation {
    enum class Kind : std::uint8_t {
        None,          // not reached, or not a row operation of the table
        Insert,        // a new row (undo type 11)
        Update,        // undo type 12
        Reinsert,      // an insert onto the record of a deleted row of the same key (undo type 13)
        Delete,        // a delete mark (undo type 14)
        TableDropped,  // a SYS_TABLES row delete-marked: a table dropped
    };
    // Where a row's values came from.
    enum class Source : std::uint8_t {
        None,          // not known
        Record,        // the record the operation wrote (an insert record, an update's new version)
        RowVersion,    // the row's version an earlier operation of the log left
        UndoRecord,    // the row after, with the old values its undo record keeps put back
    };

    Kind kind = Kind::None;
    std::uint8_t undoType = 0;  // as the undo record gives it, flags included
    bool read = false;          // the operation is read as its kind needs it
    bool partial = false;       // an update read without its new values: key, columns and old values only
    std::string whyNot;         // what could not be read, and why (empty when read)

    std::vector<RedoValue> row;        // an insert's row; an update's row after it, when known
    std::vector<RedoValue> rowBefore;  // the row an update changed or a delete removed, when known
    std::vector<std::string> keyTexts;  // the row's key as text
    std::vector<int> columns;              // an update's changed columns (positions in the record's columns)
    std::vector<RedoValue> newValues;      // their new values, in that order
    std::vector<RedoValue> oldValues;      // their values before, from the undo record
    Source rowFrom = Source::None;
    Source rowBeforeFrom = Source::None;
    int rowBeforeOperation = -1;  // the earlier operation whose version was the row before (-1: none)
    std::string droppedTable;     // TableDropped: the table's name as SYS_TABLES holds it
};

}  // namespace velquor

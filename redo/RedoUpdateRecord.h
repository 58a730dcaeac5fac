// The records of the redo update and delete path, as the log holds them.
//
// An UPDATE or a DELETE of a row leaves, like an insert, two mini-transactions: the undo-insert record that writes
// the modify undo record into an undo page, and the change of the row on its index page.
//
// The modify undo record (type 12 an update of an existing record, 13 an update of a delete-marked record that
// brings it back, 14 a delete mark; 16 times the update's compilation info added, and 128 when a value is stored
// outside the record) holds, after its undo number and table id: the record's info bits, its DB_TRX_ID and
// DB_ROLL_PTR before the change (each a compressed high word and four low bytes), the clustered key's fields
// (a compressed length and the bytes each), for an update the update vector with the OLD values of the changed
// fields (a compressed count; per field its number in the clustered index, a compressed length and the bytes),
// and, when an ordering field of some index may change or for a delete mark, the ordering fields.
//
// The page change is, for a value change that keeps every field's size, MLOG_COMP_REC_UPDATE_IN_PLACE (0x29): the
// index description, a flags byte, the position of DB_TRX_ID, the new DB_ROLL_PTR (naming the undo record just
// written) and DB_TRX_ID, the record's page offset, then the update vector with the NEW values. A change of size
// deletes the record (MLOG_COMP_REC_DELETE, 0x2A) and inserts the new version (MLOG_COMP_REC_INSERT, 0x26), whose
// leading bytes are those of the record before it on the page. A delete mark is MLOG_COMP_REC_CLUST_DELETE_MARK
// (0x27): the index description, flags, the mark, the system values and the record's offset.
//
// The row after an update is the row before it with the new values put in: the row before is the latest version
// of the row of that key that the table's earlier operations left (its insert, or an earlier update).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "redo/RedoInsertRecord.h"
#include "redo/RedoValues.h"

namespace velquor {

// A field of a record or of an update vector, as stored.
struct RedoStoredField {
    std::string m_strBytes;
    bool m_bNull = false;
    bool m_bExternal = false;  // stored outside the record: the bytes are its local part and the reference
};

// One entry of an update vector: the field's number in the clustered index and its value.
struct RedoUpdateField {
    std::uint32_t m_nFieldNo = 0;
    RedoStoredField m_value;
};

// A modify undo record (types 12, 13 and 14) cut from its bytes after the table id.
struct RedoModifyUndo {
    std::uint8_t m_byTypeCmpl = 0;  // as stored
    std::uint8_t m_byType = 0;      // 12, 13 or 14
    std::uint8_t m_byInfoBits = 0;
    std::uint64_t m_ullTrxId = 0;    // the record's DB_TRX_ID before the change
    std::uint64_t m_ullRollPtr = 0;  // its DB_ROLL_PTR before the change
    std::vector<std::string> m_arrKeyFields;
    std::vector<RedoUpdateField> m_arrFields;  // the old values of the changed fields (none for a delete mark)
};

// The page change found for a modify undo record.
struct RedoPageChange {
    std::uint8_t m_byType = 0;  // 0x29, 0x27 or 0x26 (0x80 cleared): what the page change was
    std::uint32_t m_nSpace = 0;
    std::uint32_t m_nPage = 0;
    std::uint16_t m_nOffset = 0;      // the record's offset on the page (0 for an insert)
    std::uint64_t m_ullRollPtr = 0;   // the new DB_ROLL_PTR
    std::uint64_t m_ullTrxId = 0;     // the new DB_TRX_ID
    std::vector<RedoIndexField> m_arrIndex;
    std::uint16_t m_nUnique = 0;
    std::vector<RedoUpdateField> m_arrFields;  // in place: the new values
    std::vector<RedoStoredField> m_arrRecord;  // a new version inserted: its fields, in index order
};

// The outcome of reading one update or delete mark.
struct RedoModifyRow {
    bool m_bDecoded = false;      // the key and the change are read (for an update, its new values)
    bool m_bNewValuesMissing = false;  // not decoded, for its page change is not in the log: its key, its changed
                                       // columns and their old values are (m_arrNewValues empty)
    bool m_bRowKnown = false;     // the whole row after the change is known (and the row before it)
    std::string m_strError;       // why not, in words for the log pane
    std::uint8_t m_byUndoType = 0;
    std::uint8_t m_byPageChange = 0;           // the page change's type (0: none found)
    std::vector<std::string> m_arrKeyTexts;    // the key as text, as the insert path renders it
    std::vector<std::string> m_arrKeySql;      // the key columns' SQL forms (empty: the table has no key)
    std::vector<int> m_arrColumns;             // the changed columns (positions in m_arrRedoTempCols)
    std::vector<RedoValue> m_arrNewValues;     // their new values, in that order
    std::vector<RedoValue> m_arrOldValues;     // their values before, from the undo record
    std::vector<RedoValue> m_arrRowBefore;     // every column, when the row is known
    std::vector<RedoStoredField> m_arrBeforeFields;  // the clustered index fields of m_arrRowBefore (the row a
                                                     // delete removed, the row an update changed)
    std::vector<RedoValue> m_arrRowAfter;
    int m_nBeforeFrom = -1;  // the operation whose version of the row was the row before (-1: none)
};

}  // namespace velquor

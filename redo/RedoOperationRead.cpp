// The record reader's answer for one filed operation: the cursor put on it, the operation read by the insert or
// the update and delete path, and the outcome handed out as one RedoOperation.
#include "redo/RedoRecordReader.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

// Names the origin of a row's values. For the row before, an index of 0 or more in m_nBeforeFrom
// means the version an earlier operation left; a negative one means it was rebuilt from the undo
// record.
RedoOperation::Source SourceOf(const RedoModifyRow& row, bool before) {
    if (!row.m_bRowKnown) return RedoOperation::Source::None;
    if (!before) return RedoOperation::Source::Record;
    if (row.m_arrRowBefore.empty()) return RedoOperation::Source::None;
    return row.m_nBeforeFrom >= 0 ? RedoOperation::Source::RowVersion : RedoOperation::Source::UndoRecord;
}

}  // namespace

// Puts the cursor on the filed record, has it decoded into the reader's members and lets
// LastOperation gather them. An early failure returns kind None, read false and the reason in
// whyNot.
RedoOperation RedoRecordReader::ReadOperation(const RedoOperationPlace& place) {
    // Nothing of the operation read before may stand for this one's when this one fails early.
    m_insertUndo = RedoInsertUndo();
    m_modifyRow = RedoModifyRow();
    m_insertRow = RedoInsertRow();
    m_strDroppedTable.clear();
    RedoOperation op;
    TableInfo* table = m_host.RecordTable();
    if (!table) {
        op.whyNot = "no table is being read";
        return op;
    }
    if (RedoFileNumberOf(place.logFile) < 0) {
        op.whyNot = "the filed operation names no log file of the group";
        return op;
    }
    std::string folder = RedoFolderOf(m_host.LogFilePath());
    if (folder.empty()) folder = m_host.DataFolderPath();
    const std::string path = folder + "ib_logfile" + place.logFile;
    // Operations of one file share the open file; it is opened anew when the path differs or the
    // file was closed.
    if ((m_cursor.File().Path().string() != path || !m_cursor.File().IsOpen()) && !m_cursor.OpenRedoLogFile(path)) {
        op.whyNot = "the log file " + path + " cannot be opened";
        return op;
    }
    if (!m_cursor.PlaceOnFiledRecord(place.logFile, place.position, place.blockOffset, place.bytesLeft)) {
        op.whyNot = "its place in the log cannot be reached";
        return op;
    }
    SetRecordIndex(place.index);
    // The decoder gets the low 16 bits of the table id: 0x12345 is passed as 0x2345.
    DecodeUndoInsertRecord(static_cast<std::uint16_t>(table->m_ullTableId & 0xFFFF));
    return LastOperation();
}

// Builds the answer from what the last decode left in the members, so it must run before the next
// one. A dropped table is tested first and overrides the undo type.
RedoOperation RedoRecordReader::LastOperation() const {
    RedoOperation op;
    op.undoType = m_insertUndo.m_byUndoType;
    if (!m_strDroppedTable.empty()) {
        op.kind = RedoOperation::Kind::TableDropped;
        op.read = true;
        op.droppedTable = m_strDroppedTable;
        return op;
    }
    // The low four bits are the type and the rest are flags: 0x1C is an update (12), while
    // op.undoType keeps 0x1C.
    const int base = op.undoType & 0x0F;
    const RedoModifyRow& m = m_modifyRow;
    // Type 13 is answered from the insert path if that decoded the row; otherwise it goes on to
    // the update and delete part below, still as a Reinsert.
    if (base == 11 || (base == 13 && m_insertRow.m_bDecoded)) {
        op.kind = base == 11 ? RedoOperation::Kind::Insert : RedoOperation::Kind::Reinsert;
        op.read = m_insertRow.m_bDecoded;
        op.whyNot = op.read ? std::string() : m_insertRow.m_strError;
        op.keyTexts = m_insertRow.m_arrKeyTexts;
        op.row = m_insertRow.m_arrValues;
        if (op.read) op.rowFrom = RedoOperation::Source::Record;
        return op;
    }
    if (base != 12 && base != 13 && base != 14) {
        op.whyNot = !m_insertRow.m_strError.empty() ? m_insertRow.m_strError
                                                    : "the undo record is of no row operation of the table";
        return op;
    }
    op.kind = base == 14 ? RedoOperation::Kind::Delete
              : base == 12 ? RedoOperation::Kind::Update
                           : RedoOperation::Kind::Reinsert;
    op.read = m.m_bDecoded;
    op.partial = m.m_bNewValuesMissing;
    // The update path's own error comes first; the insert path's stands in when there is none.
    op.whyNot = m.m_bDecoded ? std::string() : !m.m_strError.empty() ? m.m_strError : m_insertRow.m_strError;
    op.keyTexts = m.m_arrKeyTexts;
    op.columns = m.m_arrColumns;
    op.newValues = m.m_arrNewValues;
    op.oldValues = m.m_arrOldValues;
    op.row = m.m_arrRowAfter;
    op.rowBefore = m.m_arrRowBefore;
    // An empty row has no source, even if the reader marked it known.
    op.rowFrom = op.row.empty() ? RedoOperation::Source::None : SourceOf(m, false);
    op.rowBeforeFrom = SourceOf(m, true);
    op.rowBeforeOperation = m.m_nBeforeFrom;
    return op;
}

}  // namespace velquor

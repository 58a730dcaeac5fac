// The undo record scan: walks the redo log from the cursor to the end of the stream, byte by byte, finds the
// undo-insert redo records (0x94) that carry the undo records of row operations and hands each to the
// registration of its kind. Before each byte that could be a record's type byte it notes where that byte is
// (the record-start snapshot), which the registrations store per row operation.
#include "redo/EngineRedoPart.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {


bool IsInsertOrUpdateType(std::uint8_t t) { return t == 11 || t == 12 || t == 28; }

// Any undo record type byte: insert, update, update of a delete-marked record, delete-mark, with the
// compilation info (16 to 48) and the external-storage flag (128) on top.
bool IsUndoTypeByte(std::uint8_t t) { return (t & 0x0F) >= 11 && (t & 0x0F) <= 14 && (t & 0x40) == 0; }

}  // namespace

void RedoSchemaReader::TakeRecordStartSnapshot() {
    m_ullRecStartBytesLeft = m_cursor.BlockBytesLeft();
    m_ullRecStartBlockOffset = m_cursor.BlockOffset();
    m_ullRecStartPos = m_cursor.File().Tell();
    m_strRecStartSuffix = m_cursor.LogSuffix();
    m_nRecStartOrdinal = m_cursor.FileOrdinal();
}

void RedoSchemaReader::ScanUndoRecords() {
    m_bUndoScanStop = 0;
    const int outer = m_bScanInsideUndoWalk;
    m_bScanInsideUndoWalk = 1;
    for (;;) {
        while (m_cursor.BlockSteps() < static_cast<std::int64_t>(m_cursor.FileBlockCount())) {
            m_host.ProgressStep();
            if (Stopped()) break;
            while (m_cursor.RedoBytesLeft() && !Stopped()) {
                TakeRecordStartSnapshot();
                if (m_cursor.ConsumeRedoByte() == kUndoInsertSingle) DispatchUndoInsertRecord();
                if (m_bUndoScanStop) break;
            }
            if (m_bUndoScanStop || (m_bRedoNameLookup && m_bLookupNameRead)) break;
            if (m_cursor.AtStreamEnd()) break;
            // To the next block by hand: its first-record-group offset tells whether a record begins in it. The
            // next block is the one of the next LSN, wherever the ring put it.
            std::uint64_t origin = m_cursor.BlockOrigin() + 512;
            const std::int64_t k = m_cursor.RedoBlockOrder();
            if (k >= 0) {
                const RedoLogBlocks& blocks = *m_cursor.RedoBlocksOfLog();  // there when the block has an order
                if (static_cast<std::size_t>(k) + 1 >= blocks.BlockCount()) {
                    m_cursor.MarkStreamEnd();  // the newest block was the last
                    break;
                }
                const RedoBlockPlace next = blocks.Block(static_cast<std::size_t>(k) + 1);
                if (!m_cursor.OpenRedoBlockFile(next.file)) break;
                origin = next.FileOffset() + 6;
                m_cursor.SetBlockCounts(static_cast<int>(next.index) - 1, static_cast<int>(next.index));
            }
            m_cursor.SetRedoPosition(origin);
            const std::uint64_t first = ReadFileField2();
            m_cursor.EnterBlockPayload(origin);
            if (first != 0)
                ReadBlockFirstRecord();
            else
                m_cursor.PassOverBlockPayload();  // nothing begins here: the block is not examined
        }
        if (Stopped() || m_bUndoScanStop || m_cursor.AtStreamEnd() || (m_bRedoNameLookup && m_bLookupNameRead)) break;
        if (m_cursor.BlockSteps() < static_cast<std::int64_t>(m_cursor.FileBlockCount())) break;
        // The end of ib_logfileN: on into the next file of the group, from byte 6 of its first block, once per file.
        const std::string current = m_cursor.File().Path().string();
        const int number = m_cursor.RedoFileNumber();
        if (number < 0 || number + 1 >= kMaxRedoLogFiles || m_cursor.LogSwitches() > number) break;
        const std::string other = RedoFolderOf(current) + "ib_logfile" + RedoFileDigits(number + 1);
        if (!RedoFileExists(other) || !m_cursor.SwitchRedoLogFile(other, false)) break;
        m_cursor.SetBlockCounts(0, 0);
        m_cursor.EnterBlockAtHeader(2054);
        m_ullPrevRowStamp = 0;
        m_cursor.SetLogSwitches(number + 1);
    }
    m_bScanInsideUndoWalk = outer;
}

void RedoSchemaReader::ReadBlockFirstRecord() {
    TakeRecordStartSnapshot();
    const std::uint8_t t = m_cursor.ConsumeRedoByte();
    if (t == kUndoInsertSingle) {
        DispatchUndoInsertRecord();
        return;
    }
    if (t == kUndoHeaderRecord) {
        FollowUndoHeaderRecord();
        return;
    }
    if (t == kUndoInsertMulti) return;
    if (t == kWrite8Record) {
        m_cursor.SkipRedoBytes(9, true);
        m_cursor.StepIfUsedUp(true);
        TakeRecordStartSnapshot();
        if (m_cursor.ConsumeRedoByteCounted() == kUndoInsertSingle) DispatchUndoInsertRecord();
        return;
    }
    m_cursor.UnreadRedoByte();
    if (!m_cursor.RedoBytesLeft()) m_cursor.CountedRedoStep();
    while (m_cursor.RedoBytesLeft() && !Stopped()) {
        TakeRecordStartSnapshot();
        const std::uint8_t b = m_cursor.ConsumeRedoByte();
        if (b == kUndoInsertSingle) {
            DispatchUndoInsertRecord();
            return;
        }
        if (b == kUndoInsertMulti) return;
    }
}

void RedoSchemaReader::FollowUndoHeaderRecord() {
    m_cursor.NoteFilePosition();
    const bool steppedFirst = !m_cursor.RedoBytesLeft();
    if (steppedFirst) m_cursor.CountedRedoStep();
    for (int i = 0; i < 52 && !Stopped(); ++i) {
        if (steppedFirst && !m_cursor.RedoBytesLeft()) return;
        TakeRecordStartSnapshot();
        const std::uint8_t b = m_cursor.ConsumeRedoByte();
        if (b == kUndoInsertSingle) {
            DispatchUndoInsertRecord();
            return;
        }
        if (b == kUndoInsertMulti) return;
        if (!steppedFirst) m_cursor.StepIfUsedUp(true);
    }
}

int RedoSchemaReader::DispatchUndoInsertRecord() {
    for (int guard = 0; guard < 4096; ++guard) {
        m_ullUndoTypeEndPos = 0;
        m_byUndoType = 0;
        m_cursor.NoteFilePosition();
        if (!ScanUndoInsertRecords()) return 0;
        const std::uint8_t h = m_cursor.ConsumeRedoByteCounted();
        std::uint8_t type = 0;
        if (IsInsertOrUpdateType(h) || h == 14) {
            type = h;
        } else if (h == kUndoInsertSingle) {
            // A new record begins at this byte.
            m_cursor.UnreadRedoByte();
            TakeRecordStartSnapshot();
            m_cursor.SkipRedoByte();
            if (!m_cursor.RedoBytesLeft()) m_cursor.CountedRedoStep();
            continue;
        } else if (IsUndoTypeByte(h)) {
            // A record of a type not filed here (an update of a delete-marked record, a type with other
            // compilation info): the byte after it is its undo number, not a type.
            return 0;
        } else {
            const std::uint8_t v = m_cursor.ConsumeRedoByteCounted();
            if ((IsInsertOrUpdateType(v) || v == 14) && h != 0) {
                type = v;
            } else if (v == kUndoInsertSingle) {
                m_cursor.UnreadRedoByte();
                TakeRecordStartSnapshot();
                m_cursor.SkipRedoByte();
                if (!m_cursor.RedoBytesLeft()) m_cursor.CountedRedoStep();
                continue;
            } else {
                m_cursor.UnreadRedoByte();  // the byte loop reads it next
                return 0;
            }
        }
        // Each record is handed on once, in stream order, even when a reader stepped back over it.
        const std::uint64_t key = (static_cast<std::uint64_t>(m_nRecStartOrdinal + 1) << 48) | m_ullRecStartPos;
        if (m_bDispatchedAny && key <= m_ullLastDispatchKey) return 0;
        m_bDispatchedAny = 1;
        m_ullLastDispatchKey = key;
        m_ullUndoTypeEndPos = m_cursor.File().Tell();
        m_byUndoType = type;
        if (!m_cursor.RedoBytesLeft()) m_cursor.CountedRedoStep();
        if (type == 14) return ScanDeleteMarkUndoRecord();
        return ScanInsertUpdateUndoRecord();
    }
    return 0;
}

}  // namespace velquor

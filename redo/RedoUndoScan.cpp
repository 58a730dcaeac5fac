// The undo record scan: walks the log's stream of record bytes from where the cursor stands to its end, byte by
// byte, finds the undo-insert redo records (0x94) that carry the undo records of row operations and hands each
// to the registration of its kind. Before each byte that could be a record's type byte it notes that byte's
// stream position (the record start); the file and offset the registrations store per row operation are worked
// out from it only when one is filed.
//
// The scan and the registrations read the stream through the walk, block by block in the log's order, from the
// place the schema scan's walk holds; only the definition loader is given the place through the cursor. The
// search for the next type byte looks at the rest of a block at once; the header reader that restarts at every
// 0x94 it meets reads byte by byte, as it must stop on each.
#include <algorithm>

#include "redo/EngineRedoPart.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

// The type bytes the undo record scan stops at: an undo-insert record, and in the search from a block's first
// record also the end of a multi-record group.
constexpr char kUndoInsertTypeBytes[] = {static_cast<char>(kUndoInsertSingle), static_cast<char>(kUndoInsertMulti)};
constexpr std::string_view kUndoInsertType(kUndoInsertTypeBytes, 1);
constexpr std::string_view kSearchEndTypes(kUndoInsertTypeBytes, 2);

bool IsInsertOrUpdateType(std::uint8_t t) { return t == 11 || t == 12 || t == 28; }

// Any undo record type byte: insert, update, update of a delete-marked record, delete-mark, with the
// compilation info (16 to 48) and the external-storage flag (128) on top.
bool IsUndoTypeByte(std::uint8_t t) { return (t & 0x0F) >= 11 && (t & 0x0F) <= 14 && (t & 0x40) == 0; }

}  // namespace

bool RedoSchemaReader::RecordStartPlace(RedoPlace& place, std::size_t* block) const {
    const RedoLogBlocks* blocks = m_walk.Blocks();
    return m_bRecStartNoted && blocks && blocks->BlockCount() > 0 &&
           blocks->PlaceNear(m_ullRecStart, std::min(m_nRecStartBlock, blocks->BlockCount() - 1), place, block);
}

void RedoSchemaReader::ScanUndoRecords() {
    m_bUndoScanStop = 0;
    const int outer = m_bScanInsideUndoWalk;
    m_bScanInsideUndoWalk = 1;
    RedoWalkScope scope(m_walk, m_cursor);
    const RedoLogBlocks* blocks = m_walk.Blocks();
    while (blocks && !m_walk.AtEnd()) {
        m_host.ProgressStep();
        if (Stopped()) break;
        while (m_walk.BytesLeft() && !Stopped()) {
            if (!SkipToRecordType(kUndoInsertType, true)) continue;
            TakeRecordStartSnapshot();
            std::uint8_t b = 0;
            if (!m_walk.Byte(b)) break;
            if (b == kUndoInsertSingle) DispatchUndoInsertRecord();
            if (m_bUndoScanStop) break;
        }
        if (m_bUndoScanStop || (m_bRedoNameLookup && m_bLookupNameRead) || m_walk.AtEnd()) break;
        // On to the block of the next LSN: its first-record-group offset tells whether a record begins in it.
        const std::size_t next = m_walk.Block() + 1;
        if (next >= blocks->BlockCount()) {
            m_walk.MarkEnd();  // the newest block was the last
            break;
        }
        m_walk.EnterBlock(next);
        if (blocks->Block(next).firstGroup != 0)
            ReadBlockFirstRecord();
        else
            m_walk.PassOverBlock();  // nothing begins here: the block is not examined
    }
    m_bScanInsideUndoWalk = outer;
}

bool RedoSchemaReader::SkipToRecordType(std::string_view types, bool noteStart) {
    const std::uint64_t left = m_walk.LeftInBlock();
    const std::string_view rest = m_walk.Ahead(static_cast<std::size_t>(left));
    if (rest.size() < left) return true;  // the byte by byte read says where the stream's bytes fail
    const std::size_t at = rest.find_first_of(types);
    const std::size_t skip = at == std::string_view::npos ? rest.size() : at;
    if (skip == 0) return true;
    if (noteStart) {
        // The record start stands where a byte by byte read would have left it: on the last byte passed over.
        m_walk.BytesInBlock(skip - 1);
        TakeRecordStartSnapshot();
        m_walk.BytesInBlock(1);
    } else {
        m_walk.BytesInBlock(skip);
    }
    return at != std::string_view::npos;
}

void RedoSchemaReader::ReadBlockFirstRecord() {
    TakeRecordStartSnapshot();
    std::uint8_t t = 0;
    if (!m_walk.Byte(t)) return;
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
        if (!m_walk.Bytes(9, true)) return;
        m_walk.StepIfUsedUp(true);
        TakeRecordStartSnapshot();
        std::uint8_t b = 0;
        if (m_walk.ByteAfterStep(true, b) && b == kUndoInsertSingle) DispatchUndoInsertRecord();
        return;
    }
    m_walk.Unread(1, true);
    m_walk.StepIfUsedUp(true);
    while (m_walk.BytesLeft() && !Stopped())
        if (SkipToRecordType(kSearchEndTypes, true) && UndoInsertEndsSearch()) return;
}

bool RedoSchemaReader::UndoInsertEndsSearch() {
    TakeRecordStartSnapshot();
    std::uint8_t b = 0;
    if (!m_walk.Byte(b)) return true;
    if (b == kUndoInsertSingle) {
        DispatchUndoInsertRecord();
        return true;
    }
    return b == kUndoInsertMulti;
}

void RedoSchemaReader::FollowUndoHeaderRecord() {
    const bool steppedFirst = !m_walk.BytesLeft();
    if (steppedFirst) m_walk.StepIfUsedUp(true);
    for (int i = 0; i < 52 && !Stopped(); ++i) {
        if (steppedFirst && !m_walk.BytesLeft()) return;
        if (UndoInsertEndsSearch()) return;
        if (!steppedFirst) m_walk.StepIfUsedUp(true);
    }
}

bool RedoSchemaReader::RestartAtUndoInsert() {
    // The byte just read is taken as the type byte of a new record: the snapshot moves onto it.
    std::uint8_t b = 0;
    if (!m_walk.Unread(1, true)) return false;
    TakeRecordStartSnapshot();
    if (!m_walk.ByteAfterStep(true, b)) return false;
    m_walk.StepIfUsedUp(true);
    return true;
}

int RedoSchemaReader::DispatchUndoInsertRecord() {
    for (int guard = 0; guard < 4096; ++guard) {
        m_ullUndoTypeEndPos = 0;
        m_byUndoType = 0;
        if (!ScanUndoInsertRecords()) return 0;
        std::uint8_t h = 0;
        if (!m_walk.ByteAfterStep(true, h)) return 0;  // the log ends inside the record
        std::uint8_t type = 0;
        if (IsInsertOrUpdateType(h) || h == 14) {
            type = h;
        } else if (h == kUndoInsertSingle) {
            if (!RestartAtUndoInsert()) return 0;
            continue;
        } else if (IsUndoTypeByte(h)) {
            // A record of a type not filed here (an update of a delete-marked record, a type with other
            // compilation info): the byte after it is its undo number, not a type.
            return 0;
        } else {
            std::uint8_t v = 0;
            if (!m_walk.ByteAfterStep(true, v)) return 0;
            if ((IsInsertOrUpdateType(v) || v == 14) && h != 0) {
                type = v;
            } else if (v == kUndoInsertSingle) {
                if (!RestartAtUndoInsert()) return 0;
                continue;
            } else {
                m_walk.Unread(1, true);  // the byte loop reads it next
                return 0;
            }
        }
        // Each record is handed on once, in stream order, even when a reader stepped back over it.
        RedoPlace start;
        if (!RecordStartPlace(start)) start = RedoPlace{};
        const std::uint64_t key = (static_cast<std::uint64_t>(start.file + 1) << 48) | start.offset;
        if (m_bDispatchedAny && key <= m_ullLastDispatchKey) return 0;
        m_bDispatchedAny = 1;
        m_ullLastDispatchKey = key;
        RedoPlace end;
        m_ullUndoTypeEndPos = m_walk.PlaceHere(end) ? end.offset : 0;
        m_byUndoType = type;
        m_walk.StepIfUsedUp(true);
        return type == 14 ? ScanDeleteMarkUndoRecord() : ScanInsertUpdateUndoRecord();
    }
    return 0;
}

}  // namespace velquor

// The search for an insert record that does not come right after its undo record.
//
// An insert writes its undo record in one mini-transaction and puts the row on its index page in the next one of
// the same thread. When the row does not fit its page, that second mini-transaction splits the page first: it
// allocates and creates the new page, copies half of the records to it (their bytes logged in one list-copy
// record), deletes them from the old page, inserts the node pointer of the new page into the parent page (a
// compact insert record of the same index, on a page that is not a leaf) and only then logs the row's compact
// insert record. The mini-transactions of other threads may also lie between the two.
//
// The search walks the log on from the record after the undo record, one byte position at a time and never
// back, and probes every position that holds a compact insert record's type byte by reading the record there as
// the row's insert record. It takes the first one that is the row's: a record of the table's clustered index
// (its index description fits the table), an ordinary record of a leaf page, whose key is the undo record's key
// and whose DB_ROLL_PTR is an insert roll pointer into the undo page the undo record was written on, and that no
// other filed operation has taken. Nothing but a record that passes every one of those tests is read as the row:
// the copied records, the node pointer, another row's record and the bytes of any other record fail them.
//
// The walk ends at the table's next filed operation of the same transaction (the row's record comes before the
// transaction's next undo record; another transaction's may come first): one whose undo record lies in the row's
// undo page (a transaction writes into undo pages of its own) or carries the next undo number. It ends too at
// kFollowingSearchLimit payload bytes, at the end of the log, or when the stop flag is set; every step moves on
// by one byte of the log's stream of record bytes, so it cannot run in place.
#include <algorithm>

#include "platform/Text.h"
#include "redo/RedoRecordReader.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {


// Where the search must end: the type byte of the table's next filed operation, when it has one.
struct SearchEnd {
    bool set = false;
    std::pair<int, std::uint64_t> place;
};

SearchEnd NextOperationPlace(const TableInfo& table, int index) {
    SearchEnd end;
    if (index < 0) return end;
    const auto next = static_cast<std::size_t>(index) + 1;
    if (next >= table.m_arrRecOffset.size() || next >= table.m_arrRecLogFile.size()) return end;
    const int file = RedoFileNumberOf(table.m_arrRecLogFile[next]);
    if (file < 0) return end;
    end.set = true;
    end.place = {file, table.m_arrRecOffset[next]};
    return end;
}

}  // namespace

bool RedoRecordReader::StartAtCursor() {
    m_bReadPlaced = false;
    const RedoLogBlocks* blocks = m_cursor.RedoBlocksOfLog();
    if (m_window.Blocks() != blocks) m_window.Use(blocks);
    if (!blocks) return false;
    const RedoPlace here{std::max(0, RedoFileNumberOf(m_cursor.LogSuffix())), m_cursor.File().Tell()};
    std::uint64_t pos = 0;
    // The cursor stands on a byte of a block, or just past the payload of the block whose last byte it read.
    if (!blocks->PositionOf(here, pos)) {
        if (here.offset == 0 || !blocks->PositionOf(RedoPlace{here.file, here.offset - 1}, pos)) return false;
        ++pos;
    }
    m_ullReadPos = pos;
    m_bReadPlaced = true;
    return true;
}

std::pair<int, std::uint64_t> RedoRecordReader::PlaceAt(std::uint64_t pos) const {
    const RedoLogBlocks* blocks = m_window.Blocks();
    RedoPlace p;
    if (blocks && blocks->PlaceOf(pos, p)) return {p.file, p.offset};
    if (blocks && pos > 0 && blocks->PlaceOf(pos - 1, p)) return {p.file, p.offset + 1};
    return {std::max(0, RedoFileNumberOf(m_cursor.LogSuffix())), m_cursor.File().Tell()};
}

RedoLogSpot RedoRecordReader::SpotAfter(std::uint64_t pos) const {
    const RedoLogBlocks* blocks = m_window.Blocks();
    RedoPlace p;
    if (blocks && pos > 0 && blocks->PlaceOf(pos - 1, p)) return RedoLogSpot{p.file, p.offset + 1};
    const auto [file, offset] = PlaceAt(pos);
    return RedoLogSpot{file, offset};
}

std::pair<int, std::uint64_t> RedoRecordReader::RedoRecordPlace() const {
    if (!m_bReadPlaced) return {std::max(0, RedoFileNumberOf(m_cursor.LogSuffix())), m_cursor.File().Tell()};
    return PlaceAt(m_ullReadPos);
}

bool RedoRecordReader::InsertRecordTakenByOther(const std::pair<int, std::uint64_t>& place) const {
    const auto it = m_mapTakenInsertRecords.find(place);
    return it != m_mapTakenInsertRecords.end() && it->second != m_nRecordIndex;
}

void RedoRecordReader::TakeInsertRecord(const std::pair<int, std::uint64_t>& place) {
    m_mapTakenInsertRecords.emplace(place, m_nRecordIndex);
}

bool RedoRecordReader::OperationOfThisTransactionAt(std::uint64_t pos) {
    // The type byte, the undo page (two compressed numbers), the undo record's length, its type and its undo
    // number: at most 5 + 5 + 2 + 1 + 11 bytes after the type byte.
    RedoByteReader r(m_window.At(pos, 32), 0);
    std::uint8_t type = 0;
    if (!r.Byte(type)) return true;  // the end of the log ends the search too
    if (type != kUndoInsertSingle && type != kUndoInsertMulti) return true;  // so does a record of another kind
    std::uint64_t space = 0, page = 0, undoNo = 0;
    // A record cut short by the end of the log is taken as the transaction's own: nothing of it can be read.
    if (!r.Compressed(space) || !r.Compressed(page) || !r.Skip(2 + 1) || !r.MuchCompressed(undoNo)) return true;
    return (space == m_insertUndo.m_nUndoSpace && page == m_insertUndo.m_nUndoPage) ||
           undoNo == m_insertUndo.m_ullUndoNo + 1;
}

void RedoRecordReader::ReadFollowingInsertRecords() {
    m_bRowRecordIdentified = false;
    if (!m_host.RecordTable()) {
        m_insertRow.m_strError = "no table is being read";
        return;
    }
    if (!m_bReadPlaced || m_ullReadPos >= m_window.Size()) {
        m_insertRow.m_strError = "the log ends after the undo record";
        return;
    }
    const std::uint64_t start = m_ullReadPos;
    int endIndex = m_nRecordIndex;
    SearchEnd end = NextOperationPlace(*m_host.RecordTable(), endIndex);
    if (end.set && end.place < RedoRecordPlace()) end.set = false;  // filed out of order: the limit alone bounds it
    const std::uint8_t insertRecType = m_byInsertRecType;
    // The error of the last probe that met what may have been the row's record but could not take it.
    std::string candidateError;
    const char* why = "the search limit";
    std::uint64_t walked = 0;
    bool found = false;
    m_nFollowUndoPage = m_insertUndo.m_nUndoPage;
    for (;; ++walked) {
        if (walked >= kFollowingSearchLimit) break;
        if (Stopped()) {
            why = "the stop of the run";
            break;
        }
        const std::uint64_t pos = start + walked;
        const std::string_view at = m_window.At(pos, 1);
        if (at.empty()) {
            why = "the end of the log";
            break;
        }
        const auto place = PlaceAt(pos);
        if (end.set && place >= end.place) {
            // Another transaction's operation may come before the row's record; the transaction's own next one
            // may not.
            if (place != end.place || OperationOfThisTransactionAt(pos)) {
                why = "the table's next operation";
                break;
            }
            end = NextOperationPlace(*m_host.RecordTable(), ++endIndex);
        }
        const auto type = static_cast<std::uint8_t>(at[0]);
        if (type != kCompInsert && type != kCompInsertSingle) continue;
        if (InsertRecordTakenByOther(place)) continue;
        // Probe the record from its type byte; whatever it turns out to be, the walk goes on one byte after it.
        m_ullReadPos = pos;
        if (ReadInsertRecordAtCursor()) {
            TakeInsertRecord(place);
            found = true;
            break;
        }
        if (m_bRowRecordIdentified) break;  // the row's record, not decodable
        // A record the walk goes on past, but whose reason is worth telling when nothing better is found.
        if (m_insertRow.m_strError.find("record before it") != std::string::npos ||
            m_insertRow.m_strError.find("undo page") != std::string::npos ||
            m_insertRow.m_strError.find("the log ends inside") != std::string::npos)
            candidateError = m_insertRow.m_strError;
        m_byInsertRecType = insertRecType;
    }
    m_nFollowUndoPage = -1;
    if (found || m_bRowRecordIdentified) return;
    m_ullReadPos = start;
    m_byInsertRecType = insertRecType;
    m_insertRow.m_bDecoded = false;
    m_insertRow.m_arrValues.clear();
    if (!candidateError.empty())
        m_insertRow.m_strError = candidateError;
    else
        m_insertRow.m_strError = Format("no insert record of the row follows its undo record up to %s (%llu bytes on)", why,
                                        static_cast<unsigned long long>(walked));
}

}  // namespace velquor

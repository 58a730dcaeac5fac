// The insert path of the redo reader: a filed insert read again from its undo-insert record, on through the
// compact insert record that follows it, to the row's column values (see RedoInsertRecord.h for the records).
//
// The records are read from the log's stream of record bytes (a window of it at a time, from the blocks in their
// order, so that any field may lie across block boundaries and across the log files) and parsed in memory with the
// bounded reader, each length checked against what the record holds. A record the end of the stream cuts short is
// said to be so; no byte past the end is read. A record that does not fit its table's definition, or
// whose leading bytes cannot be known, is not decoded: m_insertRow says why, and nothing is made up.
#include <algorithm>
#include <cstring>
#include <span>

#include "platform/ByteCursor.h"
#include "platform/MySqlValues.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "redo/RedoCompactRecord.h"
#include "redo/RedoRecordReader.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"
#include "schema/KeyOrder.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace {

constexpr std::uint32_t kMaxRecordBytes = 65536;  // a record is smaller than the largest page
constexpr std::uint16_t kMaxIndexFields = 1026;   // 1017 columns, the row id, DB_TRX_ID and DB_ROLL_PTR

// A field of the record being cut: its bytes (or NULL) and whether the record keeps it outside.
struct StoredField {
    std::string_view bytes;
    bool isNull = false;
    bool external = false;
};

bool IsStringKind(const std::string& t) {
    static const char* names[] = {"varchar", "char", "varbinary", "blob", "tinyblob", "mediumblob", "longblob",
                                  "text", "tinytext", "mediumtext", "longtext"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return t == n; });
}

// The number of bytes of a numeric key that tell its value: from the most significant, a zero byte only after
// a byte was counted; 0x80 (the sign bit of a small value) from the second one on, or as the last byte.
int SignificantBytes(const std::string& field) {
    int count = 0, seen80 = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(field[i]);
        const bool last = i + 1 == field.size();
        if (b == 0) {
            if (count > 0) ++count;
        } else if (b == 0x80) {
            if (++seen80 >= 2 || last) ++count;
        } else {
            ++count;
        }
    }
    return count;
}

// Cuts a compact record into its fields by the index description; every byte of its header and of its data
// must be accounted for.
bool CutCompactRecord(const std::string& rec, std::uint32_t extraSize, const std::vector<RedoIndexField>& fields,
                      std::vector<StoredField>& out, std::string& err) {
    std::vector<RedoFieldSpan> spans;
    if (!CutRedoCompactRecord(rec, extraSize, fields, RedoCut::Whole, spans, &err)) return false;
    out.assign(spans.size(), StoredField());
    for (std::size_t k = 0; k < spans.size(); ++k) {
        out[k].isNull = spans[k].isNull;
        out[k].external = spans[k].external;
        if (!spans[k].isNull) out[k].bytes = std::string_view(rec).substr(spans[k].offset, spans[k].length);
    }
    return true;
}

// Whether a record found further on in the log is the one an insert undo record describes: an ordinary record
// (status 0: not a node pointer of a page that is not a leaf) whose DB_ROLL_PTR, the field after DB_TRX_ID, has
// the insert flag (bit 55) and names the undo page (bits 16 to 47) the undo record was written on.
bool IsRowOfUndoPage(const RedoRecordImage& image, const std::vector<StoredField>& cut, std::size_t unique,
                     std::uint32_t undoPage) {
    if (image.m_nExtraSize < 5 || image.m_nExtraSize > image.m_strBytes.size()) return false;
    if ((static_cast<std::uint8_t>(image.m_strBytes[image.m_nExtraSize - 3]) & 7) != 0) return false;
    if (unique + 1 >= cut.size() || cut[unique + 1].isNull || cut[unique + 1].bytes.size() != 7) return false;
    const std::uint64_t roll = LoadBE(cut[unique + 1].bytes);
    return ((roll >> 55) & 1) == 1 && ((roll >> 16) & 0xFFFFFFFFu) == undoPage;
}

}  // namespace

std::optional<std::string> RedoRecordReader::TextKeyField(const tempColInfo* col, const std::string& f) {
    if (!col || !(IsStringKind(col->m_strType) || col->m_strType == "binary")) return std::nullopt;
    const bool binary = col->m_strType == "binary" || col->m_strType == "varbinary" || col->m_byType == kOwnBinary ||
                        col->m_byType == kOwnVarbinary || (col->m_byType >= kOwnBlob && col->m_byType <= kOwnLongBlob);
    if (binary) return BytesToDisplay(f);
    std::uint16_t collation = 0;
    if (m_host.RecordTable())
        for (const ColumnInfo* c = m_host.RecordTable()->m_pFirstColumn; c; c = c->m_pNext)
            if (c->m_strName == col->m_strName) {
                collation = c->m_nCollation;
                break;
            }
    return CharsetBytesToUtf8(f, collation);
}

void RedoRecordReader::ResetInsertPathState() {
    m_mapTakenInsertRecords.clear();
    m_arrRecordImages.clear();
    m_mapImageByOrigin.clear();
    m_mapUnplacedImage.clear();
    m_mapImageByRecord.clear();
    // The last insert record read describes the clustered index to the update path: never another table's.
    m_insertRecord = RedoCompactInsert();
    m_ullPrevUndoNo = 0;
    ClearKeyLists();
    m_arrRowOpKinds.clear();
    m_bRecordPass = 0;
    m_host.ClearRecordBuffers();
    ResetUpdatePathState();
}

void RedoRecordReader::ClearKeyLists() {
    m_arrInsKeyLens.clear();
    m_arrInsNumKeyLens.clear();
    m_arrInsStrKeyLens.clear();
    m_lstInsKeyTexts.clear();
    m_lstInsKeyValues.clear();
}

void RedoRecordReader::ForgetKeyValue() {
    m_ullKeyValue = 0;
    m_nNullBitmapBytes = 0;
    m_strKeyText.clear();
}

void RedoRecordReader::ForgetOperationMarks() {
    m_bKeepPrevVarLens = 0;
    m_bSeenUndoType28 = 0;
    m_bUndoInsertSeen = 0;
    m_bNewTransaction = 0;
}

void RedoRecordReader::ApplyUpdateValues(std::vector<int> fieldNos, std::vector<std::string> texts) {
    m_bApplyUpdValues = 1;
    m_arrUpdFieldNos = std::move(fieldNos);
    m_nUpdValuesLeft = static_cast<int>(texts.size());
    m_arrUpdValueTexts = std::move(texts);
}

void RedoRecordReader::ResetUpdateValues() {
    m_bApplyUpdValues = 0;
    m_nUpdFieldIndex = m_nUpdFieldsMatched = m_nUpdFieldsLeft = m_nCurUpdFieldNo = m_nUpdValuesLeft = 0;
    m_arrUpdValueTexts.clear();
}

bool RedoRecordReader::FirstRedoOperationIsInsert(const TableInfo& table) {
    if (table.m_arrRecLogFile.empty() || table.m_arrRecState1.empty() || table.m_arrRecState1[0] == 0) return false;
    const std::string& digit = table.m_arrRecLogFile[0];
    if (RedoFileNumberOf(digit) < 0) return false;
    std::string folder = RedoFolderOf(m_host.LogFilePath());
    if (folder.empty()) folder = m_host.DataFolderPath();
    ReadOnlyFile f(16);
    if (!f.Open(folder + "ib_logfile" + digit)) return false;
    f.Seek(table.m_arrRecState1[0] - 1);
    return f.ReadByte() == 11;
}

void RedoRecordReader::DecodeUndoInsertRecord(std::uint16_t wTableTag) {
    m_insertRow = RedoInsertRow();
    m_strDroppedTable.clear();
    m_bRecHeaderRead = 0;
    m_bMultiRecUndo = 0;
    TableInfo* table = m_host.RecordTable();
    if (!table) {
        m_insertRow.m_strError = "no table is being read";
        return;
    }
    if (!StartAtCursor()) {
        m_insertRow.m_strError = "the filed operation does not lie in a block of the log";
        return;
    }
    // The type byte, the undo page (two compressed numbers) and the undo record's length come first; the record
    // itself is read once its length is known.
    constexpr std::size_t kUndoHead = 1 + 5 + 5 + 2;
    RedoByteReader head(m_window.At(m_ullReadPos, kUndoHead), 0);
    std::uint8_t redoType = 0;
    if (!head.Byte(redoType)) {
        m_insertRow.m_strError = "the log ends before the filed operation";
        return;
    }
    if (redoType != kUndoInsertSingle && redoType != kUndoInsertMulti) {
        m_insertRow.m_strError = Format("the filed operation is not an undo-insert record (type %u)", redoType);
        return;
    }
    if (redoType == kUndoInsertMulti) m_bMultiRecUndo = 1;
    m_insertUndo = RedoInsertUndo();
    m_insertUndo.m_byRedoType = redoType;
    std::uint64_t undoSpace = 0, undoPage = 0, undoLength = 0;
    const bool headRead = head.Compressed(undoSpace) && head.Compressed(undoPage) && head.Fixed(2, undoLength);
    m_insertUndo.m_nUndoSpace = static_cast<std::uint32_t>(undoSpace);
    m_insertUndo.m_nUndoPage = static_cast<std::uint32_t>(undoPage);
    const auto length = static_cast<std::size_t>(undoLength);
    const std::string_view bytes = headRead ? m_window.At(m_ullReadPos, head.At() + length) : std::string_view();
    if (!headRead || bytes.size() < head.At() + length) {
        m_insertRow.m_strError = "the log ends inside the undo record";
        return;
    }
    const std::string undo(bytes.substr(head.At(), length));
    m_ullReadPos += head.At() + length;
    std::size_t i = 1;
    if (length < 3 || !ParseRedoMuchCompressed(undo, i, m_insertUndo.m_ullUndoNo) ||
        !ParseRedoMuchCompressed(undo, i, m_insertUndo.m_ullTableId)) {
        m_insertRow.m_strError = Format("an undo record of %zu bytes too short for its undo number and table id", length);
        return;
    }
    const std::uint8_t type = static_cast<std::uint8_t>(undo[0]);
    m_insertUndo.m_byUndoType = type;
    m_insertUndo.m_strRest = undo.substr(i);

    if (type == 11) {
        m_ullUndoNo = m_insertUndo.m_ullUndoNo;
        if (m_insertUndo.m_ullTableId != table->m_ullTableId) {
            m_insertRow.m_strError = Format("the undo record belongs to table id %llu",
                                            static_cast<unsigned long long>(m_insertUndo.m_ullTableId));
            return;
        }
        if (m_nRecordIndex == 0) {
            m_ullPrevUndoNo = m_ullUndoNo;
        } else if (m_ullUndoNo == m_ullPrevUndoNo + 1) {
            m_bNewTransaction = 0;
        } else if (m_ullUndoNo == 0) {
            m_bNewTransaction = 1;
        }
        // The key fields: one per unique field of the clustered index (the row id when the table has no key).
        std::size_t keys = 0;
        for (const tempColInfo& c : m_host.RecordColumns())
            if (c.m_bKey) ++keys;
        if (keys == 0) keys = 1;
        std::size_t at = 0;
        const std::string& rest = m_insertUndo.m_strRest;
        for (std::size_t k = 0; k < keys; ++k) {
            std::uint64_t len = 0;
            if (!ParseRedoCompressed(rest, at, len) || len > rest.size() - at) {
                m_insertRow.m_strError = Format("the undo record ends inside key field %zu", k + 1);
                return;
            }
            m_insertUndo.m_arrKeyFields.push_back(rest.substr(at, static_cast<std::size_t>(len)));
            at += static_cast<std::size_t>(len);
        }
        ParseInsertUndoRecord();
        return;
    }

    // Updates and delete marks are read by the update path, whatever came before them: after the log has wrapped,
    // the INSERT of their row may have been written over, and what the log holds of the row is still listed.
    // The undo type is the low four bits; 16 times the update's compilation info and the flag 128 of a value
    // stored outside the record come on top. 13 updates a delete-marked record (the row comes back).
    const std::uint8_t base = type & 0x0F;
    if (base != 14 && base != 12 && base != 13) return;
    if (base == 14) {
        m_ullUndoNo = m_insertUndo.m_ullUndoNo;
        ProcessDeleteMarkRecord(wTableTag, table->m_nColumnCount);
        return;
    }
    if (base == 13) {
        if (m_insertUndo.m_ullTableId == table->m_ullTableId) ReadReinsertedRow();
        return;
    }
    m_arrRowOpKinds.push_back("Update");
    m_bUndoInsertSeen = 1;
    if (m_insertUndo.m_ullTableId != table->m_ullTableId) return;
    if ((type >> 4) & 1)  // no ordering field changes
        ParseUndoUpdateRecordCmpl();
    else
        ParseUndoUpdateRecord();
}

void RedoRecordReader::ParseInsertUndoRecord() {
    m_arrKeyColOrdinals.clear();
    m_arrKeyValueLens.clear();
    m_arrUndoKeyValues.clear();
    m_arrUndoKeyNumbers.clear();
    m_arrUndoKeyTexts.clear();
    m_arrUndoKeyValueTexts.clear();
    m_arrInsKeyLens.clear();
    m_nKeyValueLen = 0;
    m_byRecFieldCount = 0;

    // The key columns in key order, or nothing when the row id stands in their place.
    std::vector<const tempColInfo*> keyCols;
    for (const tempColInfo& c : m_host.RecordColumns())
        if (c.m_bKey) keyCols.push_back(&c);
    const std::vector<std::string>& fields = m_insertUndo.m_arrKeyFields;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string& f = fields[k];
        const tempColInfo* col = k < keyCols.size() ? keyCols[k] : nullptr;
        const auto len = static_cast<std::uint8_t>(std::min<std::size_t>(f.size(), 255));
        m_byRecFieldCount = len;
        m_arrInsKeyLens.push_back(len);
        m_arrKeyColOrdinals.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(k, 255)));  // its column's position
        if (std::optional<std::string> text = TextKeyField(col, f)) {
            const std::string t = std::move(*text);
            m_arrInsStrKeyLens.push_back(len);
            m_nKeyValueLen = static_cast<int>(f.size());
            m_arrKeyValueLens.push_back(m_nKeyValueLen);
            m_strKeyText = t;
            m_lstInsKeyTexts.push_back(t);
            m_arrUndoKeyTexts.push_back(t);
            m_arrUndoKeyValueTexts.push_back(t);
            m_insertRow.m_arrKeyTexts.push_back(t);
            continue;
        }
        m_arrInsNumKeyLens.push_back(len);
        if (f.size() > 8) continue;  // not a number of 64 bits: kept as bytes only
        const std::uint64_t v = LoadBE(f);
        m_ullKeyValue = v;
        const std::string hex = Format("%llx", static_cast<unsigned long long>(v));  // every bit of the key
        m_lstInsKeyValues.push_back(v);
        m_arrUndoKeyValues.push_back(v);
        m_arrUndoKeyValueTexts.push_back(hex);
        m_insertRow.m_arrKeyTexts.push_back(hex);
        m_arrKeyValueBytes.clear();
        for (std::size_t b = 0; b < f.size(); ++b) m_arrKeyValueBytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        m_nKeyValueLen = SignificantBytes(f);
        m_arrKeyValueLens.push_back(m_nKeyValueLen);
        m_arrUndoKeyNumbers.push_back(UndoKeyNumber(f));
    }
    m_nKeyFieldCount = static_cast<int>(keyCols.size());

    // The record that follows: after an undo-insert record that was not alone in its mini-transaction, the
    // mini-transaction's end comes first.
    if (m_bMultiRecUndo) {
        const std::string_view b = m_window.At(m_ullReadPos, 1);
        if (!b.empty() && static_cast<std::uint8_t>(b[0]) == kMultiRecEnd) ++m_ullReadPos;
    }
    const std::uint64_t afterUndo = m_ullReadPos;
    const auto place = RedoRecordPlace();
    const std::string_view at = m_window.At(afterUndo, 1);
    const std::uint8_t next = at.empty() ? 0 : static_cast<std::uint8_t>(at[0]);
    if (!at.empty() && (next == kCompInsert || next == kCompInsertSingle) && !InsertRecordTakenByOther(place)) {
        m_insertRecord = RedoCompactInsert();
        m_insertRecord.m_byType = next;
        m_insertRecord.m_place = place;
        m_bRowRecordIdentified = false;
        m_bInsertRecordCut = false;
        ++m_ullReadPos;
        SkipInsertRecordAddress();
        if (m_insertRow.m_bDecoded) {
            TakeInsertRecord(place);
            return;
        }
        if (m_bRowRecordIdentified || m_bInsertRecordCut) return;
        // Not the row's record (another index's, another row's): the row's may come further on. When the search
        // finds none, what was wrong with this one is the better reason.
        const std::string directError = m_insertRow.m_strError;
        m_ullReadPos = afterUndo;
        ReadFollowingInsertRecords();
        if (!m_insertRow.m_bDecoded && !m_bRowRecordIdentified)
            m_insertRow.m_strError = directError;
        return;
    }
    ReadFollowingInsertRecords();
    if (!m_insertRow.m_bDecoded && m_insertRow.m_strError.empty())
        m_insertRow.m_strError = Format("the record after the undo record is not its insert record (type %u)", next);
}

bool RedoRecordReader::ReadInsertRecordAtCursor() {
    m_insertRow.m_strError.clear();
    m_insertRow.m_bDecoded = false;
    m_bRowRecordIdentified = false;
    const auto place = RedoRecordPlace();
    const std::string_view at = m_window.At(m_ullReadPos, 1);
    if (at.empty()) {
        m_insertRow.m_strError = "the log ends before the record";
        return false;
    }
    const auto type = static_cast<std::uint8_t>(at[0]);
    ++m_ullReadPos;
    m_bInsertRecordCut = false;
    if (type != kCompInsert && type != kCompInsertSingle) {
        m_insertRow.m_strError = Format("not a compact insert record (type %u)", type);
        return false;
    }
    m_insertRecord = RedoCompactInsert();
    m_insertRecord.m_byType = type;
    m_insertRecord.m_place = place;
    SkipInsertRecordAddress();
    return m_insertRow.m_bDecoded;
}

void RedoRecordReader::InsertRecordCutByEnd(bool indexRead) {
    // Before its index's field counts are read, the bytes may be any record's (the search probes every byte that
    // could be a type byte), so the search does not take that for the reason the row was not found; once the
    // counts fit the table's index, it does.
    m_insertRow.m_strError = indexRead ? "the log ends inside the insert record"
                                       : "the end of the log cuts the record short before its index's field counts";
    m_bInsertRecordCut = true;
}

void RedoRecordReader::SkipInsertRecordAddress() {
    RedoByteReader r(m_window.At(m_ullReadPos, 5 + 5), 0);
    std::uint64_t space = 0, page = 0, stored = 0;
    std::uint8_t length = 0;
    if (!r.Compressed(space, &stored, &length) || !r.Compressed(page)) {
        InsertRecordCutByEnd(false);
        return;
    }
    m_byInsertRecType = static_cast<std::uint8_t>(stored >> (8 * (length - 1)));  // the space number's first byte
    m_insertRecord.m_nSpace = static_cast<std::uint32_t>(space);
    m_insertRecord.m_nPage = static_cast<std::uint32_t>(page);
    m_ullReadPos += r.At();
    ReadRecordLengthHeader();
}

void RedoRecordReader::ReadRecordLengthHeader() {
    RedoCompactInsert& r = m_insertRecord;
    RedoByteReader counts(m_window.At(m_ullReadPos, 4), 0);
    std::uint64_t fieldCount = 0, unique = 0;
    if (!counts.Fixed(2, fieldCount) || !counts.Fixed(2, unique)) {
        InsertRecordCutByEnd(false);
        return;
    }
    m_ullReadPos += 4;
    const auto n = static_cast<std::uint16_t>(fieldCount);
    r.m_nUnique = static_cast<std::uint16_t>(unique);
    if (n == 0 || n > kMaxIndexFields || r.m_nUnique == 0 || r.m_nUnique > n) {
        m_insertRow.m_strError = Format("an insert record whose index has %u fields, %u of them unique", n, r.m_nUnique);
        return;
    }
    const std::size_t keys = std::max<std::size_t>(1, m_insertUndo.m_arrKeyFields.size());
    if (r.m_nUnique != keys) {
        m_insertRow.m_strError = Format("the insert record's index has %u unique fields, its undo record %zu: it is "
                                        "not the table's clustered index",
                                        r.m_nUnique, keys);
        return;
    }
    if (m_nFollowUndoPage >= 0) {
        // Searching further on: what is not an index of the table's fields is passed over before its bytes are read.
        std::size_t keyCols = 0;
        const auto& cols = m_host.RecordColumns();
        for (const tempColInfo& c : cols)
            if (c.m_bKey) ++keyCols;
        if (n != RecordFieldsOf(cols).count) {
            m_insertRow.m_strError = Format("an insert record of an index of %u fields", n);
            return;
        }
    }
    const std::string_view lengths = m_window.At(m_ullReadPos, 2 * std::size_t{n});
    if (lengths.size() < 2 * std::size_t{n}) {
        InsertRecordCutByEnd(true);
        return;
    }
    m_ullReadPos += lengths.size();
    r.m_arrFields.clear();
    for (std::size_t k = 0; k < n; ++k) {
        const auto v = static_cast<unsigned>(LoadBE(lengths, 2 * k, 2));
        RedoIndexField f;
        f.m_bNotNull = (v & 0x8000) != 0;
        const unsigned len = v & 0x7FFF;
        f.m_bLong = len == 0x7FFF;
        f.m_nFixedLength = static_cast<std::uint16_t>(len == 0x7FFF ? 0 : len);
        r.m_arrFields.push_back(f);
    }
    SkipInsertRecordPrefix();
}

void RedoRecordReader::SkipInsertRecordPrefix() {
    RedoCompactInsert& r = m_insertRecord;
    // The cursor record's offset, the end segment's length, then the info bits, the header size and the
    // mismatch index when they are written: at most 2 + 5 + 1 + 5 + 5 bytes before the record's bytes.
    RedoByteReader p(m_window.At(m_ullReadPos, 2 + 5 + 1 + 5 + 5), 0);
    std::uint64_t cursorOffset = 0, endSegment = 0, infoBits = 0, extraSize = 0, mismatch = 0;
    bool read = p.Fixed(2, cursorOffset) && p.Compressed(endSegment);
    r.m_nCursorOffset = static_cast<std::uint16_t>(cursorOffset);
    r.m_bExtraInfo = (endSegment & 1) != 0;
    if (read && r.m_bExtraInfo) {
        read = p.Fixed(1, infoBits) && p.Compressed(extraSize) && p.Compressed(mismatch);
        r.m_byInfoBits = static_cast<std::uint8_t>(infoBits);
        r.m_nExtraSize = static_cast<std::uint32_t>(extraSize);
        r.m_nMismatch = static_cast<std::uint32_t>(mismatch);
    }
    const std::uint64_t tail = endSegment >> 1;
    if (!read) {
        InsertRecordCutByEnd(true);
        return;
    }
    m_ullReadPos += p.At();
    if (tail == 0 || tail > kMaxRecordBytes || r.m_nExtraSize >= kMaxRecordBytes || r.m_nMismatch >= kMaxRecordBytes) {
        m_insertRow.m_strError = Format("an insert record of %llu logged bytes, header %u, mismatch %u",
                                        static_cast<unsigned long long>(tail), r.m_nExtraSize, r.m_nMismatch);
        return;
    }
    const std::string_view bytes = m_window.At(m_ullReadPos, static_cast<std::size_t>(tail));
    if (bytes.size() < tail) {
        InsertRecordCutByEnd(true);
        return;
    }
    m_ullReadPos += bytes.size();
    r.m_strTail = std::string(bytes);
    ParseCompactInsertRecordBody();
}

void RedoRecordReader::ParseCompactInsertRecordBody() {
    const RedoCompactInsert& r = m_insertRecord;
    std::size_t nullable = 0;
    bool allFixed = true;
    for (const auto& f : r.m_arrFields) {
        if (!f.m_bNotNull) ++nullable;
        if (f.m_nFixedLength == 0) allFixed = false;
    }
    m_nNullBitmapBytes = static_cast<int>((nullable + 7) / 8);
    std::string key;
    for (const std::string& k : m_insertUndo.m_arrKeyFields) key += k;
    const std::string& tail = r.m_strTail;
    const std::uint64_t page = r.PageKey();

    // The record's leading bytes, from each record they may have come from, in turn.
    struct Source {
        RedoRecordImageView image;
        bool keyOnly;           // no record: the key of the undo record
        std::size_t candidate;  // an image whose offset is learnt from this record, or npos
        bool reread;            // the image this very record gave when it was read before
    };
    constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::vector<Source> sources;
    const std::size_t stored = m_mapImageByRecord.Find(m_nRecordIndex);
    const bool known = stored != RedoImageByRecord::kNone;
    if (known) sources.push_back({m_arrRecordImages[stored], false, npos, true});
    // The record before it as the log rebuilds its page, when the log follows the page there: its leading bytes
    // are the ones this record lacks.
    RedoRecordImage rebuilt;
    if (const RedoRecordPrefixes* prefixes = m_host.RecordPrefixes();
        !known && prefixes && r.m_place.first >= 0 &&
        prefixes->Find(RedoPlace{r.m_place.first, r.m_place.second}, rebuilt.m_strBytes, rebuilt.m_nExtraSize)) {
        rebuilt.m_ullPageKey = page;
        rebuilt.m_nRecordIndex = m_nRecordIndex;
        rebuilt.m_strBytes += tail;
        sources.push_back({RedoRecordImageView(rebuilt), false, npos, true});  // whole: taken as it is
    }
    if (r.m_nCursorOffset == kCompactInfimum) sources.push_back({InfimumImage(), false, npos, false});
    const auto byOrigin = m_mapImageByOrigin.find({page, r.m_nCursorOffset});
    if (byOrigin != m_mapImageByOrigin.end()) sources.push_back({m_arrRecordImages[byOrigin->second], false, npos, false});
    const auto unplaced = m_mapUnplacedImage.find(page);
    std::size_t candidate = npos;
    if (unplaced != m_mapUnplacedImage.end() && m_arrRecordImages.Origin(unplaced->second) < 0 &&
        m_arrRecordImages.RecordIndex(unplaced->second) != m_nRecordIndex) {
        candidate = unplaced->second;
        sources.push_back({m_arrRecordImages[candidate], false, candidate, false});
    }
    // The row inserted before it into another page: rows inserted in key order follow each other, and when a
    // page splits its records move to the new page unchanged but for their headers.
    if (!m_arrRecordImages.empty() && m_arrRecordImages.size() - 1 != candidate &&
        m_arrRecordImages.RecordIndex(m_arrRecordImages.size() - 1) != m_nRecordIndex &&
        byOrigin == m_mapImageByOrigin.end())
        sources.push_back({m_arrRecordImages.back(), false, m_arrRecordImages.size() - 1, false});
    sources.push_back({RedoRecordImageView(), true, npos, false});

    std::string lastError = "its first bytes are those of the record before it on the page, which was not read";
    std::vector<StoredField> cut;
    for (const Source& s : sources) {
        RedoRecordImage image;
        image.m_ullPageKey = page;
        image.m_nRecordIndex = m_nRecordIndex;
        if (s.reread) {
            // Read before: the record as it was rebuilt then, when the log still ends it the same way.
            const std::string_view b = s.image.m_strBytes;
            if (b.size() < tail.size() || b.compare(b.size() - tail.size(), tail.size(), tail) != 0) continue;
            if (r.m_bExtraInfo && (b.size() != r.m_nMismatch + tail.size() || s.image.m_nExtraSize != r.m_nExtraSize))
                continue;
            image = s.image.Copy();
        } else if (r.m_bExtraInfo && r.m_nMismatch == 0) {
            image.m_nExtraSize = r.m_nExtraSize;
            image.m_strBytes = tail;
        } else if (!s.keyOnly) {
            const std::string_view b = s.image.m_strBytes;
            std::size_t mismatch;
            if (r.m_bExtraInfo) {
                if (s.image.m_nExtraSize != r.m_nExtraSize || b.size() < r.m_nMismatch) continue;
                mismatch = r.m_nMismatch;
                image.m_nExtraSize = r.m_nExtraSize;
            } else {
                // Same header size and record size as the record before it.
                if (b.size() < tail.size()) continue;
                mismatch = b.size() - tail.size();
                image.m_nExtraSize = s.image.m_nExtraSize;
            }
            image.m_strBytes.assign(b.substr(0, mismatch));
            image.m_strBytes += tail;
        } else {
            // Only the key: a record without null flags and lengths (a 5-byte header), whose leading data bytes
            // lie within the key.
            std::size_t size = 0, mismatch = 0;
            if (r.m_bExtraInfo) {
                if (r.m_nExtraSize != 5) continue;
                mismatch = r.m_nMismatch;
                size = mismatch + tail.size();
            } else {
                if (!allFixed || nullable != 0) continue;
                size = 5;
                for (const auto& f : r.m_arrFields) size += f.m_nFixedLength;
                if (tail.size() > size) continue;
                mismatch = size - tail.size();
            }
            if (mismatch < 5 || mismatch - 5 > key.size()) continue;
            image.m_nExtraSize = 5;
            image.m_strBytes = std::string(5, '\0') + key.substr(0, mismatch - 5) + tail;
            image.m_strBytes[0] = static_cast<char>(r.m_byInfoBits & 0xF0);
        }
        if (r.m_bExtraInfo && image.m_nExtraSize >= 5 && image.m_nExtraSize <= image.m_strBytes.size()) {
            // The logged info and status bits are the record's own, whatever header bytes came from the record
            // before it (the infimum's status, for one).
            char& info = image.m_strBytes[image.m_nExtraSize - 5];
            info = static_cast<char>((info & 0x0F) | (r.m_byInfoBits & 0xF0));
            char& status = image.m_strBytes[image.m_nExtraSize - 3];
            status = static_cast<char>((status & ~7) | (r.m_byInfoBits & 7));
        }
        // The rebuilt record must be cut into exactly its fields and hold the undo record's key.
        std::string err;
        if (!CutCompactRecord(image.m_strBytes, image.m_nExtraSize, r.m_arrFields, cut, err)) {
            lastError = err;
            continue;
        }
        bool keyMatches = cut.size() >= m_insertUndo.m_arrKeyFields.size();
        for (std::size_t k = 0; keyMatches && k < m_insertUndo.m_arrKeyFields.size(); ++k)
            keyMatches = !cut[k].isNull && cut[k].bytes == m_insertUndo.m_arrKeyFields[k];
        if (!keyMatches) {
            lastError = "the record's key is not the key of its undo record";
            continue;
        }
        if (m_nFollowUndoPage >= 0 && !IsRowOfUndoPage(image, cut, r.m_nUnique, static_cast<std::uint32_t>(m_nFollowUndoPage))) {
            lastError = "a record of the row's key whose roll pointer names another undo page, or that is not a leaf's";
            continue;
        }
        m_bRowRecordIdentified = true;
        m_recordImage = image;
        DecodeRecordColumns();
        if (!m_insertRow.m_bDecoded || known) return;
        // Keep the record for the records inserted after it, and learn where the one before it lies.
        if (s.candidate != npos) {
            if (m_arrRecordImages.PageKey(s.candidate) == page) {
                m_arrRecordImages.SetOrigin(s.candidate, r.m_nCursorOffset);
                m_mapImageByOrigin[{page, r.m_nCursorOffset}] = s.candidate;
            } else {
                // Its copy on this page.
                RedoRecordImageView moved = m_arrRecordImages[s.candidate];
                moved.m_ullPageKey = page;
                moved.m_nOrigin = r.m_nCursorOffset;
                moved.m_nRecordIndex = -1;
                m_arrRecordImages.push_back(moved);
                m_mapImageByOrigin[{page, r.m_nCursorOffset}] = m_arrRecordImages.size() - 1;
            }
        }
        m_arrRecordImages.push_back(image);
        const std::size_t index = m_arrRecordImages.size() - 1;
        m_mapUnplacedImage[page] = index;
        m_mapImageByRecord.Set(m_nRecordIndex, index);
        return;
    }
    m_insertRow.m_strError = lastError;
}

void RedoRecordReader::DecodeRecordColumns() {
    const RedoCompactInsert& r = m_insertRecord;
    const RedoRecordImage& image = m_recordImage;
    m_insertRow.m_arrValues.clear();
    m_insertRow.m_bDecoded = false;

    std::vector<StoredField> cut;
    std::string err;
    if (!CutCompactRecord(image.m_strBytes, image.m_nExtraSize, r.m_arrFields, cut, err)) {
        m_insertRow.m_strError = err;
        return;
    }
    // The index's fields and the definition's columns: the key fields (or the row id), DB_TRX_ID, DB_ROLL_PTR,
    // then the other columns in definition order.
    const auto& cols = m_host.RecordColumns();
    std::size_t keyCols = 0;
    for (const tempColInfo& c : cols)
        if (c.m_bKey) ++keyCols;
    const RecordFields layout = RecordFieldsOf(cols);
    const std::size_t unique = layout.unique;
    const std::size_t expected = layout.count;
    if (r.m_arrFields.size() != expected || r.m_nUnique != unique) {
        m_insertRow.m_strError = Format("the record has %zu fields, %u of them unique; the table's definition gives "
                                        "%zu and %zu",
                                        r.m_arrFields.size(), r.m_nUnique, expected, unique);
        return;
    }
    if (r.m_arrFields[unique].m_nFixedLength != 6 || r.m_arrFields[unique + 1].m_nFixedLength != 7 ||
        (keyCols == 0 && r.m_arrFields[0].m_nFixedLength != 6)) {
        m_insertRow.m_strError = "the record's system fields are not those of a clustered index";
        return;
    }
    auto fieldOf = [&](std::size_t j) { return layout.fieldOf[j]; };

    // Each column's decoder, with its character set and members from the table's definition.
    const bool mysql8 = m_host.ServerIsMySql8();
    std::vector<RedoColumnType> types(cols.size());
    for (std::size_t j = 0; j < cols.size(); ++j) {
        const tempColInfo& c = cols[j];
        const ColumnInfo* def = nullptr;
        if (m_host.RecordTable())
            for (const ColumnInfo* d = m_host.RecordTable()->m_pFirstColumn; d; d = d->m_pNext)
                if (d->m_strName == c.m_strName) {
                    def = d;
                    break;
                }
        types[j] = ClassifyRedoColumn(c.m_byType, mysql8, c.m_strAttr, c.m_nLength, c.m_nScale,
                                      def ? def->m_nCollation : 0, def && !def->m_arrValues.empty() ? &def->m_arrValues : nullptr);
        const RedoIndexField& f = r.m_arrFields[fieldOf(j)];
        const RedoValueKind k = types[j].kind;
        const bool variableKind = k == RedoValueKind::Varchar || k == RedoValueKind::Blob || k == RedoValueKind::Geometry ||
                                  k == RedoValueKind::Json;
        if ((types[j].width > 0 && f.m_nFixedLength != types[j].width) || (variableKind && f.m_nFixedLength != 0) ||
            (k == RedoValueKind::Decimal && f.m_nFixedLength == 0)) {
            m_insertRow.m_strError = Format("column %s (%s) is stored in %u bytes%s, its definition's type takes %d",
                                            c.m_strName.c_str(), c.m_strType.c_str(), f.m_nFixedLength,
                                            f.m_nFixedLength ? "" : " (variable)", types[j].width);
            return;
        }
    }

    // The row's facts: the header's info bits and heap number, DB_TRX_ID and DB_ROLL_PTR.
    const std::size_t origin = image.m_nExtraSize;
    const auto be = [](std::string_view b) { return LoadBE(b); };
    m_nRecHeapNo = static_cast<int>(be(std::string_view(image.m_strBytes).substr(origin - 5, 3)));
    m_ullTrxIdOfRow = be(cut[unique].bytes);
    m_ullRollPtr = be(cut[unique + 1].bytes);
    m_insertRow.m_ullTrxId = m_ullTrxIdOfRow;
    m_insertRow.m_ullRollPtr = m_ullRollPtr;
    m_insertRow.m_byInfoBits = static_cast<std::uint8_t>(static_cast<std::uint8_t>(image.m_strBytes[origin - 5]) & 0xF0);

    // The null flags of the nullable columns, by their ordinals.
    const std::span<std::uint8_t> nullFlags = m_host.NullFlags();
    std::fill(nullFlags.begin(), nullFlags.end(), std::uint8_t{0});
    for (std::size_t j = 0; j < cols.size(); ++j)
        if (cut[fieldOf(j)].isNull && cols[j].m_nNullBit >= 0 &&
            static_cast<std::size_t>(cols[j].m_nNullBit) < nullFlags.size())
            nullFlags[cols[j].m_nNullBit] = 1;

    m_nUpdFieldIndex = 0;
    m_nUpdFieldsMatched = 0;
    m_nUpdFieldsLeft = static_cast<int>(m_arrUpdFieldNos.size());
    // An off-page value of this record is found by the record's page and place in the log (its reference may
    // still be zero); the decoders of other records must not take it for theirs.
    m_ullExternalPageKey = r.PageKey();
    m_externalRecordSpot = SpotAfter(m_ullReadPos);
    {
        std::vector<RedoFieldExtent> extents;
        for (const StoredField& f : cut) extents.push_back({f.bytes.size(), f.external});
        SetExternalFields(extents, layout.fieldOf);
    }
    struct ForgetPage {
        std::uint64_t& key;
        ~ForgetPage() { key = 0; }
    } forgetPage{m_ullExternalPageKey};
    for (std::size_t j = 0; j < cols.size() && !Stopped(); ++j) {
        const StoredField& f = cut[fieldOf(j)];
        std::string valueError;
        RedoValue v = DecodeRedoColumnValue(cols[j], static_cast<int>(j), types[j], f.bytes, f.isNull, f.external, valueError);
        if (!valueError.empty()) {
            m_insertRow.m_strError = "column " + cols[j].m_strName + ": " + valueError;
            m_insertRow.m_arrValues.clear();
            return;
        }
        m_insertRow.m_arrValues.push_back(std::move(v));
    }
    if (Stopped()) {
        m_insertRow.m_strError = "stopped";
        m_insertRow.m_arrValues.clear();
        return;
    }
    if (!m_arrRebuiltRefs.empty()) m_mapRebuiltRefs[m_nRecordIndex] = m_arrRebuiltRefs;
    m_insertRow.m_bDecoded = true;
    AddRowValues(m_insertRow.m_arrValues);
}

void RedoRecordReader::AddRowValues(const std::vector<RedoValue>& values) {
    RowValues* holder = m_host.RowHolder();
    if (!holder) return;
    for (const RedoValue& v : values) {
        holder->m_arrValues.push_back(RedoValueText(v));
        holder->m_arrSqlValues.push_back(v.m_strSql);
        if (v.m_bParam) holder->m_arrSqlParams.push_back(v.m_param);
    }
}

bool RedoRecordReader::Stopped() const {
    const std::atomic<int>* stop = m_host.StopFlag();
    return stop && *stop;
}

std::string RedoRecordReader::RedoValueText(const RedoValue& v) {
    if (!SavingNow()) return v.m_strText;
    if (m_host.SavingToServer()) return v.m_strSql;
    return v.m_bQuoteInFiles && !v.m_bNull ? v.m_strSql : v.m_strText;
}

RedoValue RedoRecordReader::DecodeRedoColumnValue(const tempColInfo& column, int nColumn, std::string_view stored,
                                                bool isNull, bool external) {
    const ColumnInfo* def = nullptr;
    if (m_host.RecordTable())
        for (const ColumnInfo* d = m_host.RecordTable()->m_pFirstColumn; d; d = d->m_pNext)
            if (d->m_strName == column.m_strName) {
                def = d;
                break;
            }
    const RedoColumnType type =
        ClassifyRedoColumn(column.m_byType, m_host.ServerIsMySql8(), column.m_strAttr,
                           column.m_nLength, column.m_nScale, def ? def->m_nCollation : 0,
                           def && !def->m_arrValues.empty() ? &def->m_arrValues : nullptr);
    std::string err;
    RedoValue v = DecodeRedoColumnValue(column, nColumn, type, stored, isNull, external, err);
    if (!err.empty()) m_insertRow.m_strError = "column " + column.m_strName + ": " + err;
    return v;
}

RedoValue RedoRecordReader::DecodeRedoColumnValue(const tempColInfo& column, int nColumn, const RedoColumnType& type,
                                                std::string_view stored, bool isNull, bool external, std::string& err) {
    m_bValueAsLiteral = 0;
    RedoValue v;
    if (isNull) {
        v = RedoNullValue();
        v.m_bByteString = type.kind == RedoValueKind::Char || type.kind == RedoValueKind::Varchar ||
                          type.kind == RedoValueKind::Blob || type.kind == RedoValueKind::Json || type.kind == RedoValueKind::Binary ||
                          type.kind == RedoValueKind::Geometry || type.kind == RedoValueKind::None;
    } else if (std::string whole; external && RebuildExternalField(stored, whole)) {
        if (!DecodeRedoFieldValue(type, whole, false, v, err)) return RedoValue();
    } else if (!DecodeRedoFieldValue(type, stored, external, v, err)) {
        return RedoValue();
    }
    if (v.m_bBinary && !v.m_bNull && !v.m_bExternal) v.m_strSql = HexLiteral(v.m_strBytes);
    if (!SavingNow() || v.m_bExternal) return v;

    if (!v.m_bByteString) {
        // The update-field step: the counters follow the update vector; the value stays.
        if (m_nUpdFieldsLeft != 0) {
            if (m_nUpdFieldIndex >= 0 && static_cast<std::size_t>(m_nUpdFieldIndex) < m_arrUpdFieldNos.size())
                m_nCurUpdFieldNo = m_arrUpdFieldNos[static_cast<std::size_t>(m_nUpdFieldIndex)];
            if (nColumn == m_nCurUpdFieldNo) {
                ++m_nUpdFieldIndex;
                ++m_nUpdFieldsMatched;
                --m_nUpdFieldsLeft;
            }
        }
        return v;
    }
    // The update value placement: the next updated column takes the update's value.
    if (m_bApplyUpdValues && m_nUpdFieldsLeft != 0) {
        if (m_nUpdFieldIndex >= 0 && static_cast<std::size_t>(m_nUpdFieldIndex) < m_arrUpdFieldNos.size())
            m_nCurUpdFieldNo = m_arrUpdFieldNos[static_cast<std::size_t>(m_nUpdFieldIndex)];
        if (nColumn == m_nCurUpdFieldNo) {
            ++m_nUpdFieldIndex;
            --m_nUpdFieldsLeft;
            if (m_nUpdValuesLeft > 0) {
                --m_nUpdValuesLeft;
                if (m_nUpdFieldsMatched >= 0 && static_cast<std::size_t>(m_nUpdFieldsMatched) < m_arrUpdValueTexts.size()) {
                    const std::string& text = m_arrUpdValueTexts[static_cast<std::size_t>(m_nUpdFieldsMatched)];
                    RedoValue u;
                    u.m_bByteString = true;
                    u.m_bBinary = v.m_bBinary;
                    if (u.m_bBinary) {
                        u.m_strBytes = text;
                        u.m_strText = BytesToDisplay(text);
                        u.m_strSql = HexLiteral(text);
                    } else {
                        u.m_strText = text;
                        u.m_strSql = QuoteLiteral(text);
                    }
                    v = u;
                }
                ++m_nUpdFieldsMatched;
            }
        }
    }
    // The save form: into a server, a value that is not empty goes as a parameter behind a "?". The value carries
    // its bytes; the row writer binds them when it runs the statement.
    if (!m_host.SavingToServer() || v.m_bNull) return v;
    const std::string& payload = v.m_bBinary ? v.m_strBytes : v.m_strText;
    if (payload.empty()) {
        m_bValueAsLiteral = 1;
        v.m_strSql = "''";
        return v;
    }
    v.m_param = v.m_bBinary ? DbParam::Binary(payload) : DbParam::Text(payload);
    v.m_bParam = true;
    v.m_strSql = "?";
    return v;
}

}  // namespace velquor


// The undo records the undo record scan hands on: inserts and updates (undo types 11, 12 and 28) and
// delete-marks (type 14). An ordinary row operation is filed under its table with the positions the per-table
// pass needs to read it again; the records of the dictionary table SYS_TABLES (table id 1) tell of tables
// created, given a new id, renamed or dropped.
#include "platform/ByteCursor.h"
#include "redo/EngineRedoPart.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

constexpr std::uint64_t kSysTablesId = 1;
constexpr int kSysTablesIdField = 3;  // NAME, DB_TRX_ID, DB_ROLL_PTR, ID, ...
// The bytes looked at at once for the rest of a SYS_TABLES update undo record and for its update vector: more
// than either can hold (a name of at most 127 bytes, 16 fields of at most 127).
constexpr std::size_t kUpdateRecordWindow = 4096;

// Moves the walk over the bytes of a window a read found too short (the stream ends in it) and on to the refused
// read past them, as reading them one by one would have left it.
void MoveOverCut(RedoStreamWalk& walk, std::size_t size) { walk.Bytes(size + 1, true); }

// The origin of a filed record's offset in its block (byte 6 of the block) and the offset past its payload: the
// stored form counts the bytes left in the block up to there.
constexpr std::int64_t kBlockOrigin = 6;
constexpr std::int64_t kBlockPayloadEnd = kBlockOrigin + 496;

}  // namespace

void RedoSchemaReader::AdvanceUndoCounter() {
    // The stored form stands for a number: one more, stored again (0x7F is followed by 0x8080).
    std::uint8_t bytes = 1;
    for (std::uint64_t v = m_ullUndoCounter; v > 0xFF && bytes < 5; v >>= 8) ++bytes;
    m_ullUndoCounter = EngineRedoPart::EncodeCompressed(EngineRedoPart::DecodeCompressed(m_ullUndoCounter, bytes) + 1);
}

bool RedoSchemaReader::WalkField(int width, std::uint64_t& value) {
    value = 0;
    if (width <= 0) return true;
    width = std::min(width, 8);
    std::string bytes;
    return m_walk.Bytes(static_cast<std::size_t>(width), true, &bytes) && RedoByteReader(bytes, 0).Fixed(width, value);
}

std::uint64_t RedoSchemaReader::WalkFileOffset() const {
    RedoPlace place;
    return m_walk.PlaceHere(place) ? place.offset : 0;
}

std::string RedoSchemaReader::WalkLogSuffix() const {
    RedoPlace place;
    return m_walk.PlaceHere(place) ? RedoFileDigits(place.file) : m_cursor.LogSuffix();
}

int RedoSchemaReader::WalkFileByte(std::uint64_t offset) const {
    RedoPlace place;
    std::uint64_t pos = 0;
    std::string byte;
    if (!m_walk.Blocks() || !m_walk.PlaceHere(place)) return -1;
    place.offset = offset;
    if (!m_walk.Blocks()->PositionOf(place, pos) || !m_walk.Blocks()->Read(pos, 1, byte)) return -1;
    return static_cast<std::uint8_t>(byte[0]);
}

int RedoSchemaReader::PassedOver() {
    if (!m_bUndoCutNoted)
        m_host.Log("The redo log ends inside the undo record of a row operation: the record is passed over.");
    m_bUndoCutNoted = true;
    return 0;
}

int RedoSchemaReader::ScanInsertUpdateUndoRecord() {
    // The undo number U, in stored form.
    std::uint8_t u0 = 0, t0 = 0;
    std::uint64_t u = 0;
    if (!m_walk.ByteAfterStep(true, u0)) return PassedOver();
    const std::uint8_t lenU = EngineRedoPart::CompressedLength(u0);
    m_walk.Unread(1, true);
    if (!WalkField(lenU, u)) return PassedOver();
    m_byUndoNoLen = lenU;
    // The length of the table id T; the walk back on its first byte.
    if (!m_walk.ByteAfterStep(true, t0)) return PassedOver();
    m_byCompressedLen = EngineRedoPart::CompressedLength(t0);
    m_walk.Unread(1, true);

    // A row operation, its table id read from `back` bytes before the walk.
    auto rowOperation = [&](std::size_t back) {
        m_walk.Unread(back, true);
        m_walk.StepIfUsedUp(true);
        return RegisterRowOperation();
    };
    // The two bytes at the walk: 1 for the type and undo number of a SYS_TABLES record.
    auto sysTablesWord = [&](bool& sys) {
        std::uint64_t w = 0;
        if (!WalkField(2, w)) return false;
        sys = w == 1;
        return true;
    };
    bool sysTables = false;
    if (u != m_ullUndoCounter && u != 0) return rowOperation(0);
    if (u != m_ullUndoCounter) {  // undo number 0: the first record of a transaction
        m_walk.Unread(1, true);
        if (!sysTablesWord(sysTables)) return PassedOver();
        if (!sysTables) return rowOperation(1);
    } else {
        std::uint64_t t = 0;
        if (!WalkField(m_byCompressedLen, t)) return PassedOver();
        if (t == m_ullEncodedTableId) return rowOperation(m_byCompressedLen);
        // Else from the byte before T (t != 0) or from T (the byte read as U is then taken as the undo type); with
        // no SYS_TABLES word there, on the byte after it, which is then read as the table id.
        m_walk.Unread(m_byCompressedLen + (t != 0 ? 1 : 0), true);
        if (!sysTablesWord(sysTables)) return PassedOver();
        if (!sysTables) return rowOperation(1);
    }

    // SYS_TABLES: the undo type decides.
    m_walk.Unread(3, true);
    std::uint8_t type = 0;
    if (!m_walk.ByteAfterStep(true, type)) return PassedOver();
    if (type == 11) {
        std::uint8_t keyLength = 0;
        if (!m_walk.Bytes(2, true) || !m_walk.ByteAfterStep(true, keyLength)) return PassedOver();
        m_walk.Unread(3, true);  // on the byte after the type byte
        if (keyLength & 0x80) return 0;
        // The tables of the system tablespace pass are those of ibdata1: the log's names are not taken.
        if (m_bIbdataPass) return 0;
        // A table is created: its name record is read here and the scan goes on after it.
        ProbeTableNameRecord();
        return 0;
    }
    if (type != 12) return 0;

    // A SYS_TABLES row updated.
    const auto [nameDb, nameTable] = SplitRedoName(m_strNameRecord);
    // The update undo record: U, T, the info bits, DB_TRX_ID and DB_ROLL_PTR (InnoDB's compressed 64-bit
    // form: a compressed high part and four bytes), then the key NAME as a compressed length and its bytes.
    const std::string_view w = m_walk.Ahead(kUpdateRecordWindow);
    RedoByteReader r(w, 0);
    std::uint64_t skipped = 0;
    std::uint8_t n = 0;
    if (!r.MuchCompressed(skipped) || !r.MuchCompressed(skipped) || !r.Skip(1) || !r.U64Compressed(skipped) ||
        !r.U64Compressed(skipped) || !r.Byte(n)) {
        MoveOverCut(m_walk, w.size());
        return PassedOver();
    }
    if (n == 0 || (n & 0x80)) {
        m_walk.Bytes(r.At(), true);
        return 0;
    }
    const std::size_t nameAt = r.At();
    if (!r.Skip(n)) {
        MoveOverCut(m_walk, w.size());
        return PassedOver();
    }
    const std::string bytes(w.substr(nameAt, n));
    m_walk.Bytes(r.At(), true);
    const std::string text = RedoBytesToText(bytes);
    const auto [db, table] = SplitRedoName(text);
    const bool changesId = ReadSysTablesUpdateChangesId();
    // The table of the current name record (the one the scan files operations under first).
    const bool isCurrent = m_pCurrentTable && !m_strNameRecord.empty() && EqualsNoCase(nameDb, db) &&
                           EqualsNoCase(nameTable, table) && EqualsNoCase(m_pCurrentTable->m_strDatabase, db) &&
                           EqualsNoCase(m_pCurrentTable->m_strTable, table);
    // Only an update of the ID column (TRUNCATE TABLE) gives the table a new id.
    if (changesId) StartTableRedefinition(text, isCurrent);
    return 0;
}

bool RedoSchemaReader::ReadSysTablesUpdateChangesId() {
    // The update vector: the number of fields, then per field its number, the old value's length and bytes.
    const std::string_view w = m_walk.Ahead(kUpdateRecordWindow);
    RedoByteReader r(w, 0);
    bool changesId = false;
    // The walk moves over what was read; a vector the stream's end cuts says what was read of it.
    auto done = [&](bool ended) {
        if (ended)
            MoveOverCut(m_walk, w.size());
        else
            m_walk.Bytes(r.At(), true);
        return changesId;
    };
    std::uint8_t count = 0;
    if (!r.Byte(count)) return done(true);
    if (count == 0 || count > 16) return done(false);
    for (int i = 0; i < count; ++i) {
        std::uint8_t field = 0, len = 0;
        if (!r.Byte(field)) return done(true);
        if (field & 0x80) return done(false);
        if (!r.Byte(len)) return done(true);
        if (len & 0x80) return done(false);  // SQL NULL or a long value: not a field of interest
        if (field == kSysTablesIdField && len == 8) changesId = true;
        if (!r.Skip(len)) return done(true);
    }
    return done(false);
}

std::uint64_t RedoSchemaReader::FindUpdatedTableId() {
    // The update of the SYS_TABLES row follows its undo record: MLOG_REC_UPDATE_IN_PLACE (13), space 0, the page,
    // a flags byte, the position of DB_TRX_ID (1), the new roll pointer (pointing into the undo page just read),
    // DB_TRX_ID, the record's offset, the info bits and the update vector with the new values.
    const std::string_view bytes = m_walk.Ahead(512);
    auto at = [&](std::size_t i) -> int { return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : -1; };
    for (std::size_t start = 0; start + 24 < bytes.size(); ++start) {
        const int type = at(start);
        if (type != 0x0D && type != 0x8D) continue;
        std::size_t i = start + 1;
        std::uint64_t space = 1, page = 0, trxPos = 0, hi = 0, nFields = 0;
        if (!ParseRedoCompressed(bytes, i, space) || space != 0) continue;
        if (!ParseRedoCompressed(bytes, i, page) || page == 0) continue;
        ++i;  // flags
        if (!ParseRedoCompressed(bytes, i, trxPos) || trxPos != 1) continue;
        // The page of the roll pointer (bytes 1 to 4 of its 7): a window that ends inside it holds no such update.
        if (i + 5 > bytes.size() || LoadBE(bytes, i + 1, 4) != m_ullUndoPageNo) continue;
        i += 7;
        if (!ParseRedoCompressed(bytes, i, hi)) continue;
        i += 4;  // DB_TRX_ID low
        i += 2;  // the record's offset
        i += 1;  // info bits
        if (!ParseRedoCompressed(bytes, i, nFields) || nFields == 0 || nFields > 16) continue;
        for (std::uint64_t f = 0; f < nFields; ++f) {
            std::uint64_t field = 0, len = 0;
            if (!ParseRedoCompressed(bytes, i, field) || !ParseRedoCompressed(bytes, i, len) || len > 255) break;
            if (field == kSysTablesIdField && len == 8 && i + 8 <= bytes.size()) {
                std::uint64_t id = 0;
                RedoByteReader(bytes, i).Fixed(8, id);
                return id;
            }
            i += len;
        }
    }
    return 0;
}

bool RedoSchemaReader::StartTableRedefinition(const std::string& name, bool nameIsCurrent) {
    const auto [db, table] = SplitRedoName(name);
    TableInfo* old = nullptr;
    if (nameIsCurrent) {
        old = m_pCurrentTable;
    } else {
        for (auto it = m_host.Tables().rbegin(); it != m_host.Tables().rend() && !old; ++it)
            if (EqualsNoCase((*it)->m_strDatabase, db) && EqualsNoCase((*it)->m_strTable, table)) old = it->get();
    }
    if (!old) return false;
    std::uint64_t newId = FindUpdatedTableId();
    if (newId == 0 && nameIsCurrent && old->m_ullTableId != 0) newId = old->m_ullTableId + 1;
    if (newId == 0 || newId == old->m_ullTableId) return false;
    if (FindTableByEncodedId(EngineRedoPart::EncodeCompressed(newId))) return false;

    m_ullNextTableId = newId;
    TableInfo* previous = m_pCurrentTable;
    const std::uint64_t previousId = m_ullEncodedTableId;
    const std::uint8_t previousLen = m_byCompressedLen;
    m_pPendingTable = std::make_unique<TableInfo>();
    TableInfo* next = m_pPendingTable.get();
    next->m_strLogFile = WalkLogSuffix();
    m_pCurrentTable = next;
    bool sameDatabase = false;
    for (const auto& t : m_host.Tables())
        if (EqualsNoCase(t->m_strDatabase, db)) sameDatabase = true;
    m_nDbTableOrdinal = sameDatabase ? m_nDbTableOrdinal + 1 : 1;
    std::string loaded;
    if (!db.empty() && !table.empty())
        loaded = LoadRedoTableDefinition(db, table);
    if (loaded.empty()) {
        m_strNameRecord.clear();
        m_pPendingTable.reset();
        m_pCurrentTable = previous;
        m_ullEncodedTableId = previousId;
        m_byCompressedLen = previousLen;
        return false;
    }
    next->m_strDatabase = old->m_strDatabase;
    next->m_strTable = old->m_strTable;
    if (next->m_nColumnCount == 0) next->m_nColumnCount = old->m_nColumnCount;
    AddPendingTable();
    RegisterTableId(next, newId);
    m_ullPrevRegTableId = newId;
    m_bTableRegistered = 1;
    return true;
}

int RedoSchemaReader::RegisterRowOperation() {
    m_ullRegTableId = m_ullNextTableId;
    const std::uint8_t tLen = m_byCompressedLen;
    std::uint64_t t = 0;
    if (!WalkField(tLen, t)) return PassedOver();

    TableInfo* table = nullptr;
    const bool current = t == m_ullEncodedTableId && m_ullEncodedTableId != kNoTableId && m_pCurrentTable;
    if (current) {
        table = m_pCurrentTable;
    } else {
        table = Stopped() ? nullptr : FindTableByEncodedId(t);
        if (!table) return 0;  // no known table: nothing is filed, the scan goes on after the table id
    }

    // Re-reads the undo number from its first byte: the distance back from the table id to the end of the type
    // byte is its length, 16 more when a block boundary lies between.
    auto rereadUndoNumber = [&](std::uint8_t idLen, std::uint64_t& u) {
        u = 0;
        m_walk.Unread(idLen, true);
        std::uint64_t l = (WalkFileOffset() - m_ullUndoTypeEndPos) & 0xFF;
        if (l > 15) l -= 16;
        if (l == 0 || l > 8) return true;
        m_walk.Unread(static_cast<std::size_t>(l), true);
        return WalkField(static_cast<int>(l), u);
    };

    std::uint64_t u = 0;
    if (current) {
        m_ullTableIdPos = WalkFileOffset() - tLen;
        if (!rereadUndoNumber(tLen, u)) return PassedOver();
        if (u == 0) ++m_nTrxStartCount;
        if (!m_walk.Bytes(tLen, true)) return PassedOver();
        if (m_ullRegTableId == m_ullPrevRegTableId) {
            if (m_nTrxStartCount == 1) {
                AdvanceUndoCounter();
            } else {
                m_ullUndoCounter = 0;
                m_nTrxStartCount = 1;
            }
            table->m_arrRecFlag.push_back(static_cast<std::uint8_t>(m_ullUndoCounter & 0xFF));
        }
        m_ullPrevRegTableId = m_ullRegTableId;
    } else {
        m_host.MatchedTable(table);
        if (table->m_arrRecFlag.empty()) m_ullUndoCounter = 0;
        m_ullRegTableId = table->m_ullTableId;
        std::uint8_t idLen = 0;
        EngineRedoPart::EncodeCompressed(table->m_ullTableId, &idLen);
        m_byCompressedLen = idLen;
        // Whether this record has the undo type of the table's last operation (read back in the same file).
        bool sameType = false;
        if (!table->m_arrRecState1.empty() && table->m_arrRecLogFile.back() == WalkLogSuffix() &&
            table->m_arrRecState1.back() > 0 && m_ullUndoTypeEndPos > 0) {
            const int a = WalkFileByte(table->m_arrRecState1.back() - 1);
            const int b = WalkFileByte(m_ullUndoTypeEndPos - 1);
            sameType = a >= 0 && a == b;
        }
        m_ullTableIdPos = WalkFileOffset() - m_byCompressedLen;
        const std::uint64_t d = m_ullTableIdPos - m_ullUndoTypeEndPos;
        if (table->m_ullLastUndoNo > 126 && sameType && d > 1) {
            m_walk.Unread(3, true);
            if (!WalkField(2, u)) return PassedOver();
        } else if (!rereadUndoNumber(m_byCompressedLen, u)) {
            return PassedOver();
        }
        if (!m_walk.Bytes(m_byCompressedLen, true)) return PassedOver();
        if (u != 0)
            AdvanceUndoCounter();
        else
            m_ullUndoCounter = 1;
        table->m_arrRecFlag.push_back(static_cast<std::uint8_t>(m_ullUndoCounter & 0xFF));
    }
    FileRowOperation(*table);
    table->m_ullLastUndoNo = u;
    if (m_byUndoType == 11)
        ++m_counts.inserts;
    else if (m_byUndoType == 12 || m_byUndoType == 28)
        ++m_counts.updates;
    return 1;
}

void RedoSchemaReader::FileRowOperation(TableInfo& table) {
    // The record start's file and offset, its offset in the block (counted from the block's byte 6) and the bytes
    // of the block's payload left from there.
    RedoPlace start;
    std::size_t block = 0;
    if (RecordStartPlace(start, &block)) {
        const std::int64_t inBlock =
            static_cast<std::int64_t>(start.offset - (m_walk.Blocks()->Block(block).FileOffset() + kBlockOrigin));
        table.m_arrRecLogFile.push_back(RedoFileDigits(start.file));
        table.m_arrRecOffset.push_back(start.offset);
        table.m_arrRecState4.push_back(static_cast<std::uint64_t>(inBlock));
        table.m_arrRecState3.push_back(static_cast<std::uint64_t>(kBlockPayloadEnd - inBlock));
    } else {
        table.m_arrRecLogFile.push_back(WalkLogSuffix());
        table.m_arrRecOffset.push_back(0);
        table.m_arrRecState4.push_back(0);
        table.m_arrRecState3.push_back(0);
    }
    table.m_arrRecState1.push_back(m_ullUndoTypeEndPos);
    table.m_arrRecState2.push_back(m_ullTableIdPos);
    table.m_arrRecCompressedLen.push_back(m_byCompressedLen);
}

int RedoSchemaReader::ScanDeleteMarkUndoRecord() {
    std::uint8_t u0 = 0, first = 0;
    if (!m_walk.ByteAfterStep(true, u0)) return PassedOver();
    bool stepAroundT = false;
    std::uint64_t t = 0;
    if (u0 == 0) {
        stepAroundT = !m_walk.BytesLeft();
        std::uint8_t t0 = 0;
        if (!m_walk.ByteAfterStep(true, t0)) return PassedOver();
        if (t0 == kSysTablesId) {
            if (!m_walk.Bytes(4, true)) {
                DictionaryRecordCut();
                return 0;
            }
            // A dictionary row of SYS_TABLES is delete-marked (a table dropped or renamed): its name is passed
            // over and the name of the table that follows it is noted. The scan reads on from here.
            const RedoStreamWalk::Mark keep = m_walk.Here();
            ReadDeleteMarkNameRecord();
            if (m_bScanInsideUndoWalk) m_walk.Return(keep);
            return 0;
        }
        stepAroundT = stepAroundT || !m_walk.BytesLeft();
        m_walk.Unread(1, true);
    } else {
        m_byUndoNoLen = EngineRedoPart::CompressedLength(u0);
        m_walk.Unread(1, true);
        if (!m_walk.Bytes(m_byUndoNoLen, true)) return PassedOver();
    }
    if (!m_walk.ByteAfterStep(true, first)) return PassedOver();
    m_byCompressedLen = EngineRedoPart::CompressedLength(first);
    m_walk.Unread(1, true);
    if (!WalkField(m_byCompressedLen, t)) return PassedOver();
    TableInfo* table = nullptr;
    if (t == m_ullEncodedTableId && m_ullEncodedTableId != kNoTableId && m_pCurrentTable)
        table = m_pCurrentTable;
    else if (!Stopped())
        table = FindTableByEncodedId(t);
    if (!table) return 0;
    m_host.MatchedTable(table);
    m_ullTableIdPos = WalkFileOffset() - m_byCompressedLen;
    FileRowOperation(*table);
    if (table->m_ullLastUndoNo != 0 && !(u0 == 0 && stepAroundT)) --table->m_ullLastUndoNo;
    ++m_counts.deletes;
    return 1;
}

void RedoSchemaReader::ReadDeleteMarkNameRecord() {
    // The log may end anywhere in the record: then no name follows it, and the log pane says so.
    m_walk.ClearCut();
    auto rest = [&] {
        std::uint8_t b = 0, n = 0, e1 = 0, u = 0;
        m_walk.StepIfUsedUp(false);
        if (!SkipFlaggedField() || !m_walk.ByteAfterStep(true, b) || !m_walk.ByteAfterStep(true, b)) return;
        if (m_bNameRecMatched != 0) return;
        // The rest of the delete-marked record: its name, three bytes, the ordering fields and the old id.
        if (!m_walk.ByteAfterStep(true, n) || !m_walk.Bytes(n, true) || !m_walk.Bytes(3, true) ||
            !m_walk.ByteAfterStep(true, e1) || !m_walk.Bytes(e1, true) || !m_walk.Bytes(1, true) ||
            !m_walk.ByteAfterStep(true, u) || (u <= 8 && !m_walk.Bytes(u, true)))
            return;
        m_bNewNameDone = 0;
        if (SearchNextNameInsert(true, true, false) == 1) {
            std::string bytes;
            if (!m_walk.Bytes(m_byNameLen, true, &bytes)) return;
            const std::string text = RedoBytesToText(bytes);
            m_strNameRecTable = text.empty() ? std::string() : SplitRedoName(text).second;
            m_bNewNameDone = 1;
            if (!m_bScanInsideUndoWalk) m_bUndoScanStop = 1;
        }
    };
    rest();
    if (m_walk.Cut()) DictionaryRecordCut();
    if (m_bRedoNameLookup) m_bLookupNameRead = 1;
}

void RedoSchemaReader::DictionaryRecordCut() {
    if (!m_bDictCutNoted)
        m_host.Log("The redo log ends inside the dictionary record of a dropped or renamed table: the name it gives "
                   "is not read.");
    m_bDictCutNoted = true;
}

int RedoSchemaReader::ReadDeleteMarkRecordHeader(std::uint16_t tag, std::uint16_t columns) {
    RedoWalkScope scope(m_walk, m_cursor);
    // Every block step made here is uncounted.
    auto marker = [&](std::uint8_t want) {
        std::uint8_t b = 0;
        if (!m_walk.Byte(b)) return false;
        m_walk.StepIfUsedUp(false);
        return b == want;
    };
    auto cut = [&] {
        DictionaryRecordCut();
        return 0;
    };
    m_walk.ClearCut();
    if (!marker(1) || !marker(16)) return m_walk.Cut() ? cut() : 0;
    std::uint8_t n = 0, length = 0;
    if (!m_walk.Byte(n) || !m_walk.Bytes(n, false)) return cut();
    m_walk.StepIfUsedUp(false);
    if (!m_walk.Bytes(3, true)) return cut();
    m_walk.StepIfUsedUp(false);
    if (!m_walk.Byte(length)) return cut();
    return ReadDroppedTableName(length, tag, columns) ? 1 : cut();
}

bool RedoSchemaReader::ReadDroppedTableName(std::uint8_t length, std::uint16_t, std::uint16_t) {
    // A name that ends with its block leaves the walk on the first byte of the next one.
    const bool endsWithBlock = m_walk.LeftInBlock() == length;
    std::string bytes;
    if (!m_walk.Bytes(length, false, &bytes)) return false;
    if (endsWithBlock) m_walk.StepIfUsedUp(false);
    const std::string name = SplitRedoName(RedoBytesToText(bytes)).second;
    m_host.DroppedTableNamed(name);
    return true;
}

}  // namespace velquor

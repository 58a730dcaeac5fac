// The undo records the undo record scan hands on: inserts and updates (undo types 11, 12 and 28) and
// delete-marks (type 14). An ordinary row operation is filed under its table with the positions the per-table
// pass needs to read it again; the records of the dictionary table SYS_TABLES (table id 1) tell of tables
// created, given a new id, renamed or dropped.
#include "redo/EngineRedoPart.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

constexpr std::uint64_t kSysTablesId = 1;
constexpr int kSysTablesIdField = 3;  // NAME, DB_TRX_ID, DB_ROLL_PTR, ID, ...

}  // namespace

void RedoSchemaReader::AdvanceUndoCounter() {
    // The stored form stands for a number: one more, stored again (0x7F is followed by 0x8080).
    std::uint8_t bytes = 1;
    for (std::uint64_t v = m_ullUndoCounter; v > 0xFF && bytes < 5; v >>= 8) ++bytes;
    m_ullUndoCounter = EngineRedoPart::EncodeCompressed(EngineRedoPart::DecodeCompressed(m_ullUndoCounter, bytes) + 1);
}

int RedoSchemaReader::ScanInsertUpdateUndoRecord() {
    // The undo number U, in stored form.
    const std::uint8_t u0 = m_cursor.ConsumeRedoByteCounted();
    const std::uint8_t lenU = EngineRedoPart::CompressedLength(u0);
    m_cursor.UnreadRedoByte();
    const std::uint64_t u = m_cursor.ReadRedoField(lenU, true);
    m_byUndoNoLen = lenU;
    // The length of the table id T; the cursor back on its first byte.
    const std::uint8_t t0 = m_cursor.ConsumeRedoByteCounted();
    m_byCompressedLen = EngineRedoPart::CompressedLength(t0);
    m_cursor.UnreadRedoByte();

    bool sysTables = false;
    if (u != m_ullUndoCounter && u != 0) {
        m_cursor.StepIfUsedUp(true);
        return RegisterRowOperation();
    }
    if (u != m_ullUndoCounter) {  // undo number 0: the first record of a transaction
        m_cursor.UnreadRedoByte();
        const std::uint64_t w = m_cursor.ReadRedoField(2, true);
        if (w == 1) {
            sysTables = true;
        } else {
            m_cursor.UnreadRedoByte();
            m_cursor.StepIfUsedUp(true);
            return RegisterRowOperation();
        }
    } else {
        const std::uint64_t t = m_cursor.ReadRedoField(m_byCompressedLen, true);
        if (t == m_ullEncodedTableId) {
            m_cursor.UnreadRedoBytes(m_byCompressedLen, true);
            m_cursor.StepIfUsedUp(true);
            return RegisterRowOperation();
        }
        if (t != 0) {
            m_cursor.UnreadRedoBytes(m_byCompressedLen + 1, true);
            const std::uint64_t w = m_cursor.ReadRedoField(2, true);
            if (w == 1) {
                sysTables = true;
            } else {
                m_cursor.UnreadRedoByte();
                m_cursor.StepIfUsedUp(true);
                return RegisterRowOperation();
            }
        } else {
            m_cursor.UnreadRedoBytes(m_byCompressedLen, true);
            const std::uint64_t w = m_cursor.ReadRedoField(2, true);
            if (w == 1) {
                sysTables = true;  // the byte read as U is taken as the undo type
            } else {
                m_cursor.UnreadRedoByte();  // on the byte after T, which is then read as the table id
                m_cursor.StepIfUsedUp(true);
                return RegisterRowOperation();
            }
        }
    }
    if (!sysTables) return 0;

    // SYS_TABLES: the undo type decides.
    m_cursor.UnreadRedoBytes(3, true);
    const std::uint8_t type = m_cursor.ConsumeRedoByteCounted();
    if (type == 11) {
        m_cursor.SkipRedoBytes(2, true);
        const std::uint8_t keyLength = m_cursor.ConsumeRedoByteCounted();
        m_cursor.UnreadRedoBytes(3, true);  // on the byte after the type byte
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
    auto skipCompressed = [&] {
        const std::uint8_t b = m_cursor.ConsumeRedoByteCounted();
        if (EngineRedoPart::CompressedLength(b) > 1) m_cursor.SkipRedoBytes(EngineRedoPart::CompressedLength(b) - 1, true);
    };
    auto skipMuchCompressed = [&] {
        const std::uint8_t b = m_cursor.ConsumeRedoByteCounted();
        if (b == 0xFF) {  // above 2^32: the two halves as compressed numbers
            skipCompressed();
            skipCompressed();
        } else if (EngineRedoPart::CompressedLength(b) > 1) {
            m_cursor.SkipRedoBytes(EngineRedoPart::CompressedLength(b) - 1, true);
        }
    };
    skipMuchCompressed();  // U
    skipMuchCompressed();  // T
    m_cursor.SkipRedoByte();        // info bits
    skipCompressed();      // DB_TRX_ID
    m_cursor.SkipRedoBytes(4, true);
    skipCompressed();  // DB_ROLL_PTR
    m_cursor.SkipRedoBytes(4, true);
    const std::uint8_t n = m_cursor.ConsumeRedoByteCounted();
    if (n == 0 || (n & 0x80)) return 0;
    const std::string text = RedoBytesToText(m_cursor.ReadRedoBytes(n, true));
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
    const std::uint8_t count = m_cursor.ConsumeRedoByteCounted();
    if (count == 0 || count > 16) return false;
    bool changesId = false;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t field = m_cursor.ConsumeRedoByteCounted();
        if (field & 0x80) return changesId;
        const std::uint8_t len = m_cursor.ConsumeRedoByteCounted();
        if (len & 0x80) return changesId;  // SQL NULL or a long value: not a field of interest
        if (field == kSysTablesIdField && len == 8) changesId = true;
        m_cursor.SkipRedoBytes(len, true);
    }
    return changesId;
}

std::uint64_t RedoSchemaReader::FindUpdatedTableId() {
    // The update of the SYS_TABLES row follows its undo record: MLOG_REC_UPDATE_IN_PLACE (13), space 0, the page,
    // a flags byte, the position of DB_TRX_ID (1), the new roll pointer (pointing into the undo page just read),
    // DB_TRX_ID, the record's offset, the info bits and the update vector with the new values.
    const RedoCursorState keep = m_cursor.SaveRedoCursor();
    const std::string bytes = m_cursor.ReadRedoBytes(512, true);
    m_cursor.RestoreRedoCursor(keep);
    auto at = [&](std::size_t i) -> int { return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : -1; };
    auto compressed = [&](std::size_t& i, std::uint64_t& value) {
        const int b = at(i);
        if (b < 0) return false;
        const std::uint8_t len = EngineRedoPart::CompressedLength(static_cast<std::uint8_t>(b));
        std::uint64_t v = 0;
        for (std::uint8_t k = 0; k < len; ++k) {
            const int x = at(i + k);
            if (x < 0) return false;
            v = (v << 8) | static_cast<std::uint8_t>(x);
        }
        value = EngineRedoPart::DecodeCompressed(v, len);
        i += len;
        return true;
    };
    for (std::size_t start = 0; start + 24 < bytes.size(); ++start) {
        const int type = at(start);
        if (type != 0x0D && type != 0x8D) continue;
        std::size_t i = start + 1;
        std::uint64_t space = 1, page = 0, trxPos = 0, hi = 0, nFields = 0;
        if (!compressed(i, space) || space != 0) continue;
        if (!compressed(i, page) || page == 0) continue;
        ++i;  // flags
        if (!compressed(i, trxPos) || trxPos != 1) continue;
        std::uint64_t rollPage = 0;
        for (int k = 1; k <= 4; ++k) rollPage = (rollPage << 8) | static_cast<std::uint8_t>(at(i + k) < 0 ? 0 : at(i + k));
        if (rollPage != m_ullUndoPageNo) continue;
        i += 7;
        if (!compressed(i, hi)) continue;
        i += 4;  // DB_TRX_ID low
        i += 2;  // the record's offset
        i += 1;  // info bits
        if (!compressed(i, nFields) || nFields == 0 || nFields > 16) continue;
        for (std::uint64_t f = 0; f < nFields; ++f) {
            std::uint64_t field = 0, len = 0;
            if (!compressed(i, field) || !compressed(i, len) || len > 255) break;
            if (field == kSysTablesIdField && len == 8 && i + 8 <= bytes.size()) {
                std::uint64_t id = 0;
                for (int k = 0; k < 8; ++k) id = (id << 8) | static_cast<std::uint8_t>(bytes[i + k]);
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
    next->m_strLogFile = m_cursor.LogSuffix();
    m_pCurrentTable = next;
    bool sameDatabase = false;
    for (const auto& t : m_host.Tables())
        if (EqualsNoCase(t->m_strDatabase, db)) sameDatabase = true;
    m_nDbTableOrdinal = sameDatabase ? m_nDbTableOrdinal + 1 : 1;
    std::string loaded;
    if (!db.empty() && !table.empty()) loaded = LoadRedoTableDefinition(db, table);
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
    m_cursor.NoteFilePosition();
    m_ullRegTableId = m_ullNextTableId;
    const std::uint8_t tLen = m_byCompressedLen;
    const std::uint64_t t = m_cursor.ReadRedoField(tLen, true);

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
    auto rereadUndoNumber = [&](std::uint8_t idLen) {
        m_cursor.UnreadRedoBytes(idLen, true);
        std::uint64_t l = (m_cursor.File().Tell() - m_ullUndoTypeEndPos) & 0xFF;
        if (l > 15) l -= 16;
        if (l == 0 || l > 8) return std::uint64_t{0};
        m_cursor.UnreadRedoBytes(static_cast<int>(l), true);
        return m_cursor.ReadRedoField(static_cast<int>(l), true);
    };

    std::uint64_t u = 0;
    if (current) {
        m_ullOpRecordPos = m_ullRecStartPos;
        m_ullTableIdPos = m_cursor.File().Tell() - tLen;
        u = rereadUndoNumber(tLen);
        if (u == 0) ++m_nTrxStartCount;
        m_cursor.SkipRedoBytes(tLen, true);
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
        m_ullOpRecordPos = m_ullRecStartPos;
        m_cursor.NoteFilePosition();
        // Whether this record has the undo type of the table's last operation (read back with absolute seeks in
        // the same file).
        bool sameType = false;
        if (!table->m_arrRecState1.empty() && table->m_arrRecLogFile.back() == m_cursor.LogSuffix() &&
            table->m_arrRecState1.back() > 0 && m_ullUndoTypeEndPos > 0) {
            const std::uint64_t here = m_cursor.File().Tell();
            m_cursor.File().Seek(table->m_arrRecState1.back() - 1);
            const int a = m_cursor.File().ReadByte();
            m_cursor.File().Seek(m_ullUndoTypeEndPos - 1);
            const int b = m_cursor.File().ReadByte();
            m_cursor.File().Seek(here);
            sameType = a >= 0 && a == b;
        }
        m_ullTableIdPos = m_cursor.File().Tell() - m_byCompressedLen;
        const std::uint64_t d = m_ullTableIdPos - m_ullUndoTypeEndPos;
        if (table->m_ullLastUndoNo > 126 && sameType && d > 1) {
            m_cursor.UnreadRedoBytes(3, true);
            u = m_cursor.ReadRedoField(2, true);
        } else {
            u = rereadUndoNumber(m_byCompressedLen);
        }
        m_cursor.SkipRedoBytes(m_byCompressedLen, true);
        if (u != 0)
            AdvanceUndoCounter();
        else
            m_ullUndoCounter = 1;
        table->m_arrRecFlag.push_back(static_cast<std::uint8_t>(m_ullUndoCounter & 0xFF));
    }
    table->m_arrRecLogFile.push_back(m_strRecStartSuffix.empty() ? m_cursor.LogSuffix() : m_strRecStartSuffix);
    table->m_arrRecOffset.push_back(m_ullOpRecordPos);
    table->m_arrRecState4.push_back(static_cast<std::uint64_t>(m_ullRecStartBlockOffset));
    table->m_arrRecState3.push_back(static_cast<std::uint64_t>(m_ullRecStartBytesLeft));
    table->m_arrRecState1.push_back(m_ullUndoTypeEndPos);
    table->m_arrRecState2.push_back(m_ullTableIdPos);
    table->m_arrRecCompressedLen.push_back(m_byCompressedLen);
    table->m_ullLastUndoNo = u;
    if (m_byUndoType == 11)
        ++m_counts.inserts;
    else if (m_byUndoType == 12 || m_byUndoType == 28)
        ++m_counts.updates;
    return 1;
}

int RedoSchemaReader::ScanDeleteMarkUndoRecord() {
    const std::uint8_t u0 = m_cursor.ConsumeRedoByteCounted();
    bool stepAroundT = false;
    std::uint64_t t = 0;
    if (u0 == 0) {
        stepAroundT = !m_cursor.RedoBytesLeft();
        const std::uint8_t t0 = m_cursor.ConsumeRedoByteCounted();
        if (t0 == kSysTablesId) {
            m_cursor.ReadRedoField(4, true);
            // A dictionary row of SYS_TABLES is delete-marked (a table dropped or renamed): its name is passed
            // over and the name of the table that follows it is noted. The scan reads on from here.
            const RedoCursorState keep = m_cursor.SaveRedoCursor();
            ReadDeleteMarkNameRecord();
            if (m_bScanInsideUndoWalk) m_cursor.RestoreRedoCursor(keep);
            return 0;
        }
        stepAroundT = stepAroundT || !m_cursor.RedoBytesLeft();
        m_cursor.UnreadRedoByte();
        const std::uint8_t first = m_cursor.ConsumeRedoByteCounted();
        m_byCompressedLen = EngineRedoPart::CompressedLength(first);
        m_cursor.UnreadRedoByte();
        t = m_cursor.ReadRedoField(m_byCompressedLen, true);
    } else {
        m_byUndoNoLen = EngineRedoPart::CompressedLength(u0);
        m_cursor.UnreadRedoByte();
        m_cursor.SkipRedoBytes(m_byUndoNoLen, true);
        const std::uint8_t first = m_cursor.ConsumeRedoByteCounted();
        m_byCompressedLen = EngineRedoPart::CompressedLength(first);
        m_cursor.UnreadRedoByte();
        t = m_cursor.ReadRedoField(m_byCompressedLen, true);
    }
    TableInfo* table = nullptr;
    if (t == m_ullEncodedTableId && m_ullEncodedTableId != kNoTableId && m_pCurrentTable)
        table = m_pCurrentTable;
    else if (!Stopped())
        table = FindTableByEncodedId(t);
    if (!table) return 0;
    m_host.MatchedTable(table);
    m_ullOpRecordPos = m_ullRecStartPos;
    m_ullTableIdPos = m_cursor.File().Tell() - m_byCompressedLen;
    table->m_arrRecCompressedLen.push_back(m_byCompressedLen);
    table->m_arrRecOffset.push_back(m_ullOpRecordPos);
    table->m_arrRecState4.push_back(static_cast<std::uint64_t>(m_ullRecStartBlockOffset));
    table->m_arrRecState3.push_back(static_cast<std::uint64_t>(m_ullRecStartBytesLeft));
    table->m_arrRecState1.push_back(m_ullUndoTypeEndPos);
    table->m_arrRecState2.push_back(m_ullTableIdPos);
    table->m_arrRecLogFile.push_back(m_strRecStartSuffix.empty() ? m_cursor.LogSuffix() : m_strRecStartSuffix);
    if (table->m_ullLastUndoNo != 0 && !(u0 == 0 && stepAroundT)) --table->m_ullLastUndoNo;
    ++m_counts.deletes;
    return 1;
}

void RedoSchemaReader::ReadDeleteMarkNameRecord() {
    m_cursor.StepIfUsedUp(false);
    m_cursor.SkipFlaggedRedoField();
    m_cursor.ConsumeRedoByteCounted();
    m_cursor.ConsumeRedoByteCounted();
    if (m_bNameRecMatched == 0) {
        // The rest of the delete-marked record: its name, three bytes, the ordering fields and the old id.
        const std::uint8_t n = m_cursor.ConsumeRedoByteCounted();
        m_cursor.ReadRedoBytes(n, true);
        m_cursor.SkipThreeRedoBytes();
        const std::uint8_t e1 = m_cursor.ConsumeRedoByteCounted();
        m_cursor.SkipRedoBytes(e1, true);
        m_cursor.SkipRedoByte();
        const std::uint8_t u = m_cursor.ConsumeRedoByteCounted();
        if (u <= 8) m_cursor.ReadRedoField(u, true);
        m_bNewNameDone = 0;
        if (SearchNextNameInsert(true, true, false) == 1) {
            const std::string text = RedoBytesToText(m_cursor.ReadRedoBytes(m_byNameLen, true));
            m_strNameRecTable = text.empty() ? std::string() : SplitRedoName(text).second;
            m_bNewNameDone = 1;
            if (!m_bScanInsideUndoWalk) m_bUndoScanStop = 1;
        }
    }
    if (m_bRedoNameLookup) m_bLookupNameRead = 1;
}

int RedoSchemaReader::ReadDeleteMarkRecordHeader(std::uint16_t tag, std::uint16_t columns) {
    // Every block step made here is uncounted.
    const std::uint8_t first = m_cursor.ConsumeRedoByte();
    m_cursor.StepIfUsedUp(false);
    if (first != 1) return 0;
    const std::uint8_t second = m_cursor.ConsumeRedoByte();
    m_cursor.StepIfUsedUp(false);
    if (second != 16) return 0;
    const std::uint8_t n = m_cursor.ConsumeRedoByte();
    m_cursor.SkipRedoBytes(n, false);
    m_cursor.StepIfUsedUp(false);
    m_cursor.SkipThreeRedoBytes();
    m_cursor.StepIfUsedUp(false);
    const std::uint8_t length = m_cursor.ConsumeRedoByte();
    ReadDroppedTableName(length, tag, columns);
    return 1;
}

void RedoSchemaReader::ReadDroppedTableName(std::uint8_t length, std::uint16_t, std::uint16_t) {
    std::string bytes;
    if (m_cursor.BlockBytesLeft() > length) {
        bytes = m_cursor.ReadRedoBytes(length, false);
    } else {
        const int here = static_cast<int>(std::max<std::int64_t>(0, m_cursor.BlockBytesLeft()));
        bytes = m_cursor.ReadRedoBytes(here, false);
        m_cursor.NextRedoLogBlock();
        bytes += m_cursor.ReadRedoBytes(length - here, false);
    }
    const std::string name = SplitRedoName(RedoBytesToText(bytes)).second;
    m_host.DroppedTableNamed(name);
}

}  // namespace velquor

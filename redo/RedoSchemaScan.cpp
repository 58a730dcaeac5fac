// The scan of the redo log for the tables it concerns: a CREATE TABLE leaves an undo-insert record whose undo
// record inserts the new table's name into the dictionary table SYS_TABLES (table id 1), followed by the
// SYS_TABLES row with the table's id. Each table named so is created, its definition loaded, and from then on
// the undo record scan files every row operation of the known tables under its table.
//
// The stream is walked forward once. Until the first table is known, the block walk looks at each block's
// records from its first record group on; once a table is known, the undo record scan takes over to the end
// of the stream and takes the further name records where it meets them.
#include <ctime>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

constexpr std::uint16_t kFirstUndoRecordOffset = 272;  // where the first undo record of an undo log page lies
constexpr int kRowStampSearchLimit = 4096;  // bytes searched for a new table's SYS_TABLES row

}  // namespace

void EngineRedoPart::ResetRedoScanState() {
    m_pRecordWalk.reset();  // the log may have changed since it was walked
    m_strRecordWalkFolder.clear();
    m_pRedoBlocks.reset();
    m_strRedoBlocksFolder.clear();
    m_ullBlockOrigin = 0;
    m_ullStepPos = 0;
    m_ullRecStartPos = 0;
    m_ullRecStartBlockOffset = 0;
    m_ullRecStartBytesLeft = 0;
    m_strRecStartSuffix.clear();
    SelfOf(this).m_bIbdataPass = 0;
    m_nDbTableOrdinal = 1;
    m_nBlockIndex = 0;
    m_nBlockSteps = 0;
    m_nRedoInsertOps = 0;
    m_nRedoDeleteOps = 0;
    m_nRedoUpdateOps = 0;
    m_nLogSwitches = 0;
    m_nRedoFileOrdinal = 0;
    m_ullNextTableId = 0;
    m_strPrevDatabase.clear();
    m_ullPrevRowStamp = 0;
    m_ullEncodedTableId = kNoTableId;
    m_byCompressedLen = 0;
    m_mapTablesByEncodedId.clear();
    m_pPendingTable.reset();
    m_bScanInsideUndoWalk = 0;
    m_bUndoWalkDone = 0;
    m_ullLastDispatchKey = 0;
    m_bDispatchedAny = 0;
    m_ullUndoCounter = 0;
    m_byUndoNoLen = 1;
    m_ullRegTableId = 0;
    m_ullPrevRegTableId = 0;
    m_nTrxStartCount = 0;
    m_nRecordSeq = 0;
    m_nNameRecords = 0;
    m_bNameRecFound = 0;
    m_bNameRecMatched = 0;
    m_bLookupNameRead = 0;
    m_bRedoNameLookup = 0;
    m_bUndoScanStop = 0;
    m_strNameRecord.clear();
    m_strNameRecTable.clear();
    m_strNameRecDatabase.clear();
    m_strPrevNameRecord.clear();
    m_pRedoDictRows.reset();
    m_arrUndefinedRedoTables.clear();
    m_mapUndefinedRedoTableIds.clear();
}

void EngineRedoPart::ScanRedoLogForSchema(const std::string& path) {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (!OpenRedoLogFile(path)) return;
    app.m_strRedoLog0Path = path;
    app.m_strSelectedFile = path;
    e.m_strRedoLogName = app.m_strRedoLog;
    e.m_strLogSizeText = RedoLogSizeText(e.m_fileLog.Size());

    ResetRedoScanState();
    e.m_pCurTable = nullptr;
    m_strLogSuffix = path.empty() ? std::string() : path.substr(path.size() - 1);
    SetRedoPosition(m_ullBlockBase);

    // The bar covers both files when the second one is there.
    std::uint64_t range = m_ullBlockCount;
    if (RedoFileName(path) == "ib_logfile0") {
        ReadOnlyFile other(1);
        if (other.Open(RedoFolderOf(path) + "ib_logfile1")) range += other.Size() / 512;
    }
    m_redoProgress.Begin(e, range);

    // The block walk, until a table is known: the log's blocks in LSN order from the oldest (in file order from
    // ib_logfile0 on when the folder's files are not a log the block layer reads).
    const RedoLogBlocks* blocks = RedoBlocksOfLog();
    std::size_t nextBlock = 0;
    while (blocks ? nextBlock < blocks->BlockCount() : m_nBlockSteps < static_cast<std::int64_t>(m_ullBlockCount)) {
        m_redoProgress.Step();
        if (app.m_bStop) break;
        if (blocks) {
            const RedoBlockPlace& b = blocks->Block(nextBlock++);
            if (!OpenRedoBlockFile(b.file)) break;
            m_nBlockIndex = static_cast<int>(b.index);
            m_nBlockSteps = static_cast<int>(b.index);
        }
        SetRedoPosition(m_ullBlockBase + 512ull * static_cast<std::uint64_t>(m_nBlockIndex) + 6);
        m_ullBlockOrigin = e.m_ullFilePos;
        ++m_nBlockIndex;
        m_ullStepPos = e.m_ullFilePos;
        m_ullBlockOffset = 0;
        m_ullBlockRoom = 506;
        m_ullBlockBytesLeft = 502;
        m_nBlockFloor = 0;
        m_bRedoStreamEnd = false;
        const std::uint64_t first = e.ReadBigEndian(2, 1);
        if (first >= 12) {
            // To the first record group of the block (a value above 508 leaves nothing to examine).
            SetRedoPosition(m_ullBlockOrigin - 6 + first);
            m_ullStepPos = e.m_ullFilePos;
            m_nBlockFloor = 6;
            RecomputeBlockOffset();
            if (first > 508) m_ullBlockBytesLeft = 0;
            m_strNameRecTable.clear();
            m_strNameRecDatabase.clear();
            m_bTableRegistered = 0;
            m_nNameRecords = 0;
            while (RedoBytesLeft() && !app.m_bStop) {
                const std::uint8_t b = ConsumeRedoByte();
                if (b == kUndoInsertSingle)
                    ProbeUndoInsertRecord();
                else if (b == kUndoHeaderRecord)
                    ProbeUndoHeaderRecord();
                if (m_bTableRegistered || m_bUndoWalkDone) break;
            }
        }
        if (m_bUndoWalkDone) break;  // the undo record scan went on to the end of the stream
        if (blocks) {
            // On at the block the walk's counted steps have reached (a probe may have read on over blocks), in
            // its file; the next block of the log when that is not a later one.
            const std::int64_t reached =
                blocks->OrderOf(RedoFileNumber(), m_ullBlockBase + 512ull * static_cast<std::uint64_t>(m_nBlockIndex));
            if (reached >= static_cast<std::int64_t>(nextBlock)) nextBlock = static_cast<std::size_t>(reached);
            continue;
        }
        // The walk's last position in this file: on into ib_logfile1, once.
        if (m_nBlockSteps >= static_cast<std::int64_t>(m_ullBlockCount) - 1 && m_nLogSwitches == 0 &&
            RedoFileName(e.m_fileLog.Path().string()) == "ib_logfile0") {
            const std::string other = RedoFolderOf(e.m_fileLog.Path().string()) + "ib_logfile1";
            if (RedoFileExists(other) && SwitchRedoLogFile(other, false)) {
                m_nLogSwitches = 1;
                m_nBlockIndex = 0;
                m_nBlockSteps = -1;  // the next position is the first block of the new file
            }
        }
        ++m_nBlockSteps;
    }

    app.m_nRedoInserts = m_nRedoInsertOps;
    app.m_nRedoDeletes = m_nRedoDeleteOps;
    app.m_nRedoUpdates = m_nRedoUpdateOps;
    e.m_fileLog.Close();
    app.m_timeRedoScan = std::time(nullptr);
    m_pPendingTable.reset();

    if (app.m_arrTables.empty() && !app.m_bStop) {
        SelfOf(this).m_bIbdataPass = 0;
        if (app.m_bDataDirSelected) {
            SelfOf(this).m_bIbdataPass = 1;
            ReadSysTablesFromIbdata(app.m_strIbdataPath);
            if (!app.m_arrTables.empty() && !app.m_bStop) {
                // Second pass: the tables of the system tablespace, matched by id over the whole log.
                if (OpenRedoLogFile(path)) {
                    m_nLogSwitches = 0;
                    m_nBlockSteps = 0;
                    m_nBlockIndex = 0;
                    m_nRedoFileOrdinal = 0;
                    m_ullLastDispatchKey = 0;
                    m_bDispatchedAny = 0;
                    m_redoProgress.Finish();
                    m_redoProgress.Begin(e, range);
                    // From byte 6 of the oldest block of the log (the first of ib_logfile0 when it has not wrapped).
                    std::uint64_t origin = 2054;
                    if (const RedoLogBlocks* log = RedoBlocksOfLog()) {
                        const RedoBlockPlace& oldest = log->Block(0);
                        if (OpenRedoBlockFile(oldest.file)) {
                            origin = oldest.FileOffset() + 6;
                            m_nBlockIndex = m_nBlockSteps = static_cast<int>(oldest.index);
                        }
                    }
                    SetRedoPosition(origin);
                    m_ullBlockOrigin = origin;
                    m_ullStepPos = origin;
                    ++m_nBlockIndex;
                    m_ullBlockOffset = 0;
                    m_ullBlockRoom = 506;
                    m_ullBlockBytesLeft = 502;
                    m_nBlockFloor = 0;
                    m_bLookupNameRead = 0;
                    m_ullUndoCounter = 0;
                    m_byUndoNoLen = 1;
                    m_ullRegTableId = 0;
                    m_ullPrevRegTableId = 0;
                    m_bTableMatched = 0;
                    m_nTrxStartCount = 0;
                    m_nRecHeapNo = 0;
                    m_nRecordSeq = 0;
                    m_bNameRecFound = 0;
                    m_bNameRecMatched = 0;
                    SelfOf(this).m_bFrmMissing = 0;
                    ++m_nNameRecords;
                    m_strLogSuffix = path.substr(path.size() - 1);
                    if (e.m_pCurTable) e.m_pCurTable->m_strLogFile = m_strLogSuffix;
                    app.m_strSelectedFile = path;
                    ScanUndoRecords();  // also goes on into ib_logfile1
                    m_ullPrevRowStamp = 0;
                    e.m_fileLog.Close();
                    app.m_nRedoInserts = m_nRedoInsertOps;
                    app.m_nRedoDeletes = m_nRedoDeleteOps;
                    app.m_nRedoUpdates = m_nRedoUpdateOps;
                }
            }
        }
    }
    FileWalkedUndoRecords(path);
    if (!app.m_bStop) LogUndefinedRedoTables();
    m_redoProgress.Finish();
    e.Notify(WM_BUILD_LOG_TREE, 0, 0);  // the redo branch and its counts, whatever the other readers find
}

void EngineRedoPart::ProbeUndoHeaderRecord() {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    e.m_ullFilePos = e.m_fileLog.Tell();
    const bool steppedFirst = !RedoBytesLeft();
    if (steppedFirst) CountedRedoStep();
    for (int i = 0; i < 52; ++i) {
        if (app.m_bStop) return;
        if (steppedFirst && !RedoBytesLeft()) return;  // only the new block is examined
        const std::uint8_t b = ConsumeRedoByte();
        if (b == kUndoInsertSingle) {
            ProbeUndoInsertRecord();
            return;
        }
        if (!steppedFirst) StepIfUsedUp(true);
    }
}

void EngineRedoPart::ProbeUndoInsertRecord() {
    auto& e = SelfOf(this);
    e.m_ullFilePos = e.m_fileLog.Tell();
    if (!RedoBytesLeft()) CountedRedoStep();
    if (!ReadSpaceZeroHeader()) return;
    // The undo record's type byte, or the byte after it.
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t b = ConsumeRedoByteCounted();
        StepIfUsedUp(true);
        if (b == 11) {
            ProbeTableNameRecord();
            return;
        }
    }
    UnreadRedoByte();  // the record loop goes on at the second byte
}

// The header of an undo-insert redo record after its type byte: space id 0, a page number that is not 0, the
// 2-byte length. Whenever a 0x94 comes where a header byte was expected, the header is read again from there
// (the byte is taken as the type byte of a new record); the result of the first reading stands. undoScan: the
// form of the undo record scan (which moves its record-start snapshot to each such 0x94).
static int ReadUndoInsertHeader(CRecoveryEngine& e, bool undoScan) {
    int result = -1;  // the first reading's result, once a restart has happened
    int current = 0;
    for (int guard = 0; guard < 4096; ++guard) {
        // Restart at the 0x94 just consumed: the undo record scan steps back onto it, takes its snapshot there
        // and skips it again.
        auto restart = [&](int outcome) {
            if (result < 0) result = outcome;
            if (undoScan) {
                e.UnreadRedoByte();
                e.TakeRecordStartSnapshot();
                e.SkipRedoByte();
            }
        };
        const std::uint8_t space = e.ConsumeRedoByteCounted();
        if (space != 0) {
            if (space == 0x94) {
                restart(undoScan ? 1 : 0);
                continue;
            }
            current = 0;
            break;
        }
        current = 1;
        std::uint8_t p = e.ConsumeRedoByteCounted();
        if (p == 0x94) {
            const std::uint8_t c = e.ConsumeRedoByteCounted();
            if (c == 0x94) {
                restart(current);
                continue;
            }
            if (c == 0) {
                e.UnreadRedoByte();  // over C
                if (undoScan) {
                    // Over the 0x94 too: the new record's snapshot is taken on it.
                    if (result < 0) result = current;
                    e.UnreadRedoByte();
                    e.TakeRecordStartSnapshot();
                    e.SkipRedoByte();
                } else if (result < 0) {
                    result = current;
                }
                continue;
            }
            e.UnreadRedoByte();
        }
        if (p == 0) {
            current = 0;
            break;
        }
        std::uint64_t page = 0;
        if (p < 0x80) {
            page = p;
            e.m_ullUndoPageNo = page;
            const std::uint8_t h = e.ConsumeRedoByteCounted();
            if (h == 0x94) {
                restart(current);
                continue;
            }
            if (h != 0) {
                current = 0;
                break;
            }
            const std::uint8_t l = e.ConsumeRedoByteCounted();
            if (l == 0x94) {
                restart(current);
                continue;
            }
            break;
        }
        const std::uint8_t len = EngineRedoPart::CompressedLength(p);
        page = p;
        for (int i = 1; i < len; ++i) page = (page << 8) | e.ConsumeRedoByteCounted();
        e.m_ullUndoPageNo = EngineRedoPart::DecodeCompressed(page, len);
        const std::uint8_t h = e.ConsumeRedoByteCounted();
        if (h == 0x94) {
            restart(current);
            continue;
        }
        const std::uint8_t l = e.ConsumeRedoByteCounted();
        if (l == 0x94) {
            restart(current);
            continue;
        }
        break;
    }
    return result >= 0 ? result : current;
}

int EngineRedoPart::ReadSpaceZeroHeader() { return ReadUndoInsertHeader(SelfOf(this), false); }

int EngineRedoPart::ScanUndoInsertRecords() { return ReadUndoInsertHeader(SelfOf(this), true); }

void EngineRedoPart::ProbeTableNameRecord() {
    const std::uint8_t u = ConsumeRedoByteCounted();
    StepIfUsedUp(true);
    if (u != 0) return;
    const std::uint8_t t = ConsumeRedoByteCounted();
    StepIfUsedUp(true);
    if (t != 1) return;
    if (m_nNameRecords == 0 || m_bScanInsideUndoWalk) RegisterTableFromNameRecord();
    m_bTableRegistered = 1;
}

std::string EngineRedoPart::LoadRedoTableDefinition(const std::string& database, const std::string& table) {
    // The loader may read on in the log for a renamed table's names; the scan goes on from here whatever it did.
    const RedoCursorState keep = SaveRedoCursor();
    const std::string savedName = m_strNameRecord;
    std::string result = m_fnLoadTableDefinition ? m_fnLoadTableDefinition(database, table)
                                                 : SelfOf(this).LoadFrmTableDefinition(database, table);
    RestoreRedoCursor(keep);
    m_strNameRecord = savedName;
    m_bRedoNameLookup = 0;
    m_bLookupNameRead = 0;
    // A table whose database was dropped has neither; the log may still hold the dictionary rows its CREATE wrote.
    if (result.empty()) result = LoadRedoDictionaryDefinition(database, table);
    return result;
}

TableInfo* EngineRedoPart::FindTableByEncodedId(std::uint64_t encodedId) const {
    auto it = m_mapTablesByEncodedId.find(encodedId);
    return it == m_mapTablesByEncodedId.end() ? nullptr : it->second;
}

void EngineRedoPart::RegisterTableId(TableInfo* table, std::uint64_t tableId) {
    std::uint8_t len = 0;
    const std::uint64_t stored = EncodeCompressed(tableId, &len);
    table->m_ullTableId = tableId;
    m_mapTablesByEncodedId.emplace(stored, table);
    m_ullEncodedTableId = stored;
    m_byCompressedLen = len;
}

TableInfo* EngineRedoPart::AddPendingTable() {
    if (!m_pPendingTable) return nullptr;
    CVelquorApp& app = TheApp();
    TableInfo* table = m_pPendingTable.get();
    app.m_arrTables.push_back(std::move(m_pPendingTable));
    m_nLastTableIndex = static_cast<int>(app.m_arrTables.size()) - 1;
    return table;
}

void EngineRedoPart::RegisterTableFromNameRecord() {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    m_bLookupNameRead = 0;
    ++m_nNameRecords;
    m_ullUndoCounter = 0;
    m_byUndoNoLen = 1;
    m_ullRegTableId = 0;
    m_ullPrevRegTableId = 0;
    m_nRecHeapNo = 0;
    m_bTableMatched = 0;
    m_nRecordSeq = 0;
    m_nTrxStartCount = 0;
    m_bNameRecFound = 0;
    m_bNameRecMatched = 0;
    e.m_bFrmMissing = 0;

    TableInfo* previous = e.m_pCurTable;
    const std::uint64_t previousId = m_ullEncodedTableId;
    const std::uint8_t previousLen = m_byCompressedLen;
    const std::string previousName = m_strNameRecord;
    m_pPendingTable = std::make_unique<TableInfo>();
    TableInfo* table = m_pPendingTable.get();
    e.m_pCurTable = table;
    const std::uint64_t undoPage = m_ullUndoPageNo;
    m_strNameRecord = ReadNameField();
    table->m_strLogFile = m_strLogSuffix;
    const auto [database, tableName] = SplitRedoName(m_strNameRecord);

    bool knownDatabase = false;
    for (const auto& t : app.m_arrTables)
        if (EqualsNoCase(t->m_strDatabase, database)) knownDatabase = true;
    m_nDbTableOrdinal = knownDatabase ? m_nDbTableOrdinal + 1 : 1;

    std::string loaded;
    if (!database.empty() && !tableName.empty()) loaded = LoadRedoTableDefinition(database, tableName);
    if (loaded.empty()) {
        // No definition: the table is not added, and the scan goes on with the table it had.
        m_bTableRegistered = 1;
        m_pPendingTable.reset();
        e.m_pCurTable = previous;
        m_ullEncodedTableId = previousId;
        m_byCompressedLen = previousLen;
        m_strNameRecord = previousName;
        return;
    }
    if (!m_strPrevDatabase.empty() && !EqualsNoCase(m_strPrevDatabase, database)) m_nDbTableOrdinal = 0;
    if (!RedoBytesLeft()) CountedRedoStep();
    m_ullUndoPageNo = undoPage;
    m_ullEncodedTableId = kNoTableId;
    m_byCompressedLen = 0;
    FindTableRowStamp();
    const bool idRead = m_ullEncodedTableId != kNoTableId;
    table->m_strDatabase = database;
    table->m_strTable = tableName;
    if (!m_strNameRecTable.empty() && table->m_strTable.empty()) table->m_strTable = m_strNameRecTable;
    AddPendingTable();
    m_bTableRegistered = 1;
    ++m_nDbTableOrdinal;
    m_strPrevNameRecord = m_strNameRecord;
    m_strPrevDatabase = database;
    if (idRead) {
        m_mapTablesByEncodedId.emplace(m_ullEncodedTableId, table);
    }
    if (idRead && !m_bScanInsideUndoWalk) {
        // From here on the undo record scan files the row operations of every known table.
        if (!RedoBytesLeft()) CountedRedoStep();
        ScanUndoRecords();
        m_bUndoWalkDone = 1;
    }
}

std::string EngineRedoPart::ReadNameField() {
    const std::uint8_t length = ConsumeRedoByteCounted();
    return RedoBytesToText(ReadRedoBytes(length, true));
}

void EngineRedoPart::FindTableRowStamp() {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    e.m_ullFilePos = e.m_fileLog.Tell();
    if (!RedoBytesLeft()) CountedRedoStep();
    const RedoCursorState start = SaveRedoCursor();
    bool taken = false;
    // The SYS_TABLES row of the new table follows the undo record closely; the search does not go further.
    for (int moved = 0; moved < kRowStampSearchLimit && RedoBytesLeft() && !app.m_bStop; ++moved) {
        const std::uint64_t v = ReadRedoField(2, true);
        if (v == kFirstUndoRecordOffset) {
            // The 272 ends the row's roll pointer: back to the seven bytes before it (the end of DB_TRX_ID, the
            // rollback segment and the undo page number).
            UnreadRedoBytes(9, true);
            e.m_ullFilePos = e.m_fileLog.Tell();
            m_ullRowStamp = ReadRedoField(7, true);
            const std::uint64_t page = m_ullRowStamp & 0xFFFFFFFFull;
            bool accept;
            if (m_ullUndoPageNo != 0) {
                // The roll pointer of the new row points at the undo record just read: same undo page.
                accept = page == m_ullUndoPageNo;
            } else {
                const bool highBytes = ((m_ullRowStamp >> 24) & 0xFF) != 0 || ((m_ullRowStamp >> 16) & 0xFF) != 0;
                accept = !highBytes && (m_nDbTableOrdinal <= 1 || m_ullRowStamp > m_ullPrevRowStamp);
            }
            if (accept) {
                ReadTableIdAndColumnCount();
                taken = true;
                break;
            }
            SkipRedoBytes(3, true);
            continue;
        }
        UnreadRedoByte();
    }
    if (!taken) RestoreRedoCursor(start);
    m_ullPrevRowStamp = m_ullRowStamp;
}

void EngineRedoPart::ReadTableIdAndColumnCount() {
    auto& e = SelfOf(this);
    m_ullEncodedTableId = kNoTableId;
    m_byCompressedLen = 0;
    if (ReadRedoField(2, true) != kFirstUndoRecordOffset) return;
    m_ullNextTableId = ReadRedoField(8, true);
    e.m_ullFilePos = e.m_fileLog.Tell();
    TableInfo* table = e.m_pCurTable;
    if (table) table->m_ullTableId = m_ullNextTableId;
    m_ullPrevRegTableId = m_ullNextTableId;
    std::uint8_t len = 0;
    m_ullEncodedTableId = EncodeCompressed(m_ullNextTableId, &len);
    m_byCompressedLen = len;
    const std::uint8_t peek = ConsumeRedoByteCounted();
    UnreadRedoByte();
    std::uint64_t count = ReadRedoField(4, true);
    if (peek & 0x80) count -= 0x80000000ull;
    if (table) table->m_nColumnCount = static_cast<std::uint16_t>(count & 0xFFFF);
}

}  // namespace velquor

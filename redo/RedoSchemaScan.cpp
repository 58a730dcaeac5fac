// The scan of the redo log for the tables it concerns: a CREATE TABLE leaves an undo-insert record whose undo
// record inserts the new table's name into the dictionary table SYS_TABLES (table id 1), followed by the
// SYS_TABLES row with the table's id. Each table named so is created, its definition loaded, and from then on
// the undo record scan files every row operation of the known tables under its table.
//
// The stream is walked forward once. Until the first table is known, the block walk looks at each block's
// records from its first record group on; once a table is known, the undo record scan takes over to the end
// of the stream and takes the further name records where it meets them. Both read the stream through the walk;
// the cursor is given the walk's place only for the definition loader, which may search the log itself.
#include "redo/EngineRedoPart.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

constexpr std::uint16_t kFirstUndoRecordOffset = 272;  // where the first undo record of an undo log page lies
constexpr int kRowStampSearchLimit = 4096;  // bytes searched for a new table's SYS_TABLES row
// The type bytes the block walk looks into: an undo-insert record and an undo log header's reuse.
constexpr char kProbedTypeBytes[] = {static_cast<char>(kUndoInsertSingle), static_cast<char>(kUndoHeaderRecord)};
constexpr std::string_view kProbedTypes(kProbedTypeBytes, 2);

}  // namespace

RedoSchemaReader::~RedoSchemaReader() = default;

void RedoSchemaReader::ResetRedoScanState() {
    m_host.ScanStarting();  // the log may have changed since it was walked
    m_cursor.ResetRedoWalk();
    m_bRecStartNoted = false;
    m_ullRecStart = 0;
    m_nRecStartBlock = 0;
    m_bUndoCutNoted = false;
    m_bDictCutNoted = false;
    m_bNameCutNoted = false;
    m_bIbdataPass = false;
    m_nDbTableOrdinal = 1;
    m_counts.inserts = 0;
    m_counts.deletes = 0;
    m_counts.updates = 0;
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
    m_arrCopyLines.clear();
    m_arrUnusableFrmTables.clear();
}

std::optional<RedoSchemaScanResult> RedoSchemaReader::ScanRedoLogForSchema(const std::string& path) {
    if (!m_cursor.OpenRedoLogFile(path)) return std::nullopt;
    m_host.ScanOpened(path, m_cursor.File().Size());

    ResetRedoScanState();
    m_pCurrentTable = nullptr;
    m_cursor.SetRedoPosition(m_cursor.BlockBase());

    // The bar covers every file of the group.
    std::uint64_t range = m_cursor.FileBlockCount();
    if (RedoFileName(path) == "ib_logfile0") {
        const std::vector<std::string> files = RedoLogFilesOf(RedoFolderOf(path));
        for (std::size_t f = 1; f < files.size(); ++f) {
            ReadOnlyFile other(1);
            if (other.Open(files[f])) range += other.Size() / 512;
        }
    }
    m_host.ProgressBegin(range);

    // The block walk, until a table is known: the log's blocks in LSN order from the oldest. A folder whose
    // files are no log the block layer reads has no stream to walk.
    {
        RedoWalkScope scope(m_walk, m_cursor);
        const RedoLogBlocks* blocks = m_cursor.RedoBlocksOfLog();
        std::size_t nextBlock = 0;
        while (blocks && nextBlock < blocks->BlockCount()) {
            m_host.ProgressStep();
            if (Stopped()) break;
            const std::size_t k = nextBlock++;
            const RedoBlockPlace& b = blocks->Block(k);
            // The cursor's file follows the walk's block: its host is told of each file the walk goes into.
            if (!m_cursor.OpenRedoBlockFile(b.file)) break;
            m_walk.EnterBlock(k);
            if (b.firstGroup >= 12) {
                // To the first record group of the block (one past the bytes written leaves nothing to examine).
                m_walk.ToBlockByte(b.firstGroup);
                m_strNameRecTable.clear();
                m_strNameRecDatabase.clear();
                m_bTableRegistered = 0;
                m_nNameRecords = 0;
                while (m_walk.BytesLeft() && !Stopped()) {
                    if (!SkipToRecordType(kProbedTypes, false)) continue;
                    std::uint8_t t = 0;
                    if (!m_walk.Byte(t)) break;
                    if (t == kUndoInsertSingle)
                        ProbeUndoInsertRecord();
                    else if (t == kUndoHeaderRecord)
                        ProbeUndoHeaderRecord();
                    if (m_bTableRegistered || m_bUndoWalkDone) break;
                }
            }
            if (m_bUndoWalkDone) break;  // the undo record scan went on to the end of the stream
            // On at the block the walk's counted steps have reached (a probe may have read on over blocks), in
            // its file; the next block of the log when that is not a later one.
            const std::uint64_t at = RedoLogBlocks::kFileHeaderSize +
                                     RedoLogBlocks::kBlockSize * static_cast<std::uint64_t>(m_walk.BlockIndex());
            const std::int64_t reached = blocks->OrderOf(blocks->Block(m_walk.Block()).file, at);
            if (reached >= static_cast<std::int64_t>(nextBlock)) nextBlock = static_cast<std::size_t>(reached);
        }
    }

    m_host.PassCounted(m_counts, true);
    m_cursor.File().Close();
    m_pPendingTable.reset();

    if (m_host.Tables().empty() && !Stopped()) {
        m_bIbdataPass = m_host.ReadIbdataTables();
        if (m_bIbdataPass) {
            if (!m_host.Tables().empty() && !Stopped()) {
                // Second pass: the tables of the system tablespace, matched by id over the whole log.
                if (m_cursor.OpenRedoLogFile(path)) {
                    m_cursor.SetLogSwitches(0);
                    m_cursor.SetBlockCounts(0, 0);
                    m_cursor.SetFileOrdinal(0);
                    m_ullLastDispatchKey = 0;
                    m_bDispatchedAny = 0;
                    m_host.ProgressFinish();
                    m_host.ProgressBegin(range);
                    // From the oldest block of the log (the first of ib_logfile0 when it has not wrapped).
                    const RedoLogBlocks* log = m_cursor.RedoBlocksOfLog();
                    if (log) m_cursor.OpenRedoBlockFile(log->Block(0).file);
                    m_bLookupNameRead = 0;
                    m_ullUndoCounter = 0;
                    m_byUndoNoLen = 1;
                    m_ullRegTableId = 0;
                    m_ullPrevRegTableId = 0;
                    m_bTableMatched = 0;
                    m_nTrxStartCount = 0;
                    m_nRecordSeq = 0;
                    m_bNameRecFound = 0;
                    m_bNameRecMatched = 0;
                    m_bFrmMissing = false;
                    ++m_nNameRecords;
                    // The file the walk starts in: the oldest block's, which is not ib_logfile0 once the log wrapped.
                    m_cursor.NameLogSuffix(RedoLogSuffixOf(m_cursor.File().Path().string()));
                    if (m_pCurrentTable) m_pCurrentTable->m_strLogFile = m_cursor.LogSuffix();
                    m_host.SelectLogFile(path);
                    if (log) {
                        RedoWalkScope scope(m_walk, m_cursor);
                        m_walk.EnterBlock(0);
                        ScanUndoRecords();  // also goes on into the other files
                    }
                    m_ullPrevRowStamp = 0;
                    m_cursor.File().Close();
                    m_host.PassCounted(m_counts, false);
                }
            }
        }
    }
    if (!Stopped()) NameAlterCopies();
    if (!Stopped()) SeparateTableGenerations();
    m_host.FileWalkedUndoRecords(path);
    if (!Stopped()) LogUndefinedRedoTables();
    m_host.ProgressFinish();
    m_host.ScanFinished();  // the redo branch and its counts, whatever the other readers find
    return RedoSchemaScanResult{m_pCurrentTable, m_bFrmMissing, m_bIbdataPass};
}

void RedoSchemaReader::ProbeUndoHeaderRecord() {
    const bool steppedFirst = !m_walk.BytesLeft();
    if (steppedFirst) m_walk.StepIfUsedUp(true);
    for (int i = 0; i < 52; ++i) {
        if (Stopped()) return;
        if (steppedFirst && !m_walk.BytesLeft()) return;  // only the new block is examined
        std::uint8_t b = 0;
        if (!m_walk.Byte(b)) return;
        if (b == kUndoInsertSingle) {
            ProbeUndoInsertRecord();
            return;
        }
        if (!steppedFirst) m_walk.StepIfUsedUp(true);
    }
}

void RedoSchemaReader::ProbeUndoInsertRecord() {
    m_walk.StepIfUsedUp(true);
    if (!ReadSpaceZeroHeader()) return;
    // The undo record's type byte, or the byte after it.
    for (int i = 0; i < 2; ++i) {
        std::uint8_t b = 0;
        if (!m_walk.ByteAfterStep(true, b)) return;
        m_walk.StepIfUsedUp(true);
        if (b == 11) {
            ProbeTableNameRecord();
            return;
        }
    }
    m_walk.Unread(1, true);  // the record loop goes on at the second byte
}

// The header of an undo-insert redo record after its type byte: space id 0, a page number that is not 0, the
// 2-byte length. Whenever a 0x94 comes where a header byte was expected, the header is read again from there
// (the byte is taken as the type byte of a new record); the result of the first reading stands. undoScan: the
// form of the undo record scan (which moves its record-start snapshot to each such 0x94). Where the end of the
// log cuts the header, the result is the one the header read up to there gives: 0 before its page number, 1
// after it.
int RedoSchemaReader::ReadUndoInsertHeader(bool undoScan) {
    int result = -1;  // the first reading's result, once a restart has happened
    int current = 0;
    auto cut = [&](int outcome) { return result >= 0 ? result : outcome; };
    auto next = [&](std::uint8_t& b) { return m_walk.ByteAfterStep(true, b); };
    for (int guard = 0; guard < 4096; ++guard) {
        // Restart at the 0x94 just read: the undo record scan steps back onto it, takes its snapshot there and
        // reads it again.
        auto restart = [&](int outcome) {
            if (result < 0) result = outcome;
            if (undoScan && m_walk.Unread(1, true)) {
                TakeRecordStartSnapshot();
                m_walk.Bytes(1, true);
            }
        };
        std::uint8_t space = 0, p = 0, h = 0, l = 0;
        if (!next(space)) return cut(0);
        if (space != 0) {
            if (space == 0x94) {
                restart(undoScan ? 1 : 0);
                continue;
            }
            current = 0;
            break;
        }
        current = 1;
        if (!next(p)) return cut(0);
        if (p == 0x94) {
            std::uint8_t c = 0;
            if (!next(c)) return cut(current);
            if (c == 0x94) {
                restart(current);
                continue;
            }
            m_walk.Unread(1, true);  // over C
            if (c == 0) {
                // Over the 0x94 too: the undo record scan takes the new record's snapshot on it.
                restart(current);
                continue;
            }
        }
        if (p == 0) {
            current = 0;
            break;
        }
        if (p < 0x80) {
            m_ullUndoPageNo = p;
            if (!next(h)) return cut(current);
            if (h == 0x94) {
                restart(current);
                continue;
            }
            if (h != 0) {
                current = 0;
                break;
            }
            if (!next(l)) return cut(current);
            if (l == 0x94) {
                restart(current);
                continue;
            }
            break;
        }
        const std::uint8_t len = EngineRedoPart::CompressedLength(p);
        std::uint64_t page = p;
        for (int i = 1; i < len; ++i) {
            std::uint8_t b = 0;
            if (!next(b)) return cut(current);
            page = (page << 8) | b;
        }
        m_ullUndoPageNo = EngineRedoPart::DecodeCompressed(page, len);
        if (!next(h)) return cut(current);
        if (h == 0x94) {
            restart(current);
            continue;
        }
        if (!next(l)) return cut(current);
        if (l == 0x94) {
            restart(current);
            continue;
        }
        break;
    }
    return result >= 0 ? result : current;
}

int RedoSchemaReader::ReadSpaceZeroHeader() {
    RedoWalkScope scope(m_walk, m_cursor);
    return ReadUndoInsertHeader(false);
}

int RedoSchemaReader::ScanUndoInsertRecords() {
    RedoWalkScope scope(m_walk, m_cursor);
    return ReadUndoInsertHeader(true);
}

void RedoSchemaReader::ProbeTableNameRecord() {
    std::uint8_t u = 0, t = 0;
    if (!m_walk.ByteAfterStep(true, u)) return;
    m_walk.StepIfUsedUp(true);
    if (u != 0) return;
    if (!m_walk.ByteAfterStep(true, t)) return;
    m_walk.StepIfUsedUp(true);
    if (t != 1) return;
    if (m_nNameRecords == 0 || m_bScanInsideUndoWalk) RegisterTableFromNameRecord();
    m_bTableRegistered = 1;
}

std::string RedoSchemaReader::LoadRedoTableDefinition(const std::string& database, const std::string& table) {
    // The loader may read on in the log for a renamed table's names, from where the walk stands; the scan goes on
    // from here whatever it did.
    const RedoCursorState keep = m_cursor.SaveRedoCursor();
    const std::string savedName = m_strNameRecord;
    std::string result;
    {
        RedoWalkScope scope(m_walk, m_cursor);
        const RedoStreamWalk::Mark here = m_walk.Here();
        result = m_host.LoadTableDefinition(m_pCurrentTable, database, table);
        m_walk.Return(here);
    }
    m_cursor.RestoreRedoCursor(keep);
    m_strNameRecord = savedName;
    m_bRedoNameLookup = 0;
    m_bLookupNameRead = 0;
    // A .frm file that gives no column (empty, of another version, cut short in its header) defines the table no
    // better than a missing one: its line is said, and the dictionary rows its CREATE wrote may define it. When
    // they do not, the table stays listed as the file left it, and a line names it.
    const bool unusable = !result.empty() && m_pCurrentTable && m_pCurrentTable->m_arrColumns.empty();
    // A table whose database was dropped has neither; the log may still hold the dictionary rows its CREATE wrote.
    if (result.empty()) {
        result = LoadRedoDictionaryDefinition(database, table);
    } else if (unusable) {
        const std::size_t undefined = m_arrUndefinedRedoTables.size();
        const std::string rebuilt = LoadRedoDictionaryDefinition(database, table);
        if (!rebuilt.empty()) {
            result = rebuilt;
        } else {
            if (m_arrUndefinedRedoTables.size() > undefined) m_arrUndefinedRedoTables.resize(undefined);
            const std::string name = database + "." + table;
            if (std::find(m_arrUnusableFrmTables.begin(), m_arrUnusableFrmTables.end(), name) ==
                m_arrUnusableFrmTables.end()) {
                m_arrUnusableFrmTables.push_back(name);
                m_host.Log("The table " + table + " of database " + database + " is listed without columns: its .frm "
                           "file gives none and the dictionary rows of the redo log do not define it, so its rows "
                           "are not read.");
            }
        }
    }
    return result;
}

TableInfo* RedoSchemaReader::FindTableByEncodedId(std::uint64_t encodedId) const {
    auto it = m_mapTablesByEncodedId.find(encodedId);
    return it == m_mapTablesByEncodedId.end() ? nullptr : it->second;
}

void RedoSchemaReader::RegisterTableId(TableInfo* table, std::uint64_t tableId) {
    std::uint8_t len = 0;
    const std::uint64_t stored = EngineRedoPart::EncodeCompressed(tableId, &len);
    table->m_ullTableId = tableId;
    m_mapTablesByEncodedId.emplace(stored, table);
    m_ullEncodedTableId = stored;
    m_byCompressedLen = len;
}

TableInfo* RedoSchemaReader::StartPendingTable() {
    m_pPendingTable = std::make_unique<TableInfo>();
    m_pCurrentTable = m_pPendingTable.get();
    return m_pPendingTable.get();
}

TableInfo* RedoSchemaReader::AddPendingTable() {
    if (!m_pPendingTable) return nullptr;
    TableInfo* table = m_pPendingTable.get();
    m_host.Tables().push_back(std::move(m_pPendingTable));
    m_nLastTableIndex = static_cast<int>(m_host.Tables().size()) - 1;
    return table;
}

void RedoSchemaReader::RegisterTableFromNameRecord() {
    m_bLookupNameRead = 0;
    ++m_nNameRecords;
    m_ullUndoCounter = 0;
    m_byUndoNoLen = 1;
    m_ullRegTableId = 0;
    m_ullPrevRegTableId = 0;
    m_bTableMatched = 0;
    m_nRecordSeq = 0;
    m_nTrxStartCount = 0;
    m_bNameRecFound = 0;
    m_bNameRecMatched = 0;
    m_bFrmMissing = false;

    TableInfo* previous = m_pCurrentTable;
    const std::uint64_t previousId = m_ullEncodedTableId;
    const std::uint8_t previousLen = m_byCompressedLen;
    const std::string previousName = m_strNameRecord;
    m_pPendingTable = std::make_unique<TableInfo>();
    TableInfo* table = m_pPendingTable.get();
    m_pCurrentTable = table;
    const std::uint64_t undoPage = m_ullUndoPageNo;
    if (!ReadNameField(m_strNameRecord)) {
        // The part of a name the log holds may name another table: no table is taken from it.
        if (!m_bNameCutNoted)
            m_host.Log("The redo log ends inside the name record of a new table: the table is not listed.");
        m_bNameCutNoted = true;
    }
    table->m_strLogFile = WalkLogSuffix();
    const auto [database, tableName] = SplitRedoName(m_strNameRecord);

    bool knownDatabase = false;
    for (const auto& t : m_host.Tables())
        if (EqualsNoCase(t->m_strDatabase, database)) knownDatabase = true;
    m_nDbTableOrdinal = knownDatabase ? m_nDbTableOrdinal + 1 : 1;

    std::string loaded;
    if (!database.empty() && !tableName.empty())
        loaded = LoadRedoTableDefinition(database, tableName);
    if (loaded.empty()) {
        // No definition: the table is not added, and the scan goes on with the table it had.
        m_bTableRegistered = 1;
        m_pPendingTable.reset();
        m_pCurrentTable = previous;
        m_ullEncodedTableId = previousId;
        m_byCompressedLen = previousLen;
        m_strNameRecord = previousName;
        return;
    }
    if (!m_strPrevDatabase.empty() && !EqualsNoCase(m_strPrevDatabase, database)) m_nDbTableOrdinal = 0;
    m_walk.StepIfUsedUp(true);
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
        m_walk.StepIfUsedUp(true);
        ScanUndoRecords();
        m_bUndoWalkDone = 1;
    }
}

bool RedoSchemaReader::ReadNameField(std::string& name) {
    std::uint8_t length = 0;
    std::string bytes;
    const bool whole = m_walk.ByteAfterStep(true, length) && m_walk.Bytes(length, true, &bytes);
    name = whole ? RedoBytesToText(bytes) : std::string();
    return whole;
}

void RedoSchemaReader::FindTableRowStamp() {
    m_walk.StepIfUsedUp(true);
    const RedoStreamWalk::Mark start = m_walk.Here();
    bool taken = false;
    // The SYS_TABLES row of the new table follows the undo record closely; the search does not go further.
    for (int moved = 0; moved < kRowStampSearchLimit && m_walk.BytesLeft() && !Stopped(); ++moved) {
        std::uint64_t v = 0;
        if (!WalkField(2, v)) break;
        if (v == kFirstUndoRecordOffset) {
            // The 272 ends the row's roll pointer: back to the seven bytes before it (the end of DB_TRX_ID, the
            // rollback segment and the undo page number).
            m_walk.Unread(9, true);
            if (!WalkField(7, m_ullRowStamp)) break;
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
            if (!m_walk.Bytes(3, true)) break;
            continue;
        }
        m_walk.Unread(1, true);
    }
    if (!taken) m_walk.Return(start);
    m_ullPrevRowStamp = m_ullRowStamp;
}

void RedoSchemaReader::ReadTableIdAndColumnCount() {
    m_ullEncodedTableId = kNoTableId;
    m_byCompressedLen = 0;
    std::uint64_t offset = 0, id = 0;
    if (!WalkField(2, offset) || offset != kFirstUndoRecordOffset || !WalkField(8, id)) return;
    m_ullNextTableId = id;
    TableInfo* table = m_pCurrentTable;
    if (table) table->m_ullTableId = m_ullNextTableId;
    m_ullPrevRegTableId = m_ullNextTableId;
    std::uint8_t len = 0;
    m_ullEncodedTableId = EngineRedoPart::EncodeCompressed(m_ullNextTableId, &len);
    m_byCompressedLen = len;
    // N_COLS: its high bit marks the compact row format.
    std::uint64_t count = 0;
    if (!WalkField(4, count)) return;
    if (table) table->m_nColumnCount = static_cast<std::uint16_t>(count & 0xFFFF);
}

}  // namespace velquor

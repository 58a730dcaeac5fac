// The engine's side of the redo record reader: what the reader asks of the run (the current table, the log's
// folder, the stop flag, the save, the row's holder), the engine's operations that forward to it, and the filing
// of the operations the record walk saw.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinlogFormat.h"
#include "genlog/GeneralLogReader.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "redo/RedoDictionaryRows.h"
#include "redo/RedoText.h"
#include "schema/MySqlTypeNames.h"
#include "schema/SqlDefinition.h"

namespace velquor {

namespace {

// A CREATE TABLE text longer than this is not read for its columns.
constexpr std::uint64_t kMostDefinitionBytes = 1024 * 1024;

// A table's shape as a definition text gives it: each column by name, a DECIMAL with its precision and scale
// (those the server takes when the text leaves them out: 10 and 0), the other columns without a type of theirs.
RedoBinlogTableShape ShapeOfDefinition(const std::vector<std::string>& names, const std::vector<std::string>& types,
                                       const std::vector<std::string>& lengths, std::string source) {
    RedoBinlogTableShape shape;
    shape.source = std::move(source);
    for (std::size_t i = 0; i < names.size(); ++i) {
        shape.names.push_back(names[i]);
        const bool decimal = i < types.size() && sql::FamilyOf(ToLowerAscii(types[i])) == sql::TypeFamily::Decimal;
        int precision = 10, scale = 0;
        if (decimal && i < lengths.size() && !lengths[i].empty()) {
            const std::string& l = lengths[i];
            const std::size_t comma = l.find(',');
            const auto p = sql::DeclaredLength(Trim(l.substr(0, comma)));
            const auto d = comma == std::string::npos ? std::optional<std::uint32_t>(0) : sql::DeclaredLength(Trim(l.substr(comma + 1)));
            if (!p || !d || *p == 0 || *p > 65 || *d > 30 || *d > *p) precision = 0;  // no DECIMAL a server takes
            else precision = static_cast<int>(*p), scale = static_cast<int>(*d);
        }
        shape.types.push_back(decimal && precision ? kTypeNewDecimal : kTypeNull);
        shape.meta.push_back(decimal && precision ? static_cast<std::uint16_t>(precision << 8 | scale) : 0);
    }
    return shape;
}

void AddShape(EngineRedoPart::BinlogShapes& shapes, const std::string& database, const std::string& table,
              RedoBinlogTableShape shape) {
    auto& known = shapes[{database, table}];
    if (std::find(known.begin(), known.end(), shape) == known.end()) known.push_back(std::move(shape));
}

// The Xid events of a binary log: the server's numbers of the transactions whose commit it holds; and the shape
// of each table its Table_map events map (by database and table, each different one once). Each event is found
// from the one before by its size; the walk ends at the first event that does not fit the file.
// The CREATE TABLE texts of its Query events give the shapes of `creates`.
void ReadBinlogXids(const std::string& path, std::set<std::uint64_t>& out, EngineRedoPart::BinlogShapes& shapes,
                    EngineRedoPart::BinlogShapes& creates, const std::atomic<int>* stop) {
    ReadOnlyFile f(64 * 1024);
    if (!f.Open(path)) return;
    const binlog::FileFormat format = binlog::ReadFileFormat(f);
    if (!format.valid) return;
    std::uint64_t pos = format.firstEvent;
    std::uint8_t head[binlog::kHeaderLen];
    std::vector<std::uint8_t> event;
    while (pos + binlog::kHeaderLen <= f.Size() && !(stop && *stop)) {
        if (!f.Seek(pos) || !f.ReadExact(head, sizeof head)) return;
        const binlog::EventHeader h = binlog::ParseEventHeader(head, pos);
        if (h.size < binlog::kHeaderLen || h.size > f.Size() - pos) return;
        if (h.type == binlog::kXid && h.size >= binlog::kHeaderLen + 8) {
            std::uint8_t body[8];
            if (!f.ReadExact(body, sizeof body)) return;
            std::uint64_t xid = 0;
            for (int i = 7; i >= 0; --i) xid = (xid << 8) | body[i];
            out.insert(xid);
        } else if (h.type == binlog::kTableMap && h.size <= 64 * 1024 && h.size > binlog::kHeaderLen + format.ChecksumLen()) {
            // A Table_map event is small: the whole of it, to keep its column types and metadata.
            event.assign(head, head + sizeof head);
            event.resize(h.size);
            if (!f.ReadExact(event.data() + binlog::kHeaderLen, h.size - binlog::kHeaderLen)) return;
            binlog::TableMap map;
            std::string error;
            if (binlog::ParseTableMap(event.data(), h.size - format.ChecksumLen(),
                                      format.PostHeaderLen(binlog::kTableMap, 8), map, error)) {
                AddShape(shapes, map.database, map.table, RedoBinlogTableShape{map.types, map.meta, {}, {}});
            }
        } else if (h.type == binlog::kQuery && h.size <= kMostDefinitionBytes &&
                   h.size > binlog::kHeaderLen + format.ChecksumLen()) {
            event.assign(head, head + sizeof head);
            event.resize(h.size);
            if (!f.ReadExact(event.data() + binlog::kHeaderLen, h.size - binlog::kHeaderLen)) return;
            binlog::QueryEvent query;
            std::string error;
            sql::TableDefinition d;
            if (binlog::ParseQueryEvent(event.data(), h.size - format.ChecksumLen(),
                                        format.PostHeaderLen(binlog::kQuery, 13), query, error) &&
                ToLowerAscii(TrimView(query.query).substr(0, 6)) == "create" &&
                sql::ParseCreateTableDefinition(query.query, d, error)) {
                std::vector<std::string> names, types;
                for (const sql::ColumnDefinition& c : d.columns) names.push_back(c.name), types.push_back(c.type);
                const std::string database = d.database.empty() ? query.database : d.database;
                AddShape(creates, database, d.table,
                         ShapeOfDefinition(names, types, d.lengths,
                                           "the CREATE TABLE of the binary log " + std::filesystem::path(path).filename().string()));
            }
        }
        pos += h.size;
    }
}

// Whether a file begins with the binary log's magic number.
bool IsBinaryLog(const std::filesystem::path& p) {
    ReadOnlyFile f(16);
    return f.Open(p) && f.ReadString(4) == std::string("\xFE" "bin", 4);
}

}  // namespace

bool EngineRedoPart::HasBinlogXids() {
    BinlogCommitsXid(0);
    return m_bBinlogFound;
}

bool EngineRedoPart::BinlogCommitsXid(std::uint64_t xid) {
    const RedoReadContext& context = ReadContext();
    const std::string folder = context.LogFolder();
    if (!m_bBinlogXidsRead || folder != m_strBinlogXidsFolder) {
        m_setBinlogXids.clear();
        m_mapBinlogShapes.clear();
        m_mapBinlogCreateShapes.clear();
        m_bBinlogFound = false;
        // The binary logs discovery found, else those beside the redo log.
        std::vector<std::string> logs = context.binaryLogs ? *context.binaryLogs : std::vector<std::string>();
        if (logs.empty()) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                if (entry.is_regular_file(ec) && IsBinaryLog(entry.path())) logs.push_back(entry.path().string());
        }
        for (const std::string& log : logs) {
            ReadBinlogXids(log, m_setBinlogXids, m_mapBinlogShapes, m_mapBinlogCreateShapes, context.stop);
            m_bBinlogFound = true;
        }
        m_strBinlogXidsFolder = folder;
        m_bBinlogXidsRead = true;
    }
    return m_setBinlogXids.count(xid) > 0;
}

std::string EngineRedoPart::RedoRowFormatOf(const TableInfo& table) {
    if (table.m_ullTableId == 0) return {};
    const RedoDictRows& rows = m_schemaReader.LogDictionaryRows();
    for (auto t = rows.tables.rbegin(); t != rows.tables.rend(); ++t) {
        if (t->id != table.m_ullTableId) continue;
        if (!t->compact) return "REDUNDANT";
        if ((t->flags >> 1) & 0xF) return "COMPRESSED";
        return {};
    }
    return {};
}

std::vector<RedoBinlogTableShape> EngineRedoPart::BinlogTableShapes(const std::string& database,
                                                                    const std::string& table) {
    BinlogCommitsXid(0);  // reads the folder's binary logs once
    const auto found = m_mapBinlogShapes.find({database, table});
    return found != m_mapBinlogShapes.end() ? found->second : std::vector<RedoBinlogTableShape>{};
}

std::vector<RedoBinlogTableShape> EngineRedoPart::DefinitionTextShapes(const std::string& database,
                                                                       const std::string& table) {
    const RedoScanContext& context = ScanContext();
    BinlogCommitsXid(0);  // reads the folder's binary logs once
    const std::vector<std::string>* generalLogs = context.generalLogs;
    const std::string general = !generalLogs || generalLogs->empty() ? std::string() : generalLogs->front();
    if (general != m_strGeneralShapesLog) {
        // The general log's tables as its own reader follows them (each connection's database, RENAMEs, a table
        // created again), read into a working store of their own and kept only as shapes.
        m_mapGeneralCreateShapes.clear();
        m_strGeneralShapesLog = general;
        const std::string& folder = m_pCore->TempFolder();
        if (!general.empty() && !folder.empty()) {
            const std::string store = (std::filesystem::path(folder) / "RedoGeneralDefinitions").string();
            const std::string index = store + "_index";
            genlog::GeneralLogReader reader(genlog::ScanHooks{
                {}, {}, {},
                [](const std::string&, const std::string&, const std::string&) { return genlog::StoredColumns(); },
                {}, {}});
            reader.Scan(general, store, index, StopFlagOr(context.stop));
            std::vector<std::unique_ptr<GeneralLogInfo>> tables;
            genlog::GeneralLogStore::ReadTableList(store, index, tables);
            for (const auto& t : tables)
                for (const std::string* name : std::initializer_list<const std::string*>{&t->m_strTable, &t->StoreTable()})
                    AddShape(m_mapGeneralCreateShapes, t->m_strDatabase, *name,
                             ShapeOfDefinition(t->m_arrColumnNames, t->m_arrColumnTypes, t->m_arrColumnLengths,
                                               "the CREATE TABLE of the general log " + std::filesystem::path(general).filename().string()));
            std::error_code ec;
            std::filesystem::remove(store, ec);
            std::filesystem::remove(index, ec);
        }
    }
    std::vector<RedoBinlogTableShape> out;
    for (const BinlogShapes* from : {&m_mapBinlogCreateShapes, &m_mapGeneralCreateShapes}) {
        const auto found = from->find({database, table});
        if (found != from->end()) out.insert(out.end(), found->second.begin(), found->second.end());
    }
    return out;
}

bool EngineRedoPart::RedoOperationDamaged(const TableInfo& table, std::size_t i, std::string* where) {
    RedoPlace place;
    const RedoRecordWalk* walk = WalkOfOperation(table, i, place);
    if (!walk || place.file < 0 || static_cast<std::size_t>(place.file) >= walk->badBlocks.size()) return false;
    const std::vector<std::uint64_t>& bad = walk->badBlocks[static_cast<std::size_t>(place.file)];
    if (bad.empty() || place.offset < RedoLogBlocks::kFileHeaderSize) return false;
    const std::uint64_t block = place.offset - (place.offset - RedoLogBlocks::kFileHeaderSize) % RedoLogBlocks::kBlockSize;
    if (!std::binary_search(bad.begin(), bad.end(), block)) return false;
    if (where)
        *where = Format("ib_logfile%d, the block at offset %llu", place.file, static_cast<unsigned long long>(block));
    return true;
}

bool EngineRedoPart::RedoOperationNotCommitted(const TableInfo& table, std::size_t i, std::string* rule) {
    RedoPlace place;
    const RedoRecordWalk* walk = WalkOfOperation(table, i, place);
    if (!walk) return false;
    const auto end = walk->unfinished.find(place);
    if (end == walk->unfinished.end()) return false;
    const std::function<bool(std::uint64_t)> commits = [this](std::uint64_t xid) { return BinlogCommitsXid(xid); };
    const bool binlog = HasBinlogXids();
    if (rule) *rule = RedoTrxEndRule(end->second, binlog ? commits : std::function<bool(std::uint64_t)>());
    return !RedoTrxEndCommits(end->second, binlog ? commits : std::function<bool(std::uint64_t)>());
}

// The owner answers from the context the reader is handed (EngineRedoPart::ReadContext).
TableInfo* EngineRedoPart::RecordOwner::RecordTable() { return *m_part.ReadContext().table; }
const std::vector<tempColInfo>& EngineRedoPart::RecordOwner::RecordColumns() { return *m_part.ReadContext().columns; }
std::string EngineRedoPart::RecordOwner::LogFilePath() {
    const RedoReadContext& c = m_part.ReadContext();
    return c.logFile ? *c.logFile : std::string();
}
std::string EngineRedoPart::RecordOwner::DataFolderPath() {
    const RedoReadContext& c = m_part.ReadContext();
    return c.dataFolder ? *c.dataFolder : std::string();
}
const std::atomic<int>* EngineRedoPart::RecordOwner::StopFlag() { return m_part.ReadContext().stop; }
bool EngineRedoPart::RecordOwner::ServerIsMySql8() {
    const RedoReadContext& c = m_part.ReadContext();
    return c.serverVersion && *c.serverVersion == 8;
}
bool EngineRedoPart::RecordOwner::Saving() { return m_part.ReadContext().saving(); }
bool EngineRedoPart::RecordOwner::SavingToServer() { return m_part.ReadContext().savingToServer(); }
RowValues* EngineRedoPart::RecordOwner::RowHolder() { return m_part.ReadContext().rowHolder->get(); }
std::span<std::uint8_t> EngineRedoPart::RecordOwner::NullFlags() { return m_part.ReadContext().nullFlags; }
std::vector<std::string>& EngineRedoPart::RecordOwner::DeletedKeyTexts() { return *m_part.ReadContext().deletedKeys; }
std::vector<std::string>& EngineRedoPart::RecordOwner::UpdatedKeyTexts() { return *m_part.ReadContext().updatedKeys; }
void EngineRedoPart::RecordOwner::TableDropped(const std::string& name) { m_part.m_arrDroppedTableNames.push_back(name); }
void EngineRedoPart::RecordOwner::ClearRecordBuffers() { m_part.ReadContext().clearRecordBuffers(); }
// A context may come without a log pane (a caller that reads nothing of it): the line then goes nowhere.
void EngineRedoPart::RecordOwner::Log(const std::string& line) {
    if (const auto& log = m_part.ReadContext().log) log(line);
}
const RedoRecordPrefixes* EngineRedoPart::RecordOwner::RecordPrefixes() {
    const std::string folder = m_part.ReadContext().LogFolder();
    const bool kept = m_part.m_pRecordWalk && folder == m_part.m_strRecordWalkFolder;
    return (kept ? *m_part.m_pRecordWalk : m_part.RecordWalkOf(folder)).prefixes.get();
}

void EngineRedoPart::DecodeUndoInsertRecord(std::uint16_t wTableTag) { m_recordReader.DecodeUndoInsertRecord(wTableTag); }
void EngineRedoPart::ParseInsertUndoRecord() { m_recordReader.ParseInsertUndoRecord(); }
void EngineRedoPart::SkipInsertRecordAddress() { m_recordReader.SkipInsertRecordAddress(); }
bool EngineRedoPart::ReadInsertRecordAtCursor() { return m_recordReader.ReadInsertRecordAtCursor(); }
void EngineRedoPart::ReadRecordLengthHeader() { m_recordReader.ReadRecordLengthHeader(); }
void EngineRedoPart::SkipInsertRecordPrefix() { m_recordReader.SkipInsertRecordPrefix(); }
void EngineRedoPart::ParseCompactInsertRecordBody() { m_recordReader.ParseCompactInsertRecordBody(); }
void EngineRedoPart::DecodeRecordColumns() { m_recordReader.DecodeRecordColumns(); }
RedoValue EngineRedoPart::DecodeRedoColumnValue(const tempColInfo& column, int nColumn, std::string_view stored,
                                                bool isNull, bool external) {
    return m_recordReader.DecodeRedoColumnValue(column, nColumn, stored, isNull, external);
}
RedoValue EngineRedoPart::DecodeRedoColumnValue(const tempColInfo& column, int nColumn, const RedoColumnType& type,
                                                std::string_view stored, bool isNull, bool external, std::string& err) {
    return m_recordReader.DecodeRedoColumnValue(column, nColumn, type, stored, isNull, external, err);
}
std::string EngineRedoPart::RedoValueText(const RedoValue& value) { return m_recordReader.RedoValueText(value); }
void EngineRedoPart::ReadFollowingInsertRecords() { m_recordReader.ReadFollowingInsertRecords(); }
std::pair<int, std::uint64_t> EngineRedoPart::RedoRecordPlace() const { return m_recordReader.RedoRecordPlace(); }
void EngineRedoPart::ProcessDeleteMarkRecord(std::uint16_t wTableTag, std::uint16_t columns) {
    m_recordReader.ProcessDeleteMarkRecord(wTableTag, columns);
}
void EngineRedoPart::ParseUndoUpdateRecordCmpl() { m_recordReader.ParseUndoUpdateRecordCmpl(); }
void EngineRedoPart::ParseUndoUpdateRecord() { m_recordReader.ParseUndoUpdateRecord(); }
bool EngineRedoPart::ParseModifyUndo(RedoModifyUndo& out, std::string& err) { return m_recordReader.ParseModifyUndo(out, err); }
void EngineRedoPart::DecodeModifyRecord() { m_recordReader.DecodeModifyRecord(); }
void EngineRedoPart::ForgetRowVersions(int recordIndex) { m_recordReader.ForgetRowVersions(recordIndex); }
bool EngineRedoPart::DecodeRowFields(const std::vector<RedoStoredField>& fields, std::vector<RedoValue>& out) {
    return m_recordReader.DecodeRowFields(fields, out);
}
void EngineRedoPart::ResetInsertPathState() { m_recordReader.ResetInsertPathState(); }

void EngineRedoPart::FileWalkedUndoRecords(const std::string& firstRedoLog) {
    const RedoScanContext& context = ScanContext();
    if (context.rolledBack) context.rolledBack(0);
    m_mapRedoTableEnds.clear();
    m_mapWalkedOperations.clear();
    m_bWalkFiled = false;
    if (context.Stopped()) return;
    const std::string folder = RedoFolderOf(firstRedoLog);
    const std::vector<std::unique_ptr<TableInfo>>& tableList = *context.tables;
    if (tableList.empty()) {
        // Nothing to file; a log cut short or damaged is said all the same (it may be why no table was found).
        const RedoRecordWalk walk = WalkRedoRecords(folder, context.stop);
        if (!context.Stopped()) LogDamagedLogFiles(walk);
        return;
    }
    // A walk of this folder kept whole from before is read where it is; else the walk is made for the filing
    // alone, and what is read after it (the rollbacks) is moved out of it, not copied.
    std::optional<RedoRecordWalk> own;
    const RedoRecordWalk* walk = nullptr;
    if (m_pRecordWalk && folder == m_strRecordWalkFolder && m_bRecordWalkWhole) {
        walk = m_pRecordWalk.get();
    } else {
        m_pRecordWalk.reset();
        walk = &own.emplace(WalkRedoRecords(folder, context.stop));
    }
    std::vector<TableInfo*> tables;
    for (const auto& t : tableList) tables.push_back(t.get());
    std::function<bool(std::uint64_t)> commits;
    if (!walk->unfinished.empty() && HasBinlogXids()) commits = [this](std::uint64_t xid) { return BinlogCommitsXid(xid); };
    const RedoWalkFiling filed = velquor::FileWalkedUndoRecords(
        *walk, tables, [this](std::uint64_t id) { return FindTableByEncodedId(EncodeCompressed(id)); }, firstRedoLog,
        context.stop, commits);
    // Only the rollbacks are read from here on (a million inserts walked hold a hundred megabytes of undo records).
    auto kept = std::make_shared<RedoRecordWalk>();
    if (own) {
        kept->rolledBack = std::move(own->rolledBack);
        kept->unfinished = std::move(own->unfinished);
    } else {
        kept->rolledBack = walk->rolledBack;
        kept->unfinished = walk->unfinished;
    }
    kept->prefixes = own ? std::move(own->prefixes) : walk->prefixes;
    kept->pagesForgotten = walk->pagesForgotten;
    kept->records = walk->records;
    kept->lostRuns = walk->lostRuns;
    kept->badChecksums = walk->badChecksums;
    kept->badBlocks = walk->badBlocks;
    kept->blocksCut = walk->blocksCut;
    kept->fileBlocks = walk->fileBlocks;
    kept->blocksMissing = walk->blocksMissing;
    kept->read = walk->read;
    own.reset();
    m_pRecordWalk = std::move(kept);
    m_strRecordWalkFolder = folder;
    m_bRecordWalkWhole = false;
    RedoScanCounts& counts = m_schemaReader.Counts();
    counts.inserts += filed.inserts;
    counts.deletes += filed.deletes;
    counts.updates += filed.updates;
    if (context.rolledBack) context.rolledBack(filed.rolledBack);
    m_mapRedoTableEnds = filed.tableEnds;
    // The table a copying ALTER TABLE replaced: its old id is dropped when the ALTER ends, which is no DROP of the
    // user's table.
    m_mapAlterCopyEnds.clear();
    for (const auto& [copyId, name] : m_schemaReader.AlterCopies()) {
        const TableInfo* copy = FindTableByEncodedId(EncodeCompressed(copyId));
        for (const auto& t : tableList) {
            // The table a copy replaced is older than it (InnoDB's table ids only grow); a later table of the
            // name ends by its own DROP.
            if (!copy || t->m_ullTableId >= copyId || !EqualsNoCase(t->m_strTable, name) ||
                !EqualsNoCase(t->m_strDatabase, copy->m_strDatabase))
                continue;
            const auto end = m_mapRedoTableEnds.find(t->m_ullTableId);
            if (end == m_mapRedoTableEnds.end() || end->second.kind != RedoTableEnd::Kind::Dropped) continue;
            end->second.kind = RedoTableEnd::Kind::Altered;
            m_mapAlterCopyEnds[copyId] = end->second.place;
        }
    }
    // A DROP entry is the user's DROP TABLE only when the table still had its own name: a table id whose last
    // name in the log is "#sql2-..." was moved away by a copying ALTER TABLE, which dropped it once its copy took
    // the name; a replay must never drop the table that the server still holds.
    if (const RedoDictRows* rows = m_schemaReader.DictionaryRows()) {
        for (auto& [id, end] : m_mapRedoTableEnds) {
            if (end.kind != RedoTableEnd::Kind::Dropped) continue;
            std::string last;
            for (const RedoDictRows::Table& row : rows->tables)
                if (row.id == id) last = SplitRedoName(row.name).second;
            if (last.rfind("#sql2-", 0) == 0) end.kind = RedoTableEnd::Kind::Altered;
        }
    }
    if (!filed.finished) return;
    m_mapWalkedOperations = filed.operationsByTable;
    m_bWalkFiled = true;
    if (context.counted) context.counted(counts, false);
    if (context.log)
        for (const std::string& line : filed.logLines) context.log(line);
    if (context.passedOver) context.passedOver(filed.notRebuilt);  // the scan's closing message says so
    LogDamagedLogFiles(*m_pRecordWalk);
}

void EngineRedoPart::LogDamagedLogFiles(const RedoRecordWalk& walk) {
    const RedoScanContext& context = ScanContext();
    const auto log = [&context](const std::string& line) {
        if (context.log) context.log(line);
    };
    std::uint64_t missing = walk.blocksMissing, damaged = 0;
    for (std::size_t f = 0; f < walk.blocksCut.size(); ++f) {
        if (walk.blocksCut[f] == 0) continue;
        log(Format("Redo log: ib_logfile%zu is cut short: it holds %llu of the %llu blocks each file of its "
                           "group holds; what the other %llu held is not in the log, and what was logged there is not "
                           "listed.",
                           f, static_cast<unsigned long long>(walk.fileBlocks - walk.blocksCut[f]),
                           static_cast<unsigned long long>(walk.fileBlocks),
                           static_cast<unsigned long long>(walk.blocksCut[f])));
        missing += walk.blocksCut[f];
    }
    if (walk.blocksMissing > 0)
        log(Format("Redo log: %llu blocks (%llu bytes) of the log between its oldest and its newest block are "
                           "in none of its files; the log is read on after them, and what was logged there is not "
                           "listed.",
                           static_cast<unsigned long long>(walk.blocksMissing),
                           static_cast<unsigned long long>(walk.blocksMissing * RedoLogBlocks::kBlockSize)));
    for (std::size_t f = 0; f < walk.badChecksums.size(); ++f) {
        if (walk.badChecksums[f] == 0) continue;
        log(Format("Redo log: %llu blocks of ib_logfile%zu fail their checksum (damaged); they are read as they "
                           "stand, so what is listed from them may be wrong.",
                           static_cast<unsigned long long>(walk.badChecksums[f]), f));
        damaged += walk.badChecksums[f];
    }
    // The scan's closing message counts them as blocks.
    if (context.blocksPassedOver && (missing > 0 || damaged > 0)) context.blocksPassedOver(missing, damaged);
}

}  // namespace velquor


// The redo part's side of the redo schema reader: its operations forward to the part's RedoSchemaReader, and the
// reader's owner gives it what the linked parts hold (the current table, the definition loaders, the row's
// holder) and what the scan's context names (the table list, the stop flag, the log pane, the paths, counts,
// progress and end the window shows). The engine's own context points at the application's fields and does for
// the window what the scan reports (BindEngineScanContext, at the end).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "schema/MySqlFileName.h"

namespace velquor {

namespace fs = std::filesystem;

namespace {

// While a scan runs, the engine's readers read with the scan's folder, log file, stop flag, server and binary
// logs, and tell its reports; the record fields they read with stay the engine's.
class ScanInForce {
public:
    ScanInForce(EngineRedoPart& part, const RedoScanContext& scan)
        : m_part(part), m_scanBefore(part.m_pRunScanContext), m_readBefore(part.m_pPassReadContext),
          m_reading(part.ReadContext()) {
        CopySharedReadFields(m_reading, scan);
        part.m_pRunScanContext = &scan;
        part.m_pPassReadContext = &m_reading;
    }
    ~ScanInForce() {
        m_part.m_pRunScanContext = m_scanBefore;
        m_part.m_pPassReadContext = m_readBefore;
    }
    ScanInForce(const ScanInForce&) = delete;
    ScanInForce& operator=(const ScanInForce&) = delete;

private:
    EngineRedoPart& m_part;
    const RedoScanContext* m_scanBefore;
    const RedoReadContext* m_readBefore;
    RedoReadContext m_reading;
};

}  // namespace

void EngineRedoPart::ScanRedoLogForSchema(const std::string& path) { ScanRedoLogForSchema(path, m_scanContext); }

// The scan's outcome is left in the linked parts: the table it worked on last is the current one.
std::optional<RedoSchemaScanResult> EngineRedoPart::ScanRedoLogForSchema(const std::string& path,
                                                                         const RedoScanContext& context) {
    std::optional<RedoSchemaScanResult> result;
    {
        const ScanInForce scan(*this, context);
        result = m_schemaReader.ScanRedoLogForSchema(path);
    }
    if (!result) return result;
    m_pCore->m_pCurTable = result->currentTable;
    m_pSchema->m_bFrmMissing = result->frmMissing ? 1 : 0;
    m_pSchema->m_bIbdataPass = result->ibdataPass ? 1 : 0;
    return result;
}
std::string EngineRedoPart::LoadRedoTableDefinition(const std::string& database, const std::string& table) {
    return m_schemaReader.LoadRedoTableDefinition(database, table);
}
void EngineRedoPart::RegisterTableId(TableInfo* table, std::uint64_t tableId) { m_schemaReader.RegisterTableId(table, tableId); }
TableInfo* EngineRedoPart::FindTableByEncodedId(std::uint64_t encodedId) const {
    return m_schemaReader.FindTableByEncodedId(encodedId);
}
TableInfo* EngineRedoPart::AddPendingTable() { return m_schemaReader.AddPendingTable(); }
int EngineRedoPart::ReadDeleteMarkRecordHeader(std::uint16_t tag, std::uint16_t columns) {
    return m_schemaReader.ReadDeleteMarkRecordHeader(tag, columns);
}
RedoNameSearch EngineRedoPart::SearchRedoLogForTableName(
    const std::string& database, const std::string& missingFrmPath, bool recoveredPrefix,
    const std::function<void(const std::string&, const std::string&)>& load) {
    m_pSchema->m_bFrmMissing = 1;  // the search is only made for a table whose .frm file is missing
    const std::string* folder = ScanContext().frmFolder;
    return m_schemaReader.SearchRedoLogForTableName(database, missingFrmPath, recoveredPrefix,
                                                    folder ? *folder : std::string(), load);
}

bool EngineRedoPart::SchemaOwner::Stopped() const { return m_part.ScanContext().Stopped(); }
std::vector<std::unique_ptr<TableInfo>>& EngineRedoPart::SchemaOwner::Tables() { return *m_part.ScanContext().tables; }
void EngineRedoPart::SchemaOwner::MatchedTable(TableInfo* table) {
    if (const auto& matched = m_part.ScanContext().matchedTable) matched(table);
}

// The loaders fill the current table: the one the reader builds is made current for them; a table
// nothing defines is dropped by the reader, and the one before stays current.
std::string EngineRedoPart::SchemaOwner::LoadTableDefinition(TableInfo* into, const std::string& database,
                                                             const std::string& table) {
    EngineCorePart& core = *m_part.m_pCore;
    TableInfo* const before = core.m_pCurTable;
    core.m_pCurTable = into;
    std::string loaded = m_part.m_fnLoadTableDefinition ? m_part.m_fnLoadTableDefinition(database, table)
                                                        : m_part.m_pSchema->LoadFrmTableDefinition(database, table);
    if (loaded.empty()) core.m_pCurTable = before;
    return loaded;
}

std::string EngineRedoPart::SchemaOwner::DefinitionFileProblem(const std::string& database, const std::string& table) {
    const std::string* folder = m_part.ScanContext().frmFolder;
    if (!folder || folder->empty()) return {};
    const auto db = EncodeMySqlFileName(database), t = EncodeMySqlFileName(table);
    if (!db || !t) return {};
    const fs::path dir = fs::path(*folder) / *db;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    if (::access(dir.c_str(), R_OK | X_OK) != 0)
        return "the folder of database " + database + " (" + dir.string() + ") cannot be read: " + std::strerror(errno);
    const fs::path frm = dir / (*t + ".frm");
    if (fs::exists(frm, ec) && ::access(frm.c_str(), R_OK) != 0)
        return "its .frm file " + frm.string() + " cannot be read: " + std::strerror(errno);
    return {};
}

// The columns of variable length count towards the table being read, as for a definition from a .frm file.
void EngineRedoPart::SchemaOwner::DictionaryDefinitionLoaded(TableInfo& table) {
    EngineSchemaPart& schema = *m_part.m_pSchema;
    m_part.m_pCore->m_pCurTable = &table;  // the key order is built for the table in hand
    schema.m_nVarLenColumns = static_cast<std::uint16_t>(schema.m_nVarLenColumns + table.m_nVarLenColumns);
    schema.BuildKeyInfo();
}

void EngineRedoPart::SchemaOwner::Log(const std::string& line) {
    if (const auto& log = m_part.ScanContext().log) log(line);
}
void EngineRedoPart::SchemaOwner::ProgressBegin(std::uint64_t range) {
    m_part.m_redoProgress.Begin(m_part.ScanContext().progress, range);
}
void EngineRedoPart::SchemaOwner::ProgressStep() { m_part.m_redoProgress.Step(); }
void EngineRedoPart::SchemaOwner::ProgressFinish() { m_part.m_redoProgress.Finish(); }
std::string EngineRedoPart::SchemaOwner::RedoLogPath() const {
    const std::string* path = m_part.ScanContext().redoLogPath;
    return path ? *path : std::string();
}

void EngineRedoPart::SchemaOwner::DroppedTableNamed(const std::string& table) {
    const std::unique_ptr<RowValues>& holder = m_part.m_pCore->m_pRowValues;
    m_part.m_arrDroppedTableNames.push_back(table);
    if (holder) holder->m_arrDroppedTables.push_back(table);
}

// The record walk of the folder is of the log read before, which may have changed since.
void EngineRedoPart::SchemaOwner::ScanStarting() {
    m_part.m_pSchema->m_bIbdataPass = 0;  // the first pass reads the log's own names
    m_part.m_pRecordWalk.reset();
    m_part.m_strRecordWalkFolder.clear();
    m_part.m_bRecordWalkWhole = false;
}

void EngineRedoPart::SchemaOwner::ScanOpened(const std::string& path, std::uint64_t bytes) {
    const RedoScanContext& context = m_part.ScanContext();
    if (context.scanOpened) context.scanOpened(path);
    if (context.logSize) context.logSize(bytes);
}

void EngineRedoPart::SchemaOwner::SelectLogFile(const std::string& path) {
    if (const auto& selected = m_part.ScanContext().logFileSelected) selected(path);
}

void EngineRedoPart::SchemaOwner::PassCounted(const RedoScanCounts& counts, bool firstPass) {
    if (const auto& counted = m_part.ScanContext().counted) counted(counts, firstPass);
}

bool EngineRedoPart::SchemaOwner::ReadIbdataTables() {
    EngineSchemaPart& schema = *m_part.m_pSchema;
    schema.m_bIbdataPass = 0;
    const auto& chosen = m_part.ScanContext().chosenIbdata;
    const std::optional<std::string> ibdata = chosen ? chosen() : std::nullopt;
    if (!ibdata) return false;
    schema.m_bIbdataPass = 1;
    m_part.ReadSysTablesFromIbdata(*ibdata);
    return true;
}

void EngineRedoPart::SchemaOwner::FileWalkedUndoRecords(const std::string& firstRedoLog) {
    m_part.FileWalkedUndoRecords(firstRedoLog);
}

void EngineRedoPart::SchemaOwner::ScanFinished() {
    if (const auto& finished = m_part.ScanContext().finished) finished();
}

void BindEngineScanContext(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    RedoScanContext c;
    CopySharedReadFields(c, e.Redo().m_readContext);  // the application's folder, log file, stop flag, server, log pane
    c.generalLogs = &app.m_arrGeneralLogs;
    c.tables = &app.m_arrTables;
    c.frmFolder = &app.m_strDataFolder;
    c.redoLogPath = &app.m_strRedoLog0Path;
    c.chosenIbdata = [&app]() -> std::optional<std::string> {
        if (!app.m_bDataDirSelected) return std::nullopt;
        return app.m_strIbdataPath;
    };
    c.scanOpened = [&e, &app](const std::string& path) {
        app.m_strRedoLog0Path = path;
        app.m_strSelectedFile = path;
        e.m_strRedoLogName = app.m_strRedoLog;
    };
    c.logFileSelected = [&app](const std::string& path) { app.m_strSelectedFile = path; };
    c.counted = [&app](const RedoScanCounts& counts, bool firstPass) {
        app.m_nRedoInserts = counts.inserts;
        app.m_nRedoDeletes = counts.deletes;
        app.m_nRedoUpdates = counts.updates;
        if (firstPass) app.m_timeRedoScan = std::time(nullptr);
    };
    c.rolledBack = [&app](int operations) { app.m_nRedoRolledBack = operations; };
    c.passedOver = [&app](int count) { app.m_passedOver.redo += count; };
    c.blocksPassedOver = [&app](std::uint64_t missing, std::uint64_t damaged) {
        app.m_passedOver.redoBlocks += missing;
        app.m_passedOver.redoDamagedBlocks += damaged;
    };
    c.logSize = [&e](std::uint64_t bytes) { e.m_strLogSizeText = EngineRedoPart::RedoLogSizeText(bytes); };
    c.matchedTable = [&e](TableInfo* table) { e.m_pMatchedTable = table; };
    c.progress = ProgressMessages(e);
    c.finished = [&e] { e.Notify(WM_BUILD_LOG_TREE, 0, 0); };
    e.Redo().m_scanContext = std::move(c);
}

}  // namespace velquor

// The engine's side of the redo schema reader: its operations forward to the part's RedoSchemaReader, and the
// reader's owner gives it what only the engine and the application have (the table list, the current table,
// the definition loaders, the log pane, the progress, the paths and counts the window shows).
#include <ctime>

#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

// Joins the schema reader to the engine in both directions: the part's operations call into
// m_schemaReader, and while it works the reader calls back through SchemaOwner for tables,
// loaders, progress and logging. Scan results reach the window through the application's fields,
// and ScanFinished then asks by message for the log tree to be built. State is shared with the
// record side: ScanStarting discards the kept record walk, and FileWalkedUndoRecords makes one
// again and raises the counts that PassCounted published.
void EngineRedoPart::ScanRedoLogForSchema(const std::string& path) { m_schemaReader.ScanRedoLogForSchema(path); }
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
// The data folder is added here from the application; the other arguments, including the loader
// the search may call, go through as given.
RedoNameSearch EngineRedoPart::SearchRedoLogForTableName(
    const std::string& database, const std::string& missingFrmPath, bool recoveredPrefix,
    const std::function<void(const std::string&, const std::string&)>& load) {
    return m_schemaReader.SearchRedoLogForTableName(database, missingFrmPath, recoveredPrefix, TheApp().m_strDataFolder,
                                                    load);
}

bool EngineRedoPart::SchemaOwner::Stopped() const { return TheApp().m_bStop != 0; }
std::vector<std::unique_ptr<TableInfo>>& EngineRedoPart::SchemaOwner::Tables() { return TheApp().m_arrTables; }
TableInfo* EngineRedoPart::SchemaOwner::CurrentTable() const { return SelfOf(&m_part).m_pCurTable; }
// Moves the engine's one current table, which the record reader and WithCurrentPass use as well,
// so it takes effect beyond the schema scan.
void EngineRedoPart::SchemaOwner::SetCurrentTable(TableInfo* table) { SelfOf(&m_part).m_pCurTable = table; }
void EngineRedoPart::SchemaOwner::MatchedTable(TableInfo* table) { SelfOf(&m_part).m_pMatchedTable = table; }

std::string EngineRedoPart::SchemaOwner::LoadTableDefinition(const std::string& database, const std::string& table) {
    // A loader set on the part takes precedence; the .frm loader is used only when none is set.
    if (m_part.m_fnLoadTableDefinition) return m_part.m_fnLoadTableDefinition(database, table);
    return SelfOf(&m_part).LoadFrmTableDefinition(database, table);
}

// The columns of variable length count towards the table being read, as for a definition from a .frm file.
void EngineRedoPart::SchemaOwner::DictionaryDefinitionLoaded(TableInfo& table) {
    CRecoveryEngine& e = SelfOf(&m_part);
    // Adds to the engine's running number instead of replacing it: 3 so far and 2 in this table
    // give 5. ReadSysTablesFromIbdata therefore sets it to zero before each table and copies it
    // afterwards. The cast keeps 16 bits, so a sum above 65535 wraps.
    e.m_nVarLenColumns = static_cast<std::uint16_t>(e.m_nVarLenColumns + table.m_nVarLenColumns);
    e.BuildKeyInfo();
}

bool EngineRedoPart::SchemaOwner::IbdataPass() const { return SelfOf(&m_part).m_bIbdataPass != 0; }
void EngineRedoPart::SchemaOwner::SetIbdataPass(bool on) { SelfOf(&m_part).m_bIbdataPass = on ? 1 : 0; }
void EngineRedoPart::SchemaOwner::SetFrmMissing(bool missing) { SelfOf(&m_part).m_bFrmMissing = missing ? 1 : 0; }
void EngineRedoPart::SchemaOwner::Log(const std::string& line) { SelfOf(&m_part).AppendLog(line); }
// The progress is a member of the part because beginning, stepping and finishing are separate
// calls that must work on the same object.
void EngineRedoPart::SchemaOwner::ProgressBegin(std::uint64_t range) { m_part.m_redoProgress.Begin(ProgressMessages(SelfOf(&m_part)), range); }
void EngineRedoPart::SchemaOwner::ProgressStep() { m_part.m_redoProgress.Step(); }
void EngineRedoPart::SchemaOwner::ProgressFinish() { m_part.m_redoProgress.Finish(); }
std::string EngineRedoPart::SchemaOwner::RedoLogPath() const { return TheApp().m_strRedoLog0Path; }

void EngineRedoPart::SchemaOwner::DroppedTableNamed(const std::string& table) {
    CRecoveryEngine& e = SelfOf(&m_part);
    m_part.m_arrDroppedTableNames.push_back(table);
    // The row values get the name too when they exist; without them it is kept in the part's list
    // alone.
    if (e.m_pRowValues) e.m_pRowValues->m_arrDroppedTables.push_back(table);
}

// The record walk of the folder is of the log read before, which may have changed since.
void EngineRedoPart::SchemaOwner::ScanStarting() {
    // The pointer, the folder and the flag are what FileWalkedUndoRecords tests before it reuses a
    // walk, so they are cleared together; otherwise records of the earlier log could be filed for
    // the new scan.
    m_part.m_pRecordWalk.reset();
    m_part.m_strRecordWalkFolder.clear();
    m_part.m_bRecordWalkWhole = false;
}

void EngineRedoPart::SchemaOwner::ScanOpened(const std::string& path, std::uint64_t bytes) {
    CRecoveryEngine& e = SelfOf(&m_part);
    CVelquorApp& app = TheApp();
    // RedoLogPath returns this field, so from here on the reader is told the path of the log just
    // opened.
    app.m_strRedoLog0Path = path;
    app.m_strSelectedFile = path;
    e.m_strRedoLogName = app.m_strRedoLog;
    e.m_strLogSizeText = RedoLogSizeText(bytes);
}

void EngineRedoPart::SchemaOwner::SelectLogFile(const std::string& path) { TheApp().m_strSelectedFile = path; }

void EngineRedoPart::SchemaOwner::PassCounted(const RedoScanCounts& counts, bool firstPass) {
    CVelquorApp& app = TheApp();
    // The given counts replace the window's numbers and are not added to them. The scan time is
    // taken on the first pass only, so later passes keep the moment of the first.
    app.m_nRedoInserts = counts.inserts;
    app.m_nRedoDeletes = counts.deletes;
    app.m_nRedoUpdates = counts.updates;
    if (firstPass) app.m_timeRedoScan = std::time(nullptr);
}

bool EngineRedoPart::SchemaOwner::ReadIbdataTables() {
    CRecoveryEngine& e = SelfOf(&m_part);
    CVelquorApp& app = TheApp();
    // Cleared first, so that a return without a selected data folder does not leave the flag of an
    // earlier pass standing.
    e.m_bIbdataPass = 0;
    if (!app.m_bDataDirSelected) return false;
    // Must be set before the tables are read, as IbdataPass is how the schema reader learns that a
    // definition belongs to this pass.
    e.m_bIbdataPass = 1;
    e.ReadSysTablesFromIbdata(app.m_strIbdataPath);
    // True says that the read was made, not that it found tables: the result of
    // ReadSysTablesFromIbdata is not looked at, and a stop in the middle also ends here.
    return true;
}

void EngineRedoPart::SchemaOwner::FileWalkedUndoRecords(const std::string& firstRedoLog) {
    m_part.FileWalkedUndoRecords(firstRedoLog);
}

void EngineRedoPart::SchemaOwner::ScanFinished() { SelfOf(&m_part).Notify(WM_BUILD_LOG_TREE, 0, 0); }

}  // namespace velquor

// The redo part's glue of the dictionary readers: the functions that take the linked parts' fields and the
// scan context's stop flag and progress (the engine's own outside a scan) and call the pure readers of redo/ and
// schema/.
#include "app/Engine.h"
#include "redo/RedoText.h"
#include "schema/SysTables.h"

namespace velquor {

// The node-pointer walk of one level of a B-tree in the system tablespace: the child page numbers of every
// node-pointer record of the level's pages (read by schema/SysTables).
void EngineRedoPart::CollectChildPageNumbers() {
    const RedoScanContext& context = ScanContext();
    ThrottledProgress progress;
    m_arrChildPages = CollectChildPages(m_pCore->m_hDictFile, m_arrLevelPages, m_setVisitedDictPages,
                                        StopFlagOr(context.stop),
                                        LevelProgress{[&](std::uint64_t pages) { progress.Begin(context.progress, pages); },
                                                      [&] { progress.Step(); }, [&] { progress.Finish(); }});
}

// The redo reader's tables from the system tablespace (ibdata1): the table list schema/SysTables reads, each
// user table with its definition loaded.
std::vector<SysTablesEntry> EngineRedoPart::ListSysTablesEntries(const std::string& path) {
    const RedoScanContext& context = ScanContext();
    m_pCore->m_hDictFile.Close();
    ThrottledProgress progress;
    SysTablesReader reader(StopFlagOr(context.stop),
                           LevelProgress{[&](std::uint64_t pages) { progress.Begin(context.progress, pages); },
                                         [&] { progress.Step(); }, [&] { progress.Finish(); }});
    std::vector<SysTablesEntry> out = reader.Read(path);
    m_ullDictPageCount = reader.PageCount();
    m_setVisitedDictPages = reader.VisitedPages();
    m_arrLevelPages = reader.LevelPages();
    m_arrChildPages = reader.LeafPages();
    return out;
}

int EngineRedoPart::ReadSysTablesFromIbdata(const std::string& path) {
    EngineSchemaPart& schema = *m_pSchema;
    for (const SysTablesEntry& entry : ListSysTablesEntries(path)) {
        if (ScanContext().Stopped()) break;
        if (entry.name.find('/') == std::string::npos) continue;  // InnoDB's own tables (SYS_FOREIGN, ...)
        const auto [database, table] = SplitRedoName(entry.name);
        if (database.empty() || EqualsNoCase(database, "mysql")) continue;
        TableInfo* info = m_schemaReader.StartPendingTable();
        info->m_strDatabase = database;
        info->m_strTable = table;
        RegisterTableId(info, entry.tableId);
        schema.m_nVarLenColumns = 0;
        LoadRedoTableDefinition(database, table);
        info->m_nVarLenColumns = schema.m_nVarLenColumns;
        if (info->m_nColumnCount == 0) info->m_nColumnCount = static_cast<std::uint16_t>(entry.nCols & 0xFFFF);
        AddPendingTable();
    }
    return 0;
}

// The .frm loader's search of the redo log for a table whose .frm file is gone: the log may still name the
// table under which its definition survives (a rename, or its next creation).
void EngineSchemaPart::SearchRedoForMissingFrm(std::string& database, std::string& table, std::string& path) {
    const std::string missing = path;
    // The missing file itself is never opened.
    path.clear();
    if (!m_pCore->m_fileLog.IsOpen()) return;  // only while the redo scan has the log open
    RedoNameSearch r = m_pRedo->SearchRedoLogForTableName(
        database, missing, m_bRecoveredPrefix != 0,
        [this](const std::string& d, const std::string& t) { LoadFrmTableDefinition(d, t); });
    if (r == RedoNameSearch::Cleared || r == RedoNameSearch::MissingAgain) {
        database.clear();
        table.clear();
    }
}

void EngineRedoPart::ReadReinsertedRow() { m_recordReader.ReadReinsertedRow(); }

}  // namespace velquor

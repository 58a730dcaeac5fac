// The engine's glue of the redo reader: the functions that take the engine's and the application's fields and
// call the pure readers of redo/ and schema/.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"
#include "schema/SysTables.h"

namespace velquor {

// The node-pointer walk of one level of a B-tree in the system tablespace: the child page numbers of every
// node-pointer record of the level's pages (read by schema/SysTables).
void EngineRedoPart::CollectChildPageNumbers() {
    auto& e = SelfOf(this);
    ThrottledProgress progress;
    m_arrChildPages = CollectChildPages(e.m_hDictFile, m_arrLevelPages, m_setVisitedDictPages, TheApp().m_bStop,
                                        LevelProgress{[&](std::uint64_t pages) { progress.Begin(ProgressMessages(e), pages); },
                                                      [&] { progress.Step(); }, [&] { progress.Finish(); }});
}

// The redo reader's tables from the system tablespace (ibdata1): the table list schema/SysTables reads, each
// user table with its definition loaded.
std::vector<SysTablesEntry> EngineRedoPart::ListSysTablesEntries(const std::string& path) {
    auto& e = SelfOf(this);
    e.m_hDictFile.Close();
    ThrottledProgress progress;
    SysTablesReader reader(TheApp().m_bStop, LevelProgress{[&](std::uint64_t pages) { progress.Begin(ProgressMessages(e), pages); },
                                                           [&] { progress.Step(); }, [&] { progress.Finish(); }});
    std::vector<SysTablesEntry> out = reader.Read(path);
    m_ullDictPageCount = reader.PageCount();
    m_setVisitedDictPages = reader.VisitedPages();
    m_arrLevelPages = reader.LevelPages();
    m_arrChildPages = reader.LeafPages();
    return out;
}

int EngineRedoPart::ReadSysTablesFromIbdata(const std::string& path) {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    for (const SysTablesEntry& entry : ListSysTablesEntries(path)) {
        if (app.m_bStop) break;
        if (entry.name.find('/') == std::string::npos) continue;  // InnoDB's own tables (SYS_FOREIGN, ...)
        const auto [database, table] = SplitRedoName(entry.name);
        if (database.empty() || EqualsNoCase(database, "mysql")) continue;
        TableInfo* info = m_schemaReader.StartPendingTable();
        info->m_strDatabase = database;
        info->m_strTable = table;
        RegisterTableId(info, entry.tableId);
        e.m_nVarLenColumns = 0;
        LoadRedoTableDefinition(database, table);
        info->m_nVarLenColumns = e.m_nVarLenColumns;
        if (info->m_nColumnCount == 0) info->m_nColumnCount = static_cast<std::uint16_t>(entry.nCols & 0xFFFF);
        AddPendingTable();
    }
    return 0;
}

// The .frm loader's search of the redo log for a table whose .frm file is gone: the log may still name the
// table under which its definition survives (a rename, or its next creation).
void EngineSchemaPart::SearchRedoForMissingFrm(std::string& database, std::string& table, std::string& path) {
    CRecoveryEngine& e = SelfOf(this);
    const std::string missing = path;
    // The missing file itself is never opened.
    path.clear();
    if (!e.m_fileLog.IsOpen()) return;  // only while the redo scan has the log open
    RedoNameSearch r = e.SearchRedoLogForTableName(
        database, missing, m_bRecoveredPrefix != 0,
        [&e](const std::string& d, const std::string& t) { e.LoadFrmTableDefinition(d, t); });
    if (r == RedoNameSearch::Cleared || r == RedoNameSearch::MissingAgain) {
        database.clear();
        table.clear();
    }
}

void EngineRedoPart::ReadReinsertedRow() { m_recordReader.ReadReinsertedRow(); }

}  // namespace velquor

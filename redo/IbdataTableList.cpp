// The redo reader's tables from the system tablespace (ibdata1): the table list schema/SysTables reads, each
// user table with its definition loaded.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"
#include "schema/SysTables.h"

namespace velquor {

// The reader walks the tablespace on its own; what it noted on the way (page count, visited pages,
// level and leaf pages) is copied into the members here because the reader goes away on return.
// The callbacks hold progress by reference, so it has to be declared before the reader.
std::vector<SysTablesEntry> EngineRedoPart::ListSysTablesEntries(const std::string& path) {
    auto& e = SelfOf(this);
    e.m_hDictFile.Close();
    ThrottledProgress progress;
    SysTablesReader reader(TheApp().m_bStop, LevelProgress{[&](std::uint64_t pages) { progress.Begin(e, pages); },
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
        m_pPendingTable = std::make_unique<TableInfo>();
        TableInfo* info = m_pPendingTable.get();
        e.m_pCurTable = info;
        info->m_strDatabase = database;
        info->m_strTable = table;
        RegisterTableId(info, entry.tableId);
        // The count lives in the engine and is shared by the tables, so it starts from 0 for each
        // one; a load that sets no count would otherwise hand on the previous table's.
        e.m_nVarLenColumns = 0;
        LoadRedoTableDefinition(database, table);
        info->m_nVarLenColumns = e.m_nVarLenColumns;
        // Only the low 16 bits hold the count: 0x80000005 gives 5.
        if (info->m_nColumnCount == 0) info->m_nColumnCount = static_cast<std::uint16_t>(entry.nCols & 0xFFFF);
        AddPendingTable();
    }
    return 0;
}

}  // namespace velquor

// The table list of the InnoDB system tablespace (ibdata1): the records of the dictionary table SYS_TABLES,
// found by walking its clustered index from the root page 8 down to the leaves. ibdata1 is opened read-only.
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/DictPage.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

constexpr std::uint64_t kSysTablesRoot = 8;
constexpr std::uint32_t kMaxLevel = 5;

// Opens the file read-only; a file that is there but does not open yet is tried again, up to five times a
// second apart (the wait ends with the stop flag).
bool OpenDictionary(ReadOnlyFile& file, const std::string& path) {
    CVelquorApp& app = TheApp();
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (app.m_bStop) return false;
        if (file.Open(path)) return true;
        if (!std::filesystem::exists(path, ec)) return false;
        for (int i = 0; i < 20 && !app.m_bStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

std::vector<SysTablesEntry> EngineRedoPart::ListSysTablesEntries(const std::string& path) {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    std::vector<SysTablesEntry> out;
    e.m_hDictFile.Close();
    if (!OpenDictionary(e.m_hDictFile, path)) return out;
    m_ullDictPageCount = e.m_hDictFile.Size() / kDictPageSize;
    m_setVisitedDictPages.clear();
    m_arrChildPages.clear();
    m_arrLevelPages.clear();

    DictPage root;
    if (root.Load(e.m_hDictFile, kSysTablesRoot) && root.PageNumber() == kSysTablesRoot) {
        const std::uint32_t level = root.Level();
        m_setVisitedDictPages.insert(kSysTablesRoot);
        if (level == 0) {
            m_arrChildPages = {kSysTablesRoot};
        } else if (level <= kMaxLevel) {
            for (std::uint32_t i = 0; i < level && !app.m_bStop; ++i) {
                if (i == 0)
                    m_arrLevelPages = {kSysTablesRoot};
                else
                    m_arrLevelPages = m_arrChildPages;
                CollectChildPageNumbers();
            }
        }
        // The leaves: NAME, DB_TRX_ID, DB_ROLL_PTR, ID, N_COLS, ... by their field end offsets.
        for (const std::uint64_t pageNo : m_arrChildPages) {
            if (app.m_bStop) {
                m_arrChildPages.clear();
                break;
            }
            DictPage page;
            if (!page.Load(e.m_hDictFile, pageNo) || page.Level() != 0) continue;
            for (const DictRecord& r : page.Records(app.m_bStop)) {
                if (r.ends.size() < 5) continue;
                const std::uint32_t nameLen = r.ends[0];
                if (r.ends[3] < r.ends[2] + 8 || r.ends[4] < r.ends[3] + 4) continue;
                SysTablesEntry entry;
                entry.name = RedoBytesToText(page.Bytes(r.origin, nameLen));
                entry.tableId = page.U64(r.origin + r.ends[2]);
                entry.nCols = page.U32(r.origin + r.ends[3]);
                entry.deleteMarked = r.deleted;
                out.push_back(std::move(entry));
            }
        }
    }
    e.m_hDictFile.Close();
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
        e.m_nVarLenColumns = 0;
        LoadRedoTableDefinition(database, table);
        info->m_nVarLenColumns = e.m_nVarLenColumns;
        if (info->m_nColumnCount == 0) info->m_nColumnCount = static_cast<std::uint16_t>(entry.nCols & 0xFFFF);
        AddPendingTable();
    }
    return 0;
}

}  // namespace velquor

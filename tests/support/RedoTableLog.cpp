#include "RedoTableLog.h"

#include <algorithm>
#include <memory>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor::test {

using B = RedoLogBuilder;

std::vector<std::uint16_t> RedoTableDef::IndexFields() const {
    std::vector<std::uint16_t> f;
    for (const RedoColumnDef& c : keys) f.push_back(static_cast<std::uint16_t>(B::kNotNull | c.field));
    if (keys.empty()) f.push_back(B::kNotNull | 6);
    f.push_back(B::kNotNull | 6);
    f.push_back(B::kNotNull | 7);
    for (const RedoColumnDef& c : others)
        f.push_back(static_cast<std::uint16_t>((c.nullable ? 0 : B::kNotNull) | c.field));
    return f;
}

void RedoTableLog::Create(const RedoTableDef& t) {
    const std::string name = t.database + "/" + t.table;
    const std::uint32_t page = m_nUndoPage++;
    builder.AddGroup(B::UndoInsertRecord(page, B::InsertUndo(0, 1, {name})) +
                     B::SysTablesRowInsert(name, m_nTrx++, B::RollPtr(true, 5, page, 272), t.id,
                                           static_cast<std::uint32_t>(t.ColumnCount()), static_cast<std::uint32_t>(t.id)) +
                     std::string("\x1f"));
}

std::uint64_t RedoTableLog::BeginTransaction() {
    m_nTrxPage = m_nUndoPage++;
    const std::uint64_t trx = m_nTrx++;
    builder.AddGroup(B::UndoLogStart(0, m_nTrxPage, trx));
    return trx;
}

void RedoTableLog::Prepare(std::uint64_t xid) { builder.AddGroup(B::UndoPrepare(0, m_nTrxPage, xid)); }

void RedoTableLog::Commit() { builder.AddGroup(B::UndoState(0, m_nTrxPage, 3)); }

std::uint64_t RedoTableLog::Insert(const RedoTableDef& t, const std::vector<std::string>& keyBytes,
                                   const std::vector<B::Value>& values) {
    const std::uint32_t page = m_nTrxPage ? m_nTrxPage : m_nUndoPage++;
    const std::uint16_t heap = m_nHeap++;
    std::vector<B::Value> rec;
    for (const std::string& k : keyBytes) rec.push_back({k});
    rec.push_back({B::BigEndian(m_nTrx++, 6)});
    rec.push_back({B::BigEndian(B::RollPtr(true, 9, page, heap), 7)});
    rec.insert(rec.end(), values.begin(), values.end());
    const auto fields = t.IndexFields();
    const auto unique = static_cast<std::uint16_t>(std::max<std::size_t>(t.keys.size(), 1));
    const std::uint64_t at = builder.Size();
    builder.AddGroup(B::UndoInsertRecord(page, B::InsertUndo(m_nUndoNo++, t.id, keyBytes)));
    // Each row right after the page's infimum, logged whole: it needs no record before it
    builder.AddGroup(B::CompactInsert(static_cast<std::uint32_t>(t.id), 3, fields, unique, 99,
                                      B::CompactRecord(fields, rec, heap)));
    return at;
}

void RedoTableLog::PlaceBeforeEndOfFirstFile(std::uint64_t before) {
    const std::uint64_t end = 496 * builder.BlocksPerFile();
    while (builder.Size() + 60 + before + 20 < end) builder.AddGroup(B::Filler(60));
    if (builder.Size() + before + 8 < end) builder.AddGroup(B::Filler(static_cast<int>(end - before - builder.Size())));
}

std::function<std::string(const std::string&, const std::string&)> RedoDefLoader(CRecoveryEngine& e,
                                                                                  std::vector<RedoTableDef> defs) {
    return [&e, defs](const std::string& db, const std::string& table) -> std::string {
        for (const RedoTableDef& s : defs) {
            if (s.database != db || s.table != table || !e.m_pCurTable) continue;
            TableInfo& t = *e.m_pCurTable;
            t.DeleteColumns();
            t.m_arrKeys.clear();
            t.m_lstPrimaryKey.clear();
            t.m_nNullableCount = 0;
            std::vector<RedoColumnDef> all = s.keys;
            all.insert(all.end(), s.others.begin(), s.others.end());
            for (const RedoColumnDef& c : all) {
                ColumnInfo* col = t.AppendColumn();
                col->m_strName = c.name;
                col->m_byType = c.type;
                col->m_strType = c.typeName;
                col->m_strAttr = c.attr;
                col->m_strNull = c.nullable ? "NULL" : "NOT NULL";
                col->m_nLength = c.length;
                col->m_nScale = c.scale;
                col->m_nCollation = c.collation;
                col->m_arrValues = c.members;
                col->m_byPackFlagHigh = c.packHigh;
                t.m_arrColumns.push_back(col);
                if (c.nullable) ++t.m_nNullableCount;
            }
            for (std::size_t k = 0; k < s.keys.size(); ++k) {
                KeysInformation part;
                part.m_nColumn = static_cast<std::uint16_t>(k + 1);
                part.m_nKeyParts = static_cast<std::uint8_t>(s.keys.size());
                part.m_strKeyType = "Primary Key";
                t.m_arrKeys.push_back(part);
                t.m_lstPrimaryKey.push_back(s.keys[k].name);
            }
            e.BuildKeyInfo();
            return "/definitions/" + db + "/" + table + ".frm";
        }
        return {};
    };
}

CRecoveryEngine& ScanRedoTables(const std::filesystem::path& folder, const std::vector<RedoTableDef>& defs,
                                MessageTarget* target) {
    ResetApp();
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    std::string dir = folder.string();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    app.m_strDataDir = dir;
    app.m_strDataFolder = folder.string();
    app.m_strIbdataPath = (folder / "ibdata1").string();
    app.m_strLogFile = (folder / "ib_logfile0").string();
    app.m_strRedoLog = "ib_logfile0";
    app.m_nServerVersion = 5;
    CRecoveryEngine& e = *app.m_pEngine;
    e.m_hNotifyWnd = target;
    e.m_fnLoadTableDefinition = RedoDefLoader(e, defs);
    e.ScanRedoLogForSchema((folder / "ib_logfile0").string());
    return e;
}

}  // namespace velquor::test

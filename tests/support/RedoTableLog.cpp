/*
 * Writes synthetic InnoDB redo logs for tests and then scans them with a real engine. Each logging
 * method turns one statement or transaction step into byte groups appended to the shared builder,
 * pairing row changes with their undo records. Counters for undo pages, transaction ids, undo
 * numbers and heap numbers carry over between calls, so call order decides the ids in the log. A
 * table definition serves twice: it shapes the logged records, and the loader later feeds it to
 * the engine as the table's columns, so both sides must get the same definitions.
 */
#include "RedoTableLog.h"

#include <algorithm>
#include <memory>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor::test {

using B = RedoLogBuilder;

// Insert builds its row in exactly this order, so the two must change together. Key fields get the
// NOT NULL bit whatever their nullable flag says. One key of length 4 and one nullable other
// column of length 4 give kNotNull|4, kNotNull|6, kNotNull|7, 4.
std::vector<std::uint16_t> RedoTableDef::IndexFields() const {
    std::vector<std::uint16_t> f;
    for (const RedoColumnDef& c : keys) f.push_back(static_cast<std::uint16_t>(B::kNotNull | c.field));
    // Without a primary key the 6-byte row id takes the key's place.
    if (keys.empty()) f.push_back(B::kNotNull | 6);
    f.push_back(B::kNotNull | 6);
    f.push_back(B::kNotNull | 7);
    for (const RedoColumnDef& c : others)
        f.push_back(static_cast<std::uint16_t>((c.nullable ? 0 : B::kNotNull) | c.field));
    return f;
}

// The undo record and the row insert form one group closed by 0x1f, the end mark of a multi-record
// mini-transaction. Both name the same undo page, which the row's roll pointer refers to.
void RedoTableLog::Create(const RedoTableDef& t) {
    const std::string name = t.database + "/" + t.table;
    const std::uint32_t page = m_nUndoPage++;
    builder.AddGroup(B::UndoInsertRecord(page, B::InsertUndo(0, 1, {name})) +
                     B::SysTablesRowInsert(name, m_nTrx++, B::RollPtr(true, 5, page, 272), t.id,
                                           static_cast<std::uint32_t>(t.ColumnCount()), t.Space()) +
                     std::string("\x1f"));
}

std::uint64_t RedoTableLog::BeginTransaction() {
    m_nTrxPage = m_nUndoPage++;
    const std::uint64_t trx = m_nTrx++;
    builder.AddGroup(B::UndoLogStart(0, m_nTrxPage, trx));
    return trx;
}

// Prepare and Commit both write to the page BeginTransaction chose, so they belong after it and
// before EndTransaction, which sets that page back to 0.
void RedoTableLog::Prepare(std::uint64_t xid) { builder.AddGroup(B::UndoPrepare(0, m_nTrxPage, xid)); }

void RedoTableLog::Commit() { builder.AddGroup(B::UndoState(0, m_nTrxPage, 3)); }

std::uint64_t RedoTableLog::Insert(const RedoTableDef& t, const std::vector<std::string>& keyBytes,
                                   const std::vector<B::Value>& values) {
    // Page 0 means no transaction is in hand, and the insert then takes a fresh undo page for
    // itself.
    const std::uint32_t page = m_nTrxPage ? m_nTrxPage : m_nUndoPage++;
    const std::uint16_t heap = m_nHeap++;
    std::vector<B::Value> rec;
    for (const std::string& k : keyBytes) rec.push_back({k});
    rec.push_back({B::BigEndian(m_nTrx++, 6)});
    // The heap number goes into the roll pointer, so rows that share one transaction's undo page
    // still get different pointers.
    rec.push_back({B::BigEndian(B::RollPtr(true, 9, page, heap), 7)});
    rec.insert(rec.end(), values.begin(), values.end());
    const auto fields = t.IndexFields();
    // A table without keys still has one unique field, the row id, which the caller passes as the
    // single entry of keyBytes.
    const auto unique = static_cast<std::uint16_t>(std::max<std::size_t>(t.keys.size(), 1));
    // Taken before the first AddGroup, since the returned index must point at the undo record and
    // not at the row insert after it.
    const std::uint64_t at = builder.Size();
    builder.AddGroup(B::UndoInsertRecord(page, B::InsertUndo(m_nUndoNo++, t.id, keyBytes)));
    // Each row right after the page's infimum, logged whole: it needs no record before it
    builder.AddGroup(B::CompactInsert(t.Space(), 3, fields, unique, 99,
                                      B::CompactRecord(fields, rec, heap)));
    return at;
}

namespace {
constexpr std::uint64_t kSysTables = 1, kSysColumns = 2, kSysIndexes = 3;

// A dictionary row's delete mark as a DDL statement's transaction logs it: its undo record (the key, no update
// vector, the ordering fields), the next on the transaction's undo page.
struct DictDeleteMarks {
    RedoLogBuilder& builder;
    std::uint32_t page;
    std::uint64_t trx;
    std::uint64_t undoNo;
    std::uint16_t at;
    void Mark(std::uint64_t dictTable, const std::vector<std::string>& key, const std::vector<B::Field>& ordering) {
        builder.AddGroup(B::UndoInsertRecord(
            page, B::UpdateUndo(14, undoNo++, dictTable, trx - 0x10, B::RollPtr(true, 5, page, at), key, {}, ordering)));
        // A fixed step of 40, not the record's real length; it only keeps the roll pointers of
        // successive marks apart.
        at = static_cast<std::uint16_t>(at + 40);
    }
    // For dictionary rows whose key has two parts, which are also their ordering fields 0 and 1.
    // The key must hold at least two entries.
    void Mark(std::uint64_t dictTable, const std::vector<std::string>& key) {
        Mark(dictTable, key, {{0, key[0]}, {1, key[1]}});
    }
};
}  // namespace

// Marks run from the index through the columns to the table row, all on one undo page under one
// transaction. A two-column table gives four records with undo numbers 1 to 4 and offsets 272,
// 312, 352 and 392.
void RedoTableLog::Drop(const RedoTableDef& t, std::uint64_t indexId) {
    const std::string id = B::BigEndian(t.id, 8);
    // The statement's own transaction, whose first undo records (of other dictionary rows) are not written here.
    DictDeleteMarks marks{builder, m_nUndoPage++, m_nTrx++, 1, 272};
    marks.Mark(kSysIndexes, {id, B::BigEndian(indexId, 8)});
    for (std::uint32_t pos = 0; pos < t.ColumnCount(); ++pos) marks.Mark(kSysColumns, {id, B::BigEndian(pos, 4)});
    const std::string name = t.database + "/" + t.table;
    // SYS_TABLES is keyed by name alone and its id is field 3, so the two-part shorthand does not
    // fit and the ordering fields are given in full.
    marks.Mark(kSysTables, {name}, {{0, name}, {3, id}});
}

RedoTableDef RedoTableLog::Truncate(const RedoTableDef& t, std::uint64_t newId, std::uint64_t indexId, bool newSpace) {
    RedoTableDef after = t;
    after.id = newId;
    // The kept space must be stored outright, because a space of 0 falls back to the id, which has
    // just changed. With id 40, space 0 and new id 41, leaving it at 0 would move the table from
    // space 40 to 41.
    after.space = newSpace ? static_cast<std::uint32_t>(newId) : t.Space();
    const std::string name = t.database + "/" + t.table, id = B::BigEndian(t.id, 8);
    const std::uint32_t page = m_nUndoPage++;
    const std::uint64_t trx = m_nTrx++;
    // The old values go into the undo record and the new ones into the row update, so both lists
    // must name the same fields.
    std::vector<B::UpdField> old = {{3, {id}}};
    std::vector<B::Field> now = {{3, B::BigEndian(newId, 8)}};
    if (newSpace) {
        old.push_back({9, {B::BigEndian(t.Space(), 4)}});
        now.push_back({9, B::BigEndian(after.space, 4)});
    }
    // The statement's own transaction: the update opens it.
    builder.AddGroup(B::UndoInsertRecord(page, B::UpdateUndo(12, 0, kSysTables, trx - 0x10,
                                                             B::RollPtr(true, 5, page, 272), {name}, old,
                                                             {{0, name}, {3, id}})) +
                     B::SysTablesRowUpdate(trx, B::RollPtr(false, 5, page, 272), now));
    // Continues after the update above, which used undo number 0 and offset 272; hence number 1
    // and offset 312.
    DictDeleteMarks marks{builder, page, trx, 1, 312};
    for (std::uint32_t pos = 0; pos < t.ColumnCount(); ++pos) marks.Mark(kSysColumns, {id, B::BigEndian(pos, 4)});
    marks.Mark(kSysIndexes, {id, B::BigEndian(indexId, 8)});
    // The tablespace: MLOG_FILE_DELETE of the old file and MLOG_FILE_CREATE2 of the new one, or MLOG_TRUNCATE (the
    // LSN the truncate began at) on the kept one.
    const std::string file = name + ".ibd";
    // The two-byte length counts the closing zero byte: d/t.ibd has 7 characters and is written
    // with length 8.
    const std::string fileName = B::BigEndian(file.size() + 1, 2) + file + std::string(1, '\0');
    if (newSpace)
        builder.AddGroup(std::string("\x23") + B::Compressed(t.Space()) + B::Compressed(0) + fileName +
                         std::string("\x2f") + B::Compressed(after.space) + B::Compressed(0) + B::BigEndian(0x21, 4) +
                         fileName + std::string("\x1f"));
    else
        builder.AddGroup(std::string("\x3c") + B::Compressed(t.Space()) + B::Compressed(0) +
                         B::BigEndian(builder.LsnOf(builder.Size()), 8) + std::string("\x1f"));
    return after;
}

void RedoTableLog::PlaceBeforeEndOfFirstFile(std::uint64_t before) {
    // Each 512-byte block carries 496 bytes of stream, the rest being its header and trailer. With
    // 64 blocks the first file ends at 31744; for a `before` of 100 the loop stops at 31564 or
    // later, and one last filler reaches 31644. The loop's margin of 20 keeps that last filler
    // from becoming too short. If the stream is already within 8 bytes of the goal or past it,
    // nothing is added.
    const std::uint64_t end = 496 * builder.BlocksPerFile();
    while (builder.Size() + 60 + before + 20 < end) builder.AddGroup(B::Filler(60));
    if (builder.Size() + before + 8 < end) builder.AddGroup(B::Filler(static_cast<int>(end - before - builder.Size())));
}

std::function<std::string(const std::string&, const std::string&)> RedoDefLoader(CRecoveryEngine& e,
                                                                                  std::vector<RedoTableDef> defs) {
    // The definitions are copied into the loader, but the engine is held by reference and must
    // outlive it.
    return [&e, defs](const std::string& db, const std::string& table) -> std::string {
        for (const RedoTableDef& s : defs) {
            if (s.database != db || s.table != table || !e.m_pCurTable) continue;
            TableInfo& t = *e.m_pCurTable;
            t.DeleteColumns();
            // Keys and the nullable count are reset before filling, so loading a table again does
            // not add them up twice.
            t.m_arrKeys.clear();
            t.m_lstPrimaryKey.clear();
            t.m_nNullableCount = 0;
            // Key columns come first, which is what lets a key part's column number below be
            // simply its position plus one.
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
                // Each part carries the total number of key parts, not its own position.
                part.m_nKeyParts = static_cast<std::uint8_t>(s.keys.size());
                part.m_strKeyType = "Primary Key";
                t.m_arrKeys.push_back(part);
                t.m_lstPrimaryKey.push_back(s.keys[k].name);
            }
            // Runs last, once the columns and key parts are in place.
            e.Schema().BuildKeyInfo();
            // This path is only a label for a found definition; no file is read from it. An empty
            // string is the answer for a table without one.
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
    // The loader has to be in place before the scan starts, as the scan asks it for the tables'
    // columns.
    e.Redo().m_fnLoadTableDefinition = RedoDefLoader(e, defs);
    e.Redo().ScanRedoLogForSchema((folder / "ib_logfile0").string());
    return e;
}

}  // namespace velquor::test

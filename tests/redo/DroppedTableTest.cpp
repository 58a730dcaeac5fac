// A table created and then dropped with its database: no .frm file and no ibdata1 entry define it, but the log
// still holds its dictionary rows (SYS_TABLES, SYS_COLUMNS, SYS_INDEXES, SYS_FIELDS), from which its rows are
// rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "RedoTableLog.h"
#include "RedoTestSupport.h"
#include "app/TreeModelList.h"
#include "redo/RedoDictionaryRows.h"
#include "redo/RedoLogBlocks.h"
#include "redo/RedoLogCursor.h"
#include "redo/RedoRecordWalk.h"
#include "schema/MySqlTypeNames.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }
B::Value N(std::uint64_t v, int bytes) { return {B::BigEndian(v, bytes)}; }

// A page of a dictionary table in the old row format. Each row lands at the page's heap top, as on a page with
// no free space inside it, and its insert is logged as the server logs it: after the row it follows in key
// order (the infimum for none), with only the bytes that differ from that row.
struct DictPage {
    explicit DictPage(std::uint32_t number) : page(number) {}
    std::uint32_t page;
    std::uint16_t heapTop = 125;  // the end of the supremum record of an empty old-format page
    struct Row {
        std::uint16_t origin;
        B::CompactRec rec;
    };
    std::vector<Row> rows;

    // Returns the new row's index in `rows`; after: the index of the row it follows, -1 for the infimum.
    int Insert(RedoLogBuilder& b, const std::vector<B::Value>& fields, int after) {
        const auto heapNo = static_cast<std::uint16_t>(2 + rows.size());
        const B::CompactRec rec = B::RedundantRecord(fields, heapNo);
        const std::uint16_t cursor = after < 0 ? 101 : rows[static_cast<std::size_t>(after)].origin;
        b.AddGroup(B::DictRowInsert(page, cursor, fields, after < 0 ? nullptr : &rows[static_cast<std::size_t>(after)].rec,
                                    heapNo));
        rows.push_back({static_cast<std::uint16_t>(heapTop + rec.extraSize), rec});
        heapTop = static_cast<std::uint16_t>(heapTop + rec.bytes.size());
        return static_cast<int>(rows.size()) - 1;
    }
};

const B::Value kTrx = N(0x500, 6);
B::Value Roll(std::uint16_t at) { return N(B::RollPtr(true, 5, 310, at), 7); }

std::vector<B::Value> SysTablesRow(const std::string& name, std::uint64_t id, std::uint32_t nCols) {
    return {{name}, kTrx, Roll(300), N(id, 8), N(0x80000000u | nCols, 4), N(1, 4), N(0, 8), N(0, 4), B::Value::Null(),
            N(id, 4)};
}
struct DictColumn {
    std::string name;
    std::uint32_t mtype, prtype, len;
};
std::vector<B::Value> SysColumnsRow(std::uint64_t tableId, std::uint32_t pos, const DictColumn& c) {
    return {N(tableId, 8), N(pos, 4), kTrx, Roll(static_cast<std::uint16_t>(400 + pos)), {c.name}, N(c.mtype, 4),
            N(c.prtype, 4), N(c.len, 4), N(0, 4)};
}

// The dictionary rows a CREATE TABLE writes after its SYS_TABLES row: one SYS_COLUMNS row per column, each
// following the one before it on one page, then the clustered index and its fields.
void WriteDictionaryRows(RedoLogBuilder& b, std::uint64_t tableId, const std::vector<DictColumn>& columns,
                         const std::vector<std::string>& key) {
    DictPage sysColumns(10), sysIndexes(11), sysFields(12);
    int last = -1;
    for (std::uint32_t pos = 0; pos < columns.size(); ++pos) last = sysColumns.Insert(b, SysColumnsRow(tableId, pos, columns[pos]), last);
    const std::uint64_t indexId = tableId * 10;
    sysIndexes.Insert(b, {N(tableId, 8), N(indexId, 8), kTrx, Roll(500), {"PRIMARY"}, N(key.size(), 4), N(3, 4), N(tableId, 4),
                          N(3, 4)},
                      -1);
    last = -1;
    for (std::uint32_t pos = 0; pos < key.size(); ++pos)
        last = sysFields.Insert(b, {N(indexId, 8), N(pos, 4), kTrx, Roll(static_cast<std::uint16_t>(600 + pos)), {key[pos]}}, last);
}

std::uint64_t Number(const std::string& s) {
    std::uint64_t n = 0;
    for (unsigned char c : s) n = (n << 8) | c;
    return n;
}

// The undo records a log holds for the dictionary rows (SYS_TABLES 1, SYS_COLUMNS 2, SYS_INDEXES 3, SYS_FIELDS 4)
// of one table, by its name or its id: each as its dictionary table, its kind (12 update, 14 delete mark), the
// lengths of its key fields, and the field numbers and lengths of its old values and ordering fields.
std::vector<std::string> DictionaryUndoShapes(const std::filesystem::path& folder, const std::string& name,
                                              std::uint64_t tableId) {
    const RedoRecordWalk walk = WalkRedoRecords(folder.string());
    RedoLogBlocks blocks;
    std::vector<std::string> out;
    if (!blocks.Open(folder.string())) return out;
    std::set<std::uint64_t> indexIds;
    for (const RedoUndoHead& h : walk.undoHeads) {
        if (!h.headRead || h.tableId < 1 || h.tableId > 4 || (h.type & 0x0F) == 11) continue;
        // The MLOG_UNDO_INSERT: its type, space, page, the undo record's length, then the undo record.
        std::uint64_t pos = 0, v = 0, len = 0;
        std::string bytes;
        if (!blocks.PositionOf(h.place, pos) ||
            !blocks.Read(pos, static_cast<std::size_t>(std::min<std::uint64_t>(700, blocks.Size() - pos)), bytes))
            continue;
        std::size_t i = 1;
        if (!ParseRedoCompressed(bytes, i, v) || !ParseRedoCompressed(bytes, i, v) || bytes.size() - i < 2) continue;
        const std::size_t end = i + 2 + Number(bytes.substr(i, 2));
        i += 3;  // the length and the undo record's type byte
        const auto much = [&] {
            if (i < bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xFF) return ++i, ParseRedoCompressed(bytes, i, v) && ParseRedoCompressed(bytes, i, v);
            return ParseRedoCompressed(bytes, i, v);
        };
        const auto u64 = [&] { return ParseRedoCompressed(bytes, i, v) && bytes.size() - i >= 4 && (i += 4, true); };
        const auto field = [&](std::string& f) {
            if (!ParseRedoCompressed(bytes, i, len) || len > bytes.size() - i) return false;
            f = bytes.substr(i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
            return true;
        };
        if (end > bytes.size() || !much() || !much() || !(++i, u64()) || !u64()) continue;
        std::vector<std::string> key(h.tableId == 1 ? 1 : 2);
        bool ok = true;
        for (auto& k : key) ok = ok && field(k);
        if (!ok) continue;
        const bool mine = h.tableId == 1 ? key[0] == name
                        : h.tableId == 4 ? indexIds.count(Number(key[0])) > 0
                                         : key[0].size() == 8 && Number(key[0]) == tableId;
        if (!mine) continue;
        if (h.tableId == 3) indexIds.insert(Number(key[1]));
        // The undo number only as whether the record opens its transaction: the server's dictionary transaction
        // writes records of other rows between these.
        std::string s = std::to_string(h.tableId) + ":" + std::to_string(h.type) + (h.undoNo == 0 ? " first" : "") + " key";
        for (const auto& k : key) s += " " + std::to_string(k.size());
        const auto fields = [&](std::uint64_t n, std::size_t until) {
            std::uint64_t no = 0;
            for (std::uint64_t k = 0; k < n && i < until; ++k) {
                std::string f;
                if (!ParseRedoCompressed(bytes, i, no) || !field(f)) return s += " ?", false;
                s += " " + std::to_string(no) + "/" + std::to_string(f.size());
            }
            return true;
        };
        if ((h.type & 0x0F) != 14) {
            std::uint64_t n = 0;
            ParseRedoCompressed(bytes, i, n);
            s += " old";
            fields(n, end);
        }
        if (end - i >= 2) {
            const std::size_t until = i + Number(bytes.substr(i, 2));
            i += 2;
            s += " ordering";
            fields(~0ull, until);
        }
        if (i != end) s += " (" + std::to_string(end - i) + " bytes left)";
        out.push_back(s);
    }
    return out;
}

// An insert logged against the row its cursor names, which is not always the row inserted last: the rows a
// reader rebuilds must be those the server wrote.
TEST(RedoDroppedTable, EachDictionaryRowIsRebuiltFromTheRowItsCursorNames) {
    struct Case {
        const char* what;
        std::function<void(RedoLogBuilder&)> write;
        std::vector<std::string> tables;   // "name id", in log order
        std::vector<std::string> columns;  // "table id / pos name", in log order
    };
    const std::vector<Case> cases = {
        {"SYS_TABLES is ordered by name: a table created after one whose name sorts later",
         [](RedoLogBuilder& b) {
             DictPage p(8);
             const int aaa = p.Insert(b, SysTablesRow("db1/aaa", 901, 1), -1);
             p.Insert(b, SysTablesRow("db2/ccc", 902, 1), aaa);
             p.Insert(b, SysTablesRow("db1/bbb", 903, 1), aaa);
         },
         {"db1/aaa 901", "db2/ccc 902", "db1/bbb 903"},
         {}},
        {"a column row added to a table after another table's rows on the same page",
         [](RedoLogBuilder& b) {
             DictPage p(10);
             int a = p.Insert(b, SysColumnsRow(901, 0, {"id", 6, 3 | 256, 4}), -1);
             a = p.Insert(b, SysColumnsRow(901, 1, {"ab", 6, 3, 4}), a);
             const int c = p.Insert(b, SysColumnsRow(902, 0, {"cd", 6, 3 | 256, 4}), a);
             p.Insert(b, SysColumnsRow(902, 1, {"ef", 6, 3, 4}), c);
             p.Insert(b, SysColumnsRow(901, 2, {"gh", 6, 3, 4}), a);
         },
         {},
         {"901/0 id", "901/1 ab", "902/0 cd", "902/1 ef", "901/2 gh"}},
        {"rows whose names have the same length: neither the header size nor the mismatch index is logged",
         [](RedoLogBuilder& b) {
             DictPage p(10);
             int a = p.Insert(b, SysColumnsRow(905, 0, {"line", 6, 3 | 256, 4}), -1);
             a = p.Insert(b, SysColumnsRow(905, 1, {"item", 6, 3, 4}), a);
             p.Insert(b, SysColumnsRow(905, 2, {"name", 6, 3, 4}), a);
         },
         {},
         {"905/0 line", "905/1 item", "905/2 name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RedoLogBuilder b;
        c.write(b);
        TempDir dir;
        b.WriteTo(dir.Path());
        RedoDictRows rows;
        rows.ReadFiles({dir / "ib_logfile0", dir / "ib_logfile1"});
        std::vector<std::string> tables, columns;
        for (const auto& t : rows.tables) tables.push_back(t.name + " " + std::to_string(t.id));
        for (const auto& col : rows.columns)
            columns.push_back(std::to_string(col.tableId) + "/" + std::to_string(col.pos) + " " + col.name);
        EXPECT_EQ(tables, c.tables);
        EXPECT_EQ(columns, c.columns);
    }
}

TEST(RedoDroppedTable, ItsDictionaryRowsGiveItsDefinition) {
    // shop.gone (id INT NOT NULL PRIMARY KEY, qty INT UNSIGNED, name VARCHAR(10) in utf8), created then dropped.
    RedoTableDef t;
    t.database = "shop";
    t.table = "gone";
    t.id = 812;
    RedoColumnDef id;
    id.name = "id";
    t.keys = {id};
    RedoColumnDef qty;
    qty.name = "qty";
    qty.nullable = true;
    RedoColumnDef name;
    name.name = "name";
    name.type = kTypeVarchar;
    name.nullable = true;
    name.field = 0;
    t.others = {qty, name};

    RedoTableLog log;
    log.Create(t);
    WriteDictionaryRows(log.builder, t.id,
                        {{"id", 6, 3 | 256, 4}, {"qty", 6, 3 | 512, 4}, {"name", 12, 15 | 4096 | (33u << 16), 30}},
                        {"id"});
    log.Insert(t, {Int(1)}, {{B::BigEndian(7, 4)}, {"bolt"}});
    log.Insert(t, {Int(2)}, {B::Value::Null(), {"nut"}});
    // A second table the log names with no dictionary rows of its own.
    RedoTableDef lost = t;
    lost.table = "lost";
    lost.id = 813;
    log.Create(lost);
    log.Insert(lost, {Int(5)}, {{B::BigEndian(1, 4)}, {"x"}});
    TempDir dir;
    log.WriteTo(dir.Path());

    // The reader alone: what the rows say.
    RedoDictRows rows;
    rows.ReadFiles({dir / "ib_logfile0", dir / "ib_logfile1"});
    const RedoDictRows::Table* found = rows.FindTable("shop/gone");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, t.id);
    TableInfo def;
    std::string why;
    ASSERT_TRUE(DefinitionFromDictRows(rows, t.id, def, why)) << why;
    std::vector<std::string> seen;
    for (const ColumnInfo* c : def.m_arrColumns)
        seen.push_back(c->m_strName + " " + c->m_strType + " " + c->m_strAttr + " " + c->m_strNull + " " +
                       std::to_string(c->m_nLength) + " " + std::to_string(c->m_nCollation));
    EXPECT_EQ(seen, (std::vector<std::string>{"id int signed NOT NULL 11 63", "qty int unsigned NULL 10 63",
                                              "name varchar  NULL 10 33"}));
    ASSERT_EQ(def.m_arrKeys.size(), 1u);
    EXPECT_EQ(def.m_arrKeys[0].m_nColumn, 1);
    EXPECT_EQ(rows.undoRecordsByTable[t.id], 2u);
    EXPECT_FALSE(rows.FindTable("shop/lost"));  // no column rows: no definition
}

// A DECIMAL's dictionary row keeps only its bytes: its precision and scale come from the first shape of the table
// whose DECIMAL takes those bytes, found by place in a table map and by name in a definition (whose source is then
// named once); a DECIMAL no shape fits is read as its bytes.
TEST(RedoDroppedTable, ADecimalTakesTheDigitsOfTheFirstShapeThatFitsItsBytes) {
    RedoDictRows rows;
    rows.tables.push_back({"shop/fee", 900, 3, true, 1});
    // id INT, fare DECIMAL(7,2) in 4 bytes, rate DECIMAL(5,4) in 3.
    rows.columns = {{900, 0, "id", 6, 3 | 256, 4}, {900, 1, "fare", 3, 246 | 256, 4}, {900, 2, "rate", 3, 246 | 256, 3}};
    const RedoBinlogTableShape map{{3, 246, 246}, {0, 7 << 8 | 2, 5 << 8 | 4}, {}, {}};
    const RedoBinlogTableShape text{{246, 3, 246}, {5 << 8 | 4, 0, 7 << 8 | 2}, {"RATE", "id", "fare"}, "the text"};
    const RedoBinlogTableShape otherDigits{{3, 246, 246}, {0, 9 << 8 | 2, 5 << 8 | 4}, {"id", "fare", "rate"}, "wide"};
    const struct {
        const char* name;
        std::vector<RedoBinlogTableShape> shapes;
        std::vector<std::string> columns;  // name, type, precision, scale
        std::vector<std::string> storedBytes, sources;
    } cases[] = {
        {"no shape", {}, {"id int", "fare binary 4 0", "rate binary 3 0"}, {"fare", "rate"}, {}},
        {"a table map, by place", {map}, {"id int", "fare decimal 7 2", "rate decimal 5 4"}, {}, {}},
        {"a definition, by name", {text}, {"id int", "fare decimal 7 2", "rate decimal 5 4"}, {}, {"the text"}},
        {"other digits first, then a fit", {otherDigits, text},
         {"id int", "fare decimal 7 2", "rate decimal 5 4"}, {}, {"the text", "wide"}},
        {"only other digits", {otherDigits}, {"id int", "fare binary 4 0", "rate decimal 5 4"}, {"fare"}, {"wide"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableInfo def;
        std::string why;
        std::vector<std::string> storedBytes, sources;
        ASSERT_TRUE(DefinitionFromDictRows(rows, 900, def, why, c.shapes, &storedBytes, &sources)) << why;
        std::vector<std::string> seen;
        for (const ColumnInfo* col : def.m_arrColumns)
            seen.push_back(col->m_strName + " " + col->m_strType +
                           (col->m_strType == "int" ? "" : " " + std::to_string(col->m_nLength) + " " + std::to_string(col->m_nScale)));
        EXPECT_EQ(seen, c.columns);
        EXPECT_EQ(storedBytes, c.storedBytes);
        EXPECT_EQ(sources, c.sources);
    }
}

// The whole road with no .frm file in the folder: the scan defines shop.gone from its dictionary rows (four columns
// on one page, some logged against the row before them, a key of two columns), a click lists its inserts, update
// and delete with the values the log wrote, the update's Data View shows the row after and before it, and a save
// into CSV files writes its rows. A second table whose dictionary rows the log does not hold is named in one log
// line with the count of its operations.
TEST(RedoDroppedTable, ItsRowsAreListedShownAndSavedWithNoFrmFile) {
    RedoTableDef t;
    t.database = "shop";
    t.table = "gone";
    t.id = 812;
    RedoColumnDef orderId, line, item, qty;
    orderId.name = "order_id";
    line.name = "line";
    item.name = "item";
    item.type = kTypeVarchar;
    item.nullable = true;
    item.field = 0;
    qty.name = "qty";
    qty.nullable = true;
    t.keys = {orderId, line};
    t.others = {item, qty};
    const auto fields = t.IndexFields();

    RedoTableLog log;
    log.Create(t);
    WriteDictionaryRows(log.builder, t.id,
                        {{"order_id", 6, 3 | 256, 4}, {"line", 6, 3 | 256, 4}, {"item", 12, 15 | 4096 | (33u << 16), 60},
                         {"qty", 6, 3 | 512, 4}},
                        {"order_id", "line"});
    auto u32 = [](std::uint32_t v) { return B::Value{B::BigEndian(v, 4)}; };
    log.Insert(t, {Int(100), Int(1)}, {{"bolt"}, u32(7)});
    log.Insert(t, {Int(100), Int(2)}, {{"nut"}, B::Value::Null()});
    log.Insert(t, {Int(101), Int(1)}, {B::Value::Null(), u32(4000000000u)});
    const std::uint32_t undoPage = 900;
    std::uint64_t undoNo = 3;
    auto roll = [&](std::uint16_t at) { return B::RollPtr(false, 9, undoPage, at); };
    // UPDATE gone SET qty = 8 WHERE order_id = 100 AND line = 1, in place
    log.builder.AddGroup(B::UndoInsertRecord(
        undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x700, 0, {Int(100), Int(1)}, {{5, u32(7)}})));
    log.builder.AddGroup(B::CompactUpdateInPlace(static_cast<std::uint32_t>(t.id), 3, fields, 2, roll(0x90), 0x720, 0x80,
                                                 {{5, u32(8)}}));
    // DELETE FROM gone WHERE order_id = 100 AND line = 2
    log.builder.AddGroup(B::UndoInsertRecord(
        undoPage, B::UpdateUndo(14, undoNo++, t.id, 0x701, roll(0x90), {Int(100), Int(2)}, {}, {{0, Int(100)}, {1, Int(2)}})));
    log.builder.AddGroup(B::CompactDeleteMark(static_cast<std::uint32_t>(t.id), 3, fields, 2, roll(0xF0), 0x721, 0x9A));
    RedoTableDef lost = t;
    lost.table = "lost";
    lost.id = 813;
    log.Create(lost);
    log.Insert(lost, {Int(5), Int(1)}, {{"x"}, u32(1)});
    log.Insert(lost, {Int(6), Int(1)}, {{"y"}, u32(2)});
    TempDir dir;
    log.WriteTo(dir.Path());

    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = FreshEngine(dir.Path(), &target);  // the program's own .frm loader: there is no .frm
    CVelquorApp& app = TheApp();
    app.m_nServerVersion = 5;
    e.Redo().ScanRedoLogForSchema((dir / "ib_logfile0").string());
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    const TableInfo& gone = *app.m_arrTables[0];
    EXPECT_EQ(gone.m_strDatabase + "." + gone.m_strTable, "shop.gone");
    EXPECT_EQ(gone.m_lstColumnNames, (std::list<std::string>{"order_id", "line", "item", "qty"}));
    EXPECT_EQ(gone.m_arrRecOffset.size(), 5u);
    const std::vector<std::string> lines = target.LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("was rebuilt from the dictionary rows") != std::string::npos; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "1 table(s) named in the redo log have no definition (no .frm file, no entry in ibdata1, no "
                        "dictionary rows in the log that describe them) and are not recovered: shop.lost. Row "
                        "operations of them the log holds: 2."),
              lines.end());

    ClickRedoTableLabel(0);  // the user's click on the table in the log tree
    app.m_nCurTable = 0;
    e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), 0);
    std::vector<std::string> queries;
    for (const auto& q : seen.entries) queries.push_back(q.m_strTransactionName + ": " + q.m_strQuery);
    const std::string cols = "insert into `gone`( `order_id` , `line` , `item` , `qty` )  values  ( ";
    EXPECT_EQ(queries, (std::vector<std::string>{
                           "INSERT: " + cols + "100 , 1 , 'bolt' , 7 ) ",
                           "INSERT: " + cols + "100 , 2 , 'nut' , NULL ) ",
                           "INSERT: " + cols + "101 , 1 , NULL , 4000000000 ) ",
                           "UPDATE: UPDATE `gone` set `qty` = 8   where `order_id` = 100 and `line` = 1 ; ",
                           "DELETE: Delete from `gone` where `order_id` = 100 and `line` = 2 ; "}));
    ASSERT_EQ(seen.entries.size(), 5u);
    const RecordRow row = MakeRecordRow(RecordListKind::REDO, seen.entries[3], 5);
    const RowClickPlan plan = PlanRowClick(app, row.m_arrCells);
    ASSERT_EQ(plan.action, RowClickPlan::DECODE_REDO);
    seen.dataRows.clear();
    e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), plan.record, plan.text);
    EXPECT_EQ(seen.dataRows, (std::vector<std::vector<std::string>>{{"100", "1", "bolt", "8"}, {"100", "1", "bolt", "7"}}));

    // Saved into CSV files, as the user's save does it.
    const std::string csv = SaveRedoTableToCsv(target, "shop", "gone", kLayoutRecord);
    // Each operation's row: the inserts, the update's row after it and the row before it, the row the delete removed.
    EXPECT_EQ(csv, "\"order_id\",\"line\",\"item\",\"qty\",\r\n"
                   "\"100\",\"1\",\"bolt\",\"7\",\r\n"
                   "\"100\",\"2\",\"nut\",\"NULL\",\r\n"
                   "\"101\",\"1\",\"NULL\",\"4000000000\",\r\n"
                   "\"100\",\"1\",\"bolt\",\"8\",\r\n"
                   "\"100\",\"1\",\"bolt\",\"7\",\r\n"
                   "\"100\",\"2\",\"nut\",\"NULL\",\r\n");
    ResetApp();
}

// A table dropped with its DECIMAL columns and a TRUNCATE between rows of the same keys, each a small log written
// as the server writes these statements, listed by a click on the table: the DROP after the table's rows, the
// TRUNCATE between the rows before and after it (each generation's rows apart, under its own table id), and a
// DECIMAL no definition gives digits for shown as its stored bytes, with the one line that says so. Each built
// log's dictionary undo records have the kinds and field layout of the real server's log of the same statements.
TEST(RedoDroppedTable, ADropAndATruncateAreListedBetweenTheRowsAroundThem) {
    RedoColumnDef intKey;
    intKey.name = "id";
    RedoColumnDef text;
    text.type = kTypeVarchar;
    text.field = 0;
    struct Built {
        RedoTableLog log;
        std::vector<RedoTableDef> defs;  // given to the scan as .frm files would give them (none: the dictionary rows)
    };
    struct Case {
        const char* what;
        const char* archive;  // the real log of the same statements
        std::string name;
        std::uint64_t realId, builtId;
        std::function<void(Built&)> write;
        std::vector<std::string> listed;
        bool decimalLine;
    };
    const auto ferry = [&] {
        RedoTableDef t;
        t.database = "harbor";
        t.table = "ferry_fee";
        t.id = 42;
        RedoColumnDef route = text, fare, rate, adjust;
        route.name = "route";
        fare.name = "fare";
        fare.field = 4;
        rate.name = "tax_rate";
        rate.field = 3;
        adjust.name = "adjust";
        adjust.field = 6;
        adjust.nullable = true;
        RedoColumnDef key = intKey;
        key.name = "route_id";
        t.keys = {key};
        t.others = {route, fare, rate, adjust};
        return t;
    };
    const auto dropFerry = [&](Built& b) {
        // fare DECIMAL(7,2), tax_rate DECIMAL(5,4), adjust DECIMAL(12,3) NULL: 4, 3 and 6 bytes.
        const RedoTableDef t = ferry();
        b.log.Create(t);
        WriteDictionaryRows(b.log.builder, t.id,
                            {{"route_id", 6, 3 | 256, 4}, {"route", 12, 15 | 256 | 4096 | (33u << 16), 60},
                             {"fare", 3, 246 | 256, 4}, {"tax_rate", 3, 246 | 256, 3}, {"adjust", 3, 246, 6}},
                            {"route_id"});
        // (11, 'Quay to Isle', 12.50, 0.0825, NULL), (12, 'Isle to Quay', 12.50, 0.0825, -1.250)
        b.log.Insert(t, {Int(11)}, {{"Quay to Isle"}, N(0x80000C32, 4), N(0x800339, 3), B::Value::Null()});
        b.log.Insert(t, {Int(12)}, {{"Isle to Quay"}, N(0x80000C32, 4), N(0x800339, 3), N(0x7FFFFFFEFF05, 6)});
        b.log.Drop(t, t.id * 10);
    };
    const auto tide = [&] {
        RedoTableDef t;
        t.database = "harbor";
        t.table = "tide_mark";
        t.id = 45;
        RedoColumnDef level, note = text;
        level.name = "level_cm";
        level.type = kTypeShort;
        level.typeName = "smallint";
        level.length = 6;
        level.field = 2;
        note.name = "note";
        note.nullable = true;
        t.keys = {intKey};
        t.others = {level, note};
        return t;
    };
    const auto truncateTide = [&](bool newSpace) {
        return [&, newSpace](Built& b) {
            const RedoTableDef t = tide();
            b.defs = {t};
            const auto level = [](std::int16_t v) { return B::Value{B::BigEndian(static_cast<std::uint16_t>(v) ^ 0x8000u, 2)}; };
            b.log.Create(t);
            b.log.Insert(t, {Int(1)}, {level(120), {"low"}});
            b.log.Insert(t, {Int(2)}, {level(340), {"high"}});
            const RedoTableDef after = b.log.Truncate(t, 46, 460, newSpace);
            b.log.Insert(after, {Int(1)}, {level(95), {"after truncate"}});
            b.log.Insert(after, {Int(2)}, {level(300), B::Value::Null()});
        };
    };
    const std::string ferryInto = "INSERT: insert into `ferry_fee`( `route_id` , `route` , `fare` , `tax_rate` , `adjust` )  values  ( ";
    const std::string tideInto = "INSERT: insert into `tide_mark`( `id` , `level_cm` , `note` )  values  ( ";
    const std::vector<std::string> truncated = {tideInto + "1 , 120 , 'low' ) ", tideInto + "2 , 340 , 'high' ) ",
                                                "TRUNCATE: TRUNCATE TABLE `tide_mark` ; ",
                                                tideInto + "1 , 95 , 'after truncate' ) ", tideInto + "2 , 300 , NULL ) "};
    const std::vector<Case> cases = {
        {"a table with DECIMAL columns dropped, no definition giving their digits", "mysql-5.7.22-dml2-killed.tar.gz",
         "harbor/ferry_fee", 42, 42, dropFerry,
         {ferryInto + "11 , 'Quay to Isle' , X'80000C32' , X'800339' , NULL ) ",
          ferryInto + "12 , 'Isle to Quay' , X'80000C32' , X'800339' , X'7FFFFFFEFF05' ) ", "DROP: DROP Table  `ferry_fee` ; "},
         true},
        {"the same in 5.6", "mysql-5.6.40-dml2-killed.tar.gz", "harbor/ferry_fee", 26, 42, dropFerry, {}, true},
        {"a TRUNCATE that keeps the tablespace (5.7: MLOG_TRUNCATE)", "mysql-5.7.22-dml2-killed.tar.gz",
         "harbor/tide_mark", 45, 45, truncateTide(false), truncated, false},
        {"a TRUNCATE that makes a new tablespace (5.6)", "mysql-5.6.40-dml2-killed.tar.gz", "harbor/tide_mark", 29, 45,
         truncateTide(true), truncated, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        c.write(b);
        TempDir dir;
        b.log.WriteTo(dir.Path());
        EXPECT_EQ(WalkRedoRecords(dir.Path().string()).lostRuns, 0u);  // every record the builder wrote parses
        if (const auto* real = RealDataFolder(c.archive, "data-killed")) {
            const auto shapes = DictionaryUndoShapes(*real, c.name, c.realId);
            EXPECT_FALSE(shapes.empty());
            EXPECT_EQ(DictionaryUndoShapes(dir.Path(), c.name, c.builtId), shapes);
        }
        if (c.listed.empty()) continue;  // listed as its twin
        RecordingTarget target;
        Listing seen(target);
        CRecoveryEngine& e = ScanRedoTables(dir.Path(), b.defs, &target);
        CVelquorApp& app = TheApp();
        int first = -1;
        for (std::size_t i = 0; i < app.m_arrTables.size(); ++i)
            if (first < 0 && app.m_arrTables[i]->m_strDatabase + "/" + app.m_arrTables[i]->m_strTable == c.name)
                first = static_cast<int>(i);
        ASSERT_GE(first, 0);
        ClickRedoTableLabel(first);  // the user's click on the table in the log tree
        app.m_nCurTable = first;
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), first);
        std::vector<std::string> listed;
        for (const auto& q : seen.entries) listed.push_back(q.m_strTransactionName + ": " + q.m_strQuery);
        EXPECT_EQ(listed, c.listed);
        const std::vector<std::string> lines = target.LogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "The DECIMAL column(s) fare, tax_rate, adjust of harbor.ferry_fee keep neither precision nor "
                             "scale in the dictionary rows of the redo log, and no binary log, general log or .frm file of "
                             "the folder gives them: their values are shown and saved as their stored bytes, the other "
                             "columns as they are."),
                  c.decimalLine ? 1 : 0);
        ResetApp();
    }
}

}  // namespace
}  // namespace velquor::test

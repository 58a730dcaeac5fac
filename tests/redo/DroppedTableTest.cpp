// A table created and then dropped with its database: no .frm file and no ibdata1 entry define it, but the log
// still holds its dictionary rows (SYS_TABLES, SYS_COLUMNS, SYS_INDEXES, SYS_FIELDS), from which its rows are
// rebuilt.
#include <gtest/gtest.h>

#include <algorithm>

#include "RedoTableLog.h"
#include "RedoTestSupport.h"
#include "redo/RedoDictionaryRows.h"
#include "schema/MySqlTypeNames.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }
B::Value N(std::uint64_t v, int bytes) { return {B::BigEndian(v, bytes)}; }

// The dictionary rows a CREATE TABLE writes: one SYS_COLUMNS row per column (mtype, prtype, len), the
// clustered index and its fields.
struct DictColumn {
    std::string name;
    std::uint32_t mtype, prtype, len;
};
void WriteDictionaryRows(RedoLogBuilder& b, std::uint64_t tableId, const std::vector<DictColumn>& columns,
                         const std::vector<std::string>& key) {
    const B::Value trx = N(0x500, 6), roll = N(B::RollPtr(true, 5, 300, 272), 7);
    std::uint16_t cursor = 0x65;
    for (std::uint32_t pos = 0; pos < columns.size(); ++pos) {
        const DictColumn& c = columns[pos];
        b.AddGroup(B::DictRowInsert(10, cursor, {N(tableId, 8), N(pos, 4), trx, roll, {c.name}, N(c.mtype, 4),
                                                 N(c.prtype, 4), N(c.len, 4), N(0, 4)}));
        cursor = static_cast<std::uint16_t>(cursor + 40);
    }
    const std::uint64_t indexId = tableId * 10;
    b.AddGroup(B::DictRowInsert(11, 0x65, {N(tableId, 8), N(indexId, 8), trx, roll, {"PRIMARY"},
                                           N(key.size(), 4), N(3, 4), N(tableId, 4), N(3, 4)}));
    for (std::uint32_t pos = 0; pos < key.size(); ++pos)
        b.AddGroup(B::DictRowInsert(12, 0x65, {N(indexId, 8), N(pos, 4), trx, roll, {key[pos]}}));
}

TEST(RedoDroppedTable, ItsDictionaryRowsDefineItAndItsRowsAreRecovered) {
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
    WriteDictionaryRows(log.builder, t.id,
                        {{"id", 6, 3 | 256, 4}, {"qty", 6, 3 | 512, 4}, {"name", 12, 15 | 4096 | (33u << 16), 30}},
                        {"id"});
    log.Create(t);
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

}  // namespace
}  // namespace velquor::test

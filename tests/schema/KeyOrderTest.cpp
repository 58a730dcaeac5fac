// Record order of the redo side, definition order of the binary-log side, and the small engine operations.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"

using namespace velquor;

namespace {

// Builds small tables in memory and checks the column lists the engine derives from them. Define
// fills a TableInfo from the Col and Part shorthand, the test makes it the engine's current table
// and calls BuildKeyInfo, and Order reads back the resulting names. The redo list must start with
// the clustered key's columns and leave out VIRTUAL ones, while the list for the binary log keeps
// definition order. The last test covers the record buffer list and the replay row searches.
struct Col {
    const char* name;
    const char* null;
    const char* type = "int";
    std::uint8_t generated = kColumnStored;
};

// A table of columns and key parts {column, parts of its key, kind, prefix}.
void Define(TableInfo& t, std::vector<Col> cols, std::vector<KeysInformation> keys) {
    // Each column is entered in three places that must agree: what AppendColumn adds to the table,
    // m_arrColumns, and the name list, which BuildKeyInfo later puts in record order. Key parts
    // refer to columns by their place in this order, VIRTUAL ones included.
    for (const Col& c : cols) {
        ColumnInfo* n = t.AppendColumn();
        n->m_strName = c.name, n->m_strNull = c.null, n->m_strType = c.type, n->m_byGenerated = c.generated;
        t.m_arrColumns.push_back(n);
        t.m_lstColumnNames.push_back(c.name);
    }
    t.m_arrKeys = std::move(keys);
}

// column counts from 1, and parts is the size of the entire key, repeated on each of its parts: a
// key (c, a) over a, b, c is Part(3, 2, ...) followed by Part(1, 2, ...). A prefix of 0 means the
// part covers the whole column.
KeysInformation Part(std::uint16_t column, std::uint8_t parts, const char* kind, std::uint16_t prefix = 0) {
    KeysInformation k;
    k.m_nColumn = column, k.m_nKeyParts = parts, k.m_strKeyType = kind, k.m_nPrefixLength = prefix;
    return k;
}

std::vector<std::string> Order(const CRecoveryEngine& e) {
    std::vector<std::string> out;
    for (const tempColInfo& c : e.Schema().m_arrRedoTempCols) out.push_back(c.m_strName);
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

// The clustered key is the PRIMARY KEY or, in a table without one, the first unique key whose
// parts are all whole, stored, NOT NULL columns. One nullable part rules out the entire key: with
// unique (a, b) over a nullable a, and then unique (c), c leads and the count is 1. Where no key
// qualifies, definition order stays and the count is 0.
TEST(BuildKeyInfo, ClusteredKeyColumnsFirst) {
    test::ResetApp();
    struct Case {
        const char* what;
        std::vector<Col> cols;
        std::vector<KeysInformation> keys;
        Names order;
        std::size_t keyColumns;
    } cases[] = {
        {"primary key (c, a)", {{"a", "NOT NULL"}, {"b", "NULL"}, {"c", "NOT NULL"}},
         {Part(3, 2, "Primary Key"), Part(1, 2, "Primary Key")}, {"c", "a", "b"}, 2},
        {"no primary key, unique NOT NULL b", {{"a", "NULL"}, {"b", "NOT NULL"}, {"c", "NULL"}},
         {Part(2, 1, "Unique Key")}, {"b", "a", "c"}, 1},
        {"two unique keys: only the first", {{"a", "NULL"}, {"b", "not null"}, {"c", "NOT NULL"}},
         {Part(2, 1, "Unique Key"), Part(3, 1, "Unique Key")}, {"b", "a", "c"}, 1},
        {"a unique key of two NOT NULL columns: both", {{"a", "NULL"}, {"b", "NOT NULL"}, {"c", "NOT NULL"}},
         {Part(3, 2, "Unique Key"), Part(2, 2, "Unique Key")}, {"c", "b", "a"}, 2},
        {"unique over a nullable column, then one that qualifies", {{"a", "NULL"}, {"b", "NOT NULL"}, {"c", "NOT NULL"}},
         {Part(1, 2, "Unique Key"), Part(2, 2, "Unique Key"), Part(3, 1, "Unique Key")}, {"c", "a", "b"}, 1},
        {"unique over a prefix only", {{"a", "NULL"}, {"b", "NOT NULL"}}, {Part(2, 1, "Unique Key", 10)},
         {"a", "b"}, 0},
        {"unique on a nullable column", {{"a", "NULL"}, {"b", "NULL"}}, {Part(2, 1, "Unique Key")}, {"a", "b"}, 0},
        {"plain keys and a part beyond the columns", {{"a", "NOT NULL"}, {"b", "NULL"}},
         {Part(2, 1, "Key"), Part(9, 1, "Primary Key"), Part(0, 1, "Primary Key")}, {"a", "b"}, 0},
        {"no columns", {}, {Part(1, 1, "Primary Key")}, {}, 0},
        // A key part numbers its column among all columns; a VIRTUAL column has no place in the record.
        {"primary key (b) behind a VIRTUAL column", {{"v", "NULL", "int", kColumnGeneratedVirtual}, {"a", "NULL"}, {"b", "NOT NULL"}},
         {Part(3, 1, "Primary Key")}, {"b", "a"}, 1},
        {"primary key (c, a) around a VIRTUAL column",
         {{"a", "NOT NULL"}, {"v", "NULL", "int", kColumnGeneratedVirtual}, {"b", "NULL"}, {"c", "NOT NULL"}},
         {Part(4, 2, "Primary Key"), Part(1, 2, "Primary Key")}, {"c", "a", "b"}, 2},
        {"unique NOT NULL key behind a VIRTUAL column", {{"v", "NULL", "int", kColumnGeneratedVirtual}, {"a", "NULL"}, {"b", "NOT NULL"}},
         {Part(3, 1, "Unique Key")}, {"b", "a"}, 1},
        {"a unique key over a VIRTUAL column is not the clustered key",
         {{"a", "NOT NULL"}, {"v", "NOT NULL", "int", kColumnGeneratedVirtual}, {"b", "NOT NULL"}},
         {Part(2, 1, "Unique Key"), Part(3, 1, "Unique Key")}, {"b", "a"}, 1},
        {"a key part past the columns, VIRTUAL ones counted", {{"v", "NULL", "int", kColumnGeneratedVirtual}, {"a", "NOT NULL"}},
         {Part(3, 1, "Primary Key")}, {"a"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the engine, so the engine is destroyed first and its current-table
        // pointer does not outlive the table.
        TableInfo t;
        Define(t, c.cols, c.keys);
        CRecoveryEngine e;
        e.m_pCurTable = &t;
        e.Schema().BuildKeyInfo();
        EXPECT_EQ(Order(e), c.order);
        // The table's own name list is rewritten too: key columns come first and a VIRTUAL column
        // such as v drops out.
        EXPECT_EQ(Names(t.m_lstColumnNames.begin(), t.m_lstColumnNames.end()), c.order);
        ASSERT_EQ(e.Schema().m_arrRedoKeyCols.size(), c.keyColumns);
        // The key columns are exactly the first keyColumns entries: for (c, a) over three columns
        // the flags read 1, 1, 0.
        for (std::size_t i = 0; i < e.Schema().m_arrRedoTempCols.size(); ++i)
            EXPECT_EQ(e.Schema().m_arrRedoTempCols[i].m_bKey, i < c.keyColumns ? 1 : 0) << i;
        EXPECT_EQ(e.Schema().m_pCurColumn, t.m_pFirstColumn);
    }
}

TEST(BuildKeyInfo, NullBitsAndVarcharCount) {
    test::ResetApp();
    TableInfo t;
    Define(t, {{"a", "NULL", "varchar"}, {"b", "NOT NULL", "VarChar"}, {"c", "null", "varchar"}, {"d", "NULL", "int"},
               {"e", "NOT NULL", "varchar"}},
           {Part(2, 1, "Unique Key")});
    CRecoveryEngine e;
    e.m_pCurTable = &t;
    e.Schema().BuildKeyInfo();
    ASSERT_EQ(Order(e), (Names{"b", "a", "c", "d", "e"}));
    // Four of the five columns count, NOT NULL ones and the spelling VarChar included; only the
    // int column d does not.
    EXPECT_EQ(e.Schema().m_nVarcharCount, 4);
    EXPECT_EQ(e.Schema().m_nNullableNo, 3);
    // In the order b, a, c, d, e the nullable a, c and d take 0, 1 and 2. The NOT NULL b and e
    // stay 0, so a 0 alone does not tell the first nullable column from a column without a bit.
    const int bits[] = {0, 0, 1, 2, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e.Schema().m_arrRedoTempCols[i].m_nNullBit, bits[i]) << i;
    // A copy is independent of the column it was made from.
    tempColInfo copy = e.Schema().m_arrRedoTempCols[1];
    copy.m_strName = "x";
    EXPECT_EQ(e.Schema().m_arrRedoTempCols[1].m_strName, "a");
}

// Without a current binary-log table, and with a table that has no columns, the builder must leave
// the list empty.
TEST(BuildTempColInfoList, DefinitionOrderWithNullBits) {
    test::ResetApp();
    CRecoveryEngine e;
    e.Schema().BuildTempColInfoList();
    EXPECT_TRUE(e.Schema().m_arrBinTempCols.empty());
    BinLogInfo table;
    e.m_pCurBinTable = &table;
    e.Schema().BuildTempColInfoList();
    EXPECT_TRUE(e.Schema().m_arrBinTempCols.empty());
    // tail is the address of the link to fill next, so the first column goes into m_pFirstColumn
    // and later ones into the previous m_pNext with no special case.
    BinColumnInfo** tail = &table.m_pFirstColumn;
    for (auto [name, null] : {std::pair{"a", "NULL"}, {"b", "NOT NULL"}, {"c", "null"}}) {
        *tail = new BinColumnInfo();
        (*tail)->m_strName = name;
        (*tail)->m_strNull = null;
        tail = &(*tail)->m_pNext;
    }
    e.Schema().BuildTempColInfoList();
    ASSERT_EQ(e.Schema().m_arrBinTempCols.size(), 3u);
    EXPECT_EQ(e.Schema().m_arrBinTempCols[0].m_strName, "a");
    EXPECT_EQ(e.Schema().m_arrBinTempCols[0].m_nNullBit, 0);
    EXPECT_EQ(e.Schema().m_arrBinTempCols[1].m_nNullBit, 0);
    // c is third in the table but second among the nullable columns, and its lower-case "null"
    // counts as well, so its bit is 1.
    EXPECT_EQ(e.Schema().m_arrBinTempCols[2].m_nNullBit, 1);
    EXPECT_EQ(e.Schema().m_arrBinTempCols[2].m_bKey, 0);
}

TEST(SchemaPart, RecordBuffersAndReplayRowSearch) {
    CRecoveryEngine e;
    e.Schema().AppendRecordBuffer();
    e.Schema().AppendRecordBuffer();
    ASSERT_EQ(e.Schema().m_lstRecordBuffers.Count(), 2u);
    EXPECT_EQ(e.Schema().m_lstRecordBuffers.m_pHead->m_pNext, e.Schema().m_lstRecordBuffers.m_pTail);
    EXPECT_EQ(e.Schema().m_lstRecordBuffers.m_pTail->m_pNext, nullptr);
    EXPECT_EQ(e.Schema().m_lstRecordBuffers.m_pTail->m_byCount, 0);
    EXPECT_EQ(EngineSchemaPart::ReturnByte(0xAB), 0xAB);

    e.AppendBinlogRow();
    e.m_lstBinlogRows.m_pTail->m_arrValues = {"Bob"};
    e.m_lstBinlogRows.m_pTail->m_arrNewValues = {"name"};
    // The row holds "Bob", yet the value comes back as it was passed in.
    EXPECT_EQ(e.Schema().FindBinlogReplayRow("bob", "name"), "bob");
    EXPECT_EQ(e.Schema().FindBinlogReplayRow("", "name"), "");
    EXPECT_EQ(e.Schema().FindGenlogReplayRow("x'y", "other"), "x'y");
    // The searches add no row of their own.
    EXPECT_EQ(e.m_lstBinlogRows.Count(), 1u);
}

// The readers of table definitions on their own: each is given its file or folder, a stop flag and a log, and
// returns what it read; no application object and no engine is made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "Dict80Builder.h"
#include "FrmBuilder.h"
#include "TestSupport.h"
#include "schema/Dict80Reader.h"
#include "schema/FrmLoaders.h"
#include "schema/KeyOrder.h"
#include "schema/SysTables.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

// Sink hands out a callback that holds this object's address, so a LogLines has to stay in place
// and outlive the loader or reader given its sink.
struct LogLines {
    std::vector<std::string> lines;
    SchemaLog Sink() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
    // Matches a part of a line anywhere in the log, so tests need not spell out temporary folder
    // names; order and repeats go unnoticed, which is why some tests check lines.size() as well.
    bool Has(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// Columns a, b (nullable), c with PRIMARY KEY (c, a).
std::string CabFrm() {
    test::FrmBuilder b;
    auto col = [](const char* n, std::uint16_t pack) {
        test::FrmColumnSpec c;
        c.name = n, c.type = 3, c.length = 11, c.packFlag = pack, c.value = test::FrmBuilder::Le(0, 4);
        return c;
    };
    // The pack flag of b differs from the others only in bit 0x8000, which makes it the nullable
    // one.
    b.Column(col("a", 0x001B)).Column(col("b", 0x801B)).Column(col("c", 0x001B));
    // Key parts name columns counted from 1, each with its length in bytes: {3, 4} is c and {1, 4}
    // is a. The key runs against the column order on purpose, so a reader that ignores key order
    // is noticed.
    b.Key({0, "PRIMARY", {{3, 4}, {1, 4}}, 0, ""});
    return b.Build();
}

}  // namespace

// RedoPathOf accepts plain, encoded and save-copy names and tells whether a prefix was seen, while
// PathOf only encodes what it is given. Both are checked against the same two folders.
TEST(SchemaReaders, FrmLoaderFindsTablesByTheirEncodedNamesAndTheSavesCopies) {
    test::TempDir dir;
    fs::create_directories(dir / "shop");
    fs::create_directories(dir / "my@002ddb");
    test::WriteFile(dir / "shop" / "cab.frm", CabFrm());
    test::WriteFile(dir / "my@002ddb" / "t@002dx.frm", CabFrm());
    FrmLoader loader(dir.Path(), [](const std::string&) {});

    struct Case {
        const char* database;
        const char* table;
        const char* path;  // under the data folder; "" for none
        bool recoveredPrefix;
    };
    // The copy prefix goes only when its number is accepted: "recovered_2_shop" loses
    // "recovered_2_" and leads to shop, but "recovered_11_shop" loses just "recovered_" and leads
    // to 11_shop. That folder does not exist, so a returned path is no promise that the file is
    // there.
    const Case cases[] = {
        {"shop", "cab", "shop/cab.frm", false},
        {"my-db", "t-x", "my@002ddb/t@002dx.frm", false},          // as the logs name it
        {"my@002ddb", "t@002dx", "my@002ddb/t@002dx.frm", false},  // as the InnoDB dictionary names it
        {"recovered_2_shop", "cab", "shop/cab.frm", true},
        {"Old_Recovered_1_shop", "cab", "shop/cab.frm", false},
        {"recovered_11_shop", "cab", "11_shop/cab.frm", true},  // 11 is no copy number
        {"rental", "cab", "", true},                             // no folder, and no copy's name after the "r"
        {"none", "cab", "", false},                              // no folder and no copy's name
        {"mysql", "user", "", false},                            // the server's own tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.database) + "." + c.table);
        const FrmLoader::RedoPath redo = loader.RedoPathOf(c.database, c.table);
        // Compared relative to the temporary folder, with "" standing for no path.
        // lexically_relative never touches the disk, so it also works for the 11_shop path.
        EXPECT_EQ(redo.path ? redo.path->lexically_relative(dir.Path()).string() : "", c.path);
        EXPECT_EQ(redo.recoveredPrefix, c.recoveredPrefix);
    }
    // The other two sides take the names as they stand.
    EXPECT_EQ(loader.PathOf("my-db", "t-x"), dir / "my@002ddb" / "t@002dx.frm");
    // The same name that RedoPathOf led to shop keeps its prefix here, and a path comes back
    // although no such folder was made.
    EXPECT_EQ(loader.PathOf("recovered_2_shop", "cab"), dir / "recovered_2_shop" / "cab.frm");
    EXPECT_FALSE(loader.PathOf("mysql", "user"));
    // A name with separators is one file name of the database's folder, never a path of its own.
    for (const auto& p : {loader.PathOf("shop", "../shop/cab"), loader.RedoPathOf("shop", "../shop/cab").path}) {
        // The path is dereferenced below, so an absent one has to end the test here.
        ASSERT_TRUE(p);
        // Joined unencoded, the name would give shop/../shop/cab.frm, whose parent is not equal to
        // dir / "shop" because path comparison resolves no "..".
        EXPECT_EQ(p->parent_path(), dir / "shop");
        EXPECT_NE(p->filename(), "cab.frm");
    }

    LogLines log;
    FrmLoader logging(dir.Path(), log.Sink());
    EXPECT_FALSE(logging.PathOf("shop", ""));
    EXPECT_FALSE(logging.RedoPathOf("", "cab").path);
    // One line for each refused name, so neither lookup is silent and neither reports twice.
    ASSERT_EQ(log.lines.size(), 2u);
    // The two spaces in a row are where the empty name was put into the message.
    EXPECT_TRUE(log.Has("The definition of table  of database shop was not looked for: "));
    EXPECT_TRUE(log.Has("The definition of table cab of database  was not looked for: "));
}

// Follows definitions from Read through FillTableFromFrm to OrderRecordColumns, reusing one
// FrmDefinition and one TableInfo throughout, so anything left over from an earlier table would
// show up in the later counts.
TEST(SchemaReaders, FrmLoaderReadsAndReportsDefinitionsAndTheKeyOrderPutsThemInRecordOrder) {
    auto fixtures = test::FixturesDir();
    if (!fixtures) GTEST_SKIP() << "the fixtures folder ../shared/fixtures is absent";
    test::TempDir dir;
    const fs::path frm = *fixtures / "frm" / "mysql-5.5";
    fs::create_directories(dir / "shop");
    test::WriteFile(dir / "shop" / "cab.frm", CabFrm());
    const std::string film = test::ReadWholeFile(frm / "film.frm");
    // Dropping the last 200 bytes leaves a file that starts as a real definition and ends too
    // early, which is what the damaged case below needs.
    test::WriteFile(dir / "shop" / "cut.frm", film.substr(0, film.size() - 200));
    LogLines log;
    FrmLoader loader(dir.Path(), log.Sink());
    // Zero lets the work run and a non-zero value stops it; the same convention holds for the
    // other readers here.
    const std::atomic<int> go{0};

    FrmDefinition d;
    ASSERT_TRUE(loader.Read(dir / "shop" / "cab.frm", d));
    EXPECT_EQ(d.m_status, FrmDefinition::kOk);
    TableInfo t;
    FillTableFromFrm(t, d, go);
    EXPECT_EQ(t.m_nColumnCount, 3);
    // The column list keeps the order of the definition; only OrderRecordColumns moves the key to
    // the front.
    EXPECT_EQ(t.m_lstColumnNames, (std::list<std::string>{"a", "b", "c"}));
    EXPECT_EQ(t.m_lstPrimaryKey.size(), 2u);
    const RecordOrder order = OrderRecordColumns(t, go);
    std::vector<std::string> names;
    // The star marks key columns, so one comparison checks both position and key membership.
    for (const tempColInfo& c : order.columns) names.push_back(c.m_strName + (c.m_bKey ? "*" : ""));
    // Key columns come first in key order, c then a, followed by the remaining column b.
    EXPECT_EQ(names, (std::vector<std::string>{"c*", "a*", "b"}));
    EXPECT_EQ(order.keyCount, 2u);
    EXPECT_EQ(order.nullableCount, 1);
    // Index 2 is b, the only nullable column, so it takes the first null bit, 0.
    EXPECT_EQ(order.columns[2].m_nNullBit, 0);

    // A second definition replaces the first; the stop flag ends the filling before any column.
    ASSERT_TRUE(loader.Read(frm / "film.frm", d));
    FillTableFromFrm(t, d, go);
    // 13 and not 16: the three columns of cab are gone, and the key below has one column in place
    // of two.
    EXPECT_EQ(t.m_nColumnCount, 13);
    EXPECT_EQ(t.m_lstPrimaryKey.size(), 1u);
    // A length with decimals is written as "4,2", one without as a single number.
    EXPECT_EQ(FrmLengthText(d.m_arrFields[7]), "4,2");
    EXPECT_EQ(FrmLengthText(d.m_arrFields[1]), "255");
    const std::atomic<int> stop{1};
    FillTableFromFrm(t, d, stop);
    // The table held 13 columns before this call, so the old content is cleared even when the flag
    // is already set.
    EXPECT_EQ(t.m_nColumnCount, 0);
    // Has to stand before the view is read: up to here good definitions, and the stopped filling,
    // logged nothing.
    EXPECT_TRUE(log.lines.empty());

    // A view, a damaged file and one that is none are read and said so; a missing one does not open.
    ASSERT_TRUE(loader.Read(frm / "film_list.frm", d));
    // Read returns true once the file could be opened, whatever it held, so a caller has to look
    // at m_status before using the definition.
    EXPECT_EQ(d.m_status, FrmDefinition::kView);
    EXPECT_TRUE(log.Has("film_list.frm was skipped: it is the definition of a view"));
    ASSERT_TRUE(loader.Read(dir / "shop" / "cut.frm", d));
    EXPECT_EQ(d.m_status, FrmDefinition::kDamaged);
    EXPECT_TRUE(log.Has("cut.frm is damaged: "));
    // A damaged definition is not an empty one: 4 of the 13 fields of film are still there.
    EXPECT_EQ(d.m_arrFields.size(), 4u);
    test::WriteFile(dir / "shop" / "text.frm", "not a table definition at all");
    ASSERT_TRUE(loader.Read(dir / "shop" / "text.frm", d));
    EXPECT_EQ(d.m_status, FrmDefinition::kNotFrm);
    EXPECT_TRUE(log.Has("text.frm was not read: "));
    const std::size_t lines = log.lines.size();
    EXPECT_FALSE(loader.Read(dir / "shop" / "none.frm", d));
    // A missing file is told by the return value alone; the count taken before the call shows that
    // no line was added.
    EXPECT_EQ(log.lines.size(), lines);
}

// Builds a small dictionary file and compares the model with what the builder recorded while
// laying it out, so ids, roots and page counts need no fixed numbers here.
TEST(SchemaReaders, DictionaryReaderReturnsTheModelItRead) {
    test::TempDir dir;
    test::Dict80Builder b(80018);
    b.leafBytes = 700;  // several leaves per index
    test::Dict80Table orders;
    orders.name = "orders";
    orders.columns = {test::Dict80Builder::Int("id"), test::Dict80Builder::Varchar("note", 20),
                      test::Dict80Builder::Enum("state", false, "enum('new','paid')")};
    test::Dict80Table lines;
    lines.name = "lines";
    lines.columns = {test::Dict80Builder::Int("order_id"), test::Dict80Builder::Enum("tags", true, "set('a','b','c')")};
    // hr has no tables; it checks that an empty schema is still listed and gets its own entry in
    // schemas.
    b.Add({"shop", {orders, lines}}).Add({"hr", {}});
    // Kept in memory to show at the end that reading left the file unchanged.
    const std::string file = b.Build();
    test::WriteFile(dir / "mysql.ibd", file);

    LogLines log;
    const std::atomic<int> go{0};
    dict80::DictionaryReader reader((dir / "mysql.ibd").string(), go, log.Sink());
    const dict80::DictionaryModel m = reader.Read();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(m.damaged);
    EXPECT_EQ(m.schemaNames, (std::vector<std::string>{"shop", "hr"}));
    ASSERT_EQ(m.schemas.size(), 2u);
    ASSERT_EQ(m.schemas[0]->m_lstTables.size(), 2u);
    EXPECT_TRUE(m.schemas[1]->m_lstTables.empty());
    // Asked for in another letter case than the names were stored in, and still found.
    const TableInfo* t = dict80::FindTable(m.schemas, "SHOP", "Orders");
    ASSERT_TRUE(t);
    std::vector<std::string> columns;
    // Columns form a linked list that ends with a null m_pNext.
    for (const ColumnInfo* c = t->m_pFirstColumn; c; c = c->m_pNext) columns.push_back(c->m_strName + ":" + c->m_strType);
    EXPECT_EQ(columns, (std::vector<std::string>{"id:int", "note:varchar", "state:enum"}));
    EXPECT_EQ(t->m_ullDictTableId, b.tableIds.at("shop.orders"));
    std::vector<std::string> members;
    // Only enum and set columns have a member list, so id, note and order_id add nothing.
    for (const auto& l : m.memberLists) {
        std::string text = l.database + "." + l.table + "." + l.column + ":";
        for (const auto& x : l.members) text += x + ",";
        members.push_back(text);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"shop.orders.state:new,paid,", "shop.lines.tags:a,b,c,"}));
    // Only the low byte of the version is kept: 80018 & 0xFF is 146.
    EXPECT_EQ(m.versionByte, 80018 & 0xFF);
    EXPECT_EQ(m.rootSchemata, b.schemata.root);
    EXPECT_EQ(m.rootTables, b.tables.root);
    EXPECT_EQ(m.rootColumns, b.columns.root);
    EXPECT_EQ(m.schemataPages, b.schemata.leaves);
    EXPECT_EQ(m.tablesPages, b.tables.leaves);
    EXPECT_EQ(m.columnsPages, b.columns.leaves);
    EXPECT_EQ(test::ReadWholeFile(dir / "mysql.ibd"), file);

    // With the stop flag set nothing is read; a file that is not there is said so and gives no model.
    const std::atomic<int> stop{1};
    // A stopped read gives an empty model and, as the next check shows, no log line, unlike a file
    // that cannot be opened.
    EXPECT_TRUE(dict80::DictionaryReader((dir / "mysql.ibd").string(), stop, log.Sink()).Read().schemas.empty());
    EXPECT_TRUE(log.lines.empty());
    const dict80::DictionaryModel none = dict80::DictionaryReader((dir / "none.ibd").string(), go, log.Sink()).Read();
    EXPECT_TRUE(none.schemas.empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.Has("none.ibd cannot be opened"));
}

// Compares the tables listed in the system tablespace with the .ibd files lying beside it, so the
// expected names for mysql come from the data folder itself.
TEST(SchemaReaders, SysTablesReaderListsTheInnoDbTablesOfARealSystemTablespace) {
    auto fixtures = test::FixturesDir();
    if (!fixtures) GTEST_SKIP() << "the fixtures folder ../shared/fixtures is absent";
    test::TempDir dir;
    ASSERT_TRUE(test::ExtractTarGz(*fixtures / "datadir" / "mysql-5.7.17-initialized.tar.gz", dir.Path()));
    const fs::path data = dir / "data";
    const std::string before = test::ReadWholeFile(data / "ibdata1");

    int levels = 0, ended = 0, pages = 0;
    const std::atomic<int> go{0};
    // The callbacks count into locals by reference, so the counters are declared before the reader
    // that holds them.
    SysTablesReader reader(go, LevelProgress{[&](std::uint64_t) { ++levels; }, [&] { ++pages; }, [&] { ++ended; }});
    std::set<std::string> mysqlTables, internal, ibdFiles;
    for (const SysTablesEntry& e : reader.Read((data / "ibdata1").string())) {
        EXPECT_FALSE(e.deleteMarked) << e.name;
        // "mysql/" is six characters long, so substr(6) leaves the bare table name. Names under
        // other databases go into neither set.
        if (e.name.rfind("mysql/", 0) == 0) mysqlTables.insert(e.name.substr(6));
        if (e.name.find('/') == std::string::npos) internal.insert(e.name);
    }
    // The InnoDB tables of the mysql schema are those with a tablespace file of their own.
    for (const auto& f : fs::directory_iterator(data / "mysql"))
        if (f.path().extension() == ".ibd") ibdFiles.insert(f.path().stem().string());
    EXPECT_EQ(mysqlTables, ibdFiles);
    EXPECT_EQ(internal, (std::set<std::string>{"SYS_DATAFILES", "SYS_FOREIGN", "SYS_FOREIGN_COLS", "SYS_TABLESPACES",
                                               "SYS_VIRTUAL"}));
    // Each level begun was also ended, so a progress display would not be left open.
    EXPECT_EQ(levels, ended);
    // Pages are reported only if levels are, and the other way round.
    EXPECT_EQ(levels == 0, pages == 0);
    // Whole pages only: the division drops any remainder at the end of the file.
    EXPECT_EQ(reader.PageCount(), before.size() / 16384);  // 16 KB pages
    EXPECT_EQ(test::ReadWholeFile(data / "ibdata1"), before);

    const std::atomic<int> stop{1};
    // A set stop flag and a missing file both give an empty list, so the result alone does not
    // tell them apart.
    EXPECT_TRUE(SysTablesReader(stop).Read((data / "ibdata1").string()).empty());
    EXPECT_TRUE(SysTablesReader(go).Read((data / "no-such-ibdata1").string()).empty());
}

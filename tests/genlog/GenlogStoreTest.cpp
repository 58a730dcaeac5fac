// The general-log working store: its record layout, the table list built from it, a table's statements read
// back, and stores that are damaged or missing.
#include <filesystem>

#include "GenlogScanSupport.h"

using namespace velquor;

namespace {

class GenlogStore : public test::GenlogScanTest {
protected:
    void Columns(std::vector<std::string> names) {
        CRecoveryEngine& e = Engine();
        e.Schema().m_arrGenColNames = names;
        e.Schema().m_arrGenColTypes.assign(names.size(), "int");
        e.Schema().m_arrGenColLengths.assign(names.size(), "11");
        e.Schema().m_arrGenColNulls.assign(names.size(), "  NOT NULL ");
        e.Schema().m_arrGenColAutoInc.assign(names.size(), 0);
        if (!names.empty()) e.Schema().m_arrGenColAutoInc[0] = 1;
        e.Schema().m_arrGenColAttrs.clear();
        e.Schema().m_arrGenColDefaults.clear();
        e.Schema().m_arrGenColDefaultKinds.clear();
        e.Schema().m_arrGenUniqueKeys.clear();
        e.Schema().m_bGenHasPrimaryKey = false;
    }
    // A store of: t1 created with two columns and written to, t2 created without a definition and written
    // to, t3 without a definition and only updated, and a statement of t1 in other letter case.
    void WriteSample() {
        CRecoveryEngine& e = Engine();
        ASSERT_TRUE(e.GeneralLog().CreateGeneralStore());
        Columns({"id", "name"});
        e.GeneralLog().AppendGeneralCreateRecord("shop", "t1", "2024-01-02 03:04:05", 100, 30);
        Columns({});
        e.GeneralLog().AppendGeneralCreateRecord("shop", "t2", "2024-01-02 03:04:06", 200, 25);
        e.GeneralLog().AppendGeneralDmlRecord("shop", "t2", "insert", "2024-01-02 03:04:07", 300, 20);
        e.GeneralLog().AppendGeneralDmlRecord("shop", "t1", "insert", "2024-01-02 03:04:08", 400, 21);
        e.GeneralLog().AppendGeneralCreateRecord("shop", "t3", "2024-01-02 03:04:09", 500, 22);
        e.GeneralLog().AppendGeneralDmlRecord("shop", "t3", "update", "2024-01-02 03:04:10", 600, 23);
        e.GeneralLog().AppendGeneralDmlRecord("SHOP", "T1", "DELETE", "", 700, 24);
        e.GeneralLog().CloseGeneralStore();
    }
    void Build() {
        EngineGenlogPart& g = Engine().GeneralLog();
        g.BuildGeneralTableList(g.GeneralStorePath(), g.GeneralStoreIndexPath());
    }
    struct Stmt {
        std::string time;
        std::uint64_t offset;
        std::int32_t size;
        bool operator==(const Stmt&) const = default;
    };
    std::vector<Stmt> Read(int index) {
        Engine().GeneralLog().ReadGeneralTableInfo(index);
        std::vector<Stmt> out;
        const GeneralLogInfo& g = *App().m_arrGeneralTables.at(static_cast<std::size_t>(index));
        for (std::size_t i = 0; i < g.m_arrStatementOffsets.size(); ++i)
            out.push_back({g.m_arrStatementTimes[i], g.m_arrStatementOffsets[i], g.m_arrStatementSizes[i]});
        return out;
    }
};

std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
std::string U64(std::uint64_t v) {
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
std::string Text(const std::string& t) { return U32(static_cast<std::uint32_t>(t.size())) + t; }

TEST_F(GenlogStore, RecordLayout) {
    CRecoveryEngine& e = Engine();
    ASSERT_TRUE(e.GeneralLog().CreateGeneralStore());
    Columns({"id", "qty"});
    // the second column is unsigned with a default; the first has neither, its default kind unsaid
    e.Schema().m_arrGenColAttrs = {"", "unsigned"};
    e.Schema().m_arrGenColDefaults = {"", "7"};
    e.Schema().m_arrGenColDefaultKinds = {};
    e.Schema().m_arrGenUniqueKeys = {{0}, {1, 0}};
    e.Schema().m_bGenHasPrimaryKey = true;
    e.GeneralLog().AppendGeneralCreateRecord("db", "t", "2024-01-02 03:04:05", 0x123456789ULL, 77);
    e.GeneralLog().AppendGeneralDmlRecord("", "", "insert", "", 5, 6);
    e.GeneralLog().CloseGeneralStore();
    const std::string column = Text("int") + Text("11") + Text("NOT NULL");
    std::string create = Text("db") + Text("t") + U32(2) +                                       //
                         Text("id") + column + U32(1) + Text("") + Text("") + U32(0xFFFFFFFFu) +   //
                         Text("qty") + column + U32(0) + Text("unsigned") + Text("7") + U32(0xFFFFFFFFu) +
                         U32(2) + U32(1) + U32(0) + U32(2) + U32(1) + U32(0) + U32(1) +  // keys, PRIMARY first
                         "QueryCREATE" + "2024-01-02 03:04:05" + U64(0x123456789ULL) + U32(77);
    std::string dml = Text("") + Text("") + U32(0) + "Queryinsert" + std::string(19, '\0') + U64(5) + U32(6);
    EXPECT_EQ(test::ReadWholeFile(e.GeneralLog().GeneralStorePath()), create + dml);
    EXPECT_EQ(test::ReadWholeFile(e.GeneralLog().GeneralStoreIndexPath()), U32(0) + U32(static_cast<std::uint32_t>(create.size())));
    // the store lives in the engine's private folder, never beside the log
    EXPECT_EQ(std::filesystem::path(e.GeneralLog().GeneralStorePath()).parent_path(), std::filesystem::path(e.TempFolder()));
    // names of 0 bytes come back empty
    Build();
    ASSERT_EQ(App().m_arrGeneralTables.size(), 2u);
    // the unsigned attribute, the default and the keys come back as written
    const GeneralLogInfo& t = *App().m_arrGeneralTables[0];
    EXPECT_EQ(t.m_arrColumnAttrs, (std::vector<std::string>{"", "unsigned"}));
    EXPECT_EQ(t.m_arrColumnDefaults, (std::vector<std::string>{"", "7"}));
    EXPECT_TRUE(t.m_arrColumnDefaultKinds.empty());
    EXPECT_EQ(t.m_arrUniqueKeys, (std::vector<std::vector<int>>{{0}, {1, 0}}));
    EXPECT_TRUE(t.m_bHasPrimaryKey);
    EXPECT_EQ(App().m_arrGeneralTables[1]->m_strDatabase, "");
    EXPECT_EQ(App().m_arrGeneralTables[1]->m_strTable, "");
    ASSERT_EQ(App().m_arrGeneralTables[1]->m_arrStatementTimes.size(), 1u);
    EXPECT_EQ(App().m_arrGeneralTables[1]->m_arrStatementTimes[0], "");
}

TEST_F(GenlogStore, TableListAndStatementsOfOneTable) {
    WriteSample();
    Build();
    // each table from its CREATE record, with the columns it holds and no statements yet
    ASSERT_EQ(Tables(), (std::vector<std::string>{"shop.t1", "shop.t2", "shop.t3"}));
    const GeneralLogInfo& t1 = *App().m_arrGeneralTables[0];
    EXPECT_EQ(t1.m_arrColumnNames, (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(t1.m_arrColumnTypes, (std::vector<std::string>{"int", "int"}));
    EXPECT_EQ(t1.m_arrColumnLengths, (std::vector<std::string>{"11", "11"}));
    EXPECT_EQ(t1.m_arrColumnOptions, (std::vector<std::string>{"NOT NULL", "NOT NULL"}));
    EXPECT_EQ(t1.m_arrColumnFlags, (std::vector<std::int32_t>{1, 0}));
    EXPECT_TRUE(t1.m_arrStatementOffsets.empty());
    const GeneralLogInfo& t2 = *App().m_arrGeneralTables[1];
    EXPECT_TRUE(t2.m_arrColumnNames.empty());
    EXPECT_TRUE(t2.m_arrStatementOffsets.empty());

    // the CREATE first, then the statements in log order; names are matched without regard to case
    EXPECT_EQ(Read(0), (std::vector<Stmt>{{"2024-01-02 03:04:05", 100, 30},
                                          {"2024-01-02 03:04:08", 400, 21},
                                          {"", 700, 24}}));
    EXPECT_EQ(Read(1), (std::vector<Stmt>{{"2024-01-02 03:04:06", 200, 25}, {"2024-01-02 03:04:07", 300, 20}}));
    EXPECT_EQ(Read(2), (std::vector<Stmt>{{"2024-01-02 03:04:09", 500, 22}, {"2024-01-02 03:04:10", 600, 23}}));
    EXPECT_TRUE(App().m_arrGeneralTables[0]->m_arrStatementOffsets.empty());
}

TEST_F(GenlogStore, DamagedAndMissingStores) {
    WriteSample();
    EngineGenlogPart& g = Engine().GeneralLog();
    const std::string store = g.GeneralStorePath(), index = g.GeneralStoreIndexPath();
    const std::string full = test::ReadWholeFile(store), idx = test::ReadWholeFile(index);

    // an index entry pointing past the store, and a trailing partial entry, are passed over
    test::WriteFile(index, idx + U32(0x7FFFFFF0) + std::string("\x01\x02", 2));
    Build();
    EXPECT_EQ(Tables(), (std::vector<std::string>{"shop.t1", "shop.t2", "shop.t3"}));
    App().m_arrGeneralTables.clear();

    // a store cut inside its fourth record keeps the three records before it
    test::WriteFile(index, idx);
    std::uint32_t fourth = static_cast<unsigned char>(idx[12]) | (static_cast<unsigned char>(idx[13]) << 8);
    test::WriteFile(store, full.substr(0, fourth + 10));
    Build();
    EXPECT_EQ(Tables(), (std::vector<std::string>{"shop.t1", "shop.t2"}));
    EXPECT_EQ(Read(0).size(), 1u);  // the CREATE only: its INSERT was in the lost part

    // a record whose lengths run past the end, or whose column count is absurd, is not followed
    std::string bad = U32(0x7FFFFFFF) + "x";
    std::string absurd = Text("d") + Text("t") + U32(0xFFFFFFF0) + "Query";
    test::WriteFile(store, bad + absurd + full);
    std::string shifted;
    shifted += U32(0) + U32(static_cast<std::uint32_t>(bad.size()));
    for (std::size_t i = 0; i + 4 <= idx.size(); i += 4) {
        std::uint32_t v = static_cast<unsigned char>(idx[i]) | (static_cast<unsigned char>(idx[i + 1]) << 8) |
                          (static_cast<unsigned char>(idx[i + 2]) << 16) |
                          (static_cast<std::uint32_t>(static_cast<unsigned char>(idx[i + 3])) << 24);
        shifted += U32(static_cast<std::uint32_t>(v + bad.size() + absurd.size()));
    }
    test::WriteFile(index, shifted);
    App().m_arrGeneralTables.clear();
    Build();
    EXPECT_EQ(Tables(), (std::vector<std::string>{"shop.t1", "shop.t2", "shop.t3"}));
    App().m_arrGeneralTables.clear();

    // records are found only through the index: without it there are no tables
    std::filesystem::remove(index);
    test::WriteFile(store, full);
    Build();
    EXPECT_TRUE(Tables().empty());

    // without the store the list stays as it is, and reading a table empties every table's statements
    test::WriteFile(index, idx);
    Build();
    ASSERT_EQ(Tables().size(), 3u);
    App().m_arrGeneralTables[1]->m_arrStatementOffsets.push_back(1);
    App().m_arrGeneralTables[1]->m_arrStatementSizes.push_back(1);
    App().m_arrGeneralTables[1]->m_arrStatementTimes.push_back("");
    std::filesystem::remove(store);
    Build();
    EXPECT_EQ(Tables().size(), 3u);
    EXPECT_TRUE(Read(1).empty());
}

}  // namespace

namespace {

// The statements' times are kept a run of equal times at a time: every index reads back the time it was given,
// whether the times change at every statement, never, or go back to an earlier one.
TEST(GenlogTimes, EachIndexReadsBackItsOwnTime) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"2026-12-15 10:49:14", "2026-12-15 10:49:14", "2026-12-15 10:49:14"},
        {"", "2026-12-15 10:49:14", "2026-12-15 10:49:14", "", "2026-12-15 10:49:15", "2026-12-15 10:49:14"},
        {"a", "b", "c", "d"},
    };
    for (const auto& times : cases) {
        RunTexts kept;
        for (const std::string& t : times) kept.push_back(t);
        ASSERT_EQ(kept.size(), times.size());
        EXPECT_EQ(kept.empty(), times.empty());
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(kept[i], times[i]) << i;
        kept.clear();
        EXPECT_TRUE(kept.empty());
    }
}

}  // namespace

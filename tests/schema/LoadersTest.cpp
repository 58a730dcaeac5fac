// The three .frm loaders over a data folder <tmp>/shop made of fixture files.
#include <gtest/gtest.h>

#include <algorithm>

#include "FrmBuilder.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"

using namespace velquor;
namespace fs = std::filesystem;
using test::FrmBuilder;
using test::FrmColumnSpec;

namespace {

// Runs the three .frm loaders against a temporary data folder and checks what each leaves behind.
// SetUp copies fixture files into the folder, cuts one short, builds another whose key is out of
// column order, and then points the application's data folder there and the engine's messages at a
// recording target. The redo loader fills the table that LoadRedo has made current, while the
// binary-log and general-log loaders fill lists in the schema part. Each returns the path of the
// file it found, or an empty string.
class Loaders : public ::testing::Test {
protected:
    void SetUp() override {
        auto fixtures = test::FixturesDir();
        // The skip returns from SetUp at once and the test body does not run, so a machine without
        // the fixtures reports skipped tests, not failed ones. TearDown still runs.
        if (!fixtures) GTEST_SKIP() << "the fixtures folder ../shared/fixtures is absent";
        test::ResetApp();
        const fs::path frm = *fixtures / "frm" / "mysql-5.5";
        fs::create_directories(m_dir / "shop");
        for (const char* t : {"film", "film_actor", "rental", "float_test", "film_list"})
            fs::copy_file(frm / (std::string(t) + ".frm"), m_dir / "shop" / (std::string(t) + ".frm"));
        std::string film = test::ReadWholeFile(frm / "film.frm");
        // Without its last 200 bytes the file ends inside the block of column names, with the
        // first four names still whole.
        test::WriteFile(m_dir / "shop" / "cut.frm", film.substr(0, film.size() - 200));
        fs::create_directories(m_dir / "my@002ddb");
        // @002d is the file name form of a hyphen, so this is table t-x of database my-db.
        fs::copy_file(frm / "actor.frm", m_dir / "my@002ddb" / "t@002dx.frm");
        // Columns a, b, c with PRIMARY KEY (c, a): the record stores c, a, then b.
        FrmBuilder b;
        auto col = [](const char* n, std::uint16_t pack) {
            FrmColumnSpec c;
            c.name = n, c.type = 3, c.length = 11, c.packFlag = pack, c.value = FrmBuilder::Le(0, 4);
            return c;
        };
        // Apart from its name, b differs from a and c only in the 0x8000 bit of its pack flag, and
        // it is the one nullable column the redo test counts.
        b.Column(col("a", 0x001B)).Column(col("b", 0x801B)).Column(col("c", 0x001B));
        // The parts give columns 3 and 1, counted from 1, hence (c, a).
        b.Key({0, "PRIMARY", {{3, 4}, {1, 4}}, 0, ""});
        test::WriteFile(m_dir / "shop" / "cab.frm", b.Build());
        TheApp().m_strDataFolder = m_dir.Path().string();
        m_engine.m_hNotifyWnd = &m_target;
    }
    void TearDown() override { test::ResetApp(); }

    std::string LoadRedo(TableInfo& t, const std::string& db, const std::string& table) {
        // The loader writes into the engine's current table, so that is set before the call. A
        // path also comes back for a view or a damaged file, so callers check the columns
        // separately.
        m_engine.m_pCurTable = &t;
        return m_engine.Schema().LoadFrmTableDefinition(db, table);
    }
    // Follows m_arrColumns, which keeps definition order; m_lstColumnNames is the one in record
    // order.
    static std::vector<std::string> Names(const TableInfo& t) {
        std::vector<std::string> out;
        for (const ColumnInfo* c : t.m_arrColumns) out.push_back(c->m_strName);
        return out;
    }
    // Searches everything logged since the fixture was built, so a check that a message is absent
    // has to come before the call that causes it.
    bool Logged(const std::string& part) const {
        auto lines = m_target.LogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    // Members are destroyed in reverse order: the engine goes first, while the target it reports
    // to and the folder still exist.
    test::TempDir m_dir;
    test::RecordingTarget m_target;
    CRecoveryEngine m_engine;
};

}  // namespace

TEST_F(Loaders, RedoSideFillsTheTableAndPutsItsColumnsInRecordOrder) {
    TableInfo t;
    EXPECT_EQ(LoadRedo(t, "shop", "cab"), (m_dir / "shop" / "cab.frm").string());
    EXPECT_EQ(Names(t), (std::vector<std::string>{"a", "b", "c"}));  // definition order
    EXPECT_EQ(t.m_lstColumnNames, (std::list<std::string>{"c", "a", "b"}));
    ASSERT_EQ(m_engine.Schema().m_arrRedoTempCols.size(), 3u);
    EXPECT_EQ(m_engine.Schema().m_arrRedoTempCols[0].m_bKey, 1);
    EXPECT_EQ(m_engine.Schema().m_arrRedoTempCols[1].m_bKey, 1);
    EXPECT_EQ(m_engine.Schema().m_arrRedoTempCols[2].m_bKey, 0);
    EXPECT_EQ(m_engine.Schema().m_arrRedoKeyCols.size(), 2u);
    EXPECT_EQ(t.m_lstPrimaryKey.size(), 2u);
    EXPECT_EQ(t.m_nColumnCount, 3);
    EXPECT_EQ(t.m_nNullableCount, 1);

    TableInfo film;
    ASSERT_FALSE(LoadRedo(film, "shop", "film").empty());
    // Fatal on a mismatch, because the checks below index columns up to 10.
    ASSERT_EQ(film.m_nColumnCount, 13);
    EXPECT_EQ(film.m_nFrmVersion, 10);
    EXPECT_EQ(film.m_nVarLenColumns, 2);  // title, description
    EXPECT_EQ(film.m_arrColumns[7]->m_strDefault, "4.99");
    EXPECT_EQ(film.m_arrColumns[10]->m_arrValues.size(), 5u);
    // An ENUM default is kept as the text of its member, not as a number.
    EXPECT_EQ(film.m_arrColumns[10]->m_strDefault, "G");
    EXPECT_EQ(film.m_arrColumns[1]->m_nLength, 255);
    EXPECT_EQ(film.m_arrKeys.size(), 4u);
    EXPECT_EQ(film.m_lstColumnNames.front(), "film_id");
    // Nullable columns numbered in definition order for the row's null bitmap.
    const auto& cols = m_engine.Schema().m_arrRedoTempCols;
    auto bit = [&](const char* n) {
        return std::find_if(cols.begin(), cols.end(), [&](const tempColInfo& c) { return c.m_strName == n; })->m_nNullBit;
    };
    EXPECT_EQ(bit("description"), 0);
    EXPECT_EQ(bit("release_year"), 1);
    // Only nullable columns are counted, so 5 means that three more of them lie between
    // release_year and special_features.
    EXPECT_EQ(bit("special_features"), 5);

    // Loading again replaces the definition rather than adding to it.
    ASSERT_FALSE(LoadRedo(film, "shop", "film").empty());
    EXPECT_EQ(film.m_arrColumns.size(), 13u);
    EXPECT_EQ(film.m_lstPrimaryKey.size(), 1u);
}

// A lookup that finds nothing returns an empty string and leaves the table without columns.
TEST_F(Loaders, RedoSideFindsNamesCopiesAndRefusesTheRest) {
    TableInfo t;
    EXPECT_EQ(LoadRedo(t, "mysql", "user"), "");
    EXPECT_EQ(t.m_nColumnCount, 0);
    // A name as the logs give it, and as InnoDB's dictionary gives it.
    EXPECT_EQ(LoadRedo(t, "my-db", "t-x"), (m_dir / "my@002ddb" / "t@002dx.frm").string());
    EXPECT_EQ(t.m_nColumnCount, 4);
    TableInfo u;
    EXPECT_EQ(LoadRedo(u, "my@002ddb", "t@002dx"), (m_dir / "my@002ddb" / "t@002dx.frm").string());
    // Copies the save made of a database find the original's definitions.
    for (const char* db : {"recovered_2_shop", "recovered_shop", "Old_Recovered_1_shop"}) {
        TableInfo c;
        EXPECT_EQ(LoadRedo(c, db, "film"), (m_dir / "shop" / "film.frm").string()) << db;
        EXPECT_EQ(c.m_nColumnCount, 13) << db;
    }
    EXPECT_EQ(m_engine.Schema().m_bRecoveredPrefix, 0);
    TableInfo c;
    LoadRedo(c, "recovered_11_shop", "film");  // 11 is no copy number: looked for in "11_shop"
    EXPECT_EQ(c.m_nColumnCount, 0);
    // The flag was 0 after the three copies whose original was found; it is 1 after this name,
    // which led to no file.
    EXPECT_EQ(m_engine.Schema().m_bRecoveredPrefix, 1);
    EXPECT_EQ(LoadRedo(c, "rental", "film"), "");  // no folder, no underscore: nothing to look for
    // A missing file: the redo reader's search finds nothing here, and nothing is opened.
    m_engine.Schema().m_bFrmMissing = 0;
    EXPECT_EQ(LoadRedo(c, "shop", "nothere"), "");
    // Set to 0 just before the call, so the 1 comes from this lookup, where the folder exists and
    // only the file is absent.
    EXPECT_EQ(m_engine.Schema().m_bFrmMissing, 1);
    // Names with separators and dots are looked up as the server encodes them, never as paths; an empty name
    // is refused and said so.
    EXPECT_EQ(LoadRedo(c, "shop", "../shop/film"), "");
    EXPECT_EQ(LoadRedo(c, "..", "etc"), "");
    // Has to stand before the call with the empty name, which logs this very text.
    EXPECT_FALSE(Logged("was not looked for"));
    EXPECT_EQ(LoadRedo(c, "shop", ""), "");
    EXPECT_TRUE(Logged("was not looked for"));
    // c has been through six failed lookups since its declaration, and none of them gave it a
    // column.
    EXPECT_EQ(c.m_nColumnCount, 0);
}

TEST_F(Loaders, ViewsAndDamagedFilesAreReportedInTheLog) {
    TableInfo view;
    // The path tells that a file was found, not that columns were loaded: a view gives its path
    // and no columns.
    EXPECT_EQ(LoadRedo(view, "shop", "film_list"), (m_dir / "shop" / "film_list.frm").string());
    EXPECT_EQ(view.m_nColumnCount, 0);
    EXPECT_TRUE(Logged("film_list.frm was skipped: it is the definition of a view"));
    TableInfo cut;
    EXPECT_FALSE(LoadRedo(cut, "shop", "cut").empty());
    EXPECT_TRUE(Logged("cut.frm is damaged: the block of column names is cut short or damaged. What was read "
                       "before the fault is kept."));
    // The cut falls in the names: the four columns whose names are whole are kept.
    EXPECT_EQ(Names(cut), (std::vector<std::string>{"film_id", "title", "description", "release_year"}));
    // The file must be closed after damage too, since the same engine goes on to load others
    // below.
    EXPECT_FALSE(m_engine.m_fileFrm.IsOpen());
    // The same reports come from the other two loaders.
    m_engine.Schema().LoadFrmBinlogDefinition("shop", "film_list");
    EXPECT_TRUE(m_engine.Schema().m_arrBinColumns.empty());
    m_engine.Schema().LoadFrmGeneralLogDefinition("shop", "cut");
    EXPECT_EQ(m_engine.Schema().m_arrGenColNames.size(), 4u);
}

TEST_F(Loaders, BinaryLogSideListsColumnsInDefinitionOrder) {
    EXPECT_EQ(m_engine.Schema().LoadFrmBinlogDefinition("mysql", "film"), "");
    EXPECT_EQ(m_engine.Schema().LoadFrmBinlogDefinition("shop", "cab"), (m_dir / "shop" / "cab.frm").string());
    ASSERT_EQ(m_engine.Schema().m_arrBinColumns.size(), 3u);
    // m_nColumnIndex counts from 0, unlike the key parts in the .frm, which count from 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m_engine.Schema().m_arrBinColumns[i]->m_nColumnIndex, i);
    EXPECT_EQ(m_engine.Schema().m_arrBinColumns[0]->m_strName, "a");  // no key column moved first
    EXPECT_EQ(m_engine.Schema().m_arrBinColumns[2]->m_strName, "c");
    // The current column is left on the last one loaded.
    EXPECT_EQ(m_engine.m_pCurBinColumn, m_engine.Schema().m_arrBinColumns[2].get());
    // Emptied by hand between the two loads, so that the 13 below counts film's columns alone.
    m_engine.Schema().m_arrBinColumns.clear();
    m_engine.Schema().LoadFrmBinlogDefinition("shop", "film");
    ASSERT_EQ(m_engine.Schema().m_arrBinColumns.size(), 13u);
    const tempBinColumnInfo& title = *m_engine.Schema().m_arrBinColumns[1];
    EXPECT_EQ(title.m_strType, "varchar");
    EXPECT_EQ(title.m_nLength, 255);
    EXPECT_EQ(title.m_strNull, "NOT NULL");
    EXPECT_EQ(m_engine.Schema().m_arrBinColumns[0]->m_bAutoIncrement, 1);
    EXPECT_EQ(m_engine.Schema().m_arrBinColumns[11]->m_arrValues.size(), 4u);
    EXPECT_EQ(m_engine.Schema().m_arrBinColumns[9]->m_strDefault, "19.99");
}

// The text arrays run in parallel with one entry per column, so an index means the same column in
// each: entry 1 has the type "varchar" and the length "255".
TEST_F(Loaders, GeneralLogSideFillsItsTextArraysAndMemberLists) {
    EXPECT_EQ(m_engine.Schema().LoadFrmGeneralLogDefinition("mysql", "film"), "");
    EXPECT_EQ(m_engine.Schema().LoadFrmGeneralLogDefinition("shop", "film"), (m_dir / "shop" / "film.frm").string());
    ASSERT_EQ(m_engine.Schema().m_arrGenColNames.size(), 13u);
    EXPECT_EQ(m_engine.Schema().m_arrGenColNames[0], "film_id");
    EXPECT_EQ(m_engine.Schema().m_arrGenColTypes[1], "varchar");
    EXPECT_EQ(m_engine.Schema().m_arrGenColLengths[1], "255");
    EXPECT_EQ(m_engine.Schema().m_arrGenColLengths[7], "4,2");
    EXPECT_EQ(m_engine.Schema().m_arrGenColLengths[10], "1");  // ENUM: bytes of its storage
    EXPECT_EQ(m_engine.Schema().m_arrGenColNulls[2], "NULL");
    EXPECT_EQ(m_engine.Schema().m_arrGenColAutoInc[0], 1);
    EXPECT_EQ(m_engine.Schema().m_arrGenColAutoInc[1], 0);
    // There is one node per column, and a column without members has an empty list, as the head
    // shows. The count is asserted before the walk because ten steps from the head, to the node of
    // column 10, need that many nodes behind it.
    ASSERT_EQ(m_engine.m_lstEnumLists.Count(), 13u);
    const EnumValueListNode* n = m_engine.m_lstEnumLists.m_pHead;
    for (int i = 0; i < 10; ++i) n = n->m_pNext;
    EXPECT_EQ(n->m_strColumn, "rating");
    EXPECT_EQ(n->m_strDatabase, "shop");
    EXPECT_EQ(n->m_arrMembers, (std::vector<std::string>{"G", "PG", "PG-13", "R", "NC-17"}));
    EXPECT_TRUE(m_engine.m_lstEnumLists.m_pHead->m_arrMembers.empty());

    m_engine.Schema().LoadFrmGeneralLogDefinition("shop", "float_test");
    // This loader adds to what the arrays already hold: 13 entries of film and 4 of float_test
    // make 17, so the new ones start at index 13.
    ASSERT_EQ(m_engine.Schema().m_arrGenColLengths.size(), 17u);  // appended after film's
    EXPECT_EQ(std::vector<std::string>(m_engine.Schema().m_arrGenColLengths.begin() + 13,
                                       m_engine.Schema().m_arrGenColLengths.end()),
              (std::vector<std::string>{"12,0", "22,0", "4,3", "13,12"}));
}

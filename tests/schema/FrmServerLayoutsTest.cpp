// .frm files as the servers write them beyond the plain 5.x column: generated columns (MySQL's and MariaDB's
// blocks of expressions), JSON, MariaDB's version byte 11, the old DECIMAL, and default bytes no server
// writes (found by fuzzing), each read without a wrong value.
#include <gtest/gtest.h>

#include "FrmBuilder.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "schema/FrmFile.h"

using namespace velquor;
namespace fs = std::filesystem;
using test::FrmBuilder;
using test::FrmColumnSpec;

namespace {

FrmColumnSpec Col(const char* name, std::uint8_t type, std::uint16_t length, std::uint16_t pack, std::string value,
                  std::uint16_t collation = 8, std::uint8_t unireg = 0) {
    FrmColumnSpec c;
    c.name = name, c.type = type, c.length = length, c.packFlag = pack, c.value = std::move(value);
    c.collation = collation, c.unireg = unireg;
    return c;
}

// id INT, j JSON, v INT AS (...) VIRTUAL, s INT AS (...) STORED, the two last nullable with a NULL default.
// MySQL marks v and s by their unireg kind 128; MariaDB only in its block of expressions, and its JSON is a
// LONGTEXT with a check.
FrmBuilder GeneratedTable(bool mysql) {
    const std::uint8_t generatedUnireg = mysql ? 128 : 0;
    FrmBuilder b;
    b.Column(Col("id", 3, 11, 0x001B, FrmBuilder::Le(0, 4)));
    FrmColumnSpec j = mysql ? Col("j", 245, 8, 0x9019, std::string(12, '\0'), 63, 20)
                            : Col("j", 251, 8, 0x8419, std::string(12, '\0'), 46, 20);
    j.null = true;
    b.Column(j);
    for (const char* n : {"v", "s"}) {
        FrmColumnSpec c = Col(n, 3, 11, 0x801B, FrmBuilder::Le(0, 4), 8, generatedUnireg);
        c.null = true;
        b.Column(c);
    }
    b.Key({0, "PRIMARY", {{1, 4}}, 0, ""});
    return b;
}

// MySQL's block: per generated field (unireg 128) a version byte, the expression's length, a stored flag.
std::string MySqlExpression(bool stored, const std::string& expr) {
    return std::string("\x01", 1) + FrmBuilder::Le(expr.size(), 2) + (stored ? '\x01' : '\x00') + expr;
}
// MariaDB's: kind (0 virtual, 1 stored, 3 a column check), field number, expression and name lengths.
std::string MariaDbExpression(std::uint8_t kind, std::uint16_t field, const std::string& name, const std::string& expr) {
    return std::string(1, static_cast<char>(kind)) + FrmBuilder::Le(field, 2) + FrmBuilder::Le(expr.size(), 2) +
           static_cast<char>(name.size()) + name + expr;
}

// A table of a data folder loaded from its .frm file as a scan loads it, with the record layout it gives the redo
// decoders.
struct FolderTable {
    FolderTable(const fs::path& folder, const std::string& database, const std::string& table) {
        test::ResetApp();
        TheApp().m_strDataFolder = folder.string();
        engine.m_hNotifyWnd = &target;
        engine.m_pCurTable = &t;
        EXPECT_FALSE(engine.Schema().LoadFrmTableDefinition(database, table).empty());
    }
    ~FolderTable() { test::ResetApp(); }
    test::RecordingTarget target;
    CRecoveryEngine engine;
    TableInfo t;
};

}  // namespace

TEST(FrmServerLayouts, GeneratedColumnsAreMarkedInBothServersBlocks) {
    FrmBuilder marked = GeneratedTable(true);
    marked.ServerVersion(50722);
    marked.Expressions(MySqlExpression(false, "(`id` + 1)") + MySqlExpression(true, "(`id` * 2)"));

    FrmBuilder maria = GeneratedTable(false);
    maria.Version(11).ServerVersion(101119).Compact(std::string(21, '\0'));
    maria.Expressions(std::string(16, '\0') + MariaDbExpression(0, 2, "v", "`id` + 1") +
                      MariaDbExpression(1, 3, "s", "`id` * 2") + MariaDbExpression(3, 1, "j", "json_valid(`j`)"));

    for (auto [what, bytes] : {std::pair{"MySQL", marked.Build()}, std::pair{"MariaDB", maria.Build()}}) {
        SCOPED_TRACE(what);
        FrmDefinition d = ParseFrm(bytes);
        ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
        ASSERT_EQ(d.m_arrFields.size(), 4u);
        EXPECT_EQ(d.m_arrFields[0].m_byGenerated, kColumnStored);
        EXPECT_EQ(d.m_arrFields[1].m_byGenerated, kColumnStored);  // a check is no generated column
        EXPECT_EQ(d.m_arrFields[2].m_byGenerated, kColumnGeneratedVirtual);
        EXPECT_EQ(d.m_arrFields[3].m_byGenerated, kColumnGeneratedStored);
        // A computed column shows no DEFAULT; an ordinary nullable one does.
        EXPECT_EQ(d.m_arrFields[2].m_byDefaultKind, kDefaultNone);
        EXPECT_EQ(d.m_arrFields[3].m_byDefaultKind, kDefaultNone);
        EXPECT_EQ(d.m_arrFields[1].m_byDefaultKind, kDefaultNull);
    }

    // Without a block, a field MySQL marks as generated is still generated (VIRTUAL, the server's own default),
    // and the file says what is missing.
    marked.Expressions("");
    FrmDefinition cut = ParseFrm(marked.Build());
    EXPECT_EQ(cut.m_status, FrmDefinition::kDamaged);
    EXPECT_NE(cut.m_strProblem.find("generated column v"), std::string::npos) << cut.m_strProblem;
    ASSERT_EQ(cut.m_arrFields.size(), 4u);
    EXPECT_EQ(cut.m_arrFields[2].m_byGenerated, kColumnGeneratedVirtual);
    EXPECT_EQ(cut.m_arrFields[3].m_byGenerated, kColumnGeneratedVirtual);
}

TEST(FrmServerLayouts, JsonVersion11OldDecimalAndFuzzedDefaults) {
    struct Case {
        const char* what;
        FrmColumnSpec column;
        std::uint8_t version;
        std::uint32_t server;
        const char* type;
        int length, scale;
        std::uint8_t kind;
        std::string text;
    } cases[] = {
        {"JSON of MySQL 5.7", Col("j", 245, 8, 0x9019, std::string(12, '\0'), 63, 20), 10, 50722, "json", 8, 0,
         kDefaultNull, "NULL"},
        {"version byte 11", Col("i", 3, 11, 0x001B, FrmBuilder::Le(7, 4)), 11, 101119, "int", 11, 0, kDefaultValue,
         "7"},
        // The old DECIMAL(10,2): its stored length counts the sign and the point; its default is text.
        {"old signed DECIMAL", Col("d", 0, 12, 0x0203, "      -12.50"), 10, 50537, "decimal", 10, 2,
         kDefaultValue, "-12.50"},
        {"old unsigned DECIMAL", Col("d", 0, 6, 0x0002, "    42"), 10, 50537, "decimal", 6, 0, kDefaultValue, "42"},
        // DATETIME(6) whose default bytes are all zero: below the zero date, so no value of the server.
        {"DATETIME(6) all zeros", Col("dt", 18, 26, 0x0090, std::string(8, '\0')), 10, 50722, "datetime", 26, 6,
         kDefaultNone, ""},
        // A SET whose pack flags give no storage size, so its stored length of 12 bytes stands: the low 64 bits
        // name the members; the bytes above them change nothing.
        {"SET wider than 8 bytes", Col("st", 248, 12, 0x0220, std::string("\x01\0\0\0\0\0\0\0\x02\0\0\0", 12)),
         10, 50537, "set", 12, 0, kDefaultValue, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrmBuilder b;
        b.Version(c.version).ServerVersion(c.server);
        FrmColumnSpec column = c.column;
        if (column.type == 248) {
            column.interval = 1;
            b.Interval({"x", "y", "z"});
        }
        if (c.version == 11) b.Compact(std::string(21, '\0'));
        if (column.type == 245) column.null = true;
        b.Column(column);
        FrmDefinition d = ParseFrm(b.Build());
        ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
        ASSERT_EQ(d.m_arrFields.size(), 1u);
        const FrmFieldInfo& f = d.m_arrFields[0];
        EXPECT_EQ(f.m_strType, c.type);
        EXPECT_EQ(f.m_nLength, c.length);
        EXPECT_EQ(f.m_nScale, c.scale);
        EXPECT_EQ(f.m_byDefaultKind, c.kind);
        EXPECT_EQ(f.m_strDefault, c.text);
    }

    // Type 245 from a MariaDB server is no JSON but its older marker of a virtual column: said, never named json.
    FrmBuilder old;
    old.ServerVersion(50540).Column(Col("v", 245, 11, 0x801B, FrmBuilder::Le(0, 4)));
    FrmDefinition d = ParseFrm(old.Build());
    EXPECT_EQ(d.m_status, FrmDefinition::kDamaged);
    EXPECT_NE(d.m_strProblem.find("older MariaDB"), std::string::npos) << d.m_strProblem;
}

// The real docs table of a MySQL 5.7.22 data folder: `id INT PRIMARY KEY, doc JSON, v INT AS (...) VIRTUAL`
// (the workload's CREATE TABLE). The redo side keeps v out of the record: no null bit, marked VIRTUAL.
TEST(FrmServerLayouts, RealFileOfAMySql57TableWithJsonAndAVirtualColumn) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    test::TempDir dir;
    ASSERT_TRUE(test::ExtractTarGz(fixtures / "datadir" / "mysql-5.7.22-dml-clean.tar.gz", dir.Path()));
    const fs::path data = dir / "data-clean";
    ASSERT_TRUE(fs::exists(data / "shop" / "docs.frm"));

    FrmDefinition d = ParseFrm(test::ReadWholeFile(data / "shop" / "docs.frm"));
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    ASSERT_EQ(d.m_arrFields.size(), 3u);
    EXPECT_EQ(d.m_arrFields[0].m_strName, "id");
    EXPECT_EQ(d.m_arrFields[1].m_strType, "json");
    EXPECT_EQ(d.m_arrFields[1].m_byGenerated, kColumnStored);
    EXPECT_EQ(d.m_arrFields[2].m_strName, "v");
    EXPECT_EQ(d.m_arrFields[2].m_strType, "int");
    EXPECT_EQ(d.m_arrFields[2].m_byGenerated, kColumnGeneratedVirtual);
    EXPECT_EQ(d.m_arrFields[2].m_byDefaultKind, kDefaultNone);

    FolderTable loaded(data, "shop", "docs");
    const TableInfo& t = loaded.t;
    const CRecoveryEngine& engine = loaded.engine;
    ASSERT_EQ(t.m_arrColumns.size(), 3u);
    EXPECT_EQ(t.m_arrColumns[2]->m_byGenerated, kColumnGeneratedVirtual);
    // The record layout the redo decoders walk has no place for v: a VIRTUAL column is not stored.
    ASSERT_EQ(engine.Schema().m_arrRedoTempCols.size(), 2u);
    EXPECT_EQ(engine.Schema().m_arrRedoTempCols[1].m_strName, "doc");
    EXPECT_EQ(engine.Schema().m_arrRedoTempCols[1].m_nNullBit, 0);
    EXPECT_EQ(engine.Schema().m_nNullableNo, 1);  // doc only: the record's null bitmap has no bit for v
    ASSERT_EQ(engine.Schema().m_arrRedoKeyCols.size(), 1u);
    EXPECT_EQ(engine.Schema().m_arrRedoKeyCols[0].m_strName, "id");
}

// A key part names its column by the column's number among all fields of the file, VIRTUAL ones included: a
// VIRTUAL column before the key columns must not move the clustered key onto the column before it.
TEST(FrmServerLayouts, AKeyBehindAVirtualColumnNamesItsOwnColumns) {
    // v INT AS (a + 1) VIRTUAL, a INT NOT NULL, w INT AS (b * 2) VIRTUAL, b INT NOT NULL, n INT,
    // PRIMARY KEY (b, a)
    FrmBuilder b;
    b.ServerVersion(50722);
    auto generated = [](const char* name) {
        FrmColumnSpec c = Col(name, 3, 11, 0x801B, FrmBuilder::Le(0, 4), 8, 128);
        c.null = true;
        return c;
    };
    b.Column(generated("v"));
    b.Column(Col("a", 3, 11, 0x001B, FrmBuilder::Le(0, 4)));
    b.Column(generated("w"));
    b.Column(Col("b", 3, 11, 0x001B, FrmBuilder::Le(0, 4)));
    FrmColumnSpec n = Col("n", 3, 11, 0x801B, FrmBuilder::Le(0, 4));
    n.null = true;
    b.Column(n);
    b.Key({0, "PRIMARY", {{4, 4}, {2, 4}}, 0, ""});
    b.Expressions(MySqlExpression(false, "(`a` + 1)") + MySqlExpression(false, "(`b` * 2)"));

    test::TempDir dir;
    fs::create_directories(dir / "db");
    test::WriteFile(dir / "db" / "t.frm", b.Build());
    FolderTable loaded(dir.Path(), "db", "t");
    const TableInfo& t = loaded.t;
    const CRecoveryEngine& engine = loaded.engine;
    ASSERT_EQ(t.m_arrColumns.size(), 5u);
    EXPECT_EQ(t.m_arrColumns[0]->m_byGenerated, kColumnGeneratedVirtual);
    EXPECT_EQ(t.m_arrColumns[2]->m_byGenerated, kColumnGeneratedVirtual);
    std::vector<std::string> order, keys;
    for (const tempColInfo& c : engine.Schema().m_arrRedoTempCols) order.push_back(c.m_strName);
    for (const tempColInfo& c : engine.Schema().m_arrRedoKeyCols) keys.push_back(c.m_strName);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "n"}));
    EXPECT_EQ(std::vector<std::string>(t.m_lstColumnNames.begin(), t.m_lstColumnNames.end()), order);
    ASSERT_EQ(engine.Schema().m_arrRedoTempCols.size(), 3u);
    EXPECT_EQ(engine.Schema().m_arrRedoTempCols[2].m_nNullBit, 0);  // n: the only nullable column the record holds
}

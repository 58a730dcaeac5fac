// The texts the save into a server builds for a binary-log table: the CREATE TABLE of a loaded definition and
// the INSERT of one decoded row with its bound values.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "binlog/BinlogFormat.h"
#include "binlog/BinlogValues.h"

using namespace velquor;

namespace {

// Builds the two SQL texts from hand-made tables and values and compares them character by
// character, so even trailing blanks are part of the contract. A Col is a line of literals that
// Table copies into a BinLogInfo. Definition sends a one-column table through the CREATE TABLE
// builder and cuts off the head, which leaves one column definition to compare. For the INSERT,
// the small value helpers make decoded cells without reading a log, and the cells pair with the
// table's columns by position.
struct Col {
    const char* name;
    const char* type;
    std::uint16_t length = 0;
    std::uint16_t scale = 0;
    const char* null = "NULL";
    const char* attr = "";
    std::vector<std::string> values = {};
    std::uint8_t binlogType = 0;
    // For a decimal the precision is in the high byte and the scale in the low one: 65 << 8 | 30
    // gives decimal(65,30), whatever length and scale the definition holds.
    std::uint16_t binlogMeta = 0;
};

// Fills each new column through m_pLastColumn, which AppendColumn has just moved to it. Fields a
// case leaves out keep the defaults of Col.
std::unique_ptr<BinLogInfo> Table(const std::string& name, const std::vector<Col>& cols) {
    auto t = std::make_unique<BinLogInfo>();
    t->m_strDatabase = "db";
    t->m_strTable = name;
    for (const Col& c : cols) {
        t->AppendColumn();
        BinColumnInfo* n = t->m_pLastColumn;
        n->m_strName = c.name;
        n->m_strType = c.type;
        n->m_nLength = c.length;
        n->m_nScale = c.scale;
        n->m_strNull = c.null;
        n->m_strAttr = c.attr;
        n->m_arrValues = c.values;
        n->m_byBinlogType = c.binlogType;
        n->m_nBinlogMeta = c.binlogMeta;
        // The INSERT builder is handed this array, so its order decides which value of a row
        // belongs to which column.
        t->m_arrColumns.push_back(n);
    }
    return t;
}

// The definition of a one-column table.
std::string Definition(const Col& c) {
    auto t = Table("t", {c});
    std::string text = EngineSavePart::BuildBinlogCreateTableText("Binary_recovered_db", *t);
    const std::string head = "create table `Binary_recovered_db`.`t`(";
    // rfind with position 0 matches only at the start of the text. Use this helper only for types
    // the builder accepts: a refused one gives an empty text, and the substr below then throws.
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    // The rest ends in a blank without a closing parenthesis, because the builder's text stops
    // after the last column.
    return text.substr(head.size());
}

BinValue Text(const std::string& t) {
    BinValue v;
    v.m_strText = t;
    v.m_strSql = binlog::SqlQuote(t);
    return v;
}
BinValue Number(const std::string& n) {
    BinValue v;
    v.m_strText = v.m_strSql = n;
    return v;
}
BinValue Null() {
    BinValue v;
    v.m_bNull = true;
    v.m_strText = v.m_strSql = "NULL";
    return v;
}
BinValue Bytes(const std::string& b) {
    BinValue v;
    v.m_bBinary = true;
    v.m_strBytes = b;
    v.m_strText = "0x..";
    v.m_strSql = "?";
    return v;
}

}  // namespace

// A char length above 255 is divided by three: 765 gives 255 and 256 gives 85, while 255 stays. A
// length of 0 drops the parentheses of an int but not those of a varchar, and zerofill is left out
// beside unsigned.
TEST(MySqlSaveText, ColumnDefinitionsOfTheRecoveredTable) {
    struct Case {
        Col col;
        const char* definition;
    } cases[] = {
        {{"c", "char", 765}, "`c` char(255) NULL "},
        {{"c", "char", 255}, "`c` char(255) NULL "},
        {{"c", "char", 256}, "`c` char(85) NULL "},
        // DECIMAL as declared (a server takes up to 65 digits), with no default the definition did not give
        {{"d", "decimal", 10, 2}, "`d` decimal(10,2) NULL "},
        {{"d", "decimal", 70, 2, "NOT NULL"}, "`d` decimal(65,2) NOT NULL "},
        {{"d", "decimal", 5, 2}, "`d` decimal(5,2) NULL "},
        {{"d", "decimal", 12, 2, "NULL", "", {}, binlog::kTypeNewDecimal, 65 << 8 | 30}, "`d` decimal(65,30) NULL "},
        {{"e", "enum", 0, 0, "NULL", "", {"a", "b"}}, "`e` enum('a','b') NULL "},
        {{"e", "enum", 0, 0, "NULL", "", {"it's", "x\\y"}}, "`e` enum('it\\'s','x\\\\y') NULL "},
        {{"e", "set", 0, 0, "NULL", "", {}}, "`e` set('') NULL "},
        {{"i", "int", 11, 0, "not null"}, "`i` int(11) NOT NULL "},
        {{"i", "int", 0, 0, "NULL", "unsigned"}, "`i` int unsigned NULL "},
        {{"i", "bigint", 20, 0, "NULL", "unsigned zerofill"}, "`i` bigint(20) unsigned NULL "},
        {{"v", "varbinary", 16}, "`v` varbinary(16) NULL "},
        {{"v", "varchar", 0}, "`v` varchar(0) NULL "},
        {{"b", "bit", 10}, "`b` bit(10) NULL "},
        {{"j", "JSON"}, "`j` json NULL "},
        {{"t", "text", 0, 0, "NOT NULL"}, "`t` text NOT NULL "},
        // fractional seconds: from the rows events' metadata, else the definition
        {{"dt", "datetime", 0, 0, "NULL", "", {}, binlog::kTypeDateTime2, 3}, "`dt` datetime(3) NULL "},
        {{"dt", "timestamp", 6}, "`dt` timestamp(6) NULL "},
        {{"dt", "time", 10, 2}, "`dt` time(2) NULL "},
        {{"dt", "datetime", 19}, "`dt` datetime NULL "},
        // floating point: only fixed decimals are declared, and a DOUBLE stays a DOUBLE
        {{"f", "float", 12, 0}, "`f` float NULL "},
        {{"f", "float", 7, 4}, "`f` float(7,4) NULL "},
        {{"f", "float", 30, 0, "NULL", "", {}, binlog::kTypeDouble, 8}, "`f` double NULL "},
        {{"f", "double", 22, 31}, "`f` double NULL "},
        {{"f", "double", 0, 0, "NULL", "unsigned"}, "`f` double unsigned NULL "},
        {{"we`ird", "int"}, "`we``ird` int NULL "},
    };
    // EXPECT rather than ASSERT, so one wrong definition does not hide the cases after it.
    for (const Case& c : cases) EXPECT_EQ(Definition(c.col), c.definition) << c.col.name << " " << c.col.type;
}

TEST(MySqlSaveText, TableTextJoinsTheNamedColumnsAndRefusesUnknownTypes) {
    // The nameless column stands in the middle to show that it leaves neither a definition nor a
    // second comma.
    auto t = Table("sh`op", {{"id", "int", 11, 0, "NOT NULL"}, {"", "int"}, {"name", "varchar", 20}});
    EXPECT_EQ(EngineSavePart::BuildBinlogCreateTableText("Binary_recovered_1_x`y", *t),
              "create table `Binary_recovered_1_x``y`.`sh``op`(`id` int(11) NOT NULL ,`name` varchar(20) NULL ");

    for (const char* bad : {"int) engine=myisam; drop table x; --", "type 7", "null", ""}) {
        // The valid column comes first, so a refusal must also throw away the definition already
        // built for it.
        auto u = Table("u", {{"a", "int"}, {"b", bad}});
        std::string why;
        EXPECT_EQ(EngineSavePart::BuildBinlogCreateTableText("d", *u, &why), "") << bad;
        EXPECT_NE(why.find("the column b"), std::string::npos) << why;
    }
}

// Twelve columns go in and ten come out: "gone" has no value and one column has no name. Two of
// the ten are written as '' and two as bare numbers, which leaves six parameters.
TEST(MySqlSaveText, RowInsertBindsEveryValueButEmptyTextsAndTheNumbersOfColumnsThatReadTextOtherwise) {
    auto t = Table("t`1", {{"id", "int"}, {"na`me", "varchar", 20}, {"data", "varbinary", 300}, {"n", "int"},
                           {"e", "varbinary", 4}, {"s", "varchar", 4}, {"d", "datetime"}, {"gone", "int"},
                           {"", "int"}, {"f", "double"}, {"b", "bit", 8}, {"y", "year"}});
    // Every byte value once, zero and quotes included, so a cut at the first zero byte or any
    // escaping of the bound data would show.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    BinValue absent;
    // An absent value takes its column out of both lists; the DEFAULT in m_strSql does not reach
    // the statement.
    absent.m_bPresent = false;
    absent.m_strSql = "DEFAULT";
    BinValue date;
    // The quotes are part of this text, yet the parameter is expected without them: bound as they
    // are, they would become part of the value.
    date.m_strText = "'2020-01-05 09:30:30'";
    date.m_strSql = "'2020-01-05 09:30:30'";
    std::vector<BinValue> row = {Number("-42"), Text("it's a \\ \"test\"\n\x1a"), Bytes(all), Null(),
                                 Bytes(""),     Text(""),   date,          absent,     Number("1"),
                                 Number("1.5e-07"), Number("5"), Number("2024")};
    std::vector<DbParam> params;
    std::string sql = EngineSavePart::BuildBinlogRowInsert("Binary_recovered_db", "t`1", t->m_arrColumns, row, params);
    // A bit or year column reads the text '5' otherwise than the number 5: there the number stays bare.
    EXPECT_EQ(sql,
              "insert into `Binary_recovered_db`.`t``1`( `id` , `na``me` , `data` , `n` , `e` , `s` , `d` , `f` , "
              "`b` , `y` )  values  ( ? , ? , ? , ? , '' , '' , ? , ? , 5 , 2024 ) ");
    const std::vector<std::pair<DbParam::Kind, std::string>> expected = {
        {DbParam::Kind::Text, "-42"}, {DbParam::Kind::Text, "it's a \\ \"test\"\n\x1a"},
        {DbParam::Kind::Binary, all}, {DbParam::Kind::Null, ""},
        {DbParam::Kind::Text, "2020-01-05 09:30:30"}, {DbParam::Kind::Text, "1.5e-07"}};
    // ASSERT, because the loop below indexes params by the expected count.
    ASSERT_EQ(params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(params[i].m_kind, expected[i].first) << i;
        EXPECT_EQ(params[i].m_bytes, expected[i].second) << i;
    }

    // A text that is no number the decoder writes is bound, never put into the statement.
    std::vector<BinValue> odd = {Number("1; drop table x"), Null(), Null(), Null(), Null(), Null(),
                                 Null(), Null(), Null(), Number("1e"), Number("1 or 1"), Null()};
    sql = EngineSavePart::BuildBinlogRowInsert("d", "t", t->m_arrColumns, odd, params);
    EXPECT_EQ(sql.find("drop"), std::string::npos) << sql;
    EXPECT_EQ(sql.find(" or "), std::string::npos) << sql;
    // Only the nameless column is dropped here, so the nulls are bound too and "f", the tenth
    // column, becomes params[8]. Eleven rather than seventeen also shows that the six parameters
    // of the first call were cleared.
    ASSERT_EQ(params.size(), 11u);
    EXPECT_EQ(params[0].m_bytes, "1; drop table x");
    EXPECT_EQ(params[8].m_bytes, "1e");
    EXPECT_EQ(params[9].m_bytes, "1 or 1");

    // Eleven values for twelve columns: the builder returns no statement and empties params, so
    // nothing of the previous call can be run by mistake.
    row.pop_back();
    EXPECT_EQ(EngineSavePart::BuildBinlogRowInsert("d", "t", t->m_arrColumns, row, params), "");
    EXPECT_TRUE(params.empty());
}

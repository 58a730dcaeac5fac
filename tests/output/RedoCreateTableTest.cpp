// The CREATE TABLE text of a redo-log table: one column definition per column record (type, length, unsigned,
// nullability, default, comment), the stored defaults replaced on the way, no keys; names and texts read from
// the definitions quoted.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "schema/MySqlTypeNames.h"

namespace velquor::test {
namespace {

// Feeds column records to the redo CREATE TABLE builder and compares the exact text, blanks
// included. A Column describes one record, C fills its commonest fields, and Text copies it into a
// fresh TableInfo, runs the builder and returns what follows the table's head. The server version
// lives in the global app object, so it has to be set again after each reset and before the build.
// The builder also changes the record it reads, which is why Text can hand back the default as it
// stands afterwards.
struct Column {
    std::string name, type;
    std::uint16_t length = 0, scale = 0;
    std::string attr, null = "NOT NULL", def;
    // The default fits "int". Each test that gives another type a default value sets the matching
    // code as well.
    std::uint8_t code = 3;
    int autoInc = 0;
    std::uint8_t pack = 0;
    std::vector<std::string> members;
    std::uint8_t kind = kDefaultValue;
};

Column C(const std::string& name, const std::string& type, std::uint16_t length = 0, std::uint16_t scale = 0) {
    Column c;
    c.name = name;
    c.type = type;
    c.length = length;
    c.scale = scale;
    return c;
}

// The text of a one-column table, and the column record afterwards.
std::string Text(const Column& c, int version = 5, std::string* defaultAfter = nullptr) {
    ResetApp();
    TheApp().m_nServerVersion = version;
    TableInfo t;
    t.m_strTable = "t";
    ColumnInfo* col = t.AppendColumn();
    col->m_strName = c.name;
    col->m_strType = c.type;
    col->m_nLength = c.length;
    col->m_nScale = c.scale;
    col->m_strAttr = c.attr;
    col->m_strNull = c.null;
    col->m_strDefault = c.def;
    // An empty def stands for no default at all, so this helper cannot express a default of ''.
    col->m_byDefaultKind = c.def.empty() ? static_cast<std::uint8_t>(kDefaultNone) : c.kind;
    col->m_byType = c.code;
    col->m_bAutoIncrement = c.autoInc;
    col->m_byPackFlagHigh = c.pack;
    col->m_arrValues = c.members;
    const std::string text = EngineSavePart::BuildRedoCreateTableText(t);
    // Read only after the build, which overwrites the field: "5.00" has become "0.0" by then.
    if (defaultAfter) *defaultAfter = col->m_strDefault;
    const std::string head = "create table `t`(";
    EXPECT_EQ(text.substr(0, head.size()), head);
    return text.substr(head.size());
}

TEST(RedoCreateTable, ColumnDefinitions) {
    Column id = C("id", "int", 11);
    id.attr = "unsigned";
    // The flag leaves no trace in the text: MySQL takes an auto-increment column only as a key,
    // and no key is declared here.
    id.autoInc = 1;
    EXPECT_EQ(Text(id), "`id` int(11) unsigned NOT NULL ");

    Column v = C("v", "varchar", 20);
    v.null = "NULL";
    v.code = 15;
    v.def = "ab";
    // A nullable column with a default loses the word NULL but keeps the blanks around it, three
    // in a row; the split literal makes them visible.
    EXPECT_EQ(Text(v), std::string("`v` varchar(20) ") + " " + " default 'ab'");
    // A single character is not kept for a varchar, though the enum below keeps its 'a'.
    v.def = "a";
    EXPECT_EQ(Text(v), std::string("`v` varchar(20) ") + " " + " default ''");
    Column e = C("e", "enum", 1);
    e.members = {"a", "it's"};
    e.code = 247;
    e.def = "a";
    EXPECT_EQ(Text(e), "`e` enum('a','it\\'s') NOT NULL  default 'a'");
    e.members.clear();
    e.def.clear();
    EXPECT_EQ(Text(e), "`e` enum('') NOT NULL ");

    Column d = C("d", "decimal", 10, 2);
    d.code = 246;
    d.def = "5.00";
    std::string after;
    EXPECT_EQ(Text(d, 5, &after), "`d` decimal(10,2) NOT NULL  default 0.0");
    EXPECT_EQ(after, "0.0");

    Column dbl = C("x", "double", 22, 2);
    // The pack byte decides whether the decimals are declared: with the same length 22 and scale
    // 2, 0x9F gives a plain double and 0x02 gives double(22,2).
    dbl.pack = 0x9F;
    EXPECT_EQ(Text(dbl), "`x` double NOT NULL ");
    dbl.pack = 0x02;
    EXPECT_EQ(Text(dbl), "`x` double(22,2) NOT NULL ");

    Column tiny = C("n", "tinyint", 4);
    tiny.code = 1;
    // 255 is beyond a signed tinyint and comes out as its maximum, 127, in the text and in the
    // record.
    tiny.def = "255";
    EXPECT_EQ(Text(tiny, 5, &after), "`n` tinyint(4) NOT NULL  default 127");
    EXPECT_EQ(after, "127");
    Column integer = C("i", "int", 11);
    integer.def = "16777216";
    EXPECT_EQ(Text(integer), "`i` int(11) NOT NULL  default 0");

    Column dt = C("w", "datetime");
    dt.code = 12;
    dt.def = "2001-02-03 04:05:06";
    EXPECT_EQ(Text(dt), "`w` datetime NOT NULL  default '0000-00-00 00:00:00'");
    Column ts = C("s", "timestamp");
    ts.code = 7;
    // The same stored text as for the datetime above, but a timestamp gets CURRENT_TIMESTAMP
    // instead of the zero date.
    ts.def = "2001-02-03 04:05:06";
    EXPECT_EQ(Text(ts), "`s` timestamp NOT NULL  default CURRENT_TIMESTAMP");
    // The fractional seconds of the values are kept
    Column dt6 = C("w", "datetime", 26, 6);
    // The parentheses take the scale, 6, and not the length, 26.
    dt6.code = 18;
    EXPECT_EQ(Text(dt6), "`w` datetime(6) NOT NULL ");

    Column p = C("p", "point");
    p.code = 255;
    // The record says NOT NULL, yet a point is declared null.
    EXPECT_EQ(Text(p), "`p` point null ");

    // A text default is a literal whatever it holds; a one-character default of a type that is no text keeps it
    Column txt = C("c", "char", 5);
    txt.code = 254;
    // The quote is escaped, so the rest stays inside the literal, and the text is not cut to the
    // column's length of 5.
    txt.def = "x'); drop table t; --";
    EXPECT_EQ(Text(txt), "`c` char(5) NOT NULL  default 'x\\'); drop table t; --'");
    Column yr = C("y", "year", 4);
    yr.code = 13;
    yr.def = "0";
    EXPECT_EQ(Text(yr), "`y` year(4) NOT NULL  default 0");
}

TEST(RedoCreateTable, ColumnsWithoutANameAreLeftOutAndUnknownTypesRefused) {
    ResetApp();
    TheApp().m_nServerVersion = 5;
    TableInfo t;
    t.m_strTable = "t`x";
    // Nameless columns stand between and after the named ones, so a comma written for a skipped
    // column would show in either place.
    for (const char* name : {"a", "", "b", ""}) {
        ColumnInfo* c = t.AppendColumn();
        c->m_strName = name;
        c->m_strType = "int";
        c->m_nLength = 11;
        c->m_strNull = "NOT NULL";
    }
    EXPECT_EQ(EngineSavePart::BuildRedoCreateTableText(t, "Redo_recovered_db"),
              "create table `Redo_recovered_db`.`t``x`(`a` int(11) NOT NULL ,`b` int(11) NOT NULL ");
    // Only the first column is spoiled; the valid `b` must not save the statement.
    t.m_pFirstColumn->m_strType = "int) engine=x; drop table y; (";
    std::string why;
    EXPECT_EQ(EngineSavePart::BuildRedoCreateTableText(t, "", &why), "");
    EXPECT_NE(why.find("no MySQL type"), std::string::npos);
}

}  // namespace
}  // namespace velquor::test

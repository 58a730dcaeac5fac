// The dictionary's type texts: ENUM/SET members and the type words that choose the system's own codes.
#include <gtest/gtest.h>

#include "schema/Dict80Format.h"

using namespace velquor::dict80;

TEST(Dict80Format, EnumMembersHonourQuotesAndEscapes) {
    struct Case {
        const char* text;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {"enum('x','y,z')", {"x", "y,z"}},  // a comma inside a member is no separator
        {"set('r','w','x')", {"r", "w", "x"}},
        {"enum('it''s','a)b')", {"it's", "a)b"}},
        {"enum('back\\\\slash','new\\nline','nul\\0')", {"back\\slash", "new\nline", std::string("nul\0", 4)}},
        {"enum('')", {""}},
        {"enum('a','b", {"a"}},  // cut short: what was complete
        {"enum(", {}},
        {"", {}},
        {"enum(x,y)", {}},  // not the server's form
    };
    for (const Case& c : cases) EXPECT_EQ(EnumMembers(c.text), c.members) << c.text;
}

TEST(Dict80Format, TypeTextsAndReplacementCodes) {
    struct Case {
        std::uint8_t type;
        const char* text;
        const char* name;
        std::uint8_t code;
        int declared;  // -1: none
    };
    const Case cases[] = {
        {16, "varchar(20)", "varchar", 16, 20},   {16, "varbinary(16)", "varbinary", 162, 16},
        {29, "char(3)", "char", 29, 3},           {29, "binary(4)", "binary", 161, 4},
        {29, "char(", "char", 29, -1},            {16, "varchar(99999999999)", "varchar", 16, -1},
        {27, "text", "text", 27, -1},             {27, "blob", "blob", 165, -1},
        {26, "LONGBLOB", "longblob", 166, -1},    {26, "longtext", "longtext", 26, -1},
        {24, "tinyblob", "tinyblob", 163, -1},    {25, "mediumblob", "mediumblob", 164, -1},
        {30, "point", "point", 168, -1},          {30, "geometry", "geometry", 167, -1},
        {30, "linestring", "linestring", 169, -1}, {30, "polygon", "polygon", 170, -1},
        {30, "multipoint", "multipoint", 171, -1}, {30, "multilinestring", "multilinestring", 172, -1},
        {30, "multipolygon", "multipolygon", 173, -1}, {30, "geometrycollection", "geometrycollection", 30, -1},
        {4, "int(11) unsigned", "int", 4, -1},    // other types keep their code
    };
    for (const Case& c : cases) {
        const TypeText t = ReadTypeText(c.type, c.text);
        EXPECT_EQ(t.name, c.name) << c.text;
        EXPECT_EQ(t.code, c.code) << c.text;
        EXPECT_EQ(t.hasDeclared ? static_cast<int>(t.declared) : -1, c.declared) << c.text;
    }
    EXPECT_STREQ(DictTypeName(2), "tinyint");
    EXPECT_STREQ(DictTypeName(8), "");  // the old TIMESTAMP of an upgraded table has no name here
}

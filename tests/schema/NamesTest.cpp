// MySQL's type names and file names.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "schema/MySqlFileName.h"
#include "schema/MySqlTypeNames.h"

using namespace velquor;
namespace fs = std::filesystem;

TEST(TypeNames, CodesCharacterSetsAndOwnCodes) {
    struct {
        std::uint8_t code;
        std::uint16_t charset;
        const char* name;
        std::uint8_t newCode;
        bool counted;
    } cases[] = {
        {254, 63, "binary", 161, false},  {254, 33, "char", 254, true},    {254, 8, "char", 254, false},
        {252, 63, "blob", 163, true},     {252, 8, "text", 252, true},     {15, 63, "varbinary", 162, true},
        {15, 33, "varchar", 15, true},    {253, 8, "varchar", 253, true},  {255, 1, "point", 168, true},
        {255, 7, "geometrycollection", 174, true}, {255, 9, "", 255, false}, {245, 63, "json", 245, true},
        {17, 8, "timestamp", 17, false},  {18, 8, "datetime", 18, false},  {19, 8, "time", 19, false},
        {246, 8, "decimal", 246, false},  {9, 8, "mediumint", 9, false},   {6, 8, "", 6, false},
        {14, 8, "date", 14, false},       {16, 8, "bit", 16, false},       {249, 63, "tinyblob", 164, true},
    };
    CRecoveryEngine e;
    for (const auto& c : cases) {
        std::uint8_t code = c.code;
        e.Schema().m_nVarLenColumns = 0;
        EXPECT_EQ(e.Schema().GetFieldTypeName(&code, static_cast<std::uint8_t>(c.charset)), c.name) << int(c.code);
        EXPECT_EQ(code, c.newCode) << int(c.code);
        EXPECT_EQ(e.Schema().m_nVarLenColumns, c.counted ? 1 : 0) << int(c.code) << "/" << c.charset;
    }
    EXPECT_EQ(FrmNumericAttribute(3, 27), "signed");
    EXPECT_EQ(FrmNumericAttribute(3, 26), "unsigned");
    EXPECT_EQ(FrmNumericAttribute(3, 30), "unsigned zerofill");
    EXPECT_EQ(FrmNumericAttribute(3, 28), "");
    EXPECT_EQ(FrmNumericAttribute(246, 3), "signed");
    EXPECT_EQ(FrmNumericAttribute(254, 2), "");

    // The old layout names types from the pack flags.
    std::uint8_t code = 8;
    EXPECT_EQ(FrmOldFieldTypeName(code, 132, false), "tinytext");
    EXPECT_EQ(code, 249);
    code = 0;
    EXPECT_EQ(FrmOldFieldTypeName(code, 0, true), "varchar");
    EXPECT_EQ(code, 15);
    code = 0;
    EXPECT_EQ(FrmOldFieldTypeName(code, 0, false), "char");
    code = 200;
    EXPECT_EQ(FrmOldFieldTypeName(code, 0, false), "");
    EXPECT_EQ(code, 200);
}

TEST(FileNames, MySqlEncodingBothWays) {
    struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"shop", "shop"},
        {"my-db", "my@002ddb"},
        {"a.b", "a@002eb"},
        {"t 1", "t@00201"},
        {"caf\xC3\xA9", "caf@0p"},                        // é
        {"\xD0\x94\xD0\xB0", "@K0@g0"},                   // Да
        {"\xE2\x82\xAC", "@20ac"},                        // €, no two-letter escape
        {"A_Z09", "A_Z09"},
        {"#mysql50#old-name", "old-name"},
        // What the server allows in a name, never a path of its own.
        {"a/b", "a@002fb"},
        {"a\\b", "a@005cb"},
        {".", "@002e"},
        {"..", "@002e@002e"},
        // Device names, in any case, get the server's suffix; a longer name does not.
        {"CON", "CON@@@"},
        {"nul", "nul@@@"},
        {"Lpt9", "Lpt9@@@"},
        {"CONS", "CONS"},
        {"COM10", "COM10"},
        {"aux-1", "aux@002d1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeMySqlFileName(c.name).value_or("?"), c.file) << c.name;
        if (std::string(c.name).rfind("#mysql50#", 0) != 0) {
            EXPECT_EQ(DecodeMySqlFileName(c.file).value_or("?"), c.name) << c.file;
        }
    }
    EXPECT_FALSE(EncodeMySqlFileName(""));
    EXPECT_FALSE(EncodeMySqlFileName("\xF0\x9F\x98\x80"));  // beyond U+FFFF
    EXPECT_FALSE(EncodeMySqlFileName("\xC3"));              // not UTF-8
    EXPECT_FALSE(DecodeMySqlFileName("my-db"));
    EXPECT_FALSE(DecodeMySqlFileName("a@00"));
    EXPECT_FALSE(DecodeMySqlFileName("a@zz"));
}

TEST(FileNames, FrmPathsStayInsideTheDataFolder) {
    test::TempDir dir;
    test::WriteFile(dir / "my@002ddb" / "t@002dx.frm", "x");
    test::WriteFile(dir / "shop" / "film.frm", "x");
    std::string why;
    // Names from the binary and general logs, and the file names InnoDB's dictionary gives, both find the file.
    EXPECT_EQ(FrmPathFor(dir.Path(), "my-db", "t-x").value(), dir / "my@002ddb" / "t@002dx.frm");
    EXPECT_EQ(FrmPathFor(dir.Path(), "my@002ddb", "t@002dx").value(), dir / "my@002ddb" / "t@002dx.frm");
    EXPECT_EQ(FrmPathFor(dir.Path(), "shop", "film").value(), dir / "shop" / "film.frm");
    // A missing file gets the path of the plain names.
    EXPECT_EQ(FrmPathFor(dir.Path(), "shop", "no-such").value(), dir / "shop" / "no@002dsuch.frm");
    // Names with a separator or of dots are looked up encoded, as the server stores them, and never leave
    // the data folder; empty names and old-style names that would name another place are refused.
    test::WriteFile(dir / "a@002fb" / "@002e@002e.frm", "x");
    test::WriteFile(dir / "shop" / "con@@@.frm", "x");
    EXPECT_EQ(FrmPathFor(dir.Path(), "a/b", "..").value(), dir / "a@002fb" / "@002e@002e.frm");
    EXPECT_EQ(FrmPathFor(dir.Path(), "shop", "con").value(), dir / "shop" / "con@@@.frm");
    EXPECT_EQ(FrmPathFor(dir.Path(), "shop", "con@@@").value(), dir / "shop" / "con@@@.frm");  // InnoDB's name
    for (const char* odd : {"..", ".", "../etc", "a/b", "a\\b", "/etc"}) {
        auto p = FrmPathFor(dir.Path(), odd, "film");
        ASSERT_TRUE(p) << odd;
        EXPECT_EQ(p->parent_path().parent_path(), dir.Path()) << odd;
        EXPECT_EQ(p->parent_path().filename().string(), EncodeMySqlFileName(odd).value()) << odd;
        p = FrmPathFor(dir.Path(), "shop", odd);
        ASSERT_TRUE(p) << odd;
        EXPECT_EQ(p->parent_path(), dir / "shop") << odd;
    }
    for (const char* bad : {"", "#mysql50#..", "#mysql50#../x", "#mysql50#a/b"}) {
        why.clear();
        EXPECT_FALSE(FrmPathFor(dir.Path(), bad, "film", &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
        EXPECT_FALSE(FrmPathFor(dir.Path(), "shop", bad, &why)) << bad;
    }
    EXPECT_FALSE(FrmPathFor(dir.Path(), std::string("sh\0op", 5), "film"));
    // "..." is an ordinary name that the encoding makes harmless.
    EXPECT_EQ(FrmPathFor(dir.Path(), "...", "film").value(), dir / "@002e@002e@002e" / "film.frm");
}

// The .frm reader on built files: every default kind, scales, BIT, many columns, keys, the old layout, and
// files that are cut short or damaged.
#include <gtest/gtest.h>

#include <cstring>

#include "FrmBuilder.h"
#include "TestSupport.h"
#include "schema/FrmFile.h"
#include "schema/MySqlTypeNames.h"

using namespace velquor;
using test::FrmBuilder;
using test::FrmColumnSpec;

namespace {

// Builds a column spec from the values that differ in nearly every test column; With, Null and Top
// then take the spec by value and return a changed copy, so calls nest as in Null(With(Col(...),
// 20)). `length` is in bytes, not characters. The default collation 8 is latin1; the tests pass 33
// for utf8, 54 for utf16 and 63 for binary, and with 63 the same type code reads back as a binary
// type.
FrmColumnSpec Col(const char* name, std::uint8_t type, std::uint16_t length, std::uint16_t pack, std::string value,
                  std::uint16_t collation = 8) {
    FrmColumnSpec c;
    c.name = name, c.type = type, c.length = length, c.packFlag = pack, c.value = std::move(value);
    c.collation = collation;
    return c;
}
// Overwrites both fields, so leaving `interval` out sets it to 0, meaning no member list. List
// numbers count from 1 in the order of the Interval() calls. Of the unireg codes used below, 15
// expects no default, 21 expects CURRENT_TIMESTAMP and 22 expects the on-update flag.
FrmColumnSpec With(FrmColumnSpec c, std::uint8_t unireg, std::uint8_t interval = 0) {
    c.unireg = unireg, c.interval = interval;
    return c;
}
// Sets only the spec's own flag. The pack flags carry nullability too, as bit 0x8000, so a caller
// must also pass that bit, as 0x801B does for a nullable INT.
FrmColumnSpec Null(FrmColumnSpec c) {
    c.null = true;
    return c;
}
// Gives the bits of a BIT column that live among the null flags rather than in the column's own
// bytes.
FrmColumnSpec Top(FrmColumnSpec c, std::uint8_t bits) {
    c.bitTop = bits;
    return c;
}
// Copies the bit pattern with memcpy, since reading a float through an integer pointer is
// undefined, and lets Le write it low byte first whatever the byte order of the host.
std::string FloatBytes(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return FrmBuilder::Le(u, 4);
}
std::string DoubleBytes(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return FrmBuilder::Le(u, 8);
}
// Packs a date and time as DATETIME stores it from MySQL 5.6 on: year * 13 + month, 5 bits of day,
// 5 of hour, 6 of minute, 6 of second, with the top bit of the 40 set for a non-negative value.
// For 2014-07-09 19:07:54 the month number is 2014 * 13 + 7 = 26189, the date part 26189 * 32 + 9
// = 838057 and the time part 78326. Parts are not range-checked, so one too large would spill into
// its neighbour. The caller writes the result big-endian.
std::uint64_t Datetime2(int y, int mo, int d, int h, int mi, int s) {
    std::uint64_t ymd = ((static_cast<std::uint64_t>(y) * 13 + mo) << 5) | d;
    return ((ymd << 17) | (h << 12) | (mi << 6) | s) + 0x8000000000ULL;
}

// What the reader must report for one column. `text` is a std::string because some defaults hold
// NUL bytes, which a C string would cut off. `onUpdate` comes last with a default so that the rows
// below can leave it out.
struct Expect {
    const char* name;
    const char* type;
    int length, scale;
    const char* attr;
    const char* null;
    std::uint8_t kind;
    std::string text;
    int onUpdate = 0;
};

// One column of every kind of default, 42 in all (more than two of MySQL's 19-column screens).
FrmBuilder KindsTable(std::vector<Expect>& want) {
    // Every column goes through `add`, which appends to the builder and to `want` together, so
    // index i means the same column in both. `want` is not cleared here: a caller that builds a
    // second table must clear it first or the indexes no longer match.
    FrmBuilder b;
    b.CreateOptions(9).TableCharset(8);
    auto add = [&](FrmColumnSpec c, Expect e) {
        b.Column(std::move(c));
        want.push_back(std::move(e));
    };
    const std::uint8_t V = kDefaultValue, N = kDefaultNull, X = kDefaultExpression, O = kDefaultNone;
    // Bit 0 of the pack flags marks a signed number: 0x001B reads 0xFFFFFFFF as -1, while 0x001A
    // in the next column leaves the value unsigned.
    add(Col("i_neg", 3, 11, 0x001B, FrmBuilder::Le(0xFFFFFFFF, 4)), {"i_neg", "int", 11, 0, "signed", "NOT NULL", V, "-1"});
    add(Col("i_umax", 3, 10, 0x001A, FrmBuilder::Le(4294967295u, 4)),
        {"i_umax", "int", 10, 0, "unsigned", "NOT NULL", V, "4294967295"});
    add(Col("t_neg", 1, 4, 0x000B, FrmBuilder::Le(0xFF, 1)), {"t_neg", "tinyint", 4, 0, "signed", "NOT NULL", V, "-1"});
    add(Col("b_umax", 8, 20, 0x0042, FrmBuilder::Le(~0ull, 8)),
        {"b_umax", "bigint", 20, 0, "unsigned", "NOT NULL", V, "18446744073709551615"});
    // MEDIUMINT takes three bytes, so the sign has to be extended from bit 23: 16777216 - 65792 is
    // 0xFEFF00, which must read as -65792 and not as 16711424.
    add(Col("m_neg", 9, 9, 0x004B, FrmBuilder::Le(16777216 - 65792, 3)),
        {"m_neg", "mediumint", 9, 0, "signed", "NOT NULL", V, "-65792"});
    // The record holds a plain 0 for this column and for the next two, so the bytes alone can't
    // tell them from DEFAULT 0. Unireg code 15, pack flag 0x4000 and the nullable flag decide
    // instead, giving no default, no default and NULL.
    add(With(Col("auto", 3, 11, 0x001B, FrmBuilder::Le(0, 4)), 15), {"auto", "int", 11, 0, "signed", "NOT NULL", O, ""});
    add(Col("nodef", 3, 11, 0x401B, FrmBuilder::Le(0, 4)), {"nodef", "int", 11, 0, "signed", "NOT NULL", O, ""});
    add(Null(Col("nul", 3, 11, 0x801B, FrmBuilder::Le(0, 4))), {"nul", "int", 11, 0, "signed", "NULL", N, "NULL"});
    // For DECIMAL the stored length is the display width, and the precision is what is left after
    // the point and the sign: 11 - 1 = 10 here, unsigned with a point, and 14 - 1 - 1 = 12 for the
    // signed column after it. The scale sits in the pack flags from bit 8 up, so 0x0202 gives 2.
    add(Col("dec0", 246, 11, 0x0202, FrmBuilder::Decimal("0", 10, 2)),
        {"dec0", "decimal", 10, 2, "unsigned", "NOT NULL", V, "0.00"});
    add(Col("decbig", 246, 14, 0x0203, FrmBuilder::Decimal("1000000000", 12, 2)),
        {"decbig", "decimal", 12, 2, "signed", "NOT NULL", V, "1000000000.00"});
    add(Col("dec22", 246, 4, 0x0203, FrmBuilder::Decimal(".5", 2, 2)),
        {"dec22", "decimal", 2, 2, "signed", "NOT NULL", V, "0.50"});
    add(Col("decneg", 246, 7, 0x0203, FrmBuilder::Decimal("-12.5", 5, 2)),
        {"decneg", "decimal", 5, 2, "signed", "NOT NULL", V, "-12.50"});
    add(Col("dec50", 246, 6, 0x0003, FrmBuilder::Decimal("7", 5, 0)),
        {"dec50", "decimal", 5, 0, "signed", "NOT NULL", V, "7"});
    // DECIMAL packs nine digits into four bytes and gives leftover digits a shorter group. The 20
    // integer digits split as 2 + 9 + 9 and the 10 fraction digits as 9 + 1, so this value has a
    // short group at both ends.
    add(Col("decwide", 246, 32, 0x0A03, FrmBuilder::Decimal("12345678901234567890.0123456789", 30, 10)),
        {"decwide", "decimal", 30, 10, "signed", "NOT NULL", V, "12345678901234567890.0123456789"});
    // A scale of 3 in the pack flags fixes the number of decimals, hence "1.500". In the next
    // column the same bits hold 31, which means no fixed scale: the scale is reported as 0 and the
    // text has only the digits the value needs.
    add(Col("f_fixed", 4, 7, 0x0323, FloatBytes(1.5f)), {"f_fixed", "float", 7, 3, "signed", "NOT NULL", V, "1.500"});
    add(Col("f_plain", 4, 12, 0x1F23, FloatBytes(3.14159f)),
        {"f_plain", "float", 12, 0, "signed", "NOT NULL", V, "3.14159"});
    add(Col("d_fixed", 5, 8, 0x032B, DoubleBytes(2.25)), {"d_fixed", "double", 8, 3, "signed", "NOT NULL", V, "2.250"});
    add(Col("d_big", 5, 22, 0x1F2B, DoubleBytes(1e20)), {"d_big", "double", 22, 0, "signed", "NOT NULL", V, "1e20"});
    add(Col("ch", 254, 5, 0x0000, FrmBuilder::Char("ab", 5)), {"ch", "char", 5, 0, "", "NOT NULL", V, "ab"});
    // The stored 12 bytes are divided by the 3 bytes a utf8 character can take, giving CHAR(4).
    add(Col("ch_utf8", 254, 12, 0x0000, FrmBuilder::Char("\xC3\xA9", 12), 33),
        {"ch_utf8", "char", 4, 0, "", "NOT NULL", V, "\xC3\xA9"});
    // The trailing NULs belong to a BINARY default and must survive, so the expected text is built
    // with an explicit length.
    add(Col("bin", 254, 4, 0x0000, std::string("ab\0\0", 4), 63),
        {"bin", "binary", 4, 0, "", "NOT NULL", V, std::string("ab\0\0", 4)});
    add(Col("vc_empty", 15, 10, 0x0000, FrmBuilder::VarChar("", 10)),
        {"vc_empty", "varchar", 10, 0, "", "NOT NULL", V, ""});
    // A VARCHAR of more than 255 bytes has a two-byte length before its data, where the 10-byte
    // column above has one byte.
    add(Col("vc300", 15, 300, 0x0000, FrmBuilder::VarChar("hello", 300)),
        {"vc300", "varchar", 300, 0, "", "NOT NULL", V, "hello"});
    add(Col("vb", 15, 5, 0x0000, FrmBuilder::VarChar(std::string("a\0b", 3), 5), 63),
        {"vb", "varbinary", 5, 0, "", "NOT NULL", V, std::string("a\0b", 3)});
    // An ENUM default is a member number counted from 1, so 2 is "y". A SET default is a bit mask:
    // 6 is binary 110, the second and third members, "y,z". A mask of 0 is still a default, the
    // empty set, and not a missing one.
    add(With(Col("en", 247, 5, 0x0108, FrmBuilder::Le(2, 1)), 16, 1), {"en", "enum", 1, 0, "", "NOT NULL", V, "y"});
    add(With(Col("st", 248, 5, 0x0208, FrmBuilder::Le(6, 1)), 17, 1), {"st", "set", 1, 0, "", "NOT NULL", V, "y,z"});
    add(With(Col("st_empty", 248, 5, 0x0208, FrmBuilder::Le(0, 1)), 17, 1),
        {"st_empty", "set", 1, 0, "", "NOT NULL", V, ""});
    add(With(Col("ts_now", 7, 19, 0x003A, FrmBuilder::Le(0, 4)), 21),
        {"ts_now", "timestamp", 19, 0, "", "NOT NULL", X, "CURRENT_TIMESTAMP"});
    // Code 22 leaves the literal default in place and only adds the on-update flag. The seconds
    // since 1970 are shown in UTC, which keeps the result independent of the machine's time zone.
    add(With(Col("ts_upd", 7, 19, 0x003A, FrmBuilder::Le(1400778257, 4)), 22),
        {"ts_upd", "timestamp", 19, 0, "", "NOT NULL", V, "2014-05-22 17:04:17", 1});
    // Zero seconds stands for the zero date, not for 1970-01-01, and without a unireg code it
    // isn't CURRENT_TIMESTAMP either.
    add(Col("ts_zero", 7, 19, 0x003A, FrmBuilder::Le(0, 4)),
        {"ts_zero", "timestamp", 19, 0, "", "NOT NULL", V, "0000-00-00 00:00:00"});
    // The fraction digits follow from the display width: 26 less the 19 of a plain date and time
    // less the point is 6. TIME does the same from a base of 10, so width 12 below means one
    // digit.
    add(With(Col("dt6_now", 18, 26, 0x0090, std::string(8, '\0')), 21),
        {"dt6_now", "datetime", 26, 6, "", "NOT NULL", X, "CURRENT_TIMESTAMP(6)"});
    // Three bytes hold the day in the low 5 bits, the month in the next 4 and the year above them.
    add(Col("date", 14, 10, 0x0070, FrmBuilder::Le(11 | (3 << 5) | (2011 << 9), 3)),
        {"date", "date", 10, 0, "", "NOT NULL", V, "2011-03-11"});
    // The old TIME is the decimal number hhmmss, here 1 * 10000 + 2 * 100 + 3 = 10203, negated in
    // three-byte two's complement.
    add(Col("time_neg", 11, 10, 0x0058, FrmBuilder::Le(16777216 - 10203, 3)),
        {"time_neg", "time", 10, 0, "", "NOT NULL", V, "-01:02:03"});
    // The sign applies to the seconds and the fraction as one number. 0x7FFFFECE lies 0x132 below
    // the zero point 0x80000000: one second in the upper part and 0x32 = 50 hundredths in the last
    // byte, so -1.5 seconds. Decoding the two parts separately would give a wrong value.
    add(Col("time2_neg", 19, 12, 0x0098, FrmBuilder::Be(0x7FFFFE, 3) + "\xCE"),
        {"time2_neg", "time", 12, 1, "", "NOT NULL", V, "-00:00:01.5"});
    add(Col("dt_old", 12, 19, 0x0060, FrmBuilder::Le(20140116050403ULL, 8)),
        {"dt_old", "datetime", 19, 0, "", "NOT NULL", V, "2014-01-16 05:04:03"});
    // Three fraction digits are stored in two bytes as ten-thousandths, so 1810 is .1810, shown as
    // .181.
    add(Col("dt2", 18, 23, 0x0090, FrmBuilder::Be(Datetime2(2014, 7, 9, 19, 7, 54), 5) + FrmBuilder::Be(1810, 2)),
        {"dt2", "datetime", 23, 3, "", "NOT NULL", V, "2014-07-09 19:07:54.181"});
    // A YEAR byte counts from 1900, except that 0 is the year 0000. The two-digit column below
    // holds 120, which is 2020 and prints as "20".
    add(Col("yr4zero", 13, 4, 0x006E, FrmBuilder::Le(0, 1)), {"yr4zero", "year", 4, 0, "", "NOT NULL", V, "0000"});
    add(Col("yr2", 13, 2, 0x006E, FrmBuilder::Le(120, 1)), {"yr2", "year", 2, 0, "", "NOT NULL", V, "20"});
    // Pack flag 0x1000 means that the bits are whole bytes of the record, with nothing among the
    // null flags. BIT defaults are reported as expressions because their text is a b'...' literal.
    add(Col("bit1", 16, 1, 0x1002, FrmBuilder::Be(1, 1)), {"bit1", "bit", 1, 0, "", "NOT NULL", X, "b'1'"});
    // Kept as bits (MyISAM): the top (length % 8) bits live among the null flags.
    add(Top(Col("bit3", 16, 3, 0x0002, ""), 0x5), {"bit3", "bit", 3, 0, "", "NOT NULL", X, "b'101'"});
    // The 12 % 8 = 4 top bits, 0xA or 1010, come before the stored byte 0xCD, 11001101.
    add(Top(Col("bit12", 16, 12, 0x0002, FrmBuilder::Be(0xCD, 1)), 0xA),
        {"bit12", "bit", 12, 0, "", "NOT NULL", X, "b'101011001101'"});
    add(Null(Col("bit_null", 16, 8, 0x9002, FrmBuilder::Be(0, 1))), {"bit_null", "bit", 8, 0, "", "NULL", N, "NULL"});
    // A fraction group of 100 in two digits is no DECIMAL(4,2) the server writes: no default rather than a wrong one.
    add(Col("decbad", 246, 6, 0x0203, std::string("\x80\x64", 2)),
        {"decbad", "decimal", 4, 2, "signed", "NOT NULL", O, ""});
    // Type 252 with the binary collation is a BLOB; the next column has the same type code under
    // latin1 and is a TEXT.
    add(With(Col("blob_nn", 252, 10, 0x4410, std::string(10, '\0'), 63), 20),
        {"blob_nn", "blob", 10, 0, "", "NOT NULL", O, ""});
    add(Null(With(Col("text_null", 252, 10, 0x8410, std::string(10, '\0')), 20)),
        {"text_null", "text", 10, 0, "", "NULL", N, "NULL"});
    b.Interval({"x", "y", "z"});
    return b;
}

FrmDefinition Parse(const std::string& bytes) { return ParseFrm(bytes); }

// The file with the little-endian 16-bit number at `at` replaced by `v`.
std::string WithU16(std::string s, std::size_t at, std::uint16_t v) {
    // `at + 1` must lie within the string, as nothing checks it. A one-byte field can be changed
    // only together with its neighbour: 0x012A at offset 2 puts 42 into the version byte and 1
    // into the byte after it.
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
    return s;
}

}  // namespace

TEST(FrmFile, EveryKindOfDefaultAndItsType) {
    std::vector<Expect> want;
    FrmDefinition d = Parse(KindsTable(want).Build());
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    ASSERT_EQ(d.m_arrFields.size(), want.size());
    EXPECT_GT(want.size(), 38u);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Expect& e = want[i];
        const FrmFieldInfo& f = d.m_arrFields[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(f.m_strName, e.name);
        EXPECT_EQ(f.m_strType, e.type);
        EXPECT_EQ(f.m_nLength, e.length);
        EXPECT_EQ(f.m_nScale, e.scale);
        EXPECT_EQ(f.m_strAttr, e.attr);
        EXPECT_EQ(f.m_strNull, e.null);
        EXPECT_EQ(f.m_byDefaultKind, e.kind);
        EXPECT_EQ(f.m_strDefault, e.text);
        EXPECT_EQ(f.m_bOnUpdateCurrentTimestamp, e.onUpdate);
    }
    // Two bytes of flags: three nullable columns and the 3 + 4 top bits of the two BITs kept as bits.
    EXPECT_EQ(d.m_arrFields[0].m_nRecordOffset, 2u);
    // Lengths in a compact record's header: the utf8 CHAR, three VARCHAR/VARBINARY, two BLOB/TEXT; not the
    // latin1 CHAR nor the BINARY, which are of fixed width.
    EXPECT_EQ(d.m_nVarLenColumns, 6);
}

TEST(FrmFile, EnumMembersInCharacterSetsOfTwoOrMoreBytesAreHexDigits) {
    FrmBuilder b;
    // Each character takes four hex digits in the stored list, so "00610062" is U+0061 U+0062. The
    // reader returns members and default as UTF-8: U+043F becomes the bytes D0 BF.
    b.Column(With(Col("e", 247, 2, 0x0108, FrmBuilder::Le(1, 1), 54), 16, 1));
    b.Interval({"00610062", "043f"});  // utf16: "ab", "п"
    FrmDefinition d = Parse(b.Build());
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    EXPECT_EQ(d.m_arrFields[0].m_arrValues, (std::vector<std::string>{"ab", "\xD0\xBF"}));
    EXPECT_EQ(d.m_arrFields[0].m_strDefault, "ab");
}

TEST(FrmFile, PrimaryKeyIsNamedOrTheFirstWholeUniqueKeyOfNotNullColumns) {
    // Key parts name their column by position from 1. `a` is nullable, `b` is not, and `c` is 30
    // bytes wide, so a part of 10 bytes covers only a prefix of it.
    auto table = [](std::vector<test::FrmKeySpec> keys) {
        FrmBuilder b;
        b.Column(Null(Col("a", 3, 11, 0x801B, FrmBuilder::Le(0, 4))));
        b.Column(Col("b", 3, 11, 0x001B, FrmBuilder::Le(0, 4)));
        b.Column(Col("c", 15, 30, 0x0000, FrmBuilder::VarChar("", 30)));
        for (auto& k : keys) b.Key(k);
        return Parse(b.Build());
    };
    // Unique keys: on nullable a, on b, on a prefix of c. The server takes b's as the primary key.
    FrmDefinition d = table({{0, "ua", {{1, 4}}, 0, ""}, {0, "ub", {{2, 4}}, 0, ""}, {0, "uc", {{3, 10}}, 0, ""}});
    ASSERT_EQ(d.m_arrKeys.size(), 3u);
    EXPECT_EQ(d.m_arrKeys[0].m_strKeyType, "Unique Key");
    EXPECT_EQ(d.m_arrKeys[1].m_strKeyType, "Primary Key");
    EXPECT_EQ(d.m_arrKeys[2].m_strKeyType, "Unique Key");
    EXPECT_EQ(d.m_arrKeys[2].m_nPrefixLength, 10);
    // A prefix length of 0 means that the whole column is indexed.
    EXPECT_EQ(d.m_arrKeys[1].m_nPrefixLength, 0);
    // A key named PRIMARY wins over an earlier unique key; the other kinds follow the flags.
    d = table({{0, "ub", {{2, 4}}, 0, ""}, {0, "PRIMARY", {{2, 4}, {3, 30}}, 0, ""}, {1, "k", {{1, 4}}, 0, ""},
               {129, "ft", {{3, 1}}, 0, ""}, {8193, "fk", {{1, 4}}, 0, ""}});
    // m_arrKeys has an entry for each column of a key, so five keys give six entries, the
    // two-column PRIMARY taking two. m_arrKeyNames has one name per key. The stored flag 1 means
    // not unique, which is why 0 is a unique key, while 129 and 8193 add the FULLTEXT and foreign
    // key bits to it.
    ASSERT_EQ(d.m_arrKeys.size(), 6u);
    const char* kinds[] = {"Unique Key", "Primary Key", "Primary Key", "Key", "FULLTEXT Key", "Foreign Key"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.m_arrKeys[i].m_strKeyType, kinds[i]) << i;
    EXPECT_EQ(d.m_arrKeys[2].m_nKeyParts, 2);
    EXPECT_EQ(d.m_arrKeys[2].m_nColumn, 3);
    EXPECT_EQ(d.m_arrKeyNames[1], "PRIMARY");
}

TEST(FrmFile, KeyOnColumnBeyond255AndAColumnBlockBeyondTheFirstScreens) {
    FrmBuilder b;
    b.CreateOptions(9);
    // The mask keeps the default within 0 to 127, the positive range of a signed TINYINT; column
    // 300 gets 44.
    for (int i = 1; i <= 300; ++i) b.Column(Col(("c" + std::to_string(i)).c_str(), 1, 4, 0x000B, FrmBuilder::Le(i & 0x7F, 1)));
    b.Key({0, "PRIMARY", {{300, 1}}, 0, ""});
    FrmDefinition d = Parse(b.Build());
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    ASSERT_EQ(d.m_arrFields.size(), 300u);
    EXPECT_EQ(d.m_arrFields[299].m_strName, "c300");
    EXPECT_EQ(d.m_arrFields[299].m_strDefault, std::to_string(300 & 0x7F));
    ASSERT_EQ(d.m_arrKeys.size(), 1u);
    EXPECT_EQ(d.m_arrKeys[0].m_nColumn, 300);
}

TEST(FrmFile, OldLayoutOfVersion7) {
    FrmBuilder b;
    b.Version(7).CreateOptions(1).TableCharset(8);
    // The old field record has no type code: the type comes from the pack flags.
    b.Column(Col("id", 0, 11, 0x001B, FrmBuilder::Le(5, 4)));
    b.Column(Col("name", 0, 20, 0x0000, FrmBuilder::Char("bob", 20)));
    // The pack flags name the type here: 0x0108 has the ENUM bit, while unireg stays 0. The list
    // number 1 still links the column to the members below.
    b.Column(With(Col("kind", 0, 1, 0x0108, FrmBuilder::Le(2, 1)), 0, 1));
    b.Interval({"p", "q"});
    b.Key({0, "PRIMARY", {{1, 4}}, 0, ""});
    FrmDefinition d = Parse(b.Build());
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    ASSERT_EQ(d.m_arrFields.size(), 3u);
    EXPECT_EQ(d.m_arrFields[0].m_strType, "int");
    EXPECT_EQ(d.m_arrFields[0].m_strAttr, "signed");
    EXPECT_EQ(d.m_arrFields[0].m_strDefault, "5");
    EXPECT_EQ(d.m_arrFields[1].m_strType, "varchar");  // a CHAR of a table with packed rows
    EXPECT_EQ(d.m_arrFields[1].m_strDefault, "bob");
    EXPECT_EQ(d.m_arrFields[2].m_strType, "enum");
    EXPECT_EQ(d.m_arrFields[2].m_strDefault, "q");
    ASSERT_EQ(d.m_arrKeys.size(), 1u);
    EXPECT_EQ(d.m_arrKeys[0].m_strKeyType, "Primary Key");
}

TEST(FrmFile, OffsetsAndLengthsFromTheHeader) {
    std::vector<Expect> want;
    // A key section longer than 65534 bytes has its length at offset 47 only.
    FrmBuilder b = KindsTable(want);
    b.LongKeySection().KeySectionLength(70000);
    FrmDefinition d = Parse(b.Build());
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    EXPECT_EQ(d.m_arrFields[0].m_strDefault, "-1");
    // A lost column-block position (0) in a 12,000-byte file: the block is found at 8192.
    want.clear();
    FrmBuilder c = KindsTable(want);
    std::string bytes = c.Build();
    // The lost position is found again only if the block really starts at 8192. The size check
    // after it makes sure that the resize pads the file with zeros and cuts nothing off.
    ASSERT_EQ(c.Where().form, 8192u);
    ASSERT_LT(bytes.size(), 12000u);
    bytes.resize(12000, '\0');
    // Bytes 67 to 70 hold the 32-bit position of the column block.
    std::memset(&bytes[67], 0, 4);
    d = Parse(bytes);
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    EXPECT_EQ(d.m_arrFields.size(), want.size());
    // MariaDB's compact layout with a block after the header.
    want.clear();
    FrmBuilder m = KindsTable(want);
    m.Compact(std::string(18, '\x01'));
    d = Parse(m.Build());
    ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
    EXPECT_EQ(d.m_arrFields.back().m_strDefault, "NULL");
    EXPECT_EQ(d.m_arrFields[1].m_strDefault, "4294967295");
}

TEST(FrmFile, DamagedOrForeignFilesGiveAClearReasonAndKeepWhatWasRead) {
    std::vector<Expect> want;
    FrmBuilder b = KindsTable(want);
    b.Key({0, "PRIMARY", {{1, 4}}, 0, ""});
    const std::string good = b.Build();
    // Copied after Build(), as the offsets are those of the file just built.
    const FrmBuilder::Layout at = b.Where();
    auto patched = [&](std::size_t at16, std::uint16_t v) { return WithU16(good, at16, v); };
    // `columns` is how many columns must survive. Damage found before the names are read leaves
    // none, while damage to the default values, keys, member lists or comments still leaves the
    // whole list. In the member-list case, 24 is the zero-based index of "en", whose record gets
    // list number 9 where only one list exists.
    struct Case {
        const char* what;
        std::string bytes;
        FrmDefinition::Status status;
        const char* reason;
        std::size_t columns;
    } cases[] = {
        {"empty", "", FrmDefinition::kNotFrm, "empty", 0},
        {"text", "CREATE TABLE t (a int);\n", FrmDefinition::kNotFrm, "signature", 0},
        {"a view", "TYPE=VIEW\nquery=select 1\n", FrmDefinition::kView, "view", 0},
        {"unknown version", patched(2, 0x012A), FrmDefinition::kNotFrm, "version byte 42", 0},
        {"header cut", good.substr(0, 40), FrmDefinition::kDamaged, "cut short", 0},
        {"column block beyond the end", good.substr(0, at.form + 100), FrmDefinition::kDamaged, "cut short", 0},
        {"too many columns", patched(at.form + 258, 60000), FrmDefinition::kDamaged, "field records", 0},
        {"names cut", good.substr(0, at.names + 20), FrmDefinition::kDamaged, "names", 3},  // i_neg, i_umax, t_neg
        {"row length 0", patched(16, 0), FrmDefinition::kDamaged, "record of default values", want.size()},
        {"more parts than counted", patched(at.keySection, 0x0001), FrmDefinition::kDamaged, "key", want.size()},
        {"member list missing", patched(at.fieldRecords + 24 * 17 + 11, 0x0900), FrmDefinition::kDamaged,
         "member list", want.size()},
        {"comment beyond its block", patched(at.fieldRecords + 17 + 15, 500), FrmDefinition::kDamaged, "comment",
         want.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrmDefinition d = Parse(c.bytes);
        EXPECT_EQ(d.m_status, c.status);
        EXPECT_NE(d.m_strProblem.find(c.reason), std::string::npos) << d.m_strProblem;
        EXPECT_EQ(d.m_arrFields.size(), c.columns);
    }
}

TEST(FrmFile, EveryPrefixOfARealAndABuiltFileIsReadSafely) {
    std::vector<std::string> files;
    std::vector<Expect> want;
    FrmBuilder b = KindsTable(want);
    b.Key({0, "PRIMARY", {{1, 4}}, 0, "a comment"});
    files.push_back(b.Build());
    // Without the fixtures folder the test still runs, on the built file alone.
    if (auto fixtures = test::FixturesDir()) {
        files.push_back(test::ReadWholeFile(*fixtures / "frm" / "mysql-5.5" / "film.frm"));
        files.push_back(test::ReadWholeFile(*fixtures / "frm" / "mysql-5.5" / "uc_test.frm"));
    }
    for (const std::string& full : files) {
        // Stops one byte short of the full length, so even a file lacking only its last byte must
        // be reported as incomplete, with a reason.
        for (std::size_t n = 0; n < full.size(); ++n) {
            FrmDefinition d = ParseFrm(std::string_view(full).substr(0, n));
            ASSERT_NE(d.m_status, FrmDefinition::kOk) << "a file cut at " << n << " read as whole";
            ASSERT_FALSE(d.m_strProblem.empty()) << n;
        }
        EXPECT_EQ(ParseFrm(full).m_status, FrmDefinition::kOk);
    }
}

namespace {

// A MariaDB time column's default is one number shifted by its fractional digits; a damaged file can give it
// more than 6 digits (or a negative count), which no server writes: no default is read, and nothing outside the
// value's bytes. The same bytes with 6 digits are the value they hold; with a field out of range, none.
TEST(FrmFile, MariaDbTimeDefaultsAreReadOnlyWhenAServerCouldHaveWrittenThem) {
    struct Case {
        std::uint8_t type;
        int storedLength;
        const char* bytes;
        // Null where the bytes hold no valid value. The DATETIME row is 72606879030123456: the
        // last six digits are the microseconds .123456, and the seconds before them are built up
        // as (((year * 13 + month) * 32 + day) * 24 + hour) * 60 + minute, times 60 plus second.
        const char* text;
    };
    // The TIMESTAMP row is four bytes of seconds, 0x01020304 = 16909060, then three of
    // microseconds, 0x050607 = 329223. The TIME row is 3024061500000 microseconds counted from a
    // zero point of 839 hours, 3020400000000, which leaves 3661.5 seconds, or 01:01:01.5.
    for (const Case& c : {Case{kTypeTimestamp, 26, "01020304050607", "1970-07-15 16:57:40.329223"},
                          Case{kTypeTime, 17, "02c0181c8a60", "01:01:01.500000"},
                          Case{kTypeTime, 17, "7fffffffffff", nullptr},  // millions of hours
                          Case{kTypeDatetime, 26, "0101f39260d71bc0", "2020-01-05 09:30:30.123456"},
                          Case{kTypeDatetime, 26, "7fffffffffffffff", nullptr}}) {
        for (int fsp : {-1, 7, 31, 6}) {
            SCOPED_TRACE(std::to_string(c.type) + " with " + std::to_string(fsp) + " digits: " + c.bytes);
            const std::string bytes = test::Hex(c.bytes);
            FrmFieldInfo f;
            f.m_byType = c.type;
            f.m_nStoredLength = static_cast<std::uint16_t>(c.storedLength);
            // The field is unsigned, so -1 arrives as 65535 and has to be refused as too many
            // digits.
            f.m_nScale = static_cast<std::uint16_t>(fsp);
            f.m_bHasDefault = 1;
            f.m_nRecordWidth = static_cast<std::uint32_t>(bytes.size());
            DecodeFrmDefaultValue(f, bytes, false, 10);
            if (fsp == 6 && c.text) {
                EXPECT_EQ(f.m_byDefaultKind, kDefaultValue);
                EXPECT_EQ(f.m_strDefault, c.text);
            } else {
                EXPECT_EQ(f.m_byDefaultKind, kDefaultNone) << f.m_strDefault;
            }
        }
    }
}

}  // namespace

// A real .frm cut inside each of its parts, or with one of its counts or offsets damaged: each gives a damaged
// (or foreign) definition with the reason of the part that fails, keeps the columns read before it, and reads
// nothing outside the file's bytes (the address sanitizer build shows a read past the end).
TEST(FrmFile, ARealFileCutOrDamagedInEachPartGivesThatPartsReason) {
    auto fixtures = test::FixturesDir();
    if (!fixtures) GTEST_SKIP() << "the fixtures folder is absent";
    const std::string full = test::ReadWholeFile(*fixtures / "frm" / "mysql-5.5" / "film.frm");
    ASSERT_EQ(ParseFrm(full).m_status, FrmDefinition::kOk);
    const int columns = static_cast<int>(ParseFrm(full).m_arrFields.size());
    // Where the parts lie, from the file's own header and column block
    auto u16 = [&](std::size_t p) {
        // The casts to unsigned char matter: where char is signed, a byte of 0x80 or more would
        // otherwise spread its sign over the high bits of the offset.
        return static_cast<std::size_t>(static_cast<unsigned char>(full[p]) | static_cast<unsigned char>(full[p + 1]) << 8);
    };
    // The 32-bit position of the column block comes after the 64-byte header and a block whose
    // length is at offset 4.
    const std::size_t formAt = 64 + u16(4);
    const std::size_t form = u16(formAt) | u16(formAt + 2) << 16;
    const std::size_t keys = u16(6);
    // The screens, whose length is at form + 260, lie between the 288 bytes of counts and the
    // field records. Leaving them out would place every later offset too low.
    const std::size_t records = form + 288 + u16(form + 260);
    const std::size_t names = records + 17 * u16(form + 258);
    const std::size_t lists = names + u16(form + 268);
    ASSERT_GT(u16(form + 270), 0u) << "the file has ENUM/SET lists";
    ASSERT_LT(lists, full.size());
    auto cut = [&](std::size_t n) { return full.substr(0, n); };
    auto patched = [&](std::size_t at, std::uint16_t v) { return WithU16(full, at, v); };
    struct Case {
        std::string what;
        std::string bytes;
        FrmDefinition::Status status;
        const char* reason;
        int columns;  // read before the fault; -1: some, not all
    };
    // A cut loses everything behind it, and the column block is looked for before the keys are
    // read. That is why a cut inside the key section gives the column block as its reason.
    const Case cases[] = {
        {"cut inside the header", cut(40), FrmDefinition::kDamaged, "its header alone needs 64", 0},
        {"cut inside the key section", cut(keys + 10), FrmDefinition::kDamaged, "column block at offset", 0},
        {"cut inside the column block", cut(form + 100), FrmDefinition::kDamaged, "column block at offset", 0},
        {"cut inside the field records", cut(records + 17 * 3 + 5), FrmDefinition::kDamaged, "field records", 0},
        {"cut inside the column names", cut(names + 20), FrmDefinition::kDamaged, "column names", -1},
        {"cut inside the ENUM/SET lists", cut(lists + 5), FrmDefinition::kDamaged, "ENUM/SET member lists",
         columns},
        {"a version byte of no table definition", [&] { std::string s = full; s[2] = 5; return s; }(),
         FrmDefinition::kNotFrm, "version byte 5", 0},
        {"a column block beyond the end", patched(formAt + 2, 0x7FFF), FrmDefinition::kDamaged,
         "column block at offset", 0},
        {"more columns than the file holds", patched(form + 258, 0xFFFF), FrmDefinition::kDamaged,
         "field records of its 65535 columns", 0},
        {"a names block longer than the file", patched(form + 268, 0xFFFF), FrmDefinition::kDamaged,
         "run past the end", columns},
        {"a comments block longer than the file", patched(form + 284, 0xFFFF), FrmDefinition::kDamaged,
         "column comments run past the end", columns},
        {"an expressions block longer than the file", patched(form + 286, 0xFFFF), FrmDefinition::kDamaged,
         "column expressions runs past the end", columns},
        {"a default-values record longer than the file", patched(16, 0xFFFF), FrmDefinition::kDamaged,
         "record of default values runs past the end", columns},
        {"a key section shorter than its keys", patched(14, 8), FrmDefinition::kDamaged,
         "a key header lies beyond the section", columns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrmDefinition d = ParseFrm(c.bytes);
        EXPECT_EQ(d.m_status, c.status);
        EXPECT_NE(d.m_strProblem.find(c.reason), std::string::npos) << d.m_strProblem;
        // A cut among the names keeps those read before it, so at least one column must remain but
        // not the full number.
        if (c.columns < 0) {
            EXPECT_GT(d.m_arrFields.size(), 0u);
            EXPECT_LT(d.m_arrFields.size(), static_cast<std::size_t>(columns));
        } else {
            EXPECT_EQ(d.m_arrFields.size(), static_cast<std::size_t>(c.columns));
        }
    }
}

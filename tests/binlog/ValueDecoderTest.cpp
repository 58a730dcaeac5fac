// The column value decoders, type code by type code: bytes as a rows event holds them, the text shown, the SQL
// value saved, and the bytes consumed (so that the next column starts right).
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "binlog/BinlogValues.h"

using namespace velquor;
using namespace velquor::binlog;
using velquor::test::Hex;

namespace {

// At namespace scope because a ColumnLayout holds only a pointer to its member list, which must
// outlive the decode.
const std::vector<std::string> kAbc {"a", "b", "c"};
// Nine members need a ninth bit, so a SET over them takes a second byte.
const std::vector<std::string> kNine {"a", "b", "c", "d", "e", "f", "g", "h", "i"};

// Bits to be ORed together in a row of the table. The test looks at Latin1 before Binary for the
// charset, and at Abc before Nine for the members.
enum Flags { None = 0, Unsigned = 1, Binary = 2, Latin1 = 4, Abc = 8, Nine = 16, Year2 = 32 };

// One value to decode and what must come of it. Adding a type or an edge case means adding a row;
// the test's loop needs no change unless the row wants a new flag.
struct Case {
    const char* what;
    std::uint8_t type;
    // Its meaning depends on the type: precision in the high byte and scale in the low one for
    // DECIMAL (0x0502 is 5,2), the greatest byte length for VARCHAR and CHAR, the width of the
    // length prefix for BLOB and JSON, the value's own width for ENUM and SET.
    std::uint16_t meta;
    int flags;
    // The definition's decimals, used by the FLOAT and DOUBLE rows; the DECIMAL rows leave it 0
    // because their scale is in meta.
    int scale;
    const char* bytes;  // hexadecimal
    const char* text;   // nullptr: the value cannot be read
    const char* sql;    // nullptr: the same as text
    // For a readable value, the length prefix counts too: "03 61 62 63" consumes 4. Rows that must
    // fail hold -1, which also makes the test hide the extra byte it appends.
    int consumed;
};

// Some rows worked through. Decimal 80 7B 2D: the top bit marks a positive number, 00 7B is 123
// and 2D is 45; the negative has all bits inverted, 7F 84 D2. SET 01 01 is 0x0101, bits 0 and 8,
// hence a and i. Double 0.95 at scale 1 gives 1.0 because the decimal text is rounded, not the
// stored binary value, which lies just below 0.95. In the JSON array of "hi" and false, the first
// entry points to offset 10, counted from after the type byte, while the literal sits inside its
// own entry.
const Case kCases[] = {
    // integers: signed unless the definition says UNSIGNED
    {"tinyint -1", kTypeTiny, 0, None, 0, "FF", "-1", nullptr, 1},
    {"tinyint -128", kTypeTiny, 0, None, 0, "80", "-128", nullptr, 1},
    {"tinyint 127", kTypeTiny, 0, None, 0, "7F", "127", nullptr, 1},
    {"tinyint unsigned 255", kTypeTiny, 0, Unsigned, 0, "FF", "255", nullptr, 1},
    {"smallint -2", kTypeShort, 0, None, 0, "FE FF", "-2", nullptr, 2},
    {"smallint unsigned", kTypeShort, 0, Unsigned, 0, "FE FF", "65534", nullptr, 2},
    {"mediumint max", kTypeInt24, 0, None, 0, "FF FF 7F", "8388607", nullptr, 3},
    {"mediumint min", kTypeInt24, 0, None, 0, "00 00 80", "-8388608", nullptr, 3},
    {"mediumint unsigned", kTypeInt24, 0, Unsigned, 0, "00 00 80", "8388608", nullptr, 3},
    {"int min", kTypeLong, 0, None, 0, "00 00 00 80", "-2147483648", nullptr, 4},
    {"int unsigned", kTypeLong, 0, Unsigned, 0, "00 00 00 80", "2147483648", nullptr, 4},
    {"bigint -1", kTypeLongLong, 0, None, 0, "FF FF FF FF FF FF FF FF", "-1", nullptr, 8},
    {"bigint min", kTypeLongLong, 0, None, 0, "00 00 00 00 00 00 00 80", "-9223372036854775808", nullptr, 8},
    {"bigint unsigned max", kTypeLongLong, 0, Unsigned, 0, "FF FF FF FF FF FF FF FF", "18446744073709551615", nullptr, 8},
    {"int cut short", kTypeLong, 0, None, 0, "01 02", nullptr, nullptr, -1},
    // FLOAT and DOUBLE: the shortest text that reads back the same, rounded to the definition's decimals
    {"float 1.5", kTypeFloat, 4, None, 0, "00 00 C0 3F", "1.5", nullptr, 4},
    {"float 0.1 (float precision)", kTypeFloat, 4, None, 0, "CD CC CC 3D", "0.1", nullptr, 4},
    {"double 1.25", kTypeDouble, 8, None, 0, "00 00 00 00 00 00 F4 3F", "1.25", nullptr, 8},
    {"double 1.25 scale 1", kTypeDouble, 8, None, 1, "00 00 00 00 00 00 F4 3F", "1.3", nullptr, 8},
    {"double 1.25 scale 4", kTypeDouble, 8, None, 4, "00 00 00 00 00 00 F4 3F", "1.2500", nullptr, 8},
    {"double 0.29 scale 2", kTypeDouble, 8, None, 2, "8F C2 F5 28 5C 8F D2 3F", "0.29", nullptr, 8},
    {"double 0.95 scale 1", kTypeDouble, 8, None, 1, "66 66 66 66 66 66 EE 3F", "1.0", nullptr, 8},
    {"double 100 scale 2", kTypeDouble, 8, None, 2, "00 00 00 00 00 00 59 40", "100.00", nullptr, 8},
    {"double 100", kTypeDouble, 8, None, 0, "00 00 00 00 00 00 59 40", "100", nullptr, 8},
    {"double 0.05 scale 2", kTypeDouble, 8, None, 2, "9A 99 99 99 99 99 A9 3F", "0.05", nullptr, 8},
    {"double -9.995 scale 2", kTypeDouble, 8, None, 2, "3D 0A D7 A3 70 FD 23 C0", "-10.00", nullptr, 8},
    // DECIMAL (precision, scale in the metadata)
    {"decimal(5,2) 123.45", kTypeNewDecimal, 0x0502, None, 0, "80 7B 2D", "123.45", nullptr, 3},
    {"decimal(5,2) -123.45", kTypeNewDecimal, 0x0502, None, 0, "7F 84 D2", "-123.45", nullptr, 3},
    {"decimal(4,2) -0.50", kTypeNewDecimal, 0x0402, None, 0, "7F CD", "-0.50", nullptr, 2},
    {"decimal(2,2) 0.50", kTypeNewDecimal, 0x0202, None, 0, "B2", "0.50", nullptr, 1},
    {"decimal(10,0) 1", kTypeNewDecimal, 0x0A00, None, 0, "80 00 00 00 01", "1", nullptr, 5},
    {"decimal(13,3)", kTypeNewDecimal, 0x0D03, None, 0, "81 0D FB 38 D2 00 7B", "1234567890.123", nullptr, 7},
    {"decimal(10,9)", kTypeNewDecimal, 0x0A09, None, 0, "80 00 00 00 01", "0.000000001", nullptr, 5},
    {"decimal(5,0) 0", kTypeNewDecimal, 0x0500, None, 0, "80 00 00", "0", nullptr, 3},
    {"decimal of no precision", kTypeNewDecimal, 0x0000, None, 0, "80", nullptr, nullptr, -1},
    {"decimal with a digit group above 9 digits", kTypeNewDecimal, 0x0A00, None, 0, "FF FF FF FF FF", nullptr, nullptr, -1},
    // BIT, YEAR, dates and times: the codec's table of cases runs through this decoder too (tests/platform)
    // strings: the length prefix from the column's maximum byte length
    {"varchar(20)", kTypeVarchar, 20, None, 0, "03 61 62 63", "abc", "'abc'", 4},
    {"varchar of 255 bytes: one-byte length", kTypeVarchar, 255, None, 0, "03 61 62 63", "abc", "'abc'", 4},
    {"varchar of 300 bytes: two-byte length", kTypeVarchar, 300, None, 0, "03 00 61 62 63", "abc", "'abc'", 5},
    {"empty varchar", kTypeVarchar, 20, None, 0, "00", "", "''", 1},
    {"varchar quoted for saving", kTypeVarchar, 20, None, 0, "07 4F 27 42 72 5C 0A 78", "O'Br\\\nx", "'O\\'Br\\\\\\nx'", 8},
    {"varchar longer than its column", kTypeVarchar, 2, None, 0, "03 61 62 63", nullptr, nullptr, -1},
    {"varchar cut short", kTypeVarchar, 20, None, 0, "05 61 62", nullptr, nullptr, -1},
    {"latin1 varchar", kTypeVarchar, 20, Latin1, 0, "04 63 61 66 E9", "caf\xC3\xA9", "'caf\xC3\xA9'", 5},
    {"utf8 varchar", kTypeVarchar, 40, None, 0, "06 E9 99 B6 E7 93 B7", "\xE9\x99\xB6\xE7\x93\xB7", "'\xE9\x99\xB6\xE7\x93\xB7'", 7},
    {"varbinary keeps its bytes", kTypeVarchar, 20, Binary, 0, "03 00 01 02", "0x000102", "?", 4},
    {"char", kTypeString, 10, None, 0, "02 61 62", "ab", "'ab'", 3},
    {"char of 300 bytes", kTypeString, 300, None, 0, "02 00 61 62", "ab", "'ab'", 4},
    {"text with a zero byte", kTypeBlob, 2, None, 0, "03 00 61 00 62", "a(zero)b", "'a\\0b'", 5},
    {"tinyblob with a zero byte", kTypeBlob, 1, Binary, 0, "03 61 00 62", "0x610062", "?", 4},
    {"mediumblob", kTypeBlob, 3, Binary, 0, "02 00 00 68 69", "0x6869", "?", 5},
    {"longtext", kTypeBlob, 4, None, 0, "02 00 00 00 68 69", "hi", "'hi'", 6},
    {"blob cut short", kTypeBlob, 2, Binary, 0, "09 00 61", nullptr, nullptr, -1},
    {"geometry", kTypeGeometry, 4, Binary, 0, "05 00 00 00 00 00 00 00 01", "0x0000000001", "?", 9},
    {"json object", kTypeJson, 4, None, 0, "0D 00 00 00 00 01 00 0C 00 0B 00 01 00 05 01 00 61", "{\"a\": 1}",
     "'{\\\"a\\\": 1}'", 17},
    {"json array of a string and a literal", kTypeJson, 4, None, 0,
     "0E 00 00 00 02 02 00 0D 00 0C 0A 00 04 02 00 02 68 69", "[\"hi\", false]", "'[\\\"hi\\\", false]'", 18},
    {"json of a kind not read: its bytes kept", kTypeJson, 4, None, 0, "02 00 00 00 77 00", "0x7700", "?", 6},
    {"json array whose entries name itself: its bytes kept", kTypeJson, 4, None, 0,
     "0B 00 00 00 02 02 00 0A 00 02 00 00 02 00 00", "0x0202000A00020000020000", "?", 15},
    // ENUM and SET: members of the definition, quoted only for saving; the number when it names none
    {"enum 2", kTypeEnum, 1, Abc, 0, "02", "b", "'b'", 1},
    {"enum 0 is the empty value", kTypeEnum, 1, Abc, 0, "00", "", "''", 1},
    {"enum beyond its members", kTypeEnum, 1, Abc, 0, "04", "4", nullptr, 1},
    {"enum without members known", kTypeEnum, 1, None, 0, "02", "2", nullptr, 1},
    {"enum of two bytes", kTypeEnum, 2, Abc, 0, "03 00", "c", "'c'", 2},
    {"set a,c", kTypeSet, 1, Abc, 0, "05", "a,c", "'a,c'", 1},
    {"empty set", kTypeSet, 1, Abc, 0, "00", "", "''", 1},
    {"set bit beyond its members", kTypeSet, 1, Abc, 0, "08", "8", nullptr, 1},
    {"set of two bytes, little-endian", kTypeSet, 2, Nine, 0, "01 01", "a,i", "'a,i'", 2},
    {"set of nine bytes", kTypeSet, 9, Nine, 0, "01", nullptr, nullptr, -1},
    // types whose values cannot be measured stop the row; the NULL type has no bytes
    {"old decimal", kTypeDecimal, 0, None, 0, "01 02", nullptr, nullptr, -1},
    {"newdate", kTypeNewDate, 0, None, 0, "01 02 03", nullptr, nullptr, -1},
    {"typed array", 244, 0, None, 0, "01", nullptr, nullptr, -1},
    {"null type", kTypeNull, 0, None, 0, "", "NULL", nullptr, 0},
};

}  // namespace

TEST(BinlogValueDecoder, EveryTypeCode) {
    for (const Case& c : kCases) {
        // Names the row in any failure message, as all rows run through the same lines.
        SCOPED_TRACE(c.what);
        ColumnLayout l;
        l.type = c.type;
        l.meta = c.meta;
        l.isUnsigned = c.flags & Unsigned;
        l.isBinary = c.flags & Binary;
        // With neither flag the column is utf8mb4, so the plain string rows expect their bytes
        // unchanged.
        l.charset = c.flags & Latin1 ? "latin1" : c.flags & Binary ? "binary" : "utf8mb4";
        l.members = c.flags & Abc ? &kAbc : c.flags & Nine ? &kNine : nullptr;
        l.scale = static_cast<std::uint16_t>(c.scale);
        l.yearWidth = c.flags & Year2 ? 2 : 4;
        // With this byte present, a decoder that reads one too many succeeds but leaves the cursor
        // past the expected position.
        std::string bytes = Hex(c.bytes) + "\xEE";  // a byte of the next column
        // A failing row has the extra byte cut off again, or it could supply what the value lacks:
        // "int cut short" must see exactly 2 bytes, not 3. The cursor points into bytes, which
        // therefore has to stay alive and unchanged during the decode.
        ByteCursor cur {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() - (c.consumed < 0 ? 1 : 0), 0};
        BinValue v;
        std::string err;
        bool ok = DecodeValue(l, cur, v, err);
        if (!c.text) {
            EXPECT_FALSE(ok) << v.m_strText;
            EXPECT_FALSE(err.empty());
            // A failed decode leaves the cursor where the column began, even when a length prefix
            // was readable, as in 05 61 62.
            EXPECT_EQ(cur.pos, 0u);
            continue;
        }
        // ASSERT leaves the whole test, so the rows after an unexpected failure are not run; the
        // EXPECTs let the loop go on.
        ASSERT_TRUE(ok) << err;
        // A C string ends at its first zero byte, so the table writes "a(zero)b" for this one
        // value and the real three bytes are built here with an explicit length. The row is found
        // by its description, so the two texts must change together.
        std::string text = std::string(c.what) == "text with a zero byte" ? std::string("a\0b", 3) : c.text;
        EXPECT_EQ(v.m_strText, text);
        EXPECT_EQ(v.m_strSql, c.sql ? c.sql : c.text);
        EXPECT_EQ(cur.pos, static_cast<std::size_t>(c.consumed));
        // A question mark in the SQL text is a placeholder: the value has to be flagged binary and
        // carry its raw bytes, or there would be nothing to save in its place.
        if (v.m_strSql == "?") {
            EXPECT_TRUE(v.m_bBinary && !v.m_strBytes.empty());
        }
    }
}

TEST(BinlogValueDecoder, BinaryValuesStayBytes) {
    ColumnLayout l;
    l.type = kTypeBlob;
    // Two bytes of length prefix: 04 00 announces the four bytes 00 FF 00 41.
    l.meta = 2;
    l.isBinary = true;
    std::string bytes = Hex("04 00 00 FF 00 41");
    ByteCursor c {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
    BinValue v;
    std::string err;
    ASSERT_TRUE(DecodeValue(l, c, v, err));
    // The length 4 is needed because the literal starts with a zero byte. The last escape ends
    // before the A, which is the byte 41.
    EXPECT_EQ(v.m_strBytes, std::string("\0\xFF\0A", 4));
    EXPECT_EQ(v.m_strText, "0x00FF0041");
    EXPECT_EQ(v.m_strSql, "?");
}

TEST(BinlogValueDecoder, JsonWhoseEntriesShareTheirChildrenEndsWithItsBytesKept) {
    // Forty nested arrays, each with two entries naming the same next array: written out the value would take
    // 2^40 texts; its decode must give up and keep the bytes.
    const int levels = 40;
    // The type byte for an array with two-byte counts and offsets; it stands outside the sizes and
    // offsets that follow.
    std::string json(1, '\x02');
    for (int i = 0; i < levels; ++i) {
        // The size of this array with all it contains: 10 bytes for each level from here inwards
        // (4 of header, two entries of 3) and 4 for the empty innermost one. The outermost gives
        // 404, the last of the forty 14.
        const unsigned rest = static_cast<unsigned>((levels - i) * 10 + 4);
        json += std::string {'\x02', '\0', static_cast<char>(rest & 0xFF), static_cast<char>(rest >> 8)};
        // Type 02 and offset 10, counted from the array's own count field: 4 header bytes and 6 of
        // entries, so both entries name the array that starts right after them.
        for (int k = 0; k < 2; ++k) json += std::string {'\x02', '\x0A', '\0'};
    }
    json += std::string {'\0', '\0', '\x04', '\0'};  // the innermost array, empty
    // The four-byte length that meta 4 calls for. The document is 1 + 400 + 4 = 405 bytes, so the
    // prefix reads 95 01 00 00.
    std::string bytes = std::string {static_cast<char>(json.size() & 0xFF), static_cast<char>(json.size() >> 8), 0, 0} + json;
    ColumnLayout l;
    l.type = kTypeJson;
    l.meta = 4;
    ByteCursor c {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
    BinValue v;
    std::string err;
    // Giving up on the tree is not a failure: the decode still succeeds, with the bytes as its
    // value.
    ASSERT_TRUE(DecodeValue(l, c, v, err)) << err;
    std::string hex = "0x";
    // The unsigned type matters: a negative char would make the shift yield an index before the
    // start of the digits.
    for (unsigned char b : json) hex += "0123456789ABCDEF"[b >> 4], hex += "0123456789ABCDEF"[b & 15];
    EXPECT_EQ(v.m_strText, hex);  // shown as its bytes, losslessly
    EXPECT_EQ(v.m_strBytes, json);
    // The length prefix alone decides where the next column starts, so the cursor passes the whole
    // value although its tree was not written out.
    EXPECT_EQ(c.pos, bytes.size());
}

TEST(BinlogValueDecoder, FloatTextsRoundAndReadBack) {
    EXPECT_EQ(FloatText(449847.0, false, 0), "449847");
    // Without decimals a large value takes the exponent form; the next check shows that a scale
    // forces plain digits.
    EXPECT_EQ(FloatText(1e20, false, 0), "1e+20");
    EXPECT_EQ(FloatText(1e20, false, 2), "100000000000000000000.00");
    EXPECT_EQ(FloatText(-0.001, false, 2), "0.00");  // no negative zero
    // The rounding carry runs through all the nines and adds a digit in front.
    EXPECT_EQ(FloatText(99.995, false, 2), "100.00");
    // Seventeen digits are needed here, since a shorter text would read back as a different
    // double.
    EXPECT_EQ(FloatText(0.1 + 0.2, false, 0), "0.30000000000000004");
    EXPECT_EQ(std::stod(FloatText(3.14159265358979, false, 0)), 3.14159265358979);
    // Seconds before 1970 must round down to the earlier day: -1 is second 86399 of the day
    // before, not a negative time on 1 January.
    EXPECT_EQ(UtcDateTimeText(-1), "1969-12-31 23:59:59");
    // Beyond 2147483647, the last second a signed 32-bit time can hold.
    EXPECT_EQ(UtcDateTimeText(4102444800), "2100-01-01 00:00:00");
}

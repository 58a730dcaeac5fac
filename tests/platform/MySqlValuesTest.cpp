// The value codec on bytes the servers wrote: DECIMAL columns of a binary log's rows, the DECIMAL defaults of
// a .frm, DECIMAL fields of a redo log's compact records; the texts are those the server shows for them.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "platform/MySqlValues.h"

namespace velquor::test {
namespace {

struct DecimalCase {
    int precision, scale;
    const char* bytes;  // the packed value, in hexadecimal
    const char* text;
};

// From the binary log of percona-5.6.16-decimal (its CREATE TABLE and INSERT give the values; DECIMAL rounds and
// clips them to the column's type), film.frm's defaults (rental_rate, replacement_cost) and the 5.7.22 redo log
// of shop.items.price.
const std::vector<DecimalCase> kServerWritten = {
    {4, 2, "75c8", "-10.55"},
    {5, 0, "7ffff4", "-11"},
    {7, 3, "7ff5fdd9", "-10.550"},
    {13, 2, "7ffffffff5c8", "-10.55"},
    {15, 14, "76c4653600fe7960", "-9.99999999999999"},
    {30, 5, "7ffffffffffffffffffffff5ff2927", "-10.55000"},
    {30, 25, "7ffff5df37aa7fffffffffffffffff", "-10.5500000000000000000000000"},
    {4, 2, "8001", "0.01"},
    {30, 25, "80000000bc614e35b7bf870087fdd9", "0.0123456789012345678912345"},
    {5, 0, "803039", "12345"},
    {10, 3, "800030390000", "12345.000"},
    {20, 10, "800000007b1ad2748000", "123.4500000000"},
    {4, 2, "8000", "0.00"},
    {15, 14, "800001e23a000063", "0.00012345000099"},
    {30, 20, "80000000000001e23a000f120200", "0.00012345000098765000"},
    {15, 14, "7ffffffff3ff793b", "-0.00000001234500"},
    {30, 20, "7ffffffffffffffff3eb6fb75db2", "-0.00000001234500009877"},
    // A negative value that rounds to zero is stored as zero, with the sign bit of a positive value.
    {30, 5, "800000000000000000000000000000", "0.00000"},
    {30, 5, "80000000000004d21dcd8b9400c350", "1234500009876.50000"},
    {10, 2, "85f5e0ff63", "99999999.99"},
    {30, 20, "893b9ac9ff3b9ac9ff3b9ac9ff63", "9999999999.99999999999999999999"},
    {30, 25, "81869f3b9ac9ff3b9ac9ff0098967f", "99999.9999999999999999999999999"},
    {13, 2, "7ffffff18cfe", "-3699.01"},
    {4, 2, "8463", "4.99"},
    {5, 2, "801363", "19.99"},
    {8, 2, "80000119", "1.25"},
    {8, 2, "80000963", "9.99"},
};

// The edges of the type: the largest precision and scale, a fraction-only and an integer-only DECIMAL.
const std::vector<DecimalCase> kEdges = {
    {65, 30, "85f5e0ff3b9ac9ff3b9ac9ff3b9ac9ff3b9ac9ff3b9ac9ff3b9ac9ff03e7",
     "99999999999999999999999999999999999.999999999999999999999999999999"},
    {65, 30, "7a0a1f00c4653600c4653600c4653600c4653600c4653600c4653600fc18",
     "-99999999999999999999999999999999999.999999999999999999999999999999"},
    {65, 30, "800000000000000000000000000000000000000000000000000000000000",
     "0.000000000000000000000000000000"},
    {65, 0, "8000000000000000000000000000000000000000000000000000000001", "1"},
    {5, 5, "803039", "0.12345"},
    {5, 5, "7fcfc6", "-0.12345"},
    {30, 30, "800000000000000000bc614e0000", "0.000000000000000000012345678000"},
    {9, 0, "bb9ac9ff", "999999999"},
    {10, 0, "810000000a", "1000000010"},
    {1, 0, "89", "9"},
    {1, 0, "76", "-9"},
    {1, 1, "7f", "0.0"},  // a negative zero shows no sign
};

TEST(DecimalCodec, DecodesWhatServersWrote) {
    for (const auto* table : {&kServerWritten, &kEdges}) {
        for (const DecimalCase& c : *table) {
            SCOPED_TRACE(testing::Message() << "DECIMAL(" << c.precision << "," << c.scale << ") " << c.bytes);
            const std::string bytes = Hex(c.bytes);
            ASSERT_EQ(static_cast<std::size_t>(DecimalBinarySize(c.precision, c.scale)), bytes.size());
            std::string text = "untouched";
            ASSERT_EQ(DecodeDecimal(bytes, c.precision, c.scale, text), DecimalFault::None);
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(DecimalCodec, SizesFollowTheDigitGroups) {
    struct {
        int precision, scale, bytes;
    } const cases[] = {{1, 0, 1}, {2, 1, 2}, {4, 2, 2}, {9, 0, 4}, {10, 0, 5}, {18, 9, 8}, {19, 9, 9},
                       {20, 10, 10}, {65, 30, 30}, {65, 0, 29}, {30, 30, 14}, {0, 0, 0},
                       // A scale above the precision leaves the integer part without digits.
                       {3, 5, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(DecimalBinarySize(c.precision, c.scale), c.bytes) << c.precision << "," << c.scale;
}

TEST(DecimalCodec, RefusesWhatIsNoDecimal) {
    struct {
        int precision, scale;
        std::string bytes;
        DecimalFault fault;
    } const cases[] = {
        {0, 0, "", DecimalFault::BadType},           // the server makes DECIMAL(0) a DECIMAL(10,0)
        {66, 0, Hex("80000000000000000000000000000000000000"), DecimalFault::BadType},
        {40, 31, Hex("80000000000000000000000000000000000000"), DecimalFault::BadType},
        {3, 5, Hex("800000"), DecimalFault::BadType},  // more decimals than digits
        {-1, 0, "", DecimalFault::BadType},
        {8, 2, Hex("800001"), DecimalFault::WrongSize},
        {8, 2, Hex("8000011900"), DecimalFault::WrongSize},
        {4, 2, Hex("8064"), DecimalFault::BadGroup},    // a fraction group of 100 in two digits
        {4, 2, Hex("e400"), DecimalFault::BadGroup},    // an integer group of 100
        {9, 0, Hex("bb9aca00"), DecimalFault::BadGroup},  // 1000000000 in nine digits
        {4, 2, Hex("1b9c"), DecimalFault::BadGroup},    // the inverted bytes of a negative group of 100
    };
    for (const auto& c : cases) {
        std::string text = "untouched";
        EXPECT_EQ(DecodeDecimal(c.bytes, c.precision, c.scale, text), c.fault) << c.precision << "," << c.scale;
        EXPECT_EQ(text, "untouched");
    }
}

TEST(CivilDates, FromDaysSince1970) {
    struct {
        std::int64_t days;
        std::int64_t year;
        unsigned month, day;
    } const cases[] = {
        {0, 1970, 1, 1},         {-1, 1969, 12, 31},     {59, 1970, 3, 1},        {789, 1972, 2, 29},
        {10957, 2000, 1, 1},     {11016, 2000, 2, 29},   {11017, 2000, 3, 1},     {19723, 2024, 1, 1},
        {2932896, 9999, 12, 31}, {-719528, 0, 1, 1},     {-719162, 1, 1, 1},      {24855, 2038, 1, 19},
        {47540, 2100, 2, 28},    {47541, 2100, 3, 1},
    };
    for (const auto& c : cases) {
        const CivilDate d = CivilFromDays(c.days);
        EXPECT_EQ(d.year, c.year) << c.days;
        EXPECT_EQ(d.month, c.month) << c.days;
        EXPECT_EQ(d.day, c.day) << c.days;
    }
}

TEST(SecondFractions, KeepTheDeclaredDigits) {
    struct {
        std::uint64_t micros;
        int fsp;
        const char* text;
    } const cases[] = {{123456, 0, ""}, {123456, 1, ".1"}, {123456, 3, ".123"}, {123456, 6, ".123456"},
                       {5, 6, ".000005"}, {5, 5, ".00000"}, {999999, 2, ".99"}, {123456, 7, ".123456"},
                       {123456, -1, ""}};
    for (const auto& c : cases) EXPECT_EQ(SecondFractionText(c.micros, c.fsp), c.text) << c.micros << "/" << c.fsp;
}

TEST(QuoteLiteral, EscapesWhatTheServerReadsSpecially) {
    EXPECT_EQ(QuoteLiteral(""), "''");
    EXPECT_EQ(QuoteLiteral("plain text"), "'plain text'");
    EXPECT_EQ(QuoteLiteral(std::string("a\0b", 3)), "'a\\0b'");
    EXPECT_EQ(QuoteLiteral("it's \"so\" \\ \n\r\x1a"), "'it\\'s \\\"so\\\" \\\\ \\n\\r\\Z'");
    EXPECT_EQ(QuoteLiteral("\xc3\xa9t\xc3\xa9"), "'\xc3\xa9t\xc3\xa9'");
    EXPECT_EQ(QuoteLiteral("'; DROP TABLE t; --"), "'\\'; DROP TABLE t; --'");
}

}  // namespace
}  // namespace velquor::test

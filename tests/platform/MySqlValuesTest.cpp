// The value codec on bytes the servers wrote: DECIMAL columns of a binary log's rows, the DECIMAL defaults of
// a .frm, DECIMAL fields of a redo log's compact records; the texts are those the server shows for them. The
// dates, times, YEAR and BIT go through the three readers that call the codec, each with its own layout, from
// one table of cases.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "binlog/BinlogValues.h"
#include "platform/MySqlValues.h"
#include "redo/RedoValues.h"
#include "schema/FrmFile.h"
#include "schema/MySqlTypeNames.h"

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
    // A zero group before the first digit is left out, a zero group after it keeps its nine zeros
    {27, 0, "800000000000000100000000", "1000000000"},
    {27, 0, "7ffffffffffffffeffffffff", "-1000000000"},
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

// ---- dates, times, YEAR and BIT through the three readers

// The value forms of the table. The packed forms of 5.6 and later, YEAR and BIT are the same bytes in every
// source; the old forms are numbers that each source lays out its own way (little-endian in a rows event and a
// .frm, big-endian with the top bit inverted in an InnoDB record).
enum class Form { Year, Date, Time, Datetime, Timestamp, Time2, Datetime2, Timestamp2, Bit };

struct ValueCase {
    Form form;
    int meta;            // fsp of the packed forms, digits of a YEAR, bits of a BIT
    const char* bytes;   // the packed forms, YEAR and BIT: hexadecimal
    std::int64_t number; // the old forms: year * 512 + month * 32 + day, HHMMSS, YYYYMMDDHHMMSS, seconds
    const char* text;    // the value as the lists show it, unquoted; nullptr: damaged bytes, no value
    const char* sql = nullptr;         // BIT: the literal saved (a date or time: its text in quotes)
    const char* definition = nullptr;  // BIT: the default as a definition writes it
};

const ValueCase kValueCases[] = {
    {Form::Year, 4, "78", 0, "2020"},
    {Form::Year, 2, "78", 0, "20"},
    {Form::Year, 4, "00", 0, "0000"},  // the zero year, not the 2000 of '0'
    {Form::Year, 2, "00", 0, "00"},
    {Form::Year, 4, "FF", 0, "2155"},
    {Form::Date, 0, "", 1034277, "2020-01-05"},
    {Form::Date, 0, "", 1031713, "2015-01-01"},
    {Form::Date, 0, "", 0, "0000-00-00"},
    {Form::Date, 0, "", 9999 * 512 + 12 * 32 + 31, "9999-12-31"},
    {Form::Date, 0, "", 2020 * 512 + 2 * 32 + 31, "2020-02-31"},  // what ALLOW_INVALID_DATES keeps
    {Form::Date, 0, "", 2020 * 512 + 0 * 32 + 5, "2020-00-05"},
    {Form::Date, 0, "", 2020 * 512 + 13 * 32 + 1, nullptr},       // month 13
    {Form::Date, 0, "", 10000 * 512 + 32 + 1, nullptr},           // year 10000
    {Form::Time, 0, "", 123456, "12:34:56"},
    {Form::Time, 0, "", -123456, "-12:34:56"},
    {Form::Time, 0, "", -5, "-00:00:05"},
    {Form::Time, 0, "", -5959, "-00:59:59"},
    {Form::Time, 0, "", 0, "00:00:00"},
    {Form::Time, 0, "", 8385959, "838:59:59"},
    {Form::Time, 0, "", -8385959, "-838:59:59"},
    {Form::Time, 0, "", 8386000, nullptr},  // 838:60:00
    {Form::Time, 0, "", 6000, nullptr},     // 60 minutes
    {Form::Time, 0, "", -61, nullptr},      // 61 seconds
    {Form::Datetime, 0, "", 20200105093030, "2020-01-05 09:30:30"},
    {Form::Datetime, 0, "", 20150101102030, "2015-01-01 10:20:30"},
    {Form::Datetime, 0, "", 0, "0000-00-00 00:00:00"},
    {Form::Datetime, 0, "", 10101000000, "0001-01-01 00:00:00"},
    {Form::Datetime, 0, "", 99991231235959, "9999-12-31 23:59:59"},
    {Form::Datetime, 0, "", 20201305000000, nullptr},   // month 13
    {Form::Datetime, 0, "", 20200105240000, nullptr},   // hour 24
    {Form::Datetime, 0, "", 100000101000000, nullptr},  // year 10000
    {Form::Datetime, 0, "", -20200105093030, nullptr},  // below the zero date
    {Form::Timestamp, 0, "", 1, "1970-01-01 00:00:01"},
    {Form::Timestamp, 0, "", 951849000, "2000-02-29 18:30:00"},  // in UTC, whatever the machine's zone
    {Form::Timestamp, 0, "", 0, "0000-00-00 00:00:00"},
    {Form::Timestamp, 0, "", 0x7FFFFFFF, "2038-01-19 03:14:07"},
    {Form::Timestamp, 0, "", 0xFFFFFFFF, "2106-02-07 06:28:15"},  // MariaDB's wider range
    {Form::Time2, 0, "80 C1 1E", 0, "12:04:30"},
    {Form::Time2, 0, "80 00 00", 0, "00:00:00"},
    {Form::Time2, 0, "92 C0 00", 0, "300:00:00"},
    {Form::Time2, 0, "B4 6E FB", 0, "838:59:59"},
    {Form::Time2, 0, "7F FF FF", 0, "-00:00:01"},
    {Form::Time2, 0, "7F 37 48", 0, "-12:34:56"},
    {Form::Time2, 1, "80 C1 1E 32", 0, "12:04:30.5"},
    {Form::Time2, 2, "7F FF FE CE", 0, "-00:00:01.50"},
    {Form::Time2, 3, "7F FF FF EC 78", 0, "-00:00:00.500"},
    {Form::Time2, 3, "80 C8 B8 27 06", 0, "12:34:56.999"},
    {Form::Time2, 6, "80 C1 1E 01 E2 40", 0, "12:04:30.123456"},
    {Form::Time2, 0, "B4 70 00", 0, nullptr},           // 839 hours
    {Form::Time2, 0, "C0 00 00", 0, nullptr},           // the bit above the hours
    {Form::Time2, 0, "80 0F 00", 0, nullptr},           // 60 minutes
    {Form::Time2, 0, "80 00 3C", 0, nullptr},           // 60 seconds
    {Form::Time2, 2, "80 00 00 64", 0, nullptr},        // 100 hundredths
    {Form::Time2, 1, "80 00 00 37", 0, nullptr},        // a second digit in a TIME(1)
    {Form::Time2, 6, "80 00 00 0F 42 40", 0, nullptr},  // a million microseconds
    {Form::Datetime2, 0, "99 A5 4A 97 9E", 0, "2020-01-05 09:30:30"},
    {Form::Datetime2, 0, "99 95 02 A5 1E", 0, "2015-01-01 10:20:30"},
    {Form::Datetime2, 0, "80 00 00 00 00", 0, "0000-00-00 00:00:00"},
    {Form::Datetime2, 0, "FE F3 FF 7E FB", 0, "9999-12-31 23:59:59"},
    {Form::Datetime2, 1, "99 95 02 A5 1E 50", 0, "2015-01-01 10:20:30.8"},
    {Form::Datetime2, 3, "99 A5 4A 97 9E 04 CE", 0, "2020-01-05 09:30:30.123"},
    {Form::Datetime2, 6, "99 A5 4A 97 9E 01 E2 40", 0, "2020-01-05 09:30:30.123456"},
    // All zeros (a zero-filled event) lie below the zero date: no DATETIME is negative.
    {Form::Datetime2, 0, "00 00 00 00 00", 0, nullptr},
    {Form::Datetime2, 6, "00 00 00 00 00 00 00 00", 0, nullptr},
    {Form::Datetime2, 6, "7F FF FF FF FF FF FF FF", 0, nullptr},
    {Form::Datetime2, 0, "99 A5 4B 80 00", 0, nullptr},  // hour 24
    {Form::Datetime2, 0, "FE F4 42 00 00", 0, nullptr},  // year 10000
    {Form::Datetime2, 0, "99 A5 4A 9F 00", 0, nullptr},  // 60 minutes
    {Form::Datetime2, 0, "99 A5 4A 90 3C", 0, nullptr},  // 60 seconds
    {Form::Datetime2, 2, "99 A5 4A 97 9E 64", 0, nullptr},  // 100 hundredths
    {Form::Datetime2, 3, "99 A5 4A 97 9E 04 CF", 0, nullptr},  // a fourth digit in a DATETIME(3)
    {Form::Timestamp2, 0, "00 00 00 01", 0, "1970-01-01 00:00:01"},
    {Form::Timestamp2, 0, "00 00 00 00", 0, "0000-00-00 00:00:00"},
    {Form::Timestamp2, 3, "00 00 00 00 00 00", 0, "0000-00-00 00:00:00.000"},
    {Form::Timestamp2, 2, "38 BC 10 28 32", 0, "2000-02-29 18:30:00.50"},
    {Form::Timestamp2, 3, "56 85 89 40 27 06", 0, "2015-12-31 20:00:00.999"},
    {Form::Timestamp2, 6, "56 85 89 40 00 00 01", 0, "2015-12-31 20:00:00.000001"},
    {Form::Timestamp2, 6, "00 00 00 01 0F 42 40", 0, nullptr},  // a million microseconds
    {Form::Bit, 1, "01", 0, "TRUE", "1", "b'1'"},
    {Form::Bit, 1, "00", 0, "FALSE", "0", "b'0'"},
    {Form::Bit, 8, "05", 0, "5", "5", "b'101'"},
    {Form::Bit, 10, "01 00", 0, "256", "256", "b'100000000'"},
    {Form::Bit, 12, "0A BC", 0, "2748", "2748", "b'101010111100'"},
    {Form::Bit, 40, "80 00 00 00 00", 0, "549755813888", "549755813888",
     "b'1000000000000000000000000000000000000000'"},
    {Form::Bit, 64, "FF FF FF FF FF FF FF FF", 0, "18446744073709551615", "18446744073709551615",
     "b'1111111111111111111111111111111111111111111111111111111111111111'"},
};

bool OldForm(Form f) { return f == Form::Date || f == Form::Time || f == Form::Datetime || f == Form::Timestamp; }

int NumberBytes(Form f) { return f == Form::Datetime ? 8 : f == Form::Timestamp ? 4 : 3; }

std::string LittleEndian(std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string BigEndian(std::uint64_t v, int n) {
    std::string out = LittleEndian(v, n);
    return std::string(out.rbegin(), out.rend());
}

// The classic type code of a form (the same in a rows event, a .frm and the redo side's definitions).
std::uint8_t TypeCode(Form f) {
    switch (f) {
        case Form::Year: return kTypeYear;
        case Form::Date: return kTypeNewDate;
        case Form::Time: return kTypeTime;
        case Form::Datetime: return kTypeDatetime;
        case Form::Timestamp: return kTypeTimestamp;
        case Form::Time2: return kTypeTime2;
        case Form::Datetime2: return kTypeDatetime2;
        case Form::Timestamp2: return kTypeTimestamp2;
        case Form::Bit: return kTypeBit;
    }
    return 0;
}

// What a reader gave: the shown text and the literal, or nothing (a fault).
struct Decoded {
    bool ok = false;
    std::string text, sql;
};

// The rows event: little-endian old forms (DATE's type code is 10 there), the metadata of the Table_map.
Decoded FromRowsEvent(const ValueCase& c) {
    binlog::ColumnLayout l;
    l.type = c.form == Form::Date ? std::uint8_t {kTypeDate} : TypeCode(c.form);
    std::string bytes = OldForm(c.form) ? LittleEndian(static_cast<std::uint64_t>(c.number), NumberBytes(c.form))
                                        : test::Hex(c.bytes);
    if (c.form == Form::Time2 || c.form == Form::Datetime2 || c.form == Form::Timestamp2) l.meta = c.meta;
    if (c.form == Form::Bit) l.meta = static_cast<std::uint16_t>((c.meta / 8) << 8 | (c.meta % 8));
    if (c.form == Form::Year) l.yearWidth = static_cast<std::uint16_t>(c.meta);
    const std::size_t size = bytes.size();
    bytes += '\xEE';  // the next column's first byte
    ByteCursor cur = ByteCursor::Over(bytes);
    BinValue v;
    std::string err;
    Decoded d;
    d.ok = binlog::DecodeValue(l, cur, v, err);
    EXPECT_EQ(cur.pos, d.ok ? size : 0u) << "the bytes the rows event's value took";
    EXPECT_EQ(d.ok, err.empty()) << err;
    d.text = v.m_strText, d.sql = v.m_strSql;
    return d;
}

// The compact record: every form big-endian, the old ones signed with their top bit inverted (a zero DATETIME
// stays zero).
Decoded FromRedoRecord(const ValueCase& c) {
    const int fsp = c.form == Form::Time2 || c.form == Form::Datetime2 || c.form == Form::Timestamp2 ? c.meta : 0;
    const int length = c.form == Form::Bit || c.form == Form::Year ? c.meta : 0;
    const RedoColumnType type = ClassifyRedoColumn(TypeCode(c.form), false, "", static_cast<std::uint16_t>(length),
                                                   static_cast<std::uint16_t>(fsp), 0, nullptr);
    std::string bytes = test::Hex(c.bytes);
    if (OldForm(c.form)) {
        const int n = NumberBytes(c.form);
        std::uint64_t v = static_cast<std::uint64_t>(c.number);
        if (c.form != Form::Timestamp && !(c.form == Form::Datetime && c.number == 0)) v ^= 1ull << (8 * n - 1);
        bytes = BigEndian(v, n);
    }
    RedoValue v;
    std::string err;
    Decoded d;
    d.ok = DecodeRedoFieldValue(type, bytes, false, v, err);
    EXPECT_EQ(d.ok, err.empty()) << err;
    d.text = v.m_strText, d.sql = v.m_strSql;
    return d;
}

// The .frm's record of defaults: the old forms little-endian; a YEAR(2) by its stored length.
Decoded FromFrmDefault(const ValueCase& c) {
    FrmFieldInfo f;
    f.m_byType = TypeCode(c.form);
    f.m_bHasDefault = 1;
    f.m_nScale = static_cast<std::uint16_t>(c.form == Form::Time2 || c.form == Form::Datetime2 ||
                                                    c.form == Form::Timestamp2 ? c.meta : 0);
    f.m_nStoredLength = static_cast<std::uint16_t>(c.form == Form::Year || c.form == Form::Bit ? c.meta : 0);
    const std::string bytes = OldForm(c.form) ? LittleEndian(static_cast<std::uint64_t>(c.number), NumberBytes(c.form))
                                              : test::Hex(c.bytes);
    f.m_nRecordWidth = static_cast<std::uint32_t>(bytes.size());
    DecodeFrmDefaultValue(f, bytes, false, 10);
    Decoded d;
    d.ok = f.m_byDefaultKind != kDefaultNone;
    d.text = d.sql = f.m_strDefault;
    return d;
}

TEST(TemporalCodec, OneTableThroughEveryReader) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(c.form) << "(" << c.meta << ") "
                                        << (OldForm(c.form) ? std::to_string(c.number) : std::string(c.bytes)));
        const std::string quoted = c.text ? std::string("'") + c.text + "'" : "";
        const bool bit = c.form == Form::Bit;
        const std::string shown = bit ? c.text : quoted;
        const std::string sql = bit ? c.sql : quoted;
        const Decoded rows = FromRowsEvent(c), record = FromRedoRecord(c), frm = FromFrmDefault(c);
        ASSERT_EQ(rows.ok, c.text != nullptr) << rows.text;
        ASSERT_EQ(record.ok, c.text != nullptr) << record.text;
        ASSERT_EQ(frm.ok, c.text != nullptr) << frm.text;
        if (!c.text) {
            EXPECT_EQ(rows.text, "");
            EXPECT_EQ(record.text, "");
            continue;
        }
        EXPECT_EQ(rows.text, shown);
        EXPECT_EQ(rows.sql, sql);
        EXPECT_EQ(record.text, shown);
        EXPECT_EQ(record.sql, sql);
        EXPECT_EQ(frm.text, bit ? c.definition : c.text);
    }
}

// What belongs to one layout alone: the precision a rows event's metadata names, InnoDB's sign bit of a date.
TEST(TemporalCodec, EachLayoutsOwnDamage) {
    binlog::ColumnLayout l;
    l.type = kTypeDatetime2;
    l.meta = 7;
    const std::string bytes = test::Hex("99 A5 4A 97 9E 01 E2 40 00");
    ByteCursor cur = ByteCursor::Over(bytes);
    BinValue v;
    std::string err;
    EXPECT_FALSE(binlog::DecodeValue(l, cur, v, err));
    EXPECT_NE(err.find("precision"), std::string::npos) << err;

    const RedoColumnType date = ClassifyRedoColumn(kTypeNewDate, false, "", 0, 0, 0, nullptr);
    RedoValue rv;
    EXPECT_FALSE(DecodeRedoFieldValue(date, test::Hex("0F BE 21"), false, rv, err));  // 2015-01-01 without it
    EXPECT_TRUE(DecodeRedoFieldValue(date, test::Hex("8F BE 21"), false, rv, err));
    EXPECT_EQ(rv.m_strText, "'2015-01-01'");
}

// Every precision a server does not define, and the edges of every packed form at each precision, give a value
// or a fault, never a text out of range (the sanitizer build shows any arithmetic out of its type).
TEST(TemporalCodec, EdgesOfEveryPackedFormGiveAValueOrAFault) {
    for (int fsp = -1; fsp <= 8; ++fsp) {
        const int fraction = FractionBytes(fsp);
        EXPECT_EQ(fraction < 0, fsp < 0 || fsp > 6);
        for (std::size_t integral : {3u, 4u, 5u}) {
            const std::size_t n = integral + static_cast<std::size_t>(std::max(fraction, 0));
            for (const char fill : {'\x00', '\x7F', '\x80', '\xFF'}) {
                for (int edge = 0; edge < 3; ++edge) {
                    std::string bytes(n, fill);
                    if (edge == 1) bytes[0] = static_cast<char>(bytes[0] ^ 0x80);
                    if (edge == 2) bytes.back() = static_cast<char>(bytes.back() ^ 1);
                    std::string text = "kept";
                    const TemporalFault fault = integral == 3   ? AppendPackedTime(text, bytes, fsp)
                                                : integral == 4 ? AppendPackedTimestamp(text, bytes, fsp)
                                                                : AppendPackedDatetime(text, bytes, fsp);
                    if (fraction < 0) {
                        EXPECT_EQ(fault, TemporalFault::BadType);
                    }
                    if (fault != TemporalFault::None) {
                        EXPECT_EQ(text, "kept");
                        continue;
                    }
                    EXPECT_LE(text.size(), 4u + 26u) << text;
                    EXPECT_EQ(text.find_first_not_of("0123456789-:. ", 4), std::string::npos) << text;
                }
            }
        }
        std::string text;
        EXPECT_EQ(AppendPackedDatetime(text, "\x99\xA5\x4A\x97", fsp), fraction < 0 ? TemporalFault::BadType
                                                                             : TemporalFault::WrongSize);
    }
    std::string text;
    EXPECT_EQ(AppendDecimalDatetime(text, INT64_MIN), TemporalFault::Damaged);
    EXPECT_EQ(AppendDecimalTime(text, INT64_MIN), TemporalFault::Damaged);
    EXPECT_EQ(AppendTimestamp(text, 1ull << 32, 0, 0), TemporalFault::Damaged);
    EXPECT_EQ(text, "");
    EXPECT_EQ(UtcDatetimeText(-1), "1969-12-31 23:59:59");
    EXPECT_EQ(UtcDatetimeText(-86400), "1969-12-31 00:00:00");
    EXPECT_EQ(UtcDatetimeText(4102444800), "2100-01-01 00:00:00");
    EXPECT_FALSE(UtcDatetimeText(INT64_MIN).empty());
    std::uint64_t bits = 7;
    EXPECT_EQ(DecodeBit("", bits), BitFault::WrongSize);
    EXPECT_EQ(DecodeBit(std::string(9, '\x01'), bits), BitFault::WrongSize);
    EXPECT_EQ(bits, 7u);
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

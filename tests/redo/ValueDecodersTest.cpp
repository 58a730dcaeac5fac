// The column value decoders of the redo insert path, one table of stored values per decoder. Each value is
// written into a real insert record of a two-column table (an INT key, then the column), by the log builder,
// once within a block and once split at every position across a 512-byte block boundary, and read back through
// DecodeUndoInsertRecord: the same text every time.
#include <gtest/gtest.h>

#include "InsertPathTestSupport.h"

namespace velquor::test {
namespace {

struct ValueCase {
    TestColumn col;
    std::string stored;  // the field's bytes as the record holds them
    std::string text;    // the display text
    bool isNull = false;
    bool external = false;
};

// How many bytes of a value of n bytes the splits put in the first block: none (the value within a block),
// then every count from 1 to n - 1 (a value longer than a block's payload: every count a block can hold).
std::vector<std::size_t> Splits(std::size_t n) {
    std::vector<std::size_t> k = {0};
    for (std::size_t i = 1; i < n && i < 496; ++i) k.push_back(i);
    return k;
}

// Writes every case, each within a block and split at every position, and reads them back.
void CheckValues(const std::vector<ValueCase>& cases, bool mysql8 = false) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const ValueCase& vc = cases[c];
        SCOPED_TRACE("case " + std::to_string(c) + " (" + vc.col.typeName + "): " + vc.text);
        TempDir dir;
        InsertLog log(500);
        TestColumn key = IntColumn("id");
        if (mysql8) key.type = 4;  // INT in the dictionary's numbering
        const auto fields = IndexFields({key}, {vc.col});
        std::vector<std::size_t> splits = vc.isNull ? std::vector<std::size_t>{0} : Splits(vc.stored.size());
        std::uint32_t id = 1;
        std::vector<std::size_t> starts;  // where each copy of the value begins in the stream
        for (std::size_t k : splits) {
            const std::string keyBytes = B::BigEndian(0x80000000u | id, 4);
            const B::Value value = vc.isNull ? B::Value::Null() : B::Value{vc.stored, false, vc.external};
            const auto rec = B::CompactRecord(fields, {{keyBytes}, {B::BigEndian(0x500 + id, 6)},
                                                       {B::BigEndian(B::RollPtr(true, 5, 300, static_cast<std::uint16_t>(id)), 7)},
                                                       value});
            const std::string insert = B::CompactInsert(9, 3, fields, 1, 99, rec);
            const std::string undo = B::UndoInsertRecord(300, B::InsertUndo(id, 500, {keyBytes}));
            // The column's bytes end the record.
            const std::size_t within = undo.size() + insert.size() - vc.stored.size();
            log.PlaceNext(within, k);
            starts.push_back(log.Add(id, {keyBytes}, insert) + within);
            ++id;
        }
        CRecoveryEngine& e = FreshEngine(dir.Path());
        TheApp().m_nServerVersion = mysql8 ? 8 : 5;
        TableInfo& t = MakeTestTable(e, 500, {key}, {vc.col});
        log.WriteAndFile(dir.Path(), t);
        for (std::size_t i = 0; i < log.ops.size(); ++i) {
            SCOPED_TRACE("split " + std::to_string(splits[i]));
            if (splits[i] > 0) {
                // The value's first splits[i] bytes end one block; the rest begins the next.
                const auto first = log.built->PlaceOf(starts[i]), last = log.built->PlaceOf(starts[i] + vc.stored.size() - 1);
                ASSERT_EQ((first.offset - 2048) % 512, 508 - splits[i]);
                ASSERT_NE(first.offset / 512 + 1000 * first.file, last.offset / 512 + 1000 * last.file);
            }
            const RedoInsertRow& row = ReadOperation(e, t, i);
            ASSERT_TRUE(row.m_bDecoded) << row.m_strError;
            ASSERT_EQ(row.m_arrValues.size(), 2u);
            EXPECT_EQ(row.m_arrValues[0].m_strText, std::to_string(i + 1));
            EXPECT_EQ(row.m_arrValues[1].m_strText, vc.text);
            EXPECT_EQ(row.m_arrValues[1].m_bNull, vc.isNull);
            EXPECT_EQ(row.m_arrValues[1].m_bExternal, vc.external);
        }
    }
}

TestColumn Col(std::uint8_t type, const std::string& name, const std::string& attr, std::uint16_t field,
               std::uint16_t length = 0, std::uint16_t scale = 0, bool nullable = false) {
    TestColumn c;
    c.name = "v";
    c.type = type;
    c.typeName = name;
    c.attr = attr;
    c.field = field;
    c.length = length;
    c.scale = scale;
    c.nullable = nullable;
    return c;
}

TEST(RedoValueDecoders, Integer) {
    const auto tiny = Col(kTypeTiny, "tinyint", "signed", 1);
    const auto small = Col(kTypeShort, "smallint", "signed", 2);
    const auto medium = Col(kTypeInt24, "mediumint", "signed", 3);
    const auto integer = Col(kTypeLong, "int", "signed", 4);
    const auto big = Col(kTypeLongLong, "bigint", "signed", 8);
    const auto year4 = Col(kTypeYear, "year", "unsigned zerofill", 1, 4, 0, true);
    CheckValues({
        {tiny, Hex("80"), "0"},
        {tiny, Hex("FF"), "127"},
        {tiny, Hex("7F"), "-1"},
        {tiny, Hex("01"), "-127"},
        {tiny, Hex("00"), "-128"},
        {Col(kTypeTiny, "tinyint", "unsigned", 1), Hex("FF"), "255"},
        {small, Hex("80 01"), "1"},
        {small, Hex("7F FF"), "-1"},
        {small, Hex("01 00"), "-32512"},
        {small, Hex("00 01"), "-32767"},
        {Col(kTypeShort, "smallint", "unsigned zerofill", 2), Hex("00 05"), "5"},
        {medium, Hex("80 00 01"), "1"},
        {medium, Hex("00 00 00"), "-8388608"},
        {Col(kTypeInt24, "mediumint", "unsigned", 3), Hex("FF FF FF"), "16777215"},
        {integer, Hex("80 00 00 00"), "0"},
        {integer, Hex("00 00 00 00"), "-2147483648"},
        {Col(kTypeLong, "int", "unsigned", 4), Hex("FF FF FF FF"), "4294967295"},
        {big, Hex("FF FF FF FF FF FF FF FF"), "9223372036854775807"},
        {big, Hex("00 00 00 00 00 00 00 00"), "-9223372036854775808"},
        {Col(kTypeLongLong, "bigint", "unsigned", 8), Hex("FF FF FF FF FF FF FF FF"), "18446744073709551615"},
        {year4, "", "NULL", true},
    });
    // The MySQL 8.0 dictionary's codes lead to the same decoders.
    CheckValues({{Col(3, "smallint", "signed", 2), Hex("7F FF"), "-1"},
                 {Col(10, "mediumint", "signed", 3), Hex("80 00 01"), "1"},
                 {Col(9, "bigint", "unsigned", 8), Hex("00 00 00 00 00 00 01 00"), "256"},
                 {Col(14, "year", "unsigned zerofill", 1, 4), Hex("77"), "'2019'"}},
                true);
}

TEST(RedoValueDecoders, FloatAndDouble) {
    auto dbl = [](std::uint16_t scale) { return Col(kTypeDouble, "double", "signed", 8, 22, scale, true); };
    const auto flt = Col(kTypeFloat, "float", "signed", 4, 12);
    // The stored bytes are little-endian.
    CheckValues({
        {dbl(0), Hex("00 00 00 00 00 00 F0 3F"), "1"},
        {dbl(2), Hex("00 00 00 00 00 00 F0 3F"), "1.00"},
        {dbl(0), Hex("00 00 00 00 00 00 04 40"), "2.5"},
        {dbl(3), Hex("00 00 00 00 00 00 04 40"), "2.500"},
        {dbl(1), Hex("66 66 66 66 66 66 02 40"), "2.3"},
        {dbl(0), Hex("66 66 66 66 66 66 02 40"), "2.3"},
        {dbl(2), Hex("66 66 66 66 66 66 05 40"), "2.67"},  // 2.675 is 2.67499999... in binary
        {dbl(2), Hex("CD CC CC CC CC DC 5E 40"), "123.45"},
        {dbl(0), Hex("CD CC CC CC CC DC 5E 40"), "123.45"},
        {dbl(0), Hex("00 00 00 00 00 00 E8 BF"), "-0.75"},
        {dbl(0), Hex("00 00 00 00 00 00 00 00"), "0"},
        {dbl(0), Hex("9A 99 99 99 99 99 B9 3F"), "0.1"},
        {dbl(0), Hex("00 00 00 00 00 00 28 40"), "12"},
        // The shortest digits that read back as the value; far from 1 in the exponent form the server prints.
        {dbl(0), Hex("00 00 00 00 00 00 10 3F"), "6.103515625e-5"},
        {dbl(0), Hex("F1 68 E3 88 B5 F8 E4 3E"), "1e-5"},
        {dbl(0), Hex("2D 43 1C EB E2 36 2A 3F"), "0.0002"},
        {dbl(31), Hex("00 00 00 00 00 00 04 40"), "2.5"},
        // Bytes that begin 02 00 81 are a value like any other: the record's null flags tell a NULL.
        {dbl(0), Hex("02 00 81 00 00 00 F0 3F"), "1.0000000018771975"},
        {dbl(0), "", "NULL", true},
        {flt, Hex("00 00 C0 3F"), "1.5"},
        {flt, Hex("00 00 00 00"), "0"},
        {flt, Hex("CD CC CC 3D"), "0.1"},  // 0.1 as a FLOAT holds 0.100000001490116...
        {flt, Hex("00 00 10 41"), "9"},
        {Col(kTypeFloat, "float", "signed", 4, 7, 3), Hex("00 00 C0 3F"), "1.500"},
        {flt, Hex("00 00 20 C1"), "-10"},
    });
}

TEST(RedoValueDecoders, NewDecimal) {
    auto dec = [](std::uint16_t m, std::uint16_t d, std::uint16_t size) {
        return Col(kTypeNewDecimal, "decimal", "signed", size, m, d, true);
    };
    CheckValues({
        {dec(10, 2, 5), Hex("80 00 00 7B 2D"), "123.45"},
        {dec(10, 2, 5), Hex("7F FF FF 84 D2"), "-123.45"},
        {dec(10, 2, 5), Hex("80 00 00 00 05"), "0.05"},
        {dec(10, 2, 5), Hex("80 00 00 00 00"), "0.00"},
        {dec(12, 0, 6), Hex("80 01 00 00 00 00"), "1000000000"},
        {dec(12, 2, 6), Hex("7E F2 04 C7 2D FA"), "-1234567890.05"},
        {dec(20, 9, 9), Hex("80 00 00 00 05 00 00 00 01"), "5.000000001"},
        {dec(25, 12, 12), Hex("80 00 00 00 00 01 07 5B CD 15 00 7B"), "1.123456789123"},
        {dec(9, 7, 5), Hex("81 00 12 D6 87"), "1.1234567"},
        {dec(4, 4, 2), Hex("84 D2"), "0.1234"},
        {dec(4, 4, 2), Hex("7B 2D"), "-0.1234"},
        {dec(5, 0, 3), Hex("80 00 00"), "0"},
        {dec(9, 0, 4), Hex("80 00 00 00"), "0"},
        {dec(2, 0, 1), Hex("E3"), "99"},
        {dec(2, 0, 1), Hex("1C"), "-99"},
        {dec(18, 0, 8), Hex("78 A4 32 EA FF 43 9E B1"), "-123456789012345678"},
        {dec(3, 1, 2), Hex("8C 05"), "12.5"},
        {dec(10, 2, 5), "", "NULL", true},
    });
}

// BIT, YEAR, dates and times: the codec's table of cases runs through the field decoder (tests/platform); here
// one packed value with its fraction crosses the block boundaries like the other types.
TEST(RedoValueDecoders, FractionalSecondDatetime) {
    const auto dt6 = Col(kTypeDatetime2, "datetime", "", 8, 26, 6, true);
    CheckValues({{dt6, Hex("99 95 02 A5 1E 01 E2 40"), "'2015-01-01 10:20:30.123456'"}, {dt6, "", "NULL", true}});
}

TEST(RedoValueDecoders, BinaryAndGeometry) {
    const auto bin = Col(kOwnBinary, "binary", "", 4, 4, 0, true);
    const auto geo = Col(kOwnPoint, "point", "", B::kLongVar, 0, 0, true);
    const std::string point = Hex("00 00 00 00 01 01 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40");
    CheckValues({
        {bin, Hex("41 42 43 44"), "ABCD"},
        // Binary values keep every byte: shown in hexadecimal when they are not printable text.
        {bin, Hex("41 00 43 44"), "0x41004344"},
        {bin, Hex("00 41 42 43"), "0x00414243"},
        {bin, "", "NULL", true},
        {geo, point, "0x000000000101000000000000000000F03F0000000000000040"},
        {geo, "", "NULL", true},
        {Col(kTypeGeometry, "geometry", "", B::kLongVar), point, "0x000000000101000000000000000000F03F0000000000000040"},
    });
    CheckValues({{Col(kOwnBinary, "binary", "", 4, 4), Hex("41 42 43 44"), "ABCD"},
                 {Col(kOwnPolygon, "polygon", "", B::kLongVar), Hex("00 01"), "0x0001"}},
                true);
}

TEST(RedoValueDecoders, Varchar) {
    auto vc = [](std::uint16_t length, std::uint16_t field, std::uint16_t collation = 33) {
        TestColumn c = Col(kTypeVarchar, "varchar", "", field, length, 0, true);
        c.collation = collation;
        return c;
    };
    auto vb = [](std::uint16_t length) {
        TestColumn c = Col(kOwnVarbinary, "varbinary", "", length > 255 ? B::kLongVar : 0, length);
        c.collation = 63;
        return c;
    };
    CheckValues({
        {vc(20, 0), "", "NULL", true},
        {vc(20, 0), "", ""},
        {vc(20, 0), "abc", "abc"},
        // The zero byte is part of the value.
        {vc(20, 0), std::string("a\0b", 3), std::string("a\0b", 3)},
        {vc(85, 0), std::string(200, 'x'), std::string(200, 'x')},       // 255 bytes at most: one length byte
        {vc(1000, B::kLongVar), std::string(300, 'y'), std::string(300, 'y')},  // two length bytes, 0x81 0x2C
        {vc(1000, B::kLongVar), std::string(1000, 'z'), std::string(1000, 'z')},
        {vc(20, 0), "h\xC3\xA9llo", "h\xC3\xA9llo"},
        {vc(20, 0, 8), "h\xE9llo", "h\xC3\xA9llo"},  // latin1 to UTF-8
        {vb(200), std::string(150, 'k'), std::string(150, 'k')},
        {vb(200), Hex("00 FF"), "0x00FF"},
        // Kept outside the record (DYNAMIC): only the 20-byte reference is here.
        {vc(10000, B::kLongVar), std::string(20, '\x01'), kRedoExternalValueText, false, true},
    });
}

TEST(RedoValueDecoders, EnumAndSet) {
    TestColumn e = Col(kTypeEnum, "enum", "", 1, 1, 0, true);
    e.members = {"a", "b", "c"};
    TestColumn s = Col(kTypeSet, "set", "", 1, 1);
    s.members = {"a", "b", "c", "d"};
    TestColumn wide = Col(kTypeSet, "set", "", 5, 5);
    for (int i = 1; i <= 40; ++i) wide.members.push_back("m" + std::to_string(i));
    TestColumn e2 = Col(kTypeEnum, "enum", "", 2, 2);
    for (int i = 1; i <= 300; ++i) e2.members.push_back("e" + std::to_string(i));
    TestColumn quoted = Col(kTypeEnum, "enum", "", 1, 1);
    quoted.members = {"it's", "NULL"};
    CheckValues({
        {e, Hex("02"), "b"},
        {e, Hex("00"), ""},
        {e, Hex("04"), ""},
        {e, "", "NULL", true},
        {s, Hex("05"), "a,c"},
        {s, Hex("0F"), "a,b,c,d"},
        {s, Hex("00"), ""},
        {s, Hex("10"), ""},
        {s, Hex("11"), "a"},
        {wide, Hex("04 00 00 00 00"), "m35"},
        {e2, Hex("01 2C"), "e300"},
        {quoted, Hex("02"), "NULL"},  // a member named NULL is that member, not SQL NULL
    });
}

TEST(RedoValueDecoders, Char) {
    TestColumn latin = Col(kTypeString, "char", "", 10, 10, 0, true);
    latin.collation = 8;
    const TestColumn utf8 = Col(kTypeString, "char", "", 0, 10);  // variable length in a multi-byte set
    CheckValues({
        // The padding InnoDB stores goes, as the server returns it; inner blanks and other bytes stay.
        {latin, "abc       ", "abc"},
        {latin, "", "NULL", true},
        {latin, std::string("\0bc       ", 10), std::string("\0bc", 3)},
        {latin, "a b\t      ", "a b\t"},
        {latin, "          ", ""},
        {utf8, "abc       ", "abc"},
        {utf8, "\xC3\xA9t\xC3\xA9      ", "\xC3\xA9t\xC3\xA9"},
    });
}

TEST(RedoValueDecoders, BlobAndText) {
    const TestColumn text = Col(kTypeBlob, "text", "", B::kLongVar, 65535, 0, true);
    TestColumn blob = Col(kOwnBlob, "blob", "", B::kLongVar, 65535, 0, true);
    blob.collation = 63;
    const TestColumn tiny = Col(kTypeTinyBlob, "tinytext", "", 0, 255);
    const std::string compactLocal = std::string(768, 'p') + std::string(20, '\x02');
    CheckValues({
        // Kept outside the record: COMPACT keeps a 768-byte prefix and the reference, DYNAMIC the reference only.
        {text, compactLocal, kRedoExternalValueText, false, true},
        {blob, std::string(20, '\x03'), kRedoExternalValueText, false, true},
        // 788 and 787 bytes held whole in the record are values like any other.
        {text, std::string(788, 'q'), std::string(788, 'q')},
        {text, std::string(787, 'r'), std::string(787, 'r')},
        {text, std::string(32, 's'), std::string(32, 's')},
        {text, std::string(600, 't'), std::string(600, 't')},
        {text, "", "NULL", true},
        {blob, Hex("00 01 02"), "0x000102"},
        {blob, "", ""},
        {tiny, "tiny", "tiny"},
    });
    CheckValues({{Col(27, "text", "", B::kLongVar, 65535), "eight", "eight"},
                 {Col(165, "blob", "", B::kLongVar, 65535), Hex("FF"), "0xFF"}},
                true);
}

}  // namespace
}  // namespace velquor::test

namespace velquor::test {
namespace {

TEST(RedoValueDecoders, JsonDocumentsAsTheirText) {
    const TestColumn json = Col(kTypeJson, "json", "", B::kLongVar, 65535, 0, true);
    // The two documents of shop.docs as MySQL 5.7.22 stored them in their records (taken from the DML folder's
    // redo log); the texts are those the binary log reader gives the same documents.
    CheckValues({
        {json, Hex("00 02 00 25 00 12 00 01 00 13 00 04 00 05 01 00 02 17 00 6e 74 61 67 73 02 00 0e 00 0c 0a 00 0c "
                   "0c 00 01 61 01 62"),
         R"({"n": 1, "tags": ["a", "b"]})"},
        {json, Hex("00 02 00 1b 00 12 00 01 00 13 00 04 00 05 02 00 0c 17 00 6e 6e 61 6d 65 03 74 77 6f"),
         R"({"n": 2, "name": "two"})"},
        {json, "", "null"},
        {json, "", "NULL", true},
        // Bytes that are no document the decoder knows are kept as bytes, never dropped.
        {json, Hex("7f 01"), "0x7F01"},
    });
}

}  // namespace
}  // namespace velquor::test

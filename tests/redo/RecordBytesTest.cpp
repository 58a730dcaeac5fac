// The one reading of record bytes every redo reader shares: InnoDB's compressed numbers through the bounded
// reader (and through the cursor, across a block boundary), and the compact record cut into its fields, on
// records the builder writes as the server does.
#include <gtest/gtest.h>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "redo/RedoByteReader.h"
#include "redo/RedoCompactRecord.h"
#include "redo/RedoLogCursor.h"
#include "redo/RedoStreamWalk.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

// Each width's edges: the stored form's length, and the value read back from the bytes the server writes.
TEST(RedoCompressedNumbers, EachWidthReadsBackWhatTheServerWrote) {
    struct Case {
        std::uint64_t value;
        std::uint8_t length;
    };
    const Case cases[] = {{0, 1},          {0x7F, 1},       {0x80, 2},         {0x3FFF, 2},      {0x4000, 3},
                          {0x1FFFFF, 3},   {0x200000, 4},   {0x0FFFFFFF, 4},   {0x10000000, 5},  {0xFFFFFFFF, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string bytes = B::Compressed(c.value) + "\x7e";  // a byte of the next field after it
        std::uint8_t len = 0;
        const std::uint64_t stored = EncodeRedoCompressed(c.value, &len);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(RedoCompressedLength(static_cast<std::uint8_t>(bytes[0])), c.length);
        EXPECT_EQ(DecodeRedoCompressed(stored, len), c.value);

        RedoByteReader r(bytes, 0);
        std::uint64_t v = 0, readStored = 0;
        std::uint8_t readLen = 0;
        ASSERT_TRUE(r.Compressed(v, &readStored, &readLen));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(readStored, stored);
        EXPECT_EQ(readLen, c.length);
        EXPECT_EQ(r.At(), c.length);

        std::size_t i = 0;
        ASSERT_TRUE(ParseRedoCompressed(bytes, i, v));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(i, c.length);
        // Cut short inside the number: nothing is read and the index stays.
        i = 0;
        EXPECT_FALSE(ParseRedoCompressed(std::string_view(bytes).substr(0, c.length - 1), i, v));
        EXPECT_EQ(i, 0u);
    }
}

TEST(RedoCompressedNumbers, TheSixtyFourBitFormsReadBackAndFailWhenCutShort) {
    for (const std::uint64_t value : {std::uint64_t{5}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x123456789A},
                                      std::uint64_t{0xFFFFFFFFFFFFFFFF}}) {
        SCOPED_TRACE(value);
        for (const bool much : {true, false}) {
            const std::string bytes = much ? B::MuchCompressed(value) : B::U64Compressed(value);
            std::size_t i = 0;
            std::uint64_t v = 0;
            ASSERT_TRUE(much ? ParseRedoMuchCompressed(bytes, i, v) : ParseRedoU64Compressed(bytes, i, v));
            EXPECT_EQ(v, value);
            EXPECT_EQ(i, bytes.size());
            i = 0;
            const std::string_view cut = std::string_view(bytes).substr(0, bytes.size() - 1);
            EXPECT_FALSE(much ? ParseRedoMuchCompressed(cut, i, v) : ParseRedoU64Compressed(cut, i, v));
            EXPECT_EQ(i, 0u);
        }
    }
}

// Read by a walk from the cursor's place, a number split by the end of a block's payload reads as the same number.
TEST(RedoCompressedNumbers, TheWalkReadsANumberSplitByABlockEndAsTheBoundedReaderDoes) {
    constexpr std::uint64_t kBlocks = 4;
    for (const std::uint64_t value : {std::uint64_t{0x3FFF}, std::uint64_t{0x1FFFFF}, std::uint64_t{0xABCDEF01}}) {
        SCOPED_TRACE(value);
        const std::string number = B::Compressed(value);
        for (std::size_t before = 1; before < number.size(); ++before) {
            B b(2048 + 512 * kBlocks);
            b.AddGroup(B::Filler(40));
            b.PadToBlockByte(static_cast<int>(508 - before));
            const std::uint64_t at = b.Size();
            b.AddGroup(number + B::Filler(20));
            TempDir dir;
            b.WriteTo(dir.Path(), 1);
            RedoLogCursor cursor;
            ASSERT_TRUE(cursor.OpenRedoLogFile((dir.Path() / "ib_logfile0").string()));
            const auto place = b.PlaceOf(at, 1);
            ASSERT_TRUE(cursor.PlaceOnFiledRecord("0", place.offset, static_cast<std::int64_t>(place.offset % 512 - 6),
                                                  static_cast<std::int64_t>(508 - place.offset % 512)));
            // Its first byte, then as many more as that byte tells, across the block end.
            RedoStreamWalk walk;
            RedoWalkScope scope(walk, cursor);
            std::uint8_t first = 0;
            ASSERT_TRUE(walk.ByteAfterStep(false, first));
            std::string bytes(1, static_cast<char>(first));
            std::string rest;
            EXPECT_TRUE(walk.Bytes(RedoCompressedLength(first) - 1u, false, &rest));
            bytes += rest;
            std::size_t i = 0;
            std::uint64_t v = 0;
            EXPECT_TRUE(ParseRedoCompressed(bytes, i, v));
            EXPECT_EQ(v, value);
            EXPECT_EQ(i, number.size());
        }
    }
}

// A record of one fixed NOT NULL key, a nullable variable field and a long variable field.
const std::vector<std::uint16_t> kFields = {B::kNotNull | 4, 0, B::kLongVar};

std::vector<RedoIndexField> IndexOf(const std::vector<std::uint16_t>& words) {
    std::string description = B::BigEndian(words.size(), 2) + B::BigEndian(1, 2);
    for (std::uint16_t w : words) description += B::BigEndian(w, 2);
    RedoByteReader r(description, 0);
    std::vector<RedoIndexField> fields;
    std::uint16_t unique = 0;
    EXPECT_TRUE(ReadRedoIndex(r, fields, unique));
    EXPECT_EQ(unique, 1);
    EXPECT_EQ(r.At(), description.size());
    return fields;
}

TEST(RedoCompactRecordCut, TheFieldsOfARecordTheServerWroteAreCutWhole) {
    const std::vector<RedoIndexField> fields = IndexOf(kFields);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_TRUE(fields[0].m_bNotNull);
    EXPECT_EQ(fields[0].m_nFixedLength, 4);
    EXPECT_TRUE(fields[2].m_bLong);
    const std::string longValue(300, 'x');
    const B::CompactRec rec = B::CompactRecord(kFields, {{std::string("\x80\x00\x00\x07", 4)}, B::Value::Null(), {longValue}});
    for (const RedoCut cut : {RedoCut::Whole, RedoCut::Fields}) {
        std::vector<RedoFieldSpan> spans;
        std::string err;
        ASSERT_TRUE(CutRedoCompactRecord(rec.bytes, rec.extraSize, fields, cut, spans, &err)) << err;
        ASSERT_EQ(spans.size(), 3u);
        EXPECT_EQ(rec.bytes.substr(spans[0].offset, spans[0].length), std::string("\x80\x00\x00\x07", 4));
        EXPECT_TRUE(spans[1].isNull);
        EXPECT_EQ(spans[1].length, 0u);
        EXPECT_EQ(rec.bytes.substr(spans[2].offset, spans[2].length), longValue);
        EXPECT_FALSE(spans[2].external);
    }
}

// What the whole cut refuses and the cut of the fields alone lets pass, and what both refuse.
TEST(RedoCompactRecordCut, AHeaderByteNoFieldUsesAndAShortReferenceFailOnlyTheWholeCut) {
    const std::vector<RedoIndexField> fields = IndexOf(kFields);
    const B::CompactRec plain = B::CompactRecord(kFields, {{"abcd"}, {"v"}, {"w"}});
    // One more length byte before the header than the fields use.
    B::CompactRec spare = plain;
    spare.bytes.insert(0, 1, '\x01');
    ++spare.extraSize;
    // A long field marked as kept outside that holds fewer bytes than a reference.
    B::CompactRec shortRef = B::CompactRecord(kFields, {{"abcd"}, {"v"}, {std::string(300, 'y'), false, true}});
    shortRef.bytes.resize(shortRef.bytes.size() - 290);
    // The long field's two length bytes, below the null flags' byte and the length of field 2.
    const std::size_t lenAt = shortRef.extraSize - 5 - 1 - 1 - 2;
    shortRef.bytes[lenAt + 1] = static_cast<char>(0x80 | 0x40);  // read first: the flags and the high bits
    shortRef.bytes[lenAt] = 10;
    struct Case {
        const char* name;
        const B::CompactRec& rec;
        bool whole, fieldsOnly;
        const char* why;
    };
    const Case cases[] = {
        {"spare header byte", spare, false, true, "the record's header holds 1 bytes that no field uses"},
        {"short reference", shortRef, false, true, "field 3 is marked as stored outside the record but holds no reference to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RedoFieldSpan> spans;
        std::string err;
        EXPECT_EQ(CutRedoCompactRecord(c.rec.bytes, c.rec.extraSize, fields, RedoCut::Whole, spans, &err), c.whole);
        EXPECT_EQ(err, c.why);
        EXPECT_EQ(CutRedoCompactRecord(c.rec.bytes, c.rec.extraSize, fields, RedoCut::Fields, spans), c.fieldsOnly);
    }
    // Cut short, or with a header larger than the record: neither cut reads past the bytes.
    for (const RedoCut cut : {RedoCut::Whole, RedoCut::Fields}) {
        std::vector<RedoFieldSpan> spans;
        std::string err;
        EXPECT_FALSE(CutRedoCompactRecord(std::string_view(plain.bytes).substr(0, plain.bytes.size() - 1), plain.extraSize,
                                          fields, cut, spans, &err));
        EXPECT_EQ(err, "field 3 of 1 bytes runs past the end of the record (0 bytes left)");
        EXPECT_FALSE(CutRedoCompactRecord(std::string_view(plain.bytes).substr(0, 4), plain.extraSize, fields, cut, spans));
    }
}

}  // namespace
}  // namespace velquor::test

// The redo cursor: stepping, reading, skipping and reading again across block boundaries and across
// ib_logfile0 and ib_logfile1, on logs made by the builder whose every payload byte is known.
#include <gtest/gtest.h>

#include <functional>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "redo/RedoText.h"

namespace velquor::test {
namespace {

constexpr std::uint64_t kBlocksPerFile = 4;
constexpr std::uint64_t kFileSize = 2048 + 512 * kBlocksPerFile;
constexpr std::uint64_t kFile1 = 496 * kBlocksPerFile;  // stream index of the first byte of ib_logfile1
constexpr std::uint64_t kStreamSize = 2 * kFile1;

// The byte at stream index i: never 0, so that texts do not stop early. Two places hold flagged fields.
std::uint8_t P(std::uint64_t i) {
    if (i >= 100 && i < 108) return std::string("\x21\x22\x23\x00\x31\x32\x33\x34", 8)[i - 100];
    if (i >= 200 && i < 208) return std::string("\x21\x22\x23\x05\x31\x32\x33\x34", 8)[i - 200];
    return static_cast<std::uint8_t>(1 + (i * 37) % 250);
}

std::string Bytes(std::uint64_t from, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char>(P(from + static_cast<std::uint64_t>(k))));
    return s;
}

std::string BigEndianOf(std::uint64_t v, int n) { return RedoLogBuilder::BigEndian(v, n); }

class RedoCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        RedoLogBuilder b(kFileSize);
        std::string stream;
        for (std::uint64_t i = 0; i < kStreamSize; ++i) stream.push_back(static_cast<char>(P(i)));
        b.AddGroup(stream);
        b.WriteTo(m_dir.Path(), 2);
    }

    CRecoveryEngine& PlaceAt(std::uint64_t i, bool atEnd, int logSwitches = -1) {
        return PlaceRedoCursor(m_dir.Path(), kBlocksPerFile, i, atEnd, logSwitches);
    }

    TempDir m_dir;
};

struct CursorCase {
    const char* name;
    std::uint64_t start;
    bool atEnd;
    std::function<std::string(CRecoveryEngine&)> op;
    std::string value;  // what the operation returns
    std::int64_t offset, left;
    int steps, index;
    const char* suffix;
    std::int64_t next;  // stream index of the byte read next; -1: the stream has ended (reads 0)
    int logSwitches = -1;
};

TEST_F(RedoCursorTest, StepsReadsSkipsAndRereadsAcrossBoundaries) {
    const std::vector<CursorCase> cases = {
        {"a step at the end of a block goes to byte 12 of the next", 496, true,
         [](CRecoveryEngine& e) {
             e.Redo().NextRedoLogBlock();
             return std::string();
         },
         "", 6, 496, 0, 1, "0", 496},
        {"stepping back from the first payload byte goes to byte 507 of the block before", 496, false,
         [](CRecoveryEngine& e) {
             e.Redo().UnreadRedoByte();
             return std::string();
         },
         "", 501, 1, 0, 1, "0", 495},
        {"two skips after stepping back: the second makes a counted step over byte 12 again", 496, false,
         [](CRecoveryEngine& e) {
             e.Redo().UnreadRedoByte();
             e.Redo().SkipRedoByte();
             e.Redo().SkipRedoByte();
             return std::string();
         },
         "", 7, 495, 1, 2, "0", 497},
        {"a 2-byte value with one byte left", 495, false,
         [](CRecoveryEngine& e) { return BigEndianOf(e.Redo().ReadRedoField(2, true), 2); }, Bytes(495, 2), 7, 495, 1,
         2, "0", 497},
        {"a 3-byte value two bytes before the end", 494, false,
         [](CRecoveryEngine& e) { return BigEndianOf(e.Redo().ReadRedoField(3, true), 3); }, Bytes(494, 3), 7, 495, 1,
         2, "0", 497},
        {"a value read with no byte left comes whole from the next block", 496, true,
         [](CRecoveryEngine& e) { return BigEndianOf(e.Redo().ReadRedoField(4, true), 4); }, Bytes(496, 4), 10, 492, 1,
         2, "0", 500},
        {"a value that ends at the end of the payload is read whole, uncounted", 492, false,
         [](CRecoveryEngine& e) { return BigEndianOf(e.Redo().ReadRedoField(4, false), 4); }, Bytes(492, 4), 502, 0, 0,
         1, "0", 496},
        {"an uncounted split read leaves the counters", 494, false,
         [](CRecoveryEngine& e) { return BigEndianOf(e.Redo().ReadRedoField(8, false), 8); }, Bytes(494, 8), 12, 490, 0,
         1, "0", 502},
        {"four bytes skipped uncounted with one byte left", 495, false,
         [](CRecoveryEngine& e) {
             e.Redo().m_redoCursor.SkipFourRedoBytesUncounted();
             return std::string();
         },
         "", 9, 493, 0, 1, "0", 499},
        {"four bytes skipped with no byte left: a counted step first", 496, true,
         [](CRecoveryEngine& e) {
             e.Redo().m_redoCursor.SkipFourRedoBytes();
             return std::string();
         },
         "", 10, 492, 1, 2, "0", 500},
        {"eight bytes skipped across a boundary", 490, false,
         [](CRecoveryEngine& e) {
             e.Redo().m_redoCursor.SkipEightRedoBytes();
             return std::string();
         },
         "", 8, 494, 1, 2, "0", 498},
        {"a skip of a run-time width across a boundary", 480, false,
         [](CRecoveryEngine& e) {
             e.Redo().SkipRedoBytes(30, true);
             return std::string();
         },
         "", 20, 482, 1, 2, "0", 510},
        {"a flagged field with a zero flag is 7 bytes", 100, false,
         [](CRecoveryEngine& e) {
             e.Redo().SkipFlaggedRedoField();
             return std::string();
         },
         "", 6 + 107, 496 - 107, 0, 1, "0", 107},
        {"a flagged field with a non-zero flag is 8 bytes", 200, false,
         [](CRecoveryEngine& e) {
             e.Redo().SkipFlaggedRedoField();
             return std::string();
         },
         "", 6 + 208, 496 - 208, 0, 1, "0", 208},
        {"stepping back 2 from the first payload byte", 496, false,
         [](CRecoveryEngine& e) {
             e.Redo().UnreadRedoBytes(2, true);
             return std::string();
         },
         "", 500, 2, 0, 1, "0", 494},
        {"stepping back 6 at offset 8: two bytes here, four in the block before", 498, false,
         [](CRecoveryEngine& e) {
             e.Redo().UnreadRedoBytes(6, true);
             return std::string();
         },
         "", 498, 4, 0, 1, "0", 492},
        {"a split read and a step back of its width return to where it began", 494, false,
         [](CRecoveryEngine& e) {
             e.Redo().ReadRedoField(4, true);
             e.Redo().UnreadRedoBytes(4, true);
             return BigEndianOf(e.Redo().ReadRedoField(4, true), 4);
         },
         Bytes(494, 4), 8, 494, 1, 2, "0", 498},
        {"a text across a boundary is its two pieces joined", 494, false,
         [](CRecoveryEngine& e) { return e.Redo().m_redoCursor.ReadRedoText(5); }, Bytes(494, 5), 9, 493, 0, 1, "0",
         499},
        {"raw bytes across a boundary", 490, false, [](CRecoveryEngine& e) { return e.Redo().ReadRedoBytes(10, true); },
         Bytes(490, 10), 10, 492, 1, 2, "0", 500},
        {"raw bytes that end at the end of the payload make no step", 490, false,
         [](CRecoveryEngine& e) { return e.Redo().ReadRedoBytes(6, true); }, Bytes(490, 6), 502, 0, 0, 1, "0", 496},
        {"a text that ends at the end of the payload makes no step", 490, false,
         [](CRecoveryEngine& e) { return e.Redo().m_redoCursor.ReadRedoText(6); }, Bytes(490, 6), 502, 0, 0, 1, "0",
         496},
        {"a skip that ends at the end of the payload makes no step", 490, false,
         [](CRecoveryEngine& e) {
             e.Redo().SkipRedoBytes(6, true);
             return std::string();
         },
         "", 502, 0, 0, 1, "0", 496},
        {"a skip across the two files", kFile1 - 3, false,
         [](CRecoveryEngine& e) {
             e.Redo().SkipRedoBytes(20, true);
             return std::string();
         },
         "", 23, 479, 0, 1, "1", static_cast<std::int64_t>(kFile1 + 17)},
        {"stepping back over a whole block's payload and more", 2 * 496 + 10, false,
         [](CRecoveryEngine& e) {
             e.Redo().UnreadRedoBytes(510, true);
             return std::string();
         },
         "", 498, 4, 0, 1, "0", 492},
        {"the end of ib_logfile0 goes on at byte 12 of ib_logfile1", kFile1, true,
         [](CRecoveryEngine& e) {
             e.Redo().NextRedoLogBlock();
             return std::to_string(e.m_fileLog.Tell());
         },
         "2060", 6, 496, 0, 1, "1", static_cast<std::int64_t>(kFile1)},
        {"a value across the two files", kFile1 - 2, false,
         [](CRecoveryEngine& e) { return BigEndianOf(e.Redo().ReadRedoField(4, true), 4); }, Bytes(kFile1 - 2, 4), 8,
         494, 0, 1, "1", static_cast<std::int64_t>(kFile1 + 2)},
        {"read across the two files, stepped back into ib_logfile0 and read again", kFile1 - 2, false,
         [](CRecoveryEngine& e) {
             const std::uint64_t first = e.Redo().ReadRedoField(4, true);
             e.Redo().UnreadRedoBytes(4, true);
             std::string s = BigEndianOf(first, 4) + e.Redo().m_redoCursor.LogSuffix() +
                             std::to_string(e.Redo().m_redoCursor.BlockOffset());
             return s + BigEndianOf(e.Redo().ReadRedoField(4, true), 4);
         },
         Bytes(kFile1 - 2, 4) + "0500" + Bytes(kFile1 - 2, 4), 8, 494, 0, 1, "1",
         static_cast<std::int64_t>(kFile1 + 2)},
        {"the end of ib_logfile0 after a switch was counted: the block of the next LSN is still ib_logfile1's first",
         kFile1, true,
         [](CRecoveryEngine& e) {
             e.Redo().NextRedoLogBlock();
             return std::string(1, static_cast<char>(e.Redo().ReadRedoByte()));
         },
         Bytes(kFile1, 1), 7, 495, 0, 1, "1", static_cast<std::int64_t>(kFile1 + 1), 1},
        {"the end of ib_logfile1: the stream ends, it does not wrap into ib_logfile0", kStreamSize, true,
         [](CRecoveryEngine& e) {
             e.Redo().NextRedoLogBlock();
             return std::string(1, static_cast<char>(e.Redo().ReadRedoByte()));
         },
         std::string(1, '\0'), 503, -1, 3, 4, "1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRecoveryEngine& e = PlaceAt(c.start, c.atEnd, c.logSwitches);
        EXPECT_EQ(c.op(e), c.value);
        EXPECT_EQ(e.Redo().m_redoCursor.BlockOffset(), c.offset);
        EXPECT_EQ(e.Redo().m_redoCursor.BlockBytesLeft(), c.left);
        EXPECT_EQ(e.Redo().m_redoCursor.BlockSteps(), c.steps);
        EXPECT_EQ(e.Redo().m_redoCursor.BlockIndex(), c.index);
        EXPECT_EQ(e.Redo().m_redoCursor.LogSuffix(), c.suffix);
        EXPECT_EQ(e.Redo().m_redoCursor.BlockOffset() + e.Redo().m_redoCursor.BlockBytesLeft(), 502);
        if (c.next >= 0) {
            EXPECT_FALSE(e.Redo().m_redoCursor.AtStreamEnd());
            EXPECT_EQ(e.Redo().ReadRedoByte(), P(static_cast<std::uint64_t>(c.next)));
        } else {
            EXPECT_TRUE(e.Redo().m_redoCursor.AtStreamEnd());
            EXPECT_EQ(e.Redo().ReadRedoByte(), 0);
            EXPECT_EQ(e.Redo().ReadRedoField(4, true), 0u);
        }
    }
}

// Every read says whether its bytes were in the log: past the end of the stream they read 0 and the read fails,
// a read that runs into the end keeps the bytes before it, and a step back stops at the start of the stream.
TEST_F(RedoCursorTest, ReadsPastTheEndOfTheStreamFail) {
    struct {
        const char* name;
        std::uint64_t start;
        bool atEnd;
        std::function<bool(RedoLogCursor&, std::string&)> op;
        bool inLog;
        std::string value;
    } cases[] = {
        {"a field inside the stream", kStreamSize - 6, false,
         [](RedoLogCursor& c, std::string& v) {
             std::uint64_t n = 0;
             const bool ok = c.ReadRedoField(4, true, n);
             v = BigEndianOf(n, 4);
             return ok;
         },
         true, Bytes(kStreamSize - 6, 4)},
        {"a field that runs into the end keeps its first bytes", kStreamSize - 2, false,
         [](RedoLogCursor& c, std::string& v) {
             std::uint64_t n = 0;
             const bool ok = c.ReadRedoField(4, true, n);
             v = BigEndianOf(n, 4);
             return ok;
         },
         false, Bytes(kStreamSize - 2, 2) + std::string(2, '\0')},
        {"raw bytes that run into the end", kStreamSize - 1, false,
         [](RedoLogCursor& c, std::string& v) { return c.ReadRedoBytes(3, false, v); }, false,
         Bytes(kStreamSize - 1, 1) + std::string(2, '\0')},
        {"a text that runs into the end", kStreamSize - 2, false,
         [](RedoLogCursor& c, std::string& v) { return c.ReadRedoText(5, v); }, false, Bytes(kStreamSize - 2, 2)},
        {"a skip that runs into the end", kStreamSize - 2, false,
         [](RedoLogCursor& c, std::string&) { return c.SkipRedoBytes(4, true); }, false, ""},
        {"the last byte of the stream", kStreamSize - 1, false,
         [](RedoLogCursor& c, std::string& v) {
             std::uint8_t b = 0;
             const bool ok = c.ReadRedoByte(b);
             v = std::string(1, static_cast<char>(b));
             return ok;
         },
         true, Bytes(kStreamSize - 1, 1)},
        {"a byte after the end", kStreamSize, true,
         [](RedoLogCursor& c, std::string& v) {
             std::uint8_t b = 7;
             const bool ok = c.ReadRedoByte(b);
             v = std::string(1, static_cast<char>(b));
             return ok;
         },
         false, std::string(1, '\0')},
        {"a compressed number after the end", kStreamSize, true,
         [](RedoLogCursor& c, std::string& v) {
             std::uint64_t n = 9;
             const bool ok = c.ReadRedoCompressed(n);
             v = std::to_string(n);
             return ok;
         },
         false, "0"},
        {"a flagged field after the end", kStreamSize, true,
         [](RedoLogCursor& c, std::string&) { return c.SkipFlaggedRedoField(); }, false, ""},
        {"a step back inside the stream", 10, false,
         [](RedoLogCursor& c, std::string&) { return c.UnreadRedoBytes(4, true); }, true, ""},
        {"a step back from the first byte of the stream", 0, false,
         [](RedoLogCursor& c, std::string& v) {
             const bool ok = c.UnreadRedoBytes(1, true);
             v = std::to_string(c.BlockOffset());
             return ok;
         },
         false, "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RedoLogCursor& cursor = PlaceAt(c.start, c.atEnd).Redo().m_redoCursor;
        std::string value;
        EXPECT_EQ(c.op(cursor, value), c.inLog);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(RedoCursorTest, TheSwitchToTheSecondFileNamesItEverywhere) {
    CRecoveryEngine& e = PlaceAt(kFile1, true);
    e.Redo().NextRedoLogBlock();
    const std::string second = (m_dir.Path() / "ib_logfile1").string();
    CVelquorApp& app = TheApp();
    EXPECT_EQ(e.Redo().m_redoCursor.LogSwitches(), 1);
    EXPECT_EQ(app.m_strSelectedFile, second);
    EXPECT_EQ(app.m_strRedoLog0Path, second);
    EXPECT_EQ(app.m_strRedoLogCurrent, second);
    EXPECT_EQ(e.m_fileLog.Path().string(), second);
}

TEST_F(RedoCursorTest, WithoutTheSecondFileTheStreamEndsWithTheFirst) {
    std::filesystem::remove(m_dir.Path() / "ib_logfile1");
    CRecoveryEngine& e = PlaceAt(kFile1, true);
    e.Redo().NextRedoLogBlock();
    EXPECT_TRUE(e.Redo().m_redoCursor.AtStreamEnd());
    EXPECT_EQ(e.Redo().m_redoCursor.LogSwitches(), 0);
    EXPECT_EQ(e.Redo().ReadRedoByte(), 0);
    EXPECT_FALSE(e.Redo().RedoBytesLeft());
}

TEST_F(RedoCursorTest, SavedCursorComesBackAcrossTheFileSwitch) {
    CRecoveryEngine& e = PlaceAt(kFile1 - 3, false);
    const RedoCursorState saved = e.Redo().SaveRedoCursor();
    e.Redo().SkipRedoBytes(20, true);
    EXPECT_EQ(e.Redo().m_redoCursor.LogSuffix(), "1");
    e.Redo().RestoreRedoCursor(saved);
    EXPECT_EQ(e.Redo().m_redoCursor.LogSuffix(), "0");
    EXPECT_EQ(e.Redo().ReadRedoBytes(6, true), Bytes(kFile1 - 3, 6));
}

TEST(RedoLogFile, BlockFactsComeFromTheLength) {
    TempDir dir;
    RedoLogBuilder b(2048 + 512 * 1000);
    b.AddGroup(RedoLogBuilder::Filler(100));
    b.WriteTo(dir.Path(), 1);
    CRecoveryEngine& e = FreshEngine(dir.Path());
    ASSERT_TRUE(e.Redo().OpenRedoLogFile((dir / "ib_logfile0").string()));
    EXPECT_EQ(e.Redo().m_redoCursor.FileBlockCount(), 1004u);
    EXPECT_EQ(e.Redo().m_redoCursor.EndPosition(), 2048u + 512 * 1000 - 4);
    EXPECT_EQ(e.Redo().m_redoCursor.BlockBase(), 2048u);
}

// A filed operation names its log file by the file's number; only a number of the group (0 to 99, written as
// RedoFileDigits writes it) is ever made a file name, whatever text a stored state holds. The files of a group
// are listed up to the first one missing.
TEST(RedoLogFile, OnlyTheNumbersOfTheGroupNameAFile) {
    const std::pair<const char*, int> texts[] = {{"0", 0},    {"1", 1},    {"2", 2},  {"10", 10}, {"99", 99},
                                                 {"", -1},    {"00", -1},  {"01", -1}, {"100", -1}, {"-1", -1},
                                                 {"1a", -1},  {" 1", -1},  {"../0", -1}, {"0/", -1}};
    for (const auto& [text, number] : texts) {
        EXPECT_EQ(RedoFileNumberOf(text), number) << "'" << text << "'";
        if (number >= 0) EXPECT_EQ(RedoFileDigits(number), text);
    }
    const std::pair<const char*, const char*> paths[] = {
        {"/d/ib_logfile0", "0"}, {"/d/ib_logfile3", "3"}, {"/d/ib_logfile12", "12"}, {"ib_logfile7", "7"}, {"/d/other1", "1"}};
    for (const auto& [path, suffix] : paths) EXPECT_EQ(RedoLogSuffixOf(path), suffix) << path;

    TempDir dir;
    RedoLogBuilder b(2048 + 512 * 4);
    b.AddGroup(RedoLogBuilder::Filler(100));
    b.WriteTo(dir.Path(), 4);
    const std::string folder = dir.Path().string() + "/";
    EXPECT_EQ(RedoLogFilesOf(folder), (std::vector<std::string>{folder + "ib_logfile0", folder + "ib_logfile1",
                                                                folder + "ib_logfile2", folder + "ib_logfile3"}));
    std::filesystem::remove(dir / "ib_logfile2");  // a gap ends the group
    EXPECT_EQ(RedoLogFilesOf(folder), (std::vector<std::string>{folder + "ib_logfile0", folder + "ib_logfile1"}));
}

TEST(RedoCompressedNumbers, StoredFormsAndSizeTexts) {
    struct {
        std::uint64_t n, stored;
        std::uint8_t len;
    } cases[] = {{100, 100, 1}, {200, 0x80C8, 2}, {300, 0x812C, 2}, {0x4000, 0xC04000, 3}, {20000, 0xC04E20, 3},
                 {0x200000, 0xE0200000, 4}, {0x10000000, 0xF010000000ull, 5}};
    for (const auto& c : cases) {
        std::uint8_t len = 0;
        EXPECT_EQ(EngineRedoPart::EncodeCompressed(c.n, &len), c.stored) << c.n;
        EXPECT_EQ(len, c.len) << c.n;
        EXPECT_EQ(EngineRedoPart::DecodeCompressed(c.stored, c.len), c.n) << c.n;
    }
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(48ull << 20), "48 MB");
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(2ull << 30), "2.00 GB");
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(901ull << 20), "0.88 GB");
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(1536ull << 20), "1.50 GB");
}

}  // namespace
}  // namespace velquor::test

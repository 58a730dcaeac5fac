// The redo cursor and the walk that reads the stream from the cursor's place: reading, skipping and reading again
// across block boundaries and across ib_logfile0 and ib_logfile1, the cursor's own steps and its saved place, on
// logs made by the builder whose every payload byte is known.
#include <gtest/gtest.h>

#include <functional>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "redo/RedoStreamWalk.h"
#include "redo/RedoText.h"

namespace velquor::test {
namespace {

// Four blocks a file keep the block and file boundaries a few indexes apart, so a case can reach
// one with a short read.
constexpr std::uint64_t kBlocksPerFile = 4;
// 2048 bytes stand before the first log block, then four blocks of 512, so a file is 4096 bytes
// long.
constexpr std::uint64_t kFileSize = 2048 + 512 * kBlocksPerFile;
// A block gives 496 of its 512 bytes to the stream, between a 12-byte header and a 4-byte trailer;
// four of them make 1984, so index 1983 is the last byte of ib_logfile0.
constexpr std::uint64_t kFile1 = 496 * kBlocksPerFile;  // stream index of the first byte of ib_logfile1
// Index 3967 is the last byte of the stream and 3968 the first that a read must refuse.
constexpr std::uint64_t kStreamSize = 2 * kFile1;

// The byte at stream index i.
std::uint8_t P(std::uint64_t i) { return static_cast<std::uint8_t>(1 + (i * 37) % 250); }

// The expected text is computed from the index alone, with no thought for blocks or files, so a
// header or trailer byte let into a read shows as a difference.
std::string Bytes(std::uint64_t from, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char>(P(from + static_cast<std::uint64_t>(k))));
    return s;
}

// Gives a test two full log files that carry one stream, and a cursor put at a stream index.
// GoogleTest makes a new fixture for each test, so a test may delete a file without touching the
// next one's.
class RedoCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        RedoLogBuilder b(kFileSize);
        std::string stream;
        // The stream fills the payload of both files exactly, 3968 bytes in 8 blocks, so the end
        // of the stream is the end of the last block of ib_logfile1.
        for (std::uint64_t i = 0; i < kStreamSize; ++i) stream.push_back(static_cast<char>(P(i)));
        b.AddGroup(stream);
        b.WriteTo(m_dir.Path(), 2);
    }

    // An index on a block boundary names two places, and atEnd chooses between them. For 496, true
    // puts the cursor behind the last byte of the first block (offset 502, nothing left), and
    // false on the first payload byte of the second (offset 6, 496 left). With the default
    // logSwitches, a cursor placed in ib_logfile0 starts with no switch counted.
    CRecoveryEngine& PlaceAt(std::uint64_t i, bool atEnd, int logSwitches = -1) {
        return PlaceRedoCursor(m_dir.Path(), kBlocksPerFile, i, atEnd, logSwitches);
    }

    TempDir m_dir;
};

// Where the cursor stands: its block offset and bytes left, its counts and its file, and the stream index of the
// byte a walk reads there next (-1: the stream has ended, the read is refused).
struct CursorPlace {
    // The offset runs 6 behind the byte's position in its block: 6 is byte 12, the first payload
    // byte, 501 is byte 507, the last, and 502 means the payload is used up.
    std::int64_t offset, left;
    // The index is one more than the steps in each expected place here, so a counted move has to
    // change both together.
    int steps, index;
    const char* suffix;
    // When the block is used up this is still the byte a read gets, the first of the next block:
    // offset 502 in the first block goes with 496.
    std::int64_t next;
};

// The cursor's own values are compared first, because the walk opened afterwards reads a byte and
// so moves on from the place under test.
void ExpectCursorAt(RedoLogCursor& cursor, const CursorPlace& want) {
    EXPECT_EQ(cursor.BlockOffset(), want.offset);
    EXPECT_EQ(cursor.BlockBytesLeft(), want.left);
    EXPECT_EQ(cursor.BlockSteps(), want.steps);
    EXPECT_EQ(cursor.BlockIndex(), want.index);
    EXPECT_EQ(cursor.LogSuffix(), want.suffix);
    // Whatever moves the offset must take the same amount from the bytes left: 6 + 496, 501 + 1
    // and 502 + 0 are all the same place rule.
    EXPECT_EQ(cursor.BlockOffset() + cursor.BlockBytesLeft(), 502);
    EXPECT_EQ(cursor.AtStreamEnd(), want.next < 0);
    RedoStreamWalk walk;
    RedoWalkScope scope(walk, cursor);
    std::uint8_t b = 0;
    // The step is asked for uncounted, and it lets a cursor at offset 502 pass this check too: the
    // walk goes into the next block before it takes the byte.
    EXPECT_EQ(walk.ByteAfterStep(false, b), want.next >= 0);
    if (want.next >= 0) {
        // The byte tells the place: the pattern repeats only after 250 indexes, and a slip of a
        // whole block (496) also lands on a different value.
        EXPECT_EQ(b, P(static_cast<std::uint64_t>(want.next)));
    } else {
        EXPECT_TRUE(walk.Cut());
        // A walk that has been cut stays refused; asking for more bytes, counted this time, does
        // not revive it.
        EXPECT_FALSE(walk.Bytes(4, true));
    }
}

// n bytes read by the walk (counted or not); "" when it refused them.
std::string Read(RedoStreamWalk& w, std::size_t n, bool counted) {
    std::string out;
    // A refused read gives an empty text whatever the walk had put in the buffer, so it cannot
    // pass for one of the non-empty values the cases expect.
    return w.Bytes(n, counted, &out) ? out : std::string();
}

// The walk takes the cursor's place over, reads, skips and steps back across block boundaries and into
// ib_logfile1 with the counts of the cursor's steps, and hands the place back to the cursor.
TEST_F(RedoCursorTest, TheWalkReadsSkipsAndRereadsAcrossBoundariesAndHandsThePlaceBack) {
    const struct {
        const char* name;
        std::uint64_t start;
        bool atEnd;
        // Runs while the walk holds the place. It gets the cursor as well, for the case that looks
        // at the cursor before the walk is closed.
        std::function<std::string(RedoStreamWalk&, RedoLogCursor&)> op;
        std::string value;  // what the operation returns
        std::int64_t offset, left;
        // These counts belong to the current file. A counted skip of 20 from index 1981 takes 3
        // bytes from the last block of ib_logfile0 and 17 from ib_logfile1, and ends with steps 0
        // and index 1 again.
        int steps, index;
        const char* suffix;
        std::int64_t next;
    } cases[] = {
        {"an uncounted step at the end of a block goes to the first byte of the next", 496, true,
         [](RedoStreamWalk& w, RedoLogCursor&) {
             // Nothing is read here; the step alone moves the cursor from offset 502 to offset 6
             // of the next block, and being uncounted it leaves steps 0 and index 1.
             w.StepIfUsedUp(false);
             return std::string();
         },
         "", 6, 496, 0, 1, "0", 496},
        {"a counted step raises the counts", 496, true,
         [](RedoStreamWalk& w, RedoLogCursor&) {
             w.StepIfUsedUp(true);
             return std::string();
         },
         "", 6, 496, 1, 2, "0", 496},
        {"stepping back from the first payload byte goes to byte 507 of the block before", 496, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return std::to_string(w.Unread(1, true)); }, "1", 501, 1, 0, 1, "0",
         495},
        {"two skips after stepping back: the second makes a counted step over byte 12 again", 496, false,
         [](RedoStreamWalk& w, RedoLogCursor&) {
             // From offset 6 this goes back to offset 501 with one byte left. The first skip takes
             // that byte and stops at 502 without a step; the second finds the block used up,
             // makes the counted step and takes index 496, which leaves offset 7 and steps 1.
             w.Unread(1, true);
             w.Bytes(1, true);
             w.Bytes(1, true);
             return std::string();
         },
         "", 7, 495, 1, 2, "0", 497},
        {"a 2-byte value with one byte left", 495, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 2, true); }, Bytes(495, 2), 7, 495, 1, 2, "0", 497},
        {"a 3-byte value two bytes before the end", 494, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 3, true); }, Bytes(494, 3), 7, 495, 1, 2, "0", 497},
        {"a value read with no byte left comes whole from the next block", 496, true,
         [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 4, true); }, Bytes(496, 4), 10, 492, 1, 2, "0", 500},
        {"a value that ends at the end of the payload is read whole, uncounted", 492, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 4, false); }, Bytes(492, 4), 502, 0, 0, 1, "0", 496},
        {"an uncounted split read leaves the counters", 494, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 8, false); }, Bytes(494, 8), 12, 490, 0, 1, "0", 502},
        {"a skip of a run-time width across a boundary", 480, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return std::to_string(w.Bytes(30, true)); }, "1", 20, 482, 1, 2, "0",
         510},
        {"stepping back 2 from the first payload byte", 496, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return std::to_string(w.Unread(2, true)); }, "1", 500, 2, 0, 1, "0",
         494},
        {"stepping back 6 at offset 8: two bytes here, four in the block before", 498, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return std::to_string(w.Unread(6, true)); }, "1", 498, 4, 0, 1, "0",
         492},
        {"a split read and a step back of its width return to where it began", 494, false,
         [](RedoStreamWalk& w, RedoLogCursor&) {
             // The read takes 494 and 495, steps, and takes 496 and 497. The step back must lower
             // the counts as well as the offset, otherwise the second read would end with steps 2
             // instead of 1.
             w.Bytes(4, true);
             w.Unread(4, true);
             return Read(w, 4, true);
         },
         Bytes(494, 4), 8, 494, 1, 2, "0", 498},
        {"raw bytes across a boundary", 490, false, [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 10, true); },
         Bytes(490, 10), 10, 492, 1, 2, "0", 500},
        {"raw bytes that end at the end of the payload make no step", 490, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 6, true); }, Bytes(490, 6), 502, 0, 0, 1, "0", 496},
        {"a skip that ends at the end of the payload makes no step", 490, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return std::to_string(w.Bytes(6, true)); }, "1", 502, 0, 0, 1, "0",
         496},
        {"a skip across the two files", kFile1 - 3, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return std::to_string(w.Bytes(20, true)); }, "1", 23, 479, 0, 1, "1",
         static_cast<std::int64_t>(kFile1 + 17)},
        {"stepping back over a whole block's payload and more", 2 * 496 + 10, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return std::to_string(w.Unread(510, true)); }, "1", 498, 4, 0, 1, "0",
         492},
        {"a value across the two files", kFile1 - 2, false,
         [](RedoStreamWalk& w, RedoLogCursor&) { return Read(w, 4, true); }, Bytes(kFile1 - 2, 4), 8, 494, 0, 1, "1",
         static_cast<std::int64_t>(kFile1 + 2)},
        {"read across the two files, stepped back into ib_logfile0 and read again", kFile1 - 2, false,
         [](RedoStreamWalk& w, RedoLogCursor& c) {
             const std::string first = Read(w, 4, true);
             w.Unread(4, true);
             // Hands the walk's place to the cursor before the scope ends, so that the next line
             // can ask the cursor for it. Back at index 1982 the cursor is in file "0" at offset
             // 500, which gives the "0500" in the middle of the expected value.
             w.PlaceCursor();
             return first + c.LogSuffix() + std::to_string(c.BlockOffset()) + Read(w, 4, true);
         },
         Bytes(kFile1 - 2, 4) + "0500" + Bytes(kFile1 - 2, 4), 8, 494, 0, 1, "1",
         static_cast<std::int64_t>(kFile1 + 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cursor is placed anew for each case, so no case depends on where the one before it
        // stopped.
        RedoLogCursor& cursor = PlaceAt(c.start, c.atEnd).Redo().m_redoCursor;
        std::string value;
        {
            // The inner block is needed: the scope hands the place back when it closes, and the
            // checks below it look at the cursor, not the walk.
            RedoStreamWalk walk;
            RedoWalkScope scope(walk, cursor);
            value = c.op(walk, cursor);
        }
        EXPECT_EQ(value, c.value);
        ExpectCursorAt(cursor, {c.offset, c.left, c.steps, c.index, c.suffix, c.next});
    }
}

// The cursor's own step at the end of a block: into the next block, from the end of ib_logfile0 into ib_logfile1
// (however many switches were counted before), and at the end of ib_logfile1 to the end of the stream, never back
// round into ib_logfile0.
TEST_F(RedoCursorTest, TheCursorStepsIntoTheNextBlockAndFile) {
    // The expected places show that the cursor's own step is an uncounted one: from the end of the
    // first block it arrives at offset 6 of the second with steps still 0 and index 1.
    const struct {
        const char* name;
        std::uint64_t start;
        // A count of switches set beforehand. It must not choose the file: with 1 already counted,
        // the end of ib_logfile0 still leads to ib_logfile1.
        int logSwitches;
        std::uint64_t filePosition;  // of the cursor's file after the step
        std::int64_t offset, left;
        int steps, index;
        const char* suffix;
        std::int64_t next;
    } cases[] = {
        {"a step at the end of a block goes to byte 12 of the next", 496, -1, 2048 + 512 + 12, 6, 496, 0, 1, "0", 496},
        {"the end of ib_logfile0 goes on at byte 12 of ib_logfile1", kFile1, -1, 2060, 6, 496, 0, 1, "1",
         static_cast<std::int64_t>(kFile1)},
        {"the end of ib_logfile0 after a switch was counted: the block of the next LSN is still ib_logfile1's first",
         kFile1, 1, 2060, 6, 496, 0, 1, "1", static_cast<std::int64_t>(kFile1)},
        {"the end of ib_logfile1: the stream ends, it does not wrap into ib_logfile0", kStreamSize, -1,
         2048 + 512 * 3 + 508, 502, 0, 3, 4, "1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRecoveryEngine& e = PlaceAt(c.start, true, c.logSwitches);
        e.Redo().NextRedoLogBlock();
        // The position is the offset plus 6 from the start of the block: 2048 + 512 + 12 in the
        // second block, 2048 + 12 = 2060 in the first. At the end of the stream the file stays at
        // byte 508 of its last block, 2048 + 1536 + 508 = 4092.
        EXPECT_EQ(e.m_fileLog.Tell(), c.filePosition);
        ExpectCursorAt(e.Redo().m_redoCursor, {c.offset, c.left, c.steps, c.index, c.suffix, c.next});
    }
}

// A read at the end of the stream is refused and said to be cut there; a step back stops at the start of the
// stream.
TEST_F(RedoCursorTest, ReadsPastTheEndOfTheStreamAreRefused) {
    struct {
        const char* name;
        std::uint64_t start;
        bool atEnd;
        std::function<bool(RedoStreamWalk&, RedoLogCursor&, std::string&)> op;
        // Two separate answers: inLog is what the operation returns, cut says that the end of the
        // stream was the reason. A step back before the first byte is refused without being a cut.
        bool inLog, cut;
        std::string value;
    } cases[] = {
        {"a field inside the stream", kStreamSize - 6, false,
         [](RedoStreamWalk& w, RedoLogCursor&, std::string& v) { return w.Bytes(4, true, &v); }, true, false,
         Bytes(kStreamSize - 6, 4)},
        {"a field that runs into the end", kStreamSize - 2, false,
         [](RedoStreamWalk& w, RedoLogCursor&, std::string&) { return w.Bytes(4, true); }, false, true, ""},
        {"raw bytes that run into the end", kStreamSize - 1, false,
         [](RedoStreamWalk& w, RedoLogCursor&, std::string&) {
             // What a refused read leaves in its output is not checked, so a caller has to go by
             // the returned value.
             std::string bytes;
             return w.Bytes(3, false, &bytes);
         },
         false, true, ""},
        {"the last byte of the stream", kStreamSize - 1, false,
         [](RedoStreamWalk& w, RedoLogCursor&, std::string& v) {
             // Index 3967 is the last byte that can be read; with the case after it, which starts
             // at 3968, it fixes the limit to the byte.
             std::uint8_t b = 0;
             const bool ok = w.ByteAfterStep(false, b);
             v = std::string(1, static_cast<char>(b));
             return ok;
         },
         true, false, Bytes(kStreamSize - 1, 1)},
        {"a byte after the end", kStreamSize, true,
         [](RedoStreamWalk& w, RedoLogCursor&, std::string&) {
             std::uint8_t b = 0;
             return w.ByteAfterStep(false, b);
         },
         false, true, ""},
        {"a step back inside the stream", 10, false,
         [](RedoStreamWalk& w, RedoLogCursor&, std::string&) { return w.Unread(4, true); }, true, false, ""},
        {"a step back from the first byte of the stream", 0, false,
         [](RedoStreamWalk& w, RedoLogCursor& c, std::string& v) {
             // The refused step back must not leave the block: the cursor is still at offset 6, on
             // the first payload byte of ib_logfile0.
             const bool ok = w.Unread(1, true);
             w.PlaceCursor();
             v = std::to_string(c.BlockOffset());
             return ok;
         },
         false, false, "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RedoLogCursor& cursor = PlaceAt(c.start, c.atEnd).Redo().m_redoCursor;
        // Here the walk stays open through the checks, since the cut is asked of the walk itself.
        RedoStreamWalk walk;
        RedoWalkScope scope(walk, cursor);
        std::string value;
        EXPECT_EQ(c.op(walk, cursor, value), c.inLog);
        EXPECT_EQ(walk.Cut(), c.cut);
        EXPECT_EQ(value, c.value);
    }
}

// Into ib_logfile1 by the cursor's step or by a walk's read handed back: the application's paths name it.
TEST_F(RedoCursorTest, TheSwitchToTheSecondFileNamesItEverywhere) {
    // Two ways over the same boundary, which have to leave the same traces in the cursor, the
    // engine and the application.
    const std::pair<const char*, std::function<void(CRecoveryEngine&)>> ways[] = {
        {"the cursor's step", [](CRecoveryEngine& e) { e.Redo().NextRedoLogBlock(); }},
        {"a walk's read",
         [](CRecoveryEngine& e) {
             // The scope closes with the lambda, so the place is back with the cursor before the
             // paths are compared. The cursor starts with nothing left in ib_logfile0, and the
             // three bytes all come from ib_logfile1.
             RedoStreamWalk walk;
             RedoWalkScope scope(walk, e.Redo().m_redoCursor);
             EXPECT_TRUE(walk.Bytes(3, true));
         }},
    };
    for (const auto& [name, move] : ways) {
        SCOPED_TRACE(name);
        // At the end of ib_logfile0, not at the start of ib_logfile1: the switch is still to be
        // made.
        CRecoveryEngine& e = PlaceAt(kFile1, true);
        move(e);
        const std::string second = (m_dir.Path() / "ib_logfile1").string();
        CVelquorApp& app = TheApp();
        EXPECT_EQ(e.Redo().m_redoCursor.LogSwitches(), 1);
        EXPECT_EQ(app.m_strSelectedFile, second);
        // This path follows the switch too and names ib_logfile1 afterwards, although its own name
        // speaks of log 0.
        EXPECT_EQ(app.m_strRedoLog0Path, second);
        EXPECT_EQ(app.m_strRedoLogCurrent, second);
        EXPECT_EQ(e.m_fileLog.Path().string(), second);
    }
}

// The same place and the same step as in the tests that go on into ib_logfile1, but the group has
// one file, so the step must end the stream there.
TEST_F(RedoCursorTest, WithoutTheSecondFileTheStreamEndsWithTheFirst) {
    std::filesystem::remove(m_dir.Path() / "ib_logfile1");
    CRecoveryEngine& e = PlaceAt(kFile1, true);
    e.Redo().NextRedoLogBlock();
    EXPECT_TRUE(e.Redo().m_redoCursor.AtStreamEnd());
    // A switch that found no file is not counted, and the cursor stays on the used-up block with
    // nothing left to read.
    EXPECT_EQ(e.Redo().m_redoCursor.LogSwitches(), 0);
    EXPECT_EQ(e.Redo().m_redoCursor.BlockBytesLeft(), 0);
    RedoStreamWalk walk;
    RedoWalkScope scope(walk, e.Redo().m_redoCursor);
    std::uint8_t b = 0;
    // A walk opened on a cursor already at the end learns of it at its first read, just as at the
    // end of ib_logfile1.
    EXPECT_FALSE(walk.ByteAfterStep(false, b));
    EXPECT_TRUE(walk.Cut());
}

// The saved state has to bring back the file as well as the place in it: the walk between saving
// and restoring leaves the cursor in the other file.
TEST_F(RedoCursorTest, SavedCursorComesBackAcrossTheFileSwitch) {
    CRecoveryEngine& e = PlaceAt(kFile1 - 3, false);
    RedoLogCursor& cursor = e.Redo().m_redoCursor;
    const RedoCursorState saved = e.Redo().SaveRedoCursor();
    {
        // This walk must be closed before the restore; closed later, it would hand its own place
        // back over the restored one.
        RedoStreamWalk walk;
        RedoWalkScope scope(walk, cursor);
        EXPECT_TRUE(walk.Bytes(20, true));
    }
    EXPECT_EQ(cursor.LogSuffix(), "1");
    e.Redo().RestoreRedoCursor(saved);
    EXPECT_EQ(cursor.LogSuffix(), "0");
    RedoStreamWalk walk;
    RedoWalkScope scope(walk, cursor);
    // Three bytes from the end of ib_logfile0 and three from ib_logfile1, so the restored cursor
    // is also shown to make the switch a second time.
    EXPECT_EQ(Read(walk, 6, true), Bytes(kFile1 - 3, 6));
}

TEST(RedoLogFile, BlockFactsComeFromTheLength) {
    TempDir dir;
    // Only 100 bytes are logged into a file of 1000 blocks, so the expected figures can only come
    // from the file's length and not from how far the log was written.
    RedoLogBuilder b(2048 + 512 * 1000);
    b.AddGroup(RedoLogBuilder::Filler(100));
    b.WriteTo(dir.Path(), 1);
    CRecoveryEngine& e = FreshEngine(dir.Path());
    ASSERT_TRUE(e.Redo().OpenRedoLogFile((dir / "ib_logfile0").string()));
    // The count covers the whole file: the 2048 bytes in front are 4 blocks of 512, and 1000 log
    // blocks follow.
    EXPECT_EQ(e.Redo().m_redoCursor.FileBlockCount(), 1004u);
    // The end is where the payload of the last block ends, before its 4-byte trailer: 514048 - 4 =
    // 514044.
    EXPECT_EQ(e.Redo().m_redoCursor.EndPosition(), 2048u + 512 * 1000 - 4);
    EXPECT_EQ(e.Redo().m_redoCursor.BlockBase(), 2048u);
}

// A filed operation names its log file by the file's number; only a number of the group (0 to 99, written as
// RedoFileDigits writes it) is ever made a file name, whatever text a stored state holds. The files of a group
// are listed up to the first one missing.
TEST(RedoLogFile, OnlyTheNumbersOfTheGroupNameAFile) {
    // The text must be exactly the one the number is written as: a leading zero, a sign, a space
    // or anything after the digits gives -1, and so does 100, the first number past the group.
    const std::pair<const char*, int> texts[] = {{"0", 0},    {"1", 1},    {"2", 2},  {"10", 10}, {"99", 99},
                                                 {"", -1},    {"00", -1},  {"01", -1}, {"100", -1}, {"-1", -1},
                                                 {"1a", -1},  {" 1", -1},  {"../0", -1}, {"0/", -1}};
    for (const auto& [text, number] : texts) {
        EXPECT_EQ(RedoFileNumberOf(text), number) << "'" << text << "'";
        // Writing the number back is tried for accepted texts only; -1 is a refusal and has no
        // digits.
        if (number >= 0) {
            EXPECT_EQ(RedoFileDigits(number), text);
        }
    }
    // The suffix is the run of digits at the end of the path, more than one if need be. The name
    // before it is not looked at, as "/d/other1" shows.
    const std::pair<const char*, const char*> paths[] = {
        {"/d/ib_logfile0", "0"}, {"/d/ib_logfile3", "3"}, {"/d/ib_logfile12", "12"}, {"ib_logfile7", "7"}, {"/d/other1", "1"}};
    for (const auto& [path, suffix] : paths) EXPECT_EQ(RedoLogSuffixOf(path), suffix) << path;

    TempDir dir;
    RedoLogBuilder b(2048 + 512 * 4);
    b.AddGroup(RedoLogBuilder::Filler(100));
    b.WriteTo(dir.Path(), 4);
    // The folder ends in a slash here, and the listed paths are expected to be this text with the
    // file name put straight after it.
    const std::string folder = dir.Path().string() + "/";
    EXPECT_EQ(RedoLogFilesOf(folder), (std::vector<std::string>{folder + "ib_logfile0", folder + "ib_logfile1",
                                                                folder + "ib_logfile2", folder + "ib_logfile3"}));
    std::filesystem::remove(dir / "ib_logfile2");  // a gap ends the group
    // ib_logfile3 is still in the folder but is not listed, because the search stops at the
    // missing number 2.
    EXPECT_EQ(RedoLogFilesOf(folder), (std::vector<std::string>{folder + "ib_logfile0", folder + "ib_logfile1"}));
}

// The leading bits of the first byte tell the length, and the number fills the rest: 200 is 0xC8,
// too big for one byte with its top bit clear, so it is stored as 0x8000 + 0xC8 = 0x80C8. 0x4000,
// 0x200000 and 0x10000000 are the first numbers that need 3, 4 and 5 bytes; at 5 bytes the first
// one is a plain 0xF0 before the 4-byte number.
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
        // Decoding is given the length the encoder reported, and must return the number with the
        // length bits taken off.
        EXPECT_EQ(EngineRedoPart::DecodeCompressed(c.stored, c.len), c.n) << c.n;
    }
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(48ull << 20), "48 MB");
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(2ull << 30), "2.00 GB");
    // The text changes to GB before a full gigabyte is reached: 901 / 1024 is 0.8799, rounded to
    // 0.88, while 48 MB stays a whole number of MB.
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(901ull << 20), "0.88 GB");
    EXPECT_EQ(EngineRedoPart::RedoLogSizeText(1536ull << 20), "1.50 GB");
}

}  // namespace
}  // namespace velquor::test

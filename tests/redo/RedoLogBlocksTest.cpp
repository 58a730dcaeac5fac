// The block layer: the blocks of ib_logfile0/1 ordered by LSN from the oldest the log still holds, their payloads
// offered as one stream and every stream position mapped back to its file and offset; on built logs that have
// wrapped round the files at different places, with the checkpoint or the header damaged, and on the real data
// folders, whose stream is compared with the plain block-by-block reading of their ib_logfile0.
#include <gtest/gtest.h>

#include <fstream>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "redo/RedoLogBlocks.h"
#include "redo/RedoLogCursor.h"
#include "redo/RedoRecordWalk.h"
#include "redo/RedoStreamWalk.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

constexpr std::uint64_t kBlocksPerFile = 16;
constexpr std::uint64_t kRingPayload = 2 * kBlocksPerFile * 496;

// A stream of `size` bytes, a record group beginning every 150 bytes, each byte telling its own position.
B BuiltStream(std::uint64_t size) {
    B b(2048 + 512 * kBlocksPerFile);
    b.wraps = true;
    for (std::uint64_t at = 0; at < size; at += 150) {
        std::string bytes;
        for (std::uint64_t i = at; i < std::min(size, at + 150); ++i) bytes += static_cast<char>((i * 7 + i / 251) & 0xFF);
        b.AddGroup(bytes);
    }
    return b;
}

void Overwrite(const std::filesystem::path& file, std::uint64_t at, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(RedoLogBlocks, WrappedLogsAreReadFromTheirOldestBlockInLsnOrder) {
    struct Case {
        const char* name;
        std::uint64_t size;
        std::function<void(const std::filesystem::path&)> damage;
        RedoBlockAnchor anchor;
    };
    const std::string zeros(512, '\0');
    const Case cases[] = {
        {"a log that never wrapped, into ib_logfile1", kRingPayload / 2 + 700, nullptr, RedoBlockAnchor::Checkpoint},
        {"wrapped: the newest blocks at the start of ib_logfile0", kRingPayload + 3 * 496 + 100, nullptr,
         RedoBlockAnchor::Checkpoint},
        {"wrapped: the newest blocks in ib_logfile1", kRingPayload + (kBlocksPerFile + 5) * 496 + 40, nullptr,
         RedoBlockAnchor::Checkpoint},
        {"wrapped twice, the newest block the last of ib_logfile1", 2 * kRingPayload - 50, nullptr,
         RedoBlockAnchor::Checkpoint},
        {"wrapped, the newest block the last of ib_logfile0", kRingPayload + kBlocksPerFile * 496 - 10, nullptr,
         RedoBlockAnchor::Checkpoint},
        {"wrapped, both checkpoints unreadable: the header's start LSN", kRingPayload + 7 * 496 + 3,
         [&](const std::filesystem::path& d) {
             Overwrite(d / "ib_logfile0", 512, zeros);
             Overwrite(d / "ib_logfile0", 1536, zeros);
         },
         RedoBlockAnchor::FileHeader},
        {"wrapped, checkpoints and header unreadable: the blocks' own numbers", kRingPayload + 9 * 496 + 3,
         [&](const std::filesystem::path& d) { Overwrite(d / "ib_logfile0", 0, std::string(2048, '\0')); },
         RedoBlockAnchor::Numbering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const B b = BuiltStream(c.size);
        TempDir dir;
        b.WriteTo(dir.Path());
        if (c.damage) c.damage(dir.Path());
        RedoLogBlocks blocks;
        ASSERT_TRUE(blocks.Open(dir.Path().string()));
        EXPECT_EQ(blocks.Anchor(), c.anchor);
        EXPECT_EQ(blocks.FileCount(), 2u);
        const std::uint64_t kept = b.FirstKeptByte();
        EXPECT_EQ(blocks.Size(), b.Size() - kept);
        std::string all;
        ASSERT_TRUE(blocks.Read(0, static_cast<std::size_t>(blocks.Size()), all));
        EXPECT_TRUE(all == b.Stream().substr(kept)) << "the stream differs";
        for (std::size_t k = 1; k < blocks.BlockCount(); ++k) ASSERT_EQ(blocks.Block(k).lsn, blocks.Block(k - 1).lsn + 512);
        if (c.anchor != RedoBlockAnchor::Numbering) {
            EXPECT_EQ(blocks.Block(0).lsn, b.LsnOf(kept) - 12);
        }
        // Every position back to its file and offset, and from there back to the position.
        for (std::uint64_t pos = 0; pos < blocks.Size(); pos += 37) {
            RedoPlace place;
            ASSERT_TRUE(blocks.PlaceOf(pos, place));
            const B::Place want = b.PlaceOf(kept + pos);
            ASSERT_EQ(place, (RedoPlace{want.file, want.offset})) << pos;
            std::uint64_t back = 0;
            ASSERT_TRUE(blocks.PositionOf(place, back));
            ASSERT_EQ(back, pos);
            // Found from any block to start at, near or far, the place is the same.
            std::size_t k = 0;
            ASSERT_TRUE(blocks.PlaceOf(pos, place, &k));
            for (const std::size_t near : {std::size_t{0}, k > 0 ? k - 1 : k, k, k + 1 < blocks.BlockCount() ? k + 1 : k,
                                           blocks.BlockCount() - 1}) {
                RedoPlace from;
                std::size_t found = 0;
                ASSERT_TRUE(blocks.PlaceNear(pos, near, from, &found)) << pos << " from block " << near;
                ASSERT_EQ(from, (RedoPlace{want.file, want.offset})) << pos << " from block " << near;
                ASSERT_EQ(found, k);
            }
        }
        // The first byte of each block found from the block before it, whose bytes a walk has just used up.
        for (std::size_t k = 1; k < blocks.BlockCount(); ++k) {
            const std::uint64_t first = blocks.Block(k).payloadStart;
            if (first >= blocks.Size()) break;
            RedoPlace place;
            ASSERT_TRUE(blocks.PlaceNear(first, k - 1, place));
            const B::Place want = b.PlaceOf(kept + first);
            ASSERT_EQ(place, (RedoPlace{want.file, want.offset})) << "block " << k;
        }
        // Reads are bounded: past the end they fail and give nothing.
        std::string tail;
        EXPECT_TRUE(blocks.Read(blocks.Size() - 5, 5, tail));
        EXPECT_EQ(tail, b.Stream().substr(b.Size() - 5));
        std::string past = "x";
        EXPECT_FALSE(blocks.Read(blocks.Size() - 5, 6, past));
        EXPECT_EQ(past, "x");
        RedoPlace none;
        EXPECT_FALSE(blocks.PlaceOf(blocks.Size(), none));
        EXPECT_FALSE(blocks.PlaceNear(blocks.Size(), blocks.BlockCount() - 1, none));
        std::uint64_t pos = 0;
        EXPECT_FALSE(blocks.PositionOf({0, 100}, pos));           // the file header
        EXPECT_FALSE(blocks.PositionOf({0, 2048 + 510}, pos));    // a trailer
    }
}

TEST(RedoLogBlocks, TheRealLogsAreTheirBlocksFromTheFirstOnAsTheCheckpointPlacesThem) {
    const struct {
        const char* archive;
        const char* folder;
        std::uint64_t checkpointLsn;  // the newer of the two checkpoints
        std::uint64_t blocks;         // blocks written
    } logs[] = {
        {"mysql-5.7.17-initialized.tar.gz", "data", 2762464, 5379},
        {"mysql-5.6.40-dml-killed.tar.gz", "data-killed", 1719510, 3342},
        {"mysql-5.6.40-dml-clean.tar.gz", "data-clean", 1719520, 3342},
        {"mysql-5.7.22-dml-killed.tar.gz", "data-killed", 1403855, 2725},
        {"mysql-5.7.22-dml-clean.tar.gz", "data-clean", 1404544, 2727},
    };
    for (const auto& l : logs) {
        SCOPED_TRACE(l.archive);
        const std::filesystem::path* data = RealDataFolder(l.archive, l.folder);
        if (!data) GTEST_SKIP() << "the data folder fixtures are absent";
        RedoLogBlocks blocks;
        ASSERT_TRUE(blocks.Open(data->string()));
        EXPECT_EQ(blocks.Anchor(), RedoBlockAnchor::Checkpoint);
        EXPECT_EQ(blocks.CheckpointLsn(), l.checkpointLsn);
        EXPECT_EQ(blocks.BlockCount(), l.blocks);
        ASSERT_GT(blocks.BlockCount(), 0u);
        EXPECT_EQ(blocks.Block(0).file, 0);
        EXPECT_EQ(blocks.Block(0).index, 0u);
        EXPECT_EQ(blocks.Block(0).lsn, 8704u);
        const std::string plain = RedoPayloadStream(ReadWholeFile(*data / "ib_logfile0"));
        std::string all;
        ASSERT_TRUE(blocks.Read(0, static_cast<std::size_t>(blocks.Size()), all));
        EXPECT_EQ(all.size(), plain.size());
        EXPECT_TRUE(all == plain);
    }
}

// A damaged log: an ib_logfile0 cut short keeps the blocks of ib_logfile1 where the group's size puts them (the
// files of a group are of one size), and the walk counts the blocks cut and missing; a block whose checksum fails
// is read as it stands and counted for its file. The real logs' blocks all pass (CRC-32C on 5.7, the older sum
// on 5.6).
TEST(RedoLogBlocks, ACutOrDamagedFileIsReadAsFarAsItGoesAndCounted) {
    const B b = BuiltStream(kRingPayload / 2 + 3 * 496 + 20);  // into the fourth block of ib_logfile1
    TempDir whole, cut, flipped;
    b.WriteTo(whole.Path());
    b.WriteTo(cut.Path());
    b.WriteTo(flipped.Path());
    std::filesystem::resize_file(cut.Path() / "ib_logfile0", 2048 + 512 * 10);
    const std::uint64_t flip = 2048 + 512 + 100;  // a byte of the second block of ib_logfile1
    Overwrite(flipped.Path() / "ib_logfile1", flip,
              std::string(1, static_cast<char>(~ReadWholeFile(flipped.Path() / "ib_logfile1")[flip])));
    RedoLogBlocks all, short0;
    ASSERT_TRUE(all.Open(whole.Path().string()));
    ASSERT_TRUE(short0.Open(cut.Path().string()));
    EXPECT_EQ(short0.GroupFileBlocks(), kBlocksPerFile);
    EXPECT_EQ(short0.FileBlocks(0), 10u);
    // Every block of ib_logfile1 keeps its LSN; of ib_logfile0 the first ten are left.
    std::vector<std::pair<int, std::uint64_t>> want, got;
    for (std::size_t k = 0; k < all.BlockCount(); ++k)
        if (all.Block(k).file == 1 || all.Block(k).index < 10) want.emplace_back(all.Block(k).file, all.Block(k).lsn);
    for (std::size_t k = 0; k < short0.BlockCount(); ++k) got.emplace_back(short0.Block(k).file, short0.Block(k).lsn);
    EXPECT_EQ(got, want);

    const RedoRecordWalk w = WalkRedoRecords(whole.Path().string()), c = WalkRedoRecords(cut.Path().string()),
                         f = WalkRedoRecords(flipped.Path().string());
    EXPECT_EQ(w.badChecksums, (std::vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(w.blocksCut, (std::vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(w.blocksMissing, 0u);
    EXPECT_EQ(c.blocksCut, (std::vector<std::uint64_t>{kBlocksPerFile - 10, 0}));
    EXPECT_EQ(c.blocksMissing, kBlocksPerFile - 10);
    EXPECT_EQ(f.badChecksums, (std::vector<std::uint64_t>{0, 1}));

    const struct {
        const char* archive;
        const char* folder;
    } real[] = {{"mysql-5.6.40-dml2-killed.tar.gz", "data-killed"}, {"mysql-5.7.22-dml2-killed.tar.gz", "data-killed"},
                {"mysql-5.7.17-initialized.tar.gz", "data"}};
    for (const auto& r : real) {
        SCOPED_TRACE(r.archive);
        const std::filesystem::path* data = RealDataFolder(r.archive, r.folder);
        if (!data) GTEST_SKIP() << "the data folder fixtures are absent";
        const RedoRecordWalk walk = WalkRedoRecords(data->string());
        ASSERT_FALSE(walk.badChecksums.empty());
        for (const std::uint64_t n : walk.badChecksums) EXPECT_EQ(n, 0u);
        EXPECT_EQ(walk.blocksMissing, 0u);
    }
}

// The big-endian value of a walk's next n bytes; 0 when it refused them.
std::uint64_t ReadField(RedoStreamWalk& walk, std::size_t n) {
    std::string bytes;
    if (!walk.Bytes(n, true, &bytes)) return 0;
    std::uint64_t v = 0;
    for (const char c : bytes) v = (v << 8) | static_cast<std::uint8_t>(c);
    return v;
}

std::uint64_t ReadByte(RedoStreamWalk& walk) {
    std::uint8_t b = 0;
    return walk.ByteAfterStep(false, b) ? b : 0x100;
}

// A walk from the cursor's place over a group of two, three or four files that has wrapped: it goes on from the end
// of each file into the next one and from the end of the last file back into ib_logfile0, a field across either
// point is read whole, a step back over it returns into the file before, the oldest block has nothing before it,
// and the newest block ends the stream. The cursor takes the walk's place back, in the file the walk ended in.
TEST(RedoLogBlocks, TheWalkReadsAWrappedLogAcrossTheEndOfEveryFile) {
    for (int files : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        const std::uint64_t ring = static_cast<std::uint64_t>(files) * kBlocksPerFile * 496;
        const std::uint64_t perFile = kBlocksPerFile * 496;
        const B b = BuiltStream(ring + 3 * 496 + 100);
        TempDir dir;
        b.WriteTo(dir.Path(), files);
        const std::uint64_t wrap = ring;  // stream byte at byte 12 of ib_logfile0's first block
        const std::uint64_t kept = b.FirstKeptByte(files);
        const std::string last = std::to_string(files - 1);
        auto byte = [&](std::uint64_t i) { return static_cast<std::uint8_t>(b.Stream()[i]); };
        auto field = [&](std::uint64_t i) {
            std::uint64_t v = 0;
            for (int k = 0; k < 4; ++k) v = (v << 8) | byte(i + static_cast<std::uint64_t>(k));
            return v;
        };
        struct Case {
            std::string name;
            std::uint64_t start;
            bool atEnd;
            std::function<std::uint64_t(RedoStreamWalk&)> op;
            std::uint64_t value;
            std::string suffix;
        };
        std::vector<Case> cases = {
            {"a step at the end of the last file goes to ib_logfile0's first block", wrap, true, ReadByte, byte(wrap),
             "0"},
            {"a field across the wrap point", wrap - 2, false, [](RedoStreamWalk& w) { return ReadField(w, 4); },
             field(wrap - 2), "0"},
            {"read across the wrap point, stepped back into the last file", wrap - 2, false,
             [](RedoStreamWalk& w) {
                 ReadField(w, 4);
                 w.Unread(4, true);
                 return ReadByte(w);
             },
             byte(wrap - 2), last},
            {"the oldest block: a step back stays on its first byte", kept, false,
             [](RedoStreamWalk& w) {
                 EXPECT_FALSE(w.Unread(1, true));
                 return ReadByte(w);
             },
             byte(kept), "0"},
        };
        for (int f = 1; f < files; ++f) {
            const std::uint64_t end = static_cast<std::uint64_t>(f) * perFile;  // byte 12 of ib_logfile<f>'s first block
            const std::string here = std::to_string(f), before = std::to_string(f - 1);
            cases.push_back({"a step at the end of ib_logfile" + before, end, true, ReadByte, byte(end), here});
            cases.push_back({"a field across the end of ib_logfile" + before, end - 3, false,
                             [](RedoStreamWalk& w) { return ReadField(w, 4); }, field(end - 3), here});
            cases.push_back({"a field across the end of ib_logfile" + before + ", stepped back over", end - 1, false,
                             [](RedoStreamWalk& w) {
                                 ReadField(w, 4);
                                 w.Unread(4, true);
                                 return ReadByte(w);
                             },
                             byte(end - 1), before});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_LT(c.start, ring + 1);  // where the stream index is the place of the lap that holds it
            RedoLogCursor& cursor = PlaceRedoCursor(dir.Path(), kBlocksPerFile, c.start, c.atEnd).Redo().m_redoCursor;
            {
                RedoStreamWalk walk;
                RedoWalkScope scope(walk, cursor);
                EXPECT_EQ(c.op(walk), c.value);
                EXPECT_FALSE(walk.AtEnd());
            }
            EXPECT_EQ(cursor.LogSuffix(), c.suffix);
            EXPECT_EQ(cursor.RedoFileNumber(), std::stoi(c.suffix));
            EXPECT_EQ(cursor.FileOrdinal(), std::stoi(c.suffix));
            EXPECT_FALSE(cursor.AtStreamEnd());
        }
        // The newest block is the last: the stream ends after it.
        const std::uint64_t newest = b.Size() - 1;
        ASSERT_EQ(b.PlaceOf(newest, files).file, 0);
        CRecoveryEngine& e = FreshEngine(dir.Path());
        ASSERT_TRUE(e.Redo().OpenRedoLogFile((dir.Path() / "ib_logfile0").string()));
        const B::Place p = b.PlaceOf(newest, files);
        RedoCursorState s = e.Redo().SaveRedoCursor();
        s.blockOrigin = p.offset - (p.offset - 2048) % 512 + 6;
        s.stepPos = p.offset;
        s.pos = p.offset;
        e.Redo().RestoreRedoCursor(s);
        e.Redo().RecomputeBlockOffset();
        {
            RedoStreamWalk walk;
            RedoWalkScope scope(walk, e.Redo().m_redoCursor);
            EXPECT_EQ(ReadByte(walk), byte(newest));
            EXPECT_FALSE(walk.BytesLeft());
            EXPECT_EQ(ReadByte(walk), 0x100u);
            EXPECT_TRUE(walk.AtEnd());
            EXPECT_TRUE(walk.Cut());
        }
        EXPECT_TRUE(e.Redo().m_redoCursor.AtStreamEnd());
        ResetApp();
    }
}

// Puts a cursor, once opened on a log file of the layer's folder, on stream byte `pos` of the layer, with the counts
// of a step onto its block.
bool PlaceCursor(RedoLogCursor& cursor, const RedoLogBlocks& blocks, std::uint64_t pos) {
    RedoPlace place;
    std::size_t k = 0;
    if (!blocks.PlaceOf(pos, place, &k)) return false;
    const RedoBlockPlace& block = blocks.Block(k);
    const int steps = static_cast<int>(block.index);
    return cursor.PlaceInBlock(block, pos - block.payloadStart, steps, steps + 1, false);
}

// A walk from the place of a cursor by itself reads what the block layer's stream holds, from positions on both
// sides of block boundaries, across ib_logfile0's end into ib_logfile1 and across the ring's wrap back into
// ib_logfile0; a field is the stream's bytes big-endian, and the cursor's saved place read again gives the same
// bytes.
TEST(RedoLogBlocks, AWalkFromACursorOfItsOwnReadsTheBytesOfTheStream) {
    TempDir built;
    BuiltStream(kRingPayload + 3 * 496 + 100).WriteTo(built.Path());
    const struct {
        const char* name;
        std::filesystem::path folder;
    } logs[] = {
        {"a wrapped built log", built.Path()},
        {"the real 5.7.22 log", RealDataFolder("mysql-5.7.22-dml-clean.tar.gz", "data-clean")
                                    ? *RealDataFolder("mysql-5.7.22-dml-clean.tar.gz", "data-clean")
                                    : std::filesystem::path()},
    };
    for (const auto& l : logs) {
        SCOPED_TRACE(l.name);
        if (l.folder.empty()) GTEST_SKIP() << "the data folder fixtures are absent";
        RedoLogBlocks blocks;
        ASSERT_TRUE(blocks.Open(l.folder.string()));
        ASSERT_GT(blocks.BlockCount(), 8u);
        // The newest block may be written in part: reads end before it.
        const std::uint64_t end = blocks.Block(blocks.BlockCount() - 1).payloadStart;
        // Positions around every block start where the file or the file offset does not go on by one block,
        // and around every 7th block start elsewhere (every one of a small log).
        std::vector<std::uint64_t> starts;
        for (std::size_t k = 1; k < blocks.BlockCount(); ++k) {
            const RedoBlockPlace& here = blocks.Block(k);
            const RedoBlockPlace& prev = blocks.Block(k - 1);
            if (here.file != prev.file || here.index != prev.index + 1 || k % 7 == 0 ||
                blocks.BlockCount() < 100) starts.push_back(here.payloadStart);
        }
        // A cursor of its own: no engine, no application object.
        RedoLogCursor cursor;
        ASSERT_TRUE(cursor.OpenRedoLogFile(blocks.FilePath(0)));
        int placesRead = 0;
        int acrossFiles = 0;
        for (const std::uint64_t start : starts) {
            for (const std::uint64_t back : {0, 1, 2, 3, 8, 17, 40}) {
                const std::uint64_t pos = start - back;
                const auto width = static_cast<std::size_t>(back) + 5;
                if (pos + 2 * width > end) continue;
                std::string truth;
                ASSERT_TRUE(blocks.Read(pos, 2 * width, truth));
                ASSERT_TRUE(PlaceCursor(cursor, blocks, pos)) << pos;
                RedoPlace first, last;
                blocks.PlaceOf(pos, first);
                blocks.PlaceOf(pos + 2 * width - 1, last);
                if (first.file != last.file) ++acrossFiles;
                const RedoCursorState saved = cursor.SaveRedoCursor();
                {
                    RedoStreamWalk walk;
                    RedoWalkScope scope(walk, cursor);
                    std::string bytes;
                    EXPECT_TRUE(walk.Bytes(width, false, &bytes)) << pos;
                    EXPECT_EQ(bytes, truth.substr(0, width)) << pos;
                    std::uint64_t expected = 0;
                    for (std::size_t i = 0; i < std::min<std::size_t>(width, 8); ++i)
                        expected = (expected << 8) | static_cast<std::uint8_t>(truth[width + i]);
                    EXPECT_EQ(ReadField(walk, std::min<std::size_t>(width, 8)), expected) << pos;
                    EXPECT_FALSE(walk.AtEnd());
                }
                EXPECT_FALSE(cursor.AtStreamEnd());
                cursor.RestoreRedoCursor(saved);
                RedoStreamWalk walk;
                RedoWalkScope scope(walk, cursor);
                std::string again;
                for (std::size_t i = 0; i < width; ++i) again.push_back(static_cast<char>(ReadByte(walk)));
                EXPECT_EQ(again, truth.substr(0, width)) << pos;
                ++placesRead;
            }
        }
        EXPECT_GT(placesRead, 200);
        if (l.folder == built.Path()) {
            EXPECT_GE(acrossFiles, 2);  // into ib_logfile1 and back round into ib_logfile0
        }
    }
}

}  // namespace
}  // namespace velquor::test

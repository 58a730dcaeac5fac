// The record walk: every record parsed to its end, and the undo records a rollback took off their undo page
// again (the page's free offset written back over them), on built logs and on the real data folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "redo/RedoRecordWalk.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

// The places of the undo insert records the walk saw, in place order.
std::vector<RedoPlace> UndoPlaces(const RedoRecordWalk& walk) {
    std::vector<RedoPlace> places;
    for (const RedoUndoHead& h : walk.undoHeads) places.push_back(h.place);
    std::sort(places.begin(), places.end());
    return places;
}

// The records of an undo page's life, as the server writes them (the single-record flag set).
std::string UndoInit(std::uint32_t page) { return "\x96" + B::Compressed(0) + B::Compressed(page) + B::Compressed(1); }
std::string HeaderReuse(std::uint32_t page, std::uint64_t trx) {
    return "\x98" + B::Compressed(0) + B::Compressed(page) + B::U64Compressed(trx);
}
std::string HeaderCreate(std::uint32_t page, std::uint64_t trx) {
    return "\x99" + B::Compressed(0) + B::Compressed(page) + B::U64Compressed(trx);
}
// MLOG_2BYTES at `offset` of the page.
std::string Write2(std::uint32_t page, std::uint16_t offset, std::uint32_t value) {
    return "\x82" + B::Compressed(0) + B::Compressed(page) + B::BigEndian(offset, 2) + B::Compressed(value);
}
// An insert undo record of `size` bytes in all, as it sits in the page (its two offsets included).
std::string UndoOf(std::uint64_t undoNo, std::size_t size) {
    std::string r = B::InsertUndo(undoNo, 600, {B::BigEndian(0x80000000u | static_cast<std::uint32_t>(undoNo), 4)});
    r.resize(size - 4, '\x01');
    return r;
}

struct Log {
    B b{2048 + 512 * 8};
    std::vector<RedoPlace> all;  // every undo insert written
    RedoPlace Add(const std::string& group) {
        const B::Place p = b.PlaceOf(b.Size());
        b.AddGroup(group);
        return {p.file, p.offset};
    }
    RedoPlace Undo(std::uint32_t page, std::uint64_t undoNo, std::size_t size) {
        all.push_back(Add(B::UndoInsertRecord(page, UndoOf(undoNo, size))));
        return all.back();
    }
};

TEST(RecordWalk, TakesTheUndoRecordsARollbackWroteTheUndoPageBackOver) {
    Log log;
    // Insert undo page 300: a committed transaction, then one rolled back whole.
    log.Add(UndoInit(300));
    log.Add(HeaderReuse(300, 0x501));  // its records from 132 on
    log.Undo(300, 1, 14);
    log.Undo(300, 2, 16);
    log.Add(HeaderReuse(300, 0x502));
    const RedoPlace c = log.Undo(300, 1, 14);  // 132
    const RedoPlace d = log.Undo(300, 2, 16);  // 146
    log.Add(Write2(300, 42, 132));
    // Update undo page 301: a header made after another log's (the free offset moved on over its XID space),
    // a statement rolled back to its savepoint: the second record only.
    log.Add(UndoInit(301));
    log.Add(HeaderCreate(301, 0x503));  // 56 + 46 = 102
    log.Add(Write2(301, 42, 240));      // forward: no rollback
    log.Undo(301, 1, 20);               // 240
    const RedoPlace g = log.Undo(301, 2, 30);  // 260, across blocks
    log.Add(B::Filler(600));
    log.Add(Write2(301, 42, 260));
    // Byte 42 of a page that holds no undo records (an index page's PAGE_N_HEAP) means nothing here.
    log.Add(Write2(77, 42, 2));
    // A page made into an index page again: its former undo records are not the ones a later write names.
    log.Add(UndoInit(302));
    log.Undo(302, 1, 14);
    log.Add("\xa5" + B::Compressed(0) + B::Compressed(302));  // MLOG_COMP_PAGE_CREATE
    log.Add(Write2(302, 42, 56));
    // On into ib_logfile1: a transaction rolled back there.
    while (log.b.PlaceOf(log.b.Size()).file == 0) log.Add(B::Filler(480));
    log.Add(HeaderReuse(300, 0x504));
    const RedoPlace h = log.Undo(300, 1, 14);
    log.Add(Write2(300, 42, 132));
    log.Undo(300, 1, 14);  // the next transaction's, kept

    TempDir dir;
    log.b.WriteTo(dir.Path(), 2);
    const RedoRecordWalk walk = WalkRedoRecords(dir.Path().string());
    EXPECT_TRUE(walk.read);
    EXPECT_EQ(walk.lostRuns, 0u);
    EXPECT_EQ(UndoPlaces(walk), log.all);
    EXPECT_EQ(walk.rolledBack, (std::set<RedoPlace>{c, d, g, h}));
    EXPECT_EQ(h.file, 1);
}

TEST(RecordWalk, GoesOnAtTheNextRecordGroupAfterARecordItCannotRead) {
    Log log;
    log.Add(UndoInit(300));
    log.Add(HeaderReuse(300, 0x501));
    log.Add(std::string("\x7e\x00\x01", 3));  // no record type of the log
    log.Add(B::Filler(600));
    log.Add(HeaderReuse(300, 0x502));
    const RedoPlace c = log.Undo(300, 1, 14);
    log.Add(Write2(300, 42, 132));
    TempDir dir;
    log.b.WriteTo(dir.Path(), 2);
    const RedoRecordWalk walk = WalkRedoRecords(dir.Path().string());
    EXPECT_EQ(walk.lostRuns, 1u);
    EXPECT_EQ(walk.rolledBack, (std::set<RedoPlace>{c}));
}

TEST(RecordWalk, ReadsNothingWhereNoLogIs) {
    TempDir dir;
    const RedoRecordWalk walk = WalkRedoRecords(dir.Path().string());
    EXPECT_FALSE(walk.read);
    EXPECT_TRUE(walk.undoHeads.empty());
}

// The real logs parse to their end without a record misread; each DML session rolled back one transaction of
// an INSERT and a DELETE, and nothing else was undone in it.
TEST(RecordWalk, RealLogsParseWholeAndShowTheOneRolledBackTransaction) {
    const auto fixtures = FixturesDir();
    if (!fixtures) GTEST_SKIP() << "the fixtures are absent";
    for (const auto& [archive, folder, undone] : std::vector<std::tuple<std::string, std::string, std::size_t>>{
             {"mysql-5.6.40-dml-killed.tar.gz", "data-killed", 2}, {"mysql-5.6.40-dml-clean.tar.gz", "data-clean", 2},
             {"mysql-5.7.22-dml-killed.tar.gz", "data-killed", 2}, {"mysql-5.7.22-dml-clean.tar.gz", "data-clean", 2}}) {
        SCOPED_TRACE(archive);
        TempDir dir;
        if (!ExtractTarGz(*fixtures / "datadir" / archive, dir.Path())) GTEST_SKIP() << archive << " is absent";
        const RedoRecordWalk walk = WalkRedoRecords((dir.Path() / folder).string());
        EXPECT_EQ(walk.lostRuns, 0u);
        EXPECT_GT(walk.records, 100000u);
        EXPECT_EQ(walk.rolledBack.size(), undone);
        // The undone records are undo records the walk saw (which rows they are the pass tests show).
        const std::vector<RedoPlace> places = UndoPlaces(walk);
        for (const RedoPlace& p : walk.rolledBack)
            EXPECT_TRUE(std::binary_search(places.begin(), places.end(), p));
    }
}

}  // namespace
}  // namespace velquor::test

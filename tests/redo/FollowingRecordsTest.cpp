// The search for an insert record that does not follow its undo record, on logs made by the builder: what a page
// split and other mini-transactions put between the two, every way a record may be laid out when it is found
// there, records that must not be taken for the row, and the ends of the search.
#include <gtest/gtest.h>

#include <functional>

#include "InsertPathTestSupport.h"

namespace velquor::test {
namespace {

constexpr std::uint64_t kTableId = 650;
constexpr std::uint32_t kLeaf = 3, kNewLeaf = 7, kParent = 4;

// What a page split logs before the row's record, in the row's mini-transaction: the new page's allocation and
// creation, the records copied on to it, and the new page's node pointer in the parent page (a compact insert
// record of the same index, on a page that is not a leaf).
std::string PageSplit(const Table& t, const std::vector<B::CompactRec>& moved, std::int32_t firstMovedKey) {
    std::string s = B::Filler(18);
    s += '\x3a' + B::Compressed(9) + B::Compressed(kNewLeaf);  // MLOG_COMP_PAGE_CREATE
    s += B::ListEndCopyCreated(9, kNewLeaf, t.Fields(), 1, moved);
    s += B::CompactInsert(9, kParent, t.Fields(), 1, 99, B::NodePointerRecord("", Int(firstMovedKey), kNewLeaf), 0, true, false);
    return s;
}

// The rows of the cases: (id, name, qty) with id the key.
const Table kRows{{IntColumn("id")}, {Varchar("name", 20), NullableInt("qty")}};

struct Layout {
    const char* what;
    std::function<void(InsertLog&)> build;  // appends everything after the first row's insert
    std::vector<std::size_t> rowOps;        // the operations that are inserts of the rows read
    std::vector<std::vector<std::string>> rows;
};

// The row's records, each inserted after the one before it. Record 1 goes straight after its undo record.
B::CompactRec Row(int id, const std::string& name, int qty, std::uint32_t undoPage = 300) {
    return kRows.Record({{Int(id)}}, {{name}, {Int(qty)}}, static_cast<std::uint16_t>(id + 1), 0x700, undoPage);
}

std::string RowInsert(const B::CompactRec& rec, const B::CompactRec& before, std::uint32_t page, bool single = false) {
    return B::CompactInsert(9, page, kRows.Fields(), 1, 130, rec, B::MismatchIndex(rec, before), true, single);
}

std::unique_ptr<Decoded> FirstRowThen(InsertLog& log, const std::function<void(InsertLog&)>& rest) {
    log.Add(0, {Int(1)}, B::CompactInsert(9, kLeaf, kRows.Fields(), 1, 99, Row(1, "apple", 10)));
    rest(log);
    return ReadAll(log, kRows);
}

// Every way the log may lie between an insert's undo record and its insert record: the row is found and read,
// and the record taken is the one of the row.
TEST(RedoFollowingRecords, TheRowsRecordIsFoundWhateverLiesBeforeIt) {
    const auto r1 = Row(1, "apple", 10), r2 = Row(2, "melon", 20);
    const std::vector<std::string> row2 = {"2", "melon", "20"};
    std::size_t at = 0;  // the stream index of the row's record
    auto split = [&](InsertLog& log, std::uint64_t undoNo, const std::string& between = std::string()) {
        log.ops.push_back(log.size);
        log.Group(B::UndoInsertRecord(300, B::InsertUndo(undoNo, kTableId, {Int(2)})));
        log.Group(PageSplit(kRows, {r1}, 1) + between);
        at = log.size;
        log.Group(RowInsert(r2, r1, kNewLeaf) + "\x1f");
    };
    const std::vector<Layout> layouts = {
        {"a page split in a continuing transaction", [&](InsertLog& log) { split(log, 1); }, {1}, {row2}},
        {"a page split in a new transaction", [&](InsertLog& log) { split(log, 0); }, {1}, {row2}},
        {"a page split whose first byte ends its block",
         [&](InsertLog& log) {
             log.PlaceNext(B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, {Int(2)})).size(), 1);
             split(log, 1);
         },
         {1}, {row2}},
        {"the row's record across a block boundary",
         [&](InsertLog& log) {
             log.ops.push_back(log.size);
             log.Group(B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, {Int(2)})));
             log.Group(PageSplit(kRows, {r1}, 1));
             log.PlaceNext(9, 3);
             at = log.size;
             log.Group(RowInsert(r2, r1, kNewLeaf) + "\x1f");
         },
         {1}, {row2}},
        {"the row's record in ib_logfile1", [&](InsertLog& log) { split(log, 1, B::Filler(1700)); }, {1}, {row2}},
        {"an undo record not alone in its mini-transaction",
         [&](InsertLog& log) {
             std::string undo = B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, {Int(2)}));
             undo[0] = 0x14;
             log.ops.push_back(log.size);
             log.Group(undo + "\x1f");
             log.Group(PageSplit(kRows, {r1}, 1));
             at = log.size;
             log.Group(RowInsert(r2, r1, kNewLeaf) + "\x1f");
         },
         {1}, {row2}},
        {"the node pointer right after the undo record",
         [&](InsertLog& log) {
             log.ops.push_back(log.size);
             log.Group(B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, {Int(2)})));
             log.Group(B::CompactInsert(9, kParent, kRows.Fields(), 1, 99, B::NodePointerRecord("", Int(2), kNewLeaf)));
             at = log.size;
             log.Group(RowInsert(r2, r1, kNewLeaf, true));
         },
         {1}, {row2}},
        {"another table's insert, another row's and the row's key on another undo page before it",
         [&](InsertLog& log) {
             const Table other{{Varchar("code", 10, false)}, {IntColumn("n")}};
             std::string between = B::CompactInsert(11, 3, other.Fields(), 1, 99, other.Record({{"zz"}}, {{Int(2)}}, 2));
             between += RowInsert(Row(3, "plum", 30), r1, kLeaf, true);
             between += RowInsert(Row(2, "melon", 20, 301), r1, kLeaf, true);
             split(log, 1, between);
         },
         {1}, {row2}},
        {"a record of the row's key and undo page with the status of a node pointer before it",
         [&](InsertLog& log) {
             B::CompactRec pointer = r2;
             pointer.bytes[pointer.extraSize - 3] = static_cast<char>(pointer.bytes[pointer.extraSize - 3] | 1);
             split(log, 1, RowInsert(pointer, r1, kParent, true));
         },
         {1}, {row2}},
        {"damaged bytes with the heads of insert records of the table's index among them",
         [&](InsertLog& log) {
             // The head of an insert record of the index (type, space, page, field counts, the fields), then
             // whatever bytes: each head is probed and read on into the bytes that follow it.
             std::string head = std::string("\x26", 1) + B::Compressed(9) + B::Compressed(kNewLeaf) + B::BigEndian(5, 2) +
                                B::BigEndian(1, 2);
             for (std::uint16_t f : kRows.Fields()) head += B::BigEndian(f, 2);
             std::string noise;
             std::uint32_t x = 12345;
             for (int i = 0; i < 20000; ++i) {
                 x = x * 1103515245u + 12345u;
                 noise += static_cast<char>(x >> 24);
                 if (i % 97 == 0) noise += head;
             }
             split(log, 1, noise);
         },
         {1}, {row2}},
        {"after a delete mark of the table",
         [&](InsertLog& log) {
             log.ops.push_back(log.size);
             log.Group(B::UndoInsertRecord(301, B::ModifyUndo(14, 1, kTableId, 0x701, B::RollPtr(true, 9, 300, 2),
                                                             {Int(1)}, {}, {{0, Int(1)}})) +
                       B::Filler(20));
             split(log, 2);
         },
         {2}, {row2}},
        {"two rows, each after its own page split",
         [&](InsertLog& log) {
             split(log, 1);
             const auto r3 = Row(3, "plum", 30);
             log.ops.push_back(log.size);
             log.Group(B::UndoInsertRecord(300, B::InsertUndo(2, kTableId, {Int(3)})));
             log.Group(PageSplit(kRows, {r1, r2}, 1));
             log.Group(RowInsert(r3, r2, kNewLeaf) + "\x1f");
         },
         {1, 2}, {row2, {"3", "plum", "30"}}},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        InsertLog log(kTableId);
        at = 0;
        auto d = FirstRowThen(log, l.build);
        ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
        for (std::size_t k = 0; k < l.rowOps.size(); ++k) {
            const RedoInsertRow& row = d->rows.at(l.rowOps[k]);
            ASSERT_TRUE(row.m_bDecoded) << row.m_strError;
            EXPECT_EQ(Texts(row), l.rows[k]);
        }
        // One record taken per row, each its own.
        const auto& taken = d->engine->Redo().Reader().TakenInsertRecords();
        EXPECT_EQ(taken.size(), 1 + l.rowOps.size());
        if (l.rowOps.size() == 1) {
            const auto place = log.built->PlaceOf(at);
            const auto it = taken.find({place.file, place.offset});
            ASSERT_NE(it, taken.end());
            EXPECT_EQ(it->second, static_cast<int>(l.rowOps[0]));
        }
    }
}

// The layouts of the row's record, found after a page split and right after its undo record alike: logged
// whole; from a byte within its lengths, right after them, within its null flags and header, or within its key,
// with the bytes before taken from the record before it; with the same sizes as that record and neither header
// size nor mismatch index written; with no lengths at all; and a mismatch index past the end of the record
// before it, which cannot be rebuilt.
TEST(RedoFollowingRecords, EveryLayoutOfTheRecordFoundFurtherOnIsRead) {
    const Table wide{{IntColumn("id")}, {Varchar("name", 20), Varchar("note", 20), NullableInt("qty")}};
    const Table fixed{{IntColumn("id")}, {NullableInt("qty")}};
    const Table keyOnly{{IntColumn("a"), IntColumn("b")}, {}};
    struct Case {
        const char* what;
        const Table* t;
        std::vector<B::Value> r1, r2;  // the key, then the other columns
        int mismatch;                  // -1: as the server finds it; -2: past the record before it
        bool extra;
        std::vector<std::string> expected;  // empty: not decoded
    };
    const auto null = B::Value::Null();
    const std::vector<Case> cases = {
        {"logged whole", &wide, {{Int(1)}, {"apple"}, {"red"}, {Int(1)}}, {{Int(2)}, {"melon"}, {"green"}, {Int(7)}}, 0, true,
         {"2", "melon", "green", "7"}},
        {"from within its lengths", &wide, {{Int(1)}, {"apple"}, {"red"}, {Int(1)}}, {{Int(2)}, {"kiwi"}, {"red"}, {Int(7)}},
         -1, true, {"2", "kiwi", "red", "7"}},
        {"from right after its lengths", &wide, {{Int(1)}, {"apple"}, {"red"}, {Int(1)}}, {{Int(2)}, {"melon"}, {"red"}, null},
         -1, true, {"2", "melon", "red", "NULL"}},
        {"from within its null flags and header", &wide, {{Int(1)}, {"apple"}, {"red"}, {Int(1)}},
         {{Int(2)}, {"melon"}, {"red"}, {Int(7)}}, 3, true, {"2", "melon", "red", "7"}},
        {"from within its key", &wide, {{Int(1)}, {"apple"}, {"red"}, {Int(1)}}, {{Int(2)}, {"melon"}, {"red"}, {Int(7)}}, -1,
         true, {"2", "melon", "red", "7"}},
        {"with the sizes of the record before it", &wide, {{Int(1)}, {"apple"}, {"red"}, {Int(1)}},
         {{Int(2)}, {"melon"}, {"red"}, {Int(7)}}, -1, false, {"2", "melon", "red", "7"}},
        {"without lengths, logged whole", &fixed, {{Int(1)}, {Int(5)}}, {{Int(2)}, null}, 0, true, {"2", "NULL"}},
        {"without lengths, from within its header", &fixed, {{Int(1)}, {Int(5)}}, {{Int(2)}, {Int(6)}}, 1, true, {"2", "6"}},
        {"without lengths, from within its key", &fixed, {{Int(1)}, {Int(5)}}, {{Int(2)}, {Int(6)}}, -1, true, {"2", "6"}},
        {"without lengths or null flags, from within its key", &keyOnly, {{Int(0)}, {Int(0)}}, {{Int(0)}, {Int(535)}}, -1,
         false, {"0", "535"}},
        {"a mismatch index past the record before it", &wide, {{Int(1)}, {"apple"}, {"red"}, {Int(1)}},
         {{Int(2)}, {"melon"}, {"red"}, {Int(7)}}, -2, true, {}},
    };
    for (const Case& c : cases) {
        const std::size_t keys = c.t->keys.size();
        auto record = [&](const std::vector<B::Value>& v, std::uint16_t heap) {
            return c.t->Record({v.begin(), v.begin() + static_cast<std::ptrdiff_t>(keys)},
                               {v.begin() + static_cast<std::ptrdiff_t>(keys), v.end()}, heap);
        };
        const auto r1 = record(c.r1, 2), r2 = record(c.r2, 3);
        std::uint32_t mismatch = c.mismatch >= 0 ? static_cast<std::uint32_t>(c.mismatch) : B::MismatchIndex(r2, r1);
        if (c.mismatch == -2) mismatch = static_cast<std::uint32_t>(r1.bytes.size() + 1);
        if (!c.extra) {
            ASSERT_EQ(r1.bytes.size(), r2.bytes.size()) << c.what;
        }
        std::vector<std::string> key2;
        for (std::size_t k = 0; k < keys; ++k) key2.push_back(c.r2[k].bytes);
        std::vector<std::string> key1;
        for (std::size_t k = 0; k < keys; ++k) key1.push_back(c.r1[k].bytes);
        for (bool following : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (following ? ", after a page split" : ", right after its undo record"));
            InsertLog log(kTableId);
            log.Add(0, key1, B::CompactInsert(9, kLeaf, c.t->Fields(), static_cast<std::uint16_t>(keys), 99, r1));
            log.ops.push_back(log.size);
            log.Group(B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, key2)));
            if (following) log.Group(B::Filler(40) + B::ListEndCopyCreated(9, kNewLeaf, c.t->Fields(), static_cast<std::uint16_t>(keys), {r1}));
            // Past the record before it, the written mismatch index stands before the record's last ten bytes.
            const B::CompactRec logged =
                c.mismatch == -2 ? B::CompactRec{std::string(mismatch, '\0') + r2.bytes.substr(r2.bytes.size() - 10), r2.extraSize} : r2;
            log.Group(B::CompactInsert(9, following ? kNewLeaf : kLeaf, c.t->Fields(), static_cast<std::uint16_t>(keys), 130,
                                       logged, mismatch, c.extra));
            auto d = ReadAll(log, *c.t);
            ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
            const RedoInsertRow& row = d->rows[1];
            if (c.expected.empty()) {
                EXPECT_FALSE(row.m_bDecoded);
                EXPECT_TRUE(row.m_arrValues.empty());
                EXPECT_FALSE(row.m_strError.empty());
            } else {
                ASSERT_TRUE(row.m_bDecoded) << row.m_strError;
                EXPECT_EQ(Texts(row), c.expected);
            }
        }
    }
}

// A record is the row of one filed operation only: an undo record whose row was never inserted finds nothing
// before the next operation, which takes the record; a record taken by one operation is not the row of another;
// and an operation read again finds its own record again.
TEST(RedoFollowingRecords, NothingIsFoundTwice) {
    const auto r1 = Row(1, "apple", 10), r2 = Row(2, "melon", 20);
    {
        // Two undo records of key 2 (the first insert failed on a duplicate key), then one insert record.
        InsertLog log(kTableId);
        auto d = FirstRowThen(log, [&](InsertLog& l) {
            l.ops.push_back(l.size);
            l.Group(B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, {Int(2)})) + B::Filler(30));
            l.ops.push_back(l.size);
            l.Group(B::UndoInsertRecord(300, B::InsertUndo(2, kTableId, {Int(2)})) + PageSplit(kRows, {r1}, 1));
            l.Group(RowInsert(r2, r1, kNewLeaf) + "\x1f");
        });
        EXPECT_FALSE(d->rows[1].m_bDecoded);
        EXPECT_NE(d->rows[1].m_strError.find("up to the table's next operation"), std::string::npos) << d->rows[1].m_strError;
        ASSERT_TRUE(d->rows[2].m_bDecoded) << d->rows[2].m_strError;
        EXPECT_EQ(Texts(d->rows[2]), (std::vector<std::string>{"2", "melon", "20"}));
        EXPECT_EQ(d->engine->Redo().Reader().TakenInsertRecords().size(), 2u);
    }
    {
        InsertLog log(kTableId);
        auto d = FirstRowThen(log, [&](InsertLog& l) {
            l.ops.push_back(l.size);
            l.Group(B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, {Int(2)})) + PageSplit(kRows, {r1}, 1));
            l.Group(RowInsert(r2, r1, kNewLeaf) + "\x1f");
        });
        ASSERT_TRUE(d->rows[1].m_bDecoded) << d->rows[1].m_strError;
        CRecoveryEngine& e = *d->engine;
        // The same undo record read as if it were another operation of the table: its record is taken.
        ASSERT_TRUE(e.Redo().SeekRedoOperation(*d->table, 1));
        e.Redo().Reader().SetRecordIndex(5);
        e.Redo().DecodeUndoInsertRecord(static_cast<std::uint16_t>(kTableId));
        EXPECT_FALSE(e.Redo().Reader().InsertRow().m_bDecoded);
        EXPECT_NE(e.Redo().Reader().InsertRow().m_strError.find("no insert record of the row follows"),
                  std::string::npos)
            << e.Redo().Reader().InsertRow().m_strError;
        // Read again as itself (a click on the row): the same record, the same row.
        e.Redo().Reader().SetRecordPass(1);
        const RedoInsertRow& again = ReadOperation(e, *d->table, 1);
        ASSERT_TRUE(again.m_bDecoded) << again.m_strError;
        EXPECT_EQ(Texts(again), (std::vector<std::string>{"2", "melon", "20"}));
        EXPECT_EQ(e.Redo().Reader().TakenInsertRecords().size(), 2u);
    }
}

// Two transactions inserting into the table at once: each writes its undo records into undo pages of its own,
// and one's undo record may come between the other's undo record and insert record. The search passes over the
// other transaction's operations; it ends at its own transaction's next one: in the same undo page, or with the
// next undo number.
TEST(RedoFollowingRecords, AnotherTransactionsOperationsAreWalkedOver) {
    const auto r1 = Row(1, "apple", 10), r2 = Row(2, "melon", 20), r3 = Row(3, "plum", 30);
    const auto r5 = Row(5, "fig", 50, 400);
    InsertLog log(kTableId);
    auto undo = [&](InsertLog& l, std::uint64_t undoNo, std::int32_t key, std::uint32_t page) {
        l.ops.push_back(l.size);
        l.Group(B::UndoInsertRecord(page, B::InsertUndo(undoNo, kTableId, {Int(key)})) + B::Filler(20));
    };
    auto d = FirstRowThen(log, [&](InsertLog& l) {
        undo(l, 1, 2, 300);                                   // 1: key 2, its record after the other's insert
        l.Add(0, {Int(5)}, RowInsert(r5, r1, 5, true), 400);  // 2: the other transaction's key 5
        l.Group(RowInsert(r2, r1, kLeaf, true));
        undo(l, 4, 3, 300);  // 3: key 3, whose record comes only after the transaction's next operations
        undo(l, 5, 4, 301);  // 4: key 4, in the transaction's next undo page
        undo(l, 9, 6, 301);  // 5: key 6
        l.Group(RowInsert(r3, r2, kLeaf, true));
    });
    ASSERT_TRUE(d->rows[1].m_bDecoded) << d->rows[1].m_strError;
    EXPECT_EQ(Texts(d->rows[1]), (std::vector<std::string>{"2", "melon", "20"}));
    ASSERT_TRUE(d->rows[2].m_bDecoded) << d->rows[2].m_strError;
    EXPECT_EQ(Texts(d->rows[2]), (std::vector<std::string>{"5", "fig", "50"}));
    for (std::size_t i : {3, 4}) {  // ended by the next undo number, then by the same undo page
        EXPECT_FALSE(d->rows[i].m_bDecoded) << i;
        EXPECT_NE(d->rows[i].m_strError.find("up to the table's next operation"), std::string::npos) << d->rows[i].m_strError;
    }
    EXPECT_NE(d->rows[5].m_strError.find("up to the end of the log"), std::string::npos) << d->rows[5].m_strError;
    EXPECT_EQ(d->engine->Redo().Reader().TakenInsertRecords().size(), 3u);
}

// Where the search ends without the row: the table's next operation, the end of the log, the search limit and
// the stop of the run; a log that ends inside the row's record; and the row's own record when it does not fit
// its table, after which nothing further on is taken. The cursor is left where the search began, and the next
// operation is read as ever.
TEST(RedoFollowingRecords, TheSearchEnds) {
    const auto r1 = Row(1, "apple", 10), r2 = Row(2, "melon", 20), r3 = Row(3, "plum", 30);
    const std::string undo2 = B::UndoInsertRecord(300, B::InsertUndo(1, kTableId, {Int(2)}));
    auto third = [&](InsertLog& l) {
        l.Add(2, {Int(3)}, RowInsert(r3, r1, kLeaf, true));
    };
    struct Case {
        const char* what;
        std::function<void(InsertLog&)> build;
        std::function<void(Decoded&)> before;  // after the first operation is read
        const char* error;
        bool thirdRow;  // a third operation follows and is read
    };
    const Table longer = [] {
        Table t = kRows;
        t.others[1].field = 8;  // the log stores 8 bytes where the definition has an INT
        return t;
    }();
    const std::vector<Case> cases = {
        {"the table's next operation",
         [&](InsertLog& l) {
             l.ops.push_back(l.size);
             l.Group(undo2 + B::Filler(60));
             third(l);
             l.Group(RowInsert(r2, r1, kNewLeaf));  // the row's key, but after the next operation
         },
         nullptr, "up to the table's next operation", true},
        {"the end of the log",
         [&](InsertLog& l) {
             l.ops.push_back(l.size);
             l.Group(undo2 + PageSplit(kRows, {r1}, 1));
         },
         nullptr, "up to the end of the log", false},
        {"the search limit",
         [&](InsertLog& l) {
             l.ops.push_back(l.size);
             l.Group(undo2 + B::Filler(static_cast<int>(EngineRedoPart::kFollowingSearchLimit) + 50));
             l.Group(RowInsert(r2, r1, kNewLeaf));
         },
         nullptr, "up to the search limit", false},
        {"the stop of the run",
         [&](InsertLog& l) {
             l.ops.push_back(l.size);
             l.Group(undo2 + PageSplit(kRows, {r1}, 1));
             l.Group(RowInsert(r2, r1, kNewLeaf));
         },
         [](Decoded&) { TheApp().m_bStop = 1; }, "up to the stop of the run", false},
        {"the row's record that does not fit its table",
         [&](InsertLog& l) {
             l.ops.push_back(l.size);
             l.Group(undo2 + PageSplit(kRows, {r1}, 1));
             l.Group(B::CompactInsert(9, kNewLeaf, longer.Fields(), 1, 130,
                                      longer.Record({{Int(2)}}, {{"melon"}, {B::BigEndian(20, 8)}}, 3)));
             l.Group(RowInsert(r2, r1, kNewLeaf));
             third(l);
         },
         nullptr, "column qty (int) is stored in 8 bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InsertLog log(kTableId);
        log.Add(0, {Int(1)}, B::CompactInsert(9, kLeaf, kRows.Fields(), 1, 99, r1));
        c.build(log);
        auto d = ReadAll(log, kRows, {0});
        ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
        if (c.before) c.before(*d);
        CRecoveryEngine& e = *d->engine;
        const RedoInsertRow row = ReadOperation(e, *d->table, 1);
        EXPECT_FALSE(row.m_bDecoded);
        EXPECT_TRUE(row.m_arrValues.empty());
        EXPECT_NE(row.m_strError.find(c.error), std::string::npos) << row.m_strError;
        if (std::string(c.error).find("up to") != std::string::npos) {
            // Back on the record after the undo record.
            const auto place = log.built->PlaceOf(log.ops[1] + undo2.size());
            EXPECT_EQ(e.Redo().RedoRecordPlace(), std::make_pair(place.file, place.offset));
        }
        EXPECT_EQ(e.Redo().Reader().TakenInsertRecords().size(), 1u);
        TheApp().m_bStop = 0;
        if (c.thirdRow) {
            const RedoInsertRow& next = ReadOperation(e, *d->table, 2);
            ASSERT_TRUE(next.m_bDecoded) << next.m_strError;
            EXPECT_EQ(Texts(next), (std::vector<std::string>{"3", "plum", "30"}));
        }
    }
    {
        // The log ends inside the row's record: ib_logfile0 of one block, no ib_logfile1.
        InsertLog log(kTableId);
        log.Add(0, {Int(1)}, B::CompactInsert(9, kLeaf, kRows.Fields(), 1, 99, r1));
        log.ops.push_back(log.size);
        log.Group(undo2 + PageSplit(kRows, {r1}, 1));
        log.PlaceNext(20, 10);
        log.Group(RowInsert(r2, r1, kNewLeaf));
        auto d = ReadAll(log, kRows, {0});
        ASSERT_EQ(log.built->PlaceOf(log.size - 1).offset / 512, 5u);  // the record ends in the second block
        std::filesystem::resize_file(d->dir.Path() / "ib_logfile0", 2048 + 512);
        std::filesystem::remove(d->dir.Path() / "ib_logfile1");
        CRecoveryEngine& e = *d->engine;
        e.m_fileLog.Close();
        const RedoInsertRow& row = ReadOperation(e, *d->table, 1);
        EXPECT_FALSE(row.m_bDecoded);
        EXPECT_TRUE(row.m_arrValues.empty());
        EXPECT_NE(row.m_strError.find("the log ends inside the insert record"), std::string::npos) << row.m_strError;
    }
}

}  // namespace
}  // namespace velquor::test

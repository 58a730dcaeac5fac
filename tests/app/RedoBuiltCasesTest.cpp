// Small built redo logs, one per hard case of the redo log, each scanned and its table clicked as the user does it:
// what the list shows must be what the server committed. The builder's records for each case are checked against
// the real logs of the dml2 workload (RedoLogBuilderTest), where a real server wrote the same statements.
#include <gtest/gtest.h>

#include <functional>

#include "BinlogBuilder.h"
#include "RedoPassTestSupport.h"
#include "RedoTableLog.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;
using B = RedoLogBuilder;

// shop.t: id INT (the key) and v INT.
RedoTableDef IntTable() {
    RedoTableDef t;
    t.database = "shop";
    t.table = "t";
    t.id = 610;
    t.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
    t.others = {Col("v", kTypeLong, "int", "signed", 4, 11)};
    return t;
}

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }

// The entries a click on the folder's only table lists: each kind and text.
std::vector<std::pair<std::string, std::string>> ClickOnly(const fs::path& folder, const RedoTableDef& t,
                                                           RecordingTarget& target) {
    Listing seen(target);
    CRecoveryEngine& e = ScanRedoTables(folder, {t}, &target);
    CVelquorApp& app = TheApp();
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < app.m_arrTables.size(); ++i) {
        if (app.m_arrTables[i]->m_strTable != t.table) continue;
        app.m_nCurTable = static_cast<int>(i);
        e.RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), static_cast<int>(i));
        for (const auto& en : seen.entries) out.emplace_back(en.m_strTransactionName, en.m_strQuery);
        break;
    }
    return out;
}

std::string InsertOf(int id, int v) {
    return "insert into `t`( `id` , `v` )  values  ( " + std::to_string(id) + " , " + std::to_string(v) + " ) ";
}

// How a transaction ends in the log, and what the folder's binary log says of it: work open at the log's end is
// not committed; a prepared transaction is committed when a binary log of the folder holds its Xid.
TEST(RedoBuiltCases, TransactionsTheLogDoesNotEndAreCommittedOnlyByTheirBinaryLog) {
    struct Case {
        const char* name;
        bool prepare;                      // the second transaction is prepared (else left open)
        std::optional<std::uint64_t> binlogXid;  // a binary log in the folder, with this Xid
        std::vector<std::string> kinds;    // of the three inserts
        int notDone;                       // operations the scan counts apart
    };
    const Case cases[] = {
        {"open, then a later commit", false, std::nullopt, {"NOT COMMITTED INSERT", "NOT COMMITTED INSERT", "INSERT"}, 2},
        {"prepared, its Xid in the binary log", true, 77, {"INSERT", "INSERT", "INSERT"}, 0},
        {"prepared, another Xid in the binary log", true, 76, {"NOT COMMITTED INSERT", "NOT COMMITTED INSERT", "INSERT"}, 2},
        {"prepared, no binary log", true, std::nullopt, {"NOT COMMITTED INSERT", "NOT COMMITTED INSERT", "INSERT"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RedoTableDef t = IntTable();
        RedoTableLog log;
        log.Create(t);
        // The first transaction: two inserts, prepared or left open, never committed in the log. The second, after
        // it: an insert, prepared and committed.
        log.BeginTransaction();
        log.Insert(t, {Int(1)}, {{Int(10)}});
        log.Insert(t, {Int(2)}, {{Int(20)}});
        if (c.prepare) log.Prepare(77);
        log.EndTransaction();
        log.BeginTransaction();
        log.Insert(t, {Int(3)}, {{Int(30)}});
        log.Prepare(78);
        log.Commit();
        log.EndTransaction();
        TempDir dir;
        log.WriteTo(dir.Path());
        if (c.binlogXid) {
            BinlogBuilder binlog;
            binlog.FormatDescription(1700000000);
            binlog.Xid(1700000001, 78);
            binlog.Xid(1700000002, *c.binlogXid);
            binlog.WriteTo(dir.Path() / "mysql-bin.000001");
        }
        RecordingTarget target;
        const auto listed = ClickOnly(dir.Path(), t, target);
        ASSERT_EQ(listed.size(), 3u);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].first, c.kinds[i]) << i;
            EXPECT_EQ(listed[i].second, InsertOf(static_cast<int>(i + 1), static_cast<int>(10 * (i + 1))));
        }
        EXPECT_EQ(TheApp().m_nRedoRolledBack, c.notDone);
        EXPECT_EQ(TheApp().m_nRedoInserts, 3 - c.notDone);
        ResetApp();
    }
}

// Rows written page by page as the server writes them: each insert after the record it follows on its page, the
// page's records copied on to a new page at a split, moved by a reorganise, a row that changes size deleted and its
// new version inserted, logged as the bytes in which it differs from the record before it.
struct PageLog {
    explicit PageLog(RedoTableDef def) : t(std::move(def)), fields(t.IndexFields()) { log.Create(t); }

    // The row's record: its key, the system fields of its transaction, the other values.
    B::CompactRec Record(int id, const std::vector<B::Value>& others, std::uint64_t trx, std::uint64_t roll) const {
        std::vector<B::Value> v = {{Int(id)}, {B::BigEndian(trx, 6)}, {B::BigEndian(roll, 7)}};
        v.insert(v.end(), others.begin(), others.end());
        return B::CompactRecord(fields, v);
    }
    // An INSERT of the row onto the page after the record at `cursor`, logged whole.
    B::CompactRec Insert(std::uint32_t page, std::uint16_t cursor, int id, const std::vector<B::Value>& others) {
        const std::uint32_t undo = undoPage++;
        const auto rec = Record(id, others, trx++, B::RollPtr(true, 9, undo, 0x100));
        log.builder.AddGroup(B::UndoInsertRecord(undo, B::InsertUndo(undoNo++, t.id, {Int(id)})));
        log.builder.AddGroup(B::CompactInsert(Space(), page, fields, 1, cursor, rec));
        return rec;
    }
    // An UPDATE that moves the row: its undo record (the old values of the changed fields), then in one
    // mini-transaction the delete of its record at `at` and the insert of its new version after `cursor`, logged
    // from the first byte in which it differs from the cursor record (its header size and mismatch index written
    // only when its sizes differ from that record's).
    B::CompactRec Move(std::uint32_t page, std::uint16_t at, std::uint16_t cursor, const B::CompactRec& cursorRec,
                       int id, const std::vector<B::UpdField>& old, const std::vector<B::Value>& now) {
        const std::uint32_t undo = undoPage++;
        const auto rec = Record(id, now, trx++, B::RollPtr(false, 9, undo, 0x100));
        log.builder.AddGroup(B::UndoInsertRecord(undo, B::UpdateUndo(12 + 16, undoNo++, t.id, trx - 2, 0, {Int(id)}, old)));
        const bool sameSizes = rec.extraSize == cursorRec.extraSize && rec.bytes.size() == cursorRec.bytes.size();
        log.builder.AddGroup(B::CompactDelete(Space(), page, fields, 1, at) +
                             B::CompactInsert(Space(), page, fields, 1, cursor, rec, B::MismatchIndex(rec, cursorRec),
                                              !sameSizes, false) +
                             "\x1f");
        return rec;
    }
    std::uint32_t Space() const { return static_cast<std::uint32_t>(t.id); }

    RedoTableDef t;
    std::vector<std::uint16_t> fields;
    RedoTableLog log;
    std::uint32_t undoPage = 500;
    std::uint64_t undoNo = 0, trx = 0x900;
};

// shop.t with id INT (the key) and v VARCHAR(40) NOT NULL: each record 6 header bytes (one length, five fixed)
// and 17 of key and system fields before its value.
RedoTableDef VarTable() {
    RedoTableDef t = IntTable();
    t.others = {Col("v", kTypeVarchar, "varchar", "", 0, 40)};
    return t;
}

std::string Text(char c, std::size_t n) { return std::string(n, c); }
std::string Quoted(char c, std::size_t n) { return "'" + Text(c, n) + "'"; }

// A row that grows or shrinks is deleted and inserted again, its new record logged as a tail of the record before
// it on the page: a record that came there by a split's list copy, or that a reorganise moved. The rows come back
// whole, each UPDATE with its new value.
TEST(RedoBuiltCases, ARowThatMovesIsRebuiltFromTheRecordBeforeItAsThePageHeldIt) {
    struct Case {
        const char* name;
        std::function<void(PageLog&)> write;
        std::vector<std::string> updates;  // the UPDATE texts listed after the inserts
    };
    const auto v = [](char c, std::size_t n) { return std::vector<B::Value>{{Text(c, n)}}; };
    const Case cases[] = {
        {"after a page split",
         [&](PageLog& p) {
             // Page 3 holds rows 1 to 4 at 126, 159, 192 and 225; the split copies rows 3 and 4 on to the new page 4
             // (at 126 and 159) and takes them off page 3. Row 4 then shrinks to the size of row 3: its new record
             // takes its header and the first three key bytes from row 3's copy on page 4.
             p.log.builder.AddGroup(B::CompactPageCreate(p.Space(), 3) + "\x1f");
             p.Insert(3, 99, 1, v('a', 10));
             p.Insert(3, 126, 2, v('b', 10));
             const auto r3 = p.Insert(3, 159, 3, v('c', 10));
             const auto r4 = p.Insert(3, 192, 4, v('d', 20));
             p.log.builder.AddGroup(B::CompactPageCreate(p.Space(), 4) + B::ListEndCopyCreated(p.Space(), 4, p.fields, 1, {r3, r4}) +
                                    B::CompactListEndDelete(p.Space(), 3, p.fields, 1, 192) + "\x1f");
             p.Move(4, 159, 126, r3, 4, {{3, {Text('d', 20)}}}, v('x', 10));
         },
         {"UPDATE `t` set `v` = " + Quoted('x', 10) + "   where `id` = 4 ; "}},
        {"after a reorganise",
         [&](PageLog& p) {
             // Rows 1 to 3 at 126, 159 and 192; row 2 grows and its new record goes on top of the heap (225); the
             // reorganise lays the rows out again in key order (126, 159, 212). Row 3 then grows to row 2's size:
             // its new record is logged against row 2 at its new place.
             p.log.builder.AddGroup(B::CompactPageCreate(p.Space(), 3) + "\x1f");
             const auto r1 = p.Insert(3, 99, 1, v('a', 10));
             p.Insert(3, 126, 2, v('b', 10));
             p.Insert(3, 159, 3, v('c', 10));
             const auto r2 = p.Move(3, 159, 126, r1, 2, {{3, {Text('b', 10)}}}, v('b', 30));
             p.log.builder.AddGroup(B::CompactPageReorganize(p.Space(), 3, p.fields, 1) + "\x1f");
             p.Move(3, 212, 159, r2, 3, {{3, {Text('c', 10)}}}, v('c', 30));
         },
         {"UPDATE `t` set `v` = " + Quoted('b', 30) + "   where `id` = 2 ; ",
          "UPDATE `t` set `v` = " + Quoted('c', 30) + "   where `id` = 3 ; "}},
        {"on a page older than the log",
         [&](PageLog& p) {
             // Rows 4 and 5 were inserted before the log begins. Row 5 takes another value of the same length: its
             // record is deleted and inserted again after row 4, logged from the fourth key byte on; its header
             // and first key bytes are row 4's, which the log never held. The undo record has the whole key.
             const auto r4 = p.Record(4, v('q', 10), 0x100, B::RollPtr(true, 9, 20, 0x100));
             p.Move(3, 300, 267, r4, 5, {{3, {Text('a', 10)}}}, v('x', 10));
         },
         {"UPDATE `t` set `v` = " + Quoted('x', 10) + "   where `id` = 5 and `v` = " + Quoted('a', 10) + " ; "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageLog p(VarTable());
        c.write(p);
        TempDir dir;
        p.log.WriteTo(dir.Path());
        RecordingTarget target;
        const auto listed = ClickOnly(dir.Path(), p.t, target);
        std::vector<std::string> updates;
        for (const auto& [kind, text] : listed)
            if (kind != "INSERT") updates.push_back(text);
        EXPECT_EQ(updates, c.updates);
        for (const std::string& line : target.LogLines())
            EXPECT_EQ(line.find("new values are not in the log"), std::string::npos) << line;
        ResetApp();
    }
}

// A row that moves with an off-page column it keeps: the new record carries the reference the INSERT's writes
// filled in (logged with a zero one), and the value is the one of the BLOB pages the INSERT wrote. The UPDATE is
// listed with its one changed column, and a save of rows gives the row after and the row before with the value.
TEST(RedoBuiltCases, AMovedRowKeepsItsUnchangedOffPageValue) {
    RedoTableDef t = IntTable();
    t.others = {Col("doc", kTypeBlob, "text", "", B::kLongVar, 65535), Col("stamp", kTypeVarchar, "varchar", "", 0, 32)};
    PageLog p(t);
    const std::string doc = Text('m', 9000);
    const std::uint32_t blob = 40;
    p.log.builder.AddGroup(B::CompactPageCreate(p.Space(), 3) + "\x1f");
    // The row: 7 header bytes (two lengths, the off-page one in two bytes), then id, DB_TRX_ID, DB_ROLL_PTR: its
    // reference lies 17 bytes after its origin (127).
    const auto row = p.Insert(3, 99, 1, {{std::string(20, '\0'), false, true}, {"short"}});
    const std::uint16_t origin = static_cast<std::uint16_t>(120 + row.extraSize);
    p.log.builder.AddGroup(B::BlobPage(p.Space(), 3, static_cast<std::uint16_t>(origin + 17), blob, doc, doc.size(), true));
    // The update of stamp: a longer value, the record moved (deleted, then inserted whole with the live reference).
    const std::string ref = B::BigEndian(p.Space(), 4) + B::BigEndian(blob, 4) + B::BigEndian(38, 4) + B::BigEndian(doc.size(), 8);
    const B::CompactRec infimum{std::string("\x01\x00\x02\x00\x0d", 5) + std::string("infimum\0", 8), 5};
    p.Move(3, origin, 99, infimum, 1, {{4, {"short"}}}, {{ref, false, true}, {"loaded and sealed"}});
    TempDir dir;
    p.log.WriteTo(dir.Path());
    RecordingTarget target;
    const auto listed = ClickOnly(dir.Path(), p.t, target);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].second, "insert into `t`( `id` , `doc` , `stamp` )  values  ( 1 , '" + doc + "' , 'short' ) ");
    EXPECT_EQ(listed[1].second, "UPDATE `t` set `stamp` = 'loaded and sealed'   where `id` = 1 ; ");
    const auto csv = ParseCsv(SaveRedoTableToCsv(target, "shop", "t", kLayoutRecord));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(csv[1].begin(), csv[1].begin() + 3), (std::vector<std::string>{"1", doc, "short"}));
    EXPECT_EQ(std::vector<std::string>(csv[2].begin(), csv[2].begin() + 3),
              (std::vector<std::string>{"1", doc, "loaded and sealed"}));
    EXPECT_EQ(std::vector<std::string>(csv[3].begin(), csv[3].begin() + 3), (std::vector<std::string>{"1", doc, "short"}));
    ResetApp();
}

}  // namespace
}  // namespace velquor::test

// An update and a delete mark end to end: a log with a CREATE TABLE, inserts, an update in place, an update that
// writes a new version of its record, a delete mark, an insert of the same key onto the deleted record and a second
// delete, scanned; a click on the table lists the transactions, a click on an UPDATE shows the row after it and the
// row before it in the "Data View", and a click on a DELETE the row as it was when it was deleted.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "RedoTableLog.h"
#include "RedoTestSupport.h"
#include "app/TreeModelList.h"
#include "schema/MySqlTypeNames.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

RedoColumnDef IntDef(const std::string& name) {
    RedoColumnDef c;
    c.name = name;
    return c;
}

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }

// shop.stock (id INT, qty INT, name VARCHAR(20), PRIMARY KEY (id)) under table id `id`.
void DefineStock(RedoTableDef& t, std::uint64_t id) {
    t.database = "shop";
    t.table = "stock";
    t.id = id;
    t.keys = {IntDef("id")};
    RedoColumnDef name;
    name.name = "name";
    name.type = kTypeVarchar;
    name.typeName = "varchar";
    name.attr = "";
    name.length = 20;
    name.field = 0;
    t.others = {IntDef("qty"), name};
}

// shop.stock (id, qty, name) and its log: two rows inserted, each updated, row 1 deleted, inserted again onto its
// deleted record with qty 12 and deleted again.
void WriteStockLog(RedoTableDef& t, const std::filesystem::path& dir) {
    DefineStock(t, 740);
    const auto fields = t.IndexFields();

    RedoTableLog log;
    log.Create(t);
    log.Insert(t, {Int(1)}, {{Int(10)}, {"bolt"}});
    log.Insert(t, {Int(2)}, {{Int(20)}, {"nut"}});
    const std::uint32_t undoPage = 900;
    std::uint64_t undoNo = 2;
    auto roll = [&](std::uint16_t at) { return B::RollPtr(false, 9, undoPage, at); };
    // qty of row 1 from 10 to 11, in place
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x700, 0, {Int(1)}, {{3, {Int(10)}}})));
    log.builder.AddGroup(B::CompactUpdateInPlace(static_cast<std::uint32_t>(t.id), 3, fields, 1, roll(0x90), 0x720, 0x80,
                                                 {{3, {Int(11)}}}));
    // name of row 2 from 'nut' to 'washer': the record deleted and its new version inserted
    const auto rec = B::CompactRecord(fields, {{Int(2)}, {B::BigEndian(0x720, 6)}, {B::BigEndian(roll(0xC0), 7)}, {Int(20)}, {"washer"}}, 4);
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x701, 0, {Int(2)}, {{4, {"nut"}}})));
    log.builder.AddGroup(B::CompactDelete(static_cast<std::uint32_t>(t.id), 3, fields, 1, 0x9A) +
                         B::CompactInsert(static_cast<std::uint32_t>(t.id), 3, fields, 1, 99, rec, 0, true, false) + "\x1f");
    // row 1 deleted
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(14, undoNo++, t.id, 0x720, roll(0x90), {Int(1)}, {}, {{0, Int(1)}})));
    log.builder.AddGroup(B::CompactDeleteMark(static_cast<std::uint32_t>(t.id), 3, fields, 1, roll(0xF0), 0x721, 0x80));
    // row 1 inserted again with qty 12 before the delete was purged: written over its delete-marked record (undo
    // type 13, the old value of the one column that differs), then deleted again
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(13 + 16, undoNo++, t.id, 0x721, roll(0xF0), {Int(1)}, {{3, {Int(11)}}})));
    log.builder.AddGroup(B::CompactUpdateInPlace(static_cast<std::uint32_t>(t.id), 3, fields, 1, roll(0x110), 0x722, 0x80,
                                                 {{3, {Int(12)}}}));
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(14, undoNo++, t.id, 0x722, roll(0x110), {Int(1)}, {}, {{0, Int(1)}})));
    log.builder.AddGroup(B::CompactDeleteMark(static_cast<std::uint32_t>(t.id), 3, fields, 1, roll(0x130), 0x723, 0x80));
    log.WriteTo(dir);
}

// A built log written into a folder of its own, scanned, and its table clicked as the user does: the kinds and
// texts of the entries it lists.
struct ListedLog {
    explicit ListedLog(const std::function<void(RedoTableDef&, const std::filesystem::path&)>& write) : seen(target) {
        write(t, dir.Path());
        e = &ScanRedoTables(dir.Path(), {t}, &target);
        CVelquorApp& app = TheApp();
        ClickRedoTableLabel(0);  // the user's click on the table in the log tree
        app.m_nCurTable = 0;
        e->RecoverSelectedTable(RunRequest::Browse(LogKind::Redo), 0);
        for (const auto& q : seen.entries) {
            kinds.push_back(q.m_strTransactionName);
            queries.push_back(q.m_strQuery);
        }
    }
    RedoTableDef t;
    TempDir dir;
    RecordingTarget target;
    Listing seen;
    std::vector<std::string> kinds, queries;
    CRecoveryEngine* e = nullptr;
};

// A click on listed entry k: the rows the "Data View" shows.
std::vector<std::vector<std::string>> ClickEntry(CRecoveryEngine& e, Listing& seen, std::size_t k) {
    const RecordRow row = MakeRecordRow(RecordListKind::REDO, seen.entries.at(k), 5);
    const RowClickPlan plan = PlanRowClick(TheApp(), row.m_arrCells);
    EXPECT_EQ(plan.action, RowClickPlan::DECODE_REDO);
    seen.dataRows.clear();
    e.ProcessTableRecords(RunRequest::Browse(LogKind::Redo), plan.record, plan.text);
    return seen.dataRows;
}

TEST(RedoUpdatePass, AClickOnAnUpdateOrADeleteShowsTheRowsItChanged) {
    ListedLog listed(WriteStockLog);
    CRecoveryEngine& e = *listed.e;
    Listing& seen = listed.seen;
    const std::vector<std::string>& kinds = listed.kinds;
    const std::vector<std::string>& queries = listed.queries;
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    ASSERT_EQ(app.m_arrTables[0]->m_arrRecOffset.size(), 7u);
    EXPECT_EQ(app.m_nRedoInserts, 3);
    EXPECT_EQ(app.m_nRedoUpdates, 2);
    EXPECT_EQ(app.m_nRedoDeletes, 2);
    ASSERT_EQ(kinds, (std::vector<std::string>{"INSERT", "INSERT", "UPDATE", "UPDATE", "DELETE", "INSERT", "DELETE"}));
    EXPECT_EQ(queries[2], "UPDATE `stock` set `qty` = 11   where `id` = 1 ; ");
    EXPECT_EQ(queries[3], "UPDATE `stock` set `name` = 'washer'   where `id` = 2 ; ");
    EXPECT_EQ(queries[4], "Delete from `stock` where `id` = 1 ; ");
    EXPECT_EQ(queries[5], "insert into `stock`( `id` , `qty` , `name` )  values  ( 1 , 12 , 'bolt' ) ");
    EXPECT_EQ(queries[6], "Delete from `stock` where `id` = 1 ; ");

    // By entry: an update's row after and row before; a delete's row with the values it had last (the update's,
    // then those of the insert onto its deleted record), never those of its first INSERT.
    const std::map<std::size_t, std::vector<std::vector<std::string>>> shown = {
        {2, {{"1", "11", "bolt"}, {"1", "10", "bolt"}}},
        {3, {{"2", "20", "washer"}, {"2", "20", "nut"}}},
        {4, {{"1", "11", "bolt"}}},
        {5, {{"1", "12", "bolt"}}},
        {6, {{"1", "12", "bolt"}}},
    };
    for (std::size_t k : {6u, 3u, 4u, 2u, 5u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ClickEntry(e, seen, k), shown.at(k));
    }
}

}  // namespace
}  // namespace velquor::test

namespace velquor::test {
namespace {

// Saving shop.stock into a CSV file of rows: a DELETE saves the row it removed as it was then (the update's
// values, then those of the insert onto its deleted record), and the insert onto the deleted record its row.
TEST(RedoUpdatePass, AFileSaveWritesTheRowADeleteRemovedWithItsLastValues) {
    RedoTableDef t;
    TempDir dir;
    WriteStockLog(t, dir.Path());
    RecordingTarget target;
    ScriptedDialogs dialogs;
    ScanRedoTables(dir.Path(), {t}, &target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    TempDir dest;
    AnswerFileSave(dialogs, dest.Path(), kTargetCsv, kLayoutRecord, false);  // the updates are not asked for
    ASSERT_TRUE(RunSaveToEnd(target, {{"shop", "stock"}}));
    const std::string csv = ReadWholeFile(dest.Path() / "Redo Logs" / "shop" / "stock_0.csv");
    // The two inserts, the first delete's row (qty 11, its update's), the row inserted onto the deleted record and
    // the second delete's row (qty 12); the updates are not asked for.
    EXPECT_EQ(csv, "\"id\",\"qty\",\"name\",\r\n\"1\",\"10\",\"bolt\",\r\n\"2\",\"20\",\"nut\",\r\n\"1\",\"11\",\"bolt\",\r\n"
                   "\"1\",\"12\",\"bolt\",\r\n\"1\",\"12\",\"bolt\",\r\n");
    app.m_arrRedoTableSel.clear();
    ResetApp();
}

}  // namespace
}  // namespace velquor::test

namespace velquor::test {
namespace {

// The records of an undo page's life the record walk follows (single-record flag set): the page made an undo
// page, a transaction's header reusing it (its records from offset 132 on), and MLOG_2BYTES of its free offset
// (byte 42), which a rollback writes back over the records it took off.
std::string UndoPageInit(std::uint32_t page) { return "\x96" + B::Compressed(0) + B::Compressed(page) + B::Compressed(1); }
std::string UndoHeaderReuse(std::uint32_t page, std::uint64_t trx) {
    return "\x98" + B::Compressed(0) + B::Compressed(page) + B::U64Compressed(trx);
}
std::string UndoFreeOffset(std::uint32_t page, std::uint16_t offset) {
    return "\x82" + B::Compressed(0) + B::Compressed(page) + B::BigEndian(42, 2) + B::Compressed(offset);
}

// shop.stock (id, qty, name): rows 1 and 2 inserted; row 1's qty from 10 to 11; an update of row 1 (`undone`)
// rolled back; then the update `last` of row 1; then row 1 deleted. Each transaction writes its one undo record
// at offset 132 of undo page 900. rollbackSeen: the rollback takes its undo record off the page (the free offset
// written back), as the server does; without it the log does not say that the update was undone.
struct RowHistory {
    std::vector<B::UpdField> undoneOld, undoneNew, lastOld, lastNew;
    bool rollbackSeen;
};

void WriteTwiceUpdatedLog(RedoTableDef& t, const std::filesystem::path& dir, const RowHistory& h) {
    DefineStock(t, 741);
    const auto fields = t.IndexFields();
    RedoTableLog log;
    log.Create(t);
    log.Insert(t, {Int(1)}, {{Int(10)}, {"bolt"}});
    log.Insert(t, {Int(2)}, {{Int(20)}, {"nut"}});
    const std::uint32_t undoPage = 900, space = static_cast<std::uint32_t>(t.id);
    const std::uint64_t roll = B::RollPtr(false, 9, undoPage, 132);
    log.builder.AddGroup(UndoPageInit(undoPage));
    auto update = [&](std::uint64_t trx, std::uint64_t rollBefore, std::vector<B::UpdField> old, std::vector<B::UpdField> now) {
        log.builder.AddGroup(UndoHeaderReuse(undoPage, trx));
        log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, 1, t.id, trx - 1, rollBefore, {Int(1)}, old)));
        log.builder.AddGroup(B::CompactUpdateInPlace(space, 3, fields, 1, roll, trx, 0x80, now));
    };
    // Each transaction ends as the server ends it, with the state of its undo log written (a rollback too).
    const auto end = [&] { log.builder.AddGroup(B::UndoState(0, undoPage, 2)); };
    update(0x701, 0, {{3, {Int(10)}}}, {{3, {Int(11)}}});
    end();
    update(0x702, roll, h.undoneOld, h.undoneNew);
    // The rollback: the row's values and system fields put back, the undo record taken off its page.
    log.builder.AddGroup(B::CompactUpdateInPlace(space, 3, fields, 1, roll, 0x701, 0x80, h.undoneOld));
    if (h.rollbackSeen) log.builder.AddGroup(UndoFreeOffset(undoPage, 132));
    end();
    update(0x703, roll, h.lastOld, h.lastNew);
    end();
    log.builder.AddGroup(UndoHeaderReuse(undoPage, 0x704));
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(14, 1, t.id, 0x703, roll, {Int(1)}, {}, {{0, Int(1)}})));
    log.builder.AddGroup(B::CompactDeleteMark(space, 3, fields, 1, roll, 0x704, 0x80));
    end();
    log.WriteTo(dir);
}

std::vector<std::string> TextsOf(const std::vector<RedoValue>& values) {
    std::vector<std::string> out;
    for (const RedoValue& v : values) out.push_back(v.m_strText);
    return out;
}

// An update's row before is the row after every earlier operation of the log on it, not its INSERT's values: an
// update a rollback undid is no version of the row, and where the log does not show the rollback, the undo
// record's old values of the columns the next update changes name what the row held. Shown, named in the
// statement texts and saved so.
TEST(RedoUpdatePass, AnUpdatesRowBeforeIsTheRowAfterTheOperationsBeforeIt) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        RowHistory history;
        std::vector<std::string> kinds;
        std::string lastText;
        Rows lastRows;  // the last update's row after and row before
        std::string saved;
    } cases[] = {
        {"the rollback of the name seen",
         {{{4, {"bolt"}}}, {{4, {"zzzz"}}}, {{3, {Int(11)}}}, {{3, {Int(15)}}}, true},
         {"INSERT", "INSERT", "UPDATE", "ROLLED BACK UPDATE", "UPDATE", "DELETE"},
         "UPDATE `stock` set `qty` = 15   where `id` = 1 ; ",
         {{"1", "15", "bolt"}, {"1", "11", "bolt"}},
         "\"1\",\"15\",\"bolt\",\r\n\"1\",\"11\",\"bolt\",\r\n\"1\",\"15\",\"bolt\",\r\n"},
        {"the rollback of the qty not in the log",
         {{{3, {Int(11)}}}, {{3, {Int(99)}}}, {{3, {Int(11)}}, {4, {"bolt"}}}, {{3, {Int(15)}}, {4, {"nail"}}}, false},
         {"INSERT", "INSERT", "UPDATE", "UPDATE", "UPDATE", "DELETE"},
         "UPDATE `stock` set `qty` = 15 , `name` = 'nail'   where `id` = 1 ; ",
         {{"1", "15", "nail"}, {"1", "11", "bolt"}},
         "\"1\",\"99\",\"bolt\",\r\n\"1\",\"11\",\"bolt\",\r\n"
         "\"1\",\"15\",\"nail\",\r\n\"1\",\"11\",\"bolt\",\r\n\"1\",\"15\",\"nail\",\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedLog listed([&](RedoTableDef& t, const std::filesystem::path& dir) { WriteTwiceUpdatedLog(t, dir, c.history); });
        CRecoveryEngine& e = *listed.e;
        ASSERT_EQ(TheApp().m_arrTables.size(), 1u);
        ASSERT_EQ(TheApp().m_arrTables[0]->m_arrRecOffset.size(), 6u);
        ASSERT_EQ(listed.kinds, c.kinds);
        EXPECT_EQ(listed.queries[4], c.lastText);
        EXPECT_EQ(listed.queries[5], "Delete from `stock` where `id` = 1 ; ");

        // By entry: the row after and the row before of an update, the row a delete removed.
        const std::map<std::size_t, Rows> shown = {
            {2, {{"1", "11", "bolt"}, {"1", "10", "bolt"}}}, {4, c.lastRows}, {5, {c.lastRows[0]}}};
        for (std::size_t k : {5u, 4u, 2u}) {
            SCOPED_TRACE(k);
            const Rows rows = ClickEntry(e, listed.seen, k);
            EXPECT_EQ(rows, shown.at(k));
            // The undo record keeps the changed columns' values before: the row before has them.
            const RedoModifyRow& mod = e.Redo().Reader().ModifyRow();
            if (k == 5u || rows.size() != 2) continue;
            ASSERT_EQ(mod.m_arrColumns.size(), mod.m_arrOldValues.size());
            for (std::size_t col = 0; col < mod.m_arrColumns.size(); ++col)
                EXPECT_EQ(rows[1].at(static_cast<std::size_t>(mod.m_arrColumns[col])), mod.m_arrOldValues[col].m_strText);
            EXPECT_EQ(TextsOf(mod.m_arrRowBefore), rows[1]);
        }

        // Saved as rows and as statements: each update's row before as the row was then.
        const std::string rows = SaveRedoTableToCsv(listed.target, "shop", "stock", kLayoutRecord);
        EXPECT_EQ(rows, "\"id\",\"qty\",\"name\",\r\n\"1\",\"10\",\"bolt\",\r\n\"2\",\"20\",\"nut\",\r\n"
                        "\"1\",\"11\",\"bolt\",\r\n\"1\",\"10\",\"bolt\",\r\n" + c.saved);
        const std::string texts = SaveRedoTableToCsv(listed.target, "shop", "stock", kLayoutTransaction);
        const std::string previous =
            "\"PREVIOUS VALUE\",\"INSERT\",\"stock\",\"Insert into `stock`( `id` , `qty` , `name` )  values  ";
        EXPECT_NE(texts.find(previous + "( 1 , 10 , 'bolt' )\""), std::string::npos) << texts;
        EXPECT_NE(texts.find(previous + "( 1 , 11 , 'bolt' )\""), std::string::npos) << texts;
        EXPECT_EQ(texts.find("zzzz"), std::string::npos) << texts;
        ResetApp();
    }
}

}  // namespace
}  // namespace velquor::test

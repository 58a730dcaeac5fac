// An update and a delete mark end to end: a log with a CREATE TABLE, inserts, an update in place, an update that
// writes a new version of its record, a delete mark, an insert of the same key onto the deleted record and a second
// delete, scanned; a click on the table lists the transactions, a click on an UPDATE shows the row after it and the
// row before it in the "Data View", and a click on a DELETE the row as it was when it was deleted.
#include <gtest/gtest.h>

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

// shop.stock (id, qty, name) and its log: two rows inserted, each updated, row 1 deleted, inserted again onto its
// deleted record with qty 12 and deleted again.
void WriteStockLog(RedoTableDef& t, const std::filesystem::path& dir) {
    t.database = "shop";
    t.table = "stock";
    t.id = 740;
    t.keys = {IntDef("id")};
    RedoColumnDef name;
    name.name = "name";
    name.type = kTypeVarchar;
    name.typeName = "varchar";
    name.attr = "";
    name.length = 20;
    name.field = 0;
    t.others = {IntDef("qty"), name};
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

TEST(RedoUpdatePass, AClickOnAnUpdateOrADeleteShowsTheRowsItChanged) {
    RedoTableDef t;
    TempDir dir;
    WriteStockLog(t, dir.Path());

    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = ScanRedoTables(dir.Path(), {t}, &target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    ASSERT_EQ(app.m_arrTables[0]->m_arrRecOffset.size(), 7u);
    EXPECT_EQ(app.m_nRedoInserts, 3);
    EXPECT_EQ(app.m_nRedoUpdates, 2);
    EXPECT_EQ(app.m_nRedoDeletes, 2);
    app.m_bViewRedo = 1;
    app.m_nCurTable = 0;
    e.RecoverSelectedTable(0);
    std::vector<std::string> kinds, queries;
    for (const auto& q : seen.entries) {
        kinds.push_back(q.m_strTransactionName);
        queries.push_back(q.m_strQuery);
    }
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
        const RecordRow row = MakeRecordRow(RecordListKind::REDO, seen.entries[k], 5);
        const RowClickPlan plan = PlanRowClick(app, row.m_arrCells);
        ASSERT_EQ(plan.action, RowClickPlan::DECODE_REDO);
        seen.dataRows.clear();
        e.ProcessTableRecords(plan.record, plan.text);
        EXPECT_EQ(seen.dataRows, shown.at(k));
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
    app.m_arrRedoTableSel = {{"stock", "shop"}};
    app.m_arrTables[0]->m_bSelected = 1;
    app.m_bViewRedo = 1;
    app.m_bSaving = 1;
    app.m_bLoadTableRecords = 0;
    TempDir dest;
    AnswerFileSave(dialogs, dest.Path(), kTargetCsv, kLayoutRecord, false);  // the updates are not asked for
    ASSERT_TRUE(RunSaveToEnd(target));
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

// A redo log that has wrapped: the records of the table's first rows were written over, their INSERTs with
// them, and what is left of those rows are their later updates and delete marks. Each operation the log still
// holds is listed with what the log holds of its row (the key, the changed columns, their old values from the
// undo record, the new values where the page change is there), and what cannot be rebuilt whole is counted in
// one log line.
#include <gtest/gtest.h>

#include <algorithm>

#include "RedoPassTestSupport.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }

TEST(RedoOverwrittenInserts, EveryOperationLeftOfARowWhoseInsertWasOverwrittenIsListedAndCounted) {
    RedoTableDef t;
    t.database = "shop";
    t.table = "stock";
    t.id = 741;
    t.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
    t.others = {Col("qty", kTypeLong, "int", "signed", 4, 11), Col("name", kTypeVarchar, "varchar", "", 0, 20)};
    const auto fields = t.IndexFields();
    const auto space = static_cast<std::uint32_t>(t.id);

    RedoTableLog log;
    log.Create(t);
    // Rows 1 to 3 were inserted in the part of the log the server has written over since. What follows is
    // what the log still holds, in the order the server wrote it.
    const std::uint32_t undoPage = 900;
    std::uint64_t undoNo = 40;
    auto roll = [&](std::uint16_t at) { return B::RollPtr(false, 9, undoPage, at); };
    // qty of row 1 from 10 to 11, in place: the undo record and the page change
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x700, 0, {Int(1)}, {{3, {Int(10)}}})));
    log.builder.AddGroup(B::CompactUpdateInPlace(space, 3, fields, 1, roll(0x90), 0x720, 0x80, {{3, {Int(11)}}}));
    // row 3 delete-marked
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(14, undoNo++, t.id, 0x702, 0, {Int(3)}, {}, {{0, Int(3)}})));
    log.builder.AddGroup(B::CompactDeleteMark(space, 3, fields, 1, roll(0xB0), 0x721, 0xC0));
    // a row inserted, updated and deleted after the wrap: read whole
    log.Insert(t, {Int(4)}, {{Int(40)}, {"pin"}});
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x703, 0, {Int(4)}, {{3, {Int(40)}}})));
    log.builder.AddGroup(B::CompactUpdateInPlace(space, 3, fields, 1, roll(0xD0), 0x722, 0x80 + 0x20, {{3, {Int(41)}}}));
    // name of row 2 from 'nut' to something: the undo record is the last the log holds, its page change is not
    // in the log (the log ends here)
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(12 + 16, undoNo++, t.id, 0x701, 0, {Int(2)}, {{4, {"nut"}}})));
    TempDir dir;
    log.WriteTo(dir.Path());

    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = ScanRedoTables(dir.Path(), {t}, &target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    ASSERT_EQ(app.m_arrTables[0]->m_arrRecOffset.size(), 5u);  // every undo record of the table the log holds
    app.m_bViewRedo = 1;
    app.m_nCurTable = 0;
    e.RecoverSelectedTable(0);
    std::vector<std::string> kinds, queries;
    for (const auto& q : seen.entries) {
        kinds.push_back(q.m_strTransactionName);
        queries.push_back(q.m_strQuery);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"UPDATE", "DELETE", "INSERT", "UPDATE", "UPDATE"}));
    EXPECT_EQ(queries, (std::vector<std::string>{
                           // The row is named by its key and the old values of the columns the update changed.
                           "UPDATE `stock` set `qty` = 11   where `id` = 1 and `qty` = 10 ; ",
                           "Delete from `stock` where `id` = 3 ; ",
                           "insert into `stock`( `id` , `qty` , `name` )  values  ( 4 , 40 , 'pin' ) ",
                           "UPDATE `stock` set `qty` = 41   where `id` = 4 ; ",
                           "UPDATE `stock` set `name` = /* the new value is not in the log */   where `id` = 2 and "
                           "`name` = 'nut' ; "}));
    const std::vector<std::string> lines = target.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Redo log: 3 logged operations of shop.stock cannot be rebuilt whole (the row's INSERT or the "
                        "change's new values are no longer in the log); they are listed with what the log holds of them "
                        "(the first: an UPDATE of the row `id` = 1)."),
              lines.end())
        << ::testing::PrintToString(lines);
    for (const std::string& l : lines) EXPECT_EQ(l.find("are not listed"), std::string::npos) << l;
    ResetApp();
}

}  // namespace
}  // namespace velquor::test

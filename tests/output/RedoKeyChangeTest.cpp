// An UPDATE that changes a row's primary key: InnoDB delete-marks the record of the old key and inserts a record
// of the new key (an insert undo record and its insert record, which the page logs against the record before
// it, the old version). Both are listed as the log holds them: the DELETE of the old key and the INSERT of the
// row with its new key, none of them "not read".
#include <gtest/gtest.h>

#include <algorithm>

#include "RedoPassTestSupport.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }

TEST(RedoKeyChange, AnUpdateOfTheKeyIsListedAsTheDeleteAndTheInsertTheLogHolds) {
    RedoTableDef t;
    t.database = "shop";
    t.table = "parts";
    t.id = 742;
    t.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
    t.others = {Col("qty", kTypeLong, "int", "signed", 4, 11), Col("name", kTypeVarchar, "varchar", "", 0, 20)};
    const auto fields = t.IndexFields();
    const auto space = static_cast<std::uint32_t>(t.id);

    RedoTableLog log;
    log.Create(t);
    log.Insert(t, {Int(1)}, {{Int(10)}, {"bolt"}});
    log.Insert(t, {Int(2)}, {{Int(20)}, {"nut"}});
    // UPDATE parts SET id = 5 WHERE id = 1: the old record delete-marked, the new one inserted after it
    const std::uint32_t undoPage = 910, insertUndoPage = 911;
    const std::uint16_t oldOffset = 0x80, newOffset = 0xA0;
    log.builder.AddGroup(B::UndoInsertRecord(undoPage, B::UpdateUndo(14, 7, t.id, 0x700, 0, {Int(1)}, {}, {{0, Int(1)}})));
    log.builder.AddGroup(B::CompactDeleteMark(space, 3, fields, 1, B::RollPtr(false, 9, undoPage, 0x90), 0x730, oldOffset));
    const auto before = B::CompactRecord(fields, {{Int(1)}, {B::BigEndian(0x700, 6)}, {B::BigEndian(B::RollPtr(true, 9, 301, 2), 7)},
                                                  {Int(10)}, {"bolt"}}, 2);
    const auto after = B::CompactRecord(fields, {{Int(5)}, {B::BigEndian(0x730, 6)},
                                                 {B::BigEndian(B::RollPtr(true, 9, insertUndoPage, 0x110), 7)}, {Int(10)}, {"bolt"}},
                                        4);
    log.builder.AddGroup(B::UndoInsertRecord(insertUndoPage, B::InsertUndo(0, t.id, {Int(5)})));
    log.builder.AddGroup(B::CompactInsert(space, 3, fields, 1, oldOffset, after, B::MismatchIndex(after, before)));
    TempDir dir;
    log.WriteTo(dir.Path());

    RecordingTarget target;
    Listing seen(target);
    CRecoveryEngine& e = ScanRedoTables(dir.Path(), {t}, &target);
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    ASSERT_EQ(app.m_arrTables[0]->m_arrRecOffset.size(), 4u);
    app.m_bViewRedo = 1;
    app.m_nCurTable = 0;
    e.RecoverSelectedTable(0);
    std::vector<std::string> queries;
    for (const auto& q : seen.entries) queries.push_back(q.m_strQuery);
    EXPECT_EQ(queries, (std::vector<std::string>{"insert into `parts`( `id` , `qty` , `name` )  values  ( 1 , 10 , 'bolt' ) ",
                                                 "insert into `parts`( `id` , `qty` , `name` )  values  ( 2 , 20 , 'nut' ) ",
                                                 "Delete from `parts` where `id` = 1 ; ",
                                                 "insert into `parts`( `id` , `qty` , `name` )  values  ( 5 , 10 , 'bolt' ) "}));
    for (const std::string& l : target.LogLines()) EXPECT_EQ(l.find("could not"), std::string::npos) << l;
    ResetApp();
}

}  // namespace
}  // namespace velquor::test

// The schema scan and the undo record scan on logs made by the builder: a CREATE TABLE with its row
// operations, records across block boundaries and across the two files, tables without a definition, a
// TRUNCATE TABLE and a DROP TABLE in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "redo/RedoStreamWalk.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;

constexpr std::uint64_t kOrdersId = 200;

// The records one CREATE TABLE leaves: the undo record of the SYS_TABLES insert (undo number 0, table id 1,
// the name) and the inserted SYS_TABLES row, whose roll pointer points at that undo record.
std::string CreateTable(const std::string& name, std::uint64_t id, std::uint32_t undoPage, std::uint64_t trx) {
    return B::UndoInsertRecord(undoPage, B::InsertUndo(0, 1, {name})) +
           B::SysTablesRowInsert(name, trx, B::RollPtr(true, 5, undoPage, 272), id, 3, static_cast<std::uint32_t>(id)) +
           std::string("\x1f");
}

std::string InsertRow(std::uint64_t tableId, std::uint32_t key, std::uint32_t undoPage, std::uint64_t undoNo = 0) {
    return B::UndoInsertRecord(undoPage, B::InsertUndo(undoNo, tableId, {B::BigEndian(0x80000000u | key, 4)})) +
           B::Filler(30);
}

std::string UpdateRow(std::uint64_t tableId, std::uint32_t key, std::uint32_t undoPage) {
    return B::UndoInsertRecord(undoPage, B::ModifyUndo(12, 0, tableId, 0x900, B::RollPtr(true, 6, 400, 272),
                                                       {B::BigEndian(0x80000000u | key, 4)}, {{4, "old"}})) +
           B::Filler(30);
}

std::string DeleteRow(std::uint64_t tableId, std::uint32_t key, std::uint32_t undoPage) {
    const std::string k = B::BigEndian(0x80000000u | key, 4);
    return B::UndoInsertRecord(undoPage, B::ModifyUndo(14, 0, tableId, 0x901, B::RollPtr(false, 6, 401, 300), {k}, {},
                                                       {{0, k}})) +
           B::Filler(30);
}

// Writes the log and scans it with a loader for which the tables in `defined` have a definition.
struct Scan {
    explicit Scan(const B& builder, std::set<std::string> defined) {
        builder.WriteTo(dir.Path(), 2);
        CRecoveryEngine& e = FreshEngine(dir.Path(), &target);
        e.Redo().m_fnLoadTableDefinition = [defined](const std::string& db, const std::string& t) {
            return defined.count(db + "/" + t) ? "/defs/" + db + "/" + t + ".frm" : std::string();
        };
        e.Redo().ScanRedoLogForSchema((dir / "ib_logfile0").string());
        engine = &e;
    }
    std::vector<const TableInfo*> Tables(const std::string& name) const {
        std::vector<const TableInfo*> out;
        for (const auto& t : TheApp().m_arrTables)
            if (t->m_strDatabase + "/" + t->m_strTable == name) out.push_back(t.get());
        return out;
    }
    TempDir dir;
    RecordingTarget target;
    CRecoveryEngine* engine = nullptr;
};

// The undo type byte of a filed operation, read back from the log.
int UndoTypeOf(const Scan& scan, const TableInfo& t, std::size_t i) {
    ReadOnlyFile f;
    EXPECT_TRUE(f.Open(scan.dir / ("ib_logfile" + t.m_arrRecLogFile[i])));
    f.Seek(t.m_arrRecState1[i] - 1);
    return f.ReadByte();
}

TEST(SyntheticRedoLog, ACreateThreeInsertsAnUpdateAndADeleteGiveExactlyThoseRegistrations) {
    B b(2048 + 512 * 6);
    b.AddGroup(B::Filler(100));
    b.PadToBlockByte(490);  // the name record crosses into the next block
    const std::uint64_t create = b.Size();
    b.AddGroup(CreateTable("shop/orders", kOrdersId, 300, 0x503));
    std::vector<std::uint64_t> ops;
    ops.push_back(b.Size());
    b.AddGroup(InsertRow(kOrdersId, 1, 301));
    b.PadToBlockByte(505);  // this one's undo record crosses a block boundary
    ops.push_back(b.Size());
    b.AddGroup(InsertRow(kOrdersId, 2, 301, 1));
    ops.push_back(b.Size());
    b.AddGroup(InsertRow(kOrdersId, 3, 302));
    ops.push_back(b.Size());
    b.AddGroup(UpdateRow(kOrdersId, 2, 303));
    // The delete crosses from the last block of ib_logfile0 into ib_logfile1.
    while (b.Size() < 6 * 496 - 200) b.AddGroup(B::Filler(60));
    b.PadToBlockByte(500);
    ops.push_back(b.Size());
    b.AddGroup(DeleteRow(kOrdersId, 3, 304));
    b.AddGroup(B::Filler(50));
    ASSERT_EQ(b.PlaceOf(create).file, 0);
    ASSERT_EQ(b.PlaceOf(ops.back()).file, 0);
    ASSERT_EQ(b.PlaceOf(ops.back() + 10).file, 1);

    Scan scan(b, {"shop/orders"});
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.m_arrTables.size(), 1u);
    const TableInfo& t = *app.m_arrTables[0];
    EXPECT_EQ(t.m_strDatabase, "shop");
    EXPECT_EQ(t.m_strTable, "orders");
    EXPECT_EQ(t.m_ullTableId, kOrdersId);
    EXPECT_EQ(t.m_nColumnCount, 3u);
    EXPECT_EQ(t.m_strLogFile, "0");
    EXPECT_EQ(app.m_nRedoInserts, 3);
    EXPECT_EQ(app.m_nRedoUpdates, 1);
    EXPECT_EQ(app.m_nRedoDeletes, 1);
    ASSERT_EQ(t.m_arrRecOffset.size(), 5u);
    ASSERT_EQ(t.m_arrRecLogFile.size(), 5u);
    ASSERT_EQ(t.m_arrRecState1.size(), 5u);
    ASSERT_EQ(t.m_arrRecState2.size(), 5u);
    ASSERT_EQ(t.m_arrRecState3.size(), 5u);
    ASSERT_EQ(t.m_arrRecState4.size(), 5u);
    ASSERT_EQ(t.m_arrRecCompressedLen.size(), 5u);
    const int types[] = {11, 11, 11, 12, 14};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto place = b.PlaceOf(ops[i]);
        EXPECT_EQ(t.m_arrRecLogFile[i], std::to_string(place.file));
        EXPECT_EQ(t.m_arrRecOffset[i], place.offset);
        // The cursor state at the record's type byte: offset and bytes left within its block.
        EXPECT_EQ(t.m_arrRecState4[i], (place.offset - 2048) % 512 - 6);
        EXPECT_EQ(t.m_arrRecState3[i] + t.m_arrRecState4[i], 502u);
        EXPECT_EQ(UndoTypeOf(scan, t, i), types[i]);
        EXPECT_EQ(t.m_arrRecCompressedLen[i], 2u);  // 200 is stored as 0x80 0xC8
    }
    EXPECT_EQ(scan.target.Count(WM_BUILD_LOG_TREE), 1);

    // Each filed operation can be read again from where the scan found it: its undo record's type, undo number
    // and table id, across the boundary into ib_logfile1 for the last one.
    CRecoveryEngine& e = *scan.engine;
    // Read by a walk from the cursor's place, as the readers read: the recorded states are the places of the
    // walk's steps.
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(e.Redo().SeekRedoOperation(t, i));
        RedoStreamWalk walk;
        RedoWalkScope scope(walk, e.Redo().m_redoCursor);
        std::uint8_t b = 0;
        RedoPlace here;
        EXPECT_TRUE(walk.ByteAfterStep(false, b));
        EXPECT_EQ(b, 0x94);
        EXPECT_TRUE(walk.Bytes(5, true));  // space, page (2 bytes), length
        EXPECT_TRUE(walk.ByteAfterStep(false, b));
        EXPECT_EQ(b, types[i]);
        ASSERT_TRUE(walk.PlaceHere(here));
        EXPECT_EQ(here.offset, e.Redo().m_ullRecState1);
        EXPECT_TRUE(walk.ByteAfterStep(false, b));  // the undo number
        walk.StepIfUsedUp(false);
        ASSERT_TRUE(walk.PlaceHere(here));
        EXPECT_EQ(here.offset, static_cast<std::uint64_t>(e.Redo().m_nRecState2));
        std::string tableId;
        EXPECT_TRUE(walk.Bytes(e.Redo().m_byRecCompressedLen, true, &tableId));
        EXPECT_EQ(tableId, "\x80\xC8");
    }
    EXPECT_EQ(e.Redo().m_redoCursor.LogSuffix(), "1");
    EXPECT_FALSE(e.Redo().SeekRedoOperation(t, 5));
}

TEST(SyntheticRedoLog, AnUndefinedTableInBetweenLosesNoOperationOfTheKnownOnes) {
    B b(2048 + 512 * 8);
    b.AddGroup(B::Filler(20));
    b.AddGroup(CreateTable("shop/orders", kOrdersId, 300, 0x503));
    b.AddGroup(InsertRow(kOrdersId, 1, 301));
    // A table whose definition is gone (the temporary table of an ALTER TABLE, say).
    b.AddGroup(CreateTable("shop/#sql-1a2b_3", kOrdersId + 1, 310, 0x504));
    b.AddGroup(InsertRow(kOrdersId, 2, 311));
    b.AddGroup(InsertRow(kOrdersId + 1, 7, 312));
    b.AddGroup(CreateTable("shop/lines", kOrdersId + 2, 320, 0x505));
    b.AddGroup(InsertRow(kOrdersId + 2, 1, 321));
    b.AddGroup(InsertRow(kOrdersId, 3, 322));
    b.AddGroup(InsertRow(999, 1, 323));  // no such table: nothing is filed
    Scan scan(b, {"shop/orders", "shop/lines"});
    const auto orders = scan.Tables("shop/orders");
    const auto lines = scan.Tables("shop/lines");
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(scan.Tables("shop/#sql-1a2b_3").empty());
    EXPECT_EQ(orders[0]->m_arrRecOffset.size(), 3u);
    EXPECT_EQ(lines[0]->m_ullTableId, kOrdersId + 2);
    EXPECT_EQ(lines[0]->m_arrRecOffset.size(), 1u);
    EXPECT_EQ(TheApp().m_nRedoInserts, 4);
}

TEST(SyntheticRedoLog, TruncateTableGivesTheTableItsNewId) {
    B b(2048 + 512 * 8);
    b.AddGroup(B::Filler(20));
    b.AddGroup(CreateTable("shop/orders", kOrdersId, 300, 0x503));
    b.AddGroup(CreateTable("shop/lines", kOrdersId + 1, 305, 0x504));
    b.AddGroup(InsertRow(kOrdersId, 1, 306));
    // TRUNCATE TABLE shop.orders: the SYS_TABLES row's ID is updated (its undo record holds the old id, the
    // row update that follows writes the new one).
    const std::uint64_t newId = kOrdersId + 5;
    const std::string name = "shop/orders";
    b.AddGroup(B::UndoInsertRecord(
                   330, B::ModifyUndo(12, 0, 1, 0x503, B::RollPtr(true, 5, 300, 272), {name}, {{3, B::BigEndian(kOrdersId, 8)}}, {})) +
               B::SysTablesRowUpdate(0x520, B::RollPtr(false, 9, 330, 272), {{3, B::BigEndian(newId, 8)}}));
    b.AddGroup(InsertRow(newId, 1, 331));
    b.AddGroup(InsertRow(newId, 2, 331, 1));
    b.AddGroup(InsertRow(kOrdersId + 1, 1, 332));
    Scan scan(b, {"shop/orders", "shop/lines"});
    const auto orders = scan.Tables("shop/orders");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0]->m_ullTableId, kOrdersId);
    EXPECT_EQ(orders[0]->m_arrRecOffset.size(), 1u);
    EXPECT_EQ(orders[1]->m_ullTableId, newId);
    EXPECT_EQ(orders[1]->m_arrRecOffset.size(), 2u);
    EXPECT_EQ(scan.Tables("shop/lines").at(0)->m_arrRecOffset.size(), 1u);
    EXPECT_EQ(scan.engine->Redo().FindTableByEncodedId(EngineRedoPart::EncodeCompressed(newId)), orders[1]);
}

TEST(SyntheticRedoLog, ADroppedTableKeepsTheScanGoing) {
    B b(2048 + 512 * 8);
    b.AddGroup(B::Filler(20));
    b.AddGroup(CreateTable("shop/orders", kOrdersId, 300, 0x503));
    b.AddGroup(CreateTable("shop/lines", kOrdersId + 1, 305, 0x504));
    b.AddGroup(InsertRow(kOrdersId + 1, 1, 306));
    // DROP TABLE shop.lines: its SYS_TABLES row is delete-marked.
    const std::string name = "shop/lines";
    b.AddGroup(B::UndoInsertRecord(
        340, B::ModifyUndo(14, 0, 1, 0x504, B::RollPtr(true, 5, 305, 272), {name}, {}, {{0, name}, {3, B::BigEndian(kOrdersId + 1, 8)}})));
    b.AddGroup(InsertRow(kOrdersId, 1, 341));
    b.AddGroup(DeleteRow(kOrdersId, 1, 342));
    Scan scan(b, {"shop/orders", "shop/lines"});
    EXPECT_EQ(scan.Tables("shop/lines").at(0)->m_arrRecOffset.size(), 1u);
    EXPECT_EQ(scan.Tables("shop/orders").at(0)->m_arrRecOffset.size(), 2u);
    EXPECT_EQ(TheApp().m_nRedoDeletes, 1);
}

// A CREATE TABLE whose name record the end of the log cuts: the part of the name the log holds ("shop/l") names
// a table the loader knows, but no table is taken from it; the log pane says once that the table is not listed,
// and the table before keeps its operation.
TEST(SyntheticRedoLog, ANewTablesNameCutByTheEndOfTheLogListsNoTableAndSaysSo) {
    B b(2048 + 512 * 6);
    b.AddGroup(B::Filler(100));
    b.AddGroup(CreateTable("shop/orders", kOrdersId, 300, 0x503));
    b.AddGroup(InsertRow(kOrdersId, 1, 301));
    const std::string create = B::UndoInsertRecord(305, B::InsertUndo(0, 1, {"shop/lines"}));
    b.AddGroup(create.substr(0, create.size() - 4));
    Scan scan(b, {"shop/orders", "shop/lines", "shop/l"});
    ASSERT_EQ(TheApp().m_arrTables.size(), 1u);
    EXPECT_EQ(scan.Tables("shop/orders").at(0)->m_arrRecOffset.size(), 1u);
    const std::vector<std::string> log = scan.target.LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "The redo log ends inside the name record of a new table: the table is not listed."),
              1);
}

TEST(SyntheticRedoLog, AnEmptyLogFallsBackToIbdataOnlyForADataFolder) {
    B b(2048 + 512 * 4);
    Scan scan(b, {});
    EXPECT_TRUE(TheApp().m_arrTables.empty());
    EXPECT_EQ(scan.target.Count(WM_BUILD_LOG_TREE), 1);
    // Progress: a bar made, stepped a bounded number of times, removed.
    const auto msgs = scan.target.Messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front().msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs.front().wParam, kProgressCreate);
    int finished = 0;
    for (const auto& m : msgs) finished += m.msg == WM_PROGRESS_UPDATE && m.wParam == kProgressFinish;
    EXPECT_EQ(finished, 1);
}

TEST(SyntheticRedoLog, AMissingLogFileDoesNothing) {
    TempDir dir;
    RecordingTarget target;
    CRecoveryEngine& e = FreshEngine(dir.Path(), &target);
    e.Redo().ScanRedoLogForSchema((dir / "ib_logfile0").string());
    EXPECT_TRUE(TheApp().m_arrTables.empty());
    EXPECT_TRUE(target.Messages().empty());
}

TEST(SyntheticRedoLog, TheStopFlagEndsTheScanWithWhatWasFound) {
    B b(2048 + 512 * 8);
    b.AddGroup(CreateTable("shop/orders", kOrdersId, 300, 0x503));
    for (int i = 0; i < 40; ++i) b.AddGroup(InsertRow(kOrdersId, static_cast<std::uint32_t>(i), 301));
    TempDir dir;
    b.WriteTo(dir.Path(), 2);
    RecordingTarget target;
    CRecoveryEngine& e = FreshEngine(dir.Path(), &target);
    e.Redo().m_fnLoadTableDefinition = [](const std::string&, const std::string&) { return std::string("x.frm"); };
    int sent = 0;
    target.onSend = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == WM_PROGRESS_UPDATE && ++sent == 1) TheApp().m_bStop = 1;
        return std::intptr_t{0};
    };
    e.Redo().ScanRedoLogForSchema((dir / "ib_logfile0").string());
    EXPECT_TRUE(TheApp().m_arrTables.empty());  // stopped before the first block
    EXPECT_EQ(target.Count(WM_BUILD_LOG_TREE), 1);
    TheApp().m_bStop = 0;
}

}  // namespace
}  // namespace velquor::test

// The name records of renamed and dropped tables: the redo-log name search of the .frm loader, and the
// header of a delete-marked SYS_TABLES row that names a dropped table.
#include <gtest/gtest.h>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"

namespace velquor::test {
namespace {

using B = RedoLogBuilder;
constexpr std::uint64_t kBlocks = 8;

// RENAME TABLE old TO new as the log holds it: the delete-mark of the old SYS_TABLES row (undo number 0) and
// the insert of the new one (undo number 1) in the same transaction.
std::string Rename(const std::string& oldName, const std::string& newName, std::uint64_t trx) {
    const std::string oldRow = B::ModifyUndo(14, 0, 1, trx, B::RollPtr(true, 5, 300, 272), {oldName}, {},
                                             {{0, oldName}, {3, B::BigEndian(200, 8)}});
    return B::UndoInsertRecord(340, oldRow) + B::Filler(24) + B::UndoInsertRecord(341, B::InsertUndo(1, 1, {newName}));
}

struct NameSearch {
    NameSearch(const B& b, std::uint64_t start) {
        b.WriteTo(dir.Path(), 2);
        engine = &PlaceRedoCursor(dir.Path(), kBlocks, start, false);
        TheApp().m_strDataFolder = "/data";
    }
    RedoNameSearch Run(const std::string& db, const std::string& missing, bool recovered = false) {
        return engine->Redo().SearchRedoLogForTableName(
            db, missing, recovered, [&](const std::string& d, const std::string& t) { loads.push_back(d + "/" + t); });
    }
    TempDir dir;
    CRecoveryEngine* engine = nullptr;
    std::vector<std::string> loads;
};

TEST(RedoNameSearch, ARenameNamesTheTableToLoadAndTheCursorComesBack) {
    B b(2048 + 512 * kBlocks);
    b.AddGroup(B::Filler(60));
    b.PadToBlockByte(480);  // the new name's record crosses into the next block
    b.AddGroup(Rename("shop/orders", "shop/orders_v2", 0x503));
    b.AddGroup(B::Filler(40));
    NameSearch s(b, 10);
    EXPECT_EQ(s.Run("shop", "/data/shop/orders.frm"), RedoNameSearch::Loaded);
    EXPECT_EQ(s.loads, (std::vector<std::string>{"shop/orders_v2"}));
    EXPECT_EQ(s.engine->Redo().m_schemaReader.NameRecordTable(), "orders_v2");
    EXPECT_EQ(s.engine->Redo().m_schemaReader.NameRecordDatabase(), "shop");
    EXPECT_EQ(s.engine->Schema().m_bFrmMissing, 1);
    EXPECT_FALSE(s.engine->Redo().m_schemaReader.NameLookupActive());
    // The cursor is back where the search began.
    EXPECT_EQ(s.engine->m_fileLog.Tell(), b.PlaceOf(10).offset);
    EXPECT_EQ(s.engine->Redo().m_redoCursor.BlockOffset(), 16);
}

TEST(RedoNameSearch, ARenameIntoAnotherDatabaseLoadsNothing) {
    B b(2048 + 512 * kBlocks);
    b.AddGroup(B::Filler(30));
    b.AddGroup(Rename("shop/orders", "archive/orders", 0x503));
    NameSearch s(b, 0);
    EXPECT_EQ(s.Run("shop", "/data/shop/orders.frm"), RedoNameSearch::Cleared);
    EXPECT_TRUE(s.loads.empty());
    // A database named after a recovered copy takes the name whatever its database.
    NameSearch again(b, 0);
    EXPECT_EQ(again.Run("recovered_shop", "/data/shop/orders.frm", true), RedoNameSearch::Loaded);
    EXPECT_EQ(again.loads, (std::vector<std::string>{"recovered_shop/orders"}));
}

TEST(RedoNameSearch, TheRenameOfAKnownTableIsTakenByTheFirstReader) {
    // With a transaction id whose bytes after the table id read 1, the first reader runs: it takes the new name
    // only when it is the name of a table already known.
    B b(2048 + 512 * kBlocks);
    b.AddGroup(B::Filler(30));
    b.AddGroup(Rename("shop/orders", "shop/orders_v2", 0x00010503));
    NameSearch s(b, 0);
    auto known = std::make_unique<TableInfo>();
    known->m_strDatabase = "shop";
    known->m_strTable = "orders_v2";
    TheApp().m_arrTables.push_back(std::move(known));
    EXPECT_EQ(s.Run("shop", "/data/shop/orders.frm"), RedoNameSearch::Loaded);
    EXPECT_EQ(s.loads, (std::vector<std::string>{"shop/orders_v2"}));
    EXPECT_TRUE(s.engine->Redo().m_schemaReader.NameRecordFound());
}

TEST(RedoNameSearch, TheNextCreateTableEndsItAndALogWithoutOneEndsAtItsEnd) {
    B b(2048 + 512 * kBlocks);
    b.AddGroup(B::Filler(30));
    b.AddGroup(B::UndoInsertRecord(300, B::InsertUndo(0, 1, {"shop/lines"})));
    b.AddGroup(Rename("shop/orders", "shop/orders_v2", 0x503));
    NameSearch s(b, 0);
    EXPECT_EQ(s.Run("shop", "/data/shop/orders.frm"), RedoNameSearch::NewTable);
    EXPECT_EQ(s.engine->m_fileLog.Tell(), b.PlaceOf(0).offset);

    B plain(2048 + 512 * kBlocks);
    plain.AddGroup(B::Filler(300));
    NameSearch none(plain, 0);
    EXPECT_EQ(none.Run("shop", "/data/shop/orders.frm"), RedoNameSearch::NotFound);
    EXPECT_TRUE(none.loads.empty());
}

// The delete-marked SYS_TABLES row as the delete-mark driver hands it over: markers 1 and 16, a field, three
// bytes, the name.
std::string DroppedHeader(const std::string& name) {
    return std::string("\x01\x10\x02xy\x00\x15\x00", 8) + std::string(1, static_cast<char>(name.size())) + name;
}

TEST(DeleteMarkRecordHeader, ReadsTheDroppedTablesName) {
    struct Case {
        const char* what;
        int blockByte;  // where the header starts
        std::string name;
        std::string table;
        std::int64_t offsetAfter;
    };
    const std::vector<Case> cases = {
        {"a name inside one block", 100, "shop/orders", "orders", 100 - 6 + 9 + 11},
        {"a name of 11 bytes ending at the payload's end", 508 - 9 - 11, "shop/orders", "orders", 6},
        {"a name split by a block end", 495, "shop/orders", "orders", 6 + (495 + 9 + 11 - 508)},
        {"a name without a slash", 60, "orders", "orders", 60 - 6 + 9 + 6},
        {"an empty name", 60, "", "", 60 - 6 + 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        B b(2048 + 512 * kBlocks);
        b.AddGroup(B::Filler(40));
        b.PadToBlockByte(c.blockByte);
        const std::uint64_t at = b.Size();
        b.AddGroup(DroppedHeader(c.name) + B::Filler(600));
        TempDir dir;
        b.WriteTo(dir.Path(), 2);
        CRecoveryEngine& e = PlaceRedoCursor(dir.Path(), kBlocks, at, false);
        e.m_pRowValues = std::make_unique<RowValues>();
        const int steps = e.Redo().m_redoCursor.BlockSteps(), index = e.Redo().m_redoCursor.BlockIndex();
        EXPECT_EQ(e.Redo().ReadDeleteMarkRecordHeader(7, 3), 1);
        EXPECT_EQ(e.m_pRowValues->m_arrDroppedTables, (std::vector<std::string>{c.table}));
        EXPECT_EQ(e.Redo().m_redoCursor.BlockOffset(), c.offsetAfter);
        EXPECT_EQ(e.Redo().m_redoCursor.BlockSteps(), steps);
        EXPECT_EQ(e.Redo().m_redoCursor.BlockIndex(), index);
    }
}

TEST(DeleteMarkRecordHeader, WrongMarkersAppendNothing) {
    B b(2048 + 512 * kBlocks);
    b.AddGroup(std::string("\x01\x11", 2) + B::Filler(40));
    TempDir dir;
    b.WriteTo(dir.Path(), 2);
    CRecoveryEngine& e = PlaceRedoCursor(dir.Path(), kBlocks, 0, false);
    e.m_pRowValues = std::make_unique<RowValues>();
    EXPECT_EQ(e.Redo().ReadDeleteMarkRecordHeader(0, 0), 0);
    EXPECT_TRUE(e.m_pRowValues->m_arrDroppedTables.empty());
    EXPECT_EQ(e.Redo().m_redoCursor.BlockOffset(), 8);  // just after the second marker
}

}  // namespace
}  // namespace velquor::test

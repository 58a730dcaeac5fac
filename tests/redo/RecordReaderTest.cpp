// The record reader on its own: the real 5.7.22 DML data folder read with a cursor, the tables' definitions from
// their .frm files, their ids from ibdata1 and their operations filed from the record walk, without the engine or
// the application object. What it files and decodes is compared with the engine's scan and pass over the same
// folder, and with what the workload did.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RedoTestSupport.h"
#include "redo/RedoRecordReader.h"
#include "schema/FrmFile.h"
#include "schema/FrmLoaders.h"
#include "schema/KeyOrder.h"
#include "schema/SysTables.h"

namespace velquor::test {
namespace {

namespace fs = std::filesystem;

// The run as the test plays it: one table at a time, nothing saved, the rows' texts collected.
struct FolderHost final : RedoRecordHost {
    TableInfo* table = nullptr;
    std::vector<tempColInfo> columns;
    std::string logFile, dataFolder;
    std::atomic<int> stop{0};
    std::uint8_t nullFlags[1000] = {};
    RowValues row;
    std::vector<std::string> deletedKeys, updatedKeys, dropped, lines;

    TableInfo* RecordTable() override { return table; }
    const std::vector<tempColInfo>& RecordColumns() override { return columns; }
    std::string LogFilePath() override { return logFile; }
    std::string DataFolderPath() override { return dataFolder; }
    const std::atomic<int>* StopFlag() override { return &stop; }
    bool ServerIsMySql8() override { return false; }
    bool Saving() override { return false; }
    bool SavingToServer() override { return false; }
    DbCommand* SaveCommand() override { return nullptr; }
    RowValues* RowHolder() override { return &row; }
    std::span<std::uint8_t> NullFlags() override { return nullFlags; }
    std::vector<std::string>& DeletedKeyTexts() override { return deletedKeys; }
    std::vector<std::string>& UpdatedKeyTexts() override { return updatedKeys; }
    void TableDropped(const std::string& name) override { dropped.push_back(name); }
    void ClearRecordBuffers() override {}
    void Log(const std::string& line) override { lines.push_back(line); }
    // The log's own record walk, as the engine has it after the scan.
    const RedoRecordPrefixes* RecordPrefixes() override {
        if (!walk) walk = std::make_unique<RedoRecordWalk>(WalkRedoRecords(dataFolder));
        return walk->prefixes.get();
    }
    std::unique_ptr<RedoRecordWalk> walk;
};

// One filed operation read: its undo type, and the row's texts when it was decoded.
struct ReadOperation {
    int undoType = -1;
    bool decoded = false;
    std::vector<std::string> values;  // an insert's row, an update's new values
};
using TableOperations = std::map<std::pair<std::string, std::uint64_t>, ReadOperation>;  // by (file digit, offset)

const char* const kTables[] = {"items", "notes", "orders", "big"};

ReadOperation Outcome(const RedoInsertUndo& undo, const RedoInsertRow& insert, const RedoModifyRow& modify) {
    ReadOperation op;
    op.undoType = undo.m_byUndoType;
    if ((undo.m_byUndoType & 0x0F) == 11) {
        op.decoded = insert.m_bDecoded;
        for (const RedoValue& v : insert.m_arrValues) op.values.push_back(v.m_strText);
    } else {
        op.decoded = modify.m_bDecoded;
        for (const RedoValue& v : modify.m_arrNewValues) op.values.push_back(v.m_strText);
    }
    return op;
}

// Puts the cursor on the type byte of a filed operation through the block layer; false when it cannot.
bool PlaceOnOperation(RedoLogCursor& cursor, const fs::path& data, const TableInfo& t, std::size_t i) {
    if (!cursor.OpenRedoLogFile((data / ("ib_logfile" + t.m_arrRecLogFile[i])).string())) return false;
    const RedoLogBlocks* blocks = cursor.RedoBlocksOfLog();
    const std::uint64_t pos = t.m_arrRecOffset[i], offset = t.m_arrRecState4[i];
    if (!blocks || offset < 6 || offset > 502 || pos < offset + 6) return false;
    const std::int64_t k = blocks->OrderOf(std::stoi(t.m_arrRecLogFile[i]), pos - offset - 6);
    if (k < 0) return false;
    const RedoBlockPlace& block = blocks->Block(static_cast<std::size_t>(k));
    const int steps = static_cast<int>(block.index);
    if (!cursor.PlaceInBlock(block, offset - 6, steps, steps + 1, false)) return false;
    return cursor.File().Tell() == pos;
}

// The reader alone over the folder: the shop tables from their .frm files and ibdata1, their operations filed
// from the record walk, each one read in filed order.
std::map<std::string, TableOperations> ReadWithReader(const fs::path& data, RedoWalkFiling& filing) {
    const std::atomic<int> noStop{0};
    std::map<std::string, std::uint64_t> ids;
    for (const SysTablesEntry& e : SysTablesReader(noStop).Read((data / "ibdata1").string())) ids[e.name] = e.tableId;
    std::vector<std::unique_ptr<TableInfo>> owned;
    std::vector<TableInfo*> tables;
    for (const char* name : kTables) {
        auto t = std::make_unique<TableInfo>();
        t->m_strDatabase = "shop";
        t->m_strTable = name;
        t->m_ullTableId = ids["shop/" + std::string(name)];
        const FrmDefinition d = ParseFrm(ReadWholeFile(data / "shop" / (std::string(name) + ".frm")));
        EXPECT_EQ(d.m_status, FrmDefinition::kOk) << name;
        FillTableFromFrm(*t, d, noStop);
        tables.push_back(t.get());
        owned.push_back(std::move(t));
    }
    const RedoRecordWalk walk = WalkRedoRecords(data.string() + "/");
    filing = FileWalkedUndoRecords(
        walk, tables,
        [&](std::uint64_t id) -> TableInfo* {
            for (TableInfo* t : tables)
                if (t->m_ullTableId == id) return t;
            return nullptr;
        },
        (data / "ib_logfile0").string(), &noStop);

    FolderHost host;
    host.logFile = (data / "ib_logfile0").string();
    host.dataFolder = data.string() + "/";
    RedoLogCursor cursor;
    RedoRecordReader reader(cursor, host);
    std::map<std::string, TableOperations> out;
    for (TableInfo* t : tables) {
        host.table = t;
        host.columns = OrderRecordColumns(*t, host.stop).columns;
        reader.ResetInsertPathState();
        TableOperations& ops = out[t->m_strTable];
        for (std::size_t i = 0; i < t->m_arrRecOffset.size(); ++i) {
            reader.SetRecordIndex(static_cast<int>(i));
            if (!PlaceOnOperation(cursor, data, *t, i)) continue;
            reader.DecodeUndoInsertRecord(static_cast<std::uint16_t>(t->m_ullTableId & 0xFFFF));
            ops[{t->m_arrRecLogFile[i], t->m_arrRecOffset[i]}] = Outcome(reader.InsertUndo(), reader.InsertRow(), reader.ModifyRow());
        }
    }
    return out;
}

// The engine's scan and pass over the same folder, for the same tables.
std::map<std::string, TableOperations> ReadWithEngine(const fs::path& data) {
    CRecoveryEngine& e = FreshEngine(data);
    TheApp().m_nServerVersion = 5;
    e.Redo().m_fnLoadTableDefinition = [&e, data](const std::string& db, const std::string& t) {
        return LoadFrmIntoCurrentTable(e, data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    std::map<std::string, TableOperations> out;
    for (const auto& t : TheApp().m_arrTables) {
        if (t->m_strDatabase != "shop" || t->m_strTable == "docs") continue;
        e.m_pCurTable = t.get();
        e.Schema().BuildKeyInfo();
        e.Redo().ResetInsertPathState();
        TableOperations& ops = out[t->m_strTable];
        for (std::size_t i = 0; i < t->m_arrRecOffset.size(); ++i) {
            e.Redo().Reader().SetRecordIndex(static_cast<int>(i));
            if (!e.Redo().SeekRedoOperation(*t, i)) continue;
            e.Redo().DecodeUndoInsertRecord(static_cast<std::uint16_t>(t->m_ullTableId & 0xFFFF));
            ops[{t->m_arrRecLogFile[i], t->m_arrRecOffset[i]}] =
                Outcome(e.Redo().Reader().InsertUndo(), e.Redo().Reader().InsertRow(), e.Redo().Reader().ModifyRow());
        }
    }
    return out;
}

TEST(RedoRecordReader, ReadsTheRealFolderAloneAsTheEngineDoes) {
    const fs::path* data = RealDataFolder("mysql-5.7.22-dml-killed.tar.gz", "data-killed");
    if (!data) GTEST_SKIP() << "the 5.7.22 DML data folder fixture is absent";
    RedoWalkFiling filing;
    const auto alone = ReadWithReader(*data, filing);
    ASSERT_TRUE(filing.finished);
    // The rolled-back INSERT and DELETE of items are filed and counted apart.
    EXPECT_EQ(filing.rolledBack, 2);

    // What the workload logged, per table (an independent reader's counts): inserts, updates, delete marks.
    struct Expected {
        const char* table;
        int inserts, updates, deletes;
    };
    for (const Expected& x : {Expected{"items", 5, 1, 2}, Expected{"notes", 3, 1, 1}, Expected{"orders", 3, 1, 1},
                              Expected{"big", 1, 1, 0}}) {
        SCOPED_TRACE(x.table);
        const TableOperations& ops = alone.at(x.table);
        int inserts = 0, updates = 0, deletes = 0;
        for (const auto& [place, op] : ops) {
            const int base = op.undoType & 0x0F;
            inserts += base == 11;
            updates += base == 12;
            deletes += base == 14;
        }
        EXPECT_EQ(inserts, x.inserts);
        EXPECT_EQ(updates, x.updates);
        EXPECT_EQ(deletes, x.deletes);
    }

    // Every operation the engine files and reads, the reader files and reads the same.
    const auto engine = ReadWithEngine(*data);
    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        const TableOperations& ours = alone.at(table);
        const TableOperations& theirs = engine.at(table);
        EXPECT_EQ(ours.size(), theirs.size());
        for (const auto& [place, op] : theirs) {
            const auto it = ours.find(place);
            ASSERT_NE(it, ours.end()) << "ib_logfile" << place.first << " at " << place.second;
            EXPECT_EQ(it->second.undoType, op.undoType);
            EXPECT_EQ(it->second.decoded, op.decoded);
            EXPECT_EQ(it->second.values, op.values);
        }
    }

    // A few rows as the workload wrote them.
    std::vector<std::vector<std::string>> orders, notes;
    for (const auto& [place, op] : alone.at("orders"))
        if (op.undoType == 11 && op.decoded) orders.push_back(op.values);
    for (const auto& [place, op] : alone.at("notes"))
        if (op.undoType == 11 && op.decoded) notes.push_back(op.values);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0], (std::vector<std::string>{"100", "1", "1", "12.50"}));
    EXPECT_EQ(orders[2], (std::vector<std::string>{"101", "1", "2", "5.00"}));
    ASSERT_EQ(notes.size(), 3u);
}

}  // namespace
}  // namespace velquor::test

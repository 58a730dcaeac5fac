// The record reader on its own: the real 5.7.22 DML data folder read with a cursor, the tables' definitions from
// their .frm files, their ids from ibdata1 and their operations filed from the record walk, without the engine or
// the application object. What it files and decodes is compared with the engine's scan and pass over the same
// folder, and with what the workload did.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BinlogDump.h"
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

// A folder's tables of `database` from their .frm files, their InnoDB ids from ibdata1 (else from `known`, by
// name), their operations filed from the record walk.
std::vector<std::unique_ptr<TableInfo>> FolderTables(const fs::path& data, const std::string& database,
                                                     const std::vector<std::string>& names, RedoWalkFiling& filing,
                                                     const std::map<std::string, std::uint64_t>& known = {}) {
    const std::atomic<int> noStop{0};
    std::map<std::string, std::uint64_t> ids;
    for (const auto& [name, id] : known) ids[database + "/" + name] = id;
    for (const SysTablesEntry& e : SysTablesReader(noStop).Read((data / "ibdata1").string())) ids[e.name] = e.tableId;
    std::vector<std::unique_ptr<TableInfo>> owned;
    std::vector<TableInfo*> tables;
    for (const std::string& name : names) {
        auto t = std::make_unique<TableInfo>();
        t->m_strDatabase = database;
        t->m_strTable = name;
        t->m_ullTableId = ids[database + "/" + name];
        const FrmDefinition d = ParseFrm(ReadWholeFile(data / database / (name + ".frm")));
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
    return owned;
}

// The reader alone over the folder: the shop tables, each one's operations read in filed order.
std::map<std::string, TableOperations> ReadWithReader(const fs::path& data, RedoWalkFiling& filing) {
    const std::vector<std::unique_ptr<TableInfo>> owned =
        FolderTables(data, "shop", std::vector<std::string>(std::begin(kTables), std::end(kTables)), filing);
    std::vector<TableInfo*> tables;
    for (const auto& t : owned) tables.push_back(t.get());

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

// The SQL forms of a row's values, as mysqlbinlog prints them.
std::vector<std::string> SqlForms(const std::vector<RedoValue>& row) {
    std::vector<std::string> out;
    for (const RedoValue& v : row) out.push_back(v.m_bNull ? std::string("NULL") : v.m_strSql);
    return out;
}

// The second DML workload's folders, killed with every user row only in the redo log: each table's operations read
// by the reader alone (no pass, engine or application), one RedoOperation each, in filed order, are the row
// changes the folder's binary log committed. The tables are those whose every logged operation was committed:
// page splits and a reorganise (rows rebuilt from tails against moved records), moved rows with an off-page TEXT
// left unchanged, a row updated twelve times, and the last commit (only prepared in the redo log).
TEST(RedoRecordReader, ReadsEachOperationAsTheBinaryLogHasIt) {
    const std::vector<std::string> names = {"split_crate", "reorg_bin", "offpage_cargo", "beacon", "final_entry"};
    // The tables' ids, as the server listed them before the kill (no dictionary page reached ibdata1).
    struct Folder {
        const char* version;
        std::uint64_t firstId;  // split_crate's; the others follow in the order above, final_entry after one more
    };
    for (const auto [version, firstId] : {Folder{"5.6.40", 20}, Folder{"5.7.22", 36}}) {
        SCOPED_TRACE(version);
        const fs::path* data = RealDataFolder("mysql-" + std::string(version) + "-dml2-killed.tar.gz", "data-killed");
        const auto fixtures = FixturesDir();
        if (!data || !fixtures) GTEST_SKIP() << "the dml2 data folder fixtures are absent";
        const auto logged = BinlogDumpChanges(
            ReadWholeFile(*fixtures / "datadir" / "mysql-5.x-dml2" /
                          ("mysql-" + std::string(version) + ".mysql-bin.000001.mysqlbinlog-vv.txt")),
            "harbor");
        RedoWalkFiling filing;
        const std::map<std::string, std::uint64_t> ids = {{"split_crate", firstId},     {"reorg_bin", firstId + 1},
                                                          {"offpage_cargo", firstId + 2}, {"beacon", firstId + 3},
                                                          {"final_entry", firstId + 5}};
        const std::vector<std::unique_ptr<TableInfo>> tables = FolderTables(*data, "harbor", names, filing, ids);
        ASSERT_TRUE(filing.finished);

        FolderHost host;
        host.logFile = (*data / "ib_logfile0").string();
        host.dataFolder = data->string() + "/";
        RedoLogCursor cursor;
        RedoRecordReader reader(cursor, host);
        for (const auto& t : tables) {
            SCOPED_TRACE(t->m_strTable);
            host.table = t.get();
            host.columns = OrderRecordColumns(*t, host.stop).columns;
            reader.ResetInsertPathState();
            std::vector<LoggedChange> read;
            for (std::size_t i = 0; i < t->m_arrRecOffset.size(); ++i) {
                const RedoOperationPlace place{t->m_arrRecLogFile[i], t->m_arrRecOffset[i],
                                               static_cast<std::int64_t>(t->m_arrRecState4[i]),
                                               static_cast<std::int64_t>(t->m_arrRecState3[i]), static_cast<int>(i)};
                const RedoOperation op = reader.ReadOperation(place);
                using K = RedoOperation::Kind;
                if (!op.read) {
                    read.push_back({"not read: " + op.whyNot, {}, {}});
                } else if (op.kind == K::Insert || op.kind == K::Reinsert) {
                    EXPECT_EQ(op.rowFrom, RedoOperation::Source::Record);
                    read.push_back({"INSERT", {}, SqlForms(op.row)});
                } else if (op.kind == K::Update) {
                    EXPECT_NE(op.rowBeforeFrom, RedoOperation::Source::None);
                    read.push_back({"UPDATE", SqlForms(op.rowBefore), SqlForms(op.row)});
                } else if (op.kind == K::Delete) {
                    read.push_back({"DELETE", SqlForms(op.rowBefore), {}});
                }
            }
            const std::vector<LoggedChange>& want = logged.at(t->m_strTable);
            ASSERT_EQ(read.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(read[i].kind, want[i].kind);
                EXPECT_EQ(read[i].before, want[i].before);
                EXPECT_EQ(read[i].after, want[i].after);
            }
        }
    }
}

}  // namespace
}  // namespace velquor::test

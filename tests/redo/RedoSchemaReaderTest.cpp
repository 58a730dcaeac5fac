// The schema reader on its own: made over a cursor and a small host of the test's, with no engine and no
// application object, it reads the real data folders' logs to the same tables and the same filed row
// operations as the engine's scan, and to what the folders hold by an independent reading (ibdata1's
// SYS_TABLES, the record walk of the log, the counts of the DML folders' workload).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "redo/RedoRecordWalk.h"
#include "redo/RedoSchemaReader.h"
#include "redo/RedoText.h"
#include "schema/FrmFile.h"
#include "schema/FrmLoaders.h"
#include "schema/SysTables.h"
#include "schema/TableInfo.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

// The reader's owner: the table list, the current table and a .frm loader of the data folder's files; the log
// pane and the log file in use noted, nothing else of an engine.
class FolderHost final : public RedoSchemaHost, public RedoCursorHost {
public:
    explicit FolderHost(fs::path data) : m_data(std::move(data)) {}

    bool Stopped() const override { return m_stop.load() != 0; }
    std::vector<std::unique_ptr<TableInfo>>& Tables() override { return tables; }
    void MatchedTable(TableInfo*) override {}
    // The definition of the table's .frm file (the server's own tables too), as the program's loader fills it.
    std::string LoadTableDefinition(TableInfo* into, const std::string& database, const std::string& table) override {
        const fs::path path = m_data / database / (table + ".frm");
        const std::string bytes = ReadWholeFile(path);
        if (bytes.empty() || !into) return {};
        const FrmDefinition d = ParseFrm(bytes);
        if (d.m_status != FrmDefinition::kOk) return {};
        FillTableFromFrm(*into, d, m_stop);
        return path.string();
    }
    void DictionaryDefinitionLoaded(TableInfo&) override {}
    void Log(const std::string& line) override { logLines.push_back(line); }
    void ProgressBegin(std::uint64_t) override {}
    void ProgressStep() override {}
    void ProgressFinish() override {}
    std::string RedoLogPath() const override { return m_logPath; }
    void DroppedTableNamed(const std::string&) override {}
    void ScanStarting() override {}
    void ScanOpened(const std::string& path, std::uint64_t) override { m_logPath = path; }
    void SelectLogFile(const std::string&) override {}
    void PassCounted(const RedoScanCounts& c, bool) override { counts = c; }
    // No data folder chosen: the log's own names only; or the tables the test gives as the system tablespace's.
    bool ReadIbdataTables() override { return ibdataTables ? ibdataTables(*this) : false; }
    void FileWalkedUndoRecords(const std::string&) override {}
    void ScanFinished() override { ++scansFinished; }

    // The cursor's file changes.
    void LogFileInUse(const std::string& path) override { m_logPath = path; }
    void LogFileRestarted() override { reader.LogFileRestarted(); }

    std::vector<std::unique_ptr<TableInfo>> tables;
    std::function<bool(FolderHost&)> ibdataTables;
    std::vector<std::string> logLines;
    RedoScanCounts counts;
    int scansFinished = 0;
    RedoLogCursor cursor;
    RedoSchemaReader reader{cursor, *this};

private:
    fs::path m_data;
    std::atomic<int> m_stop{0};
    std::string m_logPath;
};

struct ReaderScan {
    explicit ReaderScan(const fs::path& data, std::function<bool(FolderHost&)> ibdata = nullptr) : host(data) {
        host.ibdataTables = std::move(ibdata);
        host.cursor.Bind(file, filePos, &host);
        host.reader.ScanRedoLogForSchema((data / "ib_logfile0").string());
    }
    ReadOnlyFile file;
    std::uint64_t filePos = 0;
    FolderHost host;
};

// The undo type byte of each filed operation of a table (just before the position recorded after it).
std::map<int, int> FiledTypes(const fs::path& data, const TableInfo& t, bool base) {
    std::map<int, int> out;
    for (std::size_t i = 0; i < t.m_arrRecState1.size(); ++i) {
        ReadOnlyFile f;
        if (!f.Open(data / ("ib_logfile" + t.m_arrRecLogFile[i])) || !f.Seek(t.m_arrRecState1[i] - 1)) continue;
        const int type = f.ReadByte();
        ++out[base ? type & 0x0F : type];
    }
    return out;
}

// What the engine's scan gives for the same folder, with the same loader (the test's .frm loader).
const std::vector<std::unique_ptr<TableInfo>>& EngineTables(const fs::path& data) {
    CRecoveryEngine& e = FreshEngine(data);
    e.Redo().m_fnLoadTableDefinition = [&e, data](const std::string& db, const std::string& t) {
        return LoadFrmIntoCurrentTable(e, data, db, t);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    return TheApp().m_arrTables;
}

// One filed operation: where its undo-insert record lies and the cursor's state the scan recorded for it.
using Filed = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint8_t>;
std::map<RedoPlace, Filed> FiledPlaces(const TableInfo& t) {
    std::map<RedoPlace, Filed> out;
    for (std::size_t i = 0; i < t.m_arrRecOffset.size(); ++i)
        out[{RedoFileNumberOf(t.m_arrRecLogFile[i]), t.m_arrRecOffset[i]}] = {
            t.m_arrRecState1[i], t.m_arrRecState2[i], t.m_arrRecState3[i], t.m_arrRecState4[i],
            t.m_arrRecCompressedLen[i]};
    return out;
}

// The reader finds the tables of the engine's scan, in its order, and files what the engine's undo record scan
// files: the engine then adds the operations the record walk reads that the byte search passed over, and drops
// what the search misread next to a walked record (app/ and redo/RedoWalkFiling.cpp).
void ExpectTheEnginesFiling(const fs::path& data, const std::vector<std::unique_ptr<TableInfo>>& got) {
    std::map<RedoPlace, const RedoUndoHead*> walked;
    const RedoRecordWalk walk = WalkRedoRecords(data.string());
    for (const RedoUndoHead& h : walk.undoHeads)
        if (h.headRead) walked[h.place] = &h;
    const auto& engine = EngineTables(data);
    ASSERT_EQ(got.size(), engine.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const TableInfo& a = *got[i];
        const TableInfo& b = *engine[i];
        SCOPED_TRACE(b.m_strDatabase + "." + b.m_strTable);
        EXPECT_EQ(a.m_strDatabase, b.m_strDatabase);
        EXPECT_EQ(a.m_strTable, b.m_strTable);
        EXPECT_EQ(a.m_ullTableId, b.m_ullTableId);
        EXPECT_EQ(a.m_nColumnCount, b.m_nColumnCount);
        EXPECT_EQ(a.m_strLogFile, b.m_strLogFile);
        EXPECT_EQ(a.m_arrRecFlag, b.m_arrRecFlag);
        const auto mine = FiledPlaces(a), theirs = FiledPlaces(b);
        for (const auto& [place, state] : mine) {
            const auto it = theirs.find(place);
            if (it != theirs.end()) {
                EXPECT_EQ(state, it->second) << place.offset;
            } else {
                EXPECT_FALSE(walked.count(place)) << "only a misread is dropped: " << place.offset;
            }
            // What the walk reads there is an undo record of this table.
            if (walked.count(place)) {
                EXPECT_EQ(walked.at(place)->tableId, a.m_ullTableId) << place.offset;
            }
        }
        for (const auto& [place, state] : theirs)
            if (!mine.count(place)) {
                EXPECT_TRUE(walked.count(place)) << "the engine adds walked records: " << place.offset;
            }
    }
}

TEST(RedoSchemaReader, OnTheRealDmlFoldersItFilesTheWorkloadsOperationsAsTheEngineDoes) {
    // Per table, by undo type (11 insert, 12 update, 14 delete-mark): what an independent reader of these logs
    // found (the fixture's README), the ROLLBACK'd INSERT and DELETE of shop.items among them.
    const std::map<std::string, std::map<int, int>> workload = {
        {"items", {{11, 5}, {12, 1}, {14, 2}}},
        {"notes", {{11, 3}, {12, 1}, {14, 1}}},
        {"orders", {{11, 3}, {12, 1}, {14, 1}}},
        {"big", {{11, 1}, {12, 1}}},
    };
    for (const auto& [archive, folder] : DmlDataFolders()) {
        SCOPED_TRACE(archive);
        const fs::path* data = RealDataFolder(archive, folder);
        if (!data) GTEST_SKIP() << "the DML data folder fixtures are absent";
        ReaderScan scan(*data);
        const auto& tables = scan.host.tables;
        std::map<std::string, std::map<int, int>> found;
        int inserts = 0, updates = 0, deletes = 0;
        for (const auto& t : tables) {
            const auto types = FiledTypes(*data, *t, true);
            inserts += types.count(11) ? types.at(11) : 0;
            updates += types.count(12) ? types.at(12) : 0;
            deletes += types.count(14) ? types.at(14) : 0;
            if (t->m_strDatabase != "shop" || !workload.count(t->m_strTable)) continue;
            EXPECT_EQ(scan.host.reader.FindTableByEncodedId(EngineRedoPart::EncodeCompressed(t->m_ullTableId)), t.get());
            found[t->m_strTable] = types;
        }
        // Every row change of the workload but the off-page UPDATE of shop.big (whose undo record the byte search
        // does not take: the record walk files it for the engine).
        auto byTheSearch = workload;
        byTheSearch["big"].erase(12);
        EXPECT_EQ(found, byTheSearch);
        // The counts the scan gives its owner are those of the operations filed.
        EXPECT_EQ(scan.host.counts.inserts, inserts);
        EXPECT_EQ(scan.host.counts.updates, updates);
        EXPECT_EQ(scan.host.counts.deletes, deletes);
        EXPECT_EQ(scan.host.scansFinished, 1);
        ExpectTheEnginesFiling(*data, tables);
        // And with the walk's records the engine lists the whole workload.
        for (const auto& t : TheApp().m_arrTables)
            if (t->m_strDatabase == "shop" && workload.count(t->m_strTable)) {
                EXPECT_EQ(FiledTypes(*data, *t, true), workload.at(t->m_strTable)) << t->m_strTable;
            }
    }
}

TEST(RedoSchemaReader, OnTheReal5717LogItFindsIbdatasTablesAndFilesTheirOperationsAsTheEngineDoes) {
    VELQUOR_REQUIRE_REAL_5717(data);
    ReaderScan scan(data);
    const auto& tables = scan.host.tables;

    // The user tables of ibdata1's SYS_TABLES, with the id each holds at the end of the log; and test.t1 and its
    // copies, created and dropped while the folder was initialised, which only the log's dictionary rows define.
    std::atomic<int> stop{0};
    std::map<std::string, std::uint64_t> expected;
    for (const SysTablesEntry& entry : SysTablesReader(stop).Read((data / "ibdata1").string()))
        if (entry.name.find('/') != std::string::npos) expected[entry.name] = entry.tableId;
    ASSERT_EQ(expected.size(), 20u);
    std::map<std::string, std::uint64_t> found;
    for (const auto& t : tables) found[t->m_strDatabase + "/" + t->m_strTable] = t->m_ullTableId;  // each name's last
    expected.insert({{"test/t1", 53}, {"test/_t1_new", 54}, {"test/__t1_new", 52}});
    EXPECT_EQ(found, expected);
    ExpectTheEnginesFiling(data, tables);
}

// The second pass, over the tables of the system tablespace, on a log that has wrapped round a group of two or
// three files: it starts at the oldest block the log holds, in ib_logfile1, and every operation it files names
// the file that holds its record, from the first one on. The log names no table, so the first pass finds none.
TEST(RedoSchemaReader, TheSystemTablespacePassFilesEachOperationUnderTheFileThatHoldsIt) {
    using B = RedoLogBuilder;
    constexpr std::uint64_t kBlocksPerFile = 16, kOverwritten = 20, kTableId = 200;
    for (int files : {2, 3}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        const std::uint64_t ring = kBlocksPerFile * static_cast<std::uint64_t>(files);
        B b(2048 + 512 * kBlocksPerFile);
        b.wraps = true;
        while (b.Size() < kOverwritten * 496) b.AddGroup(B::Filler(60));  // the lap written over since
        // Inserts from the oldest block the log keeps up to the wrap point; past it filler only.
        std::set<std::pair<std::string, std::uint64_t>> written;
        std::uint64_t undoNo = 0;
        for (std::uint32_t key = 1; b.Size() + 300 < ring * 496; ++key) {
            const std::uint64_t at = b.Size();
            b.AddGroup(B::UndoInsertRecord(300 + key, B::InsertUndo(undoNo++, kTableId, {B::BigEndian(0x80000000u | key, 4)})));
            b.AddGroup(B::Filler(40));
            const B::Place p = b.PlaceOf(at, files);
            written.emplace(std::to_string(p.file), p.offset);
        }
        while (b.Size() < (kOverwritten + ring) * 496 - 100) b.AddGroup(B::Filler(60));
        ASSERT_EQ(b.FirstKeptByte(files), kOverwritten * 496);
        ASSERT_EQ(b.PlaceOf(b.FirstKeptByte(files), files).file, 1);
        TempDir dir;
        b.WriteTo(dir.Path(), files);

        TableInfo* ibdataTable = nullptr;
        ReaderScan scan(dir.Path(), [&](FolderHost& host) {
            // As the engine's reader of the system tablespace builds its tables: through the schema reader.
            TableInfo* t = host.reader.StartPendingTable();
            t->m_strDatabase = "shop";
            t->m_strTable = "orders";
            ibdataTable = t;
            host.reader.RegisterTableId(t, kTableId);
            host.reader.AddPendingTable();
            return true;
        });
        ASSERT_EQ(scan.host.tables.size(), 1u);
        const TableInfo& t = *scan.host.tables[0];
        ASSERT_EQ(&t, ibdataTable);
        EXPECT_EQ(t.m_strLogFile, "1");  // the file the pass starts in
        std::set<std::pair<std::string, std::uint64_t>> filed;
        for (std::size_t i = 0; i < t.m_arrRecOffset.size(); ++i) filed.emplace(t.m_arrRecLogFile[i], t.m_arrRecOffset[i]);
        EXPECT_EQ(filed, written);
        EXPECT_EQ(t.m_arrRecOffset.size(), written.size());
        EXPECT_EQ(scan.host.counts.inserts, static_cast<int>(written.size()));
        // Each filed place holds the record's type byte: 0x94 in the file it names.
        for (const auto& [digits, offset] : filed) {
            ReadOnlyFile f;
            ASSERT_TRUE(f.Open(dir / ("ib_logfile" + digits)));
            ASSERT_TRUE(f.Seek(offset));
            EXPECT_EQ(f.ReadByte(), 0x94) << digits << " " << offset;
        }
    }
}

}  // namespace
}  // namespace velquor::test

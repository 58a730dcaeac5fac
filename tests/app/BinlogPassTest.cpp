// The per-table pass over a binary-log table built for the test (a rows event of three rows, a statement-format
// INSERT between rows events, an update of two rows, a delete), the position store it writes, the per-record
// driver on every listed entry, a stop, a statement cut short by the end of its log, and a file save through
// the CSV writer in both layouts with the kind and date filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "BinlogBuilder.h"
#include "TestSupport.h"
#include "app/ListRowSink.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;
using Row = std::vector<std::string>;

namespace {

// What a click on the table or one of its rows asks of the pass.
const RunRequest kBrowse = RunRequest::Browse(LogKind::Binary);

StatusVars Vars() {
    StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    return v;
}

// One row image of t (id INT NOT NULL, name VARCHAR(10)): the null bitmap, then the values.
std::string Image(int id, const std::string& name) { return Bytes().U8(0).Le(static_cast<unsigned>(id), 4).Str(name, 1); }

// 2021-03-31 23:59:59 UTC and the seconds after it.
constexpr std::uint32_t kMarch31 = 1617235199;
const char* kCreate = "CREATE TABLE t (id INT NOT NULL, name VARCHAR(10))";
const char* kInsert = "INSERT INTO t VALUES (4,'d')";

void RowsEvent(BinlogBuilder& b, std::uint32_t ts, std::uint8_t type, const std::string& rows) {
    b.Query(ts, 1, 0, Vars(), "db", "BEGIN", 8);
    b.TableMap(ts, 5, "db", "t", {3, 15}, Bytes().Le(30, 2), {false, true});
    bool update = type == 31;
    b.Rows(ts, type, 5, 2, {true, true}, update ? std::vector<bool> {true, true} : std::vector<bool> {}, rows);
    b.Xid(ts, 7);
}

// CREATE; three inserted rows; a statement-format INSERT; an update of rows 1 and 2; the delete of row 3.
BinlogBuilder TableLog() {
    BinlogBuilder b(true);
    b.FormatDescription(kMarch31 - 10);
    b.Query(kMarch31 - 10, 1, 0, Vars(), "db", kCreate);
    RowsEvent(b, kMarch31, 30, Image(1, "a") + Image(2, "b") + Image(3, "c"));
    b.Query(kMarch31 + 1, 1, 0, Vars(), "db", kInsert);
    RowsEvent(b, kMarch31 + 2, 31, Image(1, "a") + Image(1, "A") + Image(2, "b") + Image(2, "B"));
    RowsEvent(b, kMarch31 + 3, 32, Image(3, "c"));
    return b;
}

// Reads the position store by its documented layout.
struct StoreRecord {
    int number;
    std::uint64_t position;
    std::string file, format, time, context;
    std::uint64_t size;
};
std::vector<StoreRecord> ReadPositionStore(const fs::path& path) {
    std::string d = ReadWholeFile(path);
    std::size_t p = 0;
    auto u = [&](int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d.at(p + static_cast<std::size_t>(i)));
        p += static_cast<std::size_t>(n);
        return v;
    };
    auto text = [&] {
        std::size_t n = static_cast<std::size_t>(u(4));
        std::string s = d.substr(p, n);
        p += n;
        return s;
    };
    std::vector<StoreRecord> out;
    while (p < d.size()) {
        StoreRecord r;
        r.number = static_cast<int>(u(4));
        r.position = u(8);
        r.file = text();
        r.format = text();
        r.size = u(8);
        r.time = text();
        r.context = text();
        out.push_back(r);
    }
    return out;
}

class PassBinlog : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        Reset();
        TheApp().m_strDataFolder = dir.Path().string();
        ListInto(target, entries, dataRows, &onMessage);
    }
    void TearDown() override {
        engine.reset();
        Reset();
    }
    static void Reset() {
        ResetApp();
        CVelquorApp& app = TheApp();
        app.m_nCurTable = 0;
        app.m_arrBinaryLogs.clear();
        app.m_strBinlogPath.clear();
        app.m_strBinaryOutDir.clear();
    }

    void Scan(const BinlogBuilder& b) {
        log = dir / "t.000001";
        b.WriteTo(log);
        CVelquorApp& app = TheApp();
        app.m_arrBinaryLogs = {log.string()};
        app.m_strBinlogPath = log.string();
        engine = std::make_unique<CRecoveryEngine>();
        engine->m_hNotifyWnd = &target;
        engine->Binlog().ParseBinaryLogs(dir.Path().string());
    }
    // The tree's click on db.t, as the browse run does it with the click's request.
    void Browse() {
        TheApp().m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns("", "t", "db");
        ASSERT_EQ(TheApp().m_arrBinLogTables.size(), 1u);
        entries.clear();
        engine->RecoverSelectedTable(kBrowse, 0);
    }
    std::vector<Row> Click(const std::string& recordId) {
        dataRows.clear();
        engine->ProcessTableRecords(kBrowse, std::stoi(recordId), "");
        return dataRows;
    }
    std::vector<std::string> Progress(std::size_t from = 0) const { return target.Progress(from); }

    TempDir dir;
    fs::path log;
    RecordingTarget target;
    MessageHook onMessage;
    std::unique_ptr<CRecoveryEngine> engine;
    std::vector<structQueryListAll> entries;
    std::vector<Row> dataRows;
};

}  // namespace

TEST_F(PassBinlog, EveryRowAndStatementIsListedOnceAndFoundAgainThroughThePositionStore) {
    Scan(TableLog());
    const std::size_t before = target.Messages().size();
    Browse();
    struct Want {
        const char* kind;
        int type;
        const char* time;
        const char* query;  // its start
        std::vector<Row> data;
    } want[] = {
        {"create", 0, "2021-03-31  23:59:49", kCreate, {}},
        {"insert", 1, "2021-03-31  23:59:59", "insert into `t`( `id` , `name` )  values  ( 1 , 'a' ) ", {{"1", "a"}}},
        {"insert", 1, "2021-03-31  23:59:59", "insert into `t`( `id` , `name` )  values  ( 2 , 'b' ) ", {{"2", "b"}}},
        {"insert", 1, "2021-03-31  23:59:59", "insert into `t`( `id` , `name` )  values  ( 3 , 'c' ) ", {{"3", "c"}}},
        // between rows events, listed once with its text as logged; a click shows the row its replay gives
        {"insert", 1, "2021-04-01  00:00:00", kInsert, {{"4", "d"}}},
        // the table has no primary key: an update or delete names every value of the row and changes one row
        {"update", 3, "2021-04-01  00:00:01", "update `t` set `name` = 'A' where `id` = 1 and `name` = 'a' LIMIT 1 ; ",
         {{"1", "A"}, {"1", "a"}}},
        {"update", 3, "2021-04-01  00:00:01", "update `t` set `name` = 'B' where `id` = 2 and `name` = 'b' LIMIT 1 ; ",
         {{"2", "B"}, {"2", "b"}}},
        {"delete", 2, "2021-04-01  00:00:02", "delete from `t` where `id` = 3 and `name` = 'c' LIMIT 1 ; ",
         {{"3", "c"}}},
    };
    ASSERT_EQ(entries.size(), std::size(want));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].m_strTransactionName, want[i].kind);
        EXPECT_EQ(entries[i].m_nType, want[i].type);
        EXPECT_EQ(entries[i].m_strTime, want[i].time);
        EXPECT_EQ(entries[i].m_strQuery, want[i].query);
        EXPECT_EQ(entries[i].m_strRecordId, std::to_string(i));
        EXPECT_EQ(entries[i].m_strTableName, "t");
    }
    // The status bar's count: every listed change, rows and statements alike; the CREATE TABLE is none.
    EXPECT_EQ(TheApp().m_nRecordCount, 7);
    // One table (one step), the table's events loaded, then its five events, finished twice (the table, the call)
    const auto progress = Progress(before);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0], "create/1");
    EXPECT_EQ(progress[1], "step");
    EXPECT_NE(std::find(progress.begin(), progress.end(), "create/5"), progress.end());
    EXPECT_EQ(std::count(progress.begin(), progress.end(), "step"), 1 + 1 + 5);
    EXPECT_EQ(progress.back(), "finish");
    EXPECT_EQ(target.Count(WM_ADD_QUERY_ROWS), 8);
    EXPECT_EQ(target.Count(WM_UPDATE_RECORD_COUNT), 8);

    // The store: one record per entry, numbered as the list; later rows of a rows event inside their event
    const auto store = ReadPositionStore(engine->Binlog().m_strPositionStorePath);
    EXPECT_EQ(fs::path(engine->Binlog().m_strPositionStorePath).parent_path(), fs::path(engine->TempFolder()));
    EXPECT_EQ(fs::path(engine->Binlog().m_strPositionStorePath).filename(), "tPosition_binary");
    ASSERT_EQ(store.size(), 8u);
    for (std::size_t i = 0; i < store.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store[i].number, static_cast<int>(i));
        EXPECT_EQ(store[i].file, log.string());
        EXPECT_EQ(store[i].format, i == 0 || i == 4 ? "STATEMENT" : "ROW");
        EXPECT_EQ(store[i].time, want[i].time);
    }
    EXPECT_EQ(store[0].size, std::string(kCreate).size());
    EXPECT_EQ(store[4].size, std::string(kInsert).size());
    EXPECT_GT(store[2].position, store[1].position);
    EXPECT_LT(store[2].position, store[1].position + store[1].size);
    EXPECT_EQ(store[3].size, store[1].size);
    EXPECT_EQ(ReadWholeFile(log).substr(store[4].position, store[4].size), kInsert);
    // Nothing of the listing is kept: the decoded statements are empty, the log closed
    EXPECT_TRUE(engine->Binlog().m_arrBinStatements.empty());
    EXPECT_FALSE(engine->m_fileLog.IsOpen());

    // A click on each entry, in an order unlike the list's
    for (std::size_t i : {5u, 2u, 7u, 0u, 4u, 3u, 1u, 6u}) {
        SCOPED_TRACE("click " + std::to_string(i));
        const std::size_t at = target.Messages().size();
        EXPECT_EQ(Click(entries[i].m_strRecordId), want[i].data);
        EXPECT_EQ(Progress(at), (std::vector<std::string> {"create/1", "step", "finish"}));
        EXPECT_EQ(TheApp().m_nRecordCount, 0);
        EXPECT_FALSE(engine->m_fileLog.IsOpen());
    }
    // A record the store does not hold, and a negative one, show nothing
    EXPECT_TRUE(Click("8").empty());
    EXPECT_TRUE(Click("-1").empty());
    EXPECT_TRUE(target.LogLines().empty()) << target.LogLines().front();
}

TEST_F(PassBinlog, AStatementCutShortByTheEndOfItsLogIsListedWithoutText) {
    BinlogBuilder b(true);
    b.FormatDescription(kMarch31);
    b.Query(kMarch31, 1, 0, Vars(), "db", kCreate);
    RowsEvent(b, kMarch31, 30, Image(1, "a"));
    b.Query(kMarch31, 1, 0, Vars(), "db", "INSERT INTO t VALUES (9,'z')");
    Scan(b);
    // The log loses its last bytes after the scan: the statement's text now runs past its end
    const std::string bytes = ReadWholeFile(log);
    const std::size_t text = bytes.rfind("INSERT INTO t");
    ASSERT_NE(text, std::string::npos);
    fs::permissions(log, fs::perms::owner_write, fs::perm_options::add);
    WriteFile(log, bytes.substr(0, text + 5));
    Browse();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].m_strQuery, "");
    EXPECT_EQ(entries[2].m_strTransactionName, "");
    EXPECT_EQ(entries[2].m_nType, 0);
    EXPECT_EQ(entries[2].m_strRecordId, "2");
    EXPECT_EQ(Click("1"), (std::vector<Row> {{"1", "a"}}));
    EXPECT_TRUE(Click("2").empty());
}

TEST_F(PassBinlog, StopEndsTheTableAfterTheEventBeingListed) {
    Scan(TableLog());
    onMessage = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == WM_ADD_QUERY_ROWS && entries.size() == 2) TheApp().m_bStop = 1;
    };
    Browse();
    // The walk ends after the event in hand; of its rows, only those listed before the stop are shown, each whole
    // (a row's statement text is cut short once the stop is seen).
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].m_strQuery, "insert into `t`( `id` , `name` )  values  ( 1 , 'a' ) ");
    EXPECT_EQ(target.Messages().back().msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
    EXPECT_TRUE(engine->Binlog().m_arrBinStatements.empty());
    EXPECT_FALSE(engine->m_fileLog.IsOpen());
    EXPECT_EQ(ReadPositionStore(engine->Binlog().m_strPositionStorePath).size(), 4u);
}

TEST_F(PassBinlog, AFileSaveWritesTheRowsThatPassTheFilters) {
    Scan(TableLog());
    const Row create = {"create", "2021-03-31  23:59:49", "create", "t", kCreate};
    // a row's texts run as they stand: its values are SQL literals
    auto insertEntry = [](const char* id, const char* name) {
        return Row {"insert", "2021-03-31  23:59:59", "insert", "t",
                    std::string("insert into `t`( `id` , `name` )  values  ( ") + id + " , '" + name + "' ) "};
    };
    auto previous = [](const char* id, const char* name) {
        return Row {"PREVIOUS VALUE", "2021-04-01  00:00:01", "insert", "t",
                    std::string("insert into `t`( `id` , `name` )  values  ( ") + id + " , '" + name + "' ) "};
    };
    const Row statementInsert = {"insert", "2021-04-01  00:00:00", "insert", "t",
                                 "insert into `t`( `id` , `name` )  values  ( 4 , d ) "};
    const Row update1 = {"update", "2021-04-01  00:00:01", "update", "t",
                         "update `t` set `name` = 'A' where `id` = 1 and `name` = 'a' LIMIT 1 ; "};
    const Row update2 = {"update", "2021-04-01  00:00:01", "update", "t",
                         "update `t` set `name` = 'B' where `id` = 2 and `name` = 'b' LIMIT 1 ; "};
    const Row del = {"delete", "2021-04-01  00:00:02", "delete", "t",
                     "delete from `t` where `id` = 3 and `name` = 'c' LIMIT 1 ; "};
    struct Case {
        const char* name;
        int layout;
        int inserts, deletes, updates;
        const char* from;  // the date filter's range, none when empty
        const char* to;
        std::vector<Row> rows;
    } cases[] = {
        // one row per table row; an update gives its row after, then before; a logged statement's rows are
        // its replay's
        {"record layout, every kind", 1, 1, 1, 1, "", "",
         {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"1", "A"}, {"1", "a"}, {"2", "B"}, {"2", "b"}, {"3", "c"}}},
        {"record layout, inserts", 1, 1, 0, 0, "", "", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}}},
        {"record layout, updates and deletes", 1, 0, 1, 1, "", "",
         {{"1", "A"}, {"1", "a"}, {"2", "B"}, {"2", "b"}, {"3", "c"}}},
        {"record layout, March only", 1, 1, 1, 1, "03/01/2021", "03/31/2021", {{"1", "a"}, {"2", "b"}, {"3", "c"}}},
        {"record layout, April only", 1, 1, 1, 1, "04/01/2021", "04/30/2021",
         {{"4", "d"}, {"1", "A"}, {"1", "a"}, {"2", "B"}, {"2", "b"}, {"3", "c"}}},
        // five cells: kind, time, name, table, query; the CREATE passes with no kind ticked
        {"transaction layout, every kind", 2, 1, 1, 1, "", "",
         {create, insertEntry("1", "a"), insertEntry("2", "b"), insertEntry("3", "c"), statementInsert, update1,
          previous("1", "a"),
          update2, previous("2", "b"), del}},
        {"transaction layout, no kind", 2, 0, 0, 0, "", "", {create}},
        {"transaction layout, deletes in April", 2, 0, 1, 0, "04/01/2021", "04/30/2021", {del}},
    };
    CVelquorApp& app = TheApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        fs::create_directories(out / "Binary Logs");
        app.m_strBinaryOutDir = (out / "Binary Logs").string() + "/";
        RunRequest save = SaveRequest(LogKind::Binary, kTargetCsv, c.layout, c.inserts, c.deletes, c.updates);
        save.dateFilter = *c.from != 0;
        save.dateFrom = c.from;
        save.dateTo = c.to;
        // The save run: the table's record, part 0 with its header, the pass, the closer
        app.m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns("", "t", "db");
        ASSERT_EQ(app.m_arrBinLogTables.size(), 1u);
        engine->m_strSaveDatabase = "DB";  // names compare without regard to case
        engine->m_strSaveTable = "t";
        engine->Export().Exporter().SetPartNumber(0);
        engine->Export().BeginExportTable(save);
        ASSERT_TRUE(engine->Export().WriteCsvHeaderBinary(app.m_arrBinLogTables[0].get(), c.layout));
        entries.clear();
        engine->RecoverSelectedTable(save, 0);
        engine->Export().CloseCsvBinary();
        std::vector<Row> rows = WithoutClosingCommas(ParseCsv(ReadWholeFile(out / "Binary Logs" / "db" / "t_0.csv")));
        ASSERT_FALSE(rows.empty());
        rows.erase(rows.begin());  // the header
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(app.m_nRecordCount, static_cast<std::int64_t>(c.rows.size()));
        EXPECT_TRUE(entries.empty());  // a save lists nothing
        EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
        EXPECT_FALSE(engine->Export().ExportTableFailed());
    }
    // A table whose names are not the saved ones saves nothing
    engine->m_strSaveTable = "other";
    app.m_nRecordCount = 0;
    engine->RecoverSelectedTable(SaveRequest(LogKind::Binary, kTargetCsv, kLayoutRecord), 0);
    EXPECT_EQ(app.m_nRecordCount, 0);
    EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
}

// The real statement-format logs of a MySQL 5.7.11 and an 8.0.13 server: INSERTs of a DATETIME(3) value with six
// fractional digits into CREATE TABLE t1 (id SERIAL, a DATETIME(3)), which these logs do not hold (the table's
// record is made as its definition gives it). A click on each entry and the "Log Record" export give the rows
// the statements wrote, with the value rounded as those servers store it and the ids counted on.
TEST_F(PassBinlog, TheStatementsOfRealStatementFormatLogsGiveTheirRowsOnAClickAndInTheExport) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    for (const char* name : {"mysql-5.7.11-stm-temporal-round-binlog.000001", "mysql-8.0.13-stm-temporal-round-binlog.000001"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        TempDir logs;
        const fs::path file = logs / name;
        fs::copy_file(fx / "binlog" / "statement" / name, file);
        CVelquorApp& app = TheApp();
        app.m_arrBinaryLogs = {file.string()};
        app.m_strBinlogPath = file.string();
        engine = std::make_unique<CRecoveryEngine>();
        engine->m_hNotifyWnd = &target;
        engine->Binlog().ParseBinaryLogs(logs.Path().string());
        // The table's record as its definition gives it
        app.m_arrBinLogTables.clear();
        app.m_arrBinLogTables.push_back(std::make_unique<BinLogInfo>());
        BinLogInfo& t = *app.m_arrBinLogTables.back();
        DefineTemporalRoundTable(t);
        entries.clear();
        engine->RecoverSelectedTable(kBrowse, 0);
        ASSERT_FALSE(entries.empty());
        std::vector<Row> all;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].m_strQuery);
            EXPECT_EQ(entries[i].m_strTransactionName, "insert");
            EXPECT_EQ(entries[i].m_strQuery, "INSERT INTO t1 (a) VALUES ('2001-01-01 00:00:00.999999')");
            // '...00.999999' is rounded up into the next second; the cell is written as a rows event writes a
            // DATETIME, between quotes
            const Row row = {std::to_string(i + 1), "'2001-01-01 00:00:01.000'"};
            EXPECT_EQ(Click(entries[i].m_strRecordId), std::vector<Row>{row});
            all.push_back(row);
        }
        // The file save of the table in the "Log Record" layout
        TempDir out;
        fs::create_directories(out / "Binary Logs");
        app.m_strBinaryOutDir = (out / "Binary Logs").string() + "/";
        engine->m_strSaveDatabase = "test";
        engine->m_strSaveTable = "t1";
        engine->Export().Exporter().SetPartNumber(0);
        const RunRequest inserts = SaveRequest(LogKind::Binary, kTargetCsv, kLayoutRecord, true, false, false);
        engine->Export().BeginExportTable(inserts);
        ASSERT_TRUE(engine->Export().WriteCsvHeaderBinary(&t, 1));
        engine->RecoverSelectedTable(inserts, 0);
        engine->Export().CloseCsvBinary();
        std::vector<Row> rows = WithoutClosingCommas(ParseCsv(ReadWholeFile(out / "Binary Logs" / "test" / "t1_0.csv")));
        ASSERT_FALSE(rows.empty());
        rows.erase(rows.begin());
        EXPECT_EQ(rows, all);
    }
}

// A statement-format table that no log creates and no data folder defines is listed with its statements as the
// log holds them, and a click on one shows no rows rather than rows under columns nobody knows.
TEST_F(PassBinlog, AStatementTableWithoutADefinitionListsItsStatements) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    struct Case {
        const char* name;
        std::vector<std::string> ids;  // the entries' record ids
    } cases[] = {
        {"mysql-5.7.11-stm-temporal-round-binlog.000001", {"0"}},
        {"mysql-8.0.13-stm-temporal-round-binlog.000001", {"0", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TempDir logs;
        const fs::path file = logs / c.name;
        fs::copy_file(fx / "binlog" / "statement" / c.name, file);
        CVelquorApp& app = TheApp();
        app.m_arrBinaryLogs = {file.string()};
        app.m_strBinlogPath = file.string();
        engine = std::make_unique<CRecoveryEngine>();
        engine->m_hNotifyWnd = &target;
        engine->Binlog().ParseBinaryLogs(logs.Path().string());
        app.m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns("", "t1", "test");
        ASSERT_EQ(app.m_arrBinLogTables.size(), 1u);
        EXPECT_TRUE(app.m_arrBinLogTables[0]->m_arrColumns.empty());
        entries.clear();
        engine->RecoverSelectedTable(kBrowse, 0);
        std::vector<std::string> ids;
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.m_strTransactionName, "insert");
            EXPECT_EQ(entry.m_strQuery, "INSERT INTO t1 (a) VALUES ('2001-01-01 00:00:00.999999')");
            ids.push_back(entry.m_strRecordId);
        }
        EXPECT_EQ(ids, c.ids);
        for (const auto& id : ids) EXPECT_TRUE(Click(id).empty());
    }
}

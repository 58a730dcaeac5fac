// The browse run end to end on the worker thread, over data folders made from real binary logs: the scan as
// the scan run does it, a click on a table (the per-table pass lists one entry per logged change), then a click
// on each entry (the per-record driver shows its row in the Data View, an update as its row after and before).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "BinlogBuilder.h"
#include "LogTreeClick.h"
#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/ListRowSink.h"
#include "app/RecoverThread.h"
#include "app/SelectionReset.h"
#include "app/TreeModel.h"
#include "app/TreeModelList.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;

// What the main window would do with the run's messages, recorded.
struct Window {
    test::RecordingTarget target;
    std::unique_ptr<test::ScannedLogTree> logTree;  // the log tree the scan builds, where the clicks come from
    std::vector<std::string> tree;             // "db.table" per table the scan shows
    std::vector<structQueryListAll> entries;   // the record list
    std::vector<Row> dataRows;                 // the Data View
    std::vector<std::string> dataColumns;      // the Data View's columns

    Window() {
        target.onSend = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            CVelquorApp& app = TheApp();
            if (msg == WM_BUILD_LOG_TREE) {
                for (const auto& t : app.m_arrBinLogTables) tree.push_back(t->m_strDatabase + "." + t->m_strTable);
                if (logTree) logTree->Build();
            } else if (msg == WM_ADD_QUERY_ROWS) {
                const auto& listed = test::ListedEntriesOf(l);
                entries.insert(entries.end(), listed.begin(), listed.end());
            } else if (msg == WM_ADD_DATA_ROW) {
                if (const ListRowBatch* rows = ListRowBatchOf(l))
                    dataRows.insert(dataRows.end(), rows->m_arrDataRows.begin(), rows->m_arrDataRows.end());
            } else if (msg == WM_SET_DATA_VIEW_COLUMNS) {
                dataColumns.clear();
                if (!app.m_arrBinLogTables.empty())
                    for (const auto* c : app.m_arrBinLogTables[0]->m_arrColumns) dataColumns.push_back(c->m_strName);
            }
            return 0;
        };
    }
};

// Waits for the end of the run started after `before` completions.
void AwaitRun(Window& w, int before) {
    for (int i = 0; i < 6000 && w.target.Count(WM_PROCESS_COMPLETE) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (CRecoverThread::ActiveRuns() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(w.target.Count(WM_PROCESS_COMPLETE), before + 1);
}

// A worker run by the start protocol, handed `request`; `prepare` sets the starter's other fields.
void StartRun(Window& w, RunRequest request, const std::function<void(CRecoverThread&)>& prepare = {}) {
    CVelquorApp& app = TheApp();
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = &w.target;
    if (prepare) prepare(*t);
    app.m_bIdle = 0;
    app.m_bStop = 0;
    const int before = w.target.Count(WM_PROCESS_COMPLETE);
    t->Resume(std::move(request));
    AwaitRun(w, before);
}

// A data folder holding one binary log and its index, scanned for its binary logs as the scan run does it.
void ScanFolder(const test::TempDir& dir, const fs::path& log, Window& w, test::ScriptedDialogs& dialogs) {
    if (log != dir / "mysql-bin.000001") fs::copy_file(log, dir / "mysql-bin.000001");
    test::WriteFile(dir / "mysql-bin.index", "./mysql-bin.000001\n");
    CVelquorApp& app = TheApp();
    test::SelectDataFolder(dir.Path());
    app.m_nServerVersion = 0;
    // The Select command's reset before its scan, and the window's tree of the new folder.
    ResetForNewSelection(app);
    w.logTree = std::make_unique<test::ScannedLogTree>(dir.Path().string() + "/");
    dialogs.On(IDD_LOG_DETAIL, [](DialogProxy&) {
        TheApp().m_bScanBinary = 1;
        TheApp().m_bScanRedo = TheApp().m_bScanGeneral = 0;
        return IDOK;
    });
    StartRun(w, RunRequest{});
}

// The user's click on a binary-log table's label in the tree the scan built, and the browse run it starts.
void ClickTable(Window& w, const std::string& database, const std::string& table) {
    ASSERT_NE(w.logTree, nullptr) << "no folder was scanned";
    w.entries.clear();
    const TableClickPlan plan =
        test::ClickLabel(w.logTree->tree, w.logTree->Table(kMarkerBinary, database, table), w.target);
    EXPECT_EQ(plan.kind, TableClickPlan::BINARY);
    EXPECT_TRUE(plan.startRun);
}

// The record list's click on a row of a binary-log table: its "Record Id".
void ClickRow(Window& w, const std::string& recordId) {
    RowClickPlan plan;
    plan.kind = RecordListKind::BINARY;
    plan.action = RowClickPlan::LOAD_ROW;
    plan.record = std::stoi(recordId);
    plan.text = recordId;
    w.dataRows.clear();
    TheApp().m_bStop = 0;
    const int before = w.target.Count(WM_PROCESS_COMPLETE);
    StartRowLoad(TheApp(), plan, &w.target);
    AwaitRun(w, before);
}

// The Save command on the binary-log tables ticked (CVelquorApp::m_arrBinaryTableSel), its run to its end.
void SaveTicked(Window& w) {
    RunRequest request;
    request.saving = true;
    request.tickedBinary = true;
    request.binaryTables = TheApp().m_arrBinaryTableSel;
    StartRun(w, request);
}

// The statements of a sql.sql file, each trimmed, without its ";".
std::vector<std::string> Statements(const fs::path& sqlFile) {
    std::string sql = test::ReadWholeFile(sqlFile);
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < sql.size()) {
        std::size_t end = sql.find(';', at);
        std::string s = sql.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
        if (b != std::string::npos) out.push_back(s.substr(b, e - b + 1));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

struct Entry {
    std::string kind;       // the list's transaction name
    std::string time;       // as the server's own dump of the log prints it
    std::string query;      // the statement: "sql:N" for statement N of sql.sql (as logged), else its start
    std::vector<Row> data;  // the Data View after a click on the entry
};

struct Case {
    const char* log;
    const char* tz;  // the time zone the log's dump was printed in
    const char* database;
    const char* table;
    std::vector<Entry> entries;
};

const Row kTitle = {"1", "hahhhhhhhhh"};
const Row kAbcde = {"1", "abcde"};
const Row kInt11 = {"1", "11", "111", "1111", "11111", "1"};
const Row kInt22 = {"1", "22", "222", "1111", "11111", "1"};

// A CREATE TABLE and one inserted row, all logged at one time.
std::vector<Entry> CreateAndInsert(const std::string& time, const Row& row) {
    return {{"create", time, "sql:1", {}}, {"insert", time, "insert into `boxercrab`", {row}}};
}

const char* kCst = "CST-8";  // UTC+8

const Case kCases[] = {
    {"mysql-5.7.30-events/02_query/log.bin", "UTC", "default", "boxercrab", {{"create", "2020-07-10  15:35:28", "sql:1", {}}}},
    // statement format: the INSERT is listed with its logged text; its rows are its replay's, with the values
    // the log's Intvar (LAST_INSERT_ID=0) and User_var events give (mysqlbinlog)
    {"mysql-5.7.30-events/05_intvar/log.bin", "UTC", "default", "boxercrab",
     {{"create", "2020-07-29  13:29:52", "sql:1", {}}, {"insert", "2020-07-29  13:29:52", "sql:2", {{"1", "abc"}}}}},
    {"mysql-5.7.30-events/13_rand/log.bin", "UTC", "default", "boxercrab",
     {{"create", "2020-07-30  14:12:39", "sql:1", {}}, {"insert", "2020-07-30  14:12:39", "sql:2", {}}}},
    {"mysql-5.7.30-events/14_user_var/log.bin", "UTC", "default", "boxercrab",
     {{"create", "2020-07-30  15:22:48", "sql:1", {}},
      {"insert", "2020-07-30  15:22:48", "INSERT INTO `boxercrab` (`str`, `int`, `dec`) VALUES (@val_s, @val_i, @val_d)",
       {{"1", "test blog", "100", "1.0000"}}}}},
    {"mysql-5.7.30-events/16_xid/log.bin", "UTC", "default", "boxercrab", CreateAndInsert("2020-07-31  06:24:55", kTitle)},
    {"mysql-5.7.30-events/19_table_map/log.bin", "UTC", "default", "boxercrab", CreateAndInsert("2020-07-31  06:31:52", kTitle)},
    {"mysql-5.7.30-events/29_row_query/log.bin", "UTC", "default", "boxercrab", CreateAndInsert("2020-07-31  06:50:34", kTitle)},
    {"mysql-5.7.30-events/30_write_rows_v2/log.bin", "UTC", "default", "boxercrab", CreateAndInsert("2020-07-31  07:06:13", kAbcde)},
    {"mysql-5.7.30-events/32_delete_rows_v2/log.bin", "UTC", "default", "boxercrab",
     {{"create", "2020-07-31  07:31:25", "sql:1", {}},
      {"insert", "2020-07-31  07:31:25", "insert into `boxercrab`", {kAbcde}},
      {"delete", "2020-07-31  07:31:25", "delete from `boxercrab`", {kAbcde}}}},
    {"mysql-5.7.30-events/33_35_gtid_prev_gtid/log.bin", "UTC", "default", "boxercrab", CreateAndInsert("2020-07-31  09:02:47", kAbcde)},
    {"mysql-5.7.30-events/34_anonymous_gtid/log.bin", "UTC", "default", "boxercrab", CreateAndInsert("2020-07-31  07:51:39", kAbcde)},
    {"mysql-8.2.0-int_table/19_30_Table_map_event_Write_rows_log_event/binlog.000018", kCst, "test", "int_table",
     {{"create", "2023-12-19  20:29:59", "CREATE TABLE `int_table` (", {}},
      {"insert", "2023-12-19  20:30:03", "insert into `int_table`", {kInt11}}}},
    {"mysql-8.2.0-int_table/19_30_Table_map_event_Write_rows_log_event/binlog.000018", kCst, "test", "test1",
     {{"create", "2023-12-19  20:29:10", "CREATE TABLE `test1` (", {}}}},
    // an update shows its row after the update, then its row before
    {"mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001", kCst, "test", "int_table",
     {{"create", "2023-12-26  17:01:13", "CREATE TABLE int_table (", {}},
      {"insert", "2023-12-26  17:01:21", "insert into `int_table`", {kInt11}},
      {"update", "2023-12-26  17:01:29", "update `int_table` set `col2` = 22 , `col3` = 222 where", {kInt22, kInt11}}}},
    {"mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001", kCst, "test", "int_table",
     {{"create", "2023-12-26  17:01:13", "CREATE TABLE int_table (", {}},
      {"insert", "2023-12-26  17:01:21", "insert into `int_table`", {kInt11}},
      {"update", "2023-12-26  17:01:29", "update `int_table` set `col2` = 22 , `col3` = 222 where", {kInt22, kInt11}},
      {"delete", "2023-12-26  17:19:01", "delete from `int_table`", {kInt22}}}},
};

class BrowseRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        Reset();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        test::ResetApp();
        CVelquorApp& app = TheApp();
        app.m_bDataDirSelected = 0;
        app.m_strBinlogFolder.clear();
        app.m_strRedoFolder.clear();
        app.m_strBinlogPath.clear();
        app.m_arrBinaryLogs.clear();
        app.m_nCurTable = 0;
    }
    test::ScriptedDialogs dialogs;
};

// Saves one after the other, each handed its request by the Save command and none of the tree's view flags,
// then a click: each save writes exactly the kind it was asked for in its own format, and the click after them
// lists the table without writing anything. The rows are those the log holds: the insert, the update's row
// after and before, the delete.
TEST_F(BrowseRun, EachSaveWritesTheKindAndFormatOfItsOwnRequest) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    test::TempDir dir;
    Window w;
    ScanFolder(dir, fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001", w, dialogs);
    ClickTable(w, "test", "int_table");
    ASSERT_EQ(w.entries.size(), 4u);
    const std::vector<std::string> inserted = {"1", "11", "111", "1111", "11111", "1"};
    const std::vector<std::string> updated = {"1", "22", "222", "1111", "11111", "1"};

    struct Case {
        bool tickedBinary;  // else only the redo log is ticked, of which the folder has nothing
        int target;
        const char* file;   // what the save writes below its run folder ("" nothing)
    };
    const Case cases[] = {{true, kTargetCsv, "Binary Logs/test/int_table_0.csv"},
                          {true, kTargetHtml, "Binary Logs/test/int_table_0.html"},
                          {false, kTargetCsv, ""},
                          {true, kTargetXls, "Binary Logs/test/int_table_0.xls"}};
    CVelquorApp& app = TheApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + (c.tickedBinary ? " binary" : " redo"));
        test::TempDir out;
        test::AnswerFileSave(dialogs, out.Path(), c.target, kLayoutRecord);
        app.m_arrBinaryTableSel = {{"int_table", "test"}};
        app.m_bSaving = 1;
        RunRequest request;
        request.saving = true;
        request.tickedBinary = c.tickedBinary;
        request.tickedRedo = !c.tickedBinary;
        request.binaryTables = TheApp().m_arrBinaryTableSel;
        StartRun(w, request);
        EXPECT_EQ(app.m_bSaving, 0);

        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(out.Path()))
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), out.Path()).string());
        EXPECT_EQ(files, std::string(c.file).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file});
        if (c.target == kTargetCsv && c.tickedBinary) {
            std::string csv = "\"col1\",\"col2\",\"col3\",\"col4\",\"col5\",\"col6\",\r\n";
            for (const auto* row : {&inserted, &updated, &inserted, &updated}) {
                for (const std::string& v : *row) csv += "\"" + v + "\",";
                csv += "\r\n";
            }
            EXPECT_EQ(test::ReadWholeFile(out / c.file), csv);
        } else if (c.target == kTargetHtml) {
            const std::string html = Utf16LEToUtf8(test::ReadWholeFile(out / c.file));
            auto count = [&html](const std::vector<std::string>& row) {
                std::string cells = "<tr>";
                for (const std::string& v : row) cells += "<td>" + v + "</td>";
                cells += "</tr>";
                std::size_t n = 0;
                for (std::size_t at = html.find(cells); at != std::string::npos; at = html.find(cells, at + 1)) ++n;
                return n;
            };
            EXPECT_EQ(count(inserted), 2u) << html;
            EXPECT_EQ(count(updated), 2u) << html;
        } else if (c.target == kTargetXls) {
            EXPECT_EQ(test::ReadWholeFile(out / c.file).substr(0, 4), "\xD0\xCF\x11\xE0");
        }
    }
    app.m_arrBinaryTableSel.clear();

    // A click after the saves browses: it lists the table again and writes nothing.
    test::TempDir none;
    app.m_strDestination = none.Path().string() + "/";
    ClickTable(w, "test", "int_table");
    EXPECT_EQ(w.entries.size(), 4u);
    EXPECT_TRUE(fs::is_empty(none.Path()));
}

}  // namespace

TEST_F(BrowseRun, EveryLoggedChangeIsListedAndAClickShowsItsRowValues) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.log) + " " + c.table);
        Reset();
        setenv("TZ", c.tz, 1);
        tzset();
        test::TempDir dir;
        Window w;
        const fs::path log = fx / "binlog" / c.log;
        ScanFolder(dir, log, w, dialogs);
        ASSERT_EQ(TheApp().m_arrBinaryLogs.size(), 1u);
        ASSERT_NE(std::find(w.tree.begin(), w.tree.end(), std::string(c.database) + "." + c.table), w.tree.end());

        const std::size_t scanLines = w.target.LogLines().size();
        ClickTable(w, c.database, c.table);
        const std::size_t columns = c.entries.back().data.empty() ? 0 : c.entries.back().data[0].size();
        if (columns) {
            EXPECT_EQ(w.dataColumns.size(), columns);
        }
        ASSERT_EQ(w.entries.size(), c.entries.size());
        const auto sql = Statements(log.parent_path() / "sql.sql");
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const structQueryListAll& got = w.entries[i];
            const Entry& want = c.entries[i];
            EXPECT_EQ(got.m_strTransactionName, want.kind);
            EXPECT_EQ(got.m_nType, want.kind == "insert" ? 1 : want.kind == "delete" ? 2 : want.kind == "update" ? 3 : 0);
            EXPECT_EQ(got.m_strTableName, c.table);
            EXPECT_EQ(got.m_strRecordId, std::to_string(i));
                EXPECT_EQ(got.m_strTime, want.time);
            if (want.query.rfind("sql:", 0) == 0) {
                std::size_t n = std::stoul(want.query.substr(4));
                ASSERT_LT(n, sql.size());
                EXPECT_EQ(got.m_strQuery, sql[n]);  // the logged text, its case kept
            } else {
                EXPECT_EQ(got.m_strQuery.rfind(want.query, 0), 0u) << got.m_strQuery;
            }
        }
        // The status bar's count: one per change listed, a row or a statement read as text; the CREATE TABLE
        // is no change
        std::size_t changes = 0;
        for (const auto& e : c.entries) changes += e.kind != "create";
        EXPECT_EQ(TheApp().m_nRecordCount, static_cast<std::int64_t>(changes));

        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            SCOPED_TRACE("click on entry " + std::to_string(i));
            ClickRow(w, w.entries[i].m_strRecordId);
            EXPECT_EQ(w.dataRows, c.entries[i].data);
        }
        // Browsing writes no log line of its own but the replay's word on a logged statement it cannot apply
        std::size_t lines = 0;
        for (const std::string& line : w.target.LogLines()) lines += line.rfind("Statement replay: ", 0) != 0;
        EXPECT_EQ(lines, scanLines) << w.target.LogLines().back();
    }
}

// What the run does before the pass: which click it serves, the kind browsed last, and the Data View columns
// of a binary-log table given before its entries.
TEST_F(BrowseRun, TheClickDecidesWhatIsLoaded) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    test::TempDir dir;
    Window w;
    ScanFolder(dir, fx / "binlog/mysql-5.7.30-events/32_delete_rows_v2/log.bin", w, dialogs);
    CVelquorApp& app = TheApp();

    std::size_t from = w.target.Messages().size();
    ClickTable(w, "default", "boxercrab");
    auto msgs = w.target.Messages();
    std::size_t columns = msgs.size(), firstEntry = msgs.size();
    for (std::size_t i = msgs.size(); i-- > from;) {
        if (msgs[i].msg == WM_SET_DATA_VIEW_COLUMNS) columns = i;
        if (msgs[i].msg == WM_ADD_QUERY_ROWS) firstEntry = i;
    }
    EXPECT_LT(columns, firstEntry);
    EXPECT_EQ(w.dataColumns, (std::vector<std::string> {"id", "title"}));
    EXPECT_EQ(app.m_bLastBinary, 1);
    EXPECT_EQ(app.m_bLastRedo + app.m_bLastGeneral + app.m_bLastOther, 0);
    ASSERT_EQ(w.entries.size(), 3u);
    // the run's own end of the progress bar comes last, before its completion
    EXPECT_EQ(msgs[msgs.size() - 2].msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs[msgs.size() - 2].wParam, kProgressFinish);

    struct Case {
        const char* name;
        std::function<void(CRecoverThread&)> prepare;
        std::size_t entries, dataRows;
        bool columnsSent;
    } cases[] = {
        // a row click decodes the row and loads no entries
        {"row click", [](CRecoverThread& t) { t.m_bLoadRow = 1, t.m_nRow = 1, t.m_strRowKey = "1"; }, 0, 1, false},
        {"row click on a record below 0", [](CRecoverThread& t) { t.m_bLoadRow = 1, t.m_nRow = -1; }, 0, 0, false},
        // after a click on a definition node of the tree, neither
        {"definition node",
         [](CRecoverThread& t) {
             TheApp().m_bLoadTableRecords = 1;
             t.m_bLoadRow = 1;
         },
         0, 0, false},
        // the table already loaded, clicked again without its names: listed again, no columns sent
        {"table without names", [](CRecoverThread&) {}, 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.m_bLoadTableRecords = 0;
        w.entries.clear();
        w.dataRows.clear();
        const int columnsBefore = w.target.Count(WM_SET_DATA_VIEW_COLUMNS);
        // The request each click command hands its run: a browse of the binary log.
        StartRun(w, RunRequest::Browse(LogKind::Binary), c.prepare);
        EXPECT_EQ(w.entries.size(), c.entries);
        EXPECT_EQ(w.dataRows.size(), c.dataRows);
        EXPECT_EQ(w.target.Count(WM_SET_DATA_VIEW_COLUMNS) > columnsBefore, c.columnsSent);
    }
    app.m_bLoadTableRecords = 0;

    // A table whose working store has gone from the engine's folder: nothing is loaded, the columns are given
    // (empty), nothing listed
    const fs::path store = app.m_pEngine->Binlog().BinlogStorePath("default", "boxercrab");
    ASSERT_TRUE(fs::remove(store)) << store;
    ClickTable(w, "default", "boxercrab");
    EXPECT_TRUE(app.m_arrBinLogTables.empty());
    EXPECT_TRUE(w.entries.empty());
    EXPECT_TRUE(w.dataColumns.empty());
}

// The save run over the table just browsed: the pass writes its rows into the CSV part the run opened.
TEST_F(BrowseRun, ASaveOfTheBrowsedTableWritesItsRows) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    test::TempDir dir, out;
    Window w;
    ScanFolder(dir, fx / "binlog/mysql-8.2.0-int_table/32_delete_rows_v2/binlog.000001", w, dialogs);
    ClickTable(w, "test", "int_table");
    ASSERT_EQ(w.entries.size(), 4u);

    CVelquorApp& app = TheApp();
    test::AnswerFileSave(dialogs, out.Path(), kTargetCsv, kLayoutRecord);
    app.m_arrBinaryTableSel = {{"int_table", "test"}};
    app.m_bSaving = 1;
    SaveTicked(w);
    EXPECT_EQ(app.m_bSaving, 0);
    // The header, then every row: the insert, the update's row after and before, the delete
    EXPECT_EQ(test::ReadWholeFile(out / "Binary Logs" / "test" / "int_table_0.csv"),
              "\"col1\",\"col2\",\"col3\",\"col4\",\"col5\",\"col6\",\r\n"
              "\"1\",\"11\",\"111\",\"1111\",\"11111\",\"1\",\r\n"
              "\"1\",\"22\",\"222\",\"1111\",\"11111\",\"1\",\r\n"
              "\"1\",\"11\",\"111\",\"1111\",\"11111\",\"1\",\r\n"
              "\"1\",\"22\",\"222\",\"1111\",\"11111\",\"1\",\r\n");
    app.m_arrBinaryTableSel.clear();
    app.m_bSaving = 0;
}

// A logged statement larger than a server accepts (1 GiB) is not held by the scan nor read again by the passes:
// the click lists it without its text and says so in one line with the count, and a save of the table ends
// with the box of a save that left a table incomplete, the row of the statement before it written. The log is
// sparse: its big statement is a head and a run of zero bytes the file system does not store.
TEST_F(BrowseRun, AStatementOverOneGibIsListedWithItsLineAndItsSaveIsIncomplete) {
    test::TempDir dir;
    const fs::path log = dir / "mysql-bin.000001";
    {
        test::BinlogBuilder b(false);
        b.FormatDescription(1700000000);
        test::StatusVars v;
        v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
        b.Query(1700000000, 1, 0, v, "bench", "CREATE TABLE big (id INT, body LONGTEXT)");
        b.Query(1700000001, 1, 0, v, "bench", "INSERT INTO big VALUES (1, 'small')");
        const std::uint64_t at = b.Query(1700000002, 1, 0, v, "bench", "INSERT INTO big VALUES (2, '");
        std::string bytes = b.Data();
        const std::uint32_t size = (1u << 30) + 100;
        for (int k = 0; k < 4; ++k) {
            bytes[at + 9 + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
            bytes[at + 13 + k] = static_cast<char>(((at + size) >> (8 * k)) & 0xFF);
        }
        test::WriteFile(log, bytes);
        fs::resize_file(log, at + size);
    }
    Window w;
    ScanFolder(dir, log, w, dialogs);
    ASSERT_NE(std::find(w.tree.begin(), w.tree.end(), "bench.big"), w.tree.end());
    const std::size_t before = w.target.LogLines().size();
    ClickTable(w, "bench", "big");
    ASSERT_EQ(w.entries.size(), 3u);
    EXPECT_EQ(w.entries[1].m_strQuery, "INSERT INTO big VALUES (1, 'small')");
    EXPECT_EQ(w.entries[2].m_strTransactionName, "insert");  // its first word, read from its head
    EXPECT_EQ(w.entries[2].m_nType, 1);
    EXPECT_EQ(w.entries[2].m_strQuery, "");
    const std::string line = "bench.big: 1 logged statement could not be read again from the log; it is listed "
                             "without its text and gives no rows (it is: ";
    auto said = [&](std::size_t from) {
        const std::vector<std::string> lines = w.target.LogLines();
        return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), [&](const std::string& l) {
            return l.rfind(line, 0) == 0 && l.find("more than the 1 GiB a server accepts") != std::string::npos;
        });
    };
    EXPECT_EQ(said(before), 1) << testing::PrintToString(w.target.LogLines());

    test::TempDir out;
    test::AnswerFileSave(dialogs, out.Path(), kTargetCsv, kLayoutRecord);
    CVelquorApp& app = TheApp();
    app.m_arrBinaryTableSel = {{"big", "bench"}};
    app.m_bSaving = 1;
    const std::size_t saveFrom = w.target.LogLines().size();
    SaveTicked(w);
    EXPECT_EQ(said(saveFrom), 1);
    ASSERT_FALSE(dialogs.MessageTexts().empty());
    EXPECT_EQ(dialogs.MessageTexts().back().rfind("\n\nSaving process completed with errors: 1 table was", 0), 0u)
        << dialogs.MessageTexts().back();
    EXPECT_EQ(test::ReadWholeFile(out / "Binary Logs/bench/big_0.csv"), "\"id\",\"body\",\r\n\"1\",\"small\",\r\n");
}

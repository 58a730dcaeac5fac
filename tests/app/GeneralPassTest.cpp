// The per-table pass over the general query log: the other transactions of the real logs listed with the times
// and texts of the file, a session log's tables listed statement by statement, the per-record driver on a
// listed statement, a log truncated since the scan, a stop, and file saves of a table and of the other
// transactions through the CSV writer with the kind and date filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "../genlog/GenlogScanSupport.h"
#include "Dml2Workload.h"
#include "TestSupport.h"
#include "app/ListRowSink.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;
using Row = std::vector<std::string>;

namespace {

// A MariaDB session in the server's own layout: the header, a connection that names its database, stamped and
// unstamped entries, a multi-line statement, a statement of no table.
const std::string kSessionLog =
    "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-0+deb12u1-log (Debian 12). started with:\n"
    "Tcp port: 3306  Unix socket: /run/mysqld/mysqld.sock\n"
    "Time\t\t    Id Command\tArgument\n"
    "211231 23:59:58\t    5 Connect\troot@localhost on shop using Socket\n"
    "\t\t    5 Query\tCREATE TABLE t (id INT, name VARCHAR(10))\n"
    "211231 23:59:59\t    5 Query\tINSERT INTO t VALUES (1,'Apple'),\n"
    "\t(2,'Pear')\n"
    "220101  0:00:01\t    5 Query\tUPDATE t SET name='Plum' WHERE id=1\n"
    "\t\t    5 Query\tSELECT * FROM t\n"
    "220101  0:00:02\t    5 Query\tDelete FROM t WHERE id=2\n"
    "\t\t    5 Quit\t\n";

const std::vector<Row> kSessionEntries = {
    // time, kind word, text, record id, type
    {"2021-12-31 23:59:58", "create", "CREATE TABLE t (id INT, name VARCHAR(10))", "0", "0"},
    {"2021-12-31 23:59:59", "insert", "INSERT INTO t VALUES (1,'Apple'),\n\t(2,'Pear')", "1", "1"},
    {"2022-01-01 00:00:01", "update", "UPDATE t SET name='Plum' WHERE id=1", "2", "3"},
    {"2022-01-01 00:00:02", "delete", "Delete FROM t WHERE id=2", "3", "2"},
};

class PassGeneral : public GenlogScanTest {
protected:
    void SetUp() override {
        GenlogScanTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        CVelquorApp& app = TheApp();
        app.m_strDataFolder = dir.Path().string();
        ListInto(target, entries, dataRows, &onMessage);
    }
    void TearDown() override {
        TheApp().m_bStop = 0;
        GenlogScanTest::TearDown();
    }
    void ScanSession() {
        WriteFile(dir / "session.log", kSessionLog);
        Scan(dir / "session.log");
    }
    // The tree's click on a general-log table or on "Other Transaction", as the browse run does it.
    void BrowseTable(int index) {
        other = false;
        TheApp().m_nCurTable = index;
        entries.clear();
        Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::General), index);
    }
    void BrowseOther() {
        other = true;
        entries.clear();
        Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::Other), 0);
    }
    // The click on a listed entry of the table browsed last.
    void ClickEntry(int record) {
        Engine().ProcessTableRecords(RunRequest::Browse(LogKind::General), record, "");
    }
    // The save of `save`'s kinds and dates into `target` in `layout`, of a table or of the other transactions.
    RunRequest Saving(int target, int layout) const {
        RunRequest r = save;
        r.kind = other ? LogKind::Other : LogKind::General;
        r.saving = true;
        r.tickedGeneral = true;
        r.target = target;
        r.layout = layout;
        return r;
    }
    std::vector<Row> Listed() const {
        std::vector<Row> out;
        for (const auto& e : entries)
            out.push_back({e.m_strTime, e.m_strTransactionName, e.m_strQuery, e.m_strRecordId, std::to_string(e.m_nType)});
        return out;
    }
    // The other transactions as the pass lists them: time and text.
    std::vector<KeptStatement> ListedOthers() const {
        std::vector<KeptStatement> out;
        for (const auto& e : entries) {
            EXPECT_EQ(e.m_nType, 0);
            EXPECT_EQ(e.m_strRecordId, "");
            out.push_back({e.m_strTime, e.m_strQuery});
        }
        return out;
    }
    std::vector<std::string> Progress(std::size_t from = 0) const { return target.Progress(from); }
    // A CSV save of the pass's current choice (a table at `index`, or the other transactions): part 0 with its
    // header, the pass, the closer; the rows after the header.
    // `complete`: whether the table's export is to end without a failure.
    std::vector<Row> SaveCsv(int index, int layout, bool complete = true) {
        CVelquorApp& app = TheApp();
        TempDir out;
        fs::create_directories(out / "General Logs");
        app.m_strGeneralOutDir = (out / "General Logs").string() + "/";
        // The save run hands the kind its request before the part is opened: the header is written for it too.
        const RunRequest request = Saving(kTargetCsv, layout);
        GeneralLogInfo none;
        const GeneralLogInfo* record = other ? &none : app.m_arrGeneralTables.at(static_cast<std::size_t>(index)).get();
        if (!other) {
            Engine().m_strSaveDatabase = saveDatabase;  // names compare without regard to case
            Engine().m_strSaveTable = record->m_strTable;
        }
        Engine().Export().Exporter().SetPartNumber(0);
        Engine().Export().BeginExportTable(request);
        EXPECT_TRUE(Engine().Export().WriteCsvHeaderGeneral(record, layout));
        entries.clear();
        app.m_nRecordCount = 0;
        Engine().RecoverSelectedTable(request, index);
        Engine().Export().CloseCsvGeneral();
        EXPECT_EQ(Engine().Export().ExportTableFailed(), !complete);
        EXPECT_TRUE(entries.empty());  // a save lists nothing
        const fs::path file = other ? out / "General Logs" / "Other Transaction_0.csv"
                                                       : out / "General Logs" / record->m_strDatabase / (record->m_strTable + "_0.csv");
        std::vector<Row> rows = WithoutClosingCommas(ParseCsv(ReadWholeFile(file)));
        EXPECT_FALSE(rows.empty()) << file;
        if (!rows.empty()) rows.erase(rows.begin());
        return rows;
    }

    TempDir dir;
    bool other = false;  // the other transactions, not a table, are browsed and saved
    RunRequest save;     // the kinds of change and the dates a save asks for
    std::string saveDatabase = "SHOP";  // the database a save names its table in
    MessageHook onMessage;
    std::vector<structQueryListAll> entries;
    std::vector<Row> dataRows;
};

}  // namespace

TEST_F(PassGeneral, TheRealLogsOtherTransactionsAreListedWithTheFilesTimesAndTexts) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    for (const char* name : {"genlog005.txt", "genlog001.txt", "genlog002.txt", "genlog003.txt", "genlog004.txt"}) {
        SCOPED_TRACE(name);
        Scan(fx / "genlog" / name);
        const std::vector<KeptStatement> kept = Others();
        ASSERT_FALSE(kept.empty());
        BrowseOther();
        // exactly the statements of the file, in its order, with their own letter case and line feeds
        EXPECT_EQ(ListedOthers(), kept);
        EXPECT_EQ(App().m_nRecordCount, static_cast<std::int64_t>(kept.size()));
        EXPECT_EQ(target.Messages().back().msg, static_cast<std::uint32_t>(WM_PROGRESS_UPDATE));
        EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
        EXPECT_FALSE(Engine().m_fileLog.IsOpen());
    }
    // The file's own texts, spot-checked: the first word in lower case is the transaction name.
    Scan(fx / "genlog/genlog005.txt");
    BrowseOther();
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[0].m_strTime, "2016-06-07 19:07:02");
    EXPECT_EQ(entries[0].m_strQuery, "SET CHARACTER SET 'utf8mb4'");
    EXPECT_EQ(entries[0].m_strTransactionName, "set");
    EXPECT_EQ(entries[5].m_strQuery, "SELECT USER()");
    EXPECT_EQ(entries[5].m_strTransactionName, "select");

    Scan(fx / "genlog/genlog002.txt");
    BrowseOther();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].m_strTime, "2010-02-11 00:55:24");
    EXPECT_EQ(entries[0].m_strQuery,
              "SELECT category_id\n                FROM auction_category_map \n                WHERE auction_id = '3015563'");
    // a statement of one word is named by it
    Scan(fx / "genlog/genlog004.txt");
    BrowseOther();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_strQuery, "BEGIN");
    EXPECT_EQ(entries[0].m_strTransactionName, "begin");
}

// What the replay cannot give as the server ran it is said where the user looks: the record list marks the
// statement "(not replayed)" (LOAD DATA, a function, several tables) or "(rows uncertain)" (a trigger ran with
// it, a foreign key passed its change on, a trigger or cascade changed the table before it), the Data View says
// why above the rows of a click, the scan sums each kind up in one line, and the log pane names a statement not
// replayed once, however often it is clicked.
TEST_F(PassGeneral, WhatTheReplayCannotReproduceIsMarkedWhereTheUserLooks) {
    std::string log =
        "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-0+deb12u1-log (Debian 12). started with:\n"
        "Tcp port: 3306  Unix socket: /run/mysqld/mysqld.sock\n"
        "Time\t\t    Id Command\tArgument\n"
        "220101  0:00:01\t    5 Connect\troot@localhost on shop using Socket\n";
    const std::vector<std::string> session = {
        "create table parent (id int primary key)",
        "create table child (id int primary key, p int, constraint fk foreign key (p) references parent (id) on "
        "delete cascade)",
        "create table audit (n int)",
        "create table items (id int primary key, v int)",
        "insert into parent values (1), (2)",
        "insert into child values (10, 1), (20, 2)",
        "create trigger trg after insert on items for each row insert into audit values (new.v)",
        "insert into items values (1, 5)",
        "insert into audit values (99)",
        "delete from parent where id = 1",
        "update child set p = 2 where id = 20",
        "load data infile '/tmp/items.csv' into table items",
        "update items set v = rand() where id = 1",
        "call refresh(1)",
        "create table stamps (id int primary key, at datetime)",
        "set timestamp = 1000000000",
        "insert into stamps values (1, now())",
        "set timestamp = default",
        "insert into stamps values (2, now())",
    };
    for (const std::string& sql : session) log += "\t\t    5 Query\t" + sql + "\n";
    WriteFile(dir / "marks.log", log);
    Scan(dir / "marks.log");
    auto said = [&](const std::string& what) {
        const auto lines = target.LogLines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    // One line per kind after the scan
    EXPECT_EQ(said("1 LOAD DATA statements read their rows from files the log does not hold"), 1);
    EXPECT_EQ(said("1 CALL statements ran stored procedures"), 1);
    EXPECT_EQ(said("2 statements ran triggers"), 1);  // the INSERT and the LOAD DATA
    EXPECT_EQ(said("1 statements passed their changes on to other tables through foreign keys"), 1);
    EXPECT_EQ(said("1 statements ran in sessions that set their own time"), 1);

    auto listed = [&](const char* table) {
        BrowseTable(IndexOf("shop", table));
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.m_strTransactionName);
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(listed("items"), (Names{"create", "insert (rows uncertain)", "load (not replayed)", "update (not replayed)"}));
    EXPECT_EQ(listed("audit"), (Names{"create", "insert (rows uncertain)"}));
    EXPECT_EQ(listed("parent"), (Names{"create", "insert", "delete (rows uncertain)"}));
    EXPECT_EQ(listed("child"), (Names{"create", "insert", "update (rows uncertain)"}));
    EXPECT_EQ(listed("stamps"), (Names{"create", "insert (rows uncertain)", "insert"}));
    BrowseOther();
    bool call = false;
    for (const auto& e : entries) call = call || e.m_strTransactionName == "call (not replayed)";
    EXPECT_TRUE(call);

    // A click: the Data View's first row says why
    auto click = [&](const char* table, int record) {
        BrowseTable(IndexOf("shop", table));
        dataRows.clear();
        ClickEntry(record);
        return dataRows;
    };
    auto first = [](const std::vector<Row>& rows) { return rows.empty() || rows[0].empty() ? std::string() : rows[0][0]; };
    EXPECT_EQ(first(click("items", 3)).rfind("Not replayed: it calls the function rand", 0), 0u) << first(click("items", 3));
    EXPECT_EQ(first(click("items", 2)).rfind("Not replayed: LOAD DATA reads its rows from a file", 0), 0u);
    EXPECT_EQ(first(click("items", 1)).rfind("Rows uncertain: a trigger of the table ran with it", 0), 0u);
    EXPECT_EQ(first(click("child", 2)).rfind("Rows uncertain: its table's rows are not all known", 0), 0u);
    const auto stamped = click("stamps", 1);
    EXPECT_EQ(first(stamped).rfind("Not replayed: its session set its own time", 0), 0u) << first(stamped);
    // the INSERT after it is replayed with its entry's time, on rows that lack the one before
    const auto after = click("stamps", 2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(first(after).rfind("Rows uncertain: its table's rows are not all known", 0), 0u) << first(after);
    EXPECT_EQ(after[1], (Row{"2", "2022-01-01 00:00:01"}));
    // However often it is clicked, a statement not replayed is named once
    for (int i = 0; i < 3; ++i) click("items", 3);
    EXPECT_EQ(said("Statement replay: the UPDATE of table items at 2022-01-01 00:00:01 is not replayed (it calls the "
                   "function rand)"), 1);
}

TEST_F(PassGeneral, ATablesStatementsAreListedOneEntryEachAndFoundAgainByTheirRecordId) {
    ScanSession();
    ASSERT_EQ(Tables(), std::vector<std::string>{"shop.t"});
    const std::size_t before = target.Messages().size();
    BrowseTable(0);
    EXPECT_EQ(Listed(), kSessionEntries);
    for (const auto& e : entries) EXPECT_EQ(e.m_strTableName, "t");
    EXPECT_EQ(App().m_nRecordCount, 3);  // the CREATE TABLE is not counted
    EXPECT_EQ(App().m_strCurDatabase, "shop");
    EXPECT_EQ(App().m_strCurTableName, "t");
    // the table bar (one table), the statement bar, and the end of both
    EXPECT_EQ(Progress(before), (std::vector<std::string>{"create/1", "step", "create/4", "step", "step", "step", "step", "finish", "finish"}));
    EXPECT_FALSE(Engine().m_fileLog.IsOpen());
    EXPECT_TRUE(Engine().Pass().m_genPassState.m_arrGenStmtTexts.empty());

    // The other transactions of the same log: the SELECT only
    BrowseOther();
    EXPECT_EQ(ListedOthers(), (std::vector<KeptStatement>{{"2022-01-01 00:00:01", "SELECT * FROM t"}}));

    // A click on a listed statement reads the table's statements again up to it and shows the rows its replay
    // gives (the definition as a .frm gives it): none for the CREATE, the inserted rows, an updated row after
    // and before the change, the deleted row; the bar steps once per statement read.
    GeneralLogInfo& t = *App().m_arrGeneralTables[0];
    t.m_arrColumnNames = {"id", "name"};
    t.m_arrColumnTypes = {"int", "varchar"};
    t.m_arrColumnLengths = {"11", "10"};
    t.m_arrColumnOptions = {"NULL", "NULL"};
    const std::vector<std::vector<Row>> shown = {
        {}, {{"1", "Apple"}, {"2", "Pear"}}, {{"1", "Plum"}, {"1", "Apple"}}, {{"2", "Pear"}}};
    other = false;
    for (const auto& row : kSessionEntries) {
        SCOPED_TRACE(row[2]);
        dataRows.clear();
        const std::size_t from = target.Messages().size();
        const std::size_t k = std::stoul(row[3]);
        ClickEntry(static_cast<int>(k));
        EXPECT_EQ(dataRows, shown[k]);
        std::vector<std::string> bar = {"create/" + std::to_string(k + 1)};
        bar.insert(bar.end(), k + 1, "step");
        bar.push_back("finish");
        EXPECT_EQ(Progress(from), bar);
        EXPECT_EQ(Engine().Pass().m_genPassState.m_ullGenPos, kSessionLog.find(row[2]) + row[2].size());
        EXPECT_FALSE(Engine().m_fileLog.IsOpen());
    }
    // A record id past the table's statements reads nothing.
    ClickEntry(9);
    EXPECT_FALSE(Engine().m_fileLog.IsOpen());
}

TEST_F(PassGeneral, ALogTruncatedSinceTheScanListsTheStatementsPastItsEndWithoutText) {
    ScanSession();
    // the log loses its last statements
    const std::size_t cut = kSessionLog.find("220101  0:00:01");
    fs::resize_file(dir / "session.log", cut);
    BrowseTable(0);
    std::vector<Row> want = kSessionEntries;
    want[2] = {"2022-01-01 00:00:01", "", "", "2", "0"};
    want[3] = {"2022-01-01 00:00:02", "", "", "3", "0"};
    EXPECT_EQ(Listed(), want);
    EXPECT_EQ(Engine().Pass().m_genPassState.m_ullGenBytesLeft, 0u);

    // a log that is gone lists nothing and says so
    fs::remove(dir / "session.log");
    BrowseTable(0);
    EXPECT_TRUE(entries.empty());
    const auto lines = target.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("could not be opened"), std::string::npos) << lines.back();
    EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
    // a save that tries every statement of the table says so once
    GeneralLogInfo& t = *App().m_arrGeneralTables[0];
    t.m_arrColumnNames = {"id", "name"};
    t.m_arrColumnTypes = {"int", "varchar"};
    save.inserts = save.deletes = save.updates = true;
    Engine().m_strSaveDatabase = "shop";
    Engine().m_strSaveTable = "t";
    const RunRequest csv = Saving(kTargetCsv, kLayoutTransaction);
    Engine().Export().Exporter().BeginTable(csv);
    Engine().RecoverSelectedTable(csv, 0);
    EXPECT_EQ(target.LogLines().size(), lines.size());
    EXPECT_EQ(App().m_nRecordCount, 0);
    // and the table is not saved: the file save's table fails, a server save counts every statement not saved
    EXPECT_TRUE(Engine().Export().ExportTableFailed());
    Engine().Save().m_nStatementsNotSaved = 0;
    Engine().RecoverSelectedTable(Saving(kTargetServer, kLayoutRecord), 0);
    EXPECT_EQ(Engine().Save().m_nStatementsNotSaved, static_cast<int>(kSessionEntries.size()) - 1);
    EXPECT_EQ(target.LogLines().size(), lines.size());
}

TEST_F(PassGeneral, StopEndsTheListAfterTheStatementBeingListed) {
    ScanSession();
    onMessage = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == WM_ADD_QUERY_ROWS && entries.size() == 2) App().m_bStop = 1;
    };
    BrowseTable(0);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
    EXPECT_FALSE(Engine().m_fileLog.IsOpen());
    EXPECT_TRUE(Engine().Pass().m_genPassState.m_arrGenStmtTexts.empty());
    App().m_bStop = 0;
    entries.clear();
    onMessage = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == WM_ADD_QUERY_ROWS) App().m_bStop = 1;
    };
    BrowseOther();
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(PassGeneral, AFileSaveOfATableWritesTheStatementsThatPassTheFilters) {
    ScanSession();
    GeneralLogInfo& t = *App().m_arrGeneralTables[0];
    const Row create = {"create", "2021-12-31 23:59:58", "create", "t", kSessionEntries[0][2]};
    const Row update = {"update", "2022-01-01 00:00:01", "update", "t", kSessionEntries[2][2]};
    const Row del = {"delete", "2022-01-01 00:00:02", "delete", "t", kSessionEntries[3][2]};
    auto inserted = [](const char* id, const char* name) {
        return Row{"insert", "2021-12-31 23:59:59", "insert", "t",
                   std::string("insert into `t`( `id` , `name` )  values  ( ") + id + " , " + name + " ) "};
    };
    const Row apple = inserted("1", "'Apple'"), pear = inserted("2", "'Pear'");
    const Row previous = {"PREVIOUS VALUE", "2022-01-01 00:00:01", "insert", "t",
                          "insert into `t` (`id`, `name`) values ('1', 'Apple')"};
    // The log's own CREATE TABLE defines the table, no .frm needed
    EXPECT_EQ(t.m_arrColumnNames, (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(t.m_arrColumnTypes, (std::vector<std::string>{"int", "varchar"}));
    // A table without a definition has nothing to give its rows: its statements are not read.
    t.m_arrColumnNames.clear();
    save.inserts = save.deletes = save.updates = true;
    EXPECT_TRUE(SaveCsv(0, 2).empty());
    EXPECT_EQ(App().m_nRecordCount, 0);
    // With its definition (as a .frm gives it)
    t.m_arrColumnNames = {"id", "name"};
    t.m_arrColumnTypes = {"int", "varchar"};
    t.m_arrColumnLengths = {"11", "10"};
    t.m_arrColumnOptions = {"NULL", "NULL"};
    struct Case {
        const char* name;
        int layout;
        int inserts, deletes, updates;
        const char* from;
        const char* to;
        std::vector<Row> rows;
    } cases[] = {
        // the statement text as logged; an insert one row per row its replay wrote, an update its previous
        // values after its own row
        {"transaction layout, every kind", 2, 1, 1, 1, "", "", {create, apple, pear, update, previous, del}},
        {"transaction layout, no kind: the CREATE still passes", 2, 0, 0, 0, "", "", {create}},
        {"transaction layout, deletes", 2, 0, 1, 0, "", "", {create, del}},
        // the statements before the range are replayed all the same: the update and the delete find their rows
        {"transaction layout, January 2022", 2, 1, 1, 1, "01/01/2022", "01/31/2022", {update, previous, del}},
        {"transaction layout, December 2021", 2, 1, 1, 1, "12/01/2021", "12/31/2021", {create, apple, pear}},
        // one row per table row of the replay: the inserted rows, the updated row after and before, the deleted
        {"record layout", 1, 1, 1, 1, "", "", {{"1", "Apple"}, {"2", "Pear"}, {"1", "Plum"}, {"1", "Apple"}, {"2", "Pear"}}},
        {"record layout, January 2022", 1, 1, 1, 1, "01/01/2022", "01/31/2022", {{"1", "Plum"}, {"1", "Apple"}, {"2", "Pear"}}},
        {"record layout, updates", 1, 0, 0, 1, "", "", {{"1", "Plum"}, {"1", "Apple"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save.inserts = c.inserts == 1;
        save.deletes = c.deletes == 1;
        save.updates = c.updates == 1;
        save.dateFilter = *c.from != 0;
        save.dateFrom = c.from;
        save.dateTo = c.to;
        EXPECT_EQ(SaveCsv(0, c.layout), c.rows);
        EXPECT_EQ(App().m_nRecordCount, static_cast<std::int64_t>(c.rows.size()));
        EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
        EXPECT_FALSE(Engine().m_fileLog.IsOpen());
        EXPECT_TRUE(Engine().m_lstGenlogAffected.Empty());
    }
    // A statement outside the date range is not read; one in range adds its affected-rows node.
    save.dateFilter = true;
    save.dateFrom = save.dateTo = "01/02/2022";
    std::size_t nodes = 0;
    onMessage = [&](std::uint32_t, std::uintptr_t, std::intptr_t) { nodes = std::max(nodes, Engine().m_lstGenlogAffected.Count()); };
    EXPECT_TRUE(SaveCsv(0, 2).empty());
    EXPECT_EQ(nodes, 0u);
    // A table whose names are not the saved ones saves nothing.
    save.dateFilter = false;
    Engine().m_strSaveTable = "other";
    App().m_nRecordCount = 0;
    Engine().RecoverSelectedTable(Saving(kTargetCsv, kLayoutTransaction), 0);
    EXPECT_EQ(App().m_nRecordCount, 0);
    EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
}

TEST_F(PassGeneral, AFileSaveOfTheOtherTransactionsWritesOtherTimeWordAndText) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    Scan(fx / "genlog/genlog001.txt");
    other = true;
    std::vector<Row> want;
    for (const auto& k : Others()) want.push_back({"Other", k.time, "select", k.text});
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(SaveCsv(0, 2), want);
    EXPECT_EQ(App().m_nRecordCount, 2);
    // the date filter: only the statement of 2006
    save.dateFilter = true;
    save.dateFrom = "01/01/2006";
    save.dateTo = "12/31/2006";
    EXPECT_EQ(SaveCsv(0, 2), std::vector<Row>{want[1]});
    save.dateFilter = false;
    // the record layout writes the replay's row only, and no replay has left one
    EXPECT_TRUE(SaveCsv(0, 1).empty());
    EXPECT_EQ(App().m_nRecordCount, 0);
    // a server save writes nothing for them
    Engine().RecoverSelectedTable(Saving(kTargetServer, kLayoutRecord), 0);
    EXPECT_EQ(App().m_nRecordCount, 0);
}

namespace {

// Per table, the rows the binary log's committed row events hold: an insert's and a delete's one row, an
// update's two (after and before), as a file save of the "Log Record" layout writes them.
std::map<std::string, std::size_t> BinlogRows(const fs::path& mysqlbinlogText) {
    std::map<std::string, std::size_t> out;
    static const std::regex row("^### (INSERT INTO|UPDATE|DELETE FROM) `harbor`\\.`(\\w+)`");
    const std::string text = ReadWholeFile(mysqlbinlogText);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        std::smatch m;
        if (std::regex_search(line, m, row)) out[m[2].str()] += m[1].str() == "UPDATE" ? 2 : 1;
        at = end + 1;
    }
    return out;
}

}  // namespace

// The real dml2 logs of 5.6 and 5.7: each table's pass walks its statements through the working store one at
// a time, lists exactly the statements of the workload's sessions that name it, in their order, and a CSV save
// of its rows writes as many rows as the binary log's committed row events hold. A store cut short lists what
// it still holds and says in the log pane that it was cut, for a browse, a save and a click alike.
TEST_F(PassGeneral, TheRealDml2LogsTablesListTheWorkloadsStatementsAndACutStoreSaysSo) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const fs::path truth = fx / "datadir/mysql-5.x-dml2";
    const auto workload = WorkloadByTable(truth);
    const std::vector<std::string>& tables = kDml2PlainTables;
    for (const auto& [archive, version] : kDml2Folders) {
        SCOPED_TRACE(version);
        TempDir unpacked;
        ASSERT_TRUE(ExtractTarGz(fx / "datadir" / archive, unpacked.Path()));
        const auto committed = BinlogRows(truth / (std::string("mysql-") + version + ".mysql-bin.000001.mysqlbinlog-vv.txt"));
        const std::size_t linesBefore = target.LogLines().size();
        Scan(unpacked / "data-killed/general.log");
        std::map<std::string, std::vector<Row>> listedOf;
        for (const std::string& name : tables) {
            SCOPED_TRACE(name);
            const int index = IndexOf("harbor", name);
            ASSERT_GE(index, 0);
            BrowseTable(index);
            const auto& want = workload.at(name);
            std::vector<std::pair<std::string, std::string>> got;
            for (const Row& r : Listed())
                got.push_back({r[1].substr(0, r[1].find(' ')), std::regex_replace(r[2], std::regex("\\s+"), " ")});
            EXPECT_EQ(got, want);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t k = 0; k < entries.size(); ++k) EXPECT_EQ(entries[k].m_strRecordId, std::to_string(k));
            EXPECT_EQ(App().m_nRecordCount, static_cast<std::int64_t>(want.size() - 1));  // the CREATE is not counted
            EXPECT_EQ(target.Messages().back().wParam, kProgressFinish);
            listedOf[name] = Listed();
            // The uncommitted changes of the session open at the kill are in the general log, not the binary log
            if (name == "night_shift") continue;
            // The replay does not evaluate REPEAT(): the cargo's INSERT is listed as not replayed, and its rows
            // (and the rows its updates change) are not written
            if (name == "offpage_cargo") {
                EXPECT_EQ(listedOf[name].at(1)[1], "insert (not replayed)");
                continue;
            }
            save.inserts = save.deletes = save.updates = true;
            saveDatabase = "harbor";
            const std::vector<Row> rows = SaveCsv(index, kLayoutRecord);
            EXPECT_EQ(rows.size(), committed.at(name));
            const std::size_t columns = App().m_arrGeneralTables[static_cast<std::size_t>(index)]->m_arrColumnNames.size();
            ASSERT_GT(columns, 0u);
            for (const Row& r : rows) EXPECT_EQ(r.size(), columns);
        }
        const auto lines = target.LogLines();
        for (std::size_t k = linesBefore; k < lines.size(); ++k)
            EXPECT_EQ(lines[k].find("working store"), std::string::npos) << lines[k];

        // The store cut in the middle: the tables whose records lie before the cut keep every statement, a
        // table beyond it lists what is left, and each pass says why the list ends there
        const std::string store = Engine().GeneralLog().GeneralStorePath();
        fs::resize_file(store, fs::file_size(store) / 2);
        std::size_t shortened = 0;
        for (const std::string& name : tables) {
            SCOPED_TRACE(name);
            const std::size_t lines = target.LogLines().size();
            BrowseTable(IndexOf("harbor", name));
            const std::vector<Row> listed = Listed();
            const std::vector<Row>& whole = listedOf[name];
            ASSERT_LE(listed.size(), whole.size());
            EXPECT_TRUE(std::equal(listed.begin(), listed.end(), whole.begin()));
            if (listed.size() < whole.size()) ++shortened;
            const auto after = target.LogLines();
            ASSERT_EQ(after.size(), lines + 1);
            EXPECT_NE(after.back().find("cut short"), std::string::npos) << after.back();
            EXPECT_NE(after.back().find("harbor." + name), std::string::npos) << after.back();
        }
        EXPECT_GT(shortened, 0u);
        // A click on the last statement of the last table, which the cut store no longer holds: no rows, the
        // line; a save of a table writes what is left, says so too, and does not count the table as saved whole
        auto saidCutShort = [this](std::size_t from) {
            const auto lines = target.LogLines();
            return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                               [](const std::string& l) { return l.find("cut short") != std::string::npos; });
        };
        dataRows.clear();
        std::size_t from = target.LogLines().size();
        TheApp().m_nCurTable = IndexOf("harbor", "packed_manifest");
        ClickEntry(static_cast<int>(listedOf["packed_manifest"].size() - 1));
        EXPECT_TRUE(dataRows.empty());
        EXPECT_TRUE(saidCutShort(from));
        from = target.LogLines().size();
        EXPECT_FALSE(SaveCsv(IndexOf("harbor", "split_crate"), kLayoutRecord, false).empty());
        EXPECT_TRUE(saidCutShort(from));
        App().m_arrGeneralTables.clear();
    }
}

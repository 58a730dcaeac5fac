// A general log written by the real MariaDB server of the tests, its statements' rows taken through the passes:
// a session creates a table, inserts, updates and deletes rows; the same session reads the table before and
// after each statement, so that the server itself says which rows each statement wrote, removed or changed.
// A copy of the server's log is scanned (the definition comes from the server's own .frm file); a click on
// each listed statement, the CSV and HTML export in the "Log Record" layout, the CSV export in the "Log
// Transaction" layout and the save into the server all give exactly those rows: an INSERT its new rows, a
// DELETE the rows it removed, an UPDATE each changed row after the change and then before it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "../genlog/GenlogScanSupport.h"
#include "TestSupport.h"
#include "app/ListRowSink.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinlogValues.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

namespace {

// The cells of the data rows of an HTML part (the header row has <th> cells), entities resolved.
Rows ParseHtml(const std::string& utf16) {
    std::string t = Utf16LEToUtf8(utf16.substr(2));
    Rows rows;
    for (std::size_t tr = t.find("<tr>"); tr != std::string::npos; tr = t.find("<tr>", tr + 4)) {
        const std::size_t end = t.find("</tr>", tr);
        Row row;
        for (std::size_t td = t.find("<td>", tr); td != std::string::npos && td < end; td = t.find("<td>", td + 4)) {
            std::string cell = t.substr(td + 4, t.find("</td>", td) - td - 4);
            for (auto [entity, ch] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
                for (std::size_t at = cell.find(entity); at != std::string::npos; at = cell.find(entity, at + 1))
                    cell.replace(at, std::string(entity).size(), ch);
            row.push_back(cell);
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

Rows Sorted(Rows r) {
    std::sort(r.begin(), r.end());
    return r;
}

// The rows of `a` that `b` does not hold (as multisets).
Rows Minus(Rows a, Rows b) {
    Rows out;
    for (auto& row : a) {
        auto it = std::find(b.begin(), b.end(), row);
        if (it != b.end())
            b.erase(it);
        else
            out.push_back(row);
    }
    return out;
}

class ReplayedRowsServer : public GenlogScanTest {
protected:
    void SetUp() override {
        GenlogScanTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        target.onSend = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            if (msg == WM_ADD_QUERY_ROWS) {
                const auto& listed = ListedEntriesOf(l);
                entries.insert(entries.end(), listed.begin(), listed.end());
            } else if (msg == WM_ADD_DATA_ROW) {
                if (const ListRowBatch* rows = ListRowBatchOf(l))
                    dataRows.insert(dataRows.end(), rows->m_arrDataRows.begin(), rows->m_arrDataRows.end());
            } else if (msg == WM_SELECT_TABLE_ITEM) {
                ticked.push_back(l);
            }
            return 0;
        };
    }
    void TearDown() override {
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (session) {
            for (const std::string& db : drop) Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        }
        session.reset();
        TheApp().m_strPassword.clear();
        GenlogScanTest::TearDown();
    }
    bool Run(const std::string& sql, DbResult* result = nullptr) {
        DbCommand cmd(session.get());
        cmd.m_strCommandText = sql;
        DbResult r;
        const bool ok = cmd.Execute(result ? result : &r);
        EXPECT_TRUE(ok) << sql << ": " << cmd.LastError().m_strDescription;
        return ok;
    }
    Rows Select(const std::string& from) {
        DbResult r;
        Run("SELECT * FROM " + from, &r);
        Rows out;
        for (const auto& row : r.m_rows) {
            Row v;
            for (const auto& c : row) v.push_back(c ? *c : std::string("NULL"));
            out.push_back(v);
        }
        return out;
    }
    // The rows as the Data View and the export show them: the binary column's bytes in hexadecimal unless
    // they are printable text.
    static Rows Shown(Rows rows, std::size_t binaryColumn) {
        for (auto& r : rows)
            if (r[binaryColumn] != "NULL") r[binaryColumn] = binlog::BytesToDisplay(r[binaryColumn]);
        return rows;
    }
    Rows SaveFile(int index, int target, int layout) {
        CVelquorApp& app = TheApp();
        TempDir out;
        fs::create_directories(out / "General Logs");
        app.m_strGeneralOutDir = (out / "General Logs").string() + "/";
        // The save run hands the kind its request before the part is opened: the header is written for it too.
        const RunRequest request = SaveRequest(LogKind::General, target, layout);
        const GeneralLogInfo* record = app.m_arrGeneralTables.at(static_cast<std::size_t>(index)).get();
        Engine().m_strSaveDatabase = record->m_strDatabase;
        Engine().m_strSaveTable = record->m_strTable;
        Engine().Export().Exporter().SetPartNumber(0);
        Engine().Export().BeginExportTable(request);
        if (target == 2) EXPECT_TRUE(Engine().Export().WriteCsvHeaderGeneral(record, layout));
        else EXPECT_TRUE(Engine().Export().WriteHtmlHeaderGeneral(record, layout));
        Engine().RecoverSelectedTable(request, index);
        if (target == 2) Engine().Export().CloseCsvGeneral();
        else Engine().Export().CloseHtmlGeneral();
        EXPECT_FALSE(Engine().Export().ExportTableFailed());
        const fs::path file = out / "General Logs" / record->m_strDatabase / (record->m_strTable + (target == 2 ? "_0.csv" : "_0.html"));
        Rows rows = target == 2 ? WithoutClosingCommas(ParseCsv(ReadWholeFile(file))) : ParseHtml(ReadWholeFile(file));
        if (target == 2 && !rows.empty()) rows.erase(rows.begin());
        return rows;
    }

    std::unique_ptr<DbConnection> session;
    std::vector<std::string> drop;
    std::vector<structQueryListAll> entries;
    Rows dataRows;
    std::vector<std::intptr_t> ticked;
};

TEST_F(ReplayedRowsServer, ASessionsStatementsGiveTheRowsTheServerWroteRemovedAndChanged) {
    VELQUOR_REQUIRE_SERVER(srv);
    const char* serverLog = std::getenv("VELQUOR_TEST_DB_GENERAL_LOG");
    const char* dataDir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!serverLog || !*serverLog || !dataDir || !*dataDir) GTEST_SKIP() << "the test server's general log is not named";
    std::random_device rd;
    const std::string db = "replayed_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
    const std::string connect = TestServerConnectionString(srv);
    session = std::make_unique<DbConnection>();
    ASSERT_TRUE(session->Open(connect));
    drop = {db, "General_recovered_" + db};
    ASSERT_TRUE(Run("CREATE DATABASE " + QuoteIdentifier(db)));
    // The session proper names its database when it connects, as the log's Connect line then says
    session = std::make_unique<DbConnection>();
    ASSERT_TRUE(session->Open(connect + "DATABASE=" + db + ";"));

    const std::string create =
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(30), price DECIMAL(8,2), born DATE, "
        "tag VARBINARY(8), kind ENUM('a','b'))";
    const std::vector<std::string> changes = {
        "INSERT INTO t (name, price, born, tag, kind) VALUES ('Ann', 1.5, '2020-01-02', 0x00FF41, 'a'), "
        "('Bob, Jr.', NULL, NULL, NULL, 'b'), ('O''Neil \\\\ (x)', 3, '1999-12-31', 'xy', NULL)",
        "INSERT INTO t SET name = 'Dee', price = 4.25, kind = 2",
        "UPDATE t SET price = price + 1, tag = 0x0102 WHERE price < 4 OR price IS NULL",
        "DELETE FROM t WHERE kind = 'b'",
        "INSERT INTO t (name) VALUES ('Eve')",
        "update t set name = 'Eve, again' where id = 5",
        "DELETE FROM t WHERE id = 1",
    };
    ASSERT_TRUE(Run(create));
    // What the server says each statement touched: the rows it added (INSERT), removed (DELETE), or, for an
    // UPDATE, each changed row after and then before the change (rows keep their id)
    std::vector<Rows> touched = {{}};
    for (const std::string& sql : changes) {
        const Rows before = Select("t");
        ASSERT_TRUE(Run(sql));
        const Rows after = Select("t");
        const std::string kind = ToLowerAscii(sql.substr(0, 6));
        if (kind == "insert") {
            touched.push_back(Minus(after, before));
        } else if (kind == "delete") {
            touched.push_back(Minus(before, after));
        } else {
            Rows added = Minus(after, before), removed = Minus(before, after), pairs;
            ASSERT_EQ(added.size(), removed.size()) << sql;
            for (std::size_t i = 0; i < added.size(); ++i) {
                ASSERT_EQ(added[i][0], removed[i][0]) << sql;
                pairs.push_back(added[i]);
                pairs.push_back(removed[i]);
            }
            touched.push_back(pairs);
        }
        ASSERT_FALSE(touched.back().empty()) << sql;
    }
    const Rows finalRows = Select("t");
    ASSERT_EQ(finalRows.size(), 2u);

    TempDir dir;
    fs::copy_file(serverLog, dir / "general.log");
    App().m_strDataFolder = dataDir;
    Scan(dir / "general.log");
    const int index = IndexOf(db, "t");
    ASSERT_GE(index, 0);
    App().m_nCurTable = index;
    Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::General), index);
    ASSERT_EQ(entries.size(), changes.size() + 1);
    EXPECT_EQ(entries[0].m_strQuery, create);
    for (std::size_t k = 0; k < changes.size(); ++k) EXPECT_EQ(entries[k + 1].m_strQuery, changes[k]);

    // A click on each entry, in an order unlike the list's: its rows as the server had them (an UPDATE's in
    // pairs, the rows of one INSERT or DELETE in any order)
    Rows all;
    for (const Rows& rows : touched) all.insert(all.end(), rows.begin(), rows.end());
    std::vector<Rows> clicked(touched.size());
    for (std::size_t k : {3u, 0u, 7u, 1u, 6u, 2u, 5u, 4u}) {
        SCOPED_TRACE(entries[k].m_strQuery);
        dataRows.clear();
        Engine().ProcessTableRecords(RunRequest::Browse(LogKind::General), std::stoi(entries[k].m_strRecordId),
                                            "");
        clicked[k] = dataRows;
        if (entries[k].m_strTransactionName == "update")
            EXPECT_EQ(dataRows, Shown(touched[k], 4));
        else
            EXPECT_EQ(Sorted(dataRows), Sorted(Shown(touched[k], 4)));
        EXPECT_EQ(Engine().Replay().m_strReplayProblem, "");
    }
    Rows allShown;
    for (const Rows& rows : clicked) allShown.insert(allShown.end(), rows.begin(), rows.end());
    // The binary value as the Data View shows it
    EXPECT_EQ(Shown(touched[1], 4)[0][4], "0x00FF41");

    // The export's "Log Record" layout: the same rows, in log order, in CSV and in HTML
    EXPECT_EQ(SaveFile(index, 2, 1), allShown);
    EXPECT_EQ(SaveFile(index, 3, 1), allShown);
    EXPECT_EQ(App().m_nRecordCount, static_cast<std::int64_t>(all.size()));
    // The "Log Transaction" layout: the CREATE, one rebuilt insert per inserted row, each UPDATE with one
    // "PREVIOUS VALUE" row per row it changed, each DELETE with its statement
    const Rows transactions = SaveFile(index, 2, 2);
    std::vector<std::string> kinds;
    for (const Row& r : transactions) {
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[3], "t");
        kinds.push_back(r[0]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"create", "insert", "insert", "insert", "insert", "update",
                                               "PREVIOUS VALUE", "PREVIOUS VALUE", "PREVIOUS VALUE", "delete",
                                               "insert", "update", "PREVIOUS VALUE", "delete"}));
    EXPECT_EQ(transactions[1][4], "insert into `t`( `id` , `name` , `price` , `born` , `tag` , `kind` )  values  "
                                  "( 1 , 'Ann' , 1.50 , '2020-01-02' , X'00FF41' , 'a' ) ");
    EXPECT_EQ(transactions[12][4], "insert into `t` (`id`, `name`, `price`, `born`, `tag`, `kind`) values "
                                   "('5', 'Eve', NULL, NULL, NULL, NULL)");

    // The save into the server: the recovered table holds every row each statement touched, as the server
    // stored it (the rows still there at the end among them)
    App().m_arrGeneralTableSel = {{"t", db}};
    App().m_strServer = srv.host;
    App().m_strUser = srv.user;
    App().m_strPassword = srv.password;
    App().m_strPort = srv.port;
    ASSERT_EQ(Engine().Save().ConnectToServer(), 1)
        << EngineSavePart::FormatComError(Engine().Save().Server().LastError());
    {
        RunRequest save = SaveRequest(LogKind::General, kTargetServer, kLayoutRecord);
        save.generalTables = App().m_arrGeneralTableSel;
        EXPECT_TRUE(Engine().SaveToServer(save));
    }
    const Rows saved = Select(QuoteIdentifier("General_recovered_" + db) + ".`t`");
    EXPECT_EQ(Sorted(saved), Sorted(all));
    EXPECT_TRUE(Minus(finalRows, saved).empty());
    const auto lines = target.LogLines();
    auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(logged("Total records Saved:  " + std::to_string(all.size())));
    EXPECT_FALSE(logged("Not saved completely: t"));
    EXPECT_EQ(ticked, std::vector<std::intptr_t>{0});
}

// The test server's own binary log in STATEMENT format: a session's CREATE, INSERT, UPDATE and DELETE, read
// by the scan and the per-table pass. A click on each entry and the save into the server give the rows the
// server itself says each statement touched.
TEST_F(ReplayedRowsServer, AStatementFormatBinaryLogsEntriesGiveTheRowsTheServerWroteRemovedAndChanged) {
    VELQUOR_REQUIRE_SERVER(srv);
    const char* dataDir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!dataDir || !*dataDir) GTEST_SKIP() << "the test server's data folder is not known";
    std::random_device rd;
    const std::string db = "replayedbin_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
    session = std::make_unique<DbConnection>();
    ASSERT_TRUE(session->Open(TestServerConnectionString(srv)));
    drop = {db, "Binary_recovered_" + db};
    DbResult status;
    ASSERT_TRUE(Run("SHOW MASTER STATUS", &status));
    ASSERT_FALSE(status.m_rows.empty());
    const std::string file = *status.m_rows[0][0];
    ASSERT_TRUE(Run("SET SESSION binlog_format = 'STATEMENT'"));
    ASSERT_TRUE(Run("CREATE DATABASE " + QuoteIdentifier(db)));
    ASSERT_TRUE(Run("USE " + QuoteIdentifier(db)));
    const std::string create = "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), qty INT, price DECIMAL(6,2))";
    const std::vector<std::string> changes = {
        "INSERT INTO t (name, qty, price) VALUES ('Ann', 5, 1.5), ('Bob, Jr.', 10, NULL), ('O''Neil', -3, 7)",
        "UPDATE t SET qty = qty * 2, price = 2.25 WHERE qty < 8",
        "DELETE FROM t WHERE price IS NULL",
        "INSERT INTO t (name) VALUES ('Dee')",
        "update t set name = 'Dee, again' where name = 'Dee'",
        // A text that reads NULL, beside a NULL
        "INSERT INTO t (name, qty, price) VALUES ('NULL', 1, NULL)",
    };
    ASSERT_TRUE(Run(create));
    std::vector<Rows> touched = {{}};
    for (const std::string& sql : changes) {
        const Rows before = Select("t");
        ASSERT_TRUE(Run(sql));
        const Rows after = Select("t");
        const std::string kind = ToLowerAscii(sql.substr(0, 6));
        if (kind == "insert") {
            touched.push_back(Minus(after, before));
        } else if (kind == "delete") {
            touched.push_back(Minus(before, after));
        } else {
            Rows added = Minus(after, before), removed = Minus(before, after), pairs;
            ASSERT_EQ(added.size(), removed.size()) << sql;
            for (std::size_t i = 0; i < added.size(); ++i) {
                pairs.push_back(added[i]);
                pairs.push_back(removed[i]);
            }
            touched.push_back(pairs);
        }
        ASSERT_FALSE(touched.back().empty()) << sql;
    }
    ASSERT_TRUE(Run("SHOW MASTER STATUS", &status));
    if (*status.m_rows[0][0] != file) GTEST_SKIP() << "the binary log was rotated during the test";
    const std::uint64_t end = std::stoull(*status.m_rows[0][1]);

    // A copy of the log up to the end of the session's last event (the server goes on writing the file)
    TempDir dir;
    const fs::path copy = dir / file;
    std::string bytes = ReadWholeFile(fs::path(dataDir) / file);
    ASSERT_GE(bytes.size(), end);
    bytes.resize(end);
    WriteFile(copy, bytes);
    CVelquorApp& app = TheApp();
    app.m_arrBinaryLogs = {copy.string()};
    app.m_strBinlogPath = copy.string();
    app.m_strDataFolder = dataDir;
    std::vector<StructTableSel> tables;
    auto onSend = target.onSend;
    target.onSend = [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_BUILD_LOG_TREE)
            for (const auto& t : TheApp().m_arrBinLogTables)
                if (t->m_strDatabase == db) tables.push_back({t->m_strTable, t->m_strDatabase});
        return onSend(msg, w, l);
    };
    Engine().Binlog().ParseBinaryLogs(dir.Path().string());
    ASSERT_EQ(tables.size(), 1u);

    // The tree's click on the table, then on each entry, in an order unlike the list's
    app.m_arrBinLogTables.clear();
    Engine().Binlog().LoadBinlogTableColumns("", "t", db);
    ASSERT_EQ(app.m_arrBinLogTables.size(), 1u);
    app.m_nCurTable = 0;
    entries.clear();
    Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::Binary), 0);
    ASSERT_EQ(entries.size(), changes.size() + 1);
    EXPECT_EQ(entries[0].m_strQuery, create);
    for (std::size_t k = 0; k < changes.size(); ++k) EXPECT_EQ(entries[k + 1].m_strQuery, changes[k]);
    Rows all;
    for (const Rows& rows : touched) all.insert(all.end(), rows.begin(), rows.end());
    for (std::size_t k : {4u, 0u, 2u, 5u, 1u, 3u}) {
        SCOPED_TRACE(entries[k].m_strQuery);
        dataRows.clear();
        Engine().ProcessTableRecords(RunRequest::Browse(LogKind::Binary), std::stoi(entries[k].m_strRecordId),
                                            "");
        if (entries[k].m_strTransactionName == "update")
            EXPECT_EQ(dataRows, touched[k]);
        else
            EXPECT_EQ(Sorted(dataRows), Sorted(touched[k]));
        EXPECT_EQ(Engine().Replay().m_strReplayProblem, "");
    }

    // The save into the server: every row each statement touched, in its "Binary_recovered_" table
    app.m_arrBinLogTables.clear();
    app.m_arrBinaryTableSel = tables;
    app.m_arrGeneralTableSel.clear();
    app.m_bBinlogResults = 1;
    app.m_strServer = srv.host;
    app.m_strUser = srv.user;
    app.m_strPassword = srv.password;
    app.m_strPort = srv.port;
    ASSERT_EQ(Engine().Save().ConnectToServer(), 1)
        << EngineSavePart::FormatComError(Engine().Save().Server().LastError());
    {
        RunRequest save = SaveRequest(LogKind::Binary, kTargetServer, kLayoutRecord);
        save.binaryTables = tables;
        EXPECT_TRUE(Engine().SaveToServer(save));
    }
    EXPECT_EQ(Sorted(Select(QuoteIdentifier("Binary_recovered_" + db) + ".`t`")), Sorted(all));
    // The rows read NULL as a text both for NULL and for the text 'NULL': the server says which is which
    const auto count = [&](const std::string& where) {
        DbResult r;
        Run("SELECT COUNT(*) FROM " + QuoteIdentifier("Binary_recovered_" + db) + ".`t` WHERE " + where, &r);
        return r.m_rows.empty() || !r.m_rows[0][0] ? std::string() : *r.m_rows[0][0];
    };
    EXPECT_EQ(count("name = 'NULL'"), "1");
    EXPECT_EQ(count("name IS NULL"), "0");
    // (a DECIMAL reads NULL only where it is NULL)
    EXPECT_EQ(count("price IS NULL"),
              std::to_string(std::count_if(all.begin(), all.end(), [](const Row& r) { return r.at(3) == "NULL"; })));
    const auto lines = target.LogLines();
    auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(logged("Total records Saved:  " + std::to_string(all.size())));
    EXPECT_FALSE(logged("Not saved completely: t"));
    EXPECT_EQ(ticked, std::vector<std::intptr_t>{0});
}

}  // namespace

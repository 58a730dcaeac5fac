// A general log written by the real MariaDB server of the tests, saved back into that server: a client session
// creates tables of many column types in two databases and changes their rows; a copy of the server's log is
// scanned (the definitions come from the server's own .frm files), its tables and other transactions are
// listed by the per-table pass, and the save creates the "General_recovered_" databases with tables that
// declare every column as the logged table does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "../genlog/GenlogScanSupport.h"
#include "RedoTestSupport.h"
#include "ServerCheck.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Odbc.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

class SaveGeneralServer : public GenlogScanTest {
protected:
    void SetUp() override {
        GenlogScanTest::SetUp();
        CVelquorApp& app = TheApp();
        app.m_arrRedoTableSel.clear();
        app.m_arrBinaryTableSel.clear();
        app.m_arrGeneralTableSel.clear();
        target.onSend = [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            if (msg == WM_ADD_QUERY_ROWS) {
                const auto& listed = ListedEntriesOf(l);
                entries.insert(entries.end(), listed.begin(), listed.end());
            }
            if (msg == WM_SELECT_TABLE_ITEM) ticked.push_back(l);
            if (msg == WM_PROGRESS_UPDATE && w == kProgressFinish && !Engine().Save().m_strSaveDbName.empty())
                made.insert(Engine().Save().m_strSaveDbName);
            return 0;
        };
    }
    void TearDown() override {
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (server) {
            for (const std::string& db : made) Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
            for (const std::string& db : sources) Run("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        }
        check.Close();
        TheApp().m_strPassword.clear();
        GenlogScanTest::TearDown();
    }
    bool Run(const std::string& sql, DbResult* result = nullptr, std::vector<DbParam> params = {}) {
        return check.Run(*server, sql, result, std::move(params));
    }
    // name and declared type (COLUMN_TYPE, IS_NULLABLE) of each column, in order.
    std::vector<std::string> Columns(const std::string& db, const std::string& table) {
        DbResult r;
        Run("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
            "TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
            &r, {DbParam::Text(db), DbParam::Text(table)});
        std::vector<std::string> out;
        for (const auto& row : r.m_rows)
            out.push_back(row.at(0).value_or("?") + " " + row.at(1).value_or("?") + " " + row.at(2).value_or("?"));
        return out;
    }
    std::string One(const std::string& sql) {
        DbResult r;
        if (!Run(sql, &r) || r.m_rows.empty() || r.m_rows[0].empty()) return "<none>";
        return r.m_rows[0][0].value_or("NULL");
    }
    // The statements the pass lists for a table: "time|kind|text".
    std::vector<std::string> Browse(const std::string& db, const std::string& table) {
        int i = IndexOf(db, table);
        EXPECT_GE(i, 0) << db << "." << table;
        if (i < 0) return {};
        TheApp().m_nCurTable = i;
        entries.clear();
        Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::General), i);
        std::vector<std::string> out;
        for (const auto& e : entries) {
            EXPECT_TRUE(IsTimeText(e.m_strTime)) << e.m_strTime;
            out.push_back(e.m_strTransactionName + "|" + e.m_strQuery);
        }
        return out;
    }
    // The save's login to the test server, as the save dialog's answers give it.
    bool LogIn(const TestServer& srv) {
        App().m_strServer = srv.host;
        App().m_strUser = srv.user;
        App().m_strPassword = srv.password;
        App().m_strPort = srv.port;
        const bool ok = Engine().Save().ConnectToServer() == 1;
        EXPECT_TRUE(ok) << EngineSavePart::FormatComError(Engine().Save().Server().LastError());
        return ok;
    }
    // The save loop under the Save command's request of a server save of the ticked general-log tables.
    bool SaveToServer() {
        RunRequest save = SaveRequest(LogKind::General, kTargetServer, kLayoutRecord);
        save.generalTables = TheApp().m_arrGeneralTableSel;
        return Engine().SaveToServer(save);
    }

    std::optional<TestServer> server;
    ServerCheck check{ServerCheck::TimeZone::Server};
    std::vector<structQueryListAll> entries;
    std::vector<std::intptr_t> ticked;
    std::set<std::string> made, sources;
};

TEST_F(SaveGeneralServer, AServerSessionIsListedAndItsTablesAreCreatedInTheirRecoveredDatabases) {
    VELQUOR_REQUIRE_SERVER(srv);
    server = srv;
    const char* serverLog = std::getenv("VELQUOR_TEST_DB_GENERAL_LOG");
    const char* dataDir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!serverLog || !*serverLog || !dataDir || !*dataDir) GTEST_SKIP() << "the test server's general log is not named";
    TempDir dir;
    std::random_device rd;
    const std::string db = "gensave_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
    const std::string db2 = db + "_b";
    sources = {db, db2};

    const std::string createItems =
        "CREATE TABLE items (\n"
        "\tid INT PRIMARY KEY,\n"
        "\tname VARCHAR(20) NOT NULL,\n"
        "\tprice DECIMAL(10,2),\n"
        "\tweight DOUBLE,\n"
        "\tratio FLOAT(7,3),\n"
        "\tmade DATETIME(3),\n"
        "\tkind ENUM('a','b''c','d\\\\e'),\n"
        "\ttag VARBINARY(16),\n"
        "\tnote TEXT,\n"
        "\tflag TINYBLOB,\n"
        "\t`we``ird` CHAR(3)\n"
        ")";
    const std::vector<std::string> items = {
        "create|" + createItems,
        "insert|INSERT INTO items (id, name, price, kind) VALUES (1, 'Apple', 1.50, 'b''c'), (2, 'Pear', 2.25, 'a')",
        "update|UPDATE items SET price = 1.75 WHERE id = 1",
        "delete|DELETE FROM items WHERE id = 2",
    };
    const std::string createEmpty = "CREATE TABLE empty_t (a SMALLINT, b DATE NOT NULL)";
    const std::string createCats = "CREATE TABLE " + db2 + ".cats (id BIGINT NOT NULL, born TIME(2), bits BIT(5))";
    std::string session = "CREATE DATABASE " + db + ";\nCREATE DATABASE " + db2 + ";\nUSE " + db + ";\n";
    for (const auto& s : items) session += s.substr(s.find('|') + 1) + ";\n";
    session += createEmpty + ";\nSELECT COUNT(*) FROM items;\nCREATE TABLE unticked (a INT);\n" + createCats + ";\n";
    ASSERT_TRUE(RunClient(dir, srv, "", session)) << "the mariadb client failed";

    fs::copy_file(serverLog, dir / "general.log");
    App().m_strDataFolder = dataDir;
    Scan(dir / "general.log");
    ASSERT_GE(IndexOf(db, "items"), 0);
    ASSERT_GE(IndexOf(db, "empty_t"), 0);
    ASSERT_GE(IndexOf(db2, "cats"), 0);
    ASSERT_GE(IndexOf(db, "unticked"), 0);

    // The per-table pass lists each table's statements with the texts the server logged ...
    EXPECT_EQ(Browse(db, "items"), items);
    EXPECT_EQ(Browse(db, "empty_t"), std::vector<std::string>{"create|" + createEmpty});
    EXPECT_EQ(Browse(db2, "cats"), std::vector<std::string>{"create|" + createCats});
    // ... and the session's statements of no table among the other transactions.
    entries.clear();
    Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::Other), 0);
    std::set<std::string> others;
    for (const auto& e : entries) {
        EXPECT_TRUE(e.m_strTime.empty() || IsTimeText(e.m_strTime)) << e.m_strTime;
        others.insert(e.m_strTransactionName + "|" + e.m_strQuery);
    }
    EXPECT_EQ(others.count("create|CREATE DATABASE " + db), 1u);
    EXPECT_EQ(others.count("select|SELECT COUNT(*) FROM items"), 1u);

    // The save: the three tables checked, the databases of both created, each table declared as logged.
    App().m_arrGeneralTableSel = {{"items", db}, {"empty_t", db}, {"cats", db2}};
    ASSERT_TRUE(LogIn(srv));
    EXPECT_TRUE(SaveToServer());
    const std::string saved = "General_recovered_" + db, saved2 = "General_recovered_" + db2;
    EXPECT_EQ(made, (std::set<std::string>{saved, saved2}));

    EXPECT_EQ(Columns(saved, "items"), Columns(db, "items"));
    EXPECT_EQ(Columns(saved, "empty_t"), Columns(db, "empty_t"));
    EXPECT_EQ(Columns(saved2, "cats"), Columns(db2, "cats"));
    EXPECT_EQ(Columns(saved, "items").size(), 11u);
    EXPECT_TRUE(Columns(saved, "unticked").empty());  // a table of the database that is not checked is not made
    DbResult r;
    ASSERT_TRUE(Run("SHOW CREATE TABLE " + QuoteIdentifier(saved) + ".`items`", &r));
    ASSERT_EQ(r.m_rows.size(), 1u);
    const std::string text = r.m_rows[0].at(1).value_or("");
    EXPECT_NE(text.find("`we``ird` char(3)"), std::string::npos) << text;
    EXPECT_NE(text.find("enum('a','b''c','d\\\\e')"), std::string::npos) << text;
    EXPECT_EQ(text.find("PRIMARY KEY"), std::string::npos) << text;  // the recovered tables have no keys
    // the rows its statements' replay gives: the two inserted, the updated one after and before, the deleted one
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + QuoteIdentifier(saved) + ".`items`"), "5");
    EXPECT_EQ(One("SELECT GROUP_CONCAT(CONCAT(id, ' ', name, ' ', price, ' ', kind) ORDER BY id, price SEPARATOR '|') FROM " +
                  QuoteIdentifier(saved) + ".`items`"),
              "1 Apple 1.50 b'c|1 Apple 1.50 b'c|1 Apple 1.75 b'c|2 Pear 2.25 a|2 Pear 2.25 a");
    const auto lines = target.LogLines();
    auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(logged("Database:  " + db));
    EXPECT_TRUE(logged("Database:  " + db2));
    EXPECT_TRUE(logged("Saving Table: items"));
    EXPECT_TRUE(logged("Total columns present: 11"));
    EXPECT_TRUE(logged("Total records Saved:  5"));
    EXPECT_FALSE(logged("Not saved completely: items"));
    EXPECT_FALSE(logged("Not saved completely: empty_t"));
    // the tables with every logged row saved lose their tick, by their selection index
    EXPECT_EQ(ticked, (std::vector<std::intptr_t>{0, 1, 2}));
    EXPECT_TRUE(Engine().Save().Server().Lost());

    // A second save finds the names taken and numbers them.
    ticked.clear();
    App().m_arrGeneralTableSel = {{"empty_t", db}};
    ASSERT_EQ(Engine().Save().ConnectToServer(), 1);
    EXPECT_TRUE(SaveToServer());
    EXPECT_EQ(made.count("General_recovered_1_" + db), 1u);
    EXPECT_EQ(Columns("General_recovered_1_" + db, "empty_t"), Columns(db, "empty_t"));
    EXPECT_EQ(ticked, (std::vector<std::intptr_t>{0}));
}

// A real MySQL 5.7.22 general log whose CREATE TABLE declares a column of every type with UNSIGNED, ZEROFILL, a
// character set or collation, NOT NULL, DEFAULT and ON UPDATE (tests/data/README.md), no .frm beside it: the
// saved table's columns are the ones the server makes of the logged CREATE TABLE itself, and its unsigned
// columns hold the logged values past the signed range.
TEST_F(SaveGeneralServer, TheSavedTableDeclaresEveryColumnAsTheLogDid) {
    VELQUOR_REQUIRE_SERVER(srv);
    server = srv;
    const fs::path* root = TestDataArchive("mysql-5.7.22-genlog-listing.tar.xz");
    ASSERT_TRUE(root) << "the archive could not be extracted";
    const fs::path everyFolder = *root / "every";
    const fs::path* folder = &everyFolder;
    App().m_strDataFolder = folder->string();
    Scan(*folder / "every.log");
    ASSERT_GE(IndexOf("att", "every"), 0);
    const std::vector<std::string> listed = Browse("att", "every");
    ASSERT_EQ(listed.size(), 5u);
    ASSERT_EQ(listed[0].rfind("create|CREATE TABLE every", 0), 0u) << listed[0];

    auto columnLines = [&](const std::string& db) {
        DbResult r;
        EXPECT_TRUE(Run("SHOW CREATE TABLE " + QuoteIdentifier(db) + ".`every`", &r));
        std::vector<std::string> out;
        const std::string text = r.m_rows.empty() ? std::string() : r.m_rows[0].at(1).value_or("");
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.rfind("  `", 0) != 0) continue;
            if (!line.empty() && line.back() == ',') line.pop_back();
            out.push_back(line);
        }
        return out;
    };

    App().m_arrGeneralTableSel = {{"every", "att"}};
    ASSERT_TRUE(LogIn(srv));
    EXPECT_TRUE(SaveToServer());
    ASSERT_EQ(made.size(), 1u);
    const std::string saved = *made.begin();
    // What the server makes of the logged CREATE TABLE itself, in a database of the test's own, with the saved
    // table's default collation (a column of that character set is then declared without it, in both)
    std::random_device rd;
    const std::string truth = "genevery_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
    sources = {truth};
    const std::string collation = One("SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                      saved + "' AND TABLE_NAME = 'every'");
    ASSERT_NE(collation.find('_'), std::string::npos) << collation;
    ASSERT_TRUE(Run("CREATE DATABASE " + QuoteIdentifier(truth)));
    ASSERT_TRUE(Run("USE " + QuoteIdentifier(truth)));
    ASSERT_TRUE(Run(listed[0].substr(listed[0].find('|') + 1) + " DEFAULT CHARSET=" +
                    collation.substr(0, collation.find('_')) + " COLLATE=" + collation));
    const std::vector<std::string> want = columnLines(truth);
    EXPECT_EQ(want.size(), 23u);
    EXPECT_EQ(columnLines(saved), want);
    // The rows of the three INSERTs and the UPDATE's row after and before it, the unsigned values whole
    EXPECT_EQ(One("SELECT GROUP_CONCAT(CONCAT_WS(' ', id, ti, IFNULL(bi, '-'), IFNULL(si, '-'), de, ch, en) ORDER BY "
                  "id, ti SEPARATOR '|') FROM " + QuoteIdentifier(saved) + ".`every`"),
              "1 100 18446744073709551615 0007 1.50 ab b|1 200 18446744073709551615 0007 1.50 ab b|"
              "1 200 18446744073709551615 0007 1.50 ab b|2 255 - - 12345678.99 xyz a|"
              "3 200 9223372036854775808 - 1.50 ab b");
    const auto lines = target.LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Total records Saved:  5"), 1) << testing::PrintToString(lines);
}

}  // namespace

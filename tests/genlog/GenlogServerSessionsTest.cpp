// The test server's own general log of several interleaved sessions, each doing what makes a general log hard
// to read: a literal holding lines that look like log entries, statements led by comments, savepoints, a MyISAM
// table changed inside a transaction that is rolled back, an auto-increment value a rolled-back INSERT used up,
// RENAME, DROP and CREATE again, TRUNCATE, prepared statements, and statements the replay cannot reproduce.
// Scanned from a copy of the server's log, every table is listed with its statements and replayed as the passes
// replay it to the rows the server holds at the end; what cannot be replayed is marked in the record list.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "GenlogScanSupport.h"
#include "app/ListRowSink.h"
#include "platform/Odbc.h"

using namespace velquor;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// One session of the server (an ODBC connection of its own).
class Session {
public:
    explicit Session(const test::TestServer& s) {
        EXPECT_TRUE(m_conn.Open(test::TestServerConnectionString(s)));
    }
    void Run(const std::string& sql) {
        DbCommand cmd(&m_conn);
        cmd.m_strCommandText = sql;
        DbResult r;
        EXPECT_TRUE(cmd.Execute(&r)) << sql << ": " << cmd.LastError().m_strDescription;
    }
    Rows Select(const std::string& query) {
        DbCommand cmd(&m_conn);
        cmd.m_strCommandText = query;
        DbResult r;
        EXPECT_TRUE(cmd.Execute(&r)) << query << ": " << cmd.LastError().m_strDescription;
        Rows out;
        for (const auto& row : r.m_rows) {
            std::vector<std::string> v;
            for (const auto& c : row) v.push_back(c ? *c : std::string("NULL"));
            out.push_back(v);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    DbConnection m_conn;
};

class GenlogServerSessions : public test::GenlogScanTest {
protected:
    void SetUp() override {
        GenlogScanTest::SetUp();
        target.onSend = [this](std::uint32_t msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            if (msg == WM_ADD_QUERY_ROWS) {
                const auto& listed = test::ListedEntriesOf(l);
                entries.insert(entries.end(), listed.begin(), listed.end());
            }
            return 0;
        };
    }
    // The record list of a table as the tree's click lists it: transaction name and text of each entry.
    std::vector<std::pair<std::string, std::string>> Listed(const std::string& db, const std::string& table) {
        const int index = IndexOf(db, table);
        EXPECT_GE(index, 0) << db << "." << table;
        if (index < 0) return {};
        CVelquorApp& app = App();
        app.m_nCurTable = index;
        entries.clear();
        Engine().RecoverSelectedTable(RunRequest::Browse(LogKind::General), index);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : entries) out.push_back({e.m_strTransactionName, e.m_strQuery});
        return out;
    }
    // The rows a CSV export of a table's inserts writes in the Log Record layout (one per row its replay
    // inserted), as the Save window's file save runs it.
    Rows ExportedInserts(const std::string& db, const std::string& table) {
        const int index = IndexOf(db, table);
        EXPECT_GE(index, 0) << db << "." << table;
        if (index < 0) return {};
        test::GeneralCsvSave save(Engine(), index);
        EXPECT_TRUE(save.header);
        Engine().RecoverSelectedTable(save.request, index);
        Engine().Export().CloseCsvGeneral();
        EXPECT_FALSE(Engine().Export().ExportTableFailed());
        Rows rows = test::WithoutClosingCommas(test::ParseCsv(test::ReadWholeFile(save.File())));
        if (!rows.empty()) rows.erase(rows.begin());  // the header
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<structQueryListAll> entries;
};

TEST_F(GenlogServerSessions, EveryStatementIsListedAndReplayedToTheServersRowsOrMarked) {
    VELQUOR_REQUIRE_SERVER(srv);
    const char* serverLog = std::getenv("VELQUOR_TEST_DB_GENERAL_LOG");
    if (!serverLog || !*serverLog) GTEST_SKIP() << "the test server's general log is not named";
    std::random_device rd;
    const std::string db = "sessions_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
    // A literal that holds lines of the log's own layout, and the second of its entry lines' time
    const std::string logLike =
        "line one\n220101  9:00:00\t    99 Query\tDELETE FROM items\n\t\t    99 Quit\t\nend";

    auto a = std::make_unique<Session>(srv), b = std::make_unique<Session>(srv), c = std::make_unique<Session>(srv);
    a->Run("CREATE DATABASE " + db);
    for (Session* s : {a.get(), b.get(), c.get()}) s->Run("USE " + db);
    a->Run("CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), note TEXT, qty INT NOT NULL "
           "DEFAULT 0) ENGINE=InnoDB");
    b->Run("CREATE TABLE flat (id INT PRIMARY KEY, v INT) ENGINE=MyISAM");
    a->Run("/* app: seed */ INSERT INTO items (name, note) VALUES ('apple', '" + logLike + "'), ('pear', 'plain')");
    b->Run("-- a comment first\nINSERT INTO flat VALUES (1, 10)");
    a->Run("BEGIN");
    a->Run("INSERT INTO items (name) VALUES ('plum')");
    a->Run("SAVEPOINT s1");
    b->Run("UPDATE items SET qty = 5 WHERE id = 2");
    a->Run("INSERT INTO items (name) VALUES ('fig')");
    a->Run("INSERT INTO flat VALUES (2, 20)");
    a->Run("ROLLBACK TO SAVEPOINT s1");
    a->Run("COMMIT");
    a->Run("BEGIN");
    a->Run("INSERT INTO items (name) VALUES ('kiwi')");
    a->Run("ROLLBACK");
    a->Run("INSERT INTO items (name) VALUES ('lime')");
    c->Run("CREATE TABLE old_log (id INT PRIMARY KEY, msg VARCHAR(20))");
    c->Run("INSERT INTO old_log VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    c->Run("RENAME TABLE old_log TO archive");
    c->Run("DELETE FROM archive WHERE id = 2");
    c->Run("CREATE TABLE scratch (id INT)");
    c->Run("INSERT INTO scratch VALUES (1)");
    c->Run("DROP TABLE scratch");
    c->Run("CREATE TABLE scratch (id INT PRIMARY KEY, t VARCHAR(5))");
    c->Run("INSERT INTO scratch VALUES (6, 'gone')");
    c->Run("TRUNCATE TABLE scratch");
    c->Run("INSERT INTO scratch VALUES (7, 'new')");
    b->Run("INSERT INTO flat VALUES (3, 30)");
    b->Run("UPDATE items SET note = CONCAT(note, '!') WHERE id BETWEEN 1 AND 3");
    c->Run("CREATE TABLE extras (id INT AUTO_INCREMENT PRIMARY KEY, r DOUBLE)");
    c->Run("INSERT INTO extras (r) VALUES (RAND())");
    c->Run("INSERT INTO extras (r) VALUES (1.5)");
    c->Run("UPDATE extras e JOIN scratch s ON s.id = 7 SET e.r = 2 WHERE e.id = 2");
    // Prepared statements of a session of the client: the log's Execute entries hold them with their values
    test::TempDir dir;
    ASSERT_TRUE(test::RunClient(dir, srv, db,
                                "PREPARE ins FROM 'INSERT INTO items (name, qty) VALUES (?, ?)';\n"
                                "SET @n = 'melon', @q = 4;\nEXECUTE ins USING @n, @q;\nEXECUTE ins USING 'grape', 2;\n"
                                "DEALLOCATE PREPARE ins;\n"));
    const std::map<std::string, Rows> server = {
        {"items", a->Select("SELECT * FROM items")},   {"flat", a->Select("SELECT * FROM flat")},
        {"archive", a->Select("SELECT * FROM archive")}, {"scratch_2", a->Select("SELECT * FROM scratch")}};
    a.reset();
    b.reset();
    c.reset();

    std::filesystem::copy_file(serverLog, dir / "general.log");
    App().m_strDataFolder = std::getenv("VELQUOR_TEST_DB_DATADIR") ? std::getenv("VELQUOR_TEST_DB_DATADIR") : "";
    Scan(dir / "general.log");

    // The tables of the sessions: the renamed one under its new name, the dropped one with its DROP, the one made
    // again after it under the name the binary-log side gives it
    for (const char* t : {"items", "flat", "archive", "scratch", "scratch_2", "extras"})
        EXPECT_GE(IndexOf(db, t), 0) << t;
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Listed(db, "items"),
              (Entries{{"create", "CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), note TEXT, "
                                  "qty INT NOT NULL DEFAULT 0) ENGINE=InnoDB"},
                       {"insert", "/* app: seed */ INSERT INTO items (name, note) VALUES ('apple', '" + logLike +
                                      "'), ('pear', 'plain')"},
                       {"insert", "INSERT INTO items (name) VALUES ('plum')"},
                       {"update", "UPDATE items SET qty = 5 WHERE id = 2"},
                       {"insert (rolled back)", "INSERT INTO items (name) VALUES ('fig')"},
                       {"insert (rolled back)", "INSERT INTO items (name) VALUES ('kiwi')"},
                       {"insert", "INSERT INTO items (name) VALUES ('lime')"},
                       {"update", "UPDATE items SET note = CONCAT(note, '!') WHERE id BETWEEN 1 AND 3"},
                       {"insert", "INSERT INTO items (name, qty) VALUES ('melon', 4)"},
                       {"insert", "INSERT INTO items (name, qty) VALUES ('grape', 2)"}}));
    EXPECT_EQ(Listed(db, "flat"), (Entries{{"create", "CREATE TABLE flat (id INT PRIMARY KEY, v INT) ENGINE=MyISAM"},
                                           {"insert", "-- a comment first\nINSERT INTO flat VALUES (1, 10)"},
                                           {"insert", "INSERT INTO flat VALUES (2, 20)"},
                                           {"insert", "INSERT INTO flat VALUES (3, 30)"}}));
    EXPECT_EQ(Listed(db, "archive"), (Entries{{"create", "CREATE TABLE old_log (id INT PRIMARY KEY, msg VARCHAR(20))"},
                                              {"insert", "INSERT INTO old_log VALUES (1, 'a'), (2, 'b'), (3, 'c')"},
                                              {"rename", "RENAME TABLE old_log TO archive"},
                                              {"delete", "DELETE FROM archive WHERE id = 2"}}));
    EXPECT_EQ(Listed(db, "scratch"), (Entries{{"create", "CREATE TABLE scratch (id INT)"},
                                              {"insert", "INSERT INTO scratch VALUES (1)"},
                                              {"drop", "DROP TABLE scratch"}}));
    EXPECT_EQ(Listed(db, "scratch_2"), (Entries{{"create", "CREATE TABLE scratch (id INT PRIMARY KEY, t VARCHAR(5))"},
                                                {"insert", "INSERT INTO scratch VALUES (6, 'gone')"},
                                                {"truncate", "TRUNCATE TABLE scratch"},
                                                {"insert", "INSERT INTO scratch VALUES (7, 'new')"}}));
    EXPECT_EQ(Listed(db, "extras"),
              (Entries{{"create", "CREATE TABLE extras (id INT AUTO_INCREMENT PRIMARY KEY, r DOUBLE)"},
                       {"insert (not replayed)", "INSERT INTO extras (r) VALUES (RAND())"},
                       {"insert", "INSERT INTO extras (r) VALUES (1.5)"},
                       {"update (not replayed)", "UPDATE extras e JOIN scratch s ON s.id = 7 SET e.r = 2 WHERE e.id = 2"}}));
    // The literal's lines of the log's layout were said to be part of it
    const auto lines = target.LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("holds 2 lines that look like entries of the log inside a quoted text") != std::string::npos;
    }));

    // Replayed as the passes replay them, the tables hold the server's rows
    for (const auto& [table, rows] : server) {
        SCOPED_TRACE(table);
        const auto replayed = ReplayTable(db, table);
        EXPECT_TRUE(replayed.problems.empty()) << replayed.problems.front();
        EXPECT_EQ(replayed.rows, rows);
    }
    const auto extras = ReplayTable(db, "extras");
    EXPECT_EQ(extras.problems.size(), 2u);

    // The user's export writes the rows the replay inserted: the ids the server gave after the gaps its
    // rolled-back INSERTs left, and the MyISAM table's row its rollback did not take back
    std::vector<std::string> ids, serverIds;
    for (const auto& r : ExportedInserts(db, "items")) ids.push_back(r.at(0));
    for (const auto& r : server.at("items")) serverIds.push_back(r.at(0));
    EXPECT_EQ(ids, serverIds);
    EXPECT_EQ(ExportedInserts(db, "flat"), server.at("flat"));

    test::RunClient(dir, srv, "", "DROP DATABASE " + db + ";\n");
}

}  // namespace

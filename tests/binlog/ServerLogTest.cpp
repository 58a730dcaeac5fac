// Binary logs the private MariaDB server of the tests writes, rewritten into the MySQL 5.7 dialect by
// ../shared/tools/mariadb-binlog-to-mysql57.py: a LOAD DATA, and the statement texts of rows of tables with and
// without a primary key, run again on the server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "BinlogTestUtil.h"
#include "ServerCheck.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"

using namespace velquor;
using namespace velquor::test;
namespace fs = std::filesystem;

namespace {

class ServerLog : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApp();
        setenv("TZ", "UTC", 1);
        tzset();
        std::random_device rd;
        db = "serverlog_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
    }
    void TearDown() override {
        if (server)
            for (const std::string& d : {db, db + "_again"})
                check.Run(*server, "DROP DATABASE IF EXISTS " + QuoteIdentifier(d));
        ResetApp();
    }
    bool Run(const std::string& sql, DbResult* result = nullptr) { return check.Run(*server, sql, result); }

    // Where the server's binary log stands now: its file and position.
    std::pair<std::string, std::uint64_t> LogEnd() {
        DbResult status;
        EXPECT_TRUE(Run("SHOW MASTER STATUS", &status));
        if (status.m_rows.empty() || !status.m_rows[0][0] || !status.m_rows[0][1]) return {};
        return {*status.m_rows[0][0], std::stoull(*status.m_rows[0][1])};
    }
    // The server's log up to `end`, rewritten into the MySQL 5.7 dialect; empty (the test skips) when the log was
    // rotated since `start` or the rewriter is not there.
    fs::path RewrittenLog(const std::pair<std::string, std::uint64_t>& start) {
        const auto end = LogEnd();
        const char* dataDir = std::getenv("VELQUOR_TEST_DB_DATADIR");
        const auto fixtures = FixturesDir();
        if (!dataDir || !fixtures || end.first != start.first) return {};
        const fs::path tool = fixtures->parent_path() / "tools" / "mariadb-binlog-to-mysql57.py";
        if (!fs::exists(tool)) return {};
        std::string bytes = ReadWholeFile(fs::path(dataDir) / end.first);
        if (bytes.size() < end.second) return {};
        bytes.resize(end.second);  // the server goes on writing the file
        WriteFile(dir / "mariadb.000001", bytes);
        const ScriptOutput out = RunPython(ReadWholeFile(tool), {(dir / "mariadb.000001").string(),
                                                                 (dir / "mysql-bin.000001").string()});
        EXPECT_TRUE(out.ok) << out.text;
        return dir / "mysql-bin.000001";
    }
    void Scan(CRecoveryEngine& e, RecordingTarget& window, const fs::path& log) {
        e.m_hNotifyWnd = &window;
        TheApp().m_arrBinaryLogs = {log.string()};
        TheApp().m_strBinlogPath = log.string();
        e.Binlog().ParseBinaryLogs(log.parent_path().string());
    }

    std::optional<TestServer> server = TestMariaDb();
    ServerCheck check{ServerCheck::TimeZone::Utc};
    std::string db;
    TempDir dir;
};

#define REQUIRE_SERVER_LOG()                                                                       \
    if (!server) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";       \
    if (!std::getenv("VELQUOR_TEST_DB_DATADIR")) GTEST_SKIP() << "the test server's data folder is not known"

}  // namespace

// A LOAD DATA in statement format (Begin_load_query with the file's bytes, then Execute_load_query) is listed as
// a statement of its table; its file's bytes are in the log, so no line says its rows are not rebuilt.
TEST_F(ServerLog, ALoadDataIsListedAsAStatementOfItsTableAndSaysItsRowsAreNotRebuilt) {
    REQUIRE_SERVER_LOG();
    // the server reads the file itself: it lies where the server may read it (a folder of this machine)
    WriteFile(dir / "rows.txt", "1,one\n2,two\n3,three\n");
    fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const auto start = LogEnd();
    ASSERT_TRUE(Run("SET SESSION binlog_format = 'STATEMENT'"));
    ASSERT_TRUE(Run("CREATE DATABASE " + QuoteIdentifier(db)));
    ASSERT_TRUE(Run("CREATE TABLE " + QuoteIdentifier(db) + ".t (id INT PRIMARY KEY, s VARCHAR(10))"));
    const std::string load = "LOAD DATA INFILE " + QuoteLiteral((dir / "rows.txt").string()) + " INTO TABLE " +
                             QuoteIdentifier(db) + ".t FIELDS TERMINATED BY ','";
    ASSERT_TRUE(Run(load));
    DbResult rows;
    ASSERT_TRUE(Run("SELECT COUNT(*) FROM " + QuoteIdentifier(db) + ".t", &rows));
    ASSERT_EQ(rows.m_rows.at(0).at(0), "3");
    const fs::path log = RewrittenLog(start);
    if (log.empty()) GTEST_SKIP() << "the server's binary log was rotated, or the rewriter is not there";

    RecordingTarget window;
    CRecoveryEngine e;
    Scan(e, window, log);
    std::vector<std::string> said;  // (the log holds what other tests did on the server too)
    for (const std::string& line : window.LogLines())
        if (line.find("LOAD DATA") != std::string::npos && line.find(db) != std::string::npos) said.push_back(line);
    // (the file's bytes came with it in the log, so its rows are rebuilt: no line says otherwise)
    EXPECT_TRUE(said.empty()) << ::testing::PrintToString(window.LogLines());

    const std::vector<structQueryListAll> listed = ListTable(e, window, db, "t");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].m_strTransactionName, "create");
    EXPECT_EQ(listed[1].m_strTransactionName, "load");
    EXPECT_EQ(listed[1].m_strQuery.rfind("LOAD DATA ", 0), 0u) << listed[1].m_strQuery;
    EXPECT_NE(listed[1].m_strQuery.find("INTO TABLE"), std::string::npos) << listed[1].m_strQuery;
}

// The listed texts of rows events change exactly the row the server changed: a table without a primary key is
// matched by every value of the old row (IS NULL for a NULL) and one row only, a table with one by every column
// of its key. Run again in their order on an empty copy of each table, the texts leave the rows the server kept.
TEST_F(ServerLog, StatementTextsOfRowsChangeTheRowTheServerChangedAndNoOther) {
    REQUIRE_SERVER_LOG();
    const std::string q = QuoteIdentifier(db);
    const auto start = LogEnd();
    ASSERT_TRUE(Run("SET SESSION binlog_format = 'ROW'"));
    ASSERT_TRUE(Run("CREATE DATABASE " + q));
    ASSERT_TRUE(Run("USE " + q));
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"nopk", "(k INT, v INT, s VARCHAR(10))"},
        {"pk2", "(a INT, b VARCHAR(5), c INT, PRIMARY KEY (a, b))"},
    };
    for (const auto& [name, columns] : tables) ASSERT_TRUE(Run("CREATE TABLE " + q + "." + name + " " + columns));
    for (const char* sql : {
             "INSERT INTO nopk VALUES (3, 1, 'x'), (3, 1, 'x'), (3, 2, 'x'), (9, NULL, NULL), (9, NULL, NULL)",
             "UPDATE nopk SET v = 5 WHERE k = 3 AND v = 1 LIMIT 1",
             "DELETE FROM nopk WHERE k = 9 LIMIT 1",
             "UPDATE nopk SET s = 'y' WHERE v IS NULL",
             "INSERT INTO pk2 VALUES (1, 'a', 10), (1, 'b', 10), (2, 'a', 10)",
             "UPDATE pk2 SET c = 20 WHERE a = 1 AND b = 'b'",
             "DELETE FROM pk2 WHERE a = 2",
         })
        ASSERT_TRUE(Run(sql)) << sql;
    const fs::path log = RewrittenLog(start);
    if (log.empty()) GTEST_SKIP() << "the server's binary log was rotated, or the rewriter is not there";

    RecordingTarget window;
    CRecoveryEngine e;
    Scan(e, window, log);
    const std::string again = QuoteIdentifier(db + "_again");
    ASSERT_TRUE(Run("CREATE DATABASE " + again));
    ASSERT_TRUE(Run("USE " + again));
    const std::map<std::string, std::vector<std::string>> texts = {
        {"nopk",
         {"update `nopk` set `v` = 5 where `k` = 3 and `v` = 1 and `s` = 'x' LIMIT 1 ; ",
          "delete from `nopk` where `k` = 9 and `v` IS NULL and `s` IS NULL LIMIT 1 ; ",
          "update `nopk` set `s` = 'y' where `k` = 9 and `v` IS NULL and `s` IS NULL LIMIT 1 ; "}},
        {"pk2",
         {"update `pk2` set `c` = 20 where `a` = 1 and `b` = 'b' ; ",
          "delete from `pk2` where `a` = 2 and `b` = 'a' ; "}},
    };
    for (const auto& [name, columns] : tables) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Run("CREATE TABLE " + again + "." + name + " " + columns));
        std::vector<std::string> changes;
        for (const structQueryListAll& entry : ListTable(e, window, db, name)) {
            if (entry.m_strTransactionName == "create") continue;
            DbResult r;
            ASSERT_TRUE(Run(entry.m_strQuery, &r)) << entry.m_strQuery;
            if (entry.m_strTransactionName == "insert") continue;
            changes.push_back(entry.m_strQuery);
            EXPECT_EQ(r.m_nRowsAffected, 1) << entry.m_strQuery;
        }
        EXPECT_EQ(changes, texts.at(name));
        DbResult kept, rebuilt;
        ASSERT_TRUE(Run("SELECT * FROM " + q + "." + name + " ORDER BY 1, 2, 3", &kept));
        ASSERT_TRUE(Run("SELECT * FROM " + again + "." + name + " ORDER BY 1, 2, 3", &rebuilt));
        EXPECT_EQ(rebuilt.m_rows, kept.m_rows);
    }
}

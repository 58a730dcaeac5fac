// The database layer over unixODBC: connection strings, quoting, and, against the private MariaDB server of
// test.sh, connections through both registered driver names, bound parameters and the errors of a failed login.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "platform/Odbc.h"

using namespace velquor;

namespace {

std::string ConnectionString(const test::TestServer& s, const std::string& driver, const std::string& user,
                             const std::string& password) {
    return "DRIVER=" + OdbcBraceValue(driver) + ";SERVER=" + OdbcBraceValue(s.host) + ";Port=" +
           OdbcBraceValue(s.port) + ";DATABASE=mysql;CHARSET=utf8mb4;USER=" + OdbcBraceValue(user) + ";PASSWORD=" +
           OdbcBraceValue(password) + ";OPTION=3;";
}

std::string AllBytes() {
    std::string b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b;
}

bool Exec(DbConnection& c, const std::string& sql, DbResult* result = nullptr, std::vector<DbParam> params = {}) {
    DbCommand cmd(&c);
    cmd.m_strCommandText = sql;
    for (auto& p : params) cmd.AppendParameter(std::move(p));
    bool ok = cmd.Execute(result);
    EXPECT_TRUE(ok) << sql << "\n" << cmd.LastError().m_strMessage << ": " << cmd.LastError().m_strDescription;
    return ok;
}

// A database of this test program's own, so that parallel test programs on the same server do not meet.
std::string OwnDatabase(const char* what) { return std::string("velquor_odbc_") + what + "_" + std::to_string(getpid()); }

}  // namespace

TEST(OdbcText, BraceValuesAndMySqlQuoting) {
    EXPECT_EQ(OdbcBraceValue("plain"), "{plain}");
    EXPECT_EQ(OdbcBraceValue("a;b}c{d}}"), "{a;b}}c{d}}}}}");
    EXPECT_EQ(OdbcBraceValue(""), "{}");
    EXPECT_EQ(QuoteIdentifier("t`x"), "`t``x`");
    EXPECT_EQ(QuoteIdentifier(""), "``");
    EXPECT_EQ(QuoteLiteral(std::string("a'b\"c\\d\n\r\x1a\0e", 12)), "'a\\'b\\\"c\\\\d\\n\\r\\Z\\0e'");
}

TEST(OdbcText, ErrorKindsByNativeCodeOrText) {
    struct Case {
        std::uint32_t code;
        const char* text;
        bool lost, cannot, denied;
    } cases[] = {
        {2006, "Server has gone away", true, false, false},
        {2013, "", true, false, false},
        {0, "Lost connection to MySQL server during query", true, false, false},
        {2002, "Can't connect to local server through socket", false, true, false},
        {2003, "Can't connect to server on '127.0.0.1' (111)", false, true, false},
        {2005, "", false, true, false},
        {0, "Unknown MySQL server host 'nowhere' (-2)", false, true, false},
        {1045, "", false, false, true},
        {0, "Access denied for user 'x'@'y' (using password: YES)", false, false, true},
        {1146, "Table 'a.b' doesn't exist", false, false, false},
    };
    for (const Case& c : cases) {
        DbError e;
        e.m_nCode = c.code;
        e.m_strDescription = c.text;
        EXPECT_EQ(e.IsLostConnection(), c.lost) << c.code << " " << c.text;
        EXPECT_EQ(e.IsCannotConnect(), c.cannot) << c.code << " " << c.text;
        EXPECT_EQ(e.IsAccessDenied(), c.denied) << c.code << " " << c.text;
    }
}

TEST(OdbcText, ACommandWithoutAnOpenConnectionFailsClearly) {
    DbConnection never;
    DbCommand cmd(&never);
    cmd.m_strCommandText = "SELECT 1";
    EXPECT_FALSE(cmd.Execute());
    EXPECT_FALSE(cmd.LastError().m_strDescription.empty());
    DbCommand none;
    EXPECT_FALSE(none.Execute());
}

TEST(OdbcServer, ConnectsThroughBothRegisteredDriverNames) {
    VELQUOR_REQUIRE_SERVER(server);
    for (const char* driver : {"MariaDB Unicode", "MySQL ODBC 8.0 Unicode Driver"}) {
        DbConnection c;
        ASSERT_TRUE(c.Open(ConnectionString(server, driver, server.user, server.password), server.password))
            << driver << ": " << c.LastError().m_strDescription;
        EXPECT_TRUE(c.IsOpen());
        DbResult r;
        ASSERT_TRUE(Exec(c, "SELECT DATABASE(), 1 + 1, NULL", &r));
        ASSERT_EQ(r.m_rows.size(), 1u);
        EXPECT_EQ(r.m_rows[0][0], "mysql");
        EXPECT_EQ(r.m_rows[0][1], "2");
        EXPECT_FALSE(r.m_rows[0][2].has_value());
        EXPECT_TRUE(c.Close());
        EXPECT_FALSE(c.Close());
    }
}

TEST(OdbcServer, UnknownDriverIsReportedAsMissing) {
    VELQUOR_REQUIRE_SERVER(server);
    DbConnection c;
    EXPECT_FALSE(c.Open(ConnectionString(server, "No Such Driver 9.9", server.user, server.password)));
    EXPECT_TRUE(c.LastError().IsDriverMissing()) << c.LastError().m_strSqlState;
    EXPECT_FALSE(c.IsOpen());
}

// Text parameters go as UTF-16, or as their UTF-8 bytes once the connection has seen the driver pass them on
// unchanged: either way the server holds exactly the bytes of the text (its own HEX says so), binary values
// exactly their bytes, and NULL stays NULL.
TEST(OdbcServer, BoundParametersRoundTripBytesTextAndNulls) {
    VELQUOR_REQUIRE_SERVER(server);
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "text as UTF-8" : "text as UTF-16");
        DbConnection c;
        ASSERT_TRUE(c.Open(ConnectionString(server, "MariaDB Unicode", server.user, server.password), server.password));
        if (utf8) {
            ASSERT_TRUE(c.UseUtf8Text());
        }
        EXPECT_EQ(c.Utf8Text(), utf8);
        const std::string db = OwnDatabase(utf8 ? "params8" : "params16");
        ASSERT_TRUE(Exec(c, "DROP DATABASE IF EXISTS " + QuoteIdentifier(db)));
        ASSERT_TRUE(Exec(c, "CREATE DATABASE " + QuoteIdentifier(db) + " CHARACTER SET utf8mb4"));
        ASSERT_TRUE(Exec(c, "USE " + QuoteIdentifier(db)));
        ASSERT_TRUE(Exec(c, "CREATE TABLE t (id INT, b LONGBLOB, t LONGTEXT, v VARCHAR(20))"));

        const std::string bytes = AllBytes();
        const std::string big(200000, '\xA5');  // longer than one read piece
        const std::string text = "Grüße, 日本語, \xF0\x9F\x98\x80 and a quote ' and a ? mark \\ end";
        // A NUL inside and a character after a long run: checked by the bytes the server holds.
        const std::string longText = std::string(100000, 'x') + std::string(1, '\0') + "\xF0\x9F\x90\xAC";
        ASSERT_TRUE(Exec(c, "INSERT INTO t VALUES (1, ?, ?, ?)", nullptr,
                        {DbParam::Binary(bytes), DbParam::Text(text), DbParam::Null()}));
        ASSERT_TRUE(Exec(c, "INSERT INTO t VALUES (2, ?, ?, ?)", nullptr,
                        {DbParam::Binary(""), DbParam::Text(""), DbParam::Text("x")}));
        ASSERT_TRUE(Exec(c, "INSERT INTO t VALUES (3, ?, NULL, 'it\\'s ?')", nullptr, {DbParam::Binary(big)}));
        ASSERT_TRUE(Exec(c, "INSERT INTO t VALUES (4, ?, ?, NULL)", nullptr, {DbParam::Null(), DbParam::Null()}));
        ASSERT_TRUE(Exec(c, "INSERT INTO t VALUES (5, NULL, ?, ?)", nullptr, {DbParam::Text(longText), DbParam::Text("12.50")}));

        DbResult r;
        ASSERT_TRUE(Exec(c, "SELECT id, b, t, v, LENGTH(b), HEX(t) FROM t ORDER BY id", &r));
        ASSERT_EQ(r.m_arrColumns, (std::vector<std::string>{"id", "b", "t", "v", "LENGTH(b)", "HEX(t)"}));
        ASSERT_EQ(r.m_rows.size(), 5u);
        auto hex = [](const std::string& s) { return HexLiteral(s).substr(2, s.size() * 2); };
        EXPECT_EQ(r.m_rows[0][1], bytes);
        EXPECT_EQ(r.m_rows[0][2], text);
        EXPECT_EQ(r.m_rows[0][5], hex(text));
        EXPECT_FALSE(r.m_rows[0][3]);
        EXPECT_EQ(r.m_rows[0][4], "256");
        EXPECT_EQ(r.m_rows[1][1], "");  // empty, not NULL
        EXPECT_EQ(r.m_rows[1][2], "");
        EXPECT_EQ(r.m_rows[1][3], "x");
        EXPECT_EQ(r.m_rows[2][1], big);
        EXPECT_FALSE(r.m_rows[2][2]);
        EXPECT_EQ(r.m_rows[2][3], "it's ?");
        EXPECT_FALSE(r.m_rows[3][1]);
        EXPECT_FALSE(r.m_rows[3][2]);
        EXPECT_EQ(r.m_rows[4][5], hex(longText));
        EXPECT_EQ(r.m_rows[4][3], "12.50");

        DbResult changed;
        ASSERT_TRUE(Exec(c, "DELETE FROM t WHERE id > ?", &changed, {DbParam::Text("2")}));
        EXPECT_EQ(changed.m_nRowsAffected, 3);
        Exec(c, "DROP DATABASE " + QuoteIdentifier(db));
        // A new session starts with UTF-16 text again until it is asked anew.
        c.Close();
        EXPECT_FALSE(c.Utf8Text());
    }
}

// Result texts come back with every character the server sent, whatever follows a multi-byte one (a driver counts
// some wide texts short: 'Ørn' came back as 'Ør'), checked against the server's own HEX of each value; through both
// driver names, and again after the session changed its character sets and back.
TEST(OdbcServer, ResultTextsComeBackWithEveryCharacter) {
    VELQUOR_REQUIRE_SERVER(server);
    const std::vector<std::string> values = {
        "\xC3\x98rn", "\xC3\x98\xC3\x98" "ab", "a\xC3\x98", std::string("\xC3\x98" "A\0B", 5),
        "\xF0\x9F\x98\x80x\xE6\x97\xA5", "", std::string(9000, 'x') + "\xC3\x98" + std::string(12000, 'y') + "\xC3\x98z"};
    for (const char* driver : {"MariaDB Unicode", "MySQL ODBC 8.0 Unicode Driver"}) {
        SCOPED_TRACE(driver);
        DbConnection c;
        ASSERT_TRUE(c.Open(ConnectionString(server, driver, server.user, server.password), server.password));
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            for (const auto& v : values) {
                DbResult r;
                const std::string literal = "CONVERT(" + HexLiteral(v) + " USING utf8mb4)";
                ASSERT_TRUE(Exec(c, "SELECT " + literal + ", HEX(" + literal + "), CONVERT(" + literal + " USING latin1)", &r));
                ASSERT_EQ(r.m_rows.size(), 1u);
                ASSERT_TRUE(r.m_rows[0][0] && r.m_rows[0][1]);
                EXPECT_EQ("X'" + *r.m_rows[0][1] + "'", HexLiteral(v));
                EXPECT_EQ(HexLiteral(*r.m_rows[0][0]), HexLiteral(v)) << v.size() << " bytes";
                if (v.find('\xE6') == std::string::npos && v.find('\xF0') == std::string::npos) {
                    EXPECT_EQ(HexLiteral(r.m_rows[0][2].value_or("NULL")), HexLiteral(v)) << "from latin1";
                }
            }
        };
        check("as opened");
        EXPECT_TRUE(c.Utf8Results());
        ASSERT_TRUE(Exec(c, "SET character_set_results = latin1"));
        EXPECT_FALSE(c.Utf8Results());
        DbResult ascii;
        ASSERT_TRUE(Exec(c, "SELECT 'plain text'", &ascii));
        EXPECT_EQ(ascii.m_rows.at(0).at(0), "plain text");
        ASSERT_TRUE(Exec(c, "SET character_set_results = utf8mb4"));
        EXPECT_TRUE(c.Utf8Results());
        check("after the results are utf8mb4 again");
    }
}

TEST(OdbcServer, StatementErrorsCarryTheServersCodeAndText) {
    VELQUOR_REQUIRE_SERVER(server);
    DbConnection c;
    ASSERT_TRUE(c.Open(ConnectionString(server, "MariaDB Unicode", server.user, server.password), server.password));
    DbCommand cmd(&c);
    cmd.m_strCommandText = "SELECT * FROM no_such_table_here";
    EXPECT_FALSE(cmd.Execute());
    EXPECT_EQ(cmd.LastError().m_nCode, 1146u);
    EXPECT_EQ(cmd.LastError().m_strSqlState, "42S02");
    EXPECT_NE(cmd.LastError().m_strDescription.find("no_such_table_here"), std::string::npos);
    EXPECT_NE(cmd.LastError().m_strMessage.find("SQLExecDirect"), std::string::npos);
    EXPECT_FALSE(cmd.LastError().m_strSource.empty());
}

TEST(OdbcServer, WrongPasswordGivesAccessDeniedWithoutThePassword) {
    VELQUOR_REQUIRE_SERVER(server);
    // The wrong password is also given as the user name, so that the driver's own text carries it and the
    // connection has to take it out.
    const std::string wrong = "Wr0ng}pass;word";
    DbConnection c;
    EXPECT_FALSE(c.Open(ConnectionString(server, "MariaDB Unicode", wrong, wrong), wrong));
    const DbError& e = c.LastError();
    EXPECT_TRUE(e.IsAccessDenied()) << e.m_strDescription;
    EXPECT_EQ(e.m_nCode, 1045u);
    EXPECT_NE(e.m_strDescription.find("Access denied for user '****'"), std::string::npos) << e.m_strDescription;
    for (const std::string* s : {&e.m_strMessage, &e.m_strSource, &e.m_strDescription})
        EXPECT_EQ(s->find("Wr0ng"), std::string::npos) << *s;
}

// One command runs statement after statement on its kept handle: a text with parameters run again is only
// executed again with the new values, another text in between, a refused run, a session that ends and a new one,
// and a connection that goes before its command each leave the next run right.
TEST(OdbcServer, OneCommandRunsTextsAgainWithNewValuesAcrossFailuresAndSessions) {
    VELQUOR_REQUIRE_SERVER(server);
    const std::string text = ConnectionString(server, "MariaDB Unicode", server.user, server.password);
    auto c = std::make_unique<DbConnection>();
    ASSERT_TRUE(c->Open(text, server.password));
    const std::string db = OwnDatabase("kept");
    Exec(*c, "DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    ASSERT_TRUE(Exec(*c, "CREATE DATABASE " + QuoteIdentifier(db)));
    ASSERT_TRUE(Exec(*c, "CREATE TABLE " + QuoteIdentifier(db) + ".t (id INT PRIMARY KEY, s VARCHAR(20))"));
    const std::string insert = "INSERT INTO " + QuoteIdentifier(db) + ".t VALUES (?, ?)";
    auto cmd = std::make_unique<DbCommand>(c.get());
    auto run = [&](const std::string& sql, std::vector<DbParam> params, DbResult* r = nullptr) {
        cmd->m_strCommandText = sql;
        cmd->ClearParameters();
        for (auto& p : params) cmd->AppendParameter(std::move(p));
        return cmd->Execute(r);
    };
    auto row = [](int id, const char* s) { return std::vector<DbParam>{DbParam::Text(std::to_string(id)), DbParam::Text(s)}; };
    for (int id = 1; id <= 3; ++id) EXPECT_TRUE(run(insert, row(id, "first"))) << cmd->LastError().m_strDescription;
    DbResult count;
    ASSERT_TRUE(run("SELECT COUNT(*) FROM " + QuoteIdentifier(db) + ".t WHERE s = ?", {DbParam::Text("first")}, &count));
    EXPECT_EQ(count.m_rows.at(0).at(0), "3");
    EXPECT_TRUE(run(insert, row(4, "after a select")));
    EXPECT_TRUE(run(insert, row(5, "again")));
    EXPECT_FALSE(run(insert, row(5, "taken key")));
    EXPECT_EQ(cmd->LastError().m_nCode, 1062u);
    EXPECT_TRUE(run(insert, row(6, "after a refusal")));
    EXPECT_TRUE(run(insert, row(7, "prepared again")));
    c->Close();
    EXPECT_FALSE(run(insert, row(8, "no session")));
    ASSERT_TRUE(c->Open(text, server.password));
    EXPECT_TRUE(run(insert, row(9, "new session"))) << cmd->LastError().m_strDescription;
    EXPECT_TRUE(run(insert, row(10, "new session")));
    DbResult all;
    ASSERT_TRUE(run("SELECT id, s FROM " + QuoteIdentifier(db) + ".t ORDER BY id", {}, &all));
    std::vector<std::vector<std::optional<std::string>>> want;
    for (auto [id, s] : std::vector<std::pair<int, const char*>>{{1, "first"}, {2, "first"}, {3, "first"},
                                                                 {4, "after a select"}, {5, "again"},
                                                                 {6, "after a refusal"}, {7, "prepared again"},
                                                                 {9, "new session"}, {10, "new session"}})
        want.push_back({std::to_string(id), s});
    EXPECT_EQ(all.m_rows, want);
    Exec(*c, "DROP DATABASE " + QuoteIdentifier(db));
    // The connection goes first: the command must not touch the handle the session took with it.
    c.reset();
    cmd.reset();
}

// The same prepared text run again and again keeps its bindings: each marker that turns from text to NULL to
// bytes, grows past its buffer or shrinks to nothing must still reach the server as exactly its value, in both
// ways of sending text, and a new session in the middle binds everything anew.
TEST(OdbcServer, ARepeatedTextSendsEachRunsValuesWhateverTheirKindAndLength) {
    VELQUOR_REQUIRE_SERVER(server);
    const std::string text = ConnectionString(server, "MariaDB Unicode", server.user, server.password);
    const std::string smile = "\xF0\x9F\x98\x80";
    std::string smiles;
    for (int i = 0; i < 5000; ++i) smiles += smile;
    const std::vector<std::vector<DbParam>> runs = {
        {DbParam::Text("a"), DbParam::Null(), DbParam::Binary(std::string("\0\xFF", 2))},
        {DbParam::Text(smiles), DbParam::Text(""), DbParam::Null()},
        {DbParam::Null(), DbParam::Binary(AllBytes()), DbParam::Text("\xC3\xA9")},
        {DbParam::Text("short"), DbParam::Text("\xE6\x97\xA5\xE6\x9C\xAC"), DbParam::Binary("")},
        {DbParam::Binary("x"), DbParam::Null(), DbParam::Text(std::string(70000, 'y') + smile)},
        {DbParam::Text("a"), DbParam::Text("b"), DbParam::Text("c")},
    };
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "text as UTF-8" : "text as UTF-16");
        DbConnection c;
        ASSERT_TRUE(c.Open(text, server.password));
        if (utf8) {
            ASSERT_TRUE(c.UseUtf8Text());
        }
        DbCommand cmd(&c);
        cmd.m_strCommandText = "SELECT HEX(?), HEX(?), HEX(?)";
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < runs.size(); ++i) {
                SCOPED_TRACE("pass " + std::to_string(pass) + ", run " + std::to_string(i));
                if (pass == 1 && i == 3) {
                    // A new session in the middle of the runs.
                    c.Close();
                    ASSERT_TRUE(c.Open(text, server.password));
                    if (utf8) {
                        ASSERT_TRUE(c.UseUtf8Text());
                    }
                }
                cmd.ClearParameters();
                std::vector<std::optional<std::string>> want;
                for (const DbParam& p : runs[i]) {
                    cmd.AppendParameter(p);
                    if (p.m_kind == DbParam::Kind::Null) want.push_back(std::nullopt);
                    else want.push_back(HexLiteral(p.m_bytes).substr(2, p.m_bytes.size() * 2));
                }
                DbResult r;
                ASSERT_TRUE(cmd.Execute(&r)) << cmd.LastError().m_strDescription;
                ASSERT_EQ(r.m_rows.size(), 1u);
                EXPECT_EQ(r.m_rows[0], want);
            }
        }
    }
}

// Stop from another thread: the running statement ends (the server kills the query, the connection stays), no
// statement starts while the stop flag is set, and a cancel with nothing running does nothing.
TEST(OdbcServer, ACancelFromAnotherThreadEndsTheRunningStatementAndRefusesTheNext) {
    VELQUOR_REQUIRE_SERVER(server);
    std::atomic<int> stop{0};
    DbCanceller canceller(stop);
    EXPECT_FALSE(canceller.Cancel());
    DbConnection c;
    ASSERT_TRUE(c.Open(ConnectionString(server, "MariaDB Unicode", server.user, server.password), server.password));
    c.SetCanceller(&canceller);
    DbResult id;
    ASSERT_TRUE(Exec(c, "SELECT CONNECTION_ID()", &id));

    std::atomic<bool> done{false};
    DbError error;
    std::thread worker([&] {
        DbCommand cmd(&c);
        cmd.m_strCommandText = "SELECT SLEEP(600)";
        DbResult r;
        bool ok = cmd.Execute(&r);
        // SLEEP answers 1 when it is interrupted; a killed query may also fail outright.
        if (ok) {
            if (r.m_rows.size() == 1 && r.m_rows[0][0] == "1") error.m_strMessage = "interrupted";
        } else {
            error = cmd.LastError();
        }
        done = true;
    });
    // Waits until the server runs the sleep, then stops it.
    DbConnection watcher;
    ASSERT_TRUE(watcher.Open(ConnectionString(server, "MariaDB Unicode", server.user, server.password)));
    for (int i = 0; i < 2000; ++i) {
        DbResult r;
        Exec(watcher, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + *id.m_rows[0][0] +
                          " AND INFO LIKE 'SELECT SLEEP%'", &r);
        if (r.m_rows.size() == 1 && r.m_rows[0][0] == "1") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = 1;
    bool cancelled = false;
    while (!done) {
        cancelled = canceller.Cancel() || cancelled;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(error.m_strMessage.empty()) << "the sleep ran to its end";

    DbCommand next(&c);
    next.m_strCommandText = "SELECT 1";
    EXPECT_FALSE(next.Execute());
    EXPECT_EQ(next.LastError().m_strMessage, "The statement was cancelled");
    stop = 0;
    EXPECT_TRUE(Exec(c, "SELECT 1"));  // the connection itself is still good
}

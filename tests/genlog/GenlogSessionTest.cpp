// The scan on a session of several connections, written in the layouts of the different servers.
#include <algorithm>
#include <cstdio>
#include <map>


#include "GenlogScanSupport.h"
#include "genlog/GenlogStatement.h"

using namespace velquor;
using velquor::test::KeptStatement;

namespace {

struct Entry {
    int second;  // seconds after 2024-03-09 08:59:58
    std::uint64_t id;
    const char* command;
    const char* argument;
};

enum class Layout { MariaDb, Mysql57, Mysql80Offset, MariaDbCrLf };

std::string TimeText(int second) {
    int total = 8 * 3600 + 59 * 60 + 58 + second;
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024-03-%02d %02d:%02d:%02d", 9 + total / 86400, (total / 3600) % 24,
                  (total / 60) % 60, total % 60);
    return buf;
}

// The log text the servers write for these entries: their header, then one entry per line (the argument as
// given, line feeds included). The older layout writes its stamp only when the second changes.
std::string BuildLog(Layout layout, const std::vector<Entry>& entries) {
    std::string out;
    char buf[256];
    bool iso = layout == Layout::Mysql57 || layout == Layout::Mysql80Offset;
    if (iso) {
        out += "/usr/sbin/mysqld, Version: 5.7.44-log (MySQL Community Server (GPL)). started with:\n"
               "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
               "Time                 Id Command    Argument\n";
    } else {
        out += "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-0+deb12u1-log (Debian 12). started with:\n"
               "Tcp port: 3306  Unix socket: /run/mysqld/mysqld.sock\n"
               "Time\t\t    Id Command\tArgument\n";
    }
    int last = -1;
    for (const Entry& e : entries) {
        std::string t = TimeText(e.second);  // YYYY-MM-DD HH:MM:SS
        if (iso) {
            out += t.substr(0, 10) + "T" + t.substr(11) +
                   (layout == Layout::Mysql57 ? ".123456Z" : ".000001+02:00");
            std::snprintf(buf, sizeof buf, "\t%5llu ", static_cast<unsigned long long>(e.id));
        } else {
            if (e.second != last) {
                int hour = std::stoi(t.substr(11, 2));
                out += t.substr(2, 2) + t.substr(5, 2) + t.substr(8, 2) + " " + (hour < 10 ? " " : "") +
                       std::to_string(hour) + t.substr(13) + "\t";
            } else {
                out += "\t\t";
            }
            std::snprintf(buf, sizeof buf, "%6llu ", static_cast<unsigned long long>(e.id));
        }
        last = e.second;
        out += buf;
        out += e.command;
        out += "\t";
        out += e.argument;
        out += "\n";
    }
    if (layout == Layout::MariaDbCrLf) {
        std::string crlf;
        for (char c : out) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        out = crlf;
    }
    return out;
}

const std::vector<Entry> kSession = {
    {0, 11, "Connect", "app@localhost on shop using TCP/IP"},
    {0, 12, "Connect", "root@localhost on  using Socket"},
    {1, 11, "Query", "CREATE TABLE items (id INT PRIMARY KEY,\n\tname VARCHAR(20)\n)"},
    {1, 12, "Query", "INSERT INTO items VALUES (9,'no database')"},
    {1, 12, "Init DB", "crm"},
    {2, 12, "Query", "create table contacts (id int)"},
    {2, 11, "Query", "INSERT INTO items VALUES (1,'apple'),\n\t(2,'pear')"},
    {2, 12, "Query", "insert into contacts values (1)"},
    {3, 12, "Query", "insert into shop.items values (3,'plum')"},
    {3, 12, "Query", "insert into contacts values (2)"},
    {4, 11, "Query", "UPDATE items\n\tSET name = 'cherry'\n\tWHERE id = 1"},
    {4, 11, "Query", "delete from items where id=2"},
    {5, 11, "Query", "USE `crm`"},
    {5, 11, "Query", "delete from contacts"},
    {6, 11, "Query", "CREATE TABLE IF NOT EXISTS shop.items (id int)"},
    {6, 11, "Query", "insert into shop.items values (4,'x')"},
    {7, 12, "Query", "SELECT 1"},
    {7, 12, "Quit", ""},
    {8, 13, "Connect", "other@10.0.0.1 on shop using TCP/IP"},
    {8, 13, "Query", "update items set name='z'"},
    {9, 13, "Query", "alter table items add c int"},
    {9, 11, "Quit", ""},
};

std::string Lines(std::string text, Layout layout) {
    if (layout != Layout::MariaDbCrLf) return text;
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class GenlogSession : public test::GenlogScanTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(GenlogSession, StatementsPerTableAndOtherTransactions) {
    const Layout layout = GetParam();
    test::TempDir dir;
    test::WriteFile(dir / "host.log", BuildLog(layout, kSession));
    Scan(dir / "host.log");

    auto at = [](int second) { return TimeText(second); };
    auto L = [layout](const char* s) { return Lines(s, layout); };
    // CREATE TABLE IF NOT EXISTS of a table that stands changes nothing: it is listed with the table, and the
    // statements after it are the table's; so is an ALTER, which changes the definition later statements meet
    EXPECT_EQ(Tables(), (std::vector<std::string>{"shop.items", "crm.contacts"}));
    EXPECT_EQ(TableStatements("shop", "items"),
              (std::vector<KeptStatement>{
                  {at(1), L("CREATE TABLE items (id INT PRIMARY KEY,\n\tname VARCHAR(20)\n)")},
                  {at(2), L("INSERT INTO items VALUES (1,'apple'),\n\t(2,'pear')")},
                  {at(3), "insert into shop.items values (3,'plum')"},
                  {at(4), L("UPDATE items\n\tSET name = 'cherry'\n\tWHERE id = 1")},
                  {at(4), "delete from items where id=2"},
                  {at(6), "CREATE TABLE IF NOT EXISTS shop.items (id int)"},
                  {at(6), "insert into shop.items values (4,'x')"},
                  {at(8), "update items set name='z'"},
                  {at(9), "alter table items add c int"},
              }));
    // a qualified name on connection 12 did not move it out of crm; USE on connection 11 did move 11
    EXPECT_EQ(TableStatements("crm", "contacts"), (std::vector<KeptStatement>{
                                                      {at(2), "create table contacts (id int)"},
                                                      {at(2), "insert into contacts values (1)"},
                                                      {at(3), "insert into contacts values (2)"},
                                                      {at(5), "delete from contacts"},
                                                  }));
    EXPECT_EQ(Others(), (std::vector<KeptStatement>{
                            {at(5), "USE `crm`"},
                            {at(7), "SELECT 1"},
                        }));
    EXPECT_EQ(App().m_nGeneralCreates, 3);
    EXPECT_EQ(App().m_nGeneralInserts, 6);  // the INSERT without a database is counted, not kept
    EXPECT_EQ(App().m_nGeneralDeletes, 2);
    EXPECT_EQ(App().m_nGeneralUpdates, 2);
    EXPECT_EQ(App().m_nGeneralOther, 2);
    EXPECT_EQ(App().m_nGeneralTables, 2);
    EXPECT_EQ(Engine().m_strServerVersion, layout == Layout::Mysql57 || layout == Layout::Mysql80Offset ? "5.7" : "10.11");

    // reading one table's statements leaves the others' lists empty
    Engine().GeneralLog().ReadGeneralTableInfo(IndexOf("crm", "contacts"));
    EXPECT_TRUE(App().m_arrGeneralTables[0]->m_arrStatementOffsets.empty());
    EXPECT_EQ(App().m_arrGeneralTables[1]->m_arrStatementOffsets.size(), 4u);
    Engine().GeneralLog().ReadGeneralTableInfo(99);  // outside the list: matches nothing
    for (const auto& t : App().m_arrGeneralTables) EXPECT_TRUE(t->m_arrStatementOffsets.empty());

    // the messages of the scan: a progress bar made, stepped and finished after the tree was asked for
    auto msgs = target.Messages();
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs.front().msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs.front().wParam, kProgressCreate);
    EXPECT_EQ(msgs[msgs.size() - 2].msg, WM_BUILD_LOG_TREE);
    EXPECT_EQ(msgs.back().msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs.back().wParam, kProgressFinish);
    for (const auto& m : msgs) EXPECT_FALSE(m.posted);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GenlogSession,
                         ::testing::Values(Layout::MariaDb, Layout::Mysql57, Layout::Mysql80Offset,
                                           Layout::MariaDbCrLf),
                         [](const auto& info) {
                             switch (info.param) {
                             case Layout::MariaDb: return std::string("MariaDb");
                             case Layout::Mysql57: return std::string("Mysql57");
                             case Layout::Mysql80Offset: return std::string("Mysql80Offset");
                             case Layout::MariaDbCrLf: return std::string("MariaDbCrLf");
                             }
                             return std::string();
                         });

using GenlogLog = test::GenlogScanTest;

TEST_F(GenlogLog, RestartHeaderEndsTheStatementAndForgetsTheConnections) {
    test::TempDir dir;
    std::string log = BuildLog(Layout::MariaDb, {
                                                    {0, 5, "Connect", "root@localhost on db using Socket"},
                                                    {0, 5, "Query", "create table t (a int)"},
                                                    {1, 5, "Query", "insert into t values (1),\n(2)"},
                                                });
    // the server restarted: a new header, and connection 5 is another client now, whose Connect the log does
    // not hold (it began before the log was switched on again): its database is the one the log names t in
    log += BuildLog(Layout::MariaDb, {
                                         {2, 5, "Query", "insert into t values (3)"},
                                         {2, 6, "Connect", "root@localhost on db using Socket"},
                                         {3, 6, "Query", "insert into t values (4)"},
                                     });
    test::WriteFile(dir / "restart.log", log);
    Scan(dir / "restart.log");
    EXPECT_EQ(TableStatements("db", "t"), (std::vector<KeptStatement>{
                                              {TimeText(0), "create table t (a int)"},
                                              {TimeText(1), "insert into t values (1),\n(2)"},
                                              {TimeText(2), "insert into t values (3)"},
                                              {TimeText(3), "insert into t values (4)"},
                                          }));
    EXPECT_EQ(App().m_nGeneralInserts, 3);
}

// A table the log names without creating it is listed with its statements (with the data folder's definition
// when it has one); a CREATE TABLE of a name whose statements came before it makes a table of its own, name_2,
// as the binary-log side names it. Without a database nothing is kept.
TEST_F(GenlogLog, TablesTheLogNamesWithoutCreatingThemAreListedWithTheirStatements) {
    test::TempDir dir;
    test::WriteFile(dir / "g.log",
                    BuildLog(Layout::Mysql57, {
                                                  {0, 1, "Connect", "root@localhost on  using Socket"},
                                                  // no database yet: counted as a create, nothing kept
                                                  {0, 1, "Query", "create table t (a int)"},
                                                  {0, 1, "Query", "insert into t values (1)"},
                                                  {1, 1, "Query", "use d"},
                                                  // a table this log never created
                                                  {1, 1, "Query", "insert into old values (1)"},
                                                  {1, 1, "Query", "update old set a = 2"},
                                                  {1, 1, "Query", "insert into t values (2)"},
                                                  {2, 1, "Query", "create table t (a int)"},
                                                  {2, 1, "Query", "update t set a = 3"},
                                                  {2, 1, "Query", "delete from t"},
                                                  // a "Query" inside another entry's text is not an entry
                                                  {3, 1, "Query", "insert into t values ('\t\t 7 Query')"},
                                              }));
    Scan(dir / "g.log");
    EXPECT_EQ(Tables(), (std::vector<std::string>{"d.old", "d.t", "d.t_2"}));
    EXPECT_EQ(TableStatements("d", "old"), (std::vector<KeptStatement>{
                                               {TimeText(1), "insert into old values (1)"},
                                               {TimeText(1), "update old set a = 2"},
                                           }));
    EXPECT_EQ(TableStatements("d", "t"), (std::vector<KeptStatement>{{TimeText(1), "insert into t values (2)"}}));
    EXPECT_EQ(TableStatements("d", "t_2"), (std::vector<KeptStatement>{
                                               {TimeText(2), "create table t (a int)"},
                                               {TimeText(2), "update t set a = 3"},
                                               {TimeText(2), "delete from t"},
                                               {TimeText(3), "insert into t values ('\t\t 7 Query')"},
                                           }));
    // without a .frm the tables the log never created have no columns
    EXPECT_TRUE(App().m_arrGeneralTables[0]->m_arrColumnNames.empty());
    EXPECT_EQ(App().m_nGeneralCreates, 2);
    EXPECT_EQ(App().m_nGeneralInserts, 4);
    EXPECT_EQ(Others(), (std::vector<KeptStatement>{{TimeText(1), "use d"}}));
}

// A table's history through the DDL that moves, empties or ends it: RENAME (and ALTER ... RENAME) keep its
// statements and rows under its new name, TRUNCATE empties it, DROP ends it (a statement on the name after
// that met no table), a CREATE of a name renamed away makes a table of its own; a DELETE through an alias is
// the table's, a multi-table UPDATE is listed under every table it sets and said not to be replayed.
TEST_F(GenlogLog, TablesAreFollowedThroughRenameDropAndTruncate) {
    test::TempDir dir;
    const std::vector<const char*> session = {
        "create table a (id int primary key, v int)",
        "insert into a values (1, 10), (2, 20), (3, 30)",
        "rename table a to b",
        "update b set v = 21 where id = 2",
        "alter table b rename to c",
        "delete x from c as x where x.id = 1",
        "create table a (id int primary key, w varchar(5))",
        "insert into a values (5, 'x')",
        "create table d (id int primary key, v int)",
        "insert into d values (1, 1), (2, 2)",
        "update c, d set c.v = c.v + 1, d.v = 9 where c.id = 3 and d.id = 1",
        "truncate table c",
        "insert into c values (7, 70)",
        "drop table d",
        "insert into d values (3, 3)",
        "insert into never_made values (1)",
    };
    std::vector<Entry> entries = {{0, 5, "Connect", "root@localhost on db using Socket"}};
    for (const char* sql : session) entries.push_back({1, 5, "Query", sql});
    test::WriteFile(dir / "ddl.log", BuildLog(Layout::MariaDb, entries));
    Scan(dir / "ddl.log");

    EXPECT_EQ(Tables(), (std::vector<std::string>{"db.c", "db.a_2", "db.d", "db.never_made"}));
    auto texts = [&](const char* table) {
        std::vector<std::string> out;
        for (const auto& k : TableStatements("db", table)) out.push_back(k.text);
        return out;
    };
    auto pick = [&](std::initializer_list<int> at) {
        std::vector<std::string> out;
        for (int i : at) out.push_back(session[static_cast<std::size_t>(i)]);
        return out;
    };
    EXPECT_EQ(texts("c"), pick({0, 1, 2, 3, 4, 5, 10, 11, 12}));
    EXPECT_EQ(texts("a_2"), pick({6, 7}));
    EXPECT_EQ(texts("d"), pick({8, 9, 10, 13, 14}));
    EXPECT_EQ(texts("never_made"), pick({15}));
    EXPECT_TRUE(App().m_arrGeneralTables[static_cast<std::size_t>(IndexOf("db", "d"))]->m_bDropped);

    using Rows = std::vector<std::vector<std::string>>;
    const auto c = ReplayTable("db", "c");
    EXPECT_EQ(c.rows, (Rows{{"7", "70"}}));
    ASSERT_EQ(c.problems.size(), 1u);
    EXPECT_EQ(c.problems[0].substr(0, c.problems[0].find(" => ")), session[10]);
    const auto a2 = ReplayTable("db", "a_2");
    EXPECT_EQ(a2.rows, (Rows{{"5", "x"}}));
    EXPECT_TRUE(a2.problems.empty());
    const auto d = ReplayTable("db", "d");
    EXPECT_TRUE(d.rows.empty());
    ASSERT_EQ(d.problems.size(), 2u);  // the multi-table UPDATE, and the INSERT after the DROP
    EXPECT_NE(d.problems[1].find("dropped"), std::string::npos) << d.problems[1];
}

// Auto-increment values as the server gave them: an INSERT its transaction rolled back has used its value up,
// each session's auto_increment_increment and _offset step its own INSERTs (an offset past the increment counts
// as 1), ALTER TABLE ... AUTO_INCREMENT moves the counter.
TEST_F(GenlogLog, AutoIncrementValuesAsTheServerGaveThem) {
    test::TempDir dir;
    test::WriteFile(dir / "ai.log",
                    BuildLog(Layout::MariaDb, {
                                                  {0, 5, "Connect", "root@localhost on db using Socket"},
                                                  {0, 5, "Query", "create table t (id int auto_increment primary key, v int)"},
                                                  {0, 5, "Query", "insert into t (v) values (1)"},
                                                  {0, 5, "Query", "begin"},
                                                  {0, 5, "Query", "insert into t (v) values (2)"},
                                                  {0, 5, "Query", "rollback"},
                                                  {0, 5, "Query", "insert into t (v) values (3)"},
                                                  {1, 6, "Connect", "root@localhost on db using Socket"},
                                                  {1, 6, "Query", "SET SESSION auto_increment_increment = 5, auto_increment_offset = 3"},
                                                  {1, 6, "Query", "insert into t (v) values (4), (5)"},
                                                  {1, 5, "Query", "insert into t (v) values (6)"},
                                                  {1, 6, "Query", "SET @@auto_increment_increment = 1"},
                                                  {1, 6, "Query", "insert into t (v) values (7)"},
                                                  {2, 5, "Query", "alter table t auto_increment = 100"},
                                                  {2, 5, "Query", "insert into t (v) values (8)"},
                                                  {2, 6, "Quit", ""},
                                                  {2, 5, "Query", "insert into t (v) values (9)"},
                                              }));
    Scan(dir / "ai.log");
    const auto t = ReplayTable("db", "t");
    EXPECT_TRUE(t.problems.empty()) << t.problems.front();
    EXPECT_EQ(t.rows, (std::vector<std::vector<std::string>>{
                          {"1", "1"}, {"100", "8"}, {"101", "9"}, {"13", "5"}, {"14", "6"}, {"15", "7"}, {"3", "3"}, {"8", "4"}}));
}

// A statement runs to the next line of the log's layout that stands outside its quoted texts and comments: lines
// inside a string that look like entries (or a server's header) are part of it and leave the later entries'
// times alone; a quote left open to the end of the log (a statement the server refused) is cut at the next entry.
TEST_F(GenlogLog, LinesOfTheLogsLayoutInsideAQuotedTextArePartOfIt) {
    test::TempDir dir;
    const std::string inLiteral =
        "insert into t values (1, 'line one\n"
        "240101  9:00:00\t     7 Query\tdelete from t\n"
        "\t\t     7 Query\tdelete from t where id = 1\n"
        "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-log (x). started with:\n"
        "it''s \\' still\n"
        "\t\t     7 Quit\t\n"
        "end')";
    const std::string doubleQuoted = "/* app: save */ insert into t values (2, \"a \\\" b\n\t\t     5 Query\tdrop table t\")";
    const std::string commented = "# a comment's quote\ninsert into t values (3, /* it's\n\t\t     5 Query\tx */ 'y')";
    const std::string dashes = "insert into t values (4, 'z') -- don't\n";
    test::WriteFile(dir / "q.log",
                    BuildLog(Layout::MariaDb, {
                                                  {0, 5, "Connect", "root@localhost on db using Socket"},
                                                  {0, 5, "Query", "create table t (id int primary key, body text)"},
                                                  {1, 5, "Query", inLiteral.c_str()},
                                                  {2, 5, "Query", doubleQuoted.c_str()},
                                                  {3, 5, "Query", commented.c_str()},
                                                  {4, 5, "Query", dashes.c_str()},
                                                  {5, 5, "Query", "/*!40000 ALTER TABLE `t` DISABLE KEYS */"},
                                                  {6, 5, "Query", "select 'unterminated"},
                                                  {7, 5, "Query", "insert into t values (5, 'after')"},
                                                  {8, 5, "Query", "select 1"},
                                              }));
    Scan(dir / "q.log");
    const std::vector<KeptStatement> want = {
        {TimeText(0), "create table t (id int primary key, body text)"},
        {TimeText(1), inLiteral},
        {TimeText(2), doubleQuoted},
        {TimeText(3), commented},
        {TimeText(4), dashes},
        {TimeText(5), "/*!40000 ALTER TABLE `t` DISABLE KEYS */"},
        {TimeText(7), "insert into t values (5, 'after')"},
    };
    EXPECT_EQ(TableStatements("db", "t"), want);
    EXPECT_EQ(Others(), (std::vector<KeptStatement>{{TimeText(6), "select 'unterminated"}, {TimeText(8), "select 1"}}));
    EXPECT_EQ(App().m_nGeneralDeletes, 0);
    const auto lines = target.LogLines();
    auto said = [&](const std::string& what) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_EQ(said("look like entries of the log inside a quoted text"), 3);
    EXPECT_EQ(said("leaves a quoted text open"), 1);

    // The kind word is the first word after comments, an executable comment read as its text
    EXPECT_EQ(genlog::StatementKindWord(doubleQuoted), "insert");
    EXPECT_EQ(genlog::StatementKindWord(commented), "insert");
    EXPECT_EQ(genlog::StatementKindWord("/*!40101 SET NAMES utf8 */"), "set");
    EXPECT_EQ(genlog::StatementKindWord("/*M!100100 UPDATE t SET a = 1 */"), "update");
    EXPECT_EQ(genlog::StatementKindWord("COMMIT"), "commit");
    const genlog::StatementTarget alter = genlog::ClassifyStatementText("/*!40000 ALTER TABLE `t` DISABLE KEYS */");
    EXPECT_EQ(alter.m_kind, genlog::StatementKind::AlterTable);
    EXPECT_EQ(alter.m_strTable, "t");
}

// Bytes that are no text (control bytes, quotes that pair with nothing, line feeds) in the middle of a log. Inside
// an entry's start, the statement before them ends where they begin and the entry is read from its connection
// id on with the time of the entry before it: no statement is lost. Inside a statement's text, where its end
// cannot be told, it is cut at the next entry and named as damaged.
TEST_F(GenlogLog, BytesThatAreNoTextEndTheStatementBeforeThemOrAreNamed) {
    const std::string junk = std::string("\x01'\x02\n\x1b\"x\x7f`\n\x03 ") + "it's";
    const std::string first = "insert into t values (1, 'one\nline two')";
    const std::string second = "insert into t values (2, 'two')";
    const std::vector<Entry> entries = {
        {0, 5, "Connect", "root@localhost on db using Socket"},
        {0, 5, "Query", "create table t (id int primary key, body text)"},
        {1, 5, "Query", first.c_str()},
        {2, 5, "Query", second.c_str()},
        {2, 5, "Query", "insert into t values (3, 'three')"},
    };
    struct Case {
        const char* name;
        Layout layout;
        std::size_t (*at)(const std::string& log, const std::string& second);  // where the junk goes
        bool whole;
    };
    const Case cases[] = {
        // a few bytes into the entry line of the second insert: inside its stamp, or its blanks when it has none
        {"inside a stamp", Layout::Mysql57, [](const std::string& l, const std::string& a) { return l.rfind('\n', l.find(a)) + 5; }, true},
        {"inside an older stamp", Layout::MariaDb, [](const std::string& l, const std::string& a) { return l.rfind('\n', l.find(a)) + 5; }, true},
        {"before a CR LF entry", Layout::MariaDbCrLf, [](const std::string& l, const std::string& a) { return l.rfind('\n', l.find(a)) + 1; }, true},
        // inside the quoted text of the first insert
        {"inside a statement", Layout::Mysql57, [](const std::string& l, const std::string&) { return l.find("'one") + 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string log = BuildLog(c.layout, entries);
        log.insert(c.at(log, second), junk);
        test::WriteFile(dir / "j.log", log);
        const std::size_t before = target.LogLines().size();
        App().m_passedOver = PassedOver{};
        Scan(dir / "j.log");
        const std::vector<std::string> all = target.LogLines();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        auto said = [&](const std::string& what) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
        };
        const std::vector<KeptStatement> kept = TableStatements("db", "t");
        ASSERT_EQ(kept.size(), 4u) << testing::PrintToString(lines);
        // The older layout writes no stamp for an entry of the same second: it shares the one that was lost
        const bool sharesLostStamp = c.whole && c.layout != Layout::Mysql57;
        EXPECT_EQ(kept[3], (KeptStatement{TimeText(sharesLostStamp ? 1 : 2), "insert into t values (3, 'three')"}));
        if (c.whole) {
            EXPECT_EQ(kept[1], (KeptStatement{TimeText(1), Lines(first, c.layout)}));
            // its own stamp is lost: the time is the entry's before it
            EXPECT_EQ(kept[2], (KeptStatement{TimeText(1), second}));
            EXPECT_EQ(said("are no entry of the log (it is damaged there)"), 1) << testing::PrintToString(lines);
            EXPECT_EQ(said("leaves a quoted text open"), 0);
            EXPECT_EQ(App().m_passedOver.general, 0);  // nothing of a statement was lost
        } else {
            EXPECT_EQ(kept[2], (KeptStatement{TimeText(2), second}));
            EXPECT_EQ(said("holds bytes that are no text (the log is damaged there) and leaves a quoted text open"), 1)
                << testing::PrintToString(lines);
            EXPECT_EQ(App().m_passedOver.general, 1);
        }
    }
}

// Transactions as the server ran them: ROLLBACK TO SAVEPOINT takes back only what came after the savepoint, a
// RELEASE forgets it, a savepoint set again moves; rows of a MyISAM or MEMORY table stay whatever becomes of
// their transaction; AND CHAIN opens the next one.
TEST_F(GenlogLog, SavepointsAndTablesThatKeepTheirRowsOnRollback) {
    test::TempDir dir;
    const std::vector<std::pair<const char*, bool>> session = {
        // statement, rolled back
        {"insert into inno (v) values (1)", false},
        {"savepoint a", false},
        {"insert into inno (v) values (2)", true},
        {"insert into my values (1, 1)", false},
        {"SAVEPOINT `b`", false},
        {"insert into inno (v) values (3)", true},
        {"rollback to savepoint a", false},
        {"insert into inno (v) values (4)", false},
        {"savepoint c", false},
        {"release savepoint c", false},
        {"rollback work to c", false},  // refused by the server: c was released
        {"insert into heap values (1)", false},
        {"commit and chain", false},
        {"insert into inno (v) values (5)", true},
        {"rollback", false},
        {"insert into inno (v) values (6)", false},  // autocommit again
        {"begin", false},
        {"insert into inno (v) values (7)", true},
        {"savepoint a", false},
        {"insert into inno (v) values (8)", true},
        {"savepoint a", false},
        {"insert into inno (v) values (9)", true},
        {"rollback to a", false},
        {"rollback", false},
    };
    std::vector<Entry> entries = {
        {0, 5, "Connect", "root@localhost on db using Socket"},
        {0, 5, "Query", "create table inno (id int auto_increment primary key, v int) engine=InnoDB"},
        {0, 5, "Query", "create table my (id int primary key, v int) ENGINE = MyISAM"},
        {0, 5, "Query", "create table heap (id int) engine=memory"},
        {1, 5, "Query", "begin"},
    };
    for (const auto& [sql, rolled] : session) entries.push_back({1, 5, "Query", sql});
    test::WriteFile(dir / "tx.log", BuildLog(Layout::MariaDb, entries));
    Scan(dir / "tx.log");

    auto rolledBack = [&](const char* table) {
        std::map<std::string, bool> out;
        const auto kept = TableStatements("db", table);
        const GeneralLogInfo& t = *App().m_arrGeneralTables[static_cast<std::size_t>(IndexOf("db", table))];
        for (std::size_t i = 1; i < kept.size(); ++i) out[kept[i].text] = t.m_arrStatementRolledBack.at(i) != 0;
        return out;
    };
    std::map<std::string, bool> want;
    for (const auto& [sql, rolled] : session)
        if (std::string(sql).rfind("insert", 0) == 0) want[sql] = rolled;
    std::map<std::string, bool> got;
    for (const char* table : {"inno", "my", "heap"}) got.merge(rolledBack(table));
    EXPECT_EQ(got, want);
}

TEST_F(GenlogLog, NoLogMissingLogAndEmptyLog) {
    // no general log chosen: counters published as 0, both closing messages still sent
    App().m_arrGeneralLogs.clear();
    App().m_nGeneralOther = 5;
    Engine().GeneralLog().ParseGeneralLog();
    EXPECT_EQ(App().m_nGeneralOther, 0);
    EXPECT_EQ(target.Count(WM_BUILD_LOG_TREE), 1);
    EXPECT_EQ(target.Count(WM_PROGRESS_UPDATE), 1);

    test::TempDir dir;
    Scan(dir / "absent.log");
    EXPECT_TRUE(Tables().empty());
    EXPECT_TRUE(Others().empty());
    EXPECT_EQ(target.Count(WM_BUILD_LOG_TREE), 2);
    auto lines = target.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("absent.log"), std::string::npos);

    // a last statement without a final line feed runs to the end of the file
    test::WriteFile(dir / "cut.log", "240101 10:00:00\t     1 Query\tselect 1\n\t\t     1 Query\tselect\n  2");
    Scan(dir / "cut.log");
    EXPECT_EQ(Others(), (std::vector<KeptStatement>{{"2024-01-01 10:00:00", "select 1"},
                                                    {"2024-01-01 10:00:00", "select\n  2"}}));

    test::WriteFile(dir / "empty.log", "");
    Scan(dir / "empty.log");
    EXPECT_TRUE(Tables().empty());
    EXPECT_TRUE(Others().empty());
    EXPECT_EQ(Engine().m_strGenLogSizeText, "0 BYTE");
}

TEST_F(GenlogLog, AScanReplacesTheResultsOfTheLastOne) {
    test::TempDir dir;
    test::WriteFile(dir / "a.log", BuildLog(Layout::MariaDb, {
                                                                 {0, 1, "Connect", "u@h on a using Socket"},
                                                                 {0, 1, "Query", "create table x (i int)"},
                                                                 {0, 1, "Query", "insert into x values (1)"},
                                                                 {0, 1, "Query", "select 1"},
                                                             }));
    test::WriteFile(dir / "b.log", BuildLog(Layout::MariaDb, {
                                                                 {0, 1, "Connect", "u@h on b using Socket"},
                                                                 {0, 1, "Query", "create table y (i int)"},
                                                                 {0, 1, "Query", "insert into y values (1)"},
                                                             }));
    Scan(dir / "a.log");
    EXPECT_EQ(Tables(), (std::vector<std::string>{"a.x"}));
    EXPECT_EQ(Others().size(), 1u);
    Scan(dir / "b.log");
    EXPECT_EQ(Tables(), (std::vector<std::string>{"b.y"}));
    EXPECT_TRUE(Others().empty());
    EXPECT_EQ(TableStatements("b", "y").size(), 2u);
}

TEST_F(GenlogLog, ProgressIsThrottledAndStopKeepsWhatWasStored) {
    test::TempDir dir;
    std::vector<std::string> args;
    std::vector<Entry> entries = {{0, 1, "Connect", "root@localhost on big using Socket"},
                                  {0, 1, "Query", "create table t (id int, v varchar(40))"}};
    const int kRows = 60000;
    args.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        args.push_back("insert into t values (" + std::to_string(i) + ", 'value number " + std::to_string(i) + "')");
    for (int i = 0; i < kRows; ++i) entries.push_back({i / 1000, 1, "Query", args[static_cast<std::size_t>(i)].c_str()});
    test::WriteFile(dir / "big.log", BuildLog(Layout::MariaDb, entries));

    Scan(dir / "big.log");
    int steps = 0;
    for (const auto& m : target.Messages())
        if (m.msg == WM_PROGRESS_UPDATE && m.wParam == kProgressStep) ++steps;
    EXPECT_LE(steps, 100);
    EXPECT_EQ(App().m_nGeneralInserts, kRows);
    EXPECT_EQ(TableStatements("big", "t").size(), static_cast<std::size_t>(kRows + 1));

    // stopped at the first progress step: the scan still closes its store and builds the list from it
    test::RecordingTarget stopper;
    stopper.onSend = [](std::uint32_t msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
        if (msg == WM_PROGRESS_UPDATE && w == kProgressStep) TheApp().m_bStop = 1;
        return 0;
    };
    Engine().m_hNotifyWnd = &stopper;
    Scan(dir / "big.log");
    EXPECT_LT(App().m_nGeneralInserts, kRows);
    EXPECT_GT(App().m_nGeneralInserts, 0);
    EXPECT_EQ(stopper.Count(WM_BUILD_LOG_TREE), 1);
    EXPECT_EQ(Tables(), (std::vector<std::string>{"big.t"}));
    auto kept = TableStatements("big", "t");
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(App().m_nGeneralInserts + 1));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().text, "insert into t values (" + std::to_string(kept.size() - 2) + ", 'value number " +
                                    std::to_string(kept.size() - 2) + "')");
}

}  // namespace

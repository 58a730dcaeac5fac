// The line layout of the general query log and the first words of its statements.
#include <gtest/gtest.h>

#include "genlog/GenlogFormat.h"
#include "genlog/GenlogStatement.h"

using namespace velquor::genlog;

// Each row goes through ParseEntryLine, which either refuses the line or returns the time, thread
// id and command, plus the offset where the argument begins. A refusal matters as much as a match,
// because lines of a long statement and server header lines stand between the entries and must not
// be taken for new ones.
TEST(GenlogEntryLine, LayoutsOfTheServers) {
    struct Case {
        const char* line;
        // An empty string is an accepted entry whose line carries no stamp, the two-tab form; that
        // differs from nullptr, so the parser must report it as an entry with an empty time.
        const char* time;  // nullptr: not an entry line
        // The id spans the full unsigned 64-bit range: 18446744073709551615 passes and one more is
        // refused rather than wrapped. A 1 padded with too many zeros is refused too, so the digit
        // count is limited as well as the value.
        std::uint64_t id;
        // Commands are matched as whole words and may hold spaces, as in "Init DB" and "Binlog
        // Dump GTID". "Queryx" is refused although it begins with a known command.
        const char* command;
        // The argument is the rest of the line exactly as written: the trailing space of "SELECT
        // foo " and a closing \r stay in it. Padding after a command with no argument is skipped,
        // so "Quit       " gives an empty one.
        const char* argument;
    } cases[] = {
        // MariaDB (and MySQL before 5.7): YYMMDD with a space-padded hour, or two tabs within the same second
        {"261215  3:35:04\t     4 Connect\troot@localhost on  using Socket", "2026-12-15 03:35:04", 4, "Connect",
         "root@localhost on  using Socket"},
        {"\t\t     7 Query\tcreate database shop", "", 7, "Query", "create database shop"},
        {"\t\t     6 Quit\t", "", 6, "Quit", ""},
        {"\t\t     7 Init DB\tshop", "", 7, "Init DB", "shop"},
        {"\t\t12345 Connect\tAccess denied for user 'nobody'@'localhost' (using password: NO)", "", 12345, "Connect",
         "Access denied for user 'nobody'@'localhost' (using password: NO)"},
        {"160512  9:05:02\t   3 Query\tselect 1", "2016-05-12 09:05:02", 3, "Query", "select 1"},
        {"061226 16:44:48\t     11 Quit       ", "2006-12-26 16:44:48", 11, "Quit", ""},
        // tabs expanded into spaces, as in logs copied from elsewhere
        {"\t\t                 42 Query       SELECT foo ", "", 42, "Query", "SELECT foo "},
        {"100211  0:55:24      51 Query       SELECT category_id", "2010-02-11 00:55:24", 51, "Query",
         "SELECT category_id"},
        {"051007   21:55:24\t     42 Connect     root@localhost on db1", "2005-10-07 21:55:24", 42, "Connect",
         "root@localhost on db1"},
        // MySQL 5.7 and 8.0: ISO-8601, in UTC or with the offset of the system's zone; taken as written
        {"2016-06-07T19:07:02.558338Z    3 Connect\tphpmyadmin@localhost on  using Socket", "2016-06-07 19:07:02", 3,
         "Connect", "phpmyadmin@localhost on  using Socket"},
        {"2019-03-05T10:11:12.123456Z\t    8 Query\tSELECT 1", "2019-03-05 10:11:12", 8, "Query", "SELECT 1"},
        {"2021-11-30T23:59:59.000001+05:30\t   12 Query\tcommit", "2021-11-30 23:59:59", 12, "Query", "commit"},
        {"2021-11-30T01:02:03-0800\t   12 Query\tcommit", "2021-11-30 01:02:03", 12, "Query", "commit"},
        {"2016-06-07T19:07:02.558338Z    3 Binlog Dump GTID\tLog: ''", "2016-06-07 19:07:02", 3, "Binlog Dump GTID",
         "Log: ''"},
        {"\t\t    15 Query\tupdate t set a=1\r", "", 15, "Query", "update t set a=1\r"},
        // not entries: statement text, header lines, damaged stamps, a command word glued to more text
        {"                FROM auction_category_map ", nullptr, 0, "", ""},
        {"\tWHERE id = 3", nullptr, 0, "", ""},
        {"Time                 Id Command    Argument", nullptr, 0, "", ""},
        {"/usr/sbin/mysqld, Version: 5.7.12-0ubuntu1-log ((Ubuntu)). started with:", nullptr, 0, "", ""},
        {"161312  9:05:02\t   3 Query\tselect 1", nullptr, 0, "", ""},  // month 13
        {"2016-06-07T19:07:02.Z    3 Query\tx", nullptr, 0, "", ""},
        {"\t\t     7 Queryx\tselect 1", nullptr, 0, "", ""},
        {"\t\t     7 Query", "", 7, "Query", ""},
        {"\t\t 99999999999999999999999 Query\tx", nullptr, 0, "", ""},
        {"\t\t 18446744073709551615 Query\tx", "", 18446744073709551615u, "Query", "x"},  // the largest id
        {"\t\t 18446744073709551616 Query\tx", nullptr, 0, "", ""},
        {"\t\t 000000000000000000001 Query\tx", nullptr, 0, "", ""},  // more digits than an id has
        {"\t\t -7 Query\tx", nullptr, 0, "", ""},
        {"", nullptr, 0, "", ""},
    };
    for (const auto& c : cases) {
        std::string_view line = c.line;
        auto e = ParseEntryLine(line);
        // For a refused line only the absence of a result is checked, so the 0 and empty strings
        // in those rows are fillers. The continue keeps the empty optional from being dereferenced
        // below.
        if (!c.time) {
            EXPECT_FALSE(e.has_value()) << c.line;
            continue;
        }
        // ASSERT is needed because the next lines dereference the result; a failure leaves the
        // whole test, so later rows are not checked in that run.
        ASSERT_TRUE(e.has_value()) << c.line;
        // Both stamp layouts come out as YYYY-MM-DD HH:MM:SS. "261215  3:35:04" gains the century
        // and a zero before the hour, while "2021-11-30T23:59:59.000001+05:30" loses its fraction
        // and offset without the hour being shifted.
        EXPECT_EQ(e->m_strTime, c.time) << c.line;
        EXPECT_EQ(e->m_nThreadId, c.id) << c.line;
        EXPECT_EQ(e->m_strCommand, c.command) << c.line;
        // The offset counts from the start of the same line. For "\t\t     7 Query" it has to be
        // 14, the line's length, where substr still gives an empty string; a larger offset would
        // throw std::out_of_range.
        EXPECT_EQ(line.substr(e->m_nArgStart), c.argument) << c.line;
    }
}

// Covers the lines a server writes ahead of the entries when it starts: the version line, the port
// line and the column titles.
TEST(GenlogHeader, VersionLineTitleAndPort) {
    struct {
        // A version line needs a server program name in front, with or without a path, ".exe" or
        // "-debug", and the closing "started with:", after which a \r may follow. The same words
        // quoted inside a Query entry do not count.
        const char* line;
        const char* version;  // nullptr: not a version line
        // Kept as text and not as a number, so that 10.11 cannot be confused with 10.1 or 10.110.
        const char* majorMinor;
    } cases[] = {
        {"/usr/sbin/mysqld, Version: 5.7.12-0ubuntu1-log ((Ubuntu)). started with:", "5.7.12-0ubuntu1-log", "5.7"},
        {"mariadbd, Version: 10.11.19-MariaDB-0+deb12u1-log (Debian 12). started with:",
         "10.11.19-MariaDB-0+deb12u1-log", "10.11"},
        {"/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-0+deb12u1 (Debian 12). started with:\r",
         "10.11.6-MariaDB-0+deb12u1", "10.11"},
        {"C:\\Program Files\\MySQL\\MySQL Server 8.0\\bin\\mysqld.exe, Version: 8.0.19 (MySQL Community Server - GPL). "
         "started with:",
         "8.0.19", "8.0"},
        {"/usr/local/mysql/bin/mysqld-debug, Version: 5.6.51-debug-log (Source distribution). started with:",
         "5.6.51-debug-log", "5.6"},
        {"/usr/bin/postgres, Version: 5.7.12 (x). started with:", nullptr, ""},
        {"2016-06-07T19:07:02.558338Z    4 Query\tselect 'mysqld, Version: 1.2 started with:'", nullptr, ""},
        {"mysqld, Version: 5.7.12-log", nullptr, ""},
    };
    for (const auto& c : cases) {
        auto v = ParseHeaderVersion(c.line);
        if (!c.version) {
            EXPECT_FALSE(v.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(v.has_value()) << c.line;
        // The version runs to the space before the bracketed text and keeps its suffixes, as in
        // "5.7.12-0ubuntu1-log"; cutting it down is left to MajorMinorVersion.
        EXPECT_EQ(*v, c.version);
        EXPECT_EQ(MajorMinorVersion(*v), c.majorMinor);
    }
    // Without digits on both sides of the first dot, or with a letter in front, the answer is an
    // empty string and not a partial version.
    EXPECT_EQ(MajorMinorVersion("5"), "");
    EXPECT_EQ(MajorMinorVersion("x5.7"), "");
    EXPECT_EQ(MajorMinorVersion("5.x"), "");

    // The gaps between the titles may be spaces or tabs and a closing \r is ignored, but all four
    // titles must be there and stand apart.
    EXPECT_TRUE(IsColumnTitleLine("Time                 Id Command    Argument"));
    EXPECT_TRUE(IsColumnTitleLine("Time\t\t    Id Command\tArgument"));
    EXPECT_TRUE(IsColumnTitleLine("Time                 Id Command    Argument\r"));
    EXPECT_FALSE(IsColumnTitleLine("Time Id Command"));
    EXPECT_FALSE(IsColumnTitleLine("TimeId Command Argument"));
    // The two wordings differ in case and in what follows the port, a Unix socket or a named pipe,
    // and both have to be recognised.
    EXPECT_TRUE(IsPortLine("Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock"));
    EXPECT_TRUE(IsPortLine("TCP Port: 3306, Named Pipe: MySQL"));
    EXPECT_FALSE(IsPortLine("\t\t     7 Query\tselect 1"));
}

// ConnectDatabase has three outcomes: a name, an empty string for a login that chose no database,
// and no value for a refused login. A caller has to keep the last two apart.
TEST(GenlogConnect, DatabaseOfTheConnection) {
    struct {
        // The name ends at the "using" part or at the end of the line, not at the first space: "on
        // my db using Socket" gives "my db", and "on  using Socket" gives an empty name.
        const char* argument;
        const char* database;  // nullptr: a refused login, nothing changes
    } cases[] = {
        {"root@localhost on db1", "db1"},
        {"root@localhost on  ", ""},
        {"root@localhost on  using Socket", ""},
        {"velquor@localhost on shop using Socket", "shop"},
        {"app@10.0.0.7 on sales using TCP/IP", "sales"},
        {"root@localhost on test using SSL/TLS", "test"},
        {"u@h on db using Named Pipe", "db"},
        {"u@h on db using Shared memory\r", "db"},
        {"nobody@localhost as  on ", ""},
        {"nobody@localhost as anonymous on db2", "db2"},
        {"payments_r@1.2.3.4 on sar", "sar"},
        {"root@localhost on my db using Socket", "my db"},
        {"root@localhost", ""},
        {"Access denied for user 'nobody'@'localhost' (using password: NO)", nullptr},
    };
    for (const auto& c : cases) {
        auto db = ConnectDatabase(c.argument);
        if (!c.database) {
            EXPECT_FALSE(db.has_value()) << c.argument;
        } else {
            ASSERT_TRUE(db.has_value()) << c.argument;
            EXPECT_EQ(*db, c.database) << c.argument;
        }
    }
}

// The unit changes at powers of 1000 but the division is by powers of 1024, so 1000 bytes show as
// 0.9 KB and 1000000 as 0 MB. KB is cut to one decimal (5000 / 1024 = 4.88 gives 4.8), MB is cut
// to a whole number, and GB is rounded to two decimals (5000000000 gives 4.656, shown as 4.66).
TEST(GenlogSizeText, Units) {
    struct {
        std::uint64_t length;
        const char* text;
    } cases[] = {
        {0, "0 BYTE"},        {1, "1 BYTE"},         {999, "999 BYTE"},          {1000, "0.9 KB"},
        {5000, "4.8 KB"},     {999999, "976.5 KB"},  {1000000, "0 MB"},          {5000000, "4 MB"},
        {999999999, "953 MB"}, {1000000000, "0.93 GB"}, {2000000000, "1.86 GB"}, {5000000000ULL, "4.66 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGeneralLogSize(c.length), c.text) << c.length;
}

// Only the leading part of a statement decides its kind, after comments and line breaks are
// skipped. An incomplete statement is not treated alike everywhere: a bare "insert" keeps its kind
// with no table, whereas a bare "use" or "create table (a int)" falls to Other.
TEST(GenlogStatementText, KindsAndTables) {
    using K = StatementKind;
    struct {
        const char* text;
        K kind;
        // Filled only when the statement names the database itself. Backticks are removed and
        // doubled ones halved, so `my``db` becomes my`db, and the dot inside `a.b` belongs to a
        // single table name.
        const char* database;
        // The first table the statement changes, under its real name. In "update items i join
        // stock s ... set s.n = 1, i.qty = 2" the first assignment goes to alias s, so the result
        // is stock although items is written first.
        const char* table;
    } cases[] = {
        {"USE `shop`", K::Use, "shop", ""},
        {"use shop", K::Use, "shop", ""},
        {"use `my``db`", K::Use, "my`db", ""},
        {"use", K::Other, "", ""},
        {"create table if not exists `db1`.`t1` (id int)", K::CreateTable, "db1", "t1"},
        {"CREATE TABLE Items (id INT)", K::CreateTable, "", "Items"},
        {"create table t(id int)", K::CreateTable, "", "t"},
        {"CREATE TEMPORARY TABLE tmp1 (a int)", K::CreateTable, "", "tmp1"},
        {"create or replace table r (a int)", K::CreateTable, "", "r"},
        {"CREATE\n\tTABLE\n\t`a b` (\n\tid int)", K::CreateTable, "", "a b"},
        {"create table db . t (a int)", K::CreateTable, "db", "t"},
        {"create table `a.b` (x int)", K::CreateTable, "", "a.b"},
        {"create table t like u", K::CreateTable, "", "t"},
        {"create database shop", K::Other, "", ""},
        {"create index i on t(a)", K::Other, "", ""},
        {"create table (a int)", K::Other, "", ""},
        {"create table `unterminated (a int)", K::Other, "", ""},
        {"insert into db2.t values (1)", K::Insert, "db2", "t"},
        {"insert into t values(1)", K::Insert, "", "t"},
        {"insert into t (a) values (1)", K::Insert, "", "t"},
        {"INSERT IGNORE INTO `T`(a) VALUES (1)", K::Insert, "", "T"},
        {"insert low_priority t set a=1", K::Insert, "", "t"},
        {"INSERT /*+ SET_VAR(sort_buffer_size = 16M) */ INTO t1 VALUES (2)", K::Insert, "", "t1"},
        {"insert\ninto\n\tt\nvalues (1)", K::Insert, "", "t"},
        {"insert", K::Insert, "", ""},
        {"delete from t", K::Delete, "", "t"},
        {"delete from t where id=1", K::Delete, "", "t"},
        {"DELETE QUICK IGNORE FROM `s`.`t` WHERE 1", K::Delete, "s", "t"},
        {"delete t1 from t1 join t2 on t1.a=t2.a where t2.b=1", K::Delete, "", "t1"},
        {"delete t1.* from t1, t2 where t1.a=t2.a", K::Delete, "", "t1"},
        {"update t set a=1 where id=2", K::Update, "", "t"},
        {"UPDATE LOW_PRIORITY `db`.`t` SET a=1", K::Update, "db", "t"},
        {"update\n\tt\n\tset a = 1", K::Update, "", "t"},
        {"-- note\nupdate t set a=1", K::Update, "", "t"},
        {"alter table t add c int", K::AlterTable, "", "t"},
        {"ALTER TABLE `s`.`t` DROP COLUMN c", K::AlterTable, "s", "t"},
        {"drop table t", K::DropTable, "", "t"},
        {"DROP TEMPORARY TABLE IF EXISTS `s`.`t`, u", K::DropTable, "s", "t"},
        {"drop database d", K::Other, "", ""},
        {"truncate t", K::Truncate, "", "t"},
        {"TRUNCATE TABLE s.t", K::Truncate, "s", "t"},
        {"rename table a to b, s.c to s.d", K::RenameTable, "", "a"},
        {"LOAD DATA LOCAL INFILE '/tmp/x.csv' REPLACE INTO TABLE `s`.`t` FIELDS TERMINATED BY ','", K::LoadData, "s", "t"},
        {"call refresh_totals(1)", K::Call, "", ""},
        {"CREATE DEFINER=`root`@`localhost` TRIGGER trg AFTER INSERT ON items FOR EACH ROW "
         "UPDATE stock SET n = n - 1 WHERE id = NEW.id", K::CreateTrigger, "", "items"},
        {"delete a from items as a where a.id = 3", K::Delete, "", "items"},
        {"DELETE FROM a USING items AS a JOIN t2 ON a.x = t2.x", K::Delete, "", "items"},
        {"update items i join stock s on i.id = s.id set s.n = 1, i.qty = 2", K::Update, "", "stock"},
        {"UPDATE items AS i SET i.qty = 2 WHERE i.id = 1", K::Update, "", "items"},
        {"alter table t rename to u", K::AlterTable, "", "t"},
        {"commit", K::Other, "", ""},
        {"select 1", K::Other, "", ""},
        {"replace into t values (1)", K::Replace, "", "t"},
        {"REPLACE LOW_PRIORITY INTO db.t SET a=1", K::Replace, "db", "t"},
        {"(select 1)", K::Other, "", ""},
        {"insert2 into t values(1)", K::Other, "", ""},
        {"", K::Other, "", ""},
    };
    for (const auto& c : cases) {
        StatementTarget t = ClassifyStatementText(c.text);
        EXPECT_EQ(t.m_kind, c.kind) << c.text;
        EXPECT_EQ(t.m_strDatabase, c.database) << c.text;
        EXPECT_EQ(t.m_strTable, c.table) << c.text;
    }
    // Every table a statement changes or moves, with the new names of a RENAME
    using N = std::vector<TableName>;
    const StatementTarget multi = ClassifyStatementText("update items i join stock s on i.id = s.id set s.n = 1, i.qty = 2, "
                                                        "total = 3 where i.id > (select max(id) from old)");
    EXPECT_TRUE(multi.m_bMultiTable);
    // Changed tables follow the order of the SET assignments, s before i, while m_arrReferenced
    // follows the order of the join. The table read in the subquery, old, is in neither list.
    EXPECT_EQ(multi.m_arrTables, (N{{"", "stock"}, {"", "items"}}));
    // A column without a prefix could belong to either joined table, so its name is kept apart
    // instead of being credited to one.
    EXPECT_EQ(multi.m_arrUnqualifiedSet, std::vector<std::string>{"total"});
    EXPECT_EQ(multi.m_arrReferenced, (N{{"", "items"}, {"", "stock"}}));
    EXPECT_EQ(ClassifyStatementText("delete t1, t2 from t1 inner join t2 where t1.a = t2.a").m_arrTables,
              (N{{"", "t1"}, {"", "t2"}}));
    // Naming the target by its alias does not make a delete multi-table; it has one target and one
    // source.
    EXPECT_FALSE(ClassifyStatementText("delete a from items as a where a.id = 3").m_bMultiTable);
    const StatementTarget renamed = ClassifyStatementText("RENAME TABLE a TO b, s.c TO s.d");
    // The old and new names are parallel lists: index 0 pairs a with b, index 1 pairs s.c with
    // s.d.
    EXPECT_EQ(renamed.m_arrTables, (N{{"", "a"}, {"s", "c"}}));
    EXPECT_EQ(renamed.m_arrRenamedTo, (N{{"", "b"}, {"s", "d"}}));
    // The rename is found behind another clause and past the optional "as"; the next check makes
    // sure that renaming a column is not mistaken for it.
    EXPECT_EQ(ClassifyStatementText("alter table t add c int, rename as s.u").m_arrRenamedTo, (N{{"s", "u"}}));
    EXPECT_TRUE(ClassifyStatementText("alter table t rename column a to b").m_arrRenamedTo.empty());
    const StatementTarget trigger = ClassifyStatementText(
        "create trigger t1 before insert on items for each row begin insert into log (x) values (new.x); "
        "update totals set n = n + 1; delete from stale where id = new.id; end");
    EXPECT_EQ(trigger.m_strTriggerEvent, "insert");
    // The trigger's own table comes first, then those its body changes in the order of the
    // statements. The trigger's name, t1, is not among them.
    EXPECT_EQ(trigger.m_arrTables, (N{{"", "items"}, {"", "log"}, {"", "totals"}, {"", "stale"}}));
    const StatementTarget like = ClassifyStatementText("create table if not exists copy like shop.items");
    EXPECT_TRUE(like.m_bIfNotExists);
    // The copied table is kept apart from the created one, with the database it was written with.
    EXPECT_EQ(like.m_like, (TableName{"shop", "items"}));
    EXPECT_EQ(ClassifyStatementText("INSERT into t values(1)").m_strKindWord, "insert");
    // The first word is given in lower case even for a statement such as select, whose kind is
    // only Other.
    EXPECT_EQ(ClassifyStatementText("  Select 1").m_strKindWord, "select");
}

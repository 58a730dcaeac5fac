// The replay against the real server: the same statements run on the test MariaDB server and replayed in each
// half of the engine leave the same rows. One case per kind of condition, each on rows whose values hold the
// characters that cut texts (commas, quotes, parentheses, backslashes), NULLs and negative numbers.
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "ReplayHarness.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"

namespace velquor::test {
namespace {

// One table's worth of work. The statements run in order on the same table, so each one meets the
// rows the earlier ones left, and moving or removing one changes what the later ones test. The
// name becomes part of the test's name, and the two log tests further down also use it to pick
// cases.
struct Case {
    const char* name;
    std::vector<std::string> statements;
    // the table and its first rows, when not t and its seed
    const char* create = nullptr;
    // Read only when create is set. With create null the case gets kSeed, and rows given here
    // would be ignored.
    std::vector<std::string> seed = {};
};

// The definition for the cases that bring none of their own, and for both tests that read the
// server's logs.
const char* const kCreate =
    "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), qty INT, price DECIMAL(8,2), d DATE)";
// The cases address these rows by id, so the order and number of rows matter. The first INSERT
// takes ids 1 to 6, the explicit 20 moves the counter so that the SET form gets 21, the NULL and
// the 0 both ask for a new id and get 22 and 23, and the last three rows get 24 to 26. Several
// values are stored in another form than written: 0x10 as 16, 1e1 as 10.00, 99.999 as 100.00,
// '19-3-5' as 2019-03-05.
const std::vector<std::string> kSeed = {
    "INSERT INTO t (name, qty, price, d) VALUES ('Ann', 5, 10.25, '2020-01-15'), ('Bob', 10, 3, '2020-03-31'), "
    "('O''Brien, Jr.', 120, 10.26, '2021-07-04'), ('it\\'s (x)', 9, 0.5, '19-3-5'), (NULL, -3, -1.5, NULL), "
    "('george', 0, 99.999, '2020-12-31')",
    "insert into t values (20, 'Zed', 7, 1e1, 20200229)",
    "INSERT INTO `t` SET name = 'Set, form', qty = 0x10, price = -0.001",
    "INSERT INTO t (id, name, qty) VALUES (NULL, \"dq \"\" and ' , )\", 3), (0, 'back\\\\slash', 4)",
    "INSERT INTO t (name, qty, price) VALUES ('100% sure', 1, 2), ('100x sure', 2, 3), ('under_score', 3, 4)",
};

// Two unique keys, so one new row can collide with two old ones, and a code without a default, so
// an INSERT that leaves it out is refused in strict mode while the other columns fill themselves.
const char* const kKeyed =
    "CREATE TABLE k (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, code CHAR(4) NOT NULL, "
    "name VARCHAR(20) NOT NULL DEFAULT 'none', qty SMALLINT UNSIGNED DEFAULT 5, big BIGINT UNSIGNED, "
    "tiny TINYINT DEFAULT -5, price DECIMAL(6,2) DEFAULT '1.50', d DATE DEFAULT '2019-09-09', "
    "e ENUM('low','medium','high') DEFAULT 'medium', UNIQUE KEY by_code (code))";
// The rows take ids 1 and 2, which the cases count on. In "replace", code 'b' moves from id 2 to
// id 3, 'z' takes 4, and the last REPLACE of (1, 'b') meets id 1 by primary key and id 3 by code,
// so both go and one row comes. In "auto increment", 'c' takes 3, 'd' 100, 'e' 50 once 100 is
// deleted, and 'f' 51, because a counter of 2 is raised past the largest id.
const std::vector<std::string> kKeyedSeed = {"INSERT INTO k (code, name) VALUES ('a', 'Ann'), ('b', 'Bob')"};

// Texts under the collations the columns name or take by default (here latin1_swedish_ci: accents and case
// ignored but for Å, Ä, Ö; a trailing blank ignored), latin1_bin, a NO PAD one and utf8mb4_general_ci, in
// conditions, LIKE and unique keys; dates and times against literals written short, as numbers, or zero.
const char* const kCollated =
    "CREATE TABLE k (id INT PRIMARY KEY, name VARCHAR(20), cs VARCHAR(20) COLLATE latin1_bin, "
    "np VARCHAR(20) COLLATE latin1_swedish_nopad_ci, u VARCHAR(20) CHARACTER SET utf8mb4, ch CHAR(5), d DATE, "
    "dt DATETIME(2), tm TIME, UNIQUE KEY by_name (name)) DEFAULT CHARSET=latin1";
// The accented letters are written as UTF-8 bytes. The literal is split between \xBC and "ber"
// because a hexadecimal escape in C++ takes every hexadecimal digit that follows, and b and e are
// such digits; joined, the escape would swallow them.
const std::vector<std::string> kCollatedSeed = {
    "INSERT INTO k VALUES (1, 'Jos\xC3\xA9', 'Jos\xC3\xA9', 'x', '\xC3\x84rlig', 'ab', '2024-01-05', "
    "'2024-01-05 10:00:00.50', '10:00:00'), (2, 'Bob', 'Bob', 'x ', '\xC3\xBC" "ber', 'AB ', '0000-00-00', "
    "'0000-00-00 00:00:00', '-00:30:00'), (3, '\xC3\x85sa', '\xC3\xA5sa', 'X', 'Orn', 'x', '2024-1-6', "
    "20240106000000, '838:59:59')"};

// Texts under the Unicode Collation Algorithm collations and the other latin1 ones: ß weighs as ss and Æ as AE
// under utf8mb4_unicode_ci (so 'strasse' finds 'Straße' and a unique key refuses 'STRASSE'), every character
// beyond the plane alike there, while utf8mb4_unicode_520_ci tells them apart; latin1_german1_ci weighs ü as u,
// latin1_general_ci keeps accents apart, latin1_bin orders the bytes.
const char* const kUnicodeCollated =
    "CREATE TABLE k (id INT PRIMARY KEY, name VARCHAR(20) COLLATE utf8mb4_unicode_ci, "
    "n5 VARCHAR(20) COLLATE utf8mb4_unicode_520_ci, g1 VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_german1_ci, "
    "lg VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_general_ci, lb VARCHAR(20) CHARACTER SET latin1 COLLATE "
    "latin1_bin, ch CHAR(5), UNIQUE KEY by_name (name), UNIQUE KEY by_n5 (n5))";
// Split after \x9F and \x8B for the same reason as above: e and b would be read as part of the
// escape. Row 2 holds one emoji in both unique columns, so the case's other emoji is a duplicate
// in name but a new value in n5. Row 3 has a zero width space between a and b in n5, which the
// condition n5 = 'AB' is tried against.
const std::vector<std::string> kUnicodeCollatedSeed = {
    "INSERT INTO k VALUES (1, 'Stra\xC3\x9F" "e', '\xC3\x86sir', 'M\xC3\xBCller', 'caf\xC3\xA9', '\xE2\x82\xAC', 'a'), "
    "(2, '\xF0\x9F\x98\x80', '\xF0\x9F\x98\x80', 'Ole', 'cafe', 'z', 'b'), (3, 'ab', 'a\xE2\x80\x8B" "b', 'x', 'y', 'e', 'c')"};

// A table as a dump writes it: a foreign key and a check under CONSTRAINT, an ENUM that may not be NULL and has no
// default (its first member), ON UPDATE CURRENT_TIMESTAMP (the statement's time on a row an UPDATE changes, not on
// one it leaves as it was or sets itself), options in an executable comment
const char* const kDumped =
    "CREATE TABLE `k` (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `parent` int(11) DEFAULT NULL,\n"
    "  `st` enum('new','paid') NOT NULL,\n"
    "  `changed` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),\n"
    "  `note` varchar(10) DEFAULT NULL,\n  PRIMARY KEY (`id`),\n  KEY `parent` (`parent`),\n"
    "  CONSTRAINT `k_ibfk_1` FOREIGN KEY (`parent`) REFERENCES `k` (`id`),\n"
    "  CONSTRAINT `not_bad` CHECK (`note` <> 'bad')\n) /*!50100 ENGINE=InnoDB */ AUTO_INCREMENT=3 DEFAULT CHARSET=latin1";
// The table starts its counter at 3, so the first row is id 3 and can be the parent of the next
// two, ids 4 and 5. Those two get a fixed old time in changed, so that an UPDATE that sets the
// current time shows, and one that must leave it alone shows as well.
const std::vector<std::string> kDumpedSeed = {
    "INSERT INTO k (note) VALUES ('a')",
    "INSERT INTO k (note, changed, parent) VALUES ('c', '2020-01-01 00:00:00', 3), ('d', '2020-01-01 00:00:00', 3)"};

// No expected rows are written here: the server's answer is the expectation. Seed vectors are
// copied in when this table is initialised, so they have to stand above it. Names must stay
// distinct after CaseName has rewritten them. Values are chosen so that a wrong reading shows: in
// "or and and" the first DELETE removes ids 1 and 2 because AND binds tighter, while grouping the
// OR first would remove only id 2, as Ann's qty is 5.
const std::vector<Case> kCases = {
    {"dumped definition", {"UPDATE k SET note = 'c' WHERE id = 4", "UPDATE k SET note = 'x' WHERE id = 5",
                           "UPDATE k SET note = 'y', changed = changed WHERE id = 4",
                           "INSERT INTO k (id, note) VALUES (4, 'w') ON DUPLICATE KEY UPDATE note = VALUES(note)",
                           "UPDATE k SET st = 'paid' WHERE id = 3", "INSERT INTO k (st) VALUES (2)"},
     kDumped, kDumpedSeed},
    {"equality", {"DELETE FROM t WHERE id = 2", "UPDATE t SET qty = 50 WHERE name = 'ANN'",
                  "DELETE FROM t WHERE name = 'O''Brien, Jr.'", "update t set name='a=b, c' where id=4",
                  "DELETE FROM t WHERE name = 'Ann  '", "UPDATE t SET price = 7 WHERE t.qty = -3"}},
    {"less than", {"DELETE FROM t WHERE qty < 5", "UPDATE t SET name = 'small' WHERE price <= 10.25",
                   "DELETE FROM t WHERE d < '2020-02-01'"}},
    {"greater than", {"DELETE FROM t WHERE qty > 100", "UPDATE t SET price = price + 1 WHERE qty >= 9",
                      "UPDATE t SET qty = qty - 1 WHERE d >= 20200301"}},
    {"or", {"DELETE FROM t WHERE id = 1 OR name = 'george'", "UPDATE t SET qty = qty * 2 WHERE id = 3 OR id = 4",
            "DELETE FROM t WHERE name = 'or' or qty = 16"}},
    {"or and and", {"DELETE FROM t WHERE id = 1 OR name = 'Bob' AND qty = 10",
                    "UPDATE t SET name = 'x' WHERE (qty = 9 OR qty = 120) AND price > 1",
                    "DELETE FROM t WHERE qty = 4 AND name = 'nobody' OR id = 21"}},
    {"in", {"DELETE FROM t WHERE id IN (1, 3, 99)", "UPDATE t SET qty = 1 WHERE name IN ('bob', 'it''s (x)')",
            "DELETE FROM t WHERE (id, qty) IN ((2, 1), (20, 7))", "UPDATE t SET price = 0 WHERE id NOT IN (21, 22, 23)"}},
    {"between", {"DELETE FROM t WHERE qty BETWEEN 5 AND 10",
                 "UPDATE t SET qty = 0 WHERE d BETWEEN '2020-01-01' AND '2020-12-31'",
                 "DELETE FROM t WHERE price NOT BETWEEN -1 AND 3"}},
    // Ranges of the primary key, read through its order: bounds that are decimals, strings, exponents, on either
    // side of the comparison, joined by AND and OR
    {"key ranges", {"DELETE FROM t WHERE id BETWEEN 2 AND 4", "UPDATE t SET qty = 0 WHERE id < 3 OR id > 20",
                    "DELETE FROM t WHERE id >= 22.5", "UPDATE t SET qty = 1 WHERE 22 > id AND id > -1e3",
                    "DELETE FROM t WHERE id <= '5' AND name IS NOT NULL",
                    "UPDATE t SET name = 'x' WHERE id BETWEEN '21' AND 100 OR id = 1",
                    "UPDATE t SET qty = 2 WHERE id > 1.5 AND id < 21.2", "DELETE FROM t WHERE id < NULL OR id > 1e30"}},
    {"or ranges", {"DELETE FROM t WHERE qty <= 0 OR qty >= 100",
                   "UPDATE t SET name = 'edge' WHERE id = 2 OR price >= 10.26 OR qty < 5",
                   "DELETE FROM t WHERE id = 20 OR d > '2020-12-01'"}},
    {"like", {"DELETE FROM t WHERE name LIKE 'b%'", "DELETE FROM t WHERE name LIKE '%, jr_'",
              "DELETE FROM t WHERE name LIKE '100\\%%'", "DELETE FROM t WHERE name LIKE 'under\\_score'",
              "DELETE FROM t WHERE name LIKE '%#_%' ESCAPE '#'"}},
    {"no where", {"UPDATE t SET qty = 7", "DELETE FROM t WHERE id = 1", "UPDATE t SET price = NULL, qty = qty + 1",
                  "DELETE FROM t", "INSERT INTO t (name) VALUES ('after')"}},
    {"update with like", {"UPDATE t SET price = 1.5 WHERE name LIKE '%o%'",
                          "UPDATE t SET name = 'k' WHERE name LIKE '_ob'", "UPDATE t SET qty = 2 WHERE name NOT LIKE '%e%'"}},
    {"null", {"INSERT INTO t VALUES ()", "INSERT INTO t () VALUES (), ()", "DELETE FROM t WHERE name IS NULL", "UPDATE t SET d = NULL WHERE qty = 0",
              "UPDATE t SET qty = 99 WHERE d IS NOT NULL AND name <> 'Ann'", "DELETE FROM t WHERE d <=> NULL"}},
    {"refused by the server", {"INSERT INTO t (qty) VALUES ('abc')", "UPDATE t SET d = '2019-02-30' WHERE id = 1",
                               "INSERT INTO t (nosuch) VALUES (1)", "INSERT INTO t (qty) VALUES (1), (2, 3)",
                               "UPDATE t SET qty = 2147483648 WHERE id = 2", "INSERT INTO t (name) VALUES ('ok')"}},
    {"limit and order", {"DELETE FROM t WHERE qty = 5 LIMIT 1", "UPDATE t SET qty = 8 WHERE id = 2 ORDER BY id LIMIT 5"}},
    // The counter moved by ALTER TABLE ... AUTO_INCREMENT (below the current value too, never below the largest
    // id a row holds) and started again by TRUNCATE
    {"auto increment", {"INSERT INTO k (code) VALUES ('c')", "ALTER TABLE k AUTO_INCREMENT = 100",
                        "INSERT INTO k (code) VALUES ('d')", "DELETE FROM k WHERE id = 100",
                        "ALTER TABLE k AUTO_INCREMENT = 50, ENGINE = InnoDB", "INSERT INTO k (code) VALUES ('e')",
                        "ALTER TABLE k AUTO_INCREMENT = 2", "INSERT INTO k (code) VALUES ('f')",
                        "ALTER TABLE k ADD INDEX by_name (name)", "ALTER TABLE k ADD UNIQUE KEY u (name)",
                        "ALTER TABLE k ADD UNIQUE KEY u2 (name, code)", "INSERT INTO k (code, name) VALUES ('g', 'Ann')",
                        "TRUNCATE TABLE k", "INSERT INTO k (code) VALUES ('h')"}, kKeyed, kKeyedSeed},
    // What strict mode refuses IGNORE stores as the nearest value the column holds; a text longer than its
    // CHAR or VARCHAR is refused without IGNORE (blanks past the length are cut)
    {"ignore clips", {"INSERT IGNORE INTO k (code, qty, tiny, price, d, e, name) VALUES ('c', 70000, -300, 12345.678, "
                      "'2020-02-30', 'huge', 'a name far too long for it'), ('d', -1, '12abc', 'x', 'nope', 2, NULL)",
                      "UPDATE IGNORE k SET qty = qty + 65535, tiny = 'zz', big = -5 WHERE code = 'c'",
                      "INSERT INTO k (code) VALUES ('toolong')", "INSERT INTO k (code, name) VALUES ('ok', 'ab    ')",
                      "INSERT INTO k (code, name) VALUES ('no', 'abcdefghijklmnopqrstuvwxyz')",
                      "INSERT IGNORE INTO k (code) VALUES ('cut to four')"}, kKeyed, kKeyedSeed},
    // A table with defaults, unsigned columns and a unique key besides the primary one
    {"defaults", {"INSERT INTO k (code) VALUES ('c')", "INSERT INTO k SET code = 'd', qty = 7",
                  "INSERT INTO k (code, name, tiny) VALUES ('e', 'named', DEFAULT)", "INSERT INTO k () VALUES ()",
                  "INSERT INTO k (code, price) VALUES ('f', NULL)"}, kKeyed, kKeyedSeed},
    {"unsigned maxima", {"INSERT INTO k (code, qty, big) VALUES ('m', 65535, 18446744073709551615)",
                         "UPDATE k SET qty = 65535 WHERE code = 'a'", "INSERT INTO k (code, qty) VALUES ('n', 65536)",
                         "INSERT INTO k (code, qty) VALUES ('o', -1)", "INSERT INTO k (code, tiny) VALUES ('p', 127)",
                         "INSERT INTO k (code) VALUES ('q')"}, kKeyed, kKeyedSeed},
    {"replace", {"REPLACE INTO k (id, code, name) VALUES (1, 'a', 'again')",
                 "REPLACE INTO k (code, name) VALUES ('b', 'by code')", "REPLACE INTO k SET code = 'z'",
                 "REPLACE INTO k (id, code) VALUES (1, 'b')"}, kKeyed, kKeyedSeed},
    {"ignore", {"INSERT IGNORE INTO k (code) VALUES ('a'), ('g')", "INSERT IGNORE INTO k (id, code) VALUES (1, 'r')",
                "INSERT IGNORE INTO k (code, name) VALUES ('h', 'kept')"}, kKeyed, kKeyedSeed},
    {"on duplicate key update", {"INSERT INTO k (code, qty) VALUES ('a', 3) ON DUPLICATE KEY UPDATE qty = qty + 1",
                                 "INSERT INTO k (code, name) VALUES ('s', 'new') ON DUPLICATE KEY UPDATE name = 'upd'",
                                 "INSERT INTO k (code, qty) VALUES ('b', 9) ON DUPLICATE KEY UPDATE qty = VALUES(qty)",
                                 "INSERT INTO k (id, code) VALUES (1, 'x') ON DUPLICATE KEY UPDATE name = 'by id'"},
     kKeyed, kKeyedSeed},
    {"duplicate key", {"INSERT INTO k (code) VALUES ('a')", "UPDATE k SET code = 'a' WHERE code = 'b'",
                       "INSERT INTO k (code, name) VALUES ('i', 'after')"}, kKeyed, kKeyedSeed},
    {"collations", {"UPDATE k SET ch = 'j' WHERE name = 'jose'", "UPDATE k SET ch = 'c' WHERE cs = 'bob'",
                    "UPDATE k SET ch = 'C' WHERE cs = 'Bob  '", "UPDATE k SET ch = 'n' WHERE np = 'x'",
                    "UPDATE k SET ch = 'u' WHERE u = 'arlig'", "UPDATE k SET ch = 'v' WHERE u = 'UBER'",
                    "UPDATE k SET ch = 'o' WHERE u = '\xC3\x96rn'", "UPDATE k SET ch = 'a' WHERE name = 'ASA'",
                    "UPDATE k SET ch = 'b' WHERE name = '\xC3\xA5SA '", "UPDATE k SET ch = 'l' WHERE name LIKE 'jos%'",
                    "UPDATE k SET ch = 'm' WHERE cs LIKE 'jos%'", "UPDATE k SET ch = 'p' WHERE ch = 'J'",
                    "UPDATE k SET ch = 'q' WHERE name > 'Z'", "UPDATE k SET ch = 'r' WHERE np < 'x '",
                    "INSERT INTO k (id, name) VALUES (4, 'JOSE')", "INSERT INTO k (id, name) VALUES (5, 'bob  ')",
                    "INSERT INTO k (id, name) VALUES (6, '\xC3\xA4sa')", "DELETE FROM k WHERE np = 'X'"},
     kCollated, kCollatedSeed},
    {"dates and times", {"UPDATE k SET ch = 'd' WHERE d = '2024-1-5'", "UPDATE k SET ch = 'e' WHERE d = 20240106",
                         "UPDATE k SET ch = 'z' WHERE d = '0000-00-00'", "UPDATE k SET ch = 'f' WHERE d = '24-01-05'",
                         "UPDATE k SET ch = 'g' WHERE dt = '2024-1-5 10:0:0.5'",
                         "UPDATE k SET ch = 'h' WHERE dt > '2024-01-05 10:00:00'",
                         "UPDATE k SET ch = 'i' WHERE dt = '0000-00-00'", "UPDATE k SET ch = 'k' WHERE d = '2024-01-05 00:00:01'",
                         "UPDATE k SET ch = 't' WHERE tm < '0:0:0'", "UPDATE k SET ch = 's' WHERE tm = '838:59:59'",
                         "UPDATE k SET ch = 'w' WHERE tm = 100000", "UPDATE k SET ch = 'y' WHERE dt BETWEEN 20240105 AND '2024-01-06'",
                         "DELETE FROM k WHERE d < '2024-01-06' AND d > '0000-00-00'"},
     kCollated, kCollatedSeed},
    {"unicode collations", {"UPDATE k SET ch = 's' WHERE name = 'strasse'", "UPDATE k SET ch = 'e' WHERE n5 = 'AESIR'",
                            "INSERT INTO k (id, name) VALUES (4, 'STRASSE')",
                            "INSERT INTO k (id, name) VALUES (5, '\xF0\x9F\x98\x81')",
                            "INSERT INTO k (id, name, n5) VALUES (6, 'u1', '\xF0\x9F\x98\x81')",
                            "UPDATE k SET ch = 'm' WHERE g1 = 'muller'", "UPDATE k SET ch = 'f' WHERE lg = 'CAFE'",
                            "UPDATE k SET ch = 'l' WHERE name LIKE 'stra_e'", "UPDATE k SET ch = 'w' WHERE lb < 'e'",
                            "UPDATE k SET ch = 'n' WHERE n5 = 'AB'", "UPDATE k SET ch = 'p' WHERE name > 'STRASSD'",
                            "DELETE FROM k WHERE name = 'STRASSE '"},
     kUnicodeCollated, kUnicodeCollatedSeed},
    {"expressions", {"UPDATE k SET name = CONCAT(name, '-', code) WHERE code = 'a'", "UPDATE k SET name = UPPER(name)",
                     "UPDATE k SET name = LOWER(CONCAT('X', code)) WHERE id = 2", "UPDATE k SET big = IFNULL(big, 7)",
                     "UPDATE k SET price = COALESCE(NULL, price * 2 + 1)",
                     "INSERT INTO k (code, qty, price) VALUES (CONCAT('u', 1), 2 * 3 + 1, 10 / 4)",
                     "UPDATE k SET qty = qty - 1, tiny = tiny * -2", "UPDATE k SET name = IFNULL(NULL, 'none')"},
     kKeyed, kKeyedSeed},
};

// Holds no state of its own: the parameter carries the case and the half of the engine, and each
// run of the body builds its own server object and replay, so cases do not depend on one another.
class ReplayAgainstServer : public ::testing::TestWithParam<std::tuple<Case, ReplayRun::Half>> {};

// Runs server and replay in lock step and compares after every statement, seed included, so the
// first failure names the statement where the two part. The checks do not stop the test, and a
// difference usually carries on into later statements, so read the first message before the
// others.
TEST_P(ReplayAgainstServer, LeavesTheRowsTheServerHas) {
    // The macro brings the name s into scope for the lines below, so it has to come first.
    VELQUOR_REQUIRE_SERVER(s);
    const auto& [c, half] = GetParam();
    ReferenceServer server(s);
    std::string err;
    // A case with its own definition must call its table k, because the name is not read from the
    // CREATE text but follows from create being set.
    const std::string create = c.create ? c.create : kCreate, table = c.create ? "k" : "t";
    ASSERT_TRUE(server.Run(create, &err)) << err;
    ReplayRun run(half);
    // Has to follow the CREATE on the server, since the definition is taken from the table there.
    // This test then replays the CREATE as well, which the others in this file do not: their
    // replay starts from what DefineFrom gives it.
    run.DefineFrom(server, table);
    run.Replay(create);
    // A copy, because the case's statements are appended and kSeed is a constant the other tests
    // use too. The seed goes through the same loop, so a seed row replayed wrongly is reported at
    // its own INSERT and not blamed on a condition.
    std::vector<std::string> all = c.create ? c.seed : kSeed;
    all.insert(all.end(), c.statements.begin(), c.statements.end());
    for (const std::string& stmt : all) {
        std::string why;
        // The server's verdict picks which expectation holds: a statement it accepts must replay
        // without a problem, one it refuses must leave a problem text.
        const bool accepted = server.Run(stmt, &why);
        run.Replay(stmt);
        // The problem is read after each replay and must belong to that statement alone. In
        // "refused by the server" the closing INSERT of 'ok' is accepted after a row of refusals,
        // so a text left over from the one before would fail it.
        if (accepted)
            EXPECT_EQ(run.engine->Replay().m_strReplayProblem, "") << stmt;
        else
            EXPECT_NE(run.engine->Replay().m_strReplayProblem, "") << stmt << " (the server said: " << why << ")";
        // Both sides are sorted because a SELECT without ORDER BY promises no order; a row stored
        // twice still counts twice. The comparison is made after refused statements too, which
        // catches a replay that reports the problem but has already changed some of the rows.
        EXPECT_EQ(Sorted(run.Current()), Sorted(server.Select(table))) << "after " << stmt;
    }
}

// Builds the name GoogleTest shows for one parameter, such as or_and_and_binlog. The suffix keeps
// the two halves of a case apart, as names within a suite must be unique.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, ReplayRun::Half>>& info) {
    std::string n = std::get<0>(info.param).name;
    // GoogleTest takes only letters, digits and underscores in these names, so blanks become
    // underscores. The cast is needed because isalnum is undefined for negative values other than
    // EOF, and a plain char may be negative.
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n + (std::get<1>(info.param) == ReplayRun::Half::Binlog ? "_binlog" : "_genlog");
}

// Combine pairs every case with both halves, so a case added to kCases is tested in the binary-log
// and the general-log half without further changes here.
INSTANTIATE_TEST_SUITE_P(Conditions, ReplayAgainstServer,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(ReplayRun::Half::Binlog, ReplayRun::Half::Genlog)),
                         CaseName);

// Conditions on columns whose type decides how a value compares: FLOAT against a decimal literal, dates against
// shorter or longer literals, TIME with negative and long values, ENUM and CHAR, text against numbers, YEAR.
const char* const kTypedCreate =
    "CREATE TABLE w (id INT PRIMARY KEY, f FLOAT, db DOUBLE, dt DATETIME, tm TIME, e ENUM('Red','Green'), "
    "vc VARCHAR(10), ch CHAR(3), dc DECIMAL(6,3), yr YEAR)";
// The first statement fills the table, so it is compared like the others. The rows separate
// comparisons that look alike: 0.1 stored in a FLOAT is not the double 0.1, so f = 0.1 finds
// nothing while db = 0.1 finds row 1. As a text '100:00:00' sorts before '99:00:00', but as a TIME
// it is larger, so row 4 is deleted. The '69' in yr is stored as 2069, the number a later
// condition looks for.
const std::vector<std::string> kTypedStatements = {
    "INSERT INTO w VALUES (1, 0.1, 0.1, '2020-01-01 10:00:00', '10:00:00', 'Red', 'abc', 'ab', 1.5, 2020), "
    "(2, 1.5, 2.5, '2020-01-02', '-01:00:00', 'Green', '10abc', 'x', -2.25, 1999), "
    "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
    "(4, 3, 3, '2020-1-1 9:5:0', '100:00:00', 2, '', 'x  ', 0, 2000), "
    "(5, -0.5, 1e-3, 20200101000000, '1 01:00:00', 'red', '0', 'y', 12.3456, '69')",
    "DELETE FROM w WHERE f = 0.1",
    "UPDATE w SET vc = 'one' WHERE db = 0.1",
    "UPDATE w SET e = 'green' WHERE tm < '00:00:00'",
    "UPDATE w SET yr = 70 WHERE vc = 10",
    "UPDATE w SET dc = dc * 2 WHERE e = 'RED'",
    "DELETE FROM w WHERE tm > '99:00:00'",
    "UPDATE w SET f = f + 1 WHERE f IS NOT NULL",
    "UPDATE w SET ch = 'z' WHERE ch = 'x'",
    "DELETE FROM w WHERE dt = '2020-01-02'",
    "UPDATE w SET vc = 'n' WHERE yr = 2069 OR vc = 0",
    "UPDATE w SET vc = 'm' WHERE id = 5 AND vc = 0",
    "DELETE FROM w WHERE id = '1x'",
    "UPDATE w SET vc = 'p' WHERE dc = '24.6'",
    "UPDATE w SET vc = 'q' WHERE yr = '2020x'",
    "DELETE FROM w WHERE dt BETWEEN '2020-01-01' AND '2020-01-01 09:30:00'",
};

// Numbers on both sides of what a cell keeps as a plain number (18 digits): unsigned BIGINT at its top, DECIMAL
// with more digits and decimals than a literal, literals with other scales, exponents, signs and blanks, a
// hexadecimal literal, FLOAT at its range's edge.
const char* const kNumbersCreate =
    "CREATE TABLE nb (id INT PRIMARY KEY, big BIGINT UNSIGNED, d DECIMAL(30,10), n INT, fl FLOAT)";
// Each step builds on the last. Row 1 reaches 2147483647, the top of INT, so the next UPDATE,
// adding 10 to rows 1 and 3, overflows and must be refused with row 3 unchanged too. In row 5 big
// goes from 12 to 13, 14 and 15, each condition finding the value just written, the last through
// 0x0E, which is 14. The literal 99999999.990 must equal the stored 99999999.99 despite its other
// scale, while 12.30000000000000000001 must not equal 12.3.
const std::vector<std::string> kNumberStatements = {
    "INSERT INTO nb VALUES (1, 18446744073709551615, 12345678901234567890.0123456789, 2147483646, 0.5), "
    "(2, 999999999999999999, 99999999.99, -5, 1.5), (3, 1000000000000000000, 0.0000000001, 0, 0), "
    "(4, 0, -0.5, 7, 3.4e38), (5, 12, 12.3, 12, 12)",
    "UPDATE nb SET n = n + 1 WHERE big = 18446744073709551615",
    "UPDATE nb SET n = n + 10 WHERE big > 999999999999999999",
    "UPDATE nb SET n = n - 10 WHERE big >= 1e18 AND id > 1",
    "UPDATE nb SET n = n + 100 WHERE d = 99999999.990",
    "UPDATE nb SET n = n - 1 WHERE d < 0.00000000010000001",
    "UPDATE nb SET n = n * 2 WHERE d > 12345678901234567890",
    "UPDATE nb SET n = 0 WHERE d = 12.30000000000000000001",
    "UPDATE nb SET n = n + 3 WHERE d BETWEEN -1 AND 12.3",
    "UPDATE nb SET big = 13 WHERE big = ' 12'",
    "UPDATE nb SET big = 14 WHERE big = '+13'",
    "UPDATE nb SET big = 15 WHERE big = 0x0E",
    "UPDATE nb SET n = n + 1 WHERE n BETWEEN -5 AND 12.5",
    "UPDATE nb SET n = 1 WHERE fl > 3e38",
    "UPDATE nb SET n = 2 WHERE fl = 12",
    "UPDATE nb SET n = 4 WHERE fl >= 1.5 AND fl < 1.5000001",
    "DELETE FROM nb WHERE d = '-0.50'",
    "DELETE FROM nb WHERE n = -4.0",
};

// Unlike Case it names its table itself, and it has no separate seed: the rows come with the first
// statement. The struct owns nothing. Its pointers refer to constants of this file, so copying it
// into a test parameter is cheap and the vectors outlive it.
struct TypedCase {
    const char* name;
    const char* create;
    const char* table;
    const std::vector<std::string>* statements;
};
// For a new entry the table must be the one its CREATE defines, since DefineFrom and the
// comparison both look it up by that name.
const TypedCase kTypedCases[] = {{"types", kTypedCreate, "w", &kTypedStatements},
                                 {"numbers", kNumbersCreate, "nb", &kNumberStatements}};

// A suite of its own because a parameterised GoogleTest fixture has one parameter type, and this
// one carries a TypedCase.
class TypedConditions : public ::testing::TestWithParam<std::tuple<TypedCase, ReplayRun::Half>> {};

// The same lock step as LeavesTheRowsTheServerHas, but the replay knows the table from DefineFrom
// alone, so the column types that decide the comparisons come from there and not from a replayed
// CREATE.
TEST_P(TypedConditions, CompareAsTheServerComparesTheColumnsType) {
    VELQUOR_REQUIRE_SERVER(s);
    const TypedCase& c = std::get<0>(GetParam());
    ReferenceServer server(s);
    std::string err;
    ASSERT_TRUE(server.Run(c.create, &err)) << err;
    ReplayRun run(std::get<1>(GetParam()));
    run.DefineFrom(server, c.table);
    for (const std::string& stmt : *c.statements) {
        std::string why;
        // Which statements are refused is not listed anywhere. Comparing a text such as 'abc' with
        // a number can be an error or a mere conversion depending on the server's mode, so the
        // server is asked each time.
        const bool accepted = server.Run(stmt, &why);
        run.Replay(stmt);
        if (accepted)
            EXPECT_EQ(run.engine->Replay().m_strReplayProblem, "") << stmt;
        else
            EXPECT_NE(run.engine->Replay().m_strReplayProblem, "") << stmt << " (the server said: " << why << ")";
        EXPECT_EQ(Sorted(run.Current()), Sorted(server.Select(c.table))) << "after " << stmt;
    }
}

INSTANTIATE_TEST_SUITE_P(Halves, TypedConditions,
                         ::testing::Combine(::testing::ValuesIn(kTypedCases),
                                            ::testing::Values(ReplayRun::Half::Binlog, ReplayRun::Half::Genlog)),
                         [](const auto& info) {
                             // No characters are replaced here, so the names in kTypedCases may
                             // hold only letters, digits and underscores.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == ReplayRun::Half::Binlog ? "_binlog" : "_genlog");
                         });

// The server's own general query log: the statements are cut from its lines (this connection's Query entries),
// handed over in lower case as the per-record driver hands them, with the log open at their recorded places.
TEST(ReplayFromTheGeneralLog, TheServersOwnLogReplaysToItsRows) {
    VELQUOR_REQUIRE_SERVER(s);
    // The path is opened by the test itself, so the server's log file must be readable from the
    // machine the test runs on. An unset and an empty variable both skip the test.
    const char* glog = std::getenv("VELQUOR_TEST_DB_GENERAL_LOG");
    if (!glog || !*glog) GTEST_SKIP() << "the test server keeps no general log";
    ReferenceServer server(s);
    std::string err;
    DbResult id;
    ASSERT_TRUE(server.Run("SELECT CONNECTION_ID()", &err, &id)) << err;
    // The log is shared by every connection to the server; this number is how the entries of this
    // one are told from the rest.
    const std::string thread = *id.m_rows.at(0).at(0);
    ASSERT_TRUE(server.Run(kCreate, &err)) << err;
    // The size after the CREATE has returned marks where the statements of interest begin, so the
    // older content of the log is never scanned.
    const std::uint64_t start = std::filesystem::file_size(glog);
    std::vector<std::string> statements = kSeed;
    // Cases are picked by name: renaming one would drop it from this test without a failure. A
    // picked case has to use table t, because only kCreate was run.
    for (const Case& c : kCases)
        if (std::string(c.name) == "equality" || std::string(c.name) == "or ranges" || std::string(c.name) == "update with like")
            statements.insert(statements.end(), c.statements.begin(), c.statements.end());
    // Every statement must be accepted here. The general log records a statement as it arrives,
    // whether or not it then succeeds, so a refused one would be cut out and replayed below, where
    // a problem counts as a failure.
    for (const std::string& stmt : statements) ASSERT_TRUE(server.Run(stmt, &err)) << stmt << ": " << err;

    // Entries: [time] TAB blanks thread-id blank command TAB argument; an argument runs to the end of its line
    const std::string bytes = ReadWholeFile(glog);
    // The three lists run in parallel: entry i of each describes the same statement, and that i is
    // later handed to the replay.
    std::vector<std::uint64_t> offsets;
    std::vector<std::int32_t> sizes;
    std::vector<std::string> texts;
    // Walks line by line; pos is always the start of a line. A last line without a line break ends
    // at the end of the file, and the step past it then ends the loop. A statement with a line
    // break in its text would be cut short, so the statements used here have none.
    for (std::size_t pos = start; pos < bytes.size();) {
        std::size_t eol = bytes.find('\n', pos);
        if (eol == std::string::npos) eol = bytes.size();
        const std::string line = bytes.substr(pos, eol - pos);
        const std::size_t tab = line.find('\t');
        // Skips the blanks and tabs before the thread id. In a line made of two tabs, three
        // blanks, then "12 Query", a tab and the statement, tab is 0, cmd is 5, the blank after
        // the id is at 7, the tab before the argument at 13, and the statement begins at 14.
        const std::size_t cmd = tab == std::string::npos ? std::string::npos : line.find_first_not_of("\t ", tab);
        if (cmd != std::string::npos) {
            const std::size_t blank = line.find(' ', cmd);
            const std::size_t arg = line.find('\t', cmd);
            // The id is compared as a whole, so thread 12 does not take the lines of thread 120.
            // Both positions are checked before use, as continuation lines of other entries need
            // not have them.
            if (blank != std::string::npos && arg != std::string::npos && line.substr(cmd, blank - cmd) == thread &&
                line.compare(blank + 1, 5, "Query") == 0) {
                const std::string text = line.substr(arg + 1);
                // The first word decides. A text without a blank gives npos, and substr then takes
                // all of it.
                const std::string kind = ToLowerAscii(text.substr(0, text.find(' ')));
                if (kind == "insert" || kind == "update" || kind == "delete") {
                    // Counted from the start of the file, not of the line, because it is used
                    // later to find the text in the opened log.
                    offsets.push_back(pos + arg + 1);
                    sizes.push_back(static_cast<std::int32_t>(text.size()));
                    texts.push_back(text);
                }
            }
        }
        pos = eol + 1;
    }
    // Proves the cutting before anything is replayed: same texts, same order, none missing.
    // Without it a wrong offset or a foreign line would show up as a puzzling difference in rows.
    ASSERT_EQ(texts, statements);

    ReplayRun run(ReplayRun::Half::Genlog);
    run.DefineFrom(server, "t");
    // The table the engine currently works on, in its general-log form; the run must be in the
    // Genlog half and the table defined before the places are filled in.
    GeneralLogInfo& t = *run.engine->m_pCurGenTable;
    t.m_arrStatementOffsets = offsets;
    t.m_arrStatementSizes = sizes;
    // The statements are handed over in lower case, yet the rows compared at the end hold names
    // such as 'Bob' in their own spelling. That spelling survives only in the log, at the offsets
    // and sizes just stored.
    ASSERT_TRUE(run.engine->m_fileLog.Open(glog));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string lowered = ToLowerAscii(texts[i]);
        // The word passed beside the text is the statement's kind, and i is the index into the
        // offsets and sizes, so the loop must follow the order in which they were collected.
        run.engine->Replay().ReplayLoggedStatement(run.request, lowered, lowered.substr(0, lowered.find(' ')),
                                                   static_cast<int>(t.m_arrColumnNames.size()), static_cast<int>(i), "",
                                                   0);
        EXPECT_EQ(run.engine->Replay().m_strReplayProblem, "") << texts[i];
    }
    // Rows are compared once, at the end: the server had run everything before the replay began,
    // so it has no intermediate state left to compare with.
    EXPECT_EQ(Sorted(run.Current()), Sorted(server.Select("t")));
}

// Reads four bytes, lowest first, starting from the highest so that each step shifts the earlier
// ones up: 2A 01 00 00 gives 0x12A, which is 298. The cast keeps a byte above 7F from being
// extended with its sign. The caller must make sure that at + 3 lies within the string, as the
// index is not checked.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The server's own binary log in STATEMENT format: the Query events of this test's database between two
// positions, cut by the events' sizes, are replayed in the binary-log half with the log open at their places.
TEST(ReplayFromTheBinaryLog, TheServersStatementEventsReplayToItsRows) {
    VELQUOR_REQUIRE_SERVER(s);
    const char* datadir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!datadir || !*datadir) GTEST_SKIP() << "the test server's data folder is not known";
    ReferenceServer server(s);
    std::string err;
    // Must come before the statements: in ROW format the server logs the changed rows instead of
    // the statement texts this test cuts out.
    ASSERT_TRUE(server.Run("SET SESSION binlog_format = 'STATEMENT'", &err)) << err;
    ASSERT_TRUE(server.Run(kCreate, &err)) << err;
    // Returns nothing because GoogleTest's ASSERT macros need a void function; file name and
    // position come back through the references. A server without a binary log gives no row and
    // fails here.
    auto masterStatus = [&](std::string& file, std::uint64_t& pos) {
        DbResult r;
        ASSERT_TRUE(server.Run("SHOW MASTER STATUS", &err, &r)) << err;
        ASSERT_FALSE(r.m_rows.empty());
        file = *r.m_rows[0][0];
        pos = std::stoull(*r.m_rows[0][1]);
    };
    std::string file, endFile;
    std::uint64_t start = 0, end = 0;
    // Asked after the CREATE, so the stretch of log to be read starts with the first seed
    // statement.
    masterStatus(file, start);
    std::vector<std::string> statements = kSeed;
    for (const Case& c : kCases)
        if (std::string(c.name) == "in" || std::string(c.name) == "between" || std::string(c.name) == "null")
            statements.insert(statements.end(), c.statements.begin(), c.statements.end());
    for (const std::string& stmt : statements) ASSERT_TRUE(server.Run(stmt, &err)) << stmt << ": " << err;
    masterStatus(endFile, end);
    // Positions count within one file. After a rotation start and end belong to different files
    // and the statements are spread over both, so there is nothing sound to compare.
    if (endFile != file) GTEST_SKIP() << "the binary log was rotated during the test";

    const std::filesystem::path path = std::filesystem::path(datadir) / file;
    const std::string bytes = ReadWholeFile(path);
    // The loop below indexes the bytes directly up to end, so the file as read must reach at least
    // that far.
    ASSERT_GE(bytes.size(), end);
    std::vector<std::uint64_t> offsets;
    std::vector<int> sizes;
    std::vector<std::string> texts;
    // Steps from event to event; 19 is the length of the header each event begins with, and the
    // loop stops when no full header fits before end.
    for (std::size_t pos = start; pos + 19 <= end;) {
        const std::uint32_t size = Le32(bytes, pos + 9);
        // An event cannot be shorter than its header. The check also keeps the loop moving, since
        // a size of 0 would leave pos where it is for ever.
        ASSERT_GE(size, 19u);
        if (static_cast<unsigned char>(bytes[pos + 4]) == 2) {  // a Query event
            const std::size_t post = pos + 19;
            const std::size_t dbLen = static_cast<unsigned char>(bytes[post + 8]);
            // Two bytes, lowest first. This length varies between events, so the database name and
            // the statement have no fixed place and must be reached through it.
            const std::size_t statusLen = static_cast<unsigned char>(bytes[post + 11]) |
                                          static_cast<std::size_t>(static_cast<unsigned char>(bytes[post + 12])) << 8;
            const std::string db = bytes.substr(post + 13 + statusLen, dbLen);
            // The extra 1 steps over the zero byte that ends the database name. With size 100,
            // statusLen 20 and dbLen 4, the name starts at pos + 52, the text at pos + 57 and the
            // checksum at pos + 96, which leaves a statement of 39 bytes.
            const std::size_t text = post + 13 + statusLen + dbLen + 1;
            const std::size_t stop = pos + size - 4;  // the CRC32 checksum
            // Both numbers are unsigned, so subtracting without the check would wrap to a huge
            // length when no text is left.
            const std::string stmt = text <= stop ? bytes.substr(text, stop - text) : std::string();
            const std::string kind = ToLowerAscii(stmt.substr(0, stmt.find(' ')));
            // The binary log covers the whole server, hence the test on the database. Transaction
            // marks such as BEGIN are Query events as well and fall out by their first word.
            if (db == server.Database() && (kind == "insert" || kind == "update" || kind == "delete")) {
                // In spite of the array's name this is where the statement's text begins, not the
                // event's header, and the size beside it is the text's length.
                offsets.push_back(text);
                sizes.push_back(static_cast<int>(stmt.size()));
                texts.push_back(stmt);
            }
        }
        pos += size;
    }
    // Also guards the cut at both ends: if the server wrote no checksums, each text would lack its
    // last four characters and the test would stop here.
    ASSERT_EQ(texts, statements);

    ReplayRun run(ReplayRun::Half::Binlog);
    run.DefineFrom(server, "t");
    BinLogInfo& t = *run.engine->m_pCurBinTable;
    t.m_arrEventOffsets = offsets;
    t.m_arrEventSizes = sizes;
    ASSERT_TRUE(run.engine->m_fileLog.Open(path));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Lowering ASCII letters leaves the number of bytes unchanged, so the stored size still
        // fits the text in the log.
        const std::string lowered = ToLowerAscii(texts[i]);
        run.engine->Replay().ReplayLoggedStatement(run.request, lowered, lowered.substr(0, lowered.find(' ')),
                                                   static_cast<int>(t.m_arrColumns.size()), static_cast<int>(i), "", 0);
        EXPECT_EQ(run.engine->Replay().m_strReplayProblem, "") << texts[i];
    }
    EXPECT_EQ(Sorted(run.Current()), Sorted(server.Select("t")));
}

}  // namespace
}  // namespace velquor::test

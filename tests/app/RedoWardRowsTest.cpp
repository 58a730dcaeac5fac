// Real MySQL 5.6.40 and 5.7.22 logs (tests/data/README.md, "offpage-prefix-keyless"), killed with every row only in
// the redo log: a row with two off-page columns, an UPDATE of a short value to 200 KB and a DELETE after an UPDATE of
// off-page values; a table without a key where one of two equal rows is deleted and one updated; a table whose
// primary key is a 12-character prefix of a column. The truth is the workload's SQL, and the rows a copy of each
// killed folder recovered when started again (the README's table): the saved statements, replayed into an empty copy
// of the schema, give those rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include "RedoPassTestSupport.h"
#include "ServerCheck.h"

namespace velquor::test {
namespace {
namespace fs = std::filesystem;

const char* const kArchives[] = {"mysql-5.6.40-offpage-prefix-keyless.tar.xz", "mysql-5.7.22-offpage-prefix-keyless.tar.xz"};

// The workload's long values: the first n characters of "<letter>000000,<letter>000001,...".
std::string Numbered(char letter, std::size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += Format("%c%06d,", letter, i);
    return s.substr(0, n);
}

std::string Hex(const std::string& bytes) {
    std::string out = "X'";
    for (unsigned char b : bytes) out += Format("%02X", b);
    return out + "'";
}

// A "Log Transaction" file's lines (kind and statement) of a table.
std::vector<std::pair<std::string, std::string>> Statements(const std::string& csv) {
    std::vector<std::pair<std::string, std::string>> out;
    auto rows = ParseCsv(csv);
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() >= 4) out.emplace_back(rows[i][0], rows[i][3]);
    return out;
}

// A "Log Record" file's rows, without the closing empty cell.
std::vector<std::vector<std::string>> Rows(const std::string& csv) {
    auto rows = ParseCsv(csv);
    if (!rows.empty()) rows.erase(rows.begin());
    for (auto& r : rows)
        if (!r.empty() && r.back().empty()) r.pop_back();
    return rows;
}

struct Saved {
    std::vector<std::pair<std::string, std::string>> statements;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines;
};

Saved Save(const fs::path& data, const std::string& table) {
    Saved s;
    for (const int layout : {kLayoutTransaction, kLayoutRecord}) {
        RecordingTarget target;
        ScanReal5717(data, target);
        const std::string csv = SaveRedoTableToCsv(target, "ward", table, layout, true);
        if (layout == kLayoutTransaction) s.statements = Statements(csv);
        else s.rows = Rows(csv);
        for (const std::string& l : target.LogLines()) s.lines.push_back(l);
        ResetApp();
    }
    return s;
}

void ExpectNoLoss(const Saved& s) {
    for (const std::string& line : s.lines) {
        EXPECT_EQ(line.find("could not be read"), std::string::npos) << line;
        EXPECT_EQ(line.find("not saved completely"), std::string::npos) << line;
        EXPECT_EQ(line.find("Not saved completely"), std::string::npos) << line;
    }
}

const std::string kIntoBlobs = "insert into `blobs`( `id` , `b` , `m` )  values  ( ";
const std::string kPrevBlobs = "Insert into `blobs`( `id` , `b` , `m` )  values  ( ";

// Two off-page columns of one row keep their own values: InnoDB stores the longer (m) first, so the log writes its
// BLOB pages before b's. The UPDATE of b from 100 bytes to 200 KB stores the new value off-page; the DELETE of row 3
// removes the row its UPDATE left (both values changed).
TEST(RedoWardRows, TwoOffPageColumnsOfARowKeepTheirOwnValuesThroughUpdateAndDelete) {
    const std::string b1 = Numbered('b', 8192), m1 = Numbered('m', 204800), u2 = Numbered('u', 204800), x2(100, 'x');
    const std::string d3 = Numbered('d', 9000), e3 = Numbered('e', 9000);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"INSERT", kIntoBlobs + "1 , " + Hex(b1) + " , '" + m1 + "' ) "},
        {"INSERT", kIntoBlobs + "2 , " + Hex(x2) + " , 'small' ) "},
        {"UPDATE", "UPDATE `blobs` set `b` = " + Hex(u2) + "   where `id` = 2 ; "},
        {"PREVIOUS VALUE", kPrevBlobs + "2 , " + Hex(x2) + " , 'small' )"},
        {"INSERT", kIntoBlobs + "3 , " + Hex(d3) + " , 'three' ) "},
        {"UPDATE", "UPDATE `blobs` set `b` = " + Hex(e3) + " , `m` = 'three after'   where `id` = 3 ; "},
        {"PREVIOUS VALUE", kPrevBlobs + "3 , " + Hex(d3) + " , 'three' )"},
        {"DELETE", "Delete from `blobs` where `id` = 3 ; "}};
    // The Log Record layout: an INSERT's row, an UPDATE's row after and then before, a DELETE's row before.
    const std::vector<std::vector<std::string>> rows = {{"1", b1, m1},          {"2", x2, "small"}, {"2", u2, "small"},
                                                        {"2", x2, "small"},     {"3", d3, "three"}, {"3", e3, "three after"},
                                                        {"3", d3, "three"},     {"3", e3, "three after"}};
    for (const char* archive : kArchives) {
        SCOPED_TRACE(archive);
        const fs::path* data = TestDataFolder(archive, "data");
        ASSERT_TRUE(data) << "the archive could not be extracted";
        const Saved s = Save(*data, "blobs");
        EXPECT_EQ(s.statements.size(), want.size());
        for (std::size_t i = 0; i < std::min(want.size(), s.statements.size()); ++i) {
            EXPECT_EQ(s.statements[i].first, want[i].first) << i;
            EXPECT_TRUE(s.statements[i].second == want[i].second) << i << ": " << s.statements[i].second.substr(0, 200);
        }
        EXPECT_EQ(s.rows.size(), rows.size());
        for (std::size_t i = 0; i < std::min(rows.size(), s.rows.size()); ++i) EXPECT_TRUE(s.rows[i] == rows[i]) << i;
        ExpectNoLoss(s);
    }
}

// A table without a key: its rows are named by all their values, and one of two equal rows deleted or updated is
// one row changed.
TEST(RedoWardRows, ARowOfATableWithoutAKeyIsChangedAloneWhereItsValuesMatchTwoRows) {
    const std::string into = "insert into `nokey`( `a` , `b` )  values  ( ";
    const std::vector<std::pair<std::string, std::string>> want = {
        {"INSERT", into + "5 , 'x' ) "},
        {"INSERT", into + "5 , 'x' ) "},
        {"INSERT", into + "6 , 'y' ) "},
        {"INSERT", into + "6 , 'y' ) "},
        {"INSERT", into + "7 , 'q' ) "},
        {"DELETE", "Delete from `nokey` where `a` = 5 and `b` = 'x' LIMIT 1 ; "},
        {"UPDATE", "UPDATE `nokey` set `b` = 'z'   where `a` = 6 and `b` = 'y' LIMIT 1 ; "},
        {"PREVIOUS VALUE", "Insert into `nokey`( `a` , `b` )  values  ( 6 , 'y' )"}};
    for (const char* archive : kArchives) {
        SCOPED_TRACE(archive);
        const fs::path* data = TestDataFolder(archive, "data");
        ASSERT_TRUE(data) << "the archive could not be extracted";
        const Saved s = Save(*data, "nokey");
        EXPECT_EQ(s.statements, want);
        ExpectNoLoss(s);
    }
}

// PRIMARY KEY (title(12)): the record's key field is the prefix, and the whole title is among its other fields.
// Every operation is read, and each names its row by the whole title.
TEST(RedoWardRows, APrefixPrimaryKeysRowsAreReadWholeAndNamedByTheWholeValue) {
    const std::string into = "insert into `books`( `title` , `author` , `n` )  values  ( ";
    const std::vector<std::pair<std::string, std::string>> want = {
        {"INSERT", into + "'The Long Afternoon of Earth' , 'Aldiss' , 1 ) "},
        {"INSERT", into + "'Short' , NULL , 2 ) "},
        {"INSERT", into + "'A Canticle for Leibowitz' , 'Miller' , 3 ) "},
        {"UPDATE", "UPDATE `books` set `author` = 'W. Miller' , `n` = 30   where `title` = 'A Canticle for Leibowitz' ; "},
        {"PREVIOUS VALUE", "Insert into `books`( `title` , `author` , `n` )  values  ( 'A Canticle for Leibowitz' , 'Miller' , 3 )"},
        // The UPDATE of the key: the server deletes the row and inserts it again.
        {"DELETE", "Delete from `books` where `title` = 'Short' ; "},
        {"INSERT", into + "'Short story' , NULL , 2 ) "},
        {"DELETE", "Delete from `books` where `title` = 'The Long Afternoon of Earth' ; "},
        {"INSERT", into + "'Exactly12chr' , 'Nobody' , 4 ) "}};
    for (const char* archive : kArchives) {
        SCOPED_TRACE(archive);
        const fs::path* data = TestDataFolder(archive, "data");
        ASSERT_TRUE(data) << "the archive could not be extracted";
        const Saved s = Save(*data, "books");
        EXPECT_EQ(s.statements, want);
        ExpectNoLoss(s);
    }
}

// The statements of every table's "Log Transaction" file, run in their order into an empty copy of the schema on the
// test server, leave the rows the crash-recovered servers hold.
TEST(RedoWardRows, AReplayOfTheSavedStatementsGivesTheRowsOfTheRecoveredServer) {
    VELQUOR_REQUIRE_SERVER(server);
    for (const char* archive : kArchives) {
        SCOPED_TRACE(archive);
        const fs::path* data = TestDataFolder(archive, "data");
        ASSERT_TRUE(data) << "the archive could not be extracted";
        ServerCheck check(ServerCheck::TimeZone::Server);
        // Its own name: the sanitizer trees run this program beside the release tree's, on the same server
        const std::string db = "velquor_ward_replay_" + std::to_string(getpid());
        ASSERT_TRUE(check.Run(server, "DROP DATABASE IF EXISTS " + db));
        ASSERT_TRUE(check.Run(server, "CREATE DATABASE " + db));
        ASSERT_TRUE(check.Run(server, "USE " + db));
        ASSERT_TRUE(check.Run(server, "CREATE TABLE blobs (id INT NOT NULL PRIMARY KEY, b MEDIUMBLOB, m MEDIUMTEXT)"));
        ASSERT_TRUE(check.Run(server, "CREATE TABLE nokey (a INT, b VARCHAR(10))"));
        ASSERT_TRUE(check.Run(server, "CREATE TABLE books (title VARCHAR(40) NOT NULL, author VARCHAR(20) NULL, "
                                      "n INT NOT NULL, PRIMARY KEY (title(12)))"));
        for (const char* table : {"blobs", "nokey", "books"}) {
            const Saved s = Save(*data, table);
            for (const auto& [kind, sql] : s.statements) {
                if (kind != "PREVIOUS VALUE") {
                    ASSERT_TRUE(check.Run(server, sql)) << sql.substr(0, 200);
                }
            }
        }
        DbResult r;
        ASSERT_TRUE(check.Run(server, "SELECT id, LENGTH(b), MD5(b), LENGTH(m), MD5(m) FROM blobs ORDER BY id", &r));
        const std::vector<std::vector<std::optional<std::string>>> blobs = {
            {"1", "8192", "163903328ffab48fec13d2be17413606", "204800", "5e7ebc61865fc67fb0f4487a923b6b12"},
            {"2", "204800", "7ed94fd76d20fa4b37aec4bdcea31ee3", "5", "eb5c1399a871211c7e7ed732d15e3a8b"}};
        EXPECT_EQ(r.m_rows, blobs);
        ASSERT_TRUE(check.Run(server, "SELECT a, b FROM nokey ORDER BY a, b", &r));
        const std::vector<std::vector<std::optional<std::string>>> nokey = {{"5", "x"}, {"6", "y"}, {"6", "z"}, {"7", "q"}};
        EXPECT_EQ(r.m_rows, nokey);
        ASSERT_TRUE(check.Run(server, "SELECT title, author, n FROM books ORDER BY title", &r));
        const std::vector<std::vector<std::optional<std::string>>> books = {
            {"A Canticle for Leibowitz", "W. Miller", "30"}, {"Exactly12chr", "Nobody", "4"}, {"Short story", std::nullopt, "2"}};
        EXPECT_EQ(r.m_rows, books);
        ASSERT_TRUE(check.Run(server, "DROP DATABASE " + db));
    }
}

}  // namespace
}  // namespace velquor::test

// LOAD DATA's file read as the server reads it: fields and lines by the statement's terminators, enclosed fields
// with doubled quotes, escapes, \N and NULL, IGNORE n LINES; and what it does not follow is refused with a reason.
#include <gtest/gtest.h>

#include "replay/LoadData.h"

namespace velquor::replay {
namespace {

// One tuple as texts, NULL as the word with a marker so that the text 'NULL' differs from it
std::vector<std::vector<std::string>> Tuples(const SqlStatement& st) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : st.rows) {
        out.emplace_back();
        for (const SqlExpr& e : row)
            out.back().push_back(e.lit.kind == SqlLiteral::Kind::Null ? std::string("<null>") : e.lit.text);
    }
    return out;
}

struct Case {
    const char* statement;
    std::string file;
    std::vector<std::vector<std::string>> rows;
};

TEST(LoadData, TheFilesLinesBecomeTheTuplesTheServerRead) {
    const Case cases[] = {
        // the defaults: tab-separated fields, newline-terminated lines, backslash escapes
        {"LOAD DATA INFILE 'x' INTO TABLE t", "1\ta\\tb\n2\t\\N\n", {{"1", "a\tb"}, {"2", "<null>"}}},
        // the form the server writes into the binary log
        {"LOAD DATA LOCAL INFILE '/tmp/SQL_LOAD_MB-1-0' INTO TABLE `item` FIELDS TERMINATED BY ',' OPTIONALLY "
         "ENCLOSED BY '\"' ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' (`name`, `qty`)",
         "one,21\n\"two, \"\"quoted\"\"\",22\nNULL,\"NULL\"\n",
         {{"one", "21"}, {"two, \"quoted\"", "22"}, {"<null>", "NULL"}}},
        // IGNORE 1 LINES passes over a header; CRLF lines; a last line without its terminator
        {"LOAD DATA INFILE 'x' INTO TABLE t FIELDS TERMINATED BY ';' LINES TERMINATED BY '\\r\\n' IGNORE 1 LINES",
         "id;name\r\n1;a\r\n2;b", {{"1", "a"}, {"2", "b"}}},
        // LINES STARTING BY: the text before the prefix, and a line without it, are passed over
        {"LOAD DATA INFILE 'x' INTO TABLE t FIELDS TERMINATED BY ',' LINES STARTING BY 'xxx'",
         "xxx1,a\nnone here\njunkxxx2,b\n", {{"1", "a"}, {"2", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        SqlStatement st;
        std::string why;
        ASSERT_TRUE(LoadDataRows(c.statement, c.file, 2, st, why)) << why;
        EXPECT_EQ(Tuples(st), c.rows);
    }
}

TEST(LoadData, WhatTheReadingDoesNotFollowIsRefusedWithItsReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"LOAD DATA INFILE 'x' INTO TABLE t (a, @v) SET b = @v * 2", "reads fields into variables"},
        {"LOAD DATA INFILE 'x' INTO TABLE t (a, b) SET b = 2", "SET"},
        {"LOAD DATA INFILE 'x' INTO TABLE t CHARACTER SET sjis", "character set sjis"},
        {"LOAD DATA INFILE 'x' INTO TABLE t FIELDS TERMINATED BY '' ENCLOSED BY ''", "fixed-width"},
    };
    for (const auto& [statement, reason] : cases) {
        SqlStatement st;
        std::string why;
        EXPECT_FALSE(LoadDataRows(statement, "1\t2\n", 2, st, why)) << statement;
        EXPECT_NE(why.find(reason), std::string::npos) << statement << ": " << why;
    }
    // A line of another number of fields than the columns
    SqlStatement st;
    std::string why;
    EXPECT_FALSE(LoadDataRows("LOAD DATA INFILE 'x' INTO TABLE t", "1\t2\n3\n", 2, st, why));
    EXPECT_EQ(why, "line 2 of its file has 1 fields for 2 columns");
}

}  // namespace
}  // namespace velquor::replay

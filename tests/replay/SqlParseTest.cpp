// The tokenizer and the parser on the texts that cut a value with byte searches: separators, quotes and
// keywords inside strings, escapes, NULL, negative and hexadecimal numbers, and hostile texts.
#include <gtest/gtest.h>

#include "binlog/StatementParser.h"
#include "genlog/GenlogStatement.h"
#include "replay/SqlStatement.h"
#include "replay/SqlValues.h"
#include "schema/SqlDefinition.h"

namespace velquor::replay {
namespace {

// The values of an INSERT's first tuple as "kind:text".
std::vector<std::string> FirstTuple(const std::string& sql) {
    SqlStatement st;
    std::string why;
    EXPECT_TRUE(ParseSqlStatement(sql, st, why)) << sql << ": " << why;
    std::vector<std::string> out;
    // EXPECT_TRUE does not leave this helper when the parse fails, so a statement without rows has
    // to end here, before rows[0] is read. The caller then sees an empty list beside the parser's
    // reason.
    if (st.rows.empty()) return out;
    for (const SqlExpr& e : st.rows[0]) {
        // A value that is computed, such as now(), gives just "expr": the tests check that it was
        // cut out as one value, not what it holds.
        if (e.kind != SqlExpr::Kind::Literal) {
            out.push_back("expr");
            continue;
        }
        // The literal's kind is used as the index, so these names must stand in the order of the
        // enumerators, counted from 0. A kind added between them would shift the names, and one
        // added at the end would read past the array.
        static const char* const kKinds[] = {"null", "str", "num", "hex", "bits"};
        out.push_back(std::string(kKinds[static_cast<int>(e.lit.kind)]) + ":" + e.lit.text);
    }
    return out;
}

// A statement's head is read the same way by the binary log's scan, the general log's scan and the replay, all
// through the one lexer: comments of every form and executable comments before and between the words, quoted
// names, and keywords, quotes or comment marks inside names and strings.
TEST(SqlParse, TheThreeReadersOfAStatementsHeadAgree) {
    struct Case {
        const char* text;
        const char* kind;  // the first word, lower case
        // Empty when the statement names its table without a database.
        const char* database;
        const char* table;
    };
    const Case kCases[] = {
        {"INSERT INTO t VALUES (1)", "insert", "", "t"},
        {"/* app: seed */ insert /* x */ into `db`.`t 1` values ('/* no */')", "insert", "db", "t 1"},
        {"-- first\n# second\nUPDATE LOW_PRIORITY shop.items SET a = 'where -- x' WHERE id = 1", "update", "shop",
         "items"},
        {"/*!40000 DELETE */ FROM `a``b` WHERE x = \"'\"", "delete", "", "a`b"},
        {"/*!50001 REPLACE INTO */ r (id) VALUES (2)", "replace", "", "r"},
        {"/*M!100100 INSERT IGNORE INTO */ m VALUES (3)", "insert", "", "m"},
        {"DELETE QUICK IGNORE FROM d.`x--y` WHERE 1", "delete", "d", "x--y"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        std::string kind, database, table;
        ASSERT_TRUE(binlog::ParseDmlTable(c.text, kind, database, table));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(database, c.database);
        EXPECT_EQ(table, c.table);

        // The general log's reader returns its parts in one struct, and StatementKindWord reads
        // the kind on its own. Both must give the same word, so the kind is checked twice.
        const genlog::StatementTarget g = genlog::ClassifyStatementText(c.text);
        EXPECT_EQ(g.m_strKindWord, c.kind);
        EXPECT_EQ(genlog::StatementKindWord(c.text), c.kind);
        EXPECT_EQ(g.m_strDatabase, c.database);
        EXPECT_EQ(g.m_strTable, c.table);

        SqlStatement st;
        std::string why;
        ASSERT_TRUE(ParseSqlStatement(c.text, st, why)) << why;
        EXPECT_EQ(st.table, c.table);
        // The flag must be true for the REPLACE case and false for the INSERT, UPDATE and DELETE
        // ones.
        EXPECT_EQ(st.replace, std::string(c.kind) == "replace");
    }
}

TEST(SqlParse, InsertValuesAreCutAtTheirRealEnds) {
    struct {
        const char* sql;
        // Each value as FirstTuple writes it. A sign belongs to the number ("- 2.5e3" gives
        // num:-2.5e3, "+7" gives num:7), hexadecimal and bit literals become their bytes (0x4142
        // gives AB, b'101' the byte 5), and adjacent strings join ('a' 'b' gives ab). A bare NULL
        // has no text, while 'NULL' is a string. Expected texts with a NUL byte carry their
        // length, 6 for "hex:" and two bytes, since a plain C string would end at the NUL.
        std::vector<std::string> values;
    } cases[] = {
        {"insert into t values ('a,b', 'it''s', \"q\"\"d\")", {"str:a,b", "str:it's", "str:q\"d"}},
        {"insert into t values ('x\\'), y', 'a\\\\', 'tab\\there')", {"str:x'), y", "str:a\\", "str:tab\there"}},
        {"insert into t values (NULL, null, 'NULL', -5, - 2.5e3, +7)", {"null:", "null:", "str:NULL", "num:-5", "num:-2.5e3", "num:7"}},
        {"insert into t values (0x4142, X'00ff', b'101', 0b11)", {"hex:AB", std::string("hex:\0\xff", 6), "bits:\x05", "bits:\x03"}},
        {"insert into t values ('a' 'b', _utf8mb4'c', N'd', 'e,(f)')", {"str:ab", "str:c", "str:d", "str:e,(f)"}},
        {"insert into t values ('where id = 1 or x in (2)', 'values (3)')", {"str:where id = 1 or x in (2)", "str:values (3)"}},
        {"insert into t values ('\\0\\Z\\%\\_', 1) -- a comment, 'x'", {std::string("str:\0\x1a\\%\\_", 10), "num:1"}},
        {"insert into t /* (a, b) */ values (/* 1 */ 2, now())", {"num:2", "expr"}},
    };
    // The whole list is compared, so a comma or parenthesis wrongly taken as the end of a value
    // fails through the number of values as well as through their texts.
    for (const auto& c : cases) EXPECT_EQ(FirstTuple(c.sql), c.values) << c.sql;
}

TEST(SqlParse, StatementFormsAndTheirParts) {
    // The same st serves each parse of this test, so the checks also need a parse to replace what
    // the one before it left: the limit 3 must give way to the larger limit, and the last INSERT
    // must hold its own two rows.
    SqlStatement st;
    std::string why;
    // The comma and the keyword inside 'set, where' must not cut the assignment, so there are
    // exactly two. The alias is taken off the column it qualifies: x.b is stored as b.
    ASSERT_TRUE(ParseSqlStatement("UPDATE `db`.`t` AS x SET `a` = 'set, where', x.b = b + 1 WHERE x.id = 3", st, why)) << why;
    EXPECT_EQ(st.kind, SqlStatement::Kind::Update);
    EXPECT_EQ(st.table, "t");
    // An ASSERT, since both assignments are indexed below.
    ASSERT_EQ(st.assignments.size(), 2u);
    EXPECT_EQ(st.assignments[0].column, "a");
    EXPECT_EQ(st.assignments[0].value.lit.text, "set, where");
    EXPECT_EQ(st.assignments[1].column, "b");
    ASSERT_TRUE(st.where.has_value());

    ASSERT_TRUE(ParseSqlStatement("delete from settings where name like 'a%' limit 3;", st, why)) << why;
    EXPECT_EQ(st.kind, SqlStatement::Kind::Delete);
    EXPECT_EQ(st.table, "settings");
    EXPECT_EQ(st.limit, 3u);
    // 2^64 - 1, the largest value an unsigned 64-bit integer holds, must come through exactly. The
    // next number up is among the refused texts of the following test.
    ASSERT_TRUE(ParseSqlStatement("delete from t limit 18446744073709551615", st, why)) << why;
    EXPECT_EQ(st.limit, 18446744073709551615u);

    // DELETE through the alias of its one table
    ASSERT_TRUE(ParseSqlStatement("DELETE x FROM items AS x WHERE x.id = 3", st, why)) << why;
    EXPECT_EQ(st.kind, SqlStatement::Kind::Delete);
    EXPECT_EQ(st.table, "items");
    EXPECT_TRUE(st.where.has_value());
    // y is neither the table's name nor its alias, so the DELETE names nothing the statement
    // declares.
    EXPECT_FALSE(ParseSqlStatement("delete y from items as x where x.id = 3", st, why));

    ASSERT_TRUE(ParseSqlStatement("insert into t (a, `b c`) values (1, 2), (3, 4)", st, why)) << why;
    EXPECT_EQ(st.columns, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(st.rows.size(), 2u);
}

TEST(SqlParse, WhatThereplayCannotInterpretIsRefusedWithAReason) {
    // The parser gets only the text, with no table definition beside it. What is refused here must
    // therefore show in the statement itself, such as the second argument of upper or a column
    // qualified with u where only t is named.
    const char* refused[] = {
        "insert into t values ('unterminated",
        "insert into t values (1",
        "insert into t select * from u",
        "insert into t values (1) on duplicate key update a = (select 2)",
        "update t set a = md5(a) where id = 1",
        "update t set a = upper(a, 2) where id = 1",
        "update t, u set t.a = u.a where t.id = u.id",
        "delete t from t join u on t.id = u.id",
        "delete from t where id in (select id from u)",
        "update t set a = @@v",  // a system variable: a user variable is read from the log beside it
        "delete from t where u.id = 1",
        "update t set a = 1 where b = 2 garbage here",
        "delete from t where a regexp 'x'",
        "update t set a = 'x' collate utf8mb4_bin where 1",
        // The server's parser refuses a LIMIT past 2^64 - 1 (a damaged log's digits too)
        "delete from t limit 18446744073709551616",
        "delete from t where id > 1 limit 123456789012345678901234567890",
    };
    for (const char* sql : refused) {
        SqlStatement st;
        // Fresh for each statement, so a reason found below cannot be left over from the statement
        // before.
        std::string why;
        EXPECT_FALSE(ParseSqlStatement(sql, st, why)) << sql;
        EXPECT_FALSE(why.empty()) << sql;
    }
}

// The collation a logged CREATE TABLE gives each column, and how its texts then compare
TEST(SqlParse, ColumnsTakeTheCollationTheirDefinitionNames) {
    using W = TextRule::Weights;
    struct Case {
        const char* create;
        const char* collation;  // of column a
        W weights;
        // False for the collations with nopad in their name and for utf8mb4_0900_ai_ci, true for
        // the others listed here.
        bool padSpace;
    };
    // The column's own COLLATE goes before its character set, and both go before the table's
    // default: a column with utf8mb4_nopad_bin keeps it in a latin1 table. Where only a character
    // set is named, its name stands in the collation field, as "utf8mb4" does. Where nothing is
    // named the field stays empty, and the rule is then Latin1Swedish with padding.
    const Case cases[] = {
        {"create table t (a varchar(5))", "", W::Latin1Swedish, true},
        {"create table t (a varchar(5) collate latin1_bin)", "latin1_bin", W::Latin1Bytes, true},
        {"create table t (a varchar(5) character set utf8mb4)", "utf8mb4", W::General, true},
        {"create table t (a varchar(5) charset latin1 collate latin1_swedish_nopad_ci)", "latin1_swedish_nopad_ci",
         W::Latin1Swedish, false},
        {"create table t (a varchar(5)) engine=innodb default charset=utf8mb4", "utf8mb4", W::General, true},
        {"create table t (a varchar(5)) default charset utf8mb4 collate = utf8mb4_0900_ai_ci", "utf8mb4_0900_ai_ci",
         W::Unicode520, false},
        {"create table t (a varchar(5) collate utf8mb4_unicode_ci)", "utf8mb4_unicode_ci", W::Unicode400, true},
        {"create table t (a varchar(5) charset utf8 collate utf8_unicode_ci)", "utf8_unicode_ci", W::Unicode400, true},
        {"create table t (a varchar(5) collate utf8mb4_unicode_520_nopad_ci)", "utf8mb4_unicode_520_nopad_ci",
         W::Unicode520, false},
        {"create table t (a varchar(5) collate latin1_general_ci)", "latin1_general_ci", W::Latin1General, true},
        {"create table t (a varchar(5) collate latin1_german1_ci)", "latin1_german1_ci", W::Latin1German1, true},
        {"create table t (a varchar(5) collate latin1_general_cs)", "latin1_general_cs", W::General, true},
        {"create table t (a varchar(5) COLLATE utf8mb4_nopad_bin) CHARSET=latin1", "utf8mb4_nopad_bin", W::CodePoints, false},
        {"create table t (a varchar(5) character set binary)", "binary", W::Bytes, true},
    };
    for (const Case& c : cases) {
        sql::TableDefinition d;
        std::string why;
        ASSERT_TRUE(sql::ParseCreateTableDefinition(c.create, d, why)) << c.create << ": " << why;
        ASSERT_FALSE(d.columns.empty());
        EXPECT_EQ(d.columns[0].collation, c.collation) << c.create;
        const TextRule r = TextRuleOf(d.columns[0]);
        EXPECT_EQ(r.weights, c.weights) << c.create;
        EXPECT_EQ(r.padSpace, c.padSpace) << c.create;
    }
    // The default does not follow from the size of the major version: 10.11 is above 8.0 and still
    // takes latin1_swedish_ci, as 5.7 does. An unknown version, given as an empty text, falls back
    // to the same.
    EXPECT_EQ(DefaultCollation("8.0.36"), "utf8mb4_0900_ai_ci");
    EXPECT_EQ(DefaultCollation("5.7.17"), "latin1_swedish_ci");
    EXPECT_EQ(DefaultCollation("10.11"), "latin1_swedish_ci");
    EXPECT_EQ(DefaultCollation(""), "latin1_swedish_ci");
}

// Blanks at the end under PAD SPACE weigh as the blanks the shorter text is filled up with: a tab, below a blank,
// orders before them; under NO PAD the longer text is the greater. Unique keys are equal exactly when texts are.
TEST(SqlParse, TextsCompareAndKeyByTheirRule) {
    // swedish is made of TextRule's own defaults. The cases need these to be Latin1Swedish weights
    // with padding, so a changed default fails here.
    const TextRule swedish{}, nopad{TextRule::Weights::Latin1Swedish, false}, bytes{TextRule::Weights::Bytes, true};
    struct Case {
        const TextRule* rule;
        const char* a;
        const char* b;
        // Compared for equality and negated for the swapped pair, so CompareTexts must return
        // exactly -1, 0 or 1, not just a number of the right sign.
        int order;
    };
    // Against "a!" the text "a" is filled up to "a ", and a blank (0x20) is below '!' (0x21),
    // hence -1. The escaped bytes are UTF-8: é weighs as E, while Å is a letter of its own that
    // orders after A and equals å.
    const Case cases[] = {
        {&swedish, "a", "a  ", 0},  {&swedish, "a\t", "a", -1},   {&swedish, "a", "a!", -1},
        {&nopad, "a", "a ", -1},    {&nopad, "A", "a", 0},        {&bytes, "A", "a", -1},
        {&bytes, "a ", "a", 0},     {&swedish, "Jos\xC3\xA9", "JOSE", 0},
        {&swedish, "\xC3\x85sa", "Asa", 1},                     {&swedish, "\xC3\xA5", "\xC3\x85", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareTexts(*c.rule, c.a, c.b), c.order) << c.a << " | " << c.b;
        EXPECT_EQ(CompareTexts(*c.rule, c.b, c.a), -c.order) << c.b << " | " << c.a;
        // Checked both ways: "a" and "a  " must share a key under padding, or a unique key would
        // take both, and "a" and "a " must have different keys without it, or two distinct rows
        // would count as one.
        EXPECT_EQ(TextKey(*c.rule, c.a) == TextKey(*c.rule, c.b), c.order == 0) << c.a << " | " << c.b;
    }
}

TEST(SqlParse, HostileTextsEndWithoutCrashOrDeepRecursion) {
    SqlStatement st;
    std::string why;
    std::string deep = "delete from t where " + std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_FALSE(ParseSqlStatement(deep, st, why));
    // The refusal must come from the limit on nesting, not from some other complaint about the
    // text.
    EXPECT_NE(why.find("deeply"), std::string::npos) << why;
    std::string nots = "delete from t where ";
    // A chain of NOT nests one level for each word without any parenthesis, so a limit counted at
    // parentheses alone would not stop it.
    for (int i = 0; i < 50000; ++i) nots += "not ";
    nots += "1";
    EXPECT_FALSE(ParseSqlStatement(nots, st, why));
    // In MySQL's syntax two dashes begin a comment only before white space or a control character,
    // and none follows here, so this is a run of stacked signs, another way to nest without
    // parentheses.
    std::string minus = "insert into t values (" + std::string(100000, '-') + "1)";
    EXPECT_FALSE(ParseSqlStatement(minus, st, why));
    // A long multi-row INSERT parses in one pass
    std::string many = "insert into t values (1,'a')";
    for (int i = 0; i < 100000; ++i) many += ",(" + std::to_string(i) + ",'x,y')";
    ASSERT_TRUE(ParseSqlStatement(many, st, why)) << why;
    // The first tuple and the 100000 added by the loop. The refused texts before it must leave no
    // rows in st.
    EXPECT_EQ(st.rows.size(), 100001u);
    // Bytes that are no text at all
    std::string junk;
    // 131 is odd, so i * 131 taken modulo 256 passes through each byte value once in 256 steps,
    // NUL and quotes included, and 4096 steps do so sixteen times.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 131) & 0xff));
    ParseSqlStatement("update t set a = " + junk, st, why);
    // The length of 13 keeps the NUL in the text, which would otherwise end at "delete". The
    // results of these two parses are not checked: what counts is that they return.
    ParseSqlStatement(std::string("delete\0from t", 13), st, why);
}

}  // namespace
}  // namespace velquor::replay

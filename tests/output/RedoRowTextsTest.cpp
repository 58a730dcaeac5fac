// The per-row text lists of the redo table's history: each row's text comes back as it was put, whatever texts
// stand beside it (empty ones, the same text twice in a row, a text replaced later), and a list cut or emptied
// keeps nothing of the rows it lost; lists that share one pool keep each other's texts whatever one of them lets
// go; the ends of texts past 4 GiB come back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/RedoOperations.h"

using namespace velquor;

namespace {

TEST(RedoRowTexts, ListGivesBackEachRowsText) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"1"},
        {"1", "1", "2"},
        {"", "a", "", "a"},
        {"abc", "ab", "abc", std::string(300, 'x'), "x"},
    };
    for (const auto& texts : cases) {
        RedoTextList list;
        for (const std::string& t : texts) list.push_back(t);
        ASSERT_EQ(list.size(), texts.size());
        EXPECT_EQ(list.empty(), texts.empty());
        for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(list[i], texts[i]) << i;
        if (!texts.empty()) {
            EXPECT_EQ(list.back(), texts.back());
        }
    }
}

TEST(RedoRowTexts, ReplacedCutAndEmptied) {
    RedoTextList list = {"1", "2", "3"};
    list.Set(1, "20");
    list.Set(2, "20");  // the same text as the one put just before
    list.Set(0, "");
    EXPECT_EQ(list[0], "");
    EXPECT_EQ(list[1], "20");
    EXPECT_EQ(list[2], "20");
    list.resize(1);
    list.push_back("4");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], "4");
    list.resize(3);  // rows added by a resize have no text
    EXPECT_EQ(list[2], "");
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back("5");
    EXPECT_EQ(list.back(), "5");
}

TEST(RedoRowTexts, KeySqlKeepsTextAndSqlApart) {
    struct Case {
        std::string text, sql;
    };
    const std::vector<Case> rows = {{"7", "7"}, {"b", "'b'"}, {"", ""}, {"'b'", "'''b'''"}, {"x", ""}};
    RedoKeySqlList list;
    list.resize(rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) list.Set(i, rows[i].text, rows[i].sql);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(list.Text(i), rows[i].text) << i;
        EXPECT_EQ(list.Sql(i), rows[i].sql) << i;
    }
    EXPECT_EQ(list.Text(rows.size()), "");  // a row never set
    EXPECT_EQ(list.Sql(rows.size()), "");
}

TEST(RedoRowTexts, WhereRowsKeepTheirColumnsAndTakeUpdates) {
    const std::vector<std::string> first = {"1", "'a'"}, second = {"2", "2"};
    RedoTextRows rows;
    rows.resize(3);
    rows.Assign(0, first.begin(), first.end());
    rows.Assign(2, second.begin(), second.end());
    EXPECT_EQ(rows.Row(0), first);
    EXPECT_TRUE(rows.Row(1).empty());
    EXPECT_EQ(rows.Row(2), second);
    rows.Set(0, 1, "'c'");
    EXPECT_EQ(rows.Row(0), (std::vector<std::string>{"1", "'c'"}));
    EXPECT_EQ(rows.Row(2), second);
}

TEST(RedoRowTexts, ListsSharingOnePoolKeepEachOthersTexts) {
    RedoTextPool pool;
    RedoTextList keys(&pool);
    RedoKeySqlList sql(&pool);
    RedoTextRows where(&pool);
    const std::vector<std::string> whereOf0 = {"7", "'b'"}, whereOf1 = {"'b'", "8"};
    keys.push_back("7");
    sql.resize(2);
    sql.Set(0, "7", "7");
    where.resize(2);
    where.Assign(0, whereOf0.begin(), whereOf0.end());
    keys.push_back("b");
    sql.Set(1, "b", "'b'");
    where.Assign(1, whereOf1.begin(), whereOf1.end());
    // One list emptied: the texts the others name stay.
    keys.clear();
    EXPECT_EQ(sql.Text(0), "7");
    EXPECT_EQ(sql.Sql(1), "'b'");
    EXPECT_EQ(where.Row(1), whereOf1);
    keys.push_back("c");
    EXPECT_EQ(keys.back(), "c");
    sql.clear();
    where.clear();
    EXPECT_EQ(keys[0], "c");
    // All of them emptied: the pool starts again, and a list filled anew reads its own texts.
    keys.clear();
    keys.push_back("d");
    sql.resize(1);
    sql.Set(0, "d", "'d'");
    EXPECT_EQ(keys[0], "d");
    EXPECT_EQ(sql.Text(0), "d");
    EXPECT_EQ(sql.Sql(0), "'d'");
}

TEST(RedoRowTexts, EndsPastFourGibComeBackWhole) {
    constexpr std::uint64_t G4 = std::uint64_t{1} << 32;
    const std::vector<std::vector<std::uint64_t>> cases = {
        {1, 5, 9},
        {G4 - 1, G4, G4 + 1},
        {3, G4 + 3, 2 * G4 + 2, 5 * G4 + 7},  // a step of more than 4 GiB at once
        {G4 - 2, 3 * G4, 3 * G4 + 1, 4 * G4 - 1, 4 * G4},
    };
    for (const auto& ends : cases) {
        RedoTextEnds list;
        for (std::uint64_t e : ends) list.push_back(e);
        ASSERT_EQ(list.size(), ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(list[i], ends[i]) << i;
        list.clear();
        EXPECT_TRUE(list.empty());
        list.push_back(2);
        EXPECT_EQ(list[0], 2u);
    }
}

}  // namespace

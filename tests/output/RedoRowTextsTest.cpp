// The per-row text lists of the redo table's history: each row's text comes back as it was put, whatever texts
// stand beside it (empty ones, the same text twice in a row, a text replaced later), and a list cut or emptied
// keeps nothing of the rows it lost.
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

}  // namespace

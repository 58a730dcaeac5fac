// Texts compared as the server compares them under the collations a column may name: every pair below goes through
// the test server's own STRCMP and LIKE and through CompareTexts, TextKey and LikeMatch, and the answers must
// agree. The pairs hold what sets the collations apart: expansions (ß as ss, Æ as AE, ligatures), characters
// the collation ignores, accents and case, blanks at the end under PAD SPACE and NO PAD, characters beyond the
// Basic Multilingual Plane, and the latin1 bytes above 0x7F.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "ReplayHarness.h"
#include "replay/SqlValues.h"

namespace velquor::test {
namespace {

using replay::CompareTexts;
using replay::LikeMatch;
using replay::TextKey;
using replay::TextRule;
using replay::TextRuleOf;

// The unicode, unicode_520 and general collations each stand beside their nopad twin, so that a
// pair such as 'a' and 'a ' is tried both where blanks at the end are padded away and where they
// count. The prefix of a name matters as well: Literal picks the conversion by it, and CheckPairs
// leaves out some pairs for a name that begins with utf8mb3.
const char* const kUnicodeCollations[] = {
    "utf8mb4_unicode_ci",         "utf8mb4_unicode_nopad_ci", "utf8mb4_unicode_520_ci", "utf8mb4_unicode_520_nopad_ci",
    "utf8mb4_general_ci",         "utf8mb4_general_nopad_ci", "utf8mb4_bin",            "utf8mb3_unicode_ci",
};

// Pairs of utf8mb4 texts (any character)
const std::pair<const char*, const char*> kUnicodePairs[] = {
    {"Straße", "strasse"}, {"ß", "ss"},        {"ß", "s"},           {"ß", "st"},          {"Æ", "AE"},
    {"æsir", "AESIR"},     {"Œuvre", "oeuvre"}, {"ǅ", "DŽ"},         {"ﬁ", "fi"},          {"ﬀ", "ff"},
    {"Å", "A"},            {"Ä", "a"},         {"ö", "o"},           {"ø", "o"},           {"I", "ı"},
    {"i", "İ"},            {"a", "a "},        {"a", "a\t"},         {"a ", "a\t"},        {"a", "A  "},
    {"", "  "},            {"", "\t"},         {"a\u200Bb", "ab"},   {"a\u0301", "á"},     {"é", "e\u0301"},
    {"й", "и\u0306"},      {"й", "и"},         {"😀", "😁"},         {"😀", "\uFFFD"},     {"😀", "a"},
    {"𐌰", "𐌱"},           {"𐌰", "\U0001D400"}, {"\U0001D400", "A"},  {"中", "丁"},          {"中", "中 "},
    {"ａ", "a"},           {"①", "1"},         {"½", "1/2"},         {"Ω", "ω"},           {"Ω", "Ω"},
    {"abc", "abd"},        {"ab", "abc"},      {"a-b", "ab"},        {"co-op", "coop"},    {"ŉ", "ʼn"},
    {"Ⅻ", "XII"},          {"\u00A0", " "},    {"a\u00A0", "a"},     {"\u0001", "\u0002"}, {"a\u0001b", "ab"},
    {"Zürich", "zurich"},  {"ĳ", "ij"},        {"Þ", "th"},          {"ð", "d"},           {"ł", "l"},
    {"\uFFFD", "\uFFFF"},  {"\U00020000", "\U00020001"}, {"한", "한"}, {"ア", "あ"},     {"㍱", "hPa"},
    {"Straße", "stra_e"},  {"Straße", "stras_e"}, {"Straße", "%SSE"},  {"æ", "_"},           {"😀x", "_x"},
    {"a\u0301", "a_"},     {"a\u0301", "a"},       {"x", "\\%"},        {"%", "\\%"},
};

// The pairs for these are written in UTF-8 like the others. Literal has the server convert them to
// latin1, while CompareTexts, TextKey and LikeMatch get the UTF-8 bytes and know of latin1 only
// through the rule made from the collation's name.
const char* const kLatin1Collations[] = {"latin1_swedish_ci", "latin1_general_ci", "latin1_german1_ci", "latin1_bin",
                                         "latin1_swedish_nopad_ci"};

// Pairs of texts latin1 holds
const std::pair<const char*, const char*> kLatin1Pairs[] = {
    {"Straße", "strasse"}, {"Müller", "Mueller"}, {"Müller", "muller"}, {"Å", "A"},   {"æ", "Æ"},    {"ÿ", "y"},
    {"€", "e"},            {"€", "a"},            {"€", "é"},           {"Š", "s"},   {"a ", "a"},   {"a\t", "a"},
    {"Ð", "D"},            {"ð", "d"},            {"Ø", "O"},           {"é", "e"},   {"é", "ê"},    {"ß", "s"},
    {"ß", "ss"},           {"œ", "oe"},           {"é%", "\xC3\xA9"}, {"€", "\xE2\x82\xAC%"}, {"a%", "a"},
    {"x", "é"},            {"ab", "a%"},          {"a_c", "a\\_c"},     {"abc", "a\\_c"}, {"ß", "_"},           {"Ö", "Z"},           {"ö", "ø"},   {"ü", "y"},    {"×", "x"},
    {"Ü", "UE"},           {"abc", "ABD"},        {"", " "},            {"‰", "%"},   {"ÿ", "Ÿ"},    {"µ", "m"},
};

// Hex digits carry quotes, backslashes and control characters into a statement without escaping,
// so the server sees exactly the bytes the local functions are given.
std::string HexOf(std::string_view s) { return ToHex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// A text as an SQL expression of the collation's character set
std::string Literal(std::string_view text, const std::string& collation) {
    // The introducer states that the bytes are UTF-8: é goes out as the two bytes C3 A9 and is
    // still one character. An empty text has no digits to write and becomes a plain empty literal.
    const std::string u = text.empty() ? "_utf8mb4''" : "_utf8mb4 X'" + HexOf(text) + "'";
    // The conversion has to start from utf8mb4 text. Were the same bytes labelled latin1 directly,
    // é would arrive as two characters and the server would answer a different question from the
    // one put to CompareTexts.
    if (collation.rfind("latin1", 0) == 0) return "CONVERT(" + u + " USING latin1)";
    if (collation.rfind("utf8mb3", 0) == 0) return "CONVERT(" + u + " USING utf8mb3)";
    return u;
}

// STRCMP answers -1, 0 or 1, whereas only the sign of CompareTexts is relied on here, so its
// result is reduced to the same three values before the two are compared.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// One query per pair fetches both of the server's answers, and four expectations then hold the
// local functions to them. The length comes as an argument because the array arrives as a bare
// pointer. A failed ASSERT leaves this function only, so the calling test goes on with the next
// collation.
void CheckPairs(ReferenceServer& server, const char* collation, const std::pair<const char*, const char*>* pairs,
                std::size_t n) {
    replay::ReplayColumn column;
    column.collation = collation;
    // The rule depends on the collation alone, so a column with nothing else set is enough, and
    // one rule serves all the pairs.
    const TextRule rule = TextRuleOf(column);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string a = pairs[i].first, b = pairs[i].second;
        // utf8mb3 holds no character beyond the plane (the server stores none such in its columns)
        const bool beyondPlane = (a + b).find_first_of("\xF0\xF1\xF2\xF3\xF4") != std::string::npos;
        // In UTF-8 the lead bytes F0 to F4 begin the four-byte characters, U+10000 and above. 😀
        // (F0 9F 98 80) is therefore left out for utf8mb3, while 中 (E4 B8 AD) is still compared.
        if (std::string_view(collation).rfind("utf8mb3", 0) == 0 && beyondPlane) continue;
        // Only the left operand names the collation. An explicit COLLATE outranks the collation
        // the other operand brings, so it decides both the STRCMP and the LIKE.
        const std::string la = Literal(a, collation) + " COLLATE " + collation, lb = Literal(b, collation);
        DbResult r;
        std::string err;
        ASSERT_TRUE(server.Run("SELECT STRCMP(" + la + ", " + lb + "), " + la + " LIKE " + lb, &err, &r)) << err;
        ASSERT_EQ(r.m_rows.size(), 1u);
        // A NULL answer becomes 9, which no sign can equal, so the expectations fail instead of
        // taking the NULL for equality.
        const int truth = std::stoi(r.m_rows[0][0].value_or("9"));
        const bool like = r.m_rows[0][1].value_or("") == "1";
        const std::string what = std::string(collation) + ": '" + a + "' against '" + b + "'";
        EXPECT_EQ(Sign(CompareTexts(rule, a, b)), truth) << what;
        // The swapped call shows that the order is antisymmetric, which sorting needs: a rule that
        // put each of two texts before the other would pass one direction and fail here.
        EXPECT_EQ(Sign(CompareTexts(rule, b, a)), -truth) << what;
        // Keys must be equal exactly when the comparison gives 0. If they were not, grouping by
        // key and comparing would disagree about which rows hold the same value.
        EXPECT_EQ(TextKey(rule, a) == TextKey(rule, b), truth == 0) << what;
        // LIKE has a truth of its own and cannot be derived from STRCMP: under PAD SPACE 'a'
        // equals 'a ', yet the pattern 'a ' still wants its blank. The second text is the pattern,
        // with backslash as escape, so '\%' matches '%' but not 'x'.
        EXPECT_EQ(LikeMatch(a, b, U'\\', rule), like) << what << " (LIKE)";
    }
}

TEST(Collations, PairsCompareAsOnTheServer) {
    VELQUOR_REQUIRE_SERVER(s);
    ReferenceServer server(s);
    for (const char* c : kUnicodeCollations) CheckPairs(server, c, kUnicodePairs, std::size(kUnicodePairs));
    for (const char* c : kLatin1Collations) CheckPairs(server, c, kLatin1Pairs, std::size(kLatin1Pairs));
}

// A spread of characters over every plane sorted and grouped as the server's ORDER BY and DISTINCT do, so that
// what the tables say of characters no pair names is checked as well.
TEST(Collations, CharactersSortAndGroupAsOnTheServer) {
    VELQUOR_REQUIRE_SERVER(s);
    ReferenceServer server(s);
    // A text's index in this vector is also its id in the table, which lets the ids the server
    // returns be compared directly with locally sorted indexes.
    std::vector<std::string> texts;
    // Encodes one code point by its range. U+20AC falls in the three-byte branch: E0 | 2 gives E2,
    // the middle six bits give 82 and the low six give AC. Surrogates are not refused here, so the
    // caller has to leave them out.
    auto utf8 = [](char32_t cp) {
        std::string o;
        if (cp < 0x80) {
            o += static_cast<char>(cp);
        } else if (cp < 0x800) {
            o += static_cast<char>(0xC0 | cp >> 6);
            o += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            o += static_cast<char>(0xE0 | cp >> 12);
            o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            o += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            o += static_cast<char>(0xF0 | cp >> 18);
            o += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            o += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return o;
    };
    // The step widens with the code point, 7 below U+3000, 61 up to U+FFFF and 997 beyond, so the
    // scripts at the low end are sampled most densely. Surrogates have no valid UTF-8 form and are
    // passed over. Code points divisible by 3 get an 'a' after them: U+0020 stands alone, U+0027
    // becomes 'a with its quote in front. Characters are thus also tried with something following
    // them.
    for (char32_t cp = 0x20; cp < 0x110000; cp += cp < 0x3000 ? 7 : cp < 0x10000 ? 61 : 997)
        if (cp < 0xD800 || cp > 0xDFFF) texts.push_back(utf8(cp) + (cp % 3 == 0 ? "a" : ""));
    for (const char* c : {"utf8mb4_unicode_ci", "utf8mb4_unicode_520_ci", "utf8mb4_general_ci"}) {
        std::string err;
        ASSERT_TRUE(server.Run(std::string("CREATE TABLE spread (id INT PRIMARY KEY, x VARCHAR(4) COLLATE ") + c + ")",
                               &err))
            << err;
        // Rows go in by batches of 500 to bound the length of a statement; the min cuts the last
        // batch short when the count is no multiple of 500.
        for (std::size_t at = 0; at < texts.size(); at += 500) {
            std::string insert = "INSERT INTO spread VALUES ";
            for (std::size_t i = at; i < std::min(texts.size(), at + 500); ++i)
                insert += (i > at ? ", (" : "(") + std::to_string(i) + ", _utf8mb4 X'" + HexOf(texts[i]) + "')";
            ASSERT_TRUE(server.Run(insert, &err)) << err;
        }
        DbResult order, groups;
        // Many characters compare equal, so id settles the ties. Without it the server could
        // return equal texts in any order and no place by place comparison would be possible.
        ASSERT_TRUE(server.Run("SELECT id FROM spread ORDER BY x, id", &err, &order)) << err;
        ASSERT_TRUE(server.Run("SELECT COUNT(DISTINCT x) FROM spread", &err, &groups)) << err;
        // The next collation creates a table of the same name, so this one has to be gone before
        // the loop comes round.
        ASSERT_TRUE(server.Run("DROP TABLE spread", &err)) << err;

        replay::ReplayColumn column;
        column.collation = c;
        const TextRule rule = TextRuleOf(column);
        std::vector<std::size_t> ids(texts.size());
        std::iota(ids.begin(), ids.end(), 0);
        // The ids start in ascending order and the sort is stable, so equal texts stay ordered by
        // id, just as the server's ORDER BY x, id leaves them.
        std::stable_sort(ids.begin(), ids.end(),
                         [&](std::size_t a, std::size_t b) { return CompareTexts(rule, texts[a], texts[b]) < 0; });
        // This must stop the test on a mismatch, because the loop below reads a server row for
        // every local id.
        ASSERT_EQ(order.m_rows.size(), ids.size()) << c;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::size_t server_id = std::stoul(order.m_rows[i][0].value_or("0"));
            // The counter moves only on a mismatch, and just the first five are reported: one
            // misplaced character can shift every place after it.
            if (server_id != ids[i] && differ++ < 5)
                ADD_FAILURE() << c << ": place " << i << " holds " << HexOf(texts[server_id]) << " on the server, "
                              << HexOf(texts[ids[i]]) << " here";
        }
        // The number of distinct keys must be the number of distinct values the server counts.
        // This catches texts wrongly merged or kept apart even where the sorted order happens to
        // agree.
        std::set<std::string> keys;
        for (const std::string& t : texts) keys.insert(TextKey(rule, t));
        EXPECT_EQ(std::to_string(keys.size()), groups.m_rows.at(0).at(0).value_or("")) << c;
    }
}

}  // namespace
}  // namespace velquor::test

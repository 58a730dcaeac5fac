// Every table .frm of the fixtures against the SHOW CREATE TABLE the server printed for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "TestSupport.h"
#include "schema/FrmFile.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

// A small reader of SHOW CREATE TABLE text: identifiers in backticks, strings in single quotes.
struct SqlColumn {
    std::string name, type;
    std::vector<std::string> args;  // the numbers, or the ENUM/SET members
    bool isUnsigned = false, zerofill = false, notNull = false, autoIncrement = false, onUpdate = false;
    // kNone means the column line has no DEFAULT clause, kNull is DEFAULT NULL, kQuoted a string
    // in quotes, and kBare any other default, such as CURRENT_TIMESTAMP or b'101'. defaultText
    // stays empty for the first two.
    enum { kNone, kNull, kQuoted, kBare } defaultKind = kNone;
    std::string defaultText, comment;
};
struct SqlKey {
    // Spelled as the .frm reader spells m_strKeyType, so ExpectKeys can compare the two directly.
    std::string kind;
    std::vector<std::pair<std::string, int>> columns;  // name, prefix length in characters (0: whole column)
};
struct SqlTable {
    std::vector<SqlColumn> columns;
    std::vector<SqlKey> keys;
};

// A cursor that only moves forward through one string. The methods skip leading blanks first, so
// callers never handle spacing themselves.
class Scanner {
public:
    explicit Scanner(std::string s) : m_s(std::move(s)) {}
    void Blanks() {
        while (m_p < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_p]))) ++m_p;
    }
    // Consumes the word only on a full, case-sensitive match; on failure only blanks are skipped,
    // so callers can try one word after another.
    bool Eat(const std::string& word) {
        Blanks();
        if (m_s.compare(m_p, word.size(), word) != 0) return false;
        std::size_t end = m_p + word.size();
        // A word ending in a letter or digit must not run on into a longer one: Eat("b") takes the
        // b of b'101' but not of bar. Punctuation such as "(" needs no such boundary.
        if (std::isalnum(static_cast<unsigned char>(word.back())) && end < m_s.size() &&
            (std::isalnum(static_cast<unsigned char>(m_s[end])) || m_s[end] == '_'))
            return false;
        m_p = end;
        return true;
    }
    char Peek() {
        Blanks();
        return m_p < m_s.size() ? m_s[m_p] : '\0';
    }
    std::string Identifier() {
        Blanks();
        std::string out;
        if (Peek() != '`') return Word();
        ++m_p;
        while (m_p < m_s.size()) {
            if (m_s[m_p] == '`') {
                // A doubled backtick stands for one inside the name: `a``b` gives a`b.
                if (m_p + 1 < m_s.size() && m_s[m_p + 1] == '`') {
                    out += '`';
                    m_p += 2;
                    continue;
                }
                ++m_p;
                break;
            }
            out += m_s[m_p++];
        }
        return out;
    }
    std::string Word() {
        Blanks();
        std::size_t b = m_p;
        while (m_p < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_p])) || m_s[m_p] == '_')) ++m_p;
        return m_s.substr(b, m_p - b);
    }
    // The opening quote is stepped over unchecked, so callers peek for it or know it comes next.
    // The closing quote is consumed too.
    std::string Quoted() {  // at a quote
        Blanks();
        std::string out;
        ++m_p;
        while (m_p < m_s.size()) {
            char c = m_s[m_p++];
            if (c == '\'') {
                // Two quotes in a row are one quote of the text, so 'it''s' gives it's; a single
                // one ends the string.
                if (m_p < m_s.size() && m_s[m_p] == '\'') {
                    out += '\'';
                    ++m_p;
                    continue;
                }
                break;
            }
            // The character after a backslash is taken here, so an escaped quote never reaches the
            // test for the closing one. Characters without a special meaning stand for themselves.
            if (c == '\\' && m_p < m_s.size()) {
                char e = m_s[m_p++];
                switch (e) {
                    case '0': out += '\0'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'Z': out += '\x1a'; break;
                    default: out += e; break;
                }
                continue;
            }
            out += c;
        }
        return out;
    }
    // Leaves the comma or parenthesis unread for the caller to eat: on "10,2)" the first call
    // gives "10" and, once the comma is eaten, the next gives "2".
    std::string UntilCommaOrParen() {
        Blanks();
        std::size_t b = m_p;
        while (m_p < m_s.size() && m_s[m_p] != ',' && m_s[m_p] != ')') ++m_p;
        return m_s.substr(b, m_p - b);
    }

private:
    std::string m_s;
    std::size_t m_p = 0;
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads name, type, arguments, then the attributes in whatever order they come. `price`
// decimal(10,2) unsigned NOT NULL DEFAULT '0.00' gives args {"10", "2"}, both flags set, and
// kQuoted with 0.00.
SqlColumn ParseColumn(const std::string& line) {
    Scanner s(line);
    SqlColumn c;
    c.name = s.Identifier();
    c.type = Lower(s.Word());
    if (s.Peek() == '(') {
        s.Eat("(");
        while (s.Peek() != ')' && s.Peek() != '\0') {
            // ENUM and SET members may themselves hold commas or parentheses, so quoted arguments
            // must not be cut at those characters.
            c.args.push_back(s.Peek() == '\'' ? s.Quoted() : s.UntilCommaOrParen());
            s.Eat(",");
        }
        s.Eat(")");
    }
    // The comma that ends the column's line ends the loop. Character set and collation are read
    // past but not kept, so ExpectColumn compares neither.
    while (s.Peek() != '\0' && s.Peek() != ',') {
        if (s.Eat("unsigned")) c.isUnsigned = true;
        else if (s.Eat("zerofill")) c.zerofill = true;
        else if (s.Eat("CHARACTER SET")) s.Word();
        else if (s.Eat("COLLATE")) s.Word();
        else if (s.Eat("NOT NULL")) c.notNull = true;
        else if (s.Eat("NULL")) c.notNull = false;
        else if (s.Eat("AUTO_INCREMENT")) c.autoIncrement = true;
        else if (s.Eat("ON UPDATE CURRENT_TIMESTAMP")) c.onUpdate = true;
        else if (s.Eat("COMMENT")) c.comment = s.Quoted();
        else if (s.Eat("DEFAULT")) {
            // The quote is tested first, which keeps the string 'NULL' apart from the keyword
            // NULL.
            if (s.Peek() == '\'') {
                c.defaultKind = SqlColumn::kQuoted;
                c.defaultText = s.Quoted();
            } else if (s.Eat("NULL")) {
                c.defaultKind = SqlColumn::kNull;
            } else if (s.Eat("b")) {
                c.defaultKind = SqlColumn::kBare;
                // Eat has taken the b and Quoted strips the quotes, so the literal is put together
                // again in its printed form.
                c.defaultText = "b'" + s.Quoted() + "'";
            } else {
                c.defaultKind = SqlColumn::kBare;
                c.defaultText = s.Word();
                // A precision belongs to the default's text: CURRENT_TIMESTAMP(6) is kept whole.
                if (s.Peek() == '(') {
                    s.Eat("(");
                    c.defaultText += "(" + s.UntilCommaOrParen() + ")";
                    s.Eat(")");
                }
            }
        } else {
            // Nothing was consumed on this path, so without the break the loop would see the same
            // text forever.
            ADD_FAILURE() << "unexpected text in column line: " << line;
            break;
        }
    }
    return c;
}

// KEY `i` (`a`,`b`(10)) gives the kind "Key" and the columns {a, 0} and {b, 10}. The key's own
// name is read and dropped.
SqlKey ParseKey(const std::string& line) {
    Scanner s(line);
    SqlKey k;
    if (s.Eat("PRIMARY KEY")) k.kind = "Primary Key";
    else if (s.Eat("UNIQUE KEY")) k.kind = "Unique Key";
    else if (s.Eat("FULLTEXT KEY")) k.kind = "FULLTEXT Key";
    else if (s.Eat("KEY")) k.kind = "Key";
    // A primary key is printed without a name, so the parenthesis may follow at once.
    if (s.Peek() == '`') s.Identifier();
    s.Eat("(");
    while (s.Peek() == '`') {
        std::string name = s.Identifier();
        int prefix = 0;
        if (s.Peek() == '(') {
            s.Eat("(");
            prefix = std::stoi(s.UntilCommaOrParen());
            s.Eat(")");
        }
        k.columns.emplace_back(name, prefix);
        s.Eat(",");
    }
    return k;
}

// Relies on the server printing one column or key per line. Text that does not begin with CREATE
// TABLE gives nullopt, which the test takes for a view.
std::optional<SqlTable> ParseCreateTable(const std::string& sql) {
    if (sql.rfind("CREATE TABLE", 0) != 0) return std::nullopt;
    SqlTable t;
    std::size_t pos = sql.find('\n');
    while (pos != std::string::npos && pos + 1 < sql.size()) {
        std::size_t end = sql.find('\n', pos + 1);
        // pos is the newline before the line and end the one after it: with newlines at 20 and 35
        // this takes 14 characters from 21. The first line, with the table's name, is thus never
        // parsed.
        std::string line = sql.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        pos = end;
        // Two spaces and a backtick begin a column, two spaces and anything else a key. The
        // closing line with the table options is not indented and falls through both tests.
        if (line.rfind("  `", 0) == 0) t.columns.push_back(ParseColumn(line));
        else if (line.rfind("  ", 0) == 0) t.keys.push_back(ParseKey(line));
    }
    return t;
}

bool IsIntegerType(const std::string& t) {
    return t == "tinyint" || t == "smallint" || t == "mediumint" || t == "int" || t == "bigint";
}

void ExpectColumn(const SqlColumn& want, const FrmFieldInfo& got) {
    SCOPED_TRACE("column " + want.name);
    EXPECT_EQ(got.m_strName, want.name);
    EXPECT_EQ(got.m_strType, want.type);
    // A missing argument becomes -1, so it shows up as a failed comparison with a real length
    // instead of an access past the end of args.
    auto num = [&](std::size_t i) { return i < want.args.size() ? std::stoi(want.args[i]) : -1; };
    const std::string& t = want.type;
    if (IsIntegerType(t) || t == "char" || t == "varchar" || t == "binary" || t == "varbinary" || t == "bit" ||
        t == "year") {
        EXPECT_EQ(got.m_nLength, num(0));
    } else if (t == "decimal") {
        EXPECT_EQ(got.m_nLength, num(0));
        EXPECT_EQ(got.m_nScale, num(1));
    } else if (t == "float" || t == "double") {
        EXPECT_EQ(got.m_bFixedDecimals, want.args.empty() ? 0 : 1);
        if (!want.args.empty()) {
            EXPECT_EQ(got.m_nLength, num(0));
            EXPECT_EQ(got.m_nScale, num(1));
        }
    } else if (t == "time" || t == "datetime" || t == "timestamp") {
        // The server prints no precision when it is 0, so plain datetime expects scale 0 and
        // datetime(6) expects 6.
        EXPECT_EQ(got.m_nScale, want.args.empty() ? 0 : num(0));
    } else if (t == "enum" || t == "set") {
        EXPECT_EQ(got.m_arrValues, want.args);
    } else {
        EXPECT_TRUE(want.args.empty());
    }
    // Zerofill is tested first because such a column is printed as unsigned too and would
    // otherwise be compared with plain "unsigned".
    if (want.zerofill) EXPECT_EQ(got.m_strAttr, "unsigned zerofill");
    else if (want.isUnsigned) EXPECT_EQ(got.m_strAttr, "unsigned");
    else EXPECT_TRUE(got.m_strAttr.empty() || got.m_strAttr == "signed") << got.m_strAttr;
    EXPECT_EQ(got.m_strNull, want.notNull ? "NOT NULL" : "NULL");
    EXPECT_EQ(got.m_bAutoIncrement, want.autoIncrement ? 1 : 0);
    EXPECT_EQ(got.m_bOnUpdateCurrentTimestamp, want.onUpdate ? 1 : 0);
    EXPECT_EQ(got.m_strComment, want.comment);
    switch (want.defaultKind) {
        case SqlColumn::kQuoted:
            EXPECT_EQ(got.m_byDefaultKind, kDefaultValue);
            EXPECT_EQ(got.m_strDefault, want.defaultText);
            break;
        case SqlColumn::kNull: EXPECT_EQ(got.m_byDefaultKind, kDefaultNull); break;
        case SqlColumn::kBare:
            EXPECT_EQ(got.m_byDefaultKind, kDefaultExpression);
            EXPECT_EQ(got.m_strDefault, want.defaultText);
            break;
        case SqlColumn::kNone:
            // The server prints no DEFAULT NULL for BLOB and TEXT columns.
            if (IsBlobLikeType(got.m_byType) && !want.notNull) EXPECT_EQ(got.m_byDefaultKind, kDefaultNull);
            else EXPECT_EQ(got.m_byDefaultKind, kDefaultNone) << got.m_strDefault;
            break;
    }
}

// Counts key columns rather than keys: an index over two columns would add two.
int generatedKeys = 0;

// m_arrKeys is flat, with one entry per key column in the order of the keys: PRIMARY KEY (a, b)
// and KEY (c) fill three entries. part runs on across the keys to keep both sides in step.
void ExpectKeys(const SqlTable& want, const FrmDefinition& got) {
    std::size_t part = 0;
    for (const SqlKey& k : want.keys) {
        SCOPED_TRACE("key " + k.kind);
        // Keeps the part++ below within the array; a failure leaves this function only, and the
        // test goes on to the next file.
        ASSERT_LE(part + k.columns.size(), got.m_arrKeys.size());
        for (const auto& [name, prefix] : k.columns) {
            const KeysInformation& p = got.m_arrKeys[part++];
            // An index the server made for a foreign key prints as a plain KEY once the constraint is gone.
            if (k.kind == "Key" && p.m_strKeyType == "Foreign Key") ++generatedKeys;
            else EXPECT_EQ(p.m_strKeyType, k.kind);
            EXPECT_EQ(p.m_nKeyParts, k.columns.size());
            // Column numbers count from 1, so both bounds must hold before the index below is
            // formed.
            ASSERT_GE(p.m_nColumn, 1);
            ASSERT_LE(p.m_nColumn, got.m_arrFields.size());
            const FrmFieldInfo& column = got.m_arrFields[p.m_nColumn - 1];
            EXPECT_EQ(column.m_strName, name);
            // The .frm side counts bytes, the SQL text characters: a prefix of 10 in a character
            // set of up to 3 bytes per character is 30. A whole column stays 0.
            EXPECT_EQ(p.m_nPrefixLength, prefix * CharsetOfCollation(column.m_nCollation).m_nMaxLen);
        }
    }
    // Entries left over are keys the server did not print.
    EXPECT_EQ(part, got.m_arrKeys.size());
}

FrmDefinition ParseFile(const fs::path& p) { return ParseFrm(test::ReadWholeFile(p)); }

}  // namespace

TEST(FrmFixtures, EveryTableAgreesWithShowCreateTable) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    const fs::path folder = fixtures / "frm" / "mysql-5.5";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".frm") files.push_back(e.path());
    // Directory iteration has no defined order; sorting makes failures appear in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    int tables = 0, views = 0;
    generatedKeys = 0;  // counted by ExpectKeys for this run of the test only
    for (const fs::path& frm : files) {
        SCOPED_TRACE(frm.filename().string());
        std::string sql = test::ReadWholeFile(fs::path(frm).replace_extension(".sql"));
        FrmDefinition d = ParseFile(frm);
        std::optional<SqlTable> want = ParseCreateTable(sql);
        if (!want) {
            ++views;
            EXPECT_EQ(d.m_status, FrmDefinition::kView);
            EXPECT_NE(d.m_strProblem.find("view"), std::string::npos) << d.m_strProblem;
            EXPECT_TRUE(d.m_arrFields.empty());
            continue;
        }
        ++tables;
        // A failed ASSERT here ends the whole test, leaving later files unchecked. The size check
        // must come before the loop that indexes both lists.
        ASSERT_EQ(d.m_status, FrmDefinition::kOk) << d.m_strProblem;
        ASSERT_EQ(d.m_arrFields.size(), want->columns.size());
        for (std::size_t i = 0; i < want->columns.size(); ++i) ExpectColumn(want->columns[i], d.m_arrFields[i]);
        ExpectKeys(*want, d);
    }
    // The minimum counts keep the test from passing on an empty or incomplete folder. The exact
    // count of generated keys keeps the exception in ExpectKeys from hiding other mismatched
    // kinds.
    EXPECT_GE(tables, 35);
    EXPECT_EQ(generatedKeys, 2);  // film_category and payment
    EXPECT_GE(views, 7);
}

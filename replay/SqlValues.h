// Column values of replayed statements: how a logged literal becomes the value the server stores (and returns
// on SELECT) for a column type, how a stored value compares with a literal of a WHERE condition, and LIKE.
//
// The rules follow the server in its default strict mode: a value the server would refuse (a date that does not
// exist, a number out of the column's range, text in a number column, an ENUM member the column lacks) is
// refused here as well, and the statement that holds it is not applied, just as the server did not apply it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema/SqlDefinition.h"

namespace velquor::replay {

// The replay works on the columns as a definition gives them.
using ReplayColumn = sql::ColumnDefinition;
using sql::FamilyOf;
using sql::IsTextOrBinaryType;
using sql::TypeFamily;

// A stored cell: its text (bytes for binary types) or NULL. A numeric or temporal column's cell also holds the
// number or point in time its text reads as, taken once when it is stored (TypeCell), so that a condition
// tested on every row of a table compares numbers instead of reading the text again. The text is what is
// shown and saved; two cells are the same when their texts are.
struct Cell {
    // Exact: the text is exactly `exact` / 10^scale; Real: it reads as the double `real`; Temporal: `exact` is
    // the date and time as one ordered number (a TIME: its signed microseconds); Text: no number is kept
    enum class Form : std::uint8_t { Text, Exact, Real, Temporal };
    std::string text;
    bool null = false;
    Form form = Form::Text;
    std::uint8_t scale = 0;
    std::int64_t exact = 0;
    double real = 0;
    bool operator==(const Cell& o) const { return null == o.null && text == o.text; }
};

// A value of the statement before it is stored: a literal, or what an expression gave.
struct SqlValue {
    enum class Kind { Null, String, Number, Hex };
    Kind kind = Kind::Null;
    std::string text;
    static SqlValue Null() { return {}; }
    static SqlValue Str(std::string s) { return {Kind::String, std::move(s)}; }
    static SqlValue Num(std::string s) { return {Kind::Number, std::move(s)}; }
};

// How a column's texts compare, resolved once per column from its collation: by the weights of its characters
// (Bytes: each byte itself) and, under PAD SPACE, as if the shorter text were filled up with blanks (trailing
// blanks do not count); under NO PAD a text with trailing blanks is the greater.
struct TextRule {
    // Unicode400/Unicode520: the Unicode Collation Algorithm's tables, where a character may weigh as several
    // weights (ß as s s) or as none; the others weigh each character (or byte) as one
    enum class Weights : std::uint8_t {
        Bytes,
        CodePoints,  // the *_bin collations of the Unicode character sets: LIKE's _ stands for a character
        Latin1Swedish,
        General,
        Latin1General,
        Latin1German1,
        Latin1Bytes,
        Unicode400,
        Unicode520
    };
    Weights weights = Weights::Latin1Swedish;
    bool padSpace = true;
};
// The rule of column c's collation (ColumnDefinition::collation: a collation or character-set name): *_bin and
// binary by bytes (latin1_bin by latin1's bytes, utf8mb4_bin and the like by code points), latin1 (and latin1_swedish_*), latin1_general_*,
// latin1_german1_*, *_unicode_* (UCA 4.0.0) and *_unicode_520_* by their own weights, utf8mb4_0900_ai_ci by the
// 5.2.0 ones (the nearest a MariaDB server can show), other collations by the general weights; NO PAD for the
// names that say nopad and the 0900 collations. A column that names none takes the first.
TextRule TextRuleOf(const ReplayColumn& c);
// The collation a column that names none has on a server of that version ("8.0", "10.6", ""): MySQL 8 and
// later make utf8mb4_0900_ai_ci tables, MariaDB and MySQL before 8 latin1_swedish_ci ones.
std::string DefaultCollation(const std::string& serverVersion);
// -1, 0 or 1 as the rule orders two texts.
int CompareTexts(const TextRule& rule, std::string_view a, std::string_view b);
// The text as the weights its rule compares by, so that two texts are equal under the rule exactly when their
// keys are (for hash keys of unique indexes).
std::string TextKey(const TextRule& rule, std::string_view text);

// The value the server stores for v in column c; false with the server's reason when it refuses it. The cell
// comes back typed. `family` is FamilyOf(c.type), for callers that resolved it once for the table.
bool StoreValue(const ReplayColumn& c, const SqlValue& v, Cell& out, std::string& why);
bool StoreValue(const ReplayColumn& c, TypeFamily family, const SqlValue& v, Cell& out, std::string& why);

// What INSERT IGNORE and UPDATE IGNORE store where strict mode refuses the value: a number past the column's
// range as the nearest end of it, text in a number column as the number it starts with (0 when none), a date or
// time that does not exist as the zero one, a text longer than the column cut to it, an ENUM value the column
// lacks as the empty member, SET members it lacks left out. The cell comes back typed.
void StoreValueClipped(const ReplayColumn& c, TypeFamily family, const SqlValue& v, Cell& out);
// The value a NOT NULL column takes where IGNORE meets NULL or no default: 0, '', the zero date, the first
// ENUM member.
Cell ImplicitDefault(const ReplayColumn& c, TypeFamily family);

// Keeps the number a cell of a column of the family holds next to its text (a cell taken from elsewhere, whose
// text was not stored through StoreValue); a text that is no plain number keeps none.
void TypeCell(TypeFamily family, Cell& cell);

// Orders a stored cell of column c against a value as the server's comparison does for the column's type:
// -1, 0 or 1; nullopt when either side is NULL (the comparison is unknown).
std::optional<int> CompareCell(const ReplayColumn& c, const Cell& cell, const SqlValue& v);
std::optional<int> CompareCell(const ReplayColumn& c, TypeFamily family, const Cell& cell, const SqlValue& v);
// The same with the column's text rule resolved once by the caller.
std::optional<int> CompareCell(const ReplayColumn& c, TypeFamily family, const TextRule& rule, const Cell& cell,
                               const SqlValue& v);

// The point in time a value stands for in a comparison with a cell of a date, date-and-time, timestamp or time
// column whose cell holds one (Cell::Form::Temporal): nullopt when the comparison does not read it as one (the
// value is no date or time, or a number the comparison reads as a double), and for other families.
std::optional<std::int64_t> TemporalKey(TypeFamily family, const SqlValue& v);

// LIKE with % and _ over UTF-8 characters; `escape` is the escape character (or none when 0); without regard to
// case unless caseSensitive (binary types).
bool LikeMatch(std::string_view value, std::string_view pattern, char32_t escape, bool caseSensitive);
// LIKE with the characters compared by a column's text rule (trailing blanks count, as they do for LIKE).
bool LikeMatch(std::string_view value, std::string_view pattern, char32_t escape, const TextRule& rule);

// The value of a cell as an SQL value of the statement (for expressions that read columns).
SqlValue CellValue(const ReplayColumn& c, const Cell& cell);
SqlValue CellValue(TypeFamily family, const Cell& cell);

// Numeric helpers shared by the expression evaluator: the exact decimal text of a number value ("" when the
// value holds no number), and arithmetic on two such texts (false when the result is not defined).
std::string NumberText(const SqlValue& v);
// True when the whole text (blanks around allowed) is a number.
bool IsWholeNumber(std::string_view text);
bool Arithmetic(const std::string& op, const std::string& a, const std::string& b, std::string& out);

// "YYYY-MM-DD HH:MM:SS" of a log's time text ("YYYY-MM-DD  HH:MM:SS" or "YYYY-MM-DD HH:MM:SS"; a general log's
// "YYMMDD HH:MM:SS" too); "" when it is not one.
std::string StatementTimeText(const std::string& time);

}  // namespace velquor::replay

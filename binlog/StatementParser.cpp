/*
 * Reads table names, columns, keys and column changes out of logged SQL text. CREATE TABLE goes
 * whole to the grammar in schema/SqlDefinition.h; the other statements are read token by token
 * through the local Lexer, which looks one token ahead. ALTER TABLE uses both: the token reader
 * finds where a column definition starts and ends, and the grammar reads that slice. BinColumnOf
 * then turns the grammar's column into this side's record for CREATE and ALTER alike. What cannot
 * be followed is reported as no columns or as an Unknown change, so that callers do not work from
 * a wrong column list.
 */
#include "binlog/StatementParser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/Text.h"
#include "schema/SqlDefinition.h"
#include "schema/SqlTokens.h"
#include "schema/TableInfo.h"

namespace velquor::binlog {
namespace {

struct Token {
    // Literal: X'..', B'..', 0x.., 0b.., its text as written
    enum Kind { End, Word, Quoted, String, Number, Literal, Punct } kind = End;
    std::string text;  // words as written; quoted names and strings with their quotes and escapes resolved
    std::size_t pos = 0, end = 0;  // where it stands in the statement
    // Only a bare word matches, in either case; a quoted `table` has kind Quoted and so is not
    // taken for the keyword.
    bool Is(const char* word) const { return kind == Word && EqualsNoCase(text, word); }
    bool IsPunct(char c) const { return kind == Punct && text.size() == 1 && text[0] == c; }
};

// The statement's tokens as the SQL lexer of every logged statement cuts them (comments passed over, an
// executable comment read as its text), one looked ahead; a text the lexer cannot cut further ends there.
class Lexer {
public:
    // Keeps a view, not a copy: the statement text must outlive the lexer.
    explicit Lexer(std::string_view s) : m_s(s), m_lexer(s) {}

    Token Next() {
        Token t = Peek();
        m_peeked = false;
        // The end of the text does not move m_lastEnd, so Offset() still gives the end of the last
        // real token.
        m_lastEnd = t.kind == Token::End ? m_lastEnd : t.end;
        return t;
    }
    // The reference is to m_next, which a later read replaces; callers that read on copy the token
    // first.
    const Token& Peek() {
        if (!m_peeked) {
            m_next = Read();
            m_peeked = true;
        }
        return m_next;
    }

    // Where the next token starts, and where the last one read ended: for texts taken as they are written.
    std::size_t NextStart() {
        const Token& t = Peek();
        // At the end this is the text's length, so a slice that starts here is empty.
        return t.kind == Token::End ? m_s.size() : t.pos;
    }
    std::size_t Offset() const { return m_lastEnd; }
    std::string Slice(std::size_t b, std::size_t e) const {
        return b < e && e <= m_s.size() ? std::string(m_s.substr(b, e - b)) : std::string();
    }

private:
    Token Read() {
        Token t;
        sql::Token s;
        std::string error;
        // The first failure or end is remembered in m_ended, and from then on each read gives End
        // without calling the SQL lexer again. Loops that test for End therefore stop on damaged
        // text too; the error text is dropped.
        if (m_ended || !m_lexer.Next(s, error) || s.kind == sql::TokKind::End) {
            m_ended = true;
            t.pos = t.end = m_s.size();
            return t;
        }
        t.pos = s.pos;
        t.end = s.end;
        switch (s.kind) {
            case sql::TokKind::Word: t.kind = Token::Word; break;
            case sql::TokKind::QuotedIdent: t.kind = Token::Quoted; break;
            case sql::TokKind::String: t.kind = Token::String; break;
            case sql::TokKind::Number: t.kind = Token::Number; break;
            case sql::TokKind::HexString:
            case sql::TokKind::BitString:
                t.kind = Token::Literal;
                // Taken from the statement itself, so the prefix that tells X'41' from B'01' is
                // kept.
                t.text = Slice(s.pos, s.end);
                return t;
            default: t.kind = Token::Punct; break;
        }
        t.text = std::move(s.text);
        return t;
    }

    std::string_view m_s;
    sql::Lexer m_lexer;
    Token m_next;
    bool m_peeked = false, m_ended = false;
    std::size_t m_lastEnd = 0;
};

// A Number passes as a name too; strings, literals and punctuation do not.
bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted || t.kind == Token::Number; }

// [db.]name; false when no name follows.
bool ReadQualifiedName(Lexer& lx, std::string& db, std::string& name) {
    // shop.orders gives db "shop" and name "orders"; orders alone empties db. When a part is
    // missing, db and name keep what they held before.
    Token a = lx.Next();
    if (!IsName(a)) return false;
    if (lx.Peek().IsPunct('.')) {
        lx.Next();
        Token b = lx.Next();
        if (!IsName(b)) return false;
        db = a.text;
        name = b.text;
    } else {
        db.clear();
        name = a.text;
    }
    return true;
}

// Skips a parenthesised group whose "(" has been read.
void SkipGroup(Lexer& lx) {
    // Starts at 1 for the "(" already read. In "a, (b), c)" the inner pair goes to 2 and back to
    // 1, and the last ")" returns. Without a closing ")" everything up to the end of the text is
    // consumed.
    int depth = 1;
    for (Token t = lx.Next(); t.kind != Token::End; t = lx.Next()) {
        if (t.IsPunct('(')) ++depth;
        else if (t.IsPunct(')') && --depth == 0) return;
    }
}

// One column type this side knows; code is what BinColumnOf stores in m_byType, and the two flags
// decide where the column's character set comes from.
struct TypeEntry {
    const char* name;
    std::uint8_t code;
    bool text;    // a character type that takes a character set
    bool binary;  // bytes, not text
};

const TypeEntry* FindType(const std::string& lower) {
    static const TypeEntry types[] = {
        {"tinyint", 1, false, false},     {"smallint", 2, false, false},   {"mediumint", 9, false, false},
        {"int", 3, false, false},         {"bigint", 8, false, false},     {"float", 4, false, false},
        {"double", 5, false, false},      {"decimal", 246, false, false},  {"date", 10, false, false},
        {"time", 19, false, false},       {"datetime", 18, false, false},  {"timestamp", 17, false, false},
        {"year", 13, false, false},       {"char", 254, true, false},      {"varchar", 15, true, false},
        {"binary", 161, false, true},     {"varbinary", 162, false, true}, {"tinytext", 249, true, false},
        {"text", 252, true, false},       {"mediumtext", 250, true, false}, {"longtext", 251, true, false},
        {"tinyblob", 164, false, true},   {"blob", 163, false, true},      {"mediumblob", 165, false, true},
        {"longblob", 166, false, true},   {"enum", 247, true, false},      {"set", 248, true, false},
        {"bit", 16, false, false},        {"json", 245, false, false},     {"geometry", 167, false, true},
        {"point", 168, false, true},      {"linestring", 169, false, true}, {"polygon", 170, false, true},
        {"multipoint", 171, false, true}, {"multilinestring", 172, false, true},
        {"multipolygon", 173, false, true}, {"geometrycollection", 174, false, true},
    };
    // The comparison is exact, so the type has to arrive in lower case and in the spelling listed
    // here.
    for (const auto& t : types)
        if (lower == t.name) return &t;
    return nullptr;
}

// The binary-log side's column from the one column grammar's (schema/SqlDefinition.h): its type code, the
// length and scale written in its type, its nullability and attributes, its default as the server keeps it (a
// literal's value, or an expression as written) and its character set (a text type's own, else its collation's,
// else the table's). False for a type this side has no code for: no columns rather than wrong ones.
bool BinColumnOf(const sql::ColumnDefinition& d, const std::string& length, const std::string& tableCharset,
                 tempBinColumnInfo& col) {
    const TypeEntry* te = FindType(d.type);
    if (!te) return false;
    col.m_strName = d.name;
    col.m_strType = d.type;
    col.m_byType = te->code;
    col.m_strNull = d.notNull ? "NOT NULL" : "NULL";
    // The parentheses of ENUM and SET hold members, not a length, so the length text is not looked
    // at for them.
    if (d.type == "enum" || d.type == "set") {
        col.m_arrValues = d.members;
    } else {
        // A length past 65535 is one of the BLOB and TEXT kinds, whose rows carry their own lengths
        const std::size_t comma = length.find(',');
        // For "10,2" this is "10", and the scale below is read from "2". Without a comma substr
        // takes the whole text.
        const std::string whole = length.substr(0, comma);
        if (!whole.empty()) {
            const std::optional<std::uint32_t> n = sql::DeclaredLength(whole);
            if (!n) return false;
            // Clamped, as the field has 16 bits: a length of 70000 is stored as 65535.
            col.m_nLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(*n, UINT16_MAX));
        } else if (d.type == "char" || d.type == "binary" || d.type == "bit") {
            // SQL gives CHAR, BINARY and BIT a length of 1 when none is written.
            col.m_nLength = 1;
        }
        if (comma != std::string::npos) {
            const std::optional<std::uint64_t> n = ParseUInt64(std::string_view(length).substr(comma + 1));
            // A scale that does not fit is refused, not clamped as the length is.
            if (!n || *n > UINT16_MAX) return false;
            col.m_nScale = static_cast<std::uint16_t>(*n);
        }
    }
    col.m_bAutoIncrement = d.autoIncrement ? 1 : 0;
    if (d.isUnsigned) col.m_strAttr = d.zerofill ? "unsigned zerofill" : "unsigned";
    col.m_strComment = d.comment;
    using DK = sql::ColumnDefinition::DefaultKind;
    // A default kept as written comes before a literal value; m_byDefaultKind tells readers which
    // of the two m_strDefault holds, and tells DEFAULT NULL from no default, where the text is not
    // set.
    if (!d.defaultWritten.empty()) {
        col.m_strDefault = d.defaultWritten;
        col.m_byDefaultKind = kDefaultExpression;
    } else if (d.defaultKind == DK::Value) {
        col.m_strDefault = d.defaultValue.value_or("");
        col.m_byDefaultKind = kDefaultValue;
    } else {
        col.m_byDefaultKind = d.defaultKind == DK::Null ? kDefaultNull : kDefaultNone;
    }
    // The order decides: a bytes type is "binary" whatever else is written. A collation gives its
    // part before the first underscore, so utf8mb4_general_ci gives utf8mb4.
    if (te->binary) col.m_strCharset = "binary";
    else if (te->text && !d.charset.empty()) col.m_strCharset = d.charset;
    else if (!d.collate.empty()) col.m_strCharset = d.collate == "binary" ? "binary" : d.collate.substr(0, d.collate.find('_'));
    else if (te->text) col.m_strCharset = tableCharset;
    return true;
}

// A key or constraint clause whose first word has been read, up to the "," or ")" that ends it (not consumed).
struct KeyClause {
    bool primary = false, unique = false;
    std::string name;
    std::vector<std::string> columns;
};
// Reads the name and columns of a PRIMARY KEY or UNIQUE key. Other clauses, such as FOREIGN KEY,
// are only passed over, with unique left false so that the caller can tell.
KeyClause ReadKeyClause(Lexer& lx, const Token& firstWord) {
    KeyClause k;
    Token t = firstWord;
    if (t.Is("constraint")) {
        // The constraint's name is optional: in CONSTRAINT UNIQUE (a) the next word already opens
        // the clause and must not be taken as the name.
        if (IsName(lx.Peek()) && !lx.Peek().Is("primary") && !lx.Peek().Is("unique") && !lx.Peek().Is("foreign") &&
            !lx.Peek().Is("check"))
            k.name = lx.Next().text;
        t = lx.Next();
    }
    k.primary = t.Is("primary");
    // A primary key counts as unique too, so testing unique alone covers both.
    k.unique = k.primary || t.Is("unique");
    bool readColumns = false;
    for (;;) {
        Token a = lx.Peek();
        if (a.kind == Token::End || a.IsPunct(',') || a.IsPunct(')')) break;
        lx.Next();
        if (a.IsPunct('(')) {
            // Only the first group of a unique key lists its columns; any later group is skipped
            // whole, so commas inside it do not end the clause.
            if (!k.unique || readColumns) {
                SkipGroup(lx);
                continue;
            }
            readColumns = true;
            int depth = 1;
            bool expectName = true;
            for (Token b = lx.Next(); b.kind != Token::End; b = lx.Next()) {
                // For (a(10), b DESC) the 10 stands at depth 2 and is passed over, and DESC comes
                // when no name is expected, so the columns are a and b.
                if (b.IsPunct('(')) ++depth;
                else if (b.IsPunct(')') && --depth == 0) break;
                else if (depth == 1 && b.IsPunct(',')) expectName = true;
                else if (depth == 1 && expectName && IsName(b)) {
                    k.columns.push_back(b.text);
                    expectName = false;
                }
            }
        } else if (k.unique && !readColumns && IsName(a) && !a.Is("key") && !a.Is("index") && !a.Is("using") &&
                   !a.Is("btree") && !a.Is("hash") && k.name.empty()) {
            // In UNIQUE KEY uk_a (a) the word KEY is passed over and uk_a taken. A name already
            // given by CONSTRAINT stays.
            k.name = a.text;
        }
    }
    // MySQL names an unnamed unique key after its first column, so a later DROP INDEX can refer to
    // it that way.
    if (k.unique && k.name.empty() && !k.columns.empty()) k.name = k.columns.front();
    return k;
}

}  // namespace

// The result says only that a table name was read; whether the columns are usable is told by
// out.hasColumnList.
bool ParseCreateTable(std::string_view sql, CreateTableStatement& out) {
    sql::TableDefinition d;
    std::string why;
    const bool read = sql::ParseCreateTableDefinition(sql, d, why);
    // Tested before read, because the grammar may have found the name even when it could not read
    // the rest.
    if (d.table.empty()) return false;
    out.database = d.database;
    out.table = d.table;
    out.ifNotExists = d.ifNotExists;
    // ... LIKE, ... SELECT without columns, or a definition this side does not know: no columns rather than
    // wrong ones
    if (!read) return true;
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        tempBinColumnInfo col;
        if (!BinColumnOf(d.columns[i], d.lengths[i], d.charset, col)) {
            // One column without a type code discards them all, since a gap would shift the
            // positions of those after it. hasColumnList is not set, and neither are the keys.
            out.columns.clear();
            return true;
        }
        col.m_nColumnIndex = static_cast<int>(i);
        out.columns.push_back(std::move(col));
    }
    out.hasColumnList = true;
    out.charset = d.charset;
    out.engine = d.engine;
    out.uniqueKeys = std::move(d.uniqueKeys);
    out.uniqueKeyNames = std::move(d.uniqueKeyNames);
    out.hasPrimaryKey = d.hasPrimaryKey;
    return true;
}

// REPLACE is accepted as INSERT is, with kind "replace". Only the first table name is read, and
// nothing after it is checked.
bool ParseDmlTable(std::string_view sql, std::string& kind, std::string& database, std::string& table) {
    Lexer lx(sql);
    Token t = lx.Next();
    if (!(t.Is("insert") || t.Is("replace") || t.Is("update") || t.Is("delete"))) return false;
    kind = ToLowerAscii(t.text);
    // Goes over the list again until a pass finds none of the words, so the modifiers may come in
    // any order.
    auto skipWords = [&](std::initializer_list<const char*> words) {
        for (bool again = true; again;) {
            again = false;
            for (const char* w : words)
                if (lx.Peek().Is(w)) {
                    lx.Next();
                    again = true;
                }
        }
    };
    if (kind == "insert" || kind == "replace") {
        skipWords({"low_priority", "delayed", "high_priority", "ignore"});
        if (lx.Peek().Is("into")) lx.Next();
    } else if (kind == "update") {
        skipWords({"low_priority", "ignore"});
    } else {
        skipWords({"low_priority", "quick", "ignore"});
        if (lx.Peek().Is("from")) lx.Next();
    }
    return ReadQualifiedName(lx, database, table) && !table.empty();
}

namespace {

// Passes over the rest of an ALTER TABLE change, up to the "," that ends it (consumed) or the end.
void SkipChange(Lexer& lx) {
    // A group is skipped as a whole, so the comma in DECIMAL(10,2) does not end the change.
    for (Token a = lx.Next(); a.kind != Token::End && !a.IsPunct(','); a = lx.Next())
        if (a.IsPunct('(')) SkipGroup(lx);
}

// True when there is no IF at all or the clause is complete, false when it breaks off. notToo asks
// for IF NOT EXISTS, the form ADD takes. The words are consumed either way.
bool SkipIfExists(Lexer& lx, bool notToo) {
    if (!lx.Peek().Is("if")) return true;
    lx.Next();
    if (notToo && !lx.Next().Is("not")) return false;
    return lx.Next().Is("exists");
}

// ADD/MODIFY/CHANGE: a column definition with its place (FIRST, AFTER name), read by the one column grammar
// up to the "," or ")" that ends the change (not consumed); false when it cannot be read.
bool ReadChangedColumn(Lexer& lx, const std::string& name, AlterChange& c) {
    // The definition is handed on as a slice of the statement, not as tokens, since the grammar
    // reads text. For INT NOT NULL AFTER b the slice is "INT NOT NULL", and b goes to c.after.
    const std::size_t from = lx.NextStart();
    std::size_t to = from;
    int depth = 0;
    for (;;) {
        const Token a = lx.Peek();
        if (a.kind == Token::End || (depth == 0 && (a.IsPunct(',') || a.IsPunct(')')))) break;
        lx.Next();
        // Only outside parentheses and as a bare word; a name in quotes or inside an expression is
        // not taken for the place.
        if (depth == 0 && a.Is("first")) {
            c.first = true;
        } else if (depth == 0 && a.Is("after")) {
            c.after = lx.Next().text;
        } else {
            if (a.IsPunct('(')) ++depth;
            else if (a.IsPunct(')')) --depth;
            // Offset() is the end of the token just consumed; once a place has been seen the slice
            // stops growing.
            if (!c.first && c.after.empty()) to = lx.Offset();
        }
    }
    sql::ColumnDefinition d;
    std::string length, why;
    bool primary = false, unique = false;
    // ALTER text does not bring the table's character set, so an empty one is passed: a text
    // column that states neither a character set nor a collation is left without one.
    return sql::ParseColumnDefinition(name, lx.Slice(from, to), d, length, primary, unique, why) &&
           BinColumnOf(d, length, "", c.column);
}

// Reads one change and the "," after it, so that the next call starts at the next verb. A change
// adds one entry to out, several for ADD with a column list, or none when it is of a kind not
// followed here.
void ReadAlterChange(Lexer& lx, std::vector<AlterChange>& out) {
    Token verb = lx.Next();
    AlterChange c;
    // Records that the column list can no longer be relied on, then passes over the rest of the
    // change so that later ones are still read.
    auto unknown = [&] {
        c.kind = AlterChange::Unknown;
        out.push_back(c);
        SkipChange(lx);
    };
    auto done = [&] {
        out.push_back(c);
        SkipChange(lx);
    };
    if (verb.Is("add")) {
        Token t = lx.Peek();
        if (t.Is("primary") || t.Is("unique") || t.Is("constraint")) {
            KeyClause k = ReadKeyClause(lx, lx.Next());
            // FOREIGN KEY and CHECK constraints change neither columns nor unique keys, so they
            // leave no entry.
            if (!k.unique) return SkipChange(lx);
            c.kind = AlterChange::AddKey;
            c.primary = k.primary;
            c.name = k.primary ? "PRIMARY" : k.name;
            c.keyColumns = std::move(k.columns);
            return done();
        }
        if (t.Is("index") || t.Is("key") || t.Is("fulltext") || t.Is("spatial") || t.Is("foreign") ||
            t.Is("check") || t.Is("partition"))
            return SkipChange(lx);
        if (t.Is("column")) lx.Next();
        if (!SkipIfExists(lx, true)) return unknown();
        if (lx.Peek().IsPunct('(')) {  // ADD (a INT, b INT)
            lx.Next();
            for (;;) {
                Token n = lx.Next();
                if (n.kind == Token::End) return unknown();
                if (n.IsPunct(')')) break;
                // ReadChangedColumn stops in front of the "," or ")", so this loop has to consume
                // them. ADD (a INT, b INT) gives two AddColumn entries, in the order written.
                if (n.IsPunct(',')) continue;
                AlterChange a;
                a.kind = AlterChange::AddColumn;
                if (!IsName(n) || !ReadChangedColumn(lx, n.text, a)) return unknown();
                out.push_back(std::move(a));
            }
            return SkipChange(lx);
        }
        Token n = lx.Next();
        c.kind = AlterChange::AddColumn;
        if (!IsName(n) || !ReadChangedColumn(lx, n.text, c)) return unknown();
        return done();
    }
    if (verb.Is("drop")) {
        Token t = lx.Peek();
        // PRIMARY has only been looked at; done() passes over it together with KEY.
        if (t.Is("primary")) {
            c.kind = AlterChange::DropPrimaryKey;
            return done();
        }
        if (t.Is("index") || t.Is("key")) {
            lx.Next();
            SkipIfExists(lx, false);
            c.kind = AlterChange::DropKey;
            c.name = lx.Next().text;
            return done();
        }
        if (t.Is("foreign") || t.Is("check") || t.Is("constraint") || t.Is("partition")) return SkipChange(lx);
        if (t.Is("column")) lx.Next();
        if (!SkipIfExists(lx, false)) return unknown();
        Token n = lx.Next();
        if (!IsName(n)) return unknown();
        c.kind = AlterChange::DropColumn;
        c.name = n.text;
        return done();
    }
    if (verb.Is("modify") || verb.Is("change")) {
        if (lx.Peek().Is("column")) lx.Next();
        if (!SkipIfExists(lx, false)) return unknown();
        Token n = lx.Next();
        if (!IsName(n)) return unknown();
        c.name = n.text;
        // MODIFY a INT uses a both as the column to find and as the name for the grammar. CHANGE a
        // b INT keeps a in c.name and hands b to the grammar.
        std::string newName = n.text;
        if (verb.Is("change")) {
            Token m = lx.Next();
            if (!IsName(m)) return unknown();
            newName = m.text;
        }
        c.kind = verb.Is("change") ? AlterChange::ChangeColumn : AlterChange::ModifyColumn;
        if (!ReadChangedColumn(lx, newName, c)) return unknown();
        return done();
    }
    if (verb.Is("rename")) {
        Token t = lx.Peek();
        if (t.Is("column")) {
            lx.Next();
            Token from = lx.Next();
            if (!lx.Next().Is("to")) return unknown();
            Token to = lx.Next();
            if (!IsName(from) || !IsName(to)) return unknown();
            c.kind = AlterChange::RenameColumn;
            c.name = from.text;
            c.newName = to.text;
            return done();
        }
        // Renaming an index moves no column and adds no entry. This is tested before the table
        // rename below, which would otherwise read INDEX as the new table name.
        if (t.Is("index") || t.Is("key")) return SkipChange(lx);
        // TO and AS are optional, so RENAME t2 is read as well.
        if (t.Is("to") || t.Is("as")) lx.Next();
        std::string db, name;
        if (!ReadQualifiedName(lx, db, name)) return unknown();
        c.kind = AlterChange::RenameTable;
        c.name = name;
        c.newName = db;
        return done();
    }
    // ALTER COLUMN ... SET DEFAULT, table options, ALGORITHM=, LOCK=, ORDER BY, CONVERT TO ...: no column moves
    SkipChange(lx);
}

}  // namespace

// Changes are added to out.changes without emptying it first. Each pass of the loop consumes at
// least the verb, so it reaches the end of the text whatever the change holds.
bool ParseAlterTable(std::string_view sql, AlterTableStatement& out) {
    Lexer lx(sql);
    if (!lx.Next().Is("alter")) return false;
    Token t = lx.Next();
    while (t.Is("online") || t.Is("offline") || t.Is("ignore")) t = lx.Next();
    if (!t.Is("table")) return false;
    if (!ReadQualifiedName(lx, out.database, out.table)) return false;
    while (lx.Peek().kind != Token::End) ReadAlterChange(lx, out.changes);
    return true;
}

// Pairs are added to tables without emptying it first, and the result looks at the whole list, so
// it has to come in empty.
bool ParseDropTable(std::string_view sql, std::vector<std::pair<std::string, std::string>>& tables) {
    Lexer lx(sql);
    if (!lx.Next().Is("drop")) return false;
    Token t = lx.Next();
    if (t.Is("temporary")) t = lx.Next();
    if (!t.Is("table") && !t.Is("tables")) return false;
    if (!SkipIfExists(lx, false)) return false;
    for (;;) {
        std::string db, name;
        // A list that breaks off keeps the names read before. Words after the last name, such as
        // CASCADE, are left unread.
        if (!ReadQualifiedName(lx, db, name)) break;
        tables.emplace_back(db, name);
        if (!lx.Peek().IsPunct(',')) break;
        lx.Next();
    }
    return !tables.empty();
}

// Like ParseDropTable, adds to a list that has to come in empty.
bool ParseRenameTable(std::string_view sql, std::vector<TableRename>& renames) {
    Lexer lx(sql);
    if (!lx.Next().Is("rename")) return false;
    Token t = lx.Next();
    if (!t.Is("table") && !t.Is("tables")) return false;
    for (;;) {
        TableRename r;
        // A rename is kept only when both names and the TO between them were read. The order
        // matters to whoever applies them: a TO tmp, b TO a, tmp TO b swaps a and b only when
        // followed from left to right.
        if (!ReadQualifiedName(lx, r.fromDatabase, r.fromTable) || !lx.Next().Is("to") ||
            !ReadQualifiedName(lx, r.toDatabase, r.toTable))
            break;
        renames.push_back(std::move(r));
        if (!lx.Peek().IsPunct(',')) break;
        lx.Next();
    }
    return !renames.empty();
}

}  // namespace velquor::binlog

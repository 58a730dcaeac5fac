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
    bool Is(const char* word) const { return kind == Word && EqualsNoCase(text, word); }
    bool IsPunct(char c) const { return kind == Punct && text.size() == 1 && text[0] == c; }
};

// The statement's tokens as the SQL lexer of every logged statement cuts them (comments passed over, an
// executable comment read as its text), one looked ahead; a text the lexer cannot cut further ends there.
class Lexer {
public:
    explicit Lexer(std::string_view s) : m_s(s), m_lexer(s) {}

    Token Next() {
        Token t = Peek();
        m_peeked = false;
        m_lastEnd = t.kind == Token::End ? m_lastEnd : t.end;
        return t;
    }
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

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted || t.kind == Token::Number; }

// [db.]name; false when no name follows.
bool ReadQualifiedName(Lexer& lx, std::string& db, std::string& name) {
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
    int depth = 1;
    for (Token t = lx.Next(); t.kind != Token::End; t = lx.Next()) {
        if (t.IsPunct('(')) ++depth;
        else if (t.IsPunct(')') && --depth == 0) return;
    }
}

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
    for (const auto& t : types)
        if (lower == t.name) return &t;
    return nullptr;
}

// The type name of a column definition, with the common synonyms resolved; "" when it is not a type.
std::string ResolveTypeName(Lexer& lx, const std::string& first, bool& serial, bool& boolean) {
    std::string w = ToLowerAscii(first);
    auto nextIs = [&](const char* word) {
        if (lx.Peek().Is(word)) {
            lx.Next();
            return true;
        }
        return false;
    };
    if (w == "integer") return "int";
    if (w == "int1") return "tinyint";
    if (w == "int2") return "smallint";
    if (w == "int3" || w == "middleint") return "mediumint";
    if (w == "int4") return "int";
    if (w == "int8") return "bigint";
    if (w == "bool" || w == "boolean") return boolean = true, "tinyint";
    if (w == "serial") return serial = true, "bigint";
    if (w == "real") return "double";
    if (w == "double") return nextIs("precision"), "double";
    if (w == "float4") return "float";
    if (w == "float8") return "double";
    if (w == "dec" || w == "numeric" || w == "fixed") return "decimal";
    if (w == "national" || w == "nchar" || w == "nvarchar") {
        if (w == "national") {
            Token t = lx.Next();
            w = ToLowerAscii(t.text);
        }
        if (w == "nvarchar") return "varchar";
        if (w == "nchar") return nextIs("varying") ? "varchar" : "char";
        if (w == "varchar") return "varchar";
        if (w == "char" || w == "character") return nextIs("varying") ? "varchar" : "char";
        return {};
    }
    if (w == "character" || w == "char") return nextIs("varying") ? "varchar" : "char";
    if (w == "long") {
        if (nextIs("varbinary")) return "mediumblob";
        nextIs("varchar");
        return "mediumtext";
    }
    if (w == "geomcollection") return "geometrycollection";
    return FindType(w) ? w : std::string();
}

// The value after DEFAULT: a literal (kDefaultValue, its text as the server keeps it), NULL, or an expression
// written as it stands (CURRENT_TIMESTAMP, b'101', x'ff', (expr)).
void ReadDefault(Lexer& lx, tempBinColumnInfo& col) {
    if (lx.Peek().IsPunct('=')) lx.Next();
    std::string sign;
    while (lx.Peek().IsPunct('-') || lx.Peek().IsPunct('+')) {
        Token t = lx.Next();
        if (t.text == "-") sign = sign == "-" ? "" : "-";
    }
    if (lx.Peek().kind == Token::Number) {
        col.m_strDefault = sign + lx.Next().text;
        col.m_byDefaultKind = kDefaultValue;
        return;
    }
    // b'101', x'ff', 0x1F, 0b101: bit and byte literals, written as they stand
    if (lx.Peek().kind == Token::Literal) {
        col.m_strDefault = sign + lx.Next().text;
        col.m_byDefaultKind = kDefaultExpression;
        return;
    }
    std::size_t b = lx.NextStart();
    Token v = lx.Next();
    if (v.kind == Token::String) {
        std::string text = v.text;
        while (lx.Peek().kind == Token::String) text += lx.Next().text;  // 'a' 'b' is one string
        col.m_strDefault = sign + text;
        col.m_byDefaultKind = kDefaultValue;
        return;
    }
    if (v.IsPunct('(')) {
        SkipGroup(lx);
        col.m_strDefault = lx.Slice(b, lx.Offset());
        col.m_byDefaultKind = kDefaultExpression;
        return;
    }
    if (v.kind != Token::Word) return;
    std::string w = ToLowerAscii(v.text);
    if (w == "null") {
        col.m_strDefault.clear();
        col.m_byDefaultKind = kDefaultNull;
        return;
    }
    if (w == "true" || w == "false") {
        col.m_strDefault = w == "true" ? "1" : "0";
        col.m_byDefaultKind = kDefaultValue;
        return;
    }
    // A character set introducer (_utf8mb4'text', N'text')
    if ((w == "n" || w[0] == '_') && lx.Peek().kind == Token::String) {
        col.m_strDefault = lx.Next().text;
        col.m_byDefaultKind = kDefaultValue;
        return;
    }
    if (lx.Peek().IsPunct('(')) lx.Next(), SkipGroup(lx);  // CURRENT_TIMESTAMP(3), NOW()
    col.m_strDefault = lx.Slice(b, lx.Offset());
    col.m_byDefaultKind = kDefaultExpression;
}

// Where an ALTER TABLE places a column (FIRST, AFTER name); null for CREATE TABLE.
struct ColumnPlace {
    bool first = false;
    std::string after;
};

// Reads one column definition whose name has been read; stops at the "," or ")" that ends it (not consumed).
bool ReadColumn(Lexer& lx, const std::string& name, tempBinColumnInfo& col, bool& primaryKey, bool* uniqueKey = nullptr,
                ColumnPlace* place = nullptr) {
    Token t = lx.Next();
    bool serial = false, boolean = false;
    std::string type = t.kind == Token::Word ? ResolveTypeName(lx, t.text, serial, boolean) : std::string();
    if (type.empty()) return false;
    const TypeEntry* te = FindType(type);
    col.m_strName = name;
    col.m_strType = type;
    col.m_byType = te->code;
    col.m_strNull = "NULL";
    if (te->binary) col.m_strCharset = "binary";
    std::vector<std::string> args;
    if (lx.Peek().IsPunct('(')) {
        lx.Next();
        for (Token a = lx.Next(); a.kind != Token::End && !a.IsPunct(')'); a = lx.Next())
            if (a.kind == Token::String || a.kind == Token::Number || a.kind == Token::Word) args.push_back(a.text);
    }
    if (type == "enum" || type == "set") {
        col.m_arrValues = args;
    } else {
        // A length past 65535 is one of the BLOB and TEXT kinds, whose rows carry their own lengths; a length or
        // scale no server takes is a damaged statement, read as no definition rather than a wrong one.
        if (!args.empty()) {
            const std::optional<std::uint32_t> n = sql::DeclaredLength(args[0]);
            if (!n) return false;
            col.m_nLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(*n, UINT16_MAX));
        }
        if (args.size() > 1) {
            const std::optional<std::uint64_t> n = ParseUInt64(args[1]);
            if (!n || *n > UINT16_MAX) return false;
            col.m_nScale = static_cast<std::uint16_t>(*n);
        }
        if (type == "decimal" && args.empty()) col.m_nLength = 10;
        if (type == "bit" && args.empty()) col.m_nLength = 1;
        if ((type == "char" || type == "binary") && args.empty()) col.m_nLength = 1;
    }
    if (boolean) col.m_nLength = 1;
    bool isUnsigned = serial, zerofill = false;
    if (serial) {
        col.m_strNull = "NOT NULL";
        col.m_bAutoIncrement = 1;
    }
    int depth = 0;
    for (;;) {
        Token a = lx.Peek();
        if (a.kind == Token::End) break;
        if (depth == 0 && (a.IsPunct(',') || a.IsPunct(')'))) break;
        lx.Next();
        if (a.IsPunct('(')) {
            SkipGroup(lx);
            continue;
        }
        if (a.kind != Token::Word) continue;
        if (a.Is("unsigned")) isUnsigned = true;
        else if (a.Is("signed")) isUnsigned = false;
        else if (a.Is("zerofill")) zerofill = isUnsigned = true;
        else if (a.Is("not")) {
            if (lx.Peek().Is("null")) {
                lx.Next();
                col.m_strNull = "NOT NULL";
            }
        } else if (a.Is("null")) {
            col.m_strNull = "NULL";
        } else if (a.Is("auto_increment")) {
            col.m_bAutoIncrement = 1;
        } else if (a.Is("primary")) {
            primaryKey = true;
            col.m_strNull = "NOT NULL";
        } else if (a.Is("unique")) {
            if (uniqueKey) *uniqueKey = true;
        } else if (place && a.Is("first")) {
            place->first = true;
        } else if (place && a.Is("after")) {
            place->after = lx.Next().text;
        } else if (a.Is("default")) {
            ReadDefault(lx, col);
        } else if (a.Is("comment") || a.Is("collate") || a.Is("on")) {
            // A value follows (COMMENT 'x', ON UPDATE x, COLLATE x); a collation names its set
            bool collate = a.Is("collate"), comment = a.Is("comment");
            if (a.Is("on")) lx.Next();  // UPDATE
            Token v = lx.Next();
            if (v.IsPunct('=')) v = lx.Next();
            if (v.IsPunct('-') || v.IsPunct('+')) v = lx.Next();
            if (v.IsPunct('(')) SkipGroup(lx);
            else if (lx.Peek().IsPunct('(')) lx.Next(), SkipGroup(lx);  // a function such as CURRENT_TIMESTAMP(3)
            if (collate && col.m_strCharset.empty()) {
                std::string c = ToLowerAscii(v.text);
                col.m_strCharset = c == "binary" ? "binary" : c.substr(0, c.find('_'));
            }
            if (comment) col.m_strComment = v.text;
        } else if (a.Is("character") || a.Is("charset")) {
            if (a.Is("character")) lx.Next();  // SET
            Token v = lx.Next();
            if (v.IsPunct('=')) v = lx.Next();
            if (te->text) col.m_strCharset = ToLowerAscii(v.text);
        }
    }
    if (isUnsigned) col.m_strAttr = zerofill ? "unsigned zerofill" : "unsigned";
    return true;
}

// A key or constraint clause whose first word has been read, up to the "," or ")" that ends it (not consumed).
struct KeyClause {
    bool primary = false, unique = false;
    std::string name;
    std::vector<std::string> columns;
};
KeyClause ReadKeyClause(Lexer& lx, const Token& firstWord) {
    KeyClause k;
    Token t = firstWord;
    if (t.Is("constraint")) {
        if (IsName(lx.Peek()) && !lx.Peek().Is("primary") && !lx.Peek().Is("unique") && !lx.Peek().Is("foreign") &&
            !lx.Peek().Is("check"))
            k.name = lx.Next().text;
        t = lx.Next();
    }
    k.primary = t.Is("primary");
    k.unique = k.primary || t.Is("unique");
    bool readColumns = false;
    for (;;) {
        Token a = lx.Peek();
        if (a.kind == Token::End || a.IsPunct(',') || a.IsPunct(')')) break;
        lx.Next();
        if (a.IsPunct('(')) {
            if (!k.unique || readColumns) {
                SkipGroup(lx);
                continue;
            }
            readColumns = true;
            int depth = 1;
            bool expectName = true;
            for (Token b = lx.Next(); b.kind != Token::End; b = lx.Next()) {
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
            k.name = a.text;
        }
    }
    if (k.unique && k.name.empty() && !k.columns.empty()) k.name = k.columns.front();
    return k;
}

// What a column takes when its definition names no default: NULL when it may be NULL.
void FinishColumn(tempBinColumnInfo& c) {
    if (c.m_byDefaultKind == kDefaultNone && c.m_strNull == "NULL" && !c.m_bAutoIncrement) c.m_byDefaultKind = kDefaultNull;
}

}  // namespace

bool ParseCreateTable(std::string_view sql, CreateTableStatement& out) {
    Lexer lx(sql);
    if (!lx.Next().Is("create")) return false;
    Token t = lx.Next();
    if (t.Is("or")) {  // OR REPLACE
        lx.Next();
        t = lx.Next();
    }
    if (t.Is("temporary")) t = lx.Next();
    if (!t.Is("table")) return false;
    if (lx.Peek().Is("if")) {
        lx.Next();
        if (!lx.Next().Is("not") || !lx.Next().Is("exists")) return false;
        out.ifNotExists = true;
    }
    if (!ReadQualifiedName(lx, out.database, out.table)) return false;
    if (!lx.Peek().IsPunct('(')) return true;
    lx.Next();
    // CREATE TABLE t (SELECT ...) has no column list
    if (lx.Peek().Is("select")) return true;
    out.hasColumnList = true;
    std::vector<std::pair<std::string, std::vector<std::string>>> keys;  // (name, columns); the primary key's name "PRIMARY"
    for (;;) {
        Token first = lx.Next();
        if (first.kind == Token::End || first.IsPunct(')')) break;
        if (first.IsPunct(',')) continue;
        bool constraint = first.kind == Token::Word &&
                          (first.Is("primary") || first.Is("key") || first.Is("index") || first.Is("unique") ||
                           first.Is("constraint") || first.Is("foreign") || first.Is("fulltext") ||
                           first.Is("spatial") || first.Is("check") || first.Is("period"));
        if (constraint) {
            KeyClause k = ReadKeyClause(lx, first);
            if (k.unique) keys.emplace_back(k.primary ? "PRIMARY" : k.name, std::move(k.columns));
            continue;
        }
        if (!IsName(first)) {
            // Not a column: pass over the clause
            for (Token a = lx.Peek(); a.kind != Token::End && !a.IsPunct(',') && !a.IsPunct(')'); a = lx.Peek()) {
                lx.Next();
                if (a.IsPunct('(')) SkipGroup(lx);
            }
            continue;
        }
        tempBinColumnInfo col;
        bool pk = false, unique = false;
        if (!ReadColumn(lx, first.text, col, pk, &unique)) {
            out.columns.clear();
            out.hasColumnList = false;  // a definition this reader does not know: no columns rather than wrong ones
            return true;
        }
        col.m_nColumnIndex = static_cast<int>(out.columns.size());
        if (pk) keys.emplace_back("PRIMARY", std::vector<std::string> {col.m_strName});
        else if (unique) keys.emplace_back(col.m_strName, std::vector<std::string> {col.m_strName});
        out.columns.push_back(std::move(col));
    }
    for (auto& [name, columns] : keys) {
        std::vector<int> positions;
        for (const auto& k : columns)
            for (auto& c : out.columns)
                if (EqualsNoCase(c.m_strName, k)) {
                    positions.push_back(c.m_nColumnIndex);
                    if (name == "PRIMARY") c.m_strNull = "NOT NULL";
                }
        if (positions.size() != columns.size() || positions.empty()) continue;
        bool primary = name == "PRIMARY";
        if (primary && out.hasPrimaryKey) continue;
        auto at = primary ? out.uniqueKeys.begin() : out.uniqueKeys.end();
        out.uniqueKeyNames.insert(out.uniqueKeyNames.begin() + (at - out.uniqueKeys.begin()), name);
        out.uniqueKeys.insert(at, std::move(positions));
        out.hasPrimaryKey = out.hasPrimaryKey || primary;
    }
    for (auto& c : out.columns) FinishColumn(c);
    // Table options: the default character set for the text columns that name none
    for (Token t2 = lx.Next(); t2.kind != Token::End; t2 = lx.Next()) {
        bool charset = false, collate = false;
        if (t2.Is("charset")) charset = true;
        else if (t2.Is("character") && lx.Peek().Is("set")) lx.Next(), charset = true;
        else if (t2.Is("collate")) collate = true;
        if (!charset && !collate) continue;
        Token v = lx.Next();
        if (v.IsPunct('=')) v = lx.Next();
        std::string name = ToLowerAscii(v.text);
        if (collate) name = name.substr(0, name.find('_'));
        if (charset || out.charset.empty()) out.charset = name;
    }
    if (!out.charset.empty())
        for (auto& c : out.columns)
            if (c.m_strCharset.empty()) {
                const TypeEntry* te = FindType(c.m_strType);
                if (te && te->text) c.m_strCharset = out.charset;
            }
    return true;
}

bool ParseDmlTable(std::string_view sql, std::string& kind, std::string& database, std::string& table) {
    Lexer lx(sql);
    Token t = lx.Next();
    if (!(t.Is("insert") || t.Is("replace") || t.Is("update") || t.Is("delete"))) return false;
    kind = ToLowerAscii(t.text);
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
    for (Token a = lx.Next(); a.kind != Token::End && !a.IsPunct(','); a = lx.Next())
        if (a.IsPunct('(')) SkipGroup(lx);
}

bool SkipIfExists(Lexer& lx, bool notToo) {
    if (!lx.Peek().Is("if")) return true;
    lx.Next();
    if (notToo && !lx.Next().Is("not")) return false;
    return lx.Next().Is("exists");
}

// ADD/MODIFY/CHANGE: a column definition with its place; false when it cannot be read.
bool ReadChangedColumn(Lexer& lx, const std::string& name, AlterChange& c) {
    bool pk = false, unique = false;
    ColumnPlace place;
    if (!ReadColumn(lx, name, c.column, pk, &unique, &place)) return false;
    FinishColumn(c.column);
    c.first = place.first;
    c.after = place.after;
    return true;
}

void ReadAlterChange(Lexer& lx, std::vector<AlterChange>& out) {
    Token verb = lx.Next();
    AlterChange c;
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
        if (t.Is("index") || t.Is("key")) return SkipChange(lx);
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

bool ParseDropTable(std::string_view sql, std::vector<std::pair<std::string, std::string>>& tables) {
    Lexer lx(sql);
    if (!lx.Next().Is("drop")) return false;
    Token t = lx.Next();
    if (t.Is("temporary")) t = lx.Next();
    if (!t.Is("table") && !t.Is("tables")) return false;
    if (!SkipIfExists(lx, false)) return false;
    for (;;) {
        std::string db, name;
        if (!ReadQualifiedName(lx, db, name)) break;
        tables.emplace_back(db, name);
        if (!lx.Peek().IsPunct(',')) break;
        lx.Next();
    }
    return !tables.empty();
}

bool ParseRenameTable(std::string_view sql, std::vector<TableRename>& renames) {
    Lexer lx(sql);
    if (!lx.Next().Is("rename")) return false;
    Token t = lx.Next();
    if (!t.Is("table") && !t.Is("tables")) return false;
    for (;;) {
        TableRename r;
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

#include "binlog/StatementParser.h"

#include <cctype>
#include <cstdlib>

#include "platform/Text.h"

namespace velquor::binlog {
namespace {

struct Token {
    enum Kind { End, Word, Quoted, String, Number, Punct } kind = End;
    std::string text;  // words as written; quoted names and strings with their quotes and escapes resolved
    bool Is(const char* word) const { return kind == Word && EqualsNoCase(text, word); }
    bool IsPunct(char c) const { return kind == Punct && text.size() == 1 && text[0] == c; }
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : m_s(s) {}

    Token Next() {
        SkipSpaceAndComments();
        Token t;
        if (m_i >= m_s.size()) return t;
        unsigned char c = static_cast<unsigned char>(m_s[m_i]);
        if (c == '`') {
            t.kind = Token::Quoted;
            ++m_i;
            while (m_i < m_s.size()) {
                if (m_s[m_i] == '`') {
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == '`') {
                        t.text += '`';
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                t.text += m_s[m_i++];
            }
            return t;
        }
        if (c == '\'' || c == '"') {
            t.kind = Token::String;
            char q = static_cast<char>(c);
            ++m_i;
            while (m_i < m_s.size()) {
                char d = m_s[m_i];
                if (d == '\\' && m_i + 1 < m_s.size()) {
                    char e = m_s[m_i + 1];
                    switch (e) {
                    case 'n': t.text += '\n'; break;
                    case 't': t.text += '\t'; break;
                    case 'r': t.text += '\r'; break;
                    case '0': t.text += '\0'; break;
                    case 'Z': t.text += '\x1a'; break;
                    case 'b': t.text += '\b'; break;
                    default: t.text += e; break;
                    }
                    m_i += 2;
                    continue;
                }
                if (d == q) {
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == q) {
                        t.text += q;
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                t.text += d;
                ++m_i;
            }
            return t;
        }
        if (std::isalnum(c) || c == '_' || c == '$' || c >= 0x80) {
            std::size_t b = m_i;
            while (m_i < m_s.size()) {
                unsigned char d = static_cast<unsigned char>(m_s[m_i]);
                if (!(std::isalnum(d) || d == '_' || d == '$' || d >= 0x80)) break;
                ++m_i;
            }
            t.text = std::string(m_s.substr(b, m_i - b));
            bool digits = true;
            for (char d : t.text) digits = digits && std::isdigit(static_cast<unsigned char>(d));
            t.kind = digits ? Token::Number : Token::Word;
            return t;
        }
        t.kind = Token::Punct;
        t.text = std::string(1, static_cast<char>(c));
        ++m_i;
        return t;
    }

    Token Peek() {
        std::size_t save = m_i;
        Token t = Next();
        m_i = save;
        return t;
    }

private:
    void SkipSpaceAndComments() {
        while (m_i < m_s.size()) {
            unsigned char c = static_cast<unsigned char>(m_s[m_i]);
            if (std::isspace(c)) {
                ++m_i;
            } else if (c == '/' && m_i + 1 < m_s.size() && m_s[m_i + 1] == '*') {
                std::size_t e = m_s.find("*/", m_i + 2);
                m_i = e == std::string_view::npos ? m_s.size() : e + 2;
            } else if (c == '#' ||
                       (c == '-' && m_i + 2 < m_s.size() && m_s[m_i + 1] == '-' &&
                        std::isspace(static_cast<unsigned char>(m_s[m_i + 2])))) {
                std::size_t e = m_s.find('\n', m_i);
                m_i = e == std::string_view::npos ? m_s.size() : e + 1;
            } else {
                break;
            }
        }
    }

    std::string_view m_s;
    std::size_t m_i = 0;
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

// Reads one column definition whose name has been read; stops at the "," or ")" that ends it (not consumed).
bool ReadColumn(Lexer& lx, const std::string& name, tempBinColumnInfo& col, bool& primaryKey) {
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
        if (!args.empty()) col.m_nLength = static_cast<std::uint16_t>(std::strtoul(args[0].c_str(), nullptr, 10));
        if (args.size() > 1) col.m_nScale = static_cast<std::uint16_t>(std::strtoul(args[1].c_str(), nullptr, 10));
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
        } else if (a.Is("default") || a.Is("comment") || a.Is("collate") || a.Is("on")) {
            // A value follows (DEFAULT x, COMMENT 'x', ON UPDATE x, COLLATE x); a collation names its set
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
    }
    if (!ReadQualifiedName(lx, out.database, out.table)) return false;
    if (!lx.Peek().IsPunct('(')) return true;
    lx.Next();
    // CREATE TABLE t (SELECT ...) has no column list
    if (lx.Peek().Is("select")) return true;
    out.hasColumnList = true;
    std::vector<std::string> primaryKey;
    for (;;) {
        Token first = lx.Next();
        if (first.kind == Token::End || first.IsPunct(')')) break;
        if (first.IsPunct(',')) continue;
        bool constraint = first.kind == Token::Word &&
                          (first.Is("primary") || first.Is("key") || first.Is("index") || first.Is("unique") ||
                           first.Is("constraint") || first.Is("foreign") || first.Is("fulltext") ||
                           first.Is("spatial") || first.Is("check") || first.Is("period"));
        if (constraint) {
            bool pk = first.Is("primary");
            // Up to the "," or ")" that ends the clause; the names in a PRIMARY KEY column list are noted
            for (;;) {
                Token a = lx.Peek();
                if (a.kind == Token::End || a.IsPunct(',') || a.IsPunct(')')) break;
                lx.Next();
                if (a.IsPunct('(')) {
                    if (pk && primaryKey.empty()) {
                        int depth = 1;
                        bool expectName = true;
                        for (Token b = lx.Next(); b.kind != Token::End; b = lx.Next()) {
                            if (b.IsPunct('(')) ++depth;
                            else if (b.IsPunct(')') && --depth == 0) break;
                            else if (depth == 1 && b.IsPunct(',')) expectName = true;
                            else if (depth == 1 && expectName && IsName(b)) {
                                primaryKey.push_back(b.text);
                                expectName = false;
                            }
                        }
                    } else {
                        SkipGroup(lx);
                    }
                }
            }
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
        bool pk = false;
        if (!ReadColumn(lx, first.text, col, pk)) {
            out.columns.clear();
            out.hasColumnList = false;  // a definition this reader does not know: no columns rather than wrong ones
            return true;
        }
        col.m_nColumnIndex = static_cast<int>(out.columns.size());
        out.columns.push_back(std::move(col));
    }
    for (const auto& k : primaryKey)
        for (auto& c : out.columns)
            if (EqualsNoCase(c.m_strName, k)) c.m_strNull = "NOT NULL";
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
    if (!(t.Is("insert") || t.Is("update") || t.Is("delete"))) return false;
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
    if (kind == "insert") {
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

}  // namespace velquor::binlog

#include "genlog/GenlogStatement.h"

#include <initializer_list>
#include <optional>

#include "platform/Text.h"

namespace velquor::genlog {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) {
    return IsWordChar(c) || (c >= '0' && c <= '9') || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Reads words and names from the start of a statement.
class HeadReader {
public:
    explicit HeadReader(std::string_view text) : m_s(text) {}

    void SkipSpace() {
        while (m_p < m_s.size()) {
            char c = m_s[m_p];
            if (IsSpace(c)) {
                ++m_p;
            } else if (m_inVersion && c == '*' && m_p + 1 < m_s.size() && m_s[m_p + 1] == '/') {
                m_inVersion = false;
                m_p += 2;
            } else if (!m_inVersion && c == '/' && m_s.substr(m_p, 3) == "/*!") {
                // An executable comment is read as its text (/*!40000 ALTER TABLE t DISABLE KEYS */)
                m_p += 3;
                while (m_p < m_s.size() && m_s[m_p] >= '0' && m_s[m_p] <= '9') ++m_p;
                m_inVersion = true;
            } else if (!m_inVersion && c == '/' && m_s.substr(m_p, 4) == "/*M!") {
                m_p += 4;
                while (m_p < m_s.size() && m_s[m_p] >= '0' && m_s[m_p] <= '9') ++m_p;
                m_inVersion = true;
            } else if (c == '/' && m_p + 1 < m_s.size() && m_s[m_p + 1] == '*') {
                std::size_t end = m_s.find("*/", m_p + 2);
                m_p = end == std::string_view::npos ? m_s.size() : end + 2;
            } else if (c == '#' || (c == '-' && m_p + 2 < m_s.size() && m_s[m_p + 1] == '-' && IsSpace(m_s[m_p + 2]))) {
                std::size_t end = m_s.find('\n', m_p);
                m_p = end == std::string_view::npos ? m_s.size() : end + 1;
            } else {
                break;
            }
        }
    }

    // The next keyword in lower case (letters and underscores), or "" when none follows.
    std::string Word() {
        SkipSpace();
        std::size_t start = m_p;
        while (m_p < m_s.size() && IsWordChar(m_s[m_p])) ++m_p;
        // A word glued to digits or other name characters is a name, not a keyword.
        if (m_p < m_s.size() && IsIdentChar(m_s[m_p])) {
            m_p = start;
            return {};
        }
        return ToLowerAscii(m_s.substr(start, m_p - start));
    }

    std::size_t Position() const { return m_p; }

    // Consumes the keyword when it comes next.
    bool Keyword(std::string_view kw) {
        std::size_t save = m_p;
        if (Word() == kw) return true;
        m_p = save;
        return false;
    }
    bool AnyKeyword(std::initializer_list<std::string_view> kws) {
        for (auto kw : kws)
            if (Keyword(kw)) return true;
        return false;
    }

    // A name: `quoted` (a doubled backquote stands for one) or bare.
    std::optional<std::string> Identifier() {
        SkipSpace();
        if (m_p >= m_s.size()) return std::nullopt;
        std::string out;
        if (m_s[m_p] == '`') {
            std::size_t q = m_p + 1;
            while (true) {
                std::size_t end = m_s.find('`', q);
                if (end == std::string_view::npos) return std::nullopt;  // unterminated
                out.append(m_s.substr(q, end - q));
                if (end + 1 < m_s.size() && m_s[end + 1] == '`') {
                    out.push_back('`');
                    q = end + 2;
                    continue;
                }
                m_p = end + 1;
                break;
            }
            if (out.empty()) return std::nullopt;
            return out;
        }
        std::size_t start = m_p;
        while (m_p < m_s.size() && IsIdentChar(m_s[m_p])) ++m_p;
        if (m_p == start) return std::nullopt;
        return std::string(m_s.substr(start, m_p - start));
    }

    // [database.]table
    bool QualifiedName(std::string& database, std::string& table) {
        auto first = Identifier();
        if (!first) return false;
        std::size_t save = m_p;
        SkipSpace();
        if (m_p < m_s.size() && m_s[m_p] == '.') {
            ++m_p;
            if (auto second = Identifier()) {
                database = *first;
                table = *second;
                return true;
            }
        }
        m_p = save;
        database.clear();
        table = *first;
        return true;
    }

private:
    std::string_view m_s;
    std::size_t m_p = 0;
    bool m_inVersion = false;  // inside /*!NNNNN ... */
};

}  // namespace

std::string StatementKindWord(std::string_view text) {
    HeadReader r(text);
    std::string w = r.Word();
    if (w.empty()) {
        // Not a keyword: the first characters up to a blank, as written, so that the list still says something
        r.SkipSpace();
        std::string_view rest = text.substr(std::min(text.size(), r.Position()));
        std::size_t e = 0;
        while (e < rest.size() && !IsSpace(rest[e]) && e < 32) ++e;
        w = ToLowerAscii(rest.substr(0, e));
    }
    return w;
}

StatementTarget ClassifyStatementText(std::string_view text) {
    StatementTarget t;
    HeadReader r(text);
    t.m_strKindWord = r.Word();
    const std::string& w = t.m_strKindWord;
    if (w == "use") {
        if (auto db = r.Identifier()) {
            t.m_kind = StatementKind::Use;
            t.m_strDatabase = *db;
        }
    } else if (w == "create") {
        while (true) {
            if (r.Keyword("or")) {
                if (!r.Keyword("replace")) return t;
            } else if (!r.Keyword("temporary")) {
                break;
            }
        }
        if (!r.Keyword("table")) return t;
        if (r.Keyword("if")) {
            if (!r.Keyword("not") || !r.Keyword("exists")) return t;
        }
        std::string db, table;
        if (!r.QualifiedName(db, table)) return t;
        t.m_kind = StatementKind::CreateTable;
        t.m_strDatabase = db;
        t.m_strTable = table;
    } else if (w == "alter") {
        r.Keyword("online");
        r.Keyword("ignore");
        if (!r.Keyword("table")) return t;
        std::string db, table;
        if (!r.QualifiedName(db, table)) return t;
        t.m_kind = StatementKind::AlterTable;
        t.m_strDatabase = db;
        t.m_strTable = table;
    } else if (w == "insert" || w == "replace") {
        t.m_kind = w == "insert" ? StatementKind::Insert : StatementKind::Replace;
        while (r.AnyKeyword({"low_priority", "delayed", "high_priority", "ignore"})) {
        }
        r.Keyword("into");
        r.QualifiedName(t.m_strDatabase, t.m_strTable);
    } else if (w == "delete") {
        t.m_kind = StatementKind::Delete;
        while (r.AnyKeyword({"low_priority", "quick", "ignore"})) {
        }
        // DELETE FROM t ...; the multi-table forms name their first target table first.
        r.Keyword("from");
        r.QualifiedName(t.m_strDatabase, t.m_strTable);
    } else if (w == "update") {
        t.m_kind = StatementKind::Update;
        while (r.AnyKeyword({"low_priority", "ignore"})) {
        }
        r.QualifiedName(t.m_strDatabase, t.m_strTable);
    }
    return t;
}

}  // namespace velquor::genlog

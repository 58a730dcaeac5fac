/*
 * Cuts SQL text into tokens, decoding literals on the way, so that a parser sees names, values and
 * operators without quotes, escapes or comments. Lexer::Next hands out one token per call and
 * keeps its place, and whether it is inside an executable comment, in members between calls.
 * Tokenize calls it until the End token, joins neighbouring strings and stops at a token limit.
 * Both return false with a reason in `error` when a literal or comment is malformed or left open.
 * Each token carries the offsets where its source text begins and ends, and Tokenize uses these to
 * look at the gap between two strings.
 */
#include "schema/SqlTokens.h"

#include <algorithm>
#include <cctype>

namespace velquor::sql {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays in one token without being decoded.
bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; }
bool IsIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }
int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits to bytes; an odd count gets a leading 0 (as the server reads 0xABC).
bool HexToBytes(std::string_view digits, std::string& out) {
    // With an odd count the first digit becomes a byte of its own and pairs start at the second:
    // ABC gives 0A BC. That first digit is not checked here, so a caller passing an odd count must
    // have checked it; the 0x branch of Next has.
    out.clear();
    std::size_t i = 0;
    if (digits.size() % 2) {
        out.push_back(static_cast<char>(HexDigit(static_cast<unsigned char>(digits[0]))));
        i = 1;
    }
    for (; i + 1 < digits.size(); i += 2) {
        int h = HexDigit(static_cast<unsigned char>(digits[i])), l = HexDigit(static_cast<unsigned char>(digits[i + 1]));
        if (h < 0 || l < 0) return false;
        out.push_back(static_cast<char>(h * 16 + l));
    }
    return true;
}

bool BitsToBytes(std::string_view bits, std::string& out) {
    out.clear();
    // Zeros go on the left so that the last bit stays the lowest: 101 becomes 00000101, one byte
    // of value 5, and nine bits make two bytes. No bits at all give an empty result and true.
    std::string padded(bits.size() % 8 ? 8 - bits.size() % 8 : 0, '0');
    padded += bits;
    for (std::size_t i = 0; i < padded.size(); i += 8) {
        unsigned v = 0;
        for (std::size_t k = i; k < i + 8; ++k) {
            if (padded[k] != '0' && padded[k] != '1') return false;
            v = v * 2 + static_cast<unsigned>(padded[k] - '0');
        }
        out.push_back(static_cast<char>(v));
    }
    return true;
}

}  // namespace

Lexer::Lexer(std::string_view text) : m_s(text) {}

// The order of the tests matters: comments come before operators, and X'..' before names, since x
// alone would start a name. Reaching the end is a success with an End token, and further calls
// return End again.
bool Lexer::Next(Token& t, std::string& error) {
    const std::string_view s = m_s;
    const std::size_t n = s.size();
    // A reference to the member, so every step forward lasts into the next call.
    std::size_t& i = m_i;
    // Reads past the end give 0, which matches none of the characters looked for, so the lookahead
    // below needs no bounds checks.
    auto at = [&](std::size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(s[k]) : 0; };
    // Takes the current position as the token's end, so `i` must already stand behind the token
    // when this is called.
    auto make = [&](TokKind k, std::string text, std::size_t pos) {
        t.kind = k;
        t.text = std::move(text);
        t.pos = pos;
        t.end = i;
        t.hexFromZeroX = false;
        return true;
    };
    while (i < n) {
        const unsigned char c = at(i);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        // Comments
        if (c == '#' || (c == '-' && at(i + 1) == '-' && (i + 2 >= n || std::isspace(at(i + 2)) || std::iscntrl(at(i + 2))))) {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        // An executable comment (/*!NNNNN ... */, MariaDB's /*M!NNNNNN ... */) is read as its text: the server
        // that wrote the log ran it, as mysqldump means it to be run
        if (m_inVersionComment && c == '*' && at(i + 1) == '/') {
            m_inVersionComment = false;
            i += 2;
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            if (!m_inVersionComment && (at(i + 2) == '!' || (at(i + 2) == 'M' && at(i + 3) == '!'))) {
                i += at(i + 2) == '!' ? 3 : 4;
                while (i < n && std::isdigit(at(i))) ++i;
                m_inVersionComment = true;
                continue;
            }
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) {
                error = "a comment is not closed";
                return false;
            }
            i = end + 2;
            continue;
        }
        const std::size_t start = i;
        // Strings
        if (c == '\'' || c == '"') {
            const char q = static_cast<char>(c);
            std::string v;
            ++i;
            // The value is never longer than the text between the quotes: taken at once, a long literal is not
            // grown a step at a time (which holds it nearly twice over, once more while it moves)
            std::size_t close = i;
            while (close < n && s[close] != q) close += s[close] == '\\' && close + 1 < n ? 2 : 1;
            // A doubled quote does not end the literal, so the scan steps over both and goes on:
            // for 'it''s' it reserves 5 bytes and the value takes 4.
            while (close + 1 < n && s[close + 1] == q) {
                close += 2;
                while (close < n && s[close] != q) close += s[close] == '\\' && close + 1 < n ? 2 : 1;
            }
            v.reserve(std::min(close, n) - i);
            bool closed = false;
            while (i < n) {
                const char d = s[i];
                if (d == '\\' && i + 1 < n) {
                    const char e = s[i + 1];
                    switch (e) {
                        case '0': v.push_back('\0'); break;
                        case 'b': v.push_back('\b'); break;
                        case 'n': v.push_back('\n'); break;
                        case 'r': v.push_back('\r'); break;
                        case 't': v.push_back('\t'); break;
                        case 'Z': v.push_back('\x1a'); break;
                        case '%': v += "\\%"; break;  // kept for LIKE, as the server keeps them
                        case '_': v += "\\_"; break;
                        default: v.push_back(e); break;
                    }
                    i += 2;
                    continue;
                }
                if (d == q) {
                    if (i + 1 < n && s[i + 1] == q) {
                        v.push_back(q);
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v.push_back(d);
                ++i;
            }
            if (!closed) {
                error = "a quoted string is not closed";
                return false;
            }
            return make(TokKind::String, std::move(v), start);
        }
        if (c == '`') {
            std::string v;
            ++i;
            bool closed = false;
            while (i < n) {
                // Only a doubled backtick is special here; a backslash in a quoted name is an
                // ordinary character.
                if (s[i] == '`') {
                    if (i + 1 < n && s[i + 1] == '`') {
                        v.push_back('`');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v.push_back(s[i++]);
            }
            if (!closed) {
                error = "a quoted name is not closed";
                return false;
            }
            return make(TokKind::QuotedIdent, std::move(v), start);
        }
        // X'..' and B'..'
        if ((c == 'x' || c == 'X' || c == 'b' || c == 'B') && at(i + 1) == '\'') {
            const std::size_t end = s.find('\'', i + 2);
            if (end == std::string_view::npos) {
                error = "a quoted string is not closed";
                return false;
            }
            std::string bytes;
            const std::string_view body = s.substr(i + 2, end - i - 2);
            const bool hex = c == 'x' || c == 'X';
            // An odd digit count is refused in X'..', though HexToBytes would pad it; only the 0x
            // form may have one.
            if (hex ? (body.size() % 2 != 0 || !HexToBytes(body, bytes)) : !BitsToBytes(body, bytes)) {
                error = "a hexadecimal or bit literal is malformed";
                return false;
            }
            i = end + 1;
            return make(hex ? TokKind::HexString : TokKind::BitString, std::move(bytes), start);
        }
        // Numbers (and 0x.., 0b..)
        if (std::isdigit(c) || (c == '.' && std::isdigit(at(i + 1)))) {
            if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'b')) {
                const bool hex = at(i + 1) == 'x';
                std::size_t k = i + 2;
                while (k < n && (hex ? HexDigit(at(k)) >= 0 : (at(k) == '0' || at(k) == '1'))) ++k;
                // Without digits, or with a name character right after them, this is no literal:
                // 0xZZ falls through to the number code and comes out as the Word 0xZZ.
                if (k > i + 2 && !IsIdentChar(at(k))) {
                    std::string bytes;
                    const std::string_view body = s.substr(i + 2, k - i - 2);
                    if (hex) HexToBytes(body, bytes); else BitsToBytes(body, bytes);
                    i = k;
                    make(hex ? TokKind::HexString : TokKind::BitString, std::move(bytes), start);
                    // Set after make, which clears it.
                    t.hexFromZeroX = true;
                    return true;
                }
            }
            std::size_t k = i;
            while (k < n && std::isdigit(at(k))) ++k;
            if (at(k) == '.') {
                ++k;
                while (k < n && std::isdigit(at(k))) ++k;
            }
            // The e counts as an exponent only when a digit follows, with or without a sign: 1e5
            // is a Number, while 1e is a Word.
            if ((at(k) == 'e' || at(k) == 'E') &&
                (std::isdigit(at(k + 1)) || ((at(k + 1) == '+' || at(k + 1) == '-') && std::isdigit(at(k + 2))))) {
                // Skips the e and the character after it, a sign or the first digit.
                k += 2;
                while (k < n && std::isdigit(at(k))) ++k;
            }
            TokKind kind = TokKind::Number;
            // Only a run of plain digits can turn into a name; 1.5abc gives the Number 1.5 and
            // then the Word abc.
            if (IsIdentChar(at(k)) && s.substr(i, k - i).find_first_not_of("0123456789") == std::string_view::npos) {
                // A name that begins with digits (1abc)
                while (k < n && IsIdentChar(at(k))) ++k;
                kind = TokKind::Word;
            }
            const std::string_view text = s.substr(i, k - i);
            i = k;
            return make(kind, std::string(text), start);
        }
        if (IsIdentStart(c)) {
            std::size_t k = i;
            while (k < n && IsIdentChar(at(k))) ++k;
            const std::string_view text = s.substr(i, k - i);
            i = k;
            return make(TokKind::Word, std::string(text), start);
        }
        // Operators
        static const char* const kOps[] = {"<=>", "<>", "!=", "<=", ">=", "&&", "||", "<<", ">>", ":="};
        // The first match wins, so <=> has to stand before <= in the list.
        for (const char* op : kOps) {
            const std::string_view o(op);
            if (s.substr(i, o.size()) == o) {
                i += o.size();
                return make(TokKind::Op, std::string(o), start);
            }
        }
        ++i;
        // Every other byte becomes an operator of one character, so unknown characters are left
        // for the parser to refuse. A minus sign is also a token of its own, never part of a
        // number.
        return make(TokKind::Op, std::string(1, static_cast<char>(c)), start);
    }
    if (m_inVersionComment) {
        error = "a comment is not closed";
        return false;
    }
    return make(TokKind::End, std::string(), n);
}

bool Tokenize(std::string_view s, std::vector<Token>& out, std::string& error, std::size_t maxTokens) {
    out.clear();
    Lexer lexer(s);
    Token t;
    while (true) {
        // Checked before each read, the one that finds End included, so `out` never exceeds
        // maxTokens with End counted: a limit of 3 admits two tokens and End.
        if (out.size() >= maxTokens) {
            error = "the statement is too long";
            return false;
        }
        if (!lexer.Next(t, error)) return false;
        if (t.kind == TokKind::End) break;
        // Adjacent strings are one string ('a' 'b' is 'ab')
        if (t.kind == TokKind::String && !out.empty() && out.back().kind == TokKind::String &&
            s.substr(out.back().end, t.pos - out.back().end).find_first_not_of(" \t\r\n") == std::string_view::npos) {
            out.back().text += t.text;
            // Moving the end forward lets a third string be measured against the second, so a
            // whole run joins into one token.
            out.back().end = t.end;
            continue;
        }
        out.push_back(std::move(t));
    }
    out.push_back(std::move(t));  // the End token
    return true;
}

}  // namespace velquor::sql

/*
 * Turns a LOAD DATA statement and the bytes of its file into an INSERT with one tuple of literals
 * per line. LoadDataRows first has ReadStatement walk the tokens and fill Options, the table and
 * the column list, then cuts the bytes into fields with a single cursor guided by those options. A
 * clause that is not accepted, or a line that does not fit the columns, ends the work with false
 * and a reason in `why`.
 */
#include "replay/LoadData.h"

#include "platform/Text.h"

namespace velquor::replay {

namespace {

// The initial values are what holds when the statement leaves a clause out: fields end at a tab,
// lines at a newline, a backslash escapes, and nothing encloses a field.
struct Options {
    std::string fieldsEnd = "\t";
    std::string enclosed;
    bool optionally = false;
    std::string escape = "\\";
    std::string linesStart;
    std::string linesEnd = "\n";
    std::uint64_t skipLines = 0;
};

// The kind is checked too, so a quoted identifier or a string spelled like a keyword does not pass
// for one.
bool IsWordToken(const Token& t, const char* w) { return t.kind == TokKind::Word && EqualsNoCase(t.text, w); }

// The statement's options and column list, read from its tokens.
bool ReadStatement(std::string_view statement, Options& o, SqlStatement& out, std::string& why) {
    std::vector<Token> t;
    std::string tokenError;
    // The comma expression sets `why` and yields false; the refusals below use the same form. An
    // empty token list must stop here, since peek() takes t.size() - 1.
    if (!Tokenize(statement, t, tokenError) || t.empty()) return why = tokenError, false;
    std::size_t i = 0;
    // The index is held at the last token, so looking past the end gives that token again instead
    // of reading outside the vector.
    auto peek = [&](std::size_t k = 0) -> const Token& { return t[std::min(i + k, t.size() - 1)]; };
    // Moves on only when the word matches, so a failed accept() leaves the position as it was and
    // the next alternative can be tried.
    auto accept = [&](const char* w) {
        if (!IsWordToken(peek(), w)) return false;
        ++i;
        return true;
    };
    auto string = [&](std::string& into) {
        if (peek().kind != TokKind::String) return why = "LOAD DATA's options are not understood", false;
        into = peek().text;
        ++i;
        return true;
    };
    if (t.empty() || !accept("load") || !accept("data")) return why = "it is not a LOAD DATA statement", false;
    bool local = false;
    while (accept("low_priority") || accept("concurrent")) {
    }
    local = accept("local");
    if (!accept("infile")) return why = "LOAD DATA without INFILE", false;
    std::string path;
    if (!string(path)) return false;  // the path is the client's or the server's, never opened here
    if (accept("replace")) out.replace = true;
    else if (accept("ignore")) out.ignore = true;
    // LOCAL: the server cannot stop the client's sending, so errors of the data become warnings, as with IGNORE
    if (local && !out.replace) out.ignore = true;
    if (!accept("into") || !accept("table")) return why = "LOAD DATA without INTO TABLE", false;
    if (peek().kind != TokKind::Word && peek().kind != TokKind::QuotedIdent) return why = "LOAD DATA names no table", false;
    out.table = peek().text;
    ++i;
    // Of a qualified name only the part after the dot is kept: shop.orders gives the table orders.
    if (peek().kind == TokKind::Op && peek().text == ".") {
        i += 1;
        out.table = peek().text;
        ++i;
    }
    if (IsWordToken(peek(), "partition")) return why = "it names a partition", false;
    if (accept("character")) {
        std::string cs;
        if (!accept("set")) return why = "CHARACTER without SET", false;
        // Lower case first, so that UTF8MB4 and utf8mb4 compare alike with the names below.
        cs = ToLowerAscii(peek().text);
        ++i;
        if (cs != "utf8" && cs != "utf8mb4" && cs != "binary" && cs != "latin1")
            return why = "it reads its file in the character set " + cs, false;
    }
    if (accept("fields") || accept("columns")) {
        // The options may come in any order, and one given twice keeps its last value. The first
        // word that is no option of this clause ends the loop and is left for the code after it.
        for (;;) {
            if (accept("terminated")) {
                if (!accept("by") || !string(o.fieldsEnd)) return why = "FIELDS TERMINATED is not understood", false;
            } else if (accept("optionally")) {
                o.optionally = true;
                if (!accept("enclosed") || !accept("by") || !string(o.enclosed))
                    return why = "OPTIONALLY ENCLOSED is not understood", false;
            } else if (accept("enclosed")) {
                if (!accept("by") || !string(o.enclosed)) return why = "ENCLOSED is not understood", false;
            } else if (accept("escaped")) {
                if (!accept("by") || !string(o.escape)) return why = "ESCAPED is not understood", false;
            } else {
                break;
            }
        }
    }
    if (accept("lines")) {
        for (;;) {
            if (accept("starting")) {
                if (!accept("by") || !string(o.linesStart)) return why = "LINES STARTING is not understood", false;
            } else if (accept("terminated")) {
                if (!accept("by") || !string(o.linesEnd)) return why = "LINES TERMINATED is not understood", false;
            } else {
                break;
            }
        }
    }
    // This IGNORE counts lines to pass over. The one before INTO TABLE has already been consumed,
    // so the two cannot be confused.
    if (accept("ignore")) {
        const std::optional<std::uint64_t> n = peek().kind == TokKind::Number ? ParseUInt64(peek().text) : std::nullopt;
        if (!n) return why = "IGNORE is not followed by a number of lines", false;
        o.skipLines = *n;
        ++i;
        if (!accept("lines") && !accept("rows")) return why = "IGNORE n is not followed by LINES", false;
    }
    if (peek().kind == TokKind::Op && peek().text == "(") {
        ++i;
        out.hasColumnList = true;
        while (!(peek().kind == TokKind::Op && peek().text == ")")) {
            // Tested before the general check of names so that a variable gets a reason of its
            // own.
            if (peek().kind == TokKind::Op && peek().text == "@") return why = "it reads fields into variables", false;
            if (peek().kind != TokKind::Word && peek().kind != TokKind::QuotedIdent)
                return why = "LOAD DATA's column list is not understood", false;
            out.columns.push_back(peek().text);
            ++i;
            if (peek().kind == TokKind::Op && peek().text == ",") ++i;
            else if (!(peek().kind == TokKind::Op && peek().text == ")"))
                return why = "LOAD DATA's column list is not understood", false;
        }
        ++i;
    }
    if (accept("set")) return why = "it sets columns from expressions (SET)", false;
    // Whatever is left over would change what the statement does, so it is refused rather than
    // passed over.
    if (peek().kind != TokKind::End) return why = "\"" + peek().text + "\" of LOAD DATA is not understood", false;
    // With neither a separator nor an enclosing character, nothing in the bytes marks where a
    // field ends.
    if (o.fieldsEnd.empty() && o.enclosed.empty()) return why = "it reads fixed-width fields", false;
    // LoadDataRows uses just the first byte of each of these two, so a longer one must not get
    // through.
    if (o.enclosed.size() > 1 || o.escape.size() > 1) return why = "LOAD DATA's options are not understood", false;
    // At() does not match an empty string, so without this check the whole file would be read as
    // one line.
    if (o.linesEnd.empty()) return why = "its lines have no end", false;
    return true;
}

// Gives the byte that an escaped character stands for. One without a meaning of its own stands for
// itself, which is how an escaped separator, quote or backslash becomes plain text. N also comes
// back as N; the caller decides whether it meant NULL.
char Unescaped(char c) {
    switch (c) {
        case '0': return '\0';
        case 'b': return '\b';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'Z': return '\x1a';
        default: return c;
    }
}

// An empty `what` matches nowhere; otherwise an unset separator would match at every position and
// the cursor would not advance. `at` must not exceed s.size(), because substr throws beyond it, so
// callers test for the end of the file first.
bool At(std::string_view s, std::size_t at, std::string_view what) {
    return !what.empty() && s.substr(at, what.size()) == what;
}

}  // namespace

// Works in one pass over `file`, with `at` as the next unread byte. `out` is reset at the start
// but can already hold a table name and earlier rows when the result is false, so it is to be used
// only after true.
bool LoadDataRows(std::string_view statement, std::string_view file, std::size_t columnCount, SqlStatement& out,
                  std::string& why) {
    Options o;
    out = SqlStatement();
    out.kind = SqlStatement::Kind::Insert;
    if (!ReadStatement(statement, o, out, why)) return false;
    const std::size_t want = out.hasColumnList ? out.columns.size() : columnCount;
    // Zero stands for "none" in both characters, which is why each use below tests them before
    // comparing.
    const char esc = o.escape.empty() ? '\0' : o.escape[0];
    const char enc = o.enclosed.empty() ? '\0' : o.enclosed[0];
    std::size_t at = 0, line = 0;
    // A last line without its line end still gives a row, while a line end as the last bytes adds
    // no empty row after it.
    while (at < file.size()) {
        // LINES STARTING BY: what comes before the prefix is passed over, and so is a line without it
        if (!o.linesStart.empty()) {
            const std::size_t p = file.find(o.linesStart, at);
            if (p == std::string_view::npos) break;
            at = p + o.linesStart.size();
        }
        std::vector<SqlExpr> tuple;
        bool lineDone = false;
        // Each turn reads one field, so a line has at least one: an empty line gives a single
        // empty string.
        while (!lineDone) {
            std::string value;
            bool quoted = false, escapedNull = false;
            // The enclosing character has this role only as the first byte of a field; later in an
            // unenclosed field it is plain text. Inside the enclosure, field and line ends are
            // data.
            if (enc && at < file.size() && file[at] == enc) {
                quoted = true;
                ++at;
                for (;;) {
                    if (at >= file.size()) return why = "the file ends inside an enclosed field", false;
                    const char c = file[at];
                    // An escape character that is the file's last byte has nothing to escape and
                    // is taken as text.
                    if (esc && c == esc && at + 1 < file.size()) {
                        value += Unescaped(file[at + 1]);
                        at += 2;
                    } else if (c == enc) {
                        // A doubled enclosing character stands for one: "a""b" gives a"b.
                        if (at + 1 < file.size() && file[at + 1] == enc) {
                            value += enc;
                            // The enclosing character closes the field only before a field end, a
                            // line end or the end of the file. Elsewhere it is kept, so "a"b" also
                            // gives a"b. The test for the file's end comes first, which keeps At()
                            // inside the bytes.
                            at += 2;
                        } else if (at + 1 == file.size() || At(file, at + 1, o.fieldsEnd) || At(file, at + 1, o.linesEnd)) {
                            ++at;
                            break;
                        } else {
                            value += c;
                            ++at;
                        }
                    } else {
                        value += c;
                        ++at;
                    }
                }
            } else {
                // Counts the bytes taken from the file, not those put in `value`, because an
                // escape pair uses two and yields one.
                std::size_t raw = 0;
                while (at < file.size() && !At(file, at, o.fieldsEnd) && !At(file, at, o.linesEnd)) {
                    const char c = file[at];
                    if (esc && c == esc && at + 1 < file.size()) {
                        // Only \N as the whole field means NULL. For \N, raw ends at 2 and the
                        // mark stays; for \Nx the x clears it and the field is the text Nx; in x\N
                        // the pair comes at raw 1 and is text as well.
                        if (file[at + 1] == 'N' && raw == 0) escapedNull = true;
                        else escapedNull = false;
                        value += Unescaped(file[at + 1]);
                        at += 2;
                        raw += 2;
                    } else {
                        escapedNull = false;
                        value += c;
                        ++at;
                        ++raw;
                    }
                }
                escapedNull = escapedNull && raw == 2;
            }
            SqlExpr e;
            e.kind = SqlExpr::Kind::Literal;
            // The bare word NULL counts as NULL only when the statement sets an enclosing
            // character; "NULL" inside the enclosure stays text.
            const bool null = escapedNull || (!quoted && enc && value == "NULL");
            // A number in the file also becomes a string literal: 12 is passed on as '12'.
            e.lit.kind = null ? SqlLiteral::Kind::Null : SqlLiteral::Kind::String;
            if (!null) e.lit.text = std::move(value);
            tuple.push_back(std::move(e));
            if (at >= file.size()) {
                lineDone = true;
            } else if (At(file, at, o.linesEnd)) {
                at += o.linesEnd.size();
                lineDone = true;
            } else if (At(file, at, o.fieldsEnd)) {
                // A separator that ends the file leaves the line open, so the next turn adds one
                // empty field: "a" and a tab give two fields.
                at += o.fieldsEnd.size();
            } else {
                return why = "a field of line " + std::to_string(line + 1) + " is followed by other text", false;
            }
        }
        ++line;
        if (line <= o.skipLines) continue;
        if (tuple.size() != want)
            return why = "line " + std::to_string(line) + " of its file has " + std::to_string(tuple.size()) +
                         " fields for " + std::to_string(want) + " columns",
                   false;
        out.rows.push_back(std::move(tuple));
    }
    return true;
}

}  // namespace velquor::replay

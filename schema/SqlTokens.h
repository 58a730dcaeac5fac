// The tokens of one logged SQL statement. Statement texts come from logs and are hostile input: the tokenizer
// reads them once, front to back, never runs anything and never looks past the end; quoted strings are read with
// MySQL's own escapes (default sql_mode: backslash escapes on, double quotes delimit strings), so that commas,
// parentheses, quotes, keywords or operators inside a value never cut it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::sql {

enum class TokKind {
    Word,         // a keyword or an unquoted identifier, as written
    QuotedIdent,  // `name`, backquotes removed and doubled backquotes made one
    String,       // '...' or "...": the value's bytes after the escapes
    Number,       // 12, 1.5, .5, 1e3 as written
    HexString,    // X'0A' or 0x0A: the bytes
    BitString,    // B'101' or 0b101: the bytes (big-endian, whole bytes)
    Op,           // punctuation and operators: ( ) , ; . = <> != < <= > >= <=> + - * / % ! && || ~ & | ^ @ :
    End
};

struct Token {
    TokKind kind = TokKind::End;
    std::string text;
    std::size_t pos = 0;  // byte offset in the statement
    std::size_t end = 0;  // byte offset just after it
    bool hexFromZeroX = false;  // 0x form (a number in numeric context, bytes otherwise)
};

// Reads a statement's tokens one at a time, front to back, as far as the caller asks: a reader of a statement's
// first words does not cut the rest of a long statement.
class Lexer {
public:
    explicit Lexer(std::string_view text);
    // The next token (End at the end of the text); false, with a reason, where the text cannot be cut (an
    // unterminated string, name or comment).
    bool Next(Token& t, std::string& error);
    // Where the next token is looked for.
    std::size_t Position() const { return m_i; }

private:
    std::string_view m_s;
    std::size_t m_i = 0;
    bool m_inVersionComment = false;
};

// Cuts the statement into tokens (comments dropped, the text of an executable comment /*!NNNNN ... */ read as
// part of the statement; an End token closes the list). False, with a reason, for an unterminated string,
// identifier or comment, or a text of more than maxTokens tokens.
bool Tokenize(std::string_view sql, std::vector<Token>& out, std::string& error, std::size_t maxTokens = 50'000'000);

}  // namespace velquor::sql

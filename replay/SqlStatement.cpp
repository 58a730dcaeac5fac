/*
 * Reads the text of one INSERT, REPLACE, UPDATE or DELETE on a single table into a SqlStatement,
 * and refuses with a reason what it cannot represent. ParseSqlStatement tokenizes the text and
 * picks a Parser method by the first word; that method reads the clauses in their order and calls
 * Expr for conditions and values. Expr descends through the precedence levels, from OR at the top
 * to Primary at the bottom, and builds a tree of SqlExpr nodes. The methods share one token cursor
 * and the table name and alias, so the table must be read before a column reference can be
 * checked.
 */
#include "replay/SqlStatement.h"

#include <initializer_list>

#include "platform/Text.h"

namespace velquor::replay {

namespace {

constexpr int kMaxDepth = 200;  // nesting of parentheses and operators; deeper texts are refused, not recursed

// Keywords match without regard to case, and only on unquoted words: a quoted name spelled like a
// keyword has another token kind and is never taken for one.
bool IsWord(const Token& t, std::string_view w) { return t.kind == TokKind::Word && EqualsNoCase(t.text, w); }
bool IsOp(const Token& t, std::string_view o) { return t.kind == TokKind::Op && t.text == o; }

// These words cannot stand as an unquoted name. The list is also what stops an alias without AS:
// in "UPDATE t SET a = 1" the word SET would otherwise be read as the alias of t.
bool IsReserved(const std::string& w) {
    static const char* const kWords[] = {"and", "or", "not", "xor", "is", "in", "between", "like", "null", "true",
                                         "false", "default", "escape", "div", "mod", "regexp", "rlike", "interval",
                                         "case", "when", "then", "else", "end", "exists", "select", "binary",
                                         "collate", "where", "set", "order", "limit", "from", "values", "value",
                                         "sounds", "any", "all", "some", "row", "returning", "using", "join",
                                         "on", "duplicate", "partition", "group", "having", "union"};
    for (const char* k : kWords)
        if (EqualsNoCase(w, k)) return true;
    return false;
}

// A recursive-descent parser over one token list. Its reading methods return false on failure,
// with the reason in m_error, and may leave their output half filled. The list must not be empty
// and must outlive the parser, which holds only a reference to it.
class Parser {
public:
    // The tokens are the parser's to use up: a string literal's text moves out of its token.
    explicit Parser(std::vector<Token>& t) : m_t(t) {}

    // The table, alias and database names below are filled by TableName and OptionalAlias.
    // ColumnRef compares qualifiers with the table and the alias, so they must hold the
    // statement's own table whenever an expression is read.
    std::string m_error;
    std::string m_table;
    std::string m_alias;
    std::string m_database;

    // Looking past the end gives the last token again, so callers may look one or two tokens ahead
    // without a range check. With an empty list size() - 1 would wrap round; ParseSqlStatement
    // returns before it builds a Parser for such a text.
    const Token& Peek(std::size_t k = 0) const {
        const std::size_t i = m_i + k < m_t.size() ? m_i + k : m_t.size() - 1;
        return m_t[i];
    }
    // The cursor stops on the last token instead of running off the list. The returned reference,
    // like one from Peek, stays valid after the cursor moves because the list is never resized;
    // callers rely on this when they read t.text after Next().
    const Token& Next() {
        const Token& t = Peek();
        if (m_i < m_t.size() - 1) ++m_i;
        return t;
    }
    bool AcceptWord(std::string_view w) {
        if (IsWord(Peek(), w)) {
            Next();
            return true;
        }
        return false;
    }
    bool AcceptOp(std::string_view o) {
        if (IsOp(Peek(), o)) {
            Next();
            return true;
        }
        return false;
    }
    // The first reason recorded wins, so a later and vaguer one cannot replace it. It returns
    // false so that callers can write "return Fail(...)".
    bool Fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
        return false;
    }
    bool ExpectOp(std::string_view o) {
        if (AcceptOp(o)) return true;
        return Fail("\"" + std::string(o) + "\" was expected at byte " + std::to_string(Peek().pos));
    }
    // This is more than a test: it consumes one trailing semicolon. A second statement after the
    // semicolon still leaves a token, so the text is refused.
    bool AtEnd() {
        AcceptOp(";");
        return Peek().kind == TokKind::End;
    }

    // Takes a quoted name whatever its spelling, or an unquoted word that is not reserved. On
    // failure the cursor does not move.
    bool Ident(std::string& out) {
        const Token& t = Peek();
        if (t.kind == TokKind::QuotedIdent || (t.kind == TokKind::Word && !IsReserved(t.text))) {
            out = t.text;
            Next();
            return true;
        }
        return Fail("a name was expected at byte " + std::to_string(t.pos));
    }

    // [database.]table
    bool TableName() {
        // The first name is the table until a dot follows: "d.t" gives m_database "d" and m_table
        // "t". For an unqualified name m_database keeps its earlier value, which is why
        // InsertSelect clears it before it reads a second table.
        std::string a;
        if (!Ident(a)) return false;
        if (AcceptOp(".")) {
            std::string b;
            if (!Ident(b)) return false;
            m_database = a;
            m_table = b;
        } else {
            m_table = a;
        }
        return true;
    }
    // [AS] alias, when one follows
    void OptionalAlias() {
        if (AcceptWord("as")) {
            Ident(m_alias);
            return;
        }
        // Without AS the alias is optional, so a reserved word or an operator here is not an error
        // and is left for the caller's next clause.
        const Token& t = Peek();
        if (t.kind == TokKind::QuotedIdent || (t.kind == TokKind::Word && !IsReserved(t.text))) {
            m_alias = t.text;
            Next();
        }
    }

    // A column reference: name, table.name or database.table.name of the statement's own table.
    bool ColumnRef(std::string& name) {
        // Collects up to three dotted parts. For "d.t.c" they are d, t and c: the part before the
        // last, t, is checked against the table and its alias, and only c is handed back.
        std::vector<std::string> parts;
        std::string p;
        if (!Ident(p)) return false;
        parts.push_back(p);
        while (parts.size() < 3 && IsOp(Peek(), ".")) {
            Next();
            if (!Ident(p)) return false;
            parts.push_back(p);
        }
        if (parts.size() >= 2) {
            const std::string& q = parts[parts.size() - 2];
            // Table names compare as the server on Linux compares them (exactly); an alias without regard to case
            if (q != m_table && !(!m_alias.empty() && EqualsNoCase(q, m_alias)))
                return Fail("the column " + parts.back() + " belongs to another table (" + q + ")");
        }
        name = parts.back();
        return true;
    }

    // Each pair of parentheses costs two levels, one added by Primary and one here, while a sign
    // or a NOT costs one. Starting from depth 0, the hundredth nested parenthesis arrives here
    // with depth 200 and passes, and NotExpr then refuses it at 201; 99 are accepted.
    bool Expr(SqlExpr& out, int depth) {
        if (depth > kMaxDepth) return Fail("the condition is nested too deeply");
        return OrExpr(out, depth + 1);
    }

    // Reads a chain of operators of equal precedence with a loop and groups it to the left: "a or
    // b or c" becomes Or(Or(a, b), c). The tree so far moves into the new node as its first
    // argument before that node takes its place. The operands are read at the same depth, so a
    // long flat chain does not use up the nesting limit.
    template <class F>
    bool Binary(SqlExpr& out, int depth, SqlExpr::Kind kind, std::initializer_list<const char*> words,
                std::initializer_list<const char*> ops, F sub) {
        if (!sub(out, depth)) return false;
        for (;;) {
            bool hit = false;
            for (const char* w : words) hit = hit || IsWord(Peek(), w);
            for (const char* o : ops) hit = hit || IsOp(Peek(), o);
            if (!hit) return true;
            Next();
            SqlExpr rhs;
            if (!sub(rhs, depth)) return false;
            SqlExpr e;
            e.kind = kind;
            e.args.push_back(std::move(out));
            e.args.push_back(std::move(rhs));
            out = std::move(e);
        }
    }

    // Each level passes the next tighter one as its operand reader, which is what gives the
    // precedence: "a or b and c" becomes Or(a, And(b, c)). Here "||" means OR, as in the server's
    // default SQL mode, and not concatenation.
    bool OrExpr(SqlExpr& out, int d) {
        return Binary(out, d, SqlExpr::Kind::Or, {"or"}, {"||"}, [this](SqlExpr& e, int dd) { return XorExpr(e, dd); });
    }
    bool XorExpr(SqlExpr& out, int d) {
        return Binary(out, d, SqlExpr::Kind::Xor, {"xor"}, {}, [this](SqlExpr& e, int dd) { return AndExpr(e, dd); });
    }
    bool AndExpr(SqlExpr& out, int d) {
        return Binary(out, d, SqlExpr::Kind::And, {"and"}, {"&&"}, [this](SqlExpr& e, int dd) { return NotExpr(e, dd); });
    }
    // NOT binds more loosely than a comparison: "not a = 1" becomes Not(Compare(a, 1)), whereas
    // "!" is read in Unary and gives Compare(Not(a), 1). The depth is checked here too because a
    // run of NOTs recurses without passing through Expr.
    bool NotExpr(SqlExpr& out, int d) {
        if (d > kMaxDepth) return Fail("the condition is nested too deeply");
        if (AcceptWord("not")) {
            SqlExpr inner;
            if (!NotExpr(inner, d + 1)) return false;
            out.kind = SqlExpr::Kind::Not;
            out.args.push_back(std::move(inner));
            return true;
        }
        return Predicate(out, d);
    }

    // Reads an operand and then the comparisons and tests that follow it. Each one wraps the
    // result so far as args[0], so "a = b is null" becomes IsNull(Compare(a, b)). The loop ends at
    // the first token that starts no predicate, which is left for the caller.
    bool Predicate(SqlExpr& out, int d) {
        if (!BitExpr(out, d)) return false;
        for (;;) {
            const Token& t = Peek();
            if (t.kind == TokKind::Op &&
                (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == "<=" || t.text == ">" ||
                 t.text == ">=" || t.text == "<=>")) {
                // Both spellings of "not equal" become "<>", so that users of the tree meet one
                // operator. "<=>" keeps its own name because it treats NULL differently from "=".
                std::string op = t.text == "!=" ? "<>" : t.text;
                Next();
                if (IsWord(Peek(), "any") || IsWord(Peek(), "all") || IsWord(Peek(), "some"))
                    return Fail("it compares with a subquery");
                SqlExpr rhs;
                if (!BitExpr(rhs, d)) return false;
                SqlExpr e;
                e.kind = SqlExpr::Kind::Compare;
                e.op = op;
                e.args.push_back(std::move(out));
                e.args.push_back(std::move(rhs));
                out = std::move(e);
                continue;
            }
            if (IsWord(t, "is")) {
                Next();
                SqlExpr e;
                // One flag covers all three forms: "is not null" is IsNull with negated set, and
                // "is not true" is IsBool with op "true" and negated set.
                e.negated = AcceptWord("not");
                if (AcceptWord("null")) {
                    e.kind = SqlExpr::Kind::IsNull;
                } else if (AcceptWord("true")) {
                    e.kind = SqlExpr::Kind::IsBool;
                    e.op = "true";
                } else if (AcceptWord("false")) {
                    e.kind = SqlExpr::Kind::IsBool;
                    e.op = "false";
                } else {
                    return Fail("IS is followed by something other than NULL, TRUE or FALSE");
                }
                e.args.push_back(std::move(out));
                out = std::move(e);
                continue;
            }
            bool negated = false;
            // NOT can be consumed before it is known whether IN, BETWEEN or LIKE follows. The
            // position is saved so that the word can be given back when none of them does.
            std::size_t save = m_i;
            if (IsWord(t, "not")) {
                Next();
                negated = true;
            }
            if (AcceptWord("in")) {
                SqlExpr e;
                e.kind = SqlExpr::Kind::In;
                e.negated = negated;
                // The tested value is args[0] and the list items follow it: "a in (1, 2)" has the
                // args a, 1, 2. An empty list fails, because Expr finds the closing parenthesis
                // where a value must start.
                e.args.push_back(std::move(out));
                if (!ExpectOp("(")) return false;
                if (IsWord(Peek(), "select")) return Fail("it holds a subquery");
                do {
                    SqlExpr item;
                    if (!Expr(item, d + 1)) return false;
                    e.args.push_back(std::move(item));
                } while (AcceptOp(","));
                if (!ExpectOp(")")) return false;
                out = std::move(e);
                continue;
            }
            if (AcceptWord("between")) {
                SqlExpr e;
                e.kind = SqlExpr::Kind::Between;
                e.negated = negated;
                e.args.push_back(std::move(out));
                // The bounds are read with BitExpr, below the level of AND, so the first AND
                // belongs to BETWEEN. "a between 1 and 5 and b = 2" becomes And(Between(a, 1, 5),
                // Compare(b, 2)); reading the lower bound with Expr would swallow "1 and 5" as one
                // condition.
                SqlExpr lo, hi;
                if (!BitExpr(lo, d)) return false;
                if (!AcceptWord("and")) return Fail("BETWEEN without AND");
                if (!BitExpr(hi, d)) return false;
                e.args.push_back(std::move(lo));
                e.args.push_back(std::move(hi));
                out = std::move(e);
                continue;
            }
            if (AcceptWord("like")) {
                SqlExpr e;
                e.kind = SqlExpr::Kind::Like;
                e.negated = negated;
                e.args.push_back(std::move(out));
                SqlExpr pat;
                if (!BitExpr(pat, d)) return false;
                e.args.push_back(std::move(pat));
                // The escape character is there only when it was written: two args mean a plain
                // LIKE, three mean that the last one is the escape expression.
                if (AcceptWord("escape")) {
                    SqlExpr esc;
                    if (!BitExpr(esc, d)) return false;
                    e.args.push_back(std::move(esc));
                }
                out = std::move(e);
                continue;
            }
            // Peek is used here rather than t because a NOT may have been passed by now, so "a not
            // regexp b" gets this reason as well.
            if (IsWord(Peek(), "regexp") || IsWord(Peek(), "rlike") || IsWord(Peek(), "sounds"))
                return Fail("it uses a regular expression");
            // Gives back a NOT that introduced none of the predicates above. The levels above do
            // not take it as an operator between operands, so the statement is refused as having
            // text left over.
            m_i = save;
            return true;
        }
    }

    // Stands where the bit operators would be read, between the comparisons and the sums. It only
    // recognises them, so that the refusal names the cause instead of reporting an unexpected
    // token.
    bool BitExpr(SqlExpr& out, int d) {
        if (!AddExpr(out, d)) return false;
        const Token& t = Peek();
        if (t.kind == TokKind::Op && (t.text == "|" || t.text == "&" || t.text == "^" || t.text == "<<" || t.text == ">>"))
            return Fail("it uses a bit operator");
        return true;
    }
    bool AddExpr(SqlExpr& out, int d) {
        return Binary2(out, d, {"+", "-"}, {}, [this](SqlExpr& e, int dd) { return MulExpr(e, dd); });
    }
    bool MulExpr(SqlExpr& out, int d) {
        return Binary2(out, d, {"*", "/", "%"}, {"div", "mod"}, [this](SqlExpr& e, int dd) { return Unary(e, dd); });
    }
    // Works as Binary does, but keeps the operator's text in the node, since one kind, Arith,
    // covers them all. "7 - 2 - 1" becomes (7 - 2) - 1, and in "7 - 2 * 3" the product is read
    // first as the right operand.
    template <class F>
    bool Binary2(SqlExpr& out, int d, std::initializer_list<const char*> ops, std::initializer_list<const char*> words, F sub) {
        if (!sub(out, d)) return false;
        for (;;) {
            std::string op;
            for (const char* o : ops)
                if (IsOp(Peek(), o)) op = o;
            for (const char* w : words)
                if (IsWord(Peek(), w)) op = ToLowerAscii(w);
            if (op.empty()) return true;
            Next();
            // MOD and "%" are the same operation and share one name in the tree; "div" stays apart
            // from "/" because it is integer division.
            if (op == "mod") op = "%";
            SqlExpr rhs;
            if (!sub(rhs, d)) return false;
            SqlExpr e;
            e.kind = SqlExpr::Kind::Arith;
            e.op = op;
            e.args.push_back(std::move(out));
            e.args.push_back(std::move(rhs));
            out = std::move(e);
        }
    }
    // Reads signs and "!" from the outside in by calling itself, so it has to check the depth
    // itself. A string or a column under a minus gets a Neg node.
    bool Unary(SqlExpr& out, int d) {
        if (d > kMaxDepth) return Fail("the condition is nested too deeply");
        if (AcceptOp("-")) {
            SqlExpr inner;
            if (!Unary(inner, d + 1)) return false;
            // A negative number stays a literal: -5 is the number -5
            if (inner.kind == SqlExpr::Kind::Literal && inner.lit.kind == SqlLiteral::Kind::Number) {
                // A sign toggles on the literal's text: for "- -5" the inner call returns "-5" and
                // this one strips it to "5". TRUE is a number literal as well, so "-true" becomes
                // "-1".
                inner.lit.text = inner.lit.text[0] == '-' ? inner.lit.text.substr(1) : "-" + inner.lit.text;
                out = std::move(inner);
                return true;
            }
            out.kind = SqlExpr::Kind::Neg;
            out.args.push_back(std::move(inner));
            return true;
        }
        // A unary plus leaves no node in the tree.
        if (AcceptOp("+")) return Unary(out, d + 1);
        if (AcceptOp("!")) {
            SqlExpr inner;
            if (!Unary(inner, d + 1)) return false;
            out.kind = SqlExpr::Kind::Not;
            out.args.push_back(std::move(inner));
            return true;
        }
        if (IsOp(Peek(), "~")) return Fail("it uses a bit operator");
        if (!Primary(out, d)) return false;
        if (IsWord(Peek(), "collate")) return Fail("it names a collation");
        return true;
    }

    // Reads one operand: a literal, a variable, a column, a supported function or a parenthesised
    // expression. The output must be a fresh SqlExpr, because arguments are appended to it. A word
    // is tried as a constant, then as a literal prefix and a function, and only last as a column
    // name.
    bool Primary(SqlExpr& out, int d) {
        const Token& t = Peek();
        switch (t.kind) {
            case TokKind::String:
                // The literal's text moves out of its token (no token is read twice): a value can be large
                out.kind = SqlExpr::Kind::Literal;
                out.lit.kind = SqlLiteral::Kind::String;
                // Peek gives a const reference, so the token is reached through the list to move
                // its text. The one place that steps the cursor back, in Predicate, crosses only
                // the word NOT, so an emptied token is not met again.
                out.lit.text = std::move(m_t[m_i].text);
                Next();
                return true;
            case TokKind::Number:
                Next();
                out.kind = SqlExpr::Kind::Literal;
                out.lit.kind = SqlLiteral::Kind::Number;
                out.lit.text = t.text;
                return true;
            case TokKind::HexString:
            case TokKind::BitString:
                Next();
                out.kind = SqlExpr::Kind::Literal;
                out.lit.kind = t.kind == TokKind::HexString ? SqlLiteral::Kind::Hex : SqlLiteral::Kind::Bits;
                out.lit.text = t.text;
                out.lit.zeroX = t.hexFromZeroX;
                return true;
            case TokKind::Op:
                if (t.text == "(") {
                    Next();
                    if (IsWord(Peek(), "select")) return Fail("it holds a subquery");
                    // Parentheses around one expression only group and leave no node: "(1)" is the
                    // literal 1. A comma makes a Row: "(1, 2)" has two args, in the written order.
                    SqlExpr first;
                    if (!Expr(first, d + 1)) return false;
                    if (IsOp(Peek(), ",")) {
                        out.kind = SqlExpr::Kind::Row;
                        out.args.push_back(std::move(first));
                        while (AcceptOp(",")) {
                            SqlExpr item;
                            if (!Expr(item, d + 1)) return false;
                            out.args.push_back(std::move(item));
                        }
                    } else {
                        out = std::move(first);
                    }
                    return ExpectOp(")");
                }
                if (t.text == "@") {
                    // @name (@@name is a system variable, whose value the log does not hold)
                    const Token& n = Peek(1);
                    if (n.kind != TokKind::Word && n.kind != TokKind::QuotedIdent && n.kind != TokKind::String)
                        return Fail("it uses a variable");
                    Next();
                    out.kind = SqlExpr::Kind::UserVar;
                    // User variable names do not depend on case, so @Total and @total get the same
                    // name here.
                    out.name = ToLowerAscii(n.text);
                    Next();
                    return true;
                }
                if (t.text == "?") return Fail("it holds a parameter marker");
                return Fail("\"" + t.text + "\" is not understood at byte " + std::to_string(t.pos));
            case TokKind::End:
                return Fail("the statement ends early");
            case TokKind::QuotedIdent:
                // A quoted name is always a column here, even one spelled like a function or a
                // constant, because it never reaches the word checks below.
                out.kind = SqlExpr::Kind::Column;
                return ColumnRef(out.name);
            case TokKind::Word:
                break;
        }
        const std::string w = ToLowerAscii(t.text);
        if (w == "null") {
            Next();
            out.kind = SqlExpr::Kind::Literal;
            out.lit.kind = SqlLiteral::Kind::Null;
            return true;
        }
        if (w == "true" || w == "false") {
            Next();
            out.kind = SqlExpr::Kind::Literal;
            out.lit.kind = SqlLiteral::Kind::Number;
            // TRUE and FALSE are the numbers 1 and 0 in this SQL dialect, so they need no literal
            // kind of their own.
            out.lit.text = w == "true" ? "1" : "0";
            return true;
        }
        // Inside ON DUPLICATE KEY UPDATE, VALUES(c) stands for the value the row would have
        // inserted into c. Elsewhere the word falls through to the function check and is refused
        // there.
        if ((w == "values" || w == "value") && m_inDuplicate && IsOp(Peek(1), "(")) {
            Next();
            Next();
            out.kind = SqlExpr::Kind::InsertValue;
            if (!ColumnRef(out.name)) return false;
            return ExpectOp(")");
        }
        if (w == "default") {
            Next();
            if (IsOp(Peek(), "(")) return Fail("it uses DEFAULT()");
            out.kind = SqlExpr::Kind::Default;
            return true;
        }
        // Character set introducers and typed literals: _utf8mb4'x', N'x', DATE '2020-01-02'
        if ((w.size() > 1 && w[0] == '_') || w == "n" || w == "date" || w == "time" || w == "timestamp") {
            // The prefix counts only when a string follows directly, so a column named date or
            // time still reaches the column case at the end. The prefix itself is dropped and
            // leaves a plain string literal.
            if (Peek(1).kind == TokKind::String) {
                Next();
                return Primary(out, d);
            }
            if (w[0] == '_' && Peek(1).kind == TokKind::HexString) {
                Next();
                // The result needs no check: the current token is known to be a hex string, and
                // that case in Primary cannot fail.
                Primary(out, d);
                out.lit.kind = SqlLiteral::Kind::String;  // _binary 0x41 is the string of those bytes
                return true;
            }
        }
        // The current time, with or without parentheses
        struct Fn {
            const char* name;
            SqlExpr::Kind kind;
            bool bare;  // may stand without parentheses
        };
        static const Fn kFns[] = {{"now", SqlExpr::Kind::Now, false},
                                  {"current_timestamp", SqlExpr::Kind::Now, true},
                                  {"localtime", SqlExpr::Kind::Now, true},
                                  {"localtimestamp", SqlExpr::Kind::Now, true},
                                  {"sysdate", SqlExpr::Kind::Now, false},
                                  {"curdate", SqlExpr::Kind::CurDate, false},
                                  {"current_date", SqlExpr::Kind::CurDate, true},
                                  {"curtime", SqlExpr::Kind::CurTime, false},
                                  {"current_time", SqlExpr::Kind::CurTime, true}};
        for (const Fn& f : kFns) {
            if (w != f.name) continue;
            // Both tokens, the name and the parenthesis, are passed before the optional precision,
            // so NOW(6) and NOW() give the same node.
            if (IsOp(Peek(1), "(")) {
                Next();
                Next();
                if (Peek().kind == TokKind::Number) Next();  // fractional-second precision: the log's time has none
                if (!ExpectOp(")")) return false;
                out.kind = f.kind;
                return true;
            }
            // A name that needs its parentheses falls through when they are absent: a bare "now"
            // or "curdate" ends up as a column name, while a bare "current_date" is the function.
            if (f.bare) {
                Next();
                out.kind = f.kind;
                return true;
            }
        }
        // Functions whose value the log writes beside the statement (without arguments only)
        struct Logged {
            const char* name;
            SqlExpr::Kind kind;
        };
        static const Logged kLogged[] = {{"last_insert_id", SqlExpr::Kind::LastInsertId},
                                         {"rand", SqlExpr::Kind::Rand},
                                         {"unix_timestamp", SqlExpr::Kind::UnixTime}};
        // Both parentheses are checked ahead, so a call with an argument such as RAND(5) does not
        // match and is refused further down as an unsupported function. The three Next() calls
        // pass the name, "(" and ")".
        for (const Logged& f : kLogged)
            if (w == f.name && IsOp(Peek(1), "(") && IsOp(Peek(2), ")")) {
                out.name = t.text;  // as written, for the reason when its value is not known
                Next();
                Next();
                Next();
                out.kind = f.kind;
                return true;
            }
        if (IsOp(Peek(1), "(")) {
            // The left name is the spelling in the text, the right one the name stored in the
            // tree: LCASE and LOWER both become "lower". A function added here also needs its
            // argument count considered in the check below.
            static const std::pair<const char*, const char*> kCalls[] = {
                {"concat", "concat"}, {"ifnull", "ifnull"}, {"coalesce", "coalesce"}, {"lower", "lower"},
                {"lcase", "lower"},   {"upper", "upper"},   {"ucase", "upper"}};
            for (const auto& [word, name] : kCalls) {
                if (w != word) continue;
                Next();
                Next();
                out.kind = SqlExpr::Kind::Func;
                out.name = name;
                // An empty argument list is let through at this point so that the count check can
                // refuse it with its own message.
                if (!IsOp(Peek(), ")")) {
                    do {
                        SqlExpr a;
                        if (!Expr(a, d + 1)) return false;
                        out.args.push_back(std::move(a));
                    } while (AcceptOp(","));
                }
                if (!ExpectOp(")")) return false;
                const std::size_t n = out.args.size();
                const bool one = out.name == "lower" || out.name == "upper";
                // LOWER and UPPER take exactly one argument, IFNULL exactly two, CONCAT and
                // COALESCE one or more. CONCAT() is caught by n == 0.
                if ((one && n != 1) || (out.name == "ifnull" && n != 2) || n == 0)
                    return Fail("Incorrect parameter count in the call to native function '" + t.text + "'");
                return true;
            }
            return Fail("it calls the function " + t.text);
        }
        // ColumnRef would refuse a reserved word as well, but only with "a name was expected";
        // this reason shows the word itself.
        if (IsReserved(t.text)) return Fail("\"" + t.text + "\" is not understood at byte " + std::to_string(t.pos));
        out.kind = SqlExpr::Kind::Column;
        return ColumnRef(out.name);
    }

    // Reads what follows INSERT or REPLACE: the modifiers, the table, the columns, then one of the
    // sources SET, VALUES or SELECT, and last the ON DUPLICATE KEY UPDATE part. The caller sets
    // s.replace beforehand, because that last part is refused for REPLACE.
    bool Insert(SqlStatement& s) {
        while (AcceptWord("low_priority") || AcceptWord("delayed") || AcceptWord("high_priority")) {
        }
        s.ignore = AcceptWord("ignore");
        AcceptWord("into");
        if (!TableName()) return false;
        if (IsWord(Peek(), "partition")) return Fail("it names a partition");
        // A parenthesis after the table opens a column list unless SELECT follows it, in which
        // case it belongs to the query and is left for InsertSelect.
        if (IsOp(Peek(), "(") && !IsWord(Peek(1), "select")) {
            Next();
            // Set even for an empty list, so "INSERT INTO t () VALUES ()" differs from a statement
            // without a list. It then has no columns and one empty row.
            s.hasColumnList = true;
            if (!IsOp(Peek(), ")")) {
                do {
                    std::string c;
                    if (!ColumnRef(c)) return false;
                    s.columns.push_back(c);
                } while (AcceptOp(","));
            }
            if (!ExpectOp(")")) return false;
        }
        if (AcceptWord("set")) {
            if (s.hasColumnList) return Fail("INSERT with both a column list and SET");
            // The SET form is stored as a column list with one row: "SET a = 1, b = 2" gives the
            // columns a, b and the row 1, 2. Column and value are added together, so their
            // positions match.
            s.hasColumnList = true;
            s.rows.emplace_back();
            do {
                std::string c;
                if (!ColumnRef(c)) return false;
                if (!ExpectOp("=")) return false;
                SqlExpr v;
                if (!Expr(v, 0)) return false;
                s.columns.push_back(c);
                s.rows.back().push_back(std::move(v));
            } while (AcceptOp(","));
        } else if (AcceptWord("values") || AcceptWord("value")) {
            do {
                if (IsWord(Peek(), "row")) return Fail("it uses VALUES ROW()");
                if (!ExpectOp("(")) return false;
                s.rows.emplace_back();
                if (!IsOp(Peek(), ")")) {
                    do {
                        SqlExpr v;
                        if (!Expr(v, 0)) return false;
                        s.rows.back().push_back(std::move(v));
                    } while (AcceptOp(","));
                }
                if (!ExpectOp(")")) return false;
            } while (AcceptOp(","));
        } else if (IsWord(Peek(), "select") || (IsOp(Peek(), "(") && IsWord(Peek(1), "select"))) {
            if (!InsertSelect(s)) return false;
        } else {
            return Fail(IsOp(Peek(), "(") ? "it inserts the result of a query" : "it has no VALUES list");
        }
        if (AcceptWord("on")) {
            if (s.replace) return Fail("REPLACE with ON DUPLICATE KEY UPDATE");
            if (!AcceptWord("duplicate") || !AcceptWord("key") || !AcceptWord("update"))
                return Fail("ON is not followed by DUPLICATE KEY UPDATE");
            // The flag holds only while these assignments are read. An early return leaves it set,
            // which does no harm as the parser is not used again after a failure.
            m_inDuplicate = true;
            do {
                SqlAssignment a;
                if (!ColumnRef(a.column)) return false;
                if (!ExpectOp("=")) return false;
                if (!Expr(a.value, 0)) return false;
                s.onDuplicate.push_back(std::move(a));
            } while (AcceptOp(","));
            m_inDuplicate = false;
        }
        if (IsWord(Peek(), "returning")) return Fail("it has RETURNING");
        if (!AtEnd()) return Fail("text follows the VALUES list at byte " + std::to_string(Peek().pos));
        return true;
    }

    // SELECT items FROM one table [WHERE] [ORDER BY] [LIMIT], in parentheses or not
    bool InsertSelect(SqlStatement& s) {
        // The opening parenthesis is remembered so that its partner is demanded after the clauses.
        // The caller has already seen SELECT, so the word is passed without a check.
        const bool paren = AcceptOp("(");
        Next();  // SELECT
        if (IsWord(Peek(), "distinct") || IsWord(Peek(), "distinctrow"))
            return Fail("it inserts the result of a query with DISTINCT");
        // These options do not change which rows the query returns, so they are passed over.
        // DISTINCT would change them and is refused above.
        while (AcceptWord("all") || AcceptWord("sql_no_cache") || AcceptWord("sql_cache") ||
               AcceptWord("straight_join") || AcceptWord("high_priority")) {
        }
        SqlSelect q;
        if (AcceptOp("*")) {
            q.star = true;
        } else {
            do {
                SqlExpr e;
                if (!Expr(e, 0)) return false;
                q.items.push_back(std::move(e));
                // A column alias is read and dropped, with or without AS, since the values go into
                // the target columns by position.
                if (AcceptWord("as")) {
                    std::string alias;
                    if (!Ident(alias)) return false;
                } else if (Peek().kind == TokKind::QuotedIdent ||
                           (Peek().kind == TokKind::Word && !IsReserved(Peek().text))) {
                    Next();  // an alias
                }
            } while (AcceptOp(","));
        }
        if (!AcceptWord("from")) return Fail("it inserts the result of a query that reads no table");
        // TableName writes to the shared names, so the target's are put aside and restored.
        // Without this, column checks in the clauses and in ON DUPLICATE KEY UPDATE, and the table
        // reported by ParseSqlStatement, would use the source's name.
        const std::string intoTable = m_table, intoDatabase = m_database;
        m_database.clear();
        if (!TableName()) return false;
        q.table = m_table;
        const std::string fromDatabase = m_database;
        m_table = intoTable;
        m_database = intoDatabase;
        // The databases are compared only when both are written. With one left out, the table name
        // check below decides alone.
        if (!fromDatabase.empty() && !intoDatabase.empty() && !EqualsNoCase(fromDatabase, intoDatabase))
            return Fail("it inserts the rows of " + fromDatabase + "." + q.table + ", a table of another database");
        if (!EqualsNoCase(q.table, intoTable))
            return Fail("it inserts the rows of the table " + q.table + ", which the replay of this table does not hold");
        if (!IsWord(Peek(), "where") && !IsWord(Peek(), "order") && !IsWord(Peek(), "limit")) OptionalAlias();
        if (IsOp(Peek(), ",") || IsWord(Peek(), "join") || IsWord(Peek(), "inner") || IsWord(Peek(), "left") ||
            IsWord(Peek(), "right") || IsWord(Peek(), "cross") || IsWord(Peek(), "natural") ||
            IsWord(Peek(), "straight_join"))
            return Fail("it inserts the result of a query over several tables");
        // Clauses writes into a SqlStatement, so a scratch one collects the query's WHERE, ORDER
        // BY and LIMIT. They then move to the SqlSelect and do not end up as clauses of the INSERT
        // itself.
        SqlStatement clauses;
        if (!Clauses(clauses)) return false;
        if (IsWord(Peek(), "group") || IsWord(Peek(), "having") || IsWord(Peek(), "union") ||
            IsWord(Peek(), "for") || IsWord(Peek(), "lock") || IsWord(Peek(), "into"))
            return Fail("it inserts the result of a query with " + ToUpperAscii(Peek().text));
        if (paren && !ExpectOp(")")) return false;
        q.where = std::move(clauses.where);
        q.orderBy = std::move(clauses.orderBy);
        q.limit = clauses.limit;
        s.select = std::move(q);
        return true;
    }

    // The shared ending of UPDATE and DELETE. Text left after the clauses refuses the statement,
    // so a clause in an unexpected order is not silently ignored.
    bool Tail(SqlStatement& s) {
        if (!Clauses(s)) return false;
        if (IsWord(Peek(), "returning")) return Fail("it has RETURNING");
        if (!AtEnd()) return Fail("\"" + Peek().text + "\" is not understood at byte " + std::to_string(Peek().pos));
        return true;
    }

    // WHERE, ORDER BY and LIMIT, each when it comes
    bool Clauses(SqlStatement& s) {
        if (AcceptWord("where")) {
            SqlExpr w;
            if (!Expr(w, 0)) return false;
            s.where = std::move(w);
        }
        if (AcceptWord("order")) {
            if (!AcceptWord("by")) return Fail("ORDER without BY");
            s.hasOrderBy = true;
            do {
                SqlOrder o;
                if (!Expr(o.by, 0)) return false;
                if (AcceptWord("desc")) o.descending = true;
                else AcceptWord("asc");
                s.orderBy.push_back(std::move(o));
            } while (AcceptOp(","));
        }
        if (AcceptWord("limit")) {
            const Token& n = Peek();
            // Only digits pass, so 1.5 and 1e3 are refused. In "LIMIT 5, 10" the 5 is read here
            // and the comma then stops the caller, which finds text left over.
            if (n.kind != TokKind::Number || n.text.find_first_not_of("0123456789") != std::string::npos)
                return Fail("LIMIT is not a plain number");
            const std::optional<std::uint64_t> limit = ParseUInt64(n.text);
            if (!limit) return Fail("LIMIT " + n.text + " is out of range");
            s.limit = *limit;
            Next();
        }
        return true;
    }

    bool Update(SqlStatement& s) {
        while (AcceptWord("low_priority")) {
        }
        s.ignore = AcceptWord("ignore");
        if (!TableName()) return false;
        // The alias has to be known before the assignments, because their column names may be
        // qualified with it.
        if (!IsWord(Peek(), "set")) OptionalAlias();
        if (IsOp(Peek(), ",") || IsWord(Peek(), "join") || IsWord(Peek(), "inner") || IsWord(Peek(), "left") ||
            IsWord(Peek(), "straight_join") || IsWord(Peek(), "cross") || IsWord(Peek(), "natural") || IsWord(Peek(), "right"))
            return Fail("it updates several tables");
        if (!AcceptWord("set")) return Fail("UPDATE without SET");
        do {
            SqlAssignment a;
            if (!ColumnRef(a.column)) return false;
            if (!ExpectOp("=")) return false;
            if (!Expr(a.value, 0)) return false;
            s.assignments.push_back(std::move(a));
        } while (AcceptOp(","));
        return Tail(s);
    }

    // Accepts "DELETE FROM t" and the form that names its target first, "DELETE x FROM t AS x", as
    // long as both names mean the one table.
    bool Delete(SqlStatement& s) {
        while (AcceptWord("low_priority") || AcceptWord("quick")) {
        }
        s.ignore = AcceptWord("ignore");
        std::string target;  // DELETE alias FROM table alias: one table named by its alias
        if (!AcceptWord("from")) {
            if (!Ident(target)) return false;
            // The target may also be written "x.*", which means the same as "x".
            if (IsOp(Peek(), ".") && IsOp(Peek(1), "*")) {
                Next();
                Next();
            }
            if (!AcceptWord("from")) return Fail("it deletes from several tables");
        }
        if (!TableName()) return false;
        if (IsOp(Peek(), ".") || IsOp(Peek(), "*")) return Fail("it deletes from several tables");
        if (!IsWord(Peek(), "where") && !IsWord(Peek(), "order") && !IsWord(Peek(), "limit") && !IsWord(Peek(), "using"))
            OptionalAlias();
        if (IsOp(Peek(), ",") || IsWord(Peek(), "using") || IsWord(Peek(), "join") || IsWord(Peek(), "inner") ||
            IsWord(Peek(), "left") || IsWord(Peek(), "right") || IsWord(Peek(), "cross") ||
            IsWord(Peek(), "straight_join") || IsWord(Peek(), "natural"))
            return Fail("it deletes from several tables");
        // This check has to wait until the table and its alias are read. The names compare as in
        // ColumnRef: the table exactly, the alias without regard to case.
        if (!target.empty() && target != m_table && !(!m_alias.empty() && EqualsNoCase(target, m_alias)))
            return Fail("it deletes from " + target + ", which it does not name");
        return Tail(s);
    }

private:
    std::vector<Token>& m_t;
    // Index of the next token to read; it stays below m_t.size().
    std::size_t m_i = 0;
    bool m_inDuplicate = false;  // VALUES(column) is read only in ON DUPLICATE KEY UPDATE
};

}  // namespace

// False means that the text could not be tokenized or that a supported statement holds something
// refused here. CREATE and statements of other kinds return true with only their kind set, so
// callers must look at out.kind before they use the rest.
bool ParseSqlStatement(std::string_view sql, SqlStatement& out, std::string& error) {
    out = SqlStatement();
    std::vector<Token> tokens;
    if (!Tokenize(sql, tokens, error)) return false;
    if (tokens.empty() || tokens[0].kind != TokKind::Word) {
        out.kind = SqlStatement::Kind::Other;
        return true;
    }
    const std::string first = ToLowerAscii(tokens[0].text);
    Parser p(tokens);
    // Passes the leading word, which was copied to "first" above; the Parser methods start at the
    // token after it.
    p.Next();
    bool ok = true;
    if (first == "create") {
        out.kind = SqlStatement::Kind::Create;
        return true;
    } else if (first == "insert" || first == "replace") {
        out.kind = SqlStatement::Kind::Insert;
        out.replace = first == "replace";
        ok = p.Insert(out);
    } else if (first == "update") {
        out.kind = SqlStatement::Kind::Update;
        ok = p.Update(out);
    } else if (first == "delete") {
        out.kind = SqlStatement::Kind::Delete;
        ok = p.Delete(out);
    } else {
        out.kind = SqlStatement::Kind::Other;
        return true;
    }
    // Set on failure too, so the caller can tell which table a refused statement was meant for,
    // provided its name had been read by then.
    out.table = p.m_table;
    if (!ok) error = p.m_error.empty() ? "it is not understood" : p.m_error;
    return ok;
}

}  // namespace velquor::replay

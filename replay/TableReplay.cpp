#include "replay/TableReplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <numeric>
#include <optional>

#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor::replay {

namespace {

enum class Truth { False, True, Unknown };

// The families whose texts compare by their column's collation
bool CaseFolded(TypeFamily f) {
    return f == TypeFamily::Char || f == TypeFamily::Text || f == TypeFamily::Enum || f == TypeFamily::Set;
}

Truth Not(Truth t) { return t == Truth::Unknown ? t : t == Truth::True ? Truth::False : Truth::True; }

struct Operand {
    SqlValue value;
    const ReplayColumn* column = nullptr;  // a direct column reference
    const Cell* cell = nullptr;
    TypeFamily family = TypeFamily::Unknown;  // the column's
    const TextRule* rule = nullptr;           // the column's
    const SqlExpr* literal = nullptr;         // the literal it is, when it is one
    bool real = false;                        // a double (RAND()): arithmetic on it is in doubles, as the server's
};

std::vector<TypeFamily> FamiliesOf(const std::vector<ReplayColumn>& cols) {
    std::vector<TypeFamily> f;
    f.reserve(cols.size());
    for (const ReplayColumn& c : cols) f.push_back(FamilyOf(c.type));
    return f;
}

std::vector<TextRule> RulesOf(const std::vector<ReplayColumn>& cols) {
    std::vector<TextRule> r;
    r.reserve(cols.size());
    for (const ReplayColumn& c : cols) r.push_back(TextRuleOf(c));
    return r;
}

class Evaluator {
public:
    Evaluator(const std::vector<ReplayColumn>& cols, const std::vector<TypeFamily>& families,
              const std::vector<TextRule>& rules, const std::string& now,
              const StatementContext* context = nullptr)
        : m_cols(cols), m_fam(families), m_rules(rules), m_now(now), m_context(context) {
        if (context && context->randSeeds) m_random.emplace(context->randSeeds->first, context->randSeeds->second);
    }

    // The tuple an INSERT ... ON DUPLICATE KEY UPDATE would have written, which VALUES(column) reads
    const CellRow* m_inserting = nullptr;

    std::string m_error;

    bool Fail(std::string why) {
        if (m_error.empty()) m_error = std::move(why);
        return false;
    }

    int ColumnIndex(const std::string& name) const {
        for (std::size_t i = 0; i < m_cols.size(); ++i)
            if (EqualsNoCase(m_cols[i].name, name)) return static_cast<int>(i);
        return -1;
    }

    // The value of an expression for a row (null when the expression reads no column).
    bool Eval(const SqlExpr& e, const std::vector<Cell>* row, Operand& out, int depth = 0) {
        out = Operand();
        if (depth > 400) return Fail("the condition is nested too deeply");
        switch (e.kind) {
            case SqlExpr::Kind::Literal:
                switch (e.lit.kind) {
                    case SqlLiteral::Kind::Null: out.value = SqlValue::Null(); break;
                    case SqlLiteral::Kind::String: out.value = SqlValue::Str(e.lit.text); break;
                    case SqlLiteral::Kind::Number: out.value = SqlValue::Num(e.lit.text); break;
                    case SqlLiteral::Kind::Hex:
                    case SqlLiteral::Kind::Bits: out.value = {SqlValue::Kind::Hex, e.lit.text}; break;
                }
                out.literal = &e;
                return true;
            case SqlExpr::Kind::Column: {
                const int k = ColumnIndex(e.name);
                if (k < 0) return Fail("the table has no column " + e.name);
                if (!row) return Fail("a value reads the column " + e.name);
                out.column = &m_cols[static_cast<std::size_t>(k)];
                out.cell = &(*row)[static_cast<std::size_t>(k)];
                out.family = m_fam[static_cast<std::size_t>(k)];
                out.rule = &m_rules[static_cast<std::size_t>(k)];
                out.value = CellValue(out.family, *out.cell);
                return true;
            }
            case SqlExpr::Kind::Default:
                return Fail("DEFAULT stands where no column's default is meant");
            case SqlExpr::Kind::Now:
            case SqlExpr::Kind::CurDate:
            case SqlExpr::Kind::CurTime:
                if (m_now.empty()) return Fail("the statement's time is not known");
                out.value = SqlValue::Str(e.kind == SqlExpr::Kind::Now       ? m_now
                                          : e.kind == SqlExpr::Kind::CurDate ? m_now.substr(0, 10)
                                                                             : m_now.substr(11));
                return true;
            case SqlExpr::Kind::UserVar: {
                // The log writes the value of each variable a statement reads beside it; elsewhere it is not known
                if (!m_context) return Fail("it uses a variable");
                auto it = m_context->variables.find(e.name);
                if (it == m_context->variables.end()) return Fail("the log holds no value of @" + e.name);
                const StatementContext::Variable& v = it->second;
                out.value = v.null ? SqlValue::Null() : v.number ? SqlValue::Num(v.text) : SqlValue::Str(v.text);
                return true;
            }
            case SqlExpr::Kind::LastInsertId:
                if (!m_context || !m_context->lastInsertId) return Fail("it calls the function " + e.name);
                out.value = SqlValue::Num(std::to_string(*m_context->lastInsertId));
                return true;
            case SqlExpr::Kind::Rand: {
                // Each call takes the next value of the sequence the logged seeds start
                if (!m_random) return Fail("it calls the function " + e.name);
                const std::string t = DoubleText(m_random->Next());
                if (t.empty()) return Fail("it calls the function " + e.name);
                out.value = SqlValue::Num(t);
                out.real = true;
                return true;
            }
            case SqlExpr::Kind::UnixTime:
                if (!m_context || !m_context->unixTime) return Fail("it calls the function " + e.name);
                out.value = SqlValue::Num(std::to_string(*m_context->unixTime));
                return true;
            case SqlExpr::Kind::Neg: {
                Operand a;
                if (!Eval(e.args[0], row, a, depth + 1)) return false;
                if (a.value.kind == SqlValue::Kind::Null) return true;
                std::string r;
                if (!Arithmetic("-", "0", NumberText(a.value), r)) return Fail("a value is not a number");
                out.value = SqlValue::Num(r);
                return true;
            }
            case SqlExpr::Kind::Arith: {
                Operand a, b;
                if (!Eval(e.args[0], row, a, depth + 1) || !Eval(e.args[1], row, b, depth + 1)) return false;
                if (a.value.kind == SqlValue::Kind::Null || b.value.kind == SqlValue::Kind::Null) return true;
                std::string r;
                if ((a.real || b.real) && (e.op == "+" || e.op == "-" || e.op == "*" || e.op == "/")) {
                    const double x = std::strtod(NumberText(a.value).c_str(), nullptr);
                    const double y = std::strtod(NumberText(b.value).c_str(), nullptr);
                    if (e.op == "/" && y == 0) return Fail("Division by 0");
                    r = DoubleText(e.op == "+" ? x + y : e.op == "-" ? x - y : e.op == "*" ? x * y : x / y);
                    if (r.empty()) return Fail("an arithmetic value is not defined");
                    out.value = SqlValue::Num(r);
                    out.real = true;
                    return true;
                }
                if (!Arithmetic(e.op, NumberText(a.value), NumberText(b.value), r)) {
                    // Strict mode refuses a division by zero in a statement that changes rows
                    const std::string d = NumberText(b.value);
                    if ((e.op == "/" || e.op == "div" || e.op == "%") && !d.empty() &&
                        d.find_first_not_of("-+0.") == std::string::npos)
                        return Fail("Division by 0");
                    return Fail("an arithmetic value is not defined");
                }
                out.value = SqlValue::Num(r);
                return true;
            }
            case SqlExpr::Kind::Row:
                return Fail("a row of values stands where one value is meant");
            case SqlExpr::Kind::InsertValue: {
                const int k = ColumnIndex(e.name);
                if (k < 0) return Fail("Unknown column '" + e.name + "' in 'field list'");
                if (!m_inserting) return Fail("VALUES() stands outside ON DUPLICATE KEY UPDATE");
                out.value = CellValue(m_fam[static_cast<std::size_t>(k)], (*m_inserting)[static_cast<std::size_t>(k)]);
                return true;
            }
            case SqlExpr::Kind::Func:
                return Call(e, row, out, depth);
            default: {
                Truth t;
                if (!Test(e, row, t, depth + 1)) return false;
                out.value = t == Truth::Unknown ? SqlValue::Null() : SqlValue::Num(t == Truth::True ? "1" : "0");
                return true;
            }
        }
    }

    // Orders two operands: the column's type decides how (the server compares a column with a constant in the
    // column's terms).
    bool Compare(const Operand& a, const Operand& b, std::optional<int>& r) {
        // In strict mode the server refuses an UPDATE or DELETE whose condition has to cut a stored text to read
        // it as a number (a text column against a number); a literal that is cut only gives a warning
        for (const Operand* col : {&a, &b}) {
            if (!col->column || col->cell->null) continue;
            const Operand& other = col == &a ? b : a;
            const TypeFamily f = col->family;
            const bool text = f == TypeFamily::Char || f == TypeFamily::Text ||
                              f == TypeFamily::Enum || f == TypeFamily::Set;
            if (text && !other.column && other.value.kind == SqlValue::Kind::Number && !IsWholeNumber(col->cell->text))
                return Fail("Truncated incorrect DECIMAL value: '" + col->cell->text + "'");
        }
        if (a.column && TypedLiteral(a, b, r)) {
        } else if (b.column && TypedLiteral(b, a, r)) {
            if (r) r = -*r;
        } else if (a.column) {
            r = CompareCell(*a.column, a.family, *a.rule, *a.cell, b.value);
        } else if (b.column) {
            r = CompareCell(*b.column, b.family, *b.rule, *b.cell, a.value);
            if (r) r = -*r;
        } else {
            static const ReplayColumn untyped;
            Cell c;
            c.null = a.value.kind == SqlValue::Kind::Null;
            c.text = a.value.text;
            if (a.value.kind == SqlValue::Kind::Number && b.value.kind != SqlValue::Kind::Number) {
                ReplayColumn num;
                num.type = "double";
                r = CompareCell(num, TypeFamily::Double, c, b.value);
            } else {
                r = CompareCell(untyped, TypeFamily::Unknown, c, b.value);
            }
        }
        return true;
    }

    bool Equal(const SqlExpr& x, const SqlExpr& y, const std::vector<Cell>* row, Truth& t, int depth) {
        if (x.kind == SqlExpr::Kind::Row || y.kind == SqlExpr::Kind::Row) {
            if (x.kind != SqlExpr::Kind::Row || y.kind != SqlExpr::Kind::Row || x.args.size() != y.args.size())
                return Fail("rows of different sizes are compared");
            t = Truth::True;
            for (std::size_t i = 0; i < x.args.size(); ++i) {
                Truth p;
                if (!Equal(x.args[i], y.args[i], row, p, depth + 1)) return false;
                if (p == Truth::False) {
                    t = Truth::False;
                    return true;
                }
                if (p == Truth::Unknown) t = Truth::Unknown;
            }
            return true;
        }
        Operand a, b;
        if (!Eval(x, row, a, depth + 1) || !Eval(y, row, b, depth + 1)) return false;
        std::optional<int> r;
        if (!Compare(a, b, r)) return false;
        t = !r ? Truth::Unknown : *r == 0 ? Truth::True : Truth::False;
        return true;
    }

    bool Test(const SqlExpr& e, const std::vector<Cell>* row, Truth& t, int depth = 0) {
        if (depth > 400) return Fail("the condition is nested too deeply");
        switch (e.kind) {
            case SqlExpr::Kind::And:
            case SqlExpr::Kind::Or:
            case SqlExpr::Kind::Xor: {
                // Left to right, and the right side only when it can still change the outcome, as the server
                // evaluates (which matters where reading a value is an error)
                Truth a, b;
                if (!Test(e.args[0], row, a, depth + 1)) return false;
                if (e.kind == SqlExpr::Kind::And && a == Truth::False) {
                    t = Truth::False;
                    return true;
                }
                if (e.kind == SqlExpr::Kind::Or && a == Truth::True) {
                    t = Truth::True;
                    return true;
                }
                if (!Test(e.args[1], row, b, depth + 1)) return false;
                if (e.kind == SqlExpr::Kind::And)
                    t = b == Truth::False ? Truth::False : a == Truth::True && b == Truth::True ? Truth::True : Truth::Unknown;
                else if (e.kind == SqlExpr::Kind::Or)
                    t = b == Truth::True ? Truth::True : a == Truth::False && b == Truth::False ? Truth::False : Truth::Unknown;
                else
                    t = a == Truth::Unknown || b == Truth::Unknown ? Truth::Unknown : (a != b) ? Truth::True : Truth::False;
                return true;
            }
            case SqlExpr::Kind::Not: {
                Truth a;
                if (!Test(e.args[0], row, a, depth + 1)) return false;
                t = Not(a);
                return true;
            }
            case SqlExpr::Kind::Compare: {
                if (e.op == "=" || (e.op == "<>" && (e.args[0].kind == SqlExpr::Kind::Row || e.args[1].kind == SqlExpr::Kind::Row))) {
                    if (!Equal(e.args[0], e.args[1], row, t, depth)) return false;
                    if (e.op == "<>") t = Not(t);
                    return true;
                }
                if (e.args[0].kind == SqlExpr::Kind::Row || e.args[1].kind == SqlExpr::Kind::Row)
                    return Fail("rows are ordered");
                Operand a, b;
                if (!Eval(e.args[0], row, a, depth + 1) || !Eval(e.args[1], row, b, depth + 1)) return false;
                if (e.op == "<=>") {
                    const bool na = a.value.kind == SqlValue::Kind::Null, nb = b.value.kind == SqlValue::Kind::Null;
                    if (na || nb) {
                        t = na && nb ? Truth::True : Truth::False;
                        return true;
                    }
                }
                std::optional<int> r;
                if (!Compare(a, b, r)) return false;
                if (!r) {
                    t = Truth::Unknown;
                    return true;
                }
                const int c = *r;
                const bool ok = e.op == "<>" ? c != 0 : e.op == "<" ? c < 0 : e.op == "<=" ? c <= 0 : e.op == ">" ? c > 0
                                : e.op == ">=" ? c >= 0 : c == 0;
                t = ok ? Truth::True : Truth::False;
                return true;
            }
            case SqlExpr::Kind::In: {
                t = Truth::False;
                for (std::size_t i = 1; i < e.args.size(); ++i) {
                    Truth p;
                    if (!Equal(e.args[0], e.args[i], row, p, depth)) return false;
                    if (p == Truth::True) {
                        t = Truth::True;
                        break;
                    }
                    if (p == Truth::Unknown) t = Truth::Unknown;
                }
                if (e.negated) t = Not(t);
                return true;
            }
            case SqlExpr::Kind::Between: {
                Operand x, lo, hi;
                if (!Eval(e.args[0], row, x, depth + 1) || !Eval(e.args[1], row, lo, depth + 1) ||
                    !Eval(e.args[2], row, hi, depth + 1))
                    return false;
                std::optional<int> a, b;
                if (!Compare(x, lo, a) || !Compare(x, hi, b)) return false;
                const Truth ta = !a ? Truth::Unknown : *a >= 0 ? Truth::True : Truth::False;
                const Truth tb = !b ? Truth::Unknown : *b <= 0 ? Truth::True : Truth::False;
                t = ta == Truth::False || tb == Truth::False ? Truth::False
                    : ta == Truth::True && tb == Truth::True ? Truth::True : Truth::Unknown;
                if (e.negated) t = Not(t);
                return true;
            }
            case SqlExpr::Kind::Like: {
                Operand v, p, esc;
                if (!Eval(e.args[0], row, v, depth + 1) || !Eval(e.args[1], row, p, depth + 1)) return false;
                char32_t escape = U'\\';
                if (e.args.size() > 2) {
                    if (!Eval(e.args[2], row, esc, depth + 1)) return false;
                    if (esc.value.text.size() > 1) return Fail("the LIKE escape is not one character");
                    escape = esc.value.text.empty() ? 0 : static_cast<unsigned char>(esc.value.text[0]);
                }
                if (v.value.kind == SqlValue::Kind::Null || p.value.kind == SqlValue::Kind::Null) {
                    t = Truth::Unknown;
                    return true;
                }
                const bool binary = v.column && (v.family == TypeFamily::Binary || v.family == TypeFamily::Blob);
                // The pattern's escapes: a string literal keeps \% and \_ (the tokenizer leaves them), others are
                // resolved. A text column matches by its collation's weights, any other value by the default's
                static const TextRule kDefault;
                static const TextRule kBytes{TextRule::Weights::Bytes, false};
                const TextRule& rule = binary ? kBytes : v.column && CaseFolded(v.family) ? *v.rule : kDefault;
                t = LikeMatch(v.value.text, p.value.text, escape, rule) ? Truth::True : Truth::False;
                if (e.negated) t = Not(t);
                return true;
            }
            case SqlExpr::Kind::IsNull: {
                Operand a;
                if (!Eval(e.args[0], row, a, depth + 1)) return false;
                const bool isNull = a.value.kind == SqlValue::Kind::Null;
                t = isNull != e.negated ? Truth::True : Truth::False;
                return true;
            }
            case SqlExpr::Kind::IsBool: {
                Truth a;
                if (!Test(e.args[0], row, a, depth + 1)) return false;
                const bool want = e.op == "true";
                const bool holds = a != Truth::Unknown && ((a == Truth::True) == want);
                t = holds != e.negated ? Truth::True : Truth::False;
                return true;
            }
            default: {
                // A value as a condition: true when it is a non-zero number
                Operand a;
                if (!Eval(e, row, a, depth + 1)) return false;
                if (a.value.kind == SqlValue::Kind::Null) {
                    t = Truth::Unknown;
                    return true;
                }
                const std::string n = NumberText(a.value);
                t = n.empty() || n == "0" ? Truth::False : Truth::True;
                return true;
            }
        }
    }

    // A date or time cell against a literal: the literal's point in time is read once per statement and
    // column type, not once per row. False when CompareCell has to decide (a cell or literal that is none).
    bool TypedLiteral(const Operand& col, const Operand& lit, std::optional<int>& r) {
        if (!lit.literal || col.cell->form != Cell::Form::Temporal) return false;
        const auto [it, fresh] = m_literalTimes.try_emplace({lit.literal, col.family});
        if (fresh) it->second = TemporalKey(col.family, lit.value);
        if (!it->second) return false;
        r = col.cell->exact < *it->second ? -1 : col.cell->exact > *it->second ? 1 : 0;
        return true;
    }

    // Stores an expression's value in column k.
    bool StoreInto(std::size_t k, const SqlExpr& e, const std::vector<Cell>* row, Cell& out) {
        if (e.kind == SqlExpr::Kind::Default) return DefaultCell(k, out);
        Operand v;
        if (!Eval(e, row, v)) return false;
        return StoreText(k, v.value, out);
    }
    // A text literal given up by its statement for a column that stores any text as it is: it moves into the
    // cell (the same cell StoreInto makes, without a copy). False, leaving `e` as it was, for anything else.
    bool TakeTextLiteral(std::size_t k, SqlExpr& e, Cell& out) {
        const TypeFamily f = m_fam[k];
        if (e.kind != SqlExpr::Kind::Literal || e.lit.kind != SqlLiteral::Kind::String ||
            (f != TypeFamily::Text && f != TypeFamily::Blob && f != TypeFamily::Unknown))
            return false;
        // A length on a text type is no limit the store checks; one on a CHAR-like type it does not know is
        const std::string type = ToLowerAscii(m_cols[k].type);
        if (m_cols[k].length > 0 && (type == "char" || type == "varchar" || type == "binary" || type == "varbinary"))
            return false;
        out = Cell();
        out.text = std::move(e.lit.text);
        TypeCell(f, out);
        return true;
    }
    // The default of column k as the definition gives it: a value, CURRENT_TIMESTAMP (the statement's time), a
    // bit value b'...', NULL. False when the column has none and may not be NULL: the server refuses the row.
    bool DefaultCell(std::size_t k, Cell& out) {
        const ReplayColumn& c = m_cols[k];
        out = Cell{"NULL", true};
        using DK = ReplayColumn::DefaultKind;
        if (c.defaultKind == DK::Null) return true;
        if (c.defaultKind == DK::None) {
            if (!c.notNull || c.autoIncrement) return true;
            // An ENUM that may not be NULL takes its first member, in strict mode too
            if (m_fam[k] == TypeFamily::Enum) {
                if (c.members.empty()) return Fail("the members of the ENUM column " + c.name + " are not known");
                out = Cell{c.members.front(), false};
                return true;
            }
            if (m_lenient) {
                out = ImplicitDefault(c, m_fam[k]);
                return true;
            }
            return Fail("Field '" + c.name + "' doesn't have a default value");
        }
        if (!c.defaultValue) return true;
        const std::string& d = *c.defaultValue;
        SqlValue v = SqlValue::Str(d);
        if (c.defaultKind != DK::Value) {
            const std::string lower = ToLowerAscii(d);
            if (lower.rfind("current_timestamp", 0) == 0 || lower.rfind("now(", 0) == 0) {
                if (m_now.empty()) return Fail("the statement's time is not known");
                v = SqlValue::Str(m_now);
            } else if (lower == "curdate()" || lower == "current_date()") {
                if (m_now.empty()) return Fail("the statement's time is not known");
                v = SqlValue::Str(m_now.substr(0, 10));
            } else if (lower.size() >= 3 && lower[0] == 'b' && lower[1] == '\'' && lower.back() == '\'') {
                unsigned long long bits = 0;
                for (std::size_t i = 2; i + 1 < lower.size() && i < 66; ++i) bits = bits * 2 + (lower[i] == '1');
                v = SqlValue::Num(std::to_string(bits));
            } else if (c.defaultKind == DK::Expression) {
                return Fail("the default of column " + c.name + " is an expression");
            }
        }
        std::string why;
        if (!StoreValue(c, m_fam[k], v, out, why)) return Fail(why);
        return true;
    }

    // CONCAT, IFNULL, COALESCE, LOWER, UPPER
    bool Call(const SqlExpr& e, const std::vector<Cell>* row, Operand& out, int depth) {
        std::vector<SqlValue> a;
        for (const SqlExpr& x : e.args) {
            Operand o;
            if (!Eval(x, row, o, depth + 1)) return false;
            a.push_back(std::move(o.value));
        }
        const auto isNull = [](const SqlValue& v) { return v.kind == SqlValue::Kind::Null; };
        if (e.name == "concat") {
            std::string r;
            for (const SqlValue& v : a) {
                if (isNull(v)) return true;  // NULL
                r += v.text;
            }
            out.value = SqlValue::Str(std::move(r));
        } else if (e.name == "ifnull" || e.name == "coalesce") {
            for (SqlValue& v : a)
                if (!isNull(v)) {
                    out.value = std::move(v);
                    break;
                }
        } else if (e.name == "lower" || e.name == "upper") {
            if (isNull(a[0])) return true;
            out.value = SqlValue::Str(e.name == "lower" ? ToLowerAscii(a[0].text) : ToUpperAscii(a[0].text));
        } else {
            return Fail("it calls the function " + e.name);
        }
        return true;
    }
    bool StoreText(std::size_t k, const SqlValue& v, Cell& out) {
        std::string why;
        const bool nullRefused = v.kind == SqlValue::Kind::Null && m_cols[k].notNull && !m_cols[k].autoIncrement &&
                                 m_fam[k] != TypeFamily::Timestamp;
        // IGNORE turns what strict mode refuses into the nearest value the column holds
        if (m_lenient) {
            if (nullRefused && m_refuseNull) return Fail("Column '" + m_cols[k].name + "' cannot be null");
            if (nullRefused) {
                out = ImplicitDefault(m_cols[k], m_fam[k]);
                return true;
            }
            StoreValueClipped(m_cols[k], m_fam[k], v, out);
            return true;
        }
        if (nullRefused) return Fail("Column '" + m_cols[k].name + "' cannot be null");
        if (!StoreValue(m_cols[k], m_fam[k], v, out, why)) return Fail(why);
        return true;
    }

    bool m_lenient = false;  // INSERT IGNORE, UPDATE IGNORE, or a sql_mode that is not strict
    bool m_refuseNull = false;  // a NULL for a NOT NULL column refuses the statement all the same

    // A row an UPDATE (or ON DUPLICATE KEY UPDATE) changed: its ON UPDATE CURRENT_TIMESTAMP columns that the
    // statement did not set take its time. A row it left as it was keeps them.
    bool TouchOnUpdate(const CellRow& before, CellRow& img, const std::vector<bool>& assigned) {
        if (img == before) return true;
        for (std::size_t k = 0; k < m_cols.size() && k < img.size(); ++k) {
            if (!m_cols[k].onUpdateNow || (k < assigned.size() && assigned[k])) continue;
            if (m_now.empty()) return Fail("the statement's time is not known");
            if (!StoreText(k, SqlValue::Str(m_now), img[k])) return false;
        }
        return true;
    }

private:
    const std::vector<ReplayColumn>& m_cols;
    const std::vector<TypeFamily>& m_fam;
    const std::vector<TextRule>& m_rules;
    std::string m_now;
    const StatementContext* m_context;
    std::optional<ServerRandom> m_random;
    struct LiteralHash {
        std::size_t operator()(const std::pair<const SqlExpr*, TypeFamily>& k) const {
            return std::hash<const void*>()(k.first) ^ static_cast<std::size_t>(k.second);
        }
    };
    std::unordered_map<std::pair<const SqlExpr*, TypeFamily>, std::optional<std::int64_t>, LiteralHash> m_literalTimes;
};


// Whole integer literal text: digits with an optional sign, as a key lookup may read it exactly
bool PlainInteger(const std::string& s) {
    std::size_t i = s.size() > 1 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool Stopped(const std::atomic<int>* stop) { return stop && stop->load() != 0; }

ReplayOutcome Refused(std::string why, std::vector<int> counts = {}) {
    ReplayOutcome o;
    o.problem = why.empty() ? std::string("it is not understood") : std::move(why);
    o.counts = counts.empty() ? std::vector<int>{0} : std::move(counts);
    return o;
}

std::int64_t IntegerOf(const Cell& c) {
    if (c.null) return 0;
    if (c.form == Cell::Form::Exact && c.scale == 0) return c.exact;
    // An unsigned value past the signed range leaves the counter where it is
    return ParseInt64(c.text).value_or(0);
}

}  // namespace

TableReplayer::TableReplayer() = default;
TableReplayer::~TableReplayer() = default;
TableReplayer::TableReplayer(TableReplayer&&) noexcept = default;
TableReplayer& TableReplayer::operator=(TableReplayer&&) noexcept = default;

bool TableReplayer::OpenStore(std::unique_ptr<RowStore>& store) {
    store = std::make_unique<RowStore>();
    if (store->Open(m_folder)) return true;
    if (m_storeError.empty()) m_storeError = "the replay's working file " + store->Error();
    return false;
}

bool TableReplayer::StoreFailed() {
    if (!m_storeError.empty()) return true;
    if (!m_store) {
        m_storeError = "the replay's working file was not made";
        return true;
    }
    std::string why = m_store->Failed() ? m_store->Error() : std::string();
    for (const KeyIndex& k : m_keys)
        for (const KeyTree* t : {k.values.get(), k.hashes.get()})
            if (why.empty() && t && t->Failed()) why = t->Error();
    if (why.empty()) return false;
    m_storeError = "the replay's working file " + why;
    return true;
}

void TableReplayer::Define(TableDefinition definition) {
    m_def = std::move(definition);
    m_families = FamiliesOf(m_def.columns);
    m_rules = RulesOf(m_def.columns);
    m_storeError.clear();
    m_keys.clear();
    OpenStore(m_store);
    // The counter gives its next value after m_autoIncrement: AUTO_INCREMENT = n of the definition gives n first
    m_autoIncrement = m_def.autoIncrementStart > 1
                          ? static_cast<std::int64_t>(std::min<std::uint64_t>(m_def.autoIncrementStart - 1, INT64_MAX))
                          : 0;
    Reindex();
}

bool TableReplayer::KeyText(std::size_t key, const CellRow& row, std::string& out) const {
    out.clear();
    for (int p : m_def.uniqueKeys[key]) {
        const std::size_t k = static_cast<std::size_t>(p);
        if (k >= row.size() || row[k].null) return false;  // NULL is never a duplicate
        // Text keys are equal when their collation says the texts are, as the server's unique indexes see them
        const std::string t = CaseFolded(m_families[k]) ? TextKey(m_rules[k], row[k].text) : row[k].text;
        out += std::to_string(t.size());
        out += ':';
        out += t;
    }
    return true;
}

namespace {
std::int64_t TextHash(const std::string& text) {
    return static_cast<std::int64_t>(std::hash<std::string_view>()(text));
}
}  // namespace

bool TableReplayer::OrderedValue(std::size_t key, const CellRow& row, std::int64_t& value) const {
    const KeyIndex& o = m_keys[key];
    if (!o.ordered || o.column >= row.size()) return false;
    const Cell& c = row[o.column];
    if (c.null || c.form != Cell::Form::Exact || c.scale != 0) return false;
    value = c.exact;
    return true;
}

void TableReplayer::IndexAdd(std::size_t slot, const CellRow& row) {
    std::string k;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        KeyIndex& x = m_keys[i];
        if (OrderedValue(i, row, v)) {
            x.values->Set(v, slot);
            continue;
        }
        if (!KeyText(i, row, k)) continue;
        if (auto c = x.collided.find(k); c != x.collided.end()) {
            c->second = slot;
            continue;
        }
        const std::int64_t h = TextHash(k);
        const std::optional<std::uint64_t> held = x.hashes->Find(h);
        std::string other;
        if (!held || *held == slot || (KeyText(i, m_store->Get(static_cast<std::size_t>(*held)), other) && other == k))
            x.hashes->Set(h, slot);
        else
            x.collided[k] = slot;  // another key text of the same hash holds it
    }
}

void TableReplayer::IndexRemove(std::size_t slot, const CellRow& row) {
    std::string k;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        KeyIndex& x = m_keys[i];
        if (OrderedValue(i, row, v)) {
            x.values->Erase(v, slot);
            continue;
        }
        if (!KeyText(i, row, k)) continue;
        if (auto c = x.collided.find(k); c != x.collided.end()) {
            if (c->second == slot) x.collided.erase(c);
            continue;
        }
        x.hashes->Erase(TextHash(k), slot);
    }
}

std::size_t TableReplayer::FindText(std::size_t key, const std::string& text) const {
    const KeyIndex& x = m_keys[key];
    if (auto c = x.collided.find(text); c != x.collided.end()) return c->second;
    const std::optional<std::uint64_t> held = x.hashes->Find(TextHash(text));
    if (!held) return SIZE_MAX;
    // The hash names a row: its key text must be this one
    std::string other;
    const std::size_t slot = static_cast<std::size_t>(*held);
    return KeyText(key, m_store->Get(slot), other) && other == text ? slot : SIZE_MAX;
}

std::size_t TableReplayer::FindKey(std::size_t key, const CellRow& probe) const {
    std::int64_t v = 0;
    if (OrderedValue(key, probe, v)) {
        const std::optional<std::uint64_t> at = m_keys[key].values->Find(v);
        return at ? static_cast<std::size_t>(*at) : SIZE_MAX;
    }
    std::string text;
    if (!KeyText(key, probe, text)) return SIZE_MAX;
    return FindText(key, text);
}

void TableReplayer::Reindex() {
    const std::size_t n = m_def.uniqueKeys.size();
    if (m_keys.size() != n) {
        m_keys.clear();
        m_keys.resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        KeyIndex& x = m_keys[i];
        const auto& key = m_def.uniqueKeys[i];
        x.ordered = key.size() == 1 && key[0] >= 0 && static_cast<std::size_t>(key[0]) < m_families.size() &&
                    m_families[static_cast<std::size_t>(key[0])] == TypeFamily::Int;
        x.column = x.ordered ? static_cast<std::size_t>(key[0]) : 0;
        x.collided.clear();
        for (std::unique_ptr<KeyTree>* t : {&x.values, &x.hashes}) {
            if (*t) {
                (*t)->Clear();
                continue;
            }
            *t = std::make_unique<KeyTree>();
            if (!(*t)->Open(m_folder.empty() ? ProcessWorkFolder().Path() : m_folder) && m_storeError.empty())
                m_storeError = "the replay's working file " + (*t)->Error();
        }
    }
    if (!m_store) return;
    for (std::size_t s = 0; s < m_store->Size(); ++s)
        if (m_store->Live(s)) IndexAdd(s, m_store->Get(s));
}

void TableReplayer::Compact() {
    if (!m_store || StoreFailed()) return;
    // Rows that went, or the bytes of rows written again since, make up half the store: it is written anew
    const bool slots = m_store->Dead() > 1024 && m_store->Dead() * 2 > m_store->Size();
    const bool bytes = m_store->DeadBytes() > (64u << 20) && m_store->DeadBytes() * 2 > m_store->Bytes();
    if (!slots && !bytes) return;
    std::unique_ptr<RowStore> fresh;
    if (!OpenStore(fresh)) return;
    for (std::size_t s = 0; s < m_store->Size(); ++s)
        if (m_store->Live(s)) fresh->Push(m_store->Get(s), m_store->Tag(s));
    if (fresh->Failed() && m_storeError.empty()) m_storeError = "the replay's working file " + fresh->Error();
    if (StoreFailed()) return;
    m_store = std::move(fresh);
    Reindex();
}
namespace {

// One way a condition can hold: the literal it gives each column it binds (`col = v`); a condition holds only
// where one of its ways does.
using Binding = std::vector<std::pair<std::size_t, const SqlExpr*>>;
constexpr std::size_t kMostProbes = 4096;

int ColumnOf(const std::vector<ReplayColumn>& cols, const SqlExpr& e) {
    if (e.kind != SqlExpr::Kind::Column) return -1;
    for (std::size_t k = 0; k < cols.size(); ++k)
        if (EqualsNoCase(cols[k].name, e.name)) return static_cast<int>(k);
    return -1;
}

// The ways one comparison binds columns to literals: `col = v`, `v = col`, `col IN (v, ...)`, `(a, b) = (x, y)`,
// `(a, b) IN ((x, y), ...)`; nullopt when it binds none (a column against an expression, NOT IN, ...)
std::optional<std::vector<Binding>> BindingsOf(const std::vector<ReplayColumn>& cols, const SqlExpr& e) {
    const bool eq = e.kind == SqlExpr::Kind::Compare && e.op == "=" && e.args.size() == 2;
    const bool in = e.kind == SqlExpr::Kind::In && !e.negated && e.args.size() >= 2;
    if (!eq && !in) return std::nullopt;
    auto one = [&](const SqlExpr& target, const SqlExpr& value) -> std::optional<Binding> {
        if (target.kind == SqlExpr::Kind::Row) {
            if (value.kind != SqlExpr::Kind::Row || value.args.size() != target.args.size()) return std::nullopt;
            Binding b;
            for (std::size_t i = 0; i < target.args.size(); ++i) {
                const int k = ColumnOf(cols, target.args[i]);
                if (k >= 0 && value.args[i].kind == SqlExpr::Kind::Literal)
                    b.push_back({static_cast<std::size_t>(k), &value.args[i]});
            }
            if (b.empty()) return std::nullopt;
            return b;
        }
        const int k = ColumnOf(cols, target);
        if (k < 0 || value.kind != SqlExpr::Kind::Literal) return std::nullopt;
        return Binding{{static_cast<std::size_t>(k), &value}};
    };
    std::vector<Binding> ways;
    if (eq) {
        auto b = one(e.args[0], e.args[1]);
        if (!b) b = one(e.args[1], e.args[0]);
        if (!b) return std::nullopt;
        ways.push_back(std::move(*b));
        return ways;
    }
    for (std::size_t i = 1; i < e.args.size(); ++i) {
        auto b = one(e.args[0], e.args[i]);
        if (!b) return std::nullopt;  // a value that is no literal: any row may match it
        ways.push_back(std::move(*b));
    }
    return ways;
}

void Conjuncts(const SqlExpr& e, std::vector<const SqlExpr*>& out, int depth) {
    if (e.kind == SqlExpr::Kind::And && depth < 64) {
        Conjuncts(e.args[0], out, depth + 1);
        Conjuncts(e.args[1], out, depth + 1);
        return;
    }
    out.push_back(&e);
}

}  // namespace

bool TableReplayer::ProbeCell(std::size_t column, const SqlExpr& v, Cell& out, bool& none) const {
    none = false;
    if (v.kind != SqlExpr::Kind::Literal) return false;
    if (v.lit.kind == SqlLiteral::Kind::Null) {
        none = true;  // `= NULL` holds for no row
        return true;
    }
    const TypeFamily f = m_families[column];
    if (f == TypeFamily::Int) {
        if ((v.lit.kind != SqlLiteral::Kind::Number && v.lit.kind != SqlLiteral::Kind::String) ||
            !PlainInteger(v.lit.text))
            return false;
        std::string why;
        // A value the column cannot hold is held by none of its rows
        if (!StoreValue(m_def.columns[column], TypeFamily::Int, SqlValue::Num(v.lit.text), out, why)) none = true;
        return true;
    }
    // A text column equals a text literal where its collation says so, which is where their key texts agree; a
    // number against it compares as numbers, which no key text tells
    if ((f != TypeFamily::Char && f != TypeFamily::Text) || v.lit.kind != SqlLiteral::Kind::String) return false;
    out = Cell{v.lit.text, false};
    return true;
}

std::optional<std::vector<std::size_t>> TableReplayer::ProbeKeys(const std::vector<const SqlExpr*>& conjuncts) const {
    // The ways the whole condition can hold: those of each conjunct that binds columns, combined (a conjunct
    // left out only widens what is read)
    std::vector<Binding> ways{Binding{}};
    bool bound = false;
    for (const SqlExpr* c : conjuncts) {
        std::optional<std::vector<Binding>> its = BindingsOf(m_def.columns, *c);
        if (!its || ways.size() * its->size() > kMostProbes) continue;
        std::vector<Binding> both;
        both.reserve(ways.size() * its->size());
        for (const Binding& w : ways)
            for (const Binding& b : *its) {
                Binding x = w;
                x.insert(x.end(), b.begin(), b.end());
                both.push_back(std::move(x));
            }
        ways = std::move(both);
        bound = true;
    }
    if (!bound) return std::nullopt;
    // The unique key whose every column each way binds: one probe of its index per way
    for (std::size_t key = 0; key < m_keys.size(); ++key) {
        const std::vector<int>& columns = m_def.uniqueKeys[key];
        if (columns.empty()) continue;
        std::vector<std::size_t> slots;
        bool usable = true;
        CellRow probe(m_def.columns.size());
        for (const Binding& w : ways) {
            bool none = false;
            for (int p : columns) {
                const std::size_t column = static_cast<std::size_t>(p);
                // The first literal a way gives the column: any of them holds every row the way selects
                auto at = std::find_if(w.begin(), w.end(), [&](const auto& b) { return b.first == column; });
                bool nothing = false;
                if (column >= probe.size() || at == w.end() || !ProbeCell(column, *at->second, probe[column], nothing)) {
                    usable = false;
                    break;
                }
                none = none || nothing;
            }
            if (!usable) break;
            if (none) continue;
            const std::size_t slot = FindKey(key, probe);
            if (slot != SIZE_MAX) slots.push_back(slot);
        }
        if (!usable) continue;
        std::sort(slots.begin(), slots.end());
        slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
        return slots;
    }
    return std::nullopt;
}

std::optional<std::vector<std::size_t>> TableReplayer::Narrow(const SqlExpr& e, int depth) const {
    using Slots = std::vector<std::size_t>;
    if (depth > 64) return std::nullopt;
    if (e.kind == SqlExpr::Kind::And) {
        // Either side holds every row that matches, and so do the rows a unique key all the sides bind names:
        // the one that names fewest
        std::vector<const SqlExpr*> conjuncts;
        Conjuncts(e, conjuncts, 0);
        std::optional<Slots> best = ProbeKeys(conjuncts);
        for (const SqlExpr& side : e.args) {
            std::optional<Slots> s = Narrow(side, depth + 1);
            if (s && (!best || s->size() < best->size())) best = std::move(s);
        }
        return best;
    }
    if (e.kind == SqlExpr::Kind::Or) {
        auto a = Narrow(e.args[0], depth + 1);
        if (!a) return std::nullopt;
        auto b = Narrow(e.args[1], depth + 1);
        if (!b) return std::nullopt;
        Slots both;
        both.reserve(a->size() + b->size());
        std::set_union(a->begin(), a->end(), b->begin(), b->end(), std::back_inserter(both));
        return both;
    }
    const bool eq = e.kind == SqlExpr::Kind::Compare && e.op == "=";
    const bool in = e.kind == SqlExpr::Kind::In && !e.negated;
    const bool between = e.kind == SqlExpr::Kind::Between && !e.negated;
    const bool range = e.kind == SqlExpr::Kind::Compare && (e.op == "<" || e.op == "<=" || e.op == ">" || e.op == ">=");
    if (!eq && !in && !between && !range) return std::nullopt;
    // The key: a column of the statement's table with an ordered unique key of its own
    std::size_t colArg = 0;
    if ((eq || range) && e.args[1].kind == SqlExpr::Kind::Column) colArg = 1;
    const SqlExpr& c = e.args[colArg];
    if (c.kind != SqlExpr::Kind::Column) return eq || in ? ProbeKeys({&e}) : std::nullopt;
    std::size_t key = SIZE_MAX, column = SIZE_MAX;
    for (std::size_t k = 0; k < m_def.columns.size() && column == SIZE_MAX; ++k)
        if (EqualsNoCase(m_def.columns[k].name, c.name)) column = k;
    for (std::size_t i = 0; i < m_keys.size() && column != SIZE_MAX; ++i)
        if (m_keys[i].ordered && m_keys[i].column == column) key = i;
    if (key == SIZE_MAX) return eq || in ? ProbeKeys({&e}) : std::nullopt;
    const KeyIndex& ordered = m_keys[key];
    Slots slots;
    if (eq || in) {
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            if (i == colArg) continue;
            const SqlExpr& v = e.args[i];
            if (v.kind != SqlExpr::Kind::Literal) return std::nullopt;
            if (v.lit.kind == SqlLiteral::Kind::Null) continue;
            if ((v.lit.kind != SqlLiteral::Kind::Number && v.lit.kind != SqlLiteral::Kind::String) ||
                !PlainInteger(v.lit.text))
                return std::nullopt;
            Cell cell;
            std::string why;
            // A value the column cannot hold is held by none of its rows
            if (!StoreValue(m_def.columns[column], TypeFamily::Int, SqlValue::Num(v.lit.text), cell, why)) continue;
            CellRow probe(m_def.columns.size());
            probe[column] = cell;
            const std::size_t at = FindKey(key, probe);
            if (at != SIZE_MAX) slots.push_back(at);
        }
    } else {
        // The bounds a literal number sets, widened to whole numbers: the condition itself is tested on each
        // row read, so the range only has to hold every row that can match
        auto bound = [](const SqlExpr& v, bool upper, std::int64_t& out) {
            if (v.kind != SqlExpr::Kind::Literal ||
                (v.lit.kind != SqlLiteral::Kind::Number && v.lit.kind != SqlLiteral::Kind::String) ||
                !IsWholeNumber(v.lit.text))
                return false;
            const double d = std::strtod(Trim(v.lit.text, kSpaceChars).c_str(), nullptr);
            if (std::isnan(d)) return false;
            const double w = upper ? std::ceil(d) : std::floor(d);
            out = w >= 9.2e18 ? INT64_MAX : w <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(w);
            return true;
        };
        std::int64_t lo = INT64_MIN, hi = INT64_MAX;
        if (between) {
            if (!bound(e.args[1], false, lo) || !bound(e.args[2], true, hi)) return std::nullopt;
        } else {
            // col < v, v > col, ...: which end the value sets
            const bool below = (e.op[0] == '<') == (colArg == 0);
            if (!bound(e.args[1 - colArg], below, below ? hi : lo)) return std::nullopt;
        }
        auto take = [&](std::int64_t, std::uint64_t at) {
            slots.push_back(static_cast<std::size_t>(at));
            return true;
        };
        ordered.values->Range(lo, hi, take);
        // Values that are no 64-bit integer are not in the order: they are read too
        if (ordered.hashes->Size() > 0) ordered.hashes->Range(INT64_MIN, INT64_MAX, take);
        for (const auto& [text, at] : ordered.collided) slots.push_back(at);
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

std::size_t TableReplayer::Conflict(const CellRow& row, std::size_t self, std::size_t* which) const {
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const std::size_t at = FindKey(i, row);
        if (at != SIZE_MAX && at != self && m_store->Live(at)) {
            if (which) *which = i;
            return at;
        }
    }
    return SIZE_MAX;
}

std::size_t TableReplayer::Append(const CellRow& row, std::size_t tag) {
    const std::size_t slot = m_store->Push(row, tag);
    IndexAdd(slot, row);
    return slot;
}

std::string TableReplayer::DuplicateReason(std::size_t key, const CellRow& row) const {
    std::string shown;
    for (int p : m_def.uniqueKeys[key]) {
        if (!shown.empty()) shown += "-";
        shown += row[static_cast<std::size_t>(p)].text;
    }
    return "Duplicate entry '" + shown + "' for key " + std::to_string(key + 1);
}

std::string TableReplayer::Load(CellRow row, std::size_t tag) {
    if (StoreFailed()) return m_storeError;
    for (std::size_t k = 0; k < row.size() && k < m_families.size(); ++k) TypeCell(m_families[k], row[k]);
    std::size_t key = 0;
    if (Conflict(row, SIZE_MAX, &key) != SIZE_MAX) return DuplicateReason(key, row);
    Append(row, tag);
    return StoreFailed() ? m_storeError : std::string();
}

std::vector<CellRow> TableReplayer::Rows() const {
    std::vector<CellRow> out;
    if (!m_store || !m_storeError.empty()) return out;
    for (std::size_t s = 0; s < m_store->Size(); ++s)
        if (m_store->Live(s)) out.push_back(m_store->Get(s));
    return out;
}

std::int64_t AutoIncrementStep::Next(std::int64_t last) const {
    const std::int64_t inc = increment >= 1 ? increment : 1;
    const std::int64_t off = offset >= 1 && offset <= inc ? offset : 1;
    if (last < off) return off;
    return off + ((last - off) / inc + 1) * inc;
}

void TableReplayer::ApplyRolledBack(const SqlStatement& st, const std::string& now, AutoIncrementStep step) {
    if (m_def.columns.empty() || st.kind != SqlStatement::Kind::Insert || StoreFailed()) return;
    Insert(st, now, 0, nullptr, step, true);
}

ReplayOutcome TableReplayer::Apply(const SqlStatement& st, const std::string& now, std::size_t tag,
                                   std::size_t hideFromTag, const std::atomic<int>* stop, AutoIncrementStep step) {
    return Dispatch(st, now, tag, hideFromTag, stop, step, nullptr);
}

ReplayOutcome TableReplayer::Apply(SqlStatement&& st, const std::string& now, std::size_t tag,
                                   std::size_t hideFromTag, const std::atomic<int>* stop, AutoIncrementStep step) {
    return Dispatch(st, now, tag, hideFromTag, stop, step, &st.rows);
}

ReplayOutcome TableReplayer::Dispatch(const SqlStatement& st, const std::string& now, std::size_t tag,
                                      std::size_t hideFromTag, const std::atomic<int>* stop, AutoIncrementStep step,
                                      std::vector<std::vector<SqlExpr>>* takeRows) {
    if (m_def.columns.empty()) return Refused("the table's columns are not known");
    if (StoreFailed()) return Refused(m_storeError);
    if (st.kind == SqlStatement::Kind::Insert && st.select) {
        // The query's rows become the statement's tuples, as literals of the values it gave
        SqlStatement filled;
        std::string why;
        if (!SelectRows(st, now, hideFromTag, stop, filled, why)) return Refused(why);
        if (filled.rows.empty()) {  // the query gave no rows: nothing is inserted
            ReplayOutcome none;
            none.counts = {0};
            return none;
        }
        ReplayOutcome o = Insert(filled, now, tag, stop, step, false, nullptr);
        Compact();
        if (StoreFailed()) return Refused(m_storeError);
        return o;
    }
    ReplayOutcome o = st.kind == SqlStatement::Kind::Insert ? Insert(st, now, tag, stop, step, false, takeRows)
                      : st.kind == SqlStatement::Kind::Update || st.kind == SqlStatement::Kind::Delete
                          ? Change(st, now, hideFromTag, stop)
                          : Refused("it is not an INSERT, UPDATE or DELETE statement");
    Compact();
    // What a statement did while a scratch file failed is not known to have been kept
    if (StoreFailed()) return Refused(m_storeError);
    return o;
}
bool TableReplayer::SelectRows(const SqlStatement& st, const std::string& now, std::size_t hideFromTag,
                               const std::atomic<int>* stop, SqlStatement& filled, std::string& why) {
    const SqlSelect& q = *st.select;
    const std::vector<ReplayColumn>& cols = m_def.columns;
    const std::size_t n = cols.size();
    Evaluator ev(cols, m_families, m_rules, now, m_context);
    std::vector<CellRow> rows;
    for (std::size_t r = 0; r < m_store->Size(); ++r) {
        if (Stopped(stop)) return why = "the run was stopped", false;
        if (!m_store->Live(r) || m_store->Tag(r) >= hideFromTag) continue;
        CellRow row = m_store->Get(r);
        if (row.size() != n) continue;
        Truth t = Truth::True;
        if (q.where && !ev.Test(*q.where, &row, t)) return why = ev.m_error, false;
        if (t == Truth::True) rows.push_back(std::move(row));
    }
    if (StoreFailed()) return why = m_storeError, false;
    // The server reads the rows in the order of the query's ORDER BY, else (a table scan of InnoDB) of the
    // primary key; which rows come first decides the auto-increment values they are given
    std::string orderError;
    auto order = [&](const CellRow& a, const CellRow& b) {
        if (!q.orderBy.empty()) {
            for (const SqlOrder& o : q.orderBy) {
                Operand x, y;
                if (!ev.Eval(o.by, &a, x) || !ev.Eval(o.by, &b, y)) {
                    orderError = ev.m_error;
                    return 0;
                }
                const bool nx = x.value.kind == SqlValue::Kind::Null, ny = y.value.kind == SqlValue::Kind::Null;
                std::optional<int> c;
                if (nx || ny) c = nx == ny ? 0 : nx ? -1 : 1;
                else if (!ev.Compare(x, y, c)) {
                    orderError = ev.m_error;
                    return 0;
                }
                int v = c.value_or(0);
                if (o.descending) v = -v;
                if (v != 0) return v;
            }
            return 0;
        }
        for (int k : m_def.uniqueKeys.front()) {
            const std::size_t i = static_cast<std::size_t>(k);
            std::optional<int> c = CompareCell(cols[i], m_families[i], m_rules[i], a[i], CellValue(m_families[i], b[i]));
            if (c && *c != 0) return *c;
        }
        return 0;
    };
    const bool ordered = !q.orderBy.empty() || (m_def.hasPrimaryKey && !m_def.uniqueKeys.empty());
    if (ordered) {
        std::stable_sort(rows.begin(), rows.end(), [&](const CellRow& a, const CellRow& b) { return order(a, b) < 0; });
        if (!orderError.empty()) return why = orderError, false;
    }
    if (q.limit && rows.size() > *q.limit) {
        if (q.orderBy.empty() || (*q.limit > 0 && order(rows[*q.limit - 1], rows[*q.limit]) == 0))
            return why = "LIMIT leaves the choice of rows to the server's order", false;
        rows.resize(static_cast<std::size_t>(*q.limit));
    }
    bool autoFilled = false;  // the target's auto-increment column is left to the counter
    for (std::size_t k = 0; k < n; ++k) {
        if (!cols[k].autoIncrement) continue;
        bool named = !st.hasColumnList;
        for (const std::string& c : st.columns) named = named || EqualsNoCase(c, cols[k].name);
        autoFilled = !named;
    }
    if (!ordered && autoFilled && rows.size() > 1)
        return why = "the order the server read the rows in (which gives their auto-increment values) is not known",
               false;

    filled.kind = st.kind;
    filled.table = st.table;
    filled.hasColumnList = st.hasColumnList;
    filled.columns = st.columns;
    filled.ignore = st.ignore;
    filled.clipValues = st.clipValues;
    filled.replace = st.replace;
    filled.onDuplicate = st.onDuplicate;
    auto literal = [](const SqlValue& v) {
        SqlExpr e;
        e.kind = SqlExpr::Kind::Literal;
        switch (v.kind) {
            case SqlValue::Kind::Null: e.lit.kind = SqlLiteral::Kind::Null; break;
            case SqlValue::Kind::String: e.lit.kind = SqlLiteral::Kind::String; break;
            case SqlValue::Kind::Number: e.lit.kind = SqlLiteral::Kind::Number; break;
            case SqlValue::Kind::Hex: e.lit.kind = SqlLiteral::Kind::Hex; break;
        }
        e.lit.text = v.text;
        return e;
    };
    for (const CellRow& row : rows) {
        std::vector<SqlExpr> tuple;
        if (q.star) {
            for (std::size_t k = 0; k < n; ++k) tuple.push_back(literal(CellValue(m_families[k], row[k])));
        } else {
            for (const SqlExpr& item : q.items) {
                Operand v;
                if (!ev.Eval(item, &row, v)) return why = ev.m_error, false;
                tuple.push_back(literal(v.value));
            }
        }
        filled.rows.push_back(std::move(tuple));
    }
    return true;
}

ReplayOutcome TableReplayer::Insert(const SqlStatement& st, const std::string& now, std::size_t tag,
                                    const std::atomic<int>* stop, AutoIncrementStep step, bool rolledBack,
                                    std::vector<std::vector<SqlExpr>>* takeRows) {
    const std::vector<ReplayColumn>& cols = m_def.columns;
    const std::size_t n = cols.size();
    for (const ReplayColumn& c : cols)
        if (c.generated) return Refused("the server computes the generated column " + c.name);
    Evaluator ev(cols, m_families, m_rules, now, m_context);
    ev.m_lenient = st.ignore || st.clipValues;
    // Outside strict mode a NULL for a NOT NULL column refuses a one-row INSERT; a many-row one stores the
    // column's implicit default
    ev.m_refuseNull = !st.ignore && st.rows.size() <= 1;
    std::vector<int> target;  // table column of each value position
    if (st.hasColumnList) {
        for (const std::string& c : st.columns) {
            const int k = ev.ColumnIndex(c);
            if (k < 0) return Refused("Unknown column '" + c + "' in 'field list'");
            if (std::find(target.begin(), target.end(), k) != target.end())
                return Refused("Column '" + c + "' specified twice");
            target.push_back(k);
        }
    } else {
        for (std::size_t k = 0; k < n; ++k) target.push_back(static_cast<int>(k));
    }
    std::vector<int> dupTarget;
    for (const SqlAssignment& a : st.onDuplicate) {
        const int k = ev.ColumnIndex(a.column);
        if (k < 0) return Refused("Unknown column '" + a.column + "' in 'field list'");
        dupTarget.push_back(k);
    }
    for (std::size_t t = 0; t < st.rows.size(); ++t) {
        const auto& tuple = st.rows[t];
        // VALUES () gives every column its default, with or without an empty column list
        if (tuple.size() != target.size() && !(tuple.empty() && (!st.hasColumnList || target.empty())))
            return Refused("Column count doesn't match value count at row " + std::to_string(t + 1));
    }

    // The statement is applied to the rows as one: a failure leaves them as they were. Changes are logged so
    // that they can be taken back.
    const std::size_t rowsBefore = m_store->Size();
    struct Undo {
        std::size_t slot;
        CellRow cells;  // the slot's cells before (for a row that an update changed or a replace removed)
        bool wasLive;
        bool changed;   // its cells were written anew (else only its liveness changed)
    };
    std::vector<Undo> undo;
    const std::int64_t counterBefore = m_autoIncrement;
    std::int64_t counter = m_autoIncrement;
    // Values an auto-increment column needs are taken before the rows are written: a statement that fails
    // later has used them up all the same
    std::int64_t reserved = 0;
    auto reservedTop = [&] {
        std::int64_t v = counterBefore;
        for (std::int64_t i = 0; i < reserved; ++i) v = step.Next(v);
        return v;
    };
    ReplayOutcome o;
    auto undoRows = [&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            if (m_store->Live(it->slot)) IndexRemove(it->slot, m_store->Get(it->slot));
            if (it->changed) m_store->Put(it->slot, it->cells);
            m_store->SetLive(it->slot, it->wasLive);
            if (it->wasLive) IndexAdd(it->slot, it->cells);
        }
        for (std::size_t s = m_store->Size(); s > rowsBefore; --s)
            if (m_store->Live(s - 1)) IndexRemove(s - 1, m_store->Get(s - 1));
        m_store->Shrink(rowsBefore);
    };
    auto fail = [&](std::string why) {
        undoRows();
        m_autoIncrement = std::max(counterBefore, reservedTop());
        return Refused(std::move(why));
    };
    auto kill = [&](std::size_t slot) {
        CellRow cells = m_store->Get(slot);
        IndexRemove(slot, cells);
        m_store->SetLive(slot, false);
        o.removed.push_back(cells);
        undo.push_back({slot, std::move(cells), true, false});
    };

    for (std::size_t t = 0; t < st.rows.size(); ++t) {
        if (Stopped(stop)) return fail("the run was stopped");
        const auto& tuple = st.rows[t];
        CellRow row(n);
        std::vector<bool> given(n, false);
        for (std::size_t p = 0; p < tuple.size(); ++p) {
            const std::size_t k = static_cast<std::size_t>(target[p]);
            Cell c;
            if (!(takeRows && ev.TakeTextLiteral(k, (*takeRows)[t][p], c)) && !ev.StoreInto(k, tuple[p], nullptr, c))
                return fail(ev.m_error);
            row[k] = std::move(c);
            given[k] = true;
        }
        // The defaults first: a row the server refuses for a column without one never reaches the table, so
        // it takes no auto-increment value
        for (std::size_t k = 0; k < n; ++k)
            if (!cols[k].autoIncrement && !given[k] && !ev.DefaultCell(k, row[k])) return fail(ev.m_error);
        bool generated = false;
        std::int64_t generatedFrom = counter;
        for (std::size_t k = 0; k < n; ++k) {
            if (!cols[k].autoIncrement) continue;
            if (!given[k] || row[k].null || row[k].text == "0") {
                generatedFrom = counter;
                counter = step.Next(counter);
                ++reserved;
                generated = true;
                if (!ev.StoreText(k, SqlValue::Num(std::to_string(counter)), row[k])) return fail(ev.m_error);
            } else {
                counter = std::max(counter, IntegerOf(row[k]));
            }
        }
        std::size_t key = 0;
        std::size_t clash = Conflict(row, SIZE_MAX, &key);
        if (clash != SIZE_MAX && st.replace) {
            // REPLACE removes every row it meets on any unique key, then writes its own
            for (; clash != SIZE_MAX; clash = Conflict(row, SIZE_MAX)) kill(clash);
        } else if (clash != SIZE_MAX && !st.onDuplicate.empty()) {
            CellRow old = m_store->Get(clash);
            CellRow img = old;
            ev.m_inserting = &row;
            std::vector<bool> assigned(n, false);
            for (std::size_t a = 0; a < st.onDuplicate.size(); ++a) {
                const std::size_t k = static_cast<std::size_t>(dupTarget[a]);
                Cell c;
                if (!ev.StoreInto(k, st.onDuplicate[a].value, &img, c)) return fail(ev.m_error);
                img[k] = std::move(c);
                assigned[k] = true;
                if (cols[k].autoIncrement) counter = std::max(counter, IntegerOf(img[k]));
            }
            ev.m_inserting = nullptr;
            if (!ev.TouchOnUpdate(old, img, assigned)) return fail(ev.m_error);
            o.counts.push_back(1);
            if (img == old) continue;
            if (Conflict(img, clash) != SIZE_MAX) return fail("Duplicate entry for a unique key of the changed row");
            IndexRemove(clash, old);
            m_store->Put(clash, img);
            IndexAdd(clash, img);
            o.previous.push_back(old);
            undo.push_back({clash, std::move(old), true, true});
            o.newImages.push_back(std::move(img));
            continue;
        } else if (clash != SIZE_MAX) {
            if (st.ignore) {
                // An ignored row gives its generated value back to the statement's next row; the values the
                // statement reserved stay used (see the end)
                if (generated) counter = generatedFrom;
                o.counts.push_back(1);
                continue;
            }
            return fail(DuplicateReason(key, row));
        }
        o.counts.push_back(1);
        // Written from where its values lie, then handed on: the replay keeps no copy of a large value
        Append(row, tag);
        o.inserted.push_back(std::move(row));
    }
    if (o.counts.empty()) o.counts.push_back(1);
    // The server reserves a value for each row that needs one before the rows are written
    m_autoIncrement = std::max(counter, reservedTop());
    if (rolledBack) {
        // Taken back with its transaction: the rows go, the values it used stay used
        undoRows();
        return ReplayOutcome();
    }
    return o;
}

ReplayOutcome TableReplayer::Change(const SqlStatement& st, const std::string& now, std::size_t hideFromTag,
                                    const std::atomic<int>* stop) {
    const std::vector<ReplayColumn>& cols = m_def.columns;
    const std::size_t n = cols.size();
    const bool update = st.kind == SqlStatement::Kind::Update;
    Evaluator ev(cols, m_families, m_rules, now, m_context);
    ev.m_lenient = st.ignore || st.clipValues;
    std::vector<int> setTarget;
    std::vector<bool> assigned(n, false);
    for (const auto& a : st.assignments) {
        const int k = ev.ColumnIndex(a.column);
        if (k < 0) return Refused("Unknown column '" + a.column + "' in 'field list'");
        setTarget.push_back(k);
        assigned[static_cast<std::size_t>(k)] = true;
    }
    if (update)
        for (const ReplayColumn& c : cols)
            if (c.generated) return Refused("the server computes the generated column " + c.name);

    // The rows the condition can select: those an integer key's values or range names, else all
    std::optional<std::vector<std::size_t>> candidates;
    if (st.where) candidates = Narrow(*st.where);
    std::vector<std::size_t> all;
    if (!candidates) {
        all.resize(m_store->Size());
        std::iota(all.begin(), all.end(), std::size_t{0});
    }
    const std::vector<std::size_t>& scan = candidates ? *candidates : all;

    // The rows matched, with their cells (read once from the store)
    std::vector<std::size_t> matched;
    std::vector<CellRow> cells;
    for (std::size_t r : scan) {
        if (Stopped(stop)) return Refused("the run was stopped");
        ++m_rowsVisited;
        if (!m_store->Live(r) || m_store->Tag(r) >= hideFromTag) continue;
        CellRow row = m_store->Get(r);
        if (row.size() != n) continue;
        Truth t = Truth::True;
        if (st.where && !ev.Test(*st.where, &row, t)) return Refused(ev.m_error);
        if (t == Truth::True) {
            matched.push_back(r);
            cells.push_back(std::move(row));
        }
    }
    if (StoreFailed()) return Refused(m_storeError);
    if (!st.orderBy.empty() && matched.size() > 1) {
        // The server's order; rows it cannot tell apart at the LIMIT's edge leave the choice to it
        std::string orderError;
        // Sorted by their places in `matched`, which then hold the slots and cells in the new order
        std::vector<std::size_t> order(matched.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        auto cmp = [&](std::size_t a, std::size_t b) {
            for (const SqlOrder& o : st.orderBy) {
                Operand x, y;
                if (!ev.Eval(o.by, &cells[a], x) || !ev.Eval(o.by, &cells[b], y)) {
                    orderError = ev.m_error;
                    return 0;
                }
                const bool nx = x.value.kind == SqlValue::Kind::Null, ny = y.value.kind == SqlValue::Kind::Null;
                int c = 0;
                if (nx || ny) {
                    c = nx == ny ? 0 : nx ? -1 : 1;
                } else {
                    std::optional<int> r;
                    if (!ev.Compare(x, y, r)) {
                        orderError = ev.m_error;
                        return 0;
                    }
                    c = r.value_or(0);
                }
                if (o.descending) c = -c;
                if (c != 0) return c;
            }
            return 0;
        };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cmp(a, b) < 0; });
        if (!orderError.empty()) return Refused(orderError);
        if (st.limit && *st.limit > 0 && *st.limit < order.size() &&
            cmp(order[*st.limit - 1], order[*st.limit]) == 0)
            return Refused("ORDER BY leaves the choice of rows at the LIMIT to the server's order");
        std::vector<std::size_t> slots;
        std::vector<CellRow> rows;
        for (std::size_t i : order) {
            slots.push_back(matched[i]);
            rows.push_back(std::move(cells[i]));
        }
        matched = std::move(slots);
        cells = std::move(rows);
    } else if (st.limit && matched.size() > *st.limit) {
        return Refused("LIMIT leaves the choice of rows to the server's order");
    }
    if (st.limit && matched.size() > *st.limit) {
        matched.resize(static_cast<std::size_t>(*st.limit));
        cells.resize(matched.size());
    }

    ReplayOutcome o;
    if (!update) {
        for (std::size_t m = 0; m < matched.size(); ++m) {
            IndexRemove(matched[m], cells[m]);
            m_store->SetLive(matched[m], false);
            o.removed.push_back(std::move(cells[m]));
        }
        o.counts.push_back(static_cast<int>(matched.size()));
        return o;
    }
    // New images: the assignments apply from left to right, each seeing the ones before it
    std::vector<CellRow> images;
    std::int64_t counter = m_autoIncrement;
    for (std::size_t m = 0; m < matched.size(); ++m) {
        if (Stopped(stop)) return Refused("the run was stopped");
        CellRow img = cells[m];
        for (std::size_t a = 0; a < st.assignments.size(); ++a) {
            const std::size_t k = static_cast<std::size_t>(setTarget[a]);
            Cell c;
            if (!ev.StoreInto(k, st.assignments[a].value, &img, c)) return Refused(ev.m_error);
            img[k] = std::move(c);
            if (cols[k].autoIncrement) counter = std::max(counter, IntegerOf(img[k]));
        }
        if (!ev.TouchOnUpdate(cells[m], img, assigned)) return Refused(ev.m_error);
        images.push_back(std::move(img));
    }
    // Keys are checked row after row, as the server writes them; a duplicate takes the whole statement back
    // (UPDATE IGNORE leaves that row as it was)
    std::vector<std::size_t> done;
    std::vector<bool> keep(matched.size(), true);
    for (std::size_t m = 0; m < matched.size(); ++m) {
        const std::size_t r = matched[m];
        IndexRemove(r, cells[m]);
        if (Conflict(images[m], r) != SIZE_MAX) {
            IndexAdd(r, cells[m]);
            if (st.ignore) {
                keep[m] = false;
                continue;
            }
            for (std::size_t d : done) m_store->Put(matched[d], cells[d]);
            Reindex();
            return Refused("Duplicate entry for a unique key of an updated row");
        }
        m_store->Put(r, images[m]);
        IndexAdd(r, images[m]);
        done.push_back(m);
    }
    // Written: report before and after
    for (std::size_t m = 0; m < matched.size(); ++m) {
        if (!keep[m]) continue;
        o.previous.push_back(std::move(cells[m]));
        o.newImages.push_back(std::move(images[m]));
    }
    m_autoIncrement = counter;
    o.counts.push_back(static_cast<int>(matched.size()));
    return o;
}

ReplayOutcome TableReplayer::Truncate() {
    ReplayOutcome o;
    if (StoreFailed()) return Refused(m_storeError);
    for (std::size_t s = 0; s < m_store->Size(); ++s)
        if (m_store->Live(s)) o.removed.push_back(m_store->Get(s));
    o.counts.push_back(static_cast<int>(o.removed.size()));
    m_store->Clear();
    m_autoIncrement = 0;
    Reindex();
    if (StoreFailed()) return Refused(m_storeError);
    return o;
}

ReplayOutcome TableReplayer::Alter(const std::vector<AlterStep>& steps) {
    if (StoreFailed()) return Refused(m_storeError);
    TableDefinition def = m_def;
    std::vector<std::pair<const AlterStep*, int>> places;
    for (const AlterStep& s : steps) {
        std::string why;
        const int at = ApplyAlterStep(def, s, why);
        if (at < 0) return Refused(why);
        places.push_back({&s, at});
    }
    // What each step does to a row: a dropped column goes, an added one takes its default (an implicit one for
    // NOT NULL without a default), worked out once for every row
    struct Reshape {
        bool drop;
        std::size_t at;
        Cell fill;
    };
    std::vector<Reshape> reshapes;
    TableDefinition shape = m_def;
    for (const auto& [s, at] : places) {
        std::string why;
        ApplyAlterStep(shape, *s, why);
        const std::size_t p = static_cast<std::size_t>(at);
        if (s->kind != AlterStep::Kind::AddColumn && s->kind != AlterStep::Kind::DropColumn) continue;
        if (s->kind == AlterStep::Kind::DropColumn) {
            reshapes.push_back({true, p, Cell()});
            continue;
        }
        Cell fill{"NULL", true};
        const std::vector<TypeFamily> families = FamiliesOf(shape.columns);
        const std::vector<TextRule> rules = RulesOf(shape.columns);
        Evaluator ev(shape.columns, families, rules, "");
        if (!ev.DefaultCell(p, fill)) {
            const TypeFamily f = FamilyOf(s->column.type);
            const bool number = f == TypeFamily::Int || f == TypeFamily::Decimal || f == TypeFamily::Float ||
                                f == TypeFamily::Double || f == TypeFamily::Bit || f == TypeFamily::Year;
            std::string why2;
            if (!StoreValue(s->column, number ? SqlValue::Num("0") : SqlValue::Str(""), fill, why2))
                return Refused("the column " + s->column.name + " has no value the existing rows could take");
        }
        reshapes.push_back({false, p, std::move(fill)});
    }
    auto reshaped = [&](std::size_t slot) {
        CellRow cells = m_store->Get(slot);
        for (const Reshape& r : reshapes) {
            if (r.drop && r.at < cells.size()) cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(r.at));
            else if (!r.drop && r.at <= cells.size()) cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(r.at), r.fill);
        }
        return cells;
    };
    std::int64_t counter = m_autoIncrement;
    const std::size_t keysBefore = m_def.uniqueKeys.size();
    TableDefinition before = std::move(m_def);
    m_def = std::move(def);
    m_families = FamiliesOf(m_def.columns);
    m_rules = RulesOf(m_def.columns);
    auto restore = [&] {
        m_def = std::move(before);
        m_families = FamiliesOf(m_def.columns);
        m_rules = RulesOf(m_def.columns);
    };
    // A unique key added over rows that share its value is refused by the server, and nothing changes. The key
    // texts seen are kept by hash in a scratch tree; a hash met again is checked against its row's text.
    for (std::size_t key = keysBefore; key < m_def.uniqueKeys.size(); ++key) {
        KeyTree seen;
        if (!seen.Open(m_folder.empty() ? ProcessWorkFolder().Path() : m_folder)) {
            restore();
            m_storeError = "the replay's working file " + seen.Error();
            return Refused(m_storeError);
        }
        std::unordered_map<std::string, int> collided;
        std::string text, other;
        for (std::size_t s = 0; s < m_store->Size(); ++s) {
            if (!m_store->Live(s)) continue;
            const CellRow cells = reshaped(s);
            if (!KeyText(key, cells, text)) continue;
            const std::int64_t h = TextHash(text);
            const std::optional<std::uint64_t> held = seen.Find(h);
            bool duplicate = false;
            if (!held) {
                seen.Set(h, s);
            } else if (KeyText(key, reshaped(static_cast<std::size_t>(*held)), other) && other == text) {
                duplicate = true;
            } else {
                duplicate = !collided.emplace(text, 0).second;
            }
            if (duplicate) {
                std::string why = DuplicateReason(key, cells);
                restore();
                return Refused(std::move(why));
            }
        }
        if (seen.Failed()) {
            restore();
            m_storeError = "the replay's working file " + seen.Error();
            return Refused(m_storeError);
        }
    }
    // Every live row written in its new shape; a column that changed its type reads its kept texts in the new
    // type's terms
    std::int64_t largest = 0;
    for (std::size_t s = 0; s < m_store->Size(); ++s) {
        if (!m_store->Live(s)) continue;
        CellRow cells = reshaped(s);
        for (std::size_t k = 0; k < cells.size() && k < m_families.size(); ++k) TypeCell(m_families[k], cells[k]);
        for (std::size_t k = 0; k < m_def.columns.size() && k < cells.size(); ++k)
            if (m_def.columns[k].autoIncrement) largest = std::max(largest, IntegerOf(cells[k]));
        m_store->Put(s, cells);
    }
    // AUTO_INCREMENT = n: the next value is n, or past the largest value a row holds when that is larger
    for (const auto& [s, at] : places) {
        if (s->kind != AlterStep::Kind::TableOption || s->autoIncrement == 0) continue;
        counter = std::max(largest, static_cast<std::int64_t>(std::min<std::uint64_t>(s->autoIncrement, INT64_MAX)) - 1);
    }
    m_autoIncrement = counter;
    Reindex();
    if (StoreFailed()) return Refused(m_storeError);
    ReplayOutcome o;
    o.counts.push_back(0);
    return o;
}

}  // namespace velquor::replay

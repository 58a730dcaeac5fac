// The replay of one logged statement against the rows of its table (see replay/EngineReplayPart.h).
#include <algorithm>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "replay/SqlStatement.h"
#include "replay/SqlValues.h"

namespace velquor {

using replay::Cell;
using replay::ReplayColumn;
using replay::SqlExpr;
using replay::SqlLiteral;
using replay::SqlStatement;
using replay::SqlValue;

// What the replay keeps beside one row list: every row the list's nodes hold, and whether it is still there.
struct ReplayHalfStore {
    struct Row {
        std::vector<Cell> cells;
        bool live = true;
        std::size_t node = 0;  // position of the node that holds it in the row list
    };
    std::vector<Row> rows;
    std::size_t nodes = 0;  // nodes of the row list
    std::size_t dead = 0;   // rows no longer there, dropped from `rows` when they outnumber the others
    const StatementRowNode* head = nullptr;  // the list these rows were kept for
    const StatementRowNode* tail = nullptr;
};

struct ReplayStores {
    ReplayHalfStore bin, gen;
    // The last UPDATE's previous values and table, for the previous-value rows of a file save
    std::vector<std::vector<Cell>> lastPrevious;
    std::vector<std::string> lastColumns;
    std::string lastTable;
};

namespace {

constexpr std::size_t kMaxStatementBytes = 64u << 20;  // a statement re-read from the log is at most this long

// ---------------------------------------------------------------- columns of the current table

ReplayColumn FromBinColumn(const BinColumnInfo& b) {
    ReplayColumn c;
    c.name = b.m_strName;
    c.type = ToLowerAscii(b.m_strType);
    c.length = b.m_nLength;
    const replay::TypeFamily f = replay::FamilyOf(c.type);
    if (f == replay::TypeFamily::Decimal) c.scale = b.m_nScale;
    else if (f == replay::TypeFamily::Float || f == replay::TypeFamily::Double) c.scale = b.m_nScale > 0 && b.m_nScale < 31 ? b.m_nScale : -1;
    else if (f == replay::TypeFamily::DateTime || f == replay::TypeFamily::Timestamp || f == replay::TypeFamily::Time)
        c.scale = b.m_nLength <= 6 ? b.m_nLength : -1;
    c.isUnsigned = ToLowerAscii(b.m_strAttr).find("unsigned") != std::string::npos;
    c.autoIncrement = b.m_bAutoIncrement != 0;
    c.members = b.m_arrValues;
    if (!b.m_strDefault.empty() && !EqualsNoCase(b.m_strDefault, "NULL")) {
        std::string d = b.m_strDefault;
        if (d.size() >= 2 && (d.front() == '\'' || d.front() == '"') && d.back() == d.front()) d = d.substr(1, d.size() - 2);
        c.defaultValue = d;
    }
    return c;
}

void ApplyLengthText(ReplayColumn& c, const std::string& length) {
    const std::size_t comma = length.find(',');
    try {
        if (!length.empty() && std::isdigit(static_cast<unsigned char>(length[0])))
            c.length = std::stoi(length.substr(0, comma));
        if (comma != std::string::npos && comma + 1 < length.size() && std::isdigit(static_cast<unsigned char>(length[comma + 1]))) {
            const int s = std::stoi(length.substr(comma + 1));
            const replay::TypeFamily f = replay::FamilyOf(c.type);
            if (f == replay::TypeFamily::Decimal) c.scale = s;
            else if (s > 0 && s < 31) c.scale = s;
        }
    } catch (...) {
        // a length text that is no number leaves the defaults
    }
}

// The ENUM or SET members of a general-log column. A table created again in the same log carries "_" and a
// number after its name; its definition's value lists carry the name as created.
std::vector<std::string> EnumMembers(const CRecoveryEngine& e, const GeneralLogInfo& t, const std::string& column) {
    std::string bare = t.m_strTable;
    const std::size_t us = bare.rfind('_');
    if (us != std::string::npos && us + 1 < bare.size() && bare.find_first_not_of("0123456789", us + 1) == std::string::npos)
        bare.resize(us);
    const std::vector<std::string>* found = nullptr;
    for (const EnumValueListNode* n = e.m_lstEnumLists.m_pHead; n; n = n->m_pNext) {
        if (n->m_strDatabase != t.m_strDatabase || !EqualsNoCase(n->m_strColumn, column)) continue;
        if (n->m_strTable == t.m_strTable) return n->m_arrMembers;
        if (n->m_strTable == bare) found = &n->m_arrMembers;
    }
    return found ? *found : std::vector<std::string>();
}

}  // namespace

// ---------------------------------------------------------------- the replay of one statement

namespace {

enum class Truth { False, True, Unknown };

Truth Not(Truth t) { return t == Truth::Unknown ? t : t == Truth::True ? Truth::False : Truth::True; }

struct Operand {
    SqlValue value;
    const ReplayColumn* column = nullptr;  // a direct column reference
    const Cell* cell = nullptr;
};

class Replayer {
public:
    Replayer(const std::vector<ReplayColumn>& cols, const std::string& now) : m_cols(cols), m_now(now) {}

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
                return true;
            case SqlExpr::Kind::Column: {
                const int k = ColumnIndex(e.name);
                if (k < 0) return Fail("the table has no column " + e.name);
                if (!row) return Fail("a value reads the column " + e.name);
                out.column = &m_cols[static_cast<std::size_t>(k)];
                out.cell = &(*row)[static_cast<std::size_t>(k)];
                out.value = replay::CellValue(*out.column, *out.cell);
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
            case SqlExpr::Kind::Neg: {
                Operand a;
                if (!Eval(e.args[0], row, a, depth + 1)) return false;
                if (a.value.kind == SqlValue::Kind::Null) return true;
                std::string r;
                if (!replay::Arithmetic("-", "0", replay::NumberText(a.value), r)) return Fail("a value is not a number");
                out.value = SqlValue::Num(r);
                return true;
            }
            case SqlExpr::Kind::Arith: {
                Operand a, b;
                if (!Eval(e.args[0], row, a, depth + 1) || !Eval(e.args[1], row, b, depth + 1)) return false;
                if (a.value.kind == SqlValue::Kind::Null || b.value.kind == SqlValue::Kind::Null) return true;
                std::string r;
                if (!replay::Arithmetic(e.op, replay::NumberText(a.value), replay::NumberText(b.value), r))
                    return Fail("an arithmetic value is not defined (a division by zero?)");
                out.value = SqlValue::Num(r);
                return true;
            }
            case SqlExpr::Kind::Row:
                return Fail("a row of values stands where one value is meant");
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
            const replay::TypeFamily f = replay::FamilyOf(col->column->type);
            const bool text = f == replay::TypeFamily::Char || f == replay::TypeFamily::Text ||
                              f == replay::TypeFamily::Enum || f == replay::TypeFamily::Set;
            if (text && !other.column && other.value.kind == SqlValue::Kind::Number && !replay::IsWholeNumber(col->cell->text))
                return Fail("Truncated incorrect DECIMAL value: '" + col->cell->text + "'");
        }
        if (a.column) {
            r = replay::CompareCell(*a.column, *a.cell, b.value);
        } else if (b.column) {
            r = replay::CompareCell(*b.column, *b.cell, a.value);
            if (r) r = -*r;
        } else {
            static const ReplayColumn untyped;
            Cell c;
            c.null = a.value.kind == SqlValue::Kind::Null;
            c.text = a.value.text;
            if (a.value.kind == SqlValue::Kind::Number && b.value.kind != SqlValue::Kind::Number) {
                ReplayColumn num;
                num.type = "double";
                r = replay::CompareCell(num, c, b.value);
            } else {
                r = replay::CompareCell(untyped, c, b.value);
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
                const bool binary = v.column && (replay::FamilyOf(v.column->type) == replay::TypeFamily::Binary ||
                                                 replay::FamilyOf(v.column->type) == replay::TypeFamily::Blob);
                // The pattern's escapes: a string literal keeps \% and \_ (the tokenizer leaves them), others are resolved
                t = replay::LikeMatch(v.value.text, p.value.text, escape, binary) ? Truth::True : Truth::False;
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
                const std::string n = replay::NumberText(a.value);
                t = n.empty() || n == "0" ? Truth::False : Truth::True;
                return true;
            }
        }
    }

    // Stores an expression's value in column k.
    bool StoreInto(std::size_t k, const SqlExpr& e, const std::vector<Cell>* row, Cell& out) {
        if (e.kind == SqlExpr::Kind::Default) {
            DefaultCell(k, out);
            return true;
        }
        Operand v;
        if (!Eval(e, row, v)) return false;
        return StoreText(k, v.value, out);
    }
    // The default of column k as the definition gives it: a value, CURRENT_TIMESTAMP (the statement's time), a
    // bit value b'...'; NULL when there is none or it cannot be read.
    void DefaultCell(std::size_t k, Cell& out) {
        const ReplayColumn& c = m_cols[k];
        out = Cell{"NULL", true};
        if (!c.defaultValue) return;
        const std::string d = *c.defaultValue;
        const std::string lower = ToLowerAscii(d);
        SqlValue v = SqlValue::Str(d);
        if (lower.rfind("current_timestamp", 0) == 0 || lower.rfind("now(", 0) == 0) {
            if (m_now.empty()) return;
            v = SqlValue::Str(m_now);
        } else if (lower.size() >= 3 && lower[0] == 'b' && lower[1] == '\'' && lower.back() == '\'') {
            unsigned long long bits = 0;
            for (std::size_t i = 2; i + 1 < lower.size() && i < 66; ++i) bits = bits * 2 + (lower[i] == '1');
            v = SqlValue::Num(std::to_string(bits));
        }
        Cell stored;
        std::string why;
        if (replay::StoreValue(c, v, stored, why)) out = stored;
    }
    bool StoreText(std::size_t k, const SqlValue& v, Cell& out) {
        std::string why;
        if (!replay::StoreValue(m_cols[k], v, out, why)) return Fail(why);
        return true;
    }

private:
    const std::vector<ReplayColumn>& m_cols;
    std::string m_now;
};

std::vector<std::string> Texts(const std::vector<Cell>& cells) {
    std::vector<std::string> r;
    r.reserve(cells.size());
    for (const Cell& c : cells) r.push_back(c.null ? std::string("NULL") : c.text);
    return r;
}

std::string TrimmedLower(std::string_view s) {
    static constexpr std::string_view kSpaceOrNul(" \t\n\v\f\r\0", 7);
    return ToLowerAscii(TrimRight(TrimView(s, kSpaceChars), kSpaceOrNul));
}

}  // namespace

EngineReplayPart::EngineReplayPart() : m_pReplayStores(std::make_unique<ReplayStores>()) {}
EngineReplayPart::~EngineReplayPart() = default;

void EngineReplayPart::ResetReplayState() {
    *m_pReplayStores = ReplayStores();
    m_nAutoIncrement = 0;
}

std::vector<std::vector<std::string>> EngineReplayPart::ReplayCurrentRows(bool binlogHalf) const {
    std::vector<std::vector<std::string>> out;
    const ReplayHalfStore& h = binlogHalf ? m_pReplayStores->bin : m_pReplayStores->gen;
    const NodeList<StatementRowNode>& list = binlogHalf ? static_cast<const CRecoveryEngine&>(*this).m_lstBinlogRows
                                                               : static_cast<const CRecoveryEngine&>(*this).m_lstGenlogRows;
    if (list.m_pHead != h.head || list.m_pTail != h.tail) return out;  // emptied since
    for (const auto& r : h.rows)
        if (r.live) out.push_back(Texts(r.cells));
    return out;
}

std::vector<std::vector<std::string>> EngineReplayPart::BuildPreviousValueRows(const std::string& time) const {
    std::vector<std::vector<std::string>> out;
    const ReplayStores& s = *m_pReplayStores;
    std::string cols;
    for (std::size_t i = 0; i < s.lastColumns.size(); ++i) {
        std::string n = s.lastColumns[i];
        std::string q;
        for (char ch : n) q += ch == '`' ? std::string("``") : std::string(1, ch);
        cols += (i ? ", `" : "`") + q + "`";
    }
    std::string table;
    for (char ch : s.lastTable) table += ch == '`' ? std::string("``") : std::string(1, ch);
    for (const auto& row : s.lastPrevious) {
        std::string values;
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string lit = row[i].null ? "NULL" : "'";
            if (!row[i].null) {
                for (char ch : row[i].text) {
                    switch (ch) {
                        case '\'': lit += "\\'"; break;
                        case '\\': lit += "\\\\"; break;
                        case '\0': lit += "\\0"; break;
                        case '\n': lit += "\\n"; break;
                        case '\r': lit += "\\r"; break;
                        case '\x1a': lit += "\\Z"; break;
                        default: lit += ch;
                    }
                }
                lit += "'";
            }
            values += (i ? ", " : "") + lit;
        }
        out.push_back({"PREVIOUS VALUE", time, "insert", s.lastTable,
                       "insert into `" + table + "` (" + cols + ") values (" + values + ")"});
    }
    return out;
}

std::string EngineReplayPart::ReplayLoggedStatement(std::string statement, std::string kind, int columnCount,
                                                    int statementIndex, std::string time, int tableIndex) {
    (void)tableIndex;
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    app.m_arrReplayRow.clear();
    m_strReplayProblem.clear();
    const bool bin = !app.m_arrBinLogTables.empty() && app.m_bViewBinary;
    const bool gen = !bin && !app.m_arrGeneralTables.empty() && app.m_bViewGeneral;
    if (!bin && !gen) return statement;

    ReplayHalfStore& h = bin ? m_pReplayStores->bin : m_pReplayStores->gen;
    NodeList<StatementRowNode>& list = bin ? e.m_lstBinlogRows : e.m_lstGenlogRows;
    std::vector<std::string>& values = bin ? m_arrBinReplayValues : m_arrGenReplayValues;
    std::vector<std::string>& newValues = bin ? m_arrBinReplayNewValues : m_arrGenReplayNewValues;
    std::vector<int>& rowCounts = bin ? e.m_arrBinStmtRowCounts : m_arrGenStmtRowCounts;
    StatementRowNode& work = bin ? e.m_rowBinlogWork : e.m_rowGenlogWork;
    values.clear();
    newValues.clear();

    // The table's columns, in table order
    std::vector<ReplayColumn> cols;
    std::string tableName;
    if (bin && e.m_pCurBinTable) {
        tableName = e.m_pCurBinTable->m_strTable;
        for (const BinColumnInfo* c : e.m_pCurBinTable->m_arrColumns)
            if (c) cols.push_back(FromBinColumn(*c));
    } else if (gen && e.m_pCurGenTable) {
        const GeneralLogInfo& t = *e.m_pCurGenTable;
        tableName = t.m_strTable;
        for (std::size_t i = 0; i < t.m_arrColumnNames.size(); ++i) {
            ReplayColumn c;
            c.name = t.m_arrColumnNames[i];
            c.type = i < t.m_arrColumnTypes.size() ? ToLowerAscii(t.m_arrColumnTypes[i]) : std::string();
            if (i < t.m_arrColumnLengths.size()) ApplyLengthText(c, t.m_arrColumnLengths[i]);
            c.autoIncrement = i < t.m_arrColumnFlags.size() && t.m_arrColumnFlags[i] >= 1;
            c.isUnsigned = i < t.m_arrColumnOptions.size() && ToLowerAscii(t.m_arrColumnOptions[i]).find("unsigned") != std::string::npos;
            c.members = EnumMembers(e, t, c.name);
            cols.push_back(std::move(c));
        }
    }
    // A log of a MySQL server (5.x, 8.x, 9.x) stores rounded fractional seconds; MariaDB (10 and later) cuts them
    const bool mysqlServer = !e.m_strServerVersion.empty() && e.m_strServerVersion[0] >= '5' &&
                             e.m_strServerVersion[0] <= '9' && (e.m_strServerVersion.size() < 2 || e.m_strServerVersion[1] == '.');
    for (ReplayColumn& c : cols) c.roundFraction = mysqlServer;
    if (cols.empty())
        for (const std::string& name : e.m_arrRowColumnNames) {
            ReplayColumn c;
            c.name = name;
            cols.push_back(std::move(c));
        }
    (void)columnCount;  // the table's own columns decide a row's width

    // The rows kept for this list: start afresh when the list was emptied or changed by someone else
    if (list.m_pHead != h.head || list.m_pTail != h.tail) {
        h.rows.clear();
        h.nodes = 0;
        h.dead = 0;
        const std::size_t n = cols.size();
        for (const StatementRowNode* node = list.m_pHead; node; node = node->m_pNext, ++h.nodes) {
            const auto& arr = node->m_arrValues.empty() ? node->m_arrColumnNames : node->m_arrValues;
            for (std::size_t i = 0; n && i + n <= arr.size(); i += n) {
                ReplayHalfStore::Row r;
                for (std::size_t k = 0; k < n; ++k) r.cells.push_back(Cell{arr[i + k], arr[i + k] == "NULL"});
                r.node = h.nodes;
                h.rows.push_back(std::move(r));
            }
        }
    }

    const std::string kw = ToLowerAscii(kind);
    StatementRowNode node;
    auto finish = [&](bool addNode) {
        work.m_arrValues = values;
        work.m_arrColumnNames = newValues;
        if (addNode) {
            StatementRowNode* tail = list.Append();
            tail->m_arrColumnNames = node.m_arrColumnNames;
            tail->m_arrValues = node.m_arrValues;
            ++h.nodes;
        }
        if (h.dead > 1024 && h.dead * 2 > h.rows.size()) {
            std::erase_if(h.rows, [](const ReplayHalfStore::Row& r) { return !r.live; });
            h.dead = 0;
        }
        h.head = list.m_pHead;
        h.tail = list.m_pTail;
        return statement;
    };
    const bool known = kw == "create" || kw == "insert" || kw == "delete" || kw == "update";
    if (!known) return finish(bin);
    if (bin) {
        e.m_arrBinStmtTexts.push_back(statement);
        e.m_arrBinStmtKinds.push_back(kw);
    }
    if (kw == "create") {
        rowCounts.push_back(1);
        return finish(false);
    }

    // The statement as logged: taken again from the log when the log is open on it, so that the values keep
    // their own case and bytes whatever the caller did to the text
    std::string text = statement;
    {
        std::uint64_t off = 0;
        std::int64_t size = -1;
        if (bin && e.m_pCurBinTable && statementIndex >= 0) {
            const BinLogInfo& t = *e.m_pCurBinTable;
            const std::size_t i = static_cast<std::size_t>(statementIndex);
            if (i < t.m_arrEventOffsets.size() && i < t.m_arrEventSizes.size()) {
                off = t.m_arrEventOffsets[i];
                size = t.m_arrEventSizes[i];
            }
        } else if (gen && e.m_pCurGenTable && statementIndex >= 0) {
            const GeneralLogInfo& t = *e.m_pCurGenTable;
            const std::size_t i = static_cast<std::size_t>(statementIndex);
            if (i < t.m_arrStatementOffsets.size() && i < t.m_arrStatementSizes.size()) {
                off = t.m_arrStatementOffsets[i];
                size = t.m_arrStatementSizes[i];
            }
        }
        // The text read there is used only when it is the statement given (letter case aside), so a log file
        // opened on another file, or an offset that is not the statement's, changes nothing
        if (size > 0 && static_cast<std::uint64_t>(size) <= kMaxStatementBytes && e.m_fileLog.IsOpen() &&
            off < e.m_fileLog.Size()) {
            const std::uint64_t keep = e.m_fileLog.Tell();
            if (e.m_fileLog.Seek(off)) {
                std::string raw = e.m_fileLog.ReadString(static_cast<std::size_t>(size));
                if (TrimmedLower(raw) == TrimmedLower(statement)) text = std::move(raw);
            }
            e.m_fileLog.Seek(keep);
        }
    }

    const std::string now = replay::StatementTimeText(time);
    Replayer rp(cols, now);
    SqlStatement st;
    std::string why;
    bool ok = replay::ParseSqlStatement(text, st, why);
    const SqlStatement::Kind want = kw == "insert" ? SqlStatement::Kind::Insert
                                    : kw == "update" ? SqlStatement::Kind::Update : SqlStatement::Kind::Delete;
    if (ok && st.kind != want) {
        ok = false;
        why = "its text is not a " + kw + " statement";
    }
    if (ok && cols.empty()) {
        ok = false;
        why = "the table's columns are not known";
    }
    const std::size_t n = cols.size();

    auto report = [&](const std::string& reason) {
        m_strReplayProblem = reason;
        e.AppendLog("Statement replay: a " + ToUpperAscii(kw) + " statement of table " + tableName +
                    (time.empty() ? std::string() : " logged at " + time) + " was not applied (" + reason +
                    "); the table's rows are left as they were.");
    };

    if (kw == "insert") {
        std::vector<std::vector<Cell>> made;
        std::int64_t autoInc = m_nAutoIncrement;
        if (ok) {
            std::vector<int> target;  // table column of each value position
            if (st.hasColumnList) {
                for (const std::string& c : st.columns) {
                    const int k = rp.ColumnIndex(c);
                    if (k < 0) {
                        ok = rp.Fail("Unknown column '" + c + "' in 'field list'");
                        break;
                    }
                    if (std::find(target.begin(), target.end(), k) != target.end()) {
                        ok = rp.Fail("Column '" + c + "' specified twice");
                        break;
                    }
                    target.push_back(k);
                }
            } else {
                for (std::size_t k = 0; k < n; ++k) target.push_back(static_cast<int>(k));
            }
            for (std::size_t t = 0; ok && t < st.rows.size(); ++t) {
                if (app.m_bStop) {
                    ok = rp.Fail("the run was stopped");
                    break;
                }
                const auto& tuple = st.rows[t];
                // VALUES () gives every column its default, with or without an empty column list
                if (tuple.size() != target.size() && !(tuple.empty() && (!st.hasColumnList || target.empty()))) {
                    ok = rp.Fail("Column count doesn't match value count at row " + std::to_string(t + 1));
                    break;
                }
                std::vector<Cell> row(n);
                std::vector<bool> given(n, false);
                for (std::size_t p = 0; ok && p < tuple.size(); ++p) {
                    const std::size_t k = static_cast<std::size_t>(target[p]);
                    ok = rp.StoreInto(k, tuple[p], nullptr, row[k]);
                    given[k] = true;
                }
                for (std::size_t k = 0; ok && k < n; ++k) {
                    const ReplayColumn& c = cols[k];
                    if (c.autoIncrement) {
                        const bool generate = !given[k] || row[k].null || row[k].text == "0";
                        if (generate) {
                            ++autoInc;
                            ok = rp.StoreText(k, SqlValue::Num(std::to_string(autoInc)), row[k]);
                        } else {
                            try {
                                const std::int64_t v = std::stoll(row[k].text);
                                if (v > autoInc) autoInc = v;
                            } catch (...) {
                            }
                        }
                    } else if (!given[k]) {
                        rp.DefaultCell(k, row[k]);
                    }
                }
                if (ok) made.push_back(std::move(row));
            }
            if (!ok) why = rp.m_error;
        }
        // One row count entry per tuple (at least one for the statement); the binary-log half also a time and a
        // skip length per further tuple
        rowCounts.push_back(1);
        const std::size_t tuples = ok ? made.size() : 0;
        for (std::size_t t = 1; t < tuples; ++t) {
            rowCounts.push_back(1);
            if (bin) {
                e.m_arrBinStmtTimes.push_back(time);
                e.m_arrBinRowSkipLens.push_back(0);
            }
        }
        if (!ok) {
            report(why);
            return finish(bin);
        }
        m_nAutoIncrement = autoInc;
        for (auto& row : made) {
            for (const std::string& s : Texts(row)) {
                values.push_back(s);
                node.m_arrValues.push_back(s);
            }
            h.rows.push_back({std::move(row), true, h.nodes});
        }
        return finish(bin || !node.m_arrValues.empty());
    }

    // DELETE and UPDATE: the rows the condition selects, among those still there
    std::vector<std::size_t> matched;
    std::vector<std::vector<Cell>> images;
    std::vector<int> setTarget;
    if (ok) {
        for (const auto& a : st.assignments) {
            const int k = rp.ColumnIndex(a.column);
            if (k < 0) {
                ok = rp.Fail("Unknown column '" + a.column + "' in 'field list'");
                break;
            }
            setTarget.push_back(k);
        }
    }
    for (std::size_t r = 0; ok && r < h.rows.size(); ++r) {
        if (app.m_bStop) {
            ok = rp.Fail("the run was stopped");
            break;
        }
        if (!h.rows[r].live || h.rows[r].cells.size() != n) continue;
        // The single-record pass of a binary log replays up to the selected statement: rows of its own node and
        // of later ones (the node of statement i is node i - 1, the CREATE TABLE being statement 0) are not seen
        if (bin && e.m_bBinRecordPass && statementIndex >= 1 && h.rows[r].node + 1 >= static_cast<std::size_t>(statementIndex))
            continue;
        Truth t = Truth::True;
        if (st.where && !rp.Test(*st.where, &h.rows[r].cells, t)) {
            ok = false;
            break;
        }
        if (t == Truth::True) matched.push_back(r);
    }
    if (ok && st.limit && matched.size() > *st.limit)
        ok = rp.Fail("LIMIT leaves the choice of rows to the server's order");
    // New images: the assignments apply from left to right, each seeing the ones before it
    std::int64_t autoInc = m_nAutoIncrement;
    for (std::size_t m = 0; ok && kw == "update" && m < matched.size(); ++m) {
        std::vector<Cell> img = h.rows[matched[m]].cells;
        for (std::size_t a = 0; ok && a < st.assignments.size(); ++a) {
            const std::size_t k = static_cast<std::size_t>(setTarget[a]);
            Cell c;
            ok = rp.StoreInto(k, st.assignments[a].value, &img, c);
            if (ok) img[k] = c;
            if (ok && cols[k].autoIncrement && !c.null) {
                try {
                    autoInc = std::max<std::int64_t>(autoInc, std::stoll(c.text));
                } catch (...) {
                }
            }
        }
        images.push_back(std::move(img));
    }
    if (!ok && !rp.m_error.empty()) why = rp.m_error;
    rowCounts.push_back(ok ? static_cast<int>(matched.size()) : 0);
    if (!ok) {
        report(why);
        return finish(bin);
    }
    const bool transactionFile = IsFileTarget(app.m_nSaveTarget) && app.m_nSaveLayout == kLayoutTransaction;
    if (kw == "delete") {
        for (std::size_t r : matched) {
            h.rows[r].live = false;
            ++h.dead;
            for (const std::string& s : Texts(h.rows[r].cells)) {
                values.push_back(s);
                app.m_arrReplayRow.push_back(s);
            }
        }
        if (e.m_bKindSelected == 1) app.m_arrReplayRow.clear();
        return finish(bin);
    }
    m_nAutoIncrement = autoInc;
    m_pReplayStores->lastPrevious.clear();
    m_pReplayStores->lastTable = tableName;
    m_pReplayStores->lastColumns.clear();
    for (const auto& c : cols) m_pReplayStores->lastColumns.push_back(c.name);
    for (std::size_t m = 0; m < matched.size(); ++m) {
        ReplayHalfStore::Row& old = h.rows[matched[m]];
        old.live = false;
        ++h.dead;
        const std::vector<std::string> before = Texts(old.cells), after = Texts(images[m]);
        values.insert(values.end(), before.begin(), before.end());
        app.m_arrReplayRow.insert(app.m_arrReplayRow.end(), before.begin(), before.end());
        m_pReplayStores->lastPrevious.push_back(old.cells);
        newValues.insert(newValues.end(), after.begin(), after.end());
        node.m_arrColumnNames.insert(node.m_arrColumnNames.end(), after.begin(), after.end());
    }
    for (auto& img : images) h.rows.push_back({std::move(img), true, h.nodes});
    if (e.m_bKindSelected == 1 && !transactionFile) app.m_arrReplayRow.clear();
    return finish(bin || !node.m_arrColumnNames.empty());
}

// ---------------------------------------------------------------- the value normaliser

namespace {

std::string Normalised(const ReplayColumn& c, const std::string& value) {
    if (value == "NULL") return value;
    Cell out;
    std::string why;
    if (!replay::StoreValue(c, SqlValue::Str(value), out, why)) return value;
    return out.null ? std::string("NULL") : out.text;
}

}  // namespace

std::string EngineReplayPart::NormaliseBinlogValue(const BinColumnInfo& column, std::string value) {
    return Normalised(FromBinColumn(column), value);
}

std::string EngineReplayPart::NormaliseBinlogInsertValue(const BinColumnInfo& column, StructColumnDataINfo data) {
    return Normalised(FromBinColumn(column), data.m_strThird);
}

std::string EngineReplayPart::NormaliseGeneralLogValue(std::string type, std::string length, std::string value) {
    ReplayColumn c;
    c.type = ToLowerAscii(type);
    ApplyLengthText(c, length);
    return Normalised(c, value);
}

std::string EngineReplayPart::NormaliseGeneralLogInsertValue(const GeneralLogInfo& table, StructColumnDataINfo data,
                                                             int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.m_arrColumnTypes.size()) return data.m_strThird;
    const std::size_t i = static_cast<std::size_t>(index);
    ReplayColumn c;
    c.name = i < table.m_arrColumnNames.size() ? table.m_arrColumnNames[i] : std::string();
    c.type = ToLowerAscii(table.m_arrColumnTypes[i]);
    if (i < table.m_arrColumnLengths.size()) ApplyLengthText(c, table.m_arrColumnLengths[i]);
    c.members = EnumMembers(SelfOf(this), table, c.name);
    return Normalised(c, data.m_strThird);
}

std::string EngineReplayPart::NormalizeBinlogCompareValue(const BinColumnInfo& column, std::string value) {
    return NormaliseBinlogValue(column, std::move(value));
}
std::string EngineReplayPart::NormalizeGenlogCompareValue(std::string type, std::string, std::string length,
                                                          std::string value) {
    return NormaliseGeneralLogValue(std::move(type), std::move(length), std::move(value));
}
std::string EngineReplayPart::NormalizeBinlogInsertValue(const BinColumnInfo& column, StructColumnDataINfo data) {
    return NormaliseBinlogInsertValue(column, std::move(data));
}
std::string EngineReplayPart::NormalizeGenlogInsertValue(const GeneralLogInfo& table, StructColumnDataINfo data,
                                                         int index) {
    return NormaliseGeneralLogInsertValue(table, std::move(data), index);
}

}  // namespace velquor

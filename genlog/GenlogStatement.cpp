/*
 * Works out from one SQL statement's text, without parsing it in full, what kind it is and which
 * tables it targets, and separately lists what a SET statement assigns outside global scope.
 * ClassifyStatementText takes the first word and hands the same HeadReader on to the code for that
 * verb, which moves it forward and fills one StatementTarget. Tokens are only consumed going
 * forward, so the order of the keyword tests follows the SQL grammar. Nothing here reports a
 * syntax error: a reader that meets something unexpected stops, and the result keeps what was
 * filled in up to then.
 */
#include "genlog/GenlogStatement.h"

#include <deque>
#include <initializer_list>
#include <optional>

#include "platform/Text.h"
#include "schema/SqlTokens.h"

namespace velquor::genlog {

namespace {

using sql::Token;
using sql::TokKind;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The statement's tokens, read as far as they are asked for; a text the lexer cannot cut ends there.
class HeadReader {
public:
    explicit HeadReader(std::string_view text) : m_lexer(text) {}

    // Looks k tokens ahead without consuming, cutting more text only when the buffer is too short.
    // Adding to the end of a deque leaves references to its elements valid, so a returned token
    // survives further peeking, but not the Next() that takes it.
    const Token& Peek(std::size_t k = 0) {
        while (m_buf.size() <= k) {
            Token t;
            std::string error;
            // Once m_ended is set the lexer is not called again and the buffer is padded with
            // default tokens, so a caller may look past the end of the text by any distance.
            if (m_ended || !m_lexer.Next(t, error)) t = Token();
            if (t.kind == TokKind::End) m_ended = true;
            m_buf.push_back(std::move(t));
        }
        return m_buf[k];
    }
    Token Next() {
        Peek();
        Token t = std::move(m_buf.front());
        m_buf.pop_front();
        if (m_buf.empty() && t.kind == TokKind::End) m_buf.push_back(t);  // End stays
        return t;
    }
    bool AtEnd() { return Peek().kind == TokKind::End; }
    // Only bare words match, so a quoted `table` or `select` is never taken for a keyword and can
    // still serve as a name.
    bool IsWord(std::string_view w, std::size_t k = 0) {
        const Token& t = Peek(k);
        return t.kind == TokKind::Word && EqualsNoCase(t.text, w);
    }
    bool IsOp(std::string_view o, std::size_t k = 0) {
        const Token& t = Peek(k);
        return t.kind == TokKind::Op && t.text == o;
    }
    // The next word in lower case, or "" when no word comes next.
    std::string Word() {
        if (Peek().kind != TokKind::Word) return {};
        return ToLowerAscii(Next().text);
    }
    // Consumes the word only when it matches, which lets optional keywords be tried one after
    // another. In a chain such as NOT then EXISTS, the first word stays consumed if the second is
    // missing, so there is no going back to try another reading.
    bool Keyword(std::string_view kw) {
        if (!IsWord(kw)) return false;
        Next();
        return true;
    }
    bool AnyKeyword(std::initializer_list<std::string_view> kws) {
        for (auto kw : kws)
            if (Keyword(kw)) return true;
        return false;
    }
    bool Op(std::string_view o) {
        if (!IsOp(o)) return false;
        Next();
        return true;
    }
    // A name: `quoted` or bare.
    std::optional<std::string> Identifier() {
        const Token& t = Peek();
        if ((t.kind != TokKind::Word && t.kind != TokKind::QuotedIdent) || t.text.empty()) return std::nullopt;
        return Next().text;
    }
    // [database.]table
    bool QualifiedName(TableName& out) {
        auto first = Identifier();
        if (!first) return false;
        out = TableName();
        // The dot is taken only when a name follows it. In "t.*" it is left in place, and
        // ReadDelete relies on that to recognise the ".*" after a target.
        if (IsOp(".") && (Peek(1).kind == TokKind::Word || Peek(1).kind == TokKind::QuotedIdent)) {
            Next();
            out.database = *first;
            out.table = Next().text;
        } else {
            out.table = *first;
        }
        return true;
    }
    // Steps over a parenthesised group whose "(" comes next.
    void SkipGroup() {
        // The body runs once before depth is tested, because depth is 0 until the opening
        // parenthesis is counted. For "(a, (b), c)" it goes 1, 2, 1, 0 and stops just after the
        // last parenthesis; an unclosed group ends with the text.
        int depth = 0;
        do {
            if (IsOp("(")) ++depth;
            if (IsOp(")")) --depth;
            Next();
        } while (depth > 0 && !AtEnd());
    }

private:
    sql::Lexer m_lexer;
    // Tokens already cut from the text but not yet taken; the front is the next one.
    std::deque<Token> m_buf;
    bool m_ended = false;
};

// Words that end a table reference's name or alias.
bool EndsReference(HeadReader& r) {
    // Without this list the WHERE in "t WHERE x = 1" would be read as an alias of t, since an
    // alias may follow a table name without AS.
    static const char* const kWords[] = {"on", "using", "join", "inner", "cross", "left", "right", "natural",
                                         "straight_join", "outer", "where", "set", "partition", "use", "ignore",
                                         "force", "order", "limit", "group", "having", "union", "window", "for",
                                         "lock", "into", "values", "select"};
    for (const char* w : kWords)
        if (r.IsWord(w)) return true;
    return false;
}

struct Reference {
    TableName name;
    std::string alias;
};

// The tables of a list of table references (joins, commas, parenthesised groups), up to one of `stops` at the
// list's own depth; derived tables (subqueries) are passed over.
std::vector<Reference> ReadReferences(HeadReader& r, std::initializer_list<std::string_view> stops) {
    // For "t1 a JOIN t2 ON a.id = t2.id SET ..." with the stop "set", the result is t1 with alias
    // a, then t2 with no alias. The names in the condition are stepped over, because expecting was
    // cleared by t2 and condition is set by ON.
    std::vector<Reference> refs;
    int depth = 0;
    bool expecting = true;   // a table name may come next
    bool condition = false;  // inside an ON condition
    while (!r.AtEnd()) {
        bool stop = false;
        // The stop word is not consumed, so the caller can test for it. Inside parentheses the
        // same word does not end the list.
        for (auto s : stops) stop = stop || (depth <= 0 && r.IsWord(s));
        if (stop) break;
        if (r.IsOp("(")) {
            // A subquery is skipped as a whole, so its own tables never enter the list. Its alias
            // is stepped over too, unless a clause word or an operator comes next, and expecting
            // is cleared so that no later word is taken for a table.
            if (r.IsWord("select", 1)) {
                r.SkipGroup();
                r.Keyword("as");
                if (!EndsReference(r) && r.Peek().kind != TokKind::Op) r.Next();
                expecting = false;
                continue;
            }
            // Other parentheses only group references, as in "(t1, t2)". The flags stay as they
            // are, so the names inside are read like those outside.
            ++depth;
            r.Next();
            continue;
        }
        if (r.IsOp(")")) {
            --depth;
            r.Next();
            if (depth < 0) break;
            continue;
        }
        if (r.IsOp(",")) {
            r.Next();
            if (!condition) expecting = true;
            continue;
        }
        if (r.IsWord("join") || r.IsWord("straight_join")) {
            r.Next();
            expecting = true;
            condition = false;
            continue;
        }
        if (r.IsWord("on") || r.IsWord("using")) {
            r.Next();
            condition = true;
            continue;
        }
        if (expecting && !condition && !EndsReference(r)) {
            Reference ref;
            if (r.QualifiedName(ref.name)) {
                // The partition list has to be skipped before the alias is looked for, since in "t
                // PARTITION (p0) AS a" the alias comes after it.
                if (r.IsWord("partition") && r.IsOp("(", 1)) {
                    r.Next();
                    r.SkipGroup();
                }
                // After AS any name is accepted as the alias. Without AS, a bare or quoted name
                // counts only if it is not one of the words that end a reference.
                if (r.Keyword("as") || (!EndsReference(r) && (r.Peek().kind == TokKind::Word ||
                                                              r.Peek().kind == TokKind::QuotedIdent))) {
                    if (auto a = r.Identifier()) ref.alias = *a;
                }
                refs.push_back(std::move(ref));
                expecting = false;
                continue;
            }
        }
        // Whatever no branch has handled is stepped over, so each pass consumes at least one token
        // until the end of the text.
        r.Next();
    }
    return refs;
}

// The reference a target name (an alias or a table name) stands for.
const Reference* Resolve(const std::vector<Reference>& refs, const TableName& target) {
    // Aliases are tried before table names, as an alias hides a table of the same name: with "a AS
    // b, b AS c" the target b stands for table a. A target with a database cannot be an alias and
    // skips this pass. The pointer returned points into refs and is valid only as long as that
    // vector is unchanged.
    for (const Reference& ref : refs)
        if (target.database.empty() && !ref.alias.empty() && EqualsNoCase(ref.alias, target.table)) return &ref;
    for (const Reference& ref : refs)
        if (EqualsNoCase(ref.name.table, target.table) &&
            (target.database.empty() || EqualsNoCase(ref.name.database, target.database)))
            return &ref;
    return nullptr;
}

// Adds a table unless it is listed already, ignoring case and keeping the first spelling. The
// database is compared as well, so "t" and "db.t" are two entries.
void AddTable(StatementTarget& t, const TableName& n) {
    for (const TableName& k : t.m_arrTables)
        if (EqualsNoCase(k.database, n.database) && EqualsNoCase(k.table, n.table)) return;
    t.m_arrTables.push_back(n);
}

// Copies the first listed table into the single-table fields, so it has to run after the list has
// received its first entry. With an empty list the fields are left alone.
void SetFirst(StatementTarget& t) {
    if (t.m_arrTables.empty()) return;
    t.m_strDatabase = t.m_arrTables.front().database;
    t.m_strTable = t.m_arrTables.front().table;
}

// DELETE [modifiers] FROM t [[AS] a] ..., DELETE targets FROM references ..., DELETE FROM targets USING references.
void ReadDelete(HeadReader& r, StatementTarget& t) {
    while (r.AnyKeyword({"low_priority", "quick", "ignore"})) {
    }
    // Reads comma-separated target names, each with an optional ".*", and stops at the first thing
    // that is not a name, keeping those before it.
    auto targets = [&] {
        std::vector<TableName> out;
        do {
            TableName n;
            if (!r.QualifiedName(n)) break;
            if (r.IsOp(".") && r.IsOp("*", 1)) r.Next(), r.Next();
            out.push_back(n);
        } while (r.Op(","));
        return out;
    };
    std::vector<TableName> named;
    std::vector<Reference> refs;
    // A leading FROM does not settle the form: the names after it are targets of a multi-table
    // delete only if USING follows. Hence they are read first and interpreted afterwards.
    if (r.Keyword("from")) {
        named = targets();
        if (r.Keyword("using")) {
            refs = ReadReferences(r, {"where", "order", "limit", "returning"});
        } else {
            // DELETE FROM t [AS a]: the one table
            if (!named.empty()) t.m_arrTables.push_back(named.front());
            t.m_bMultiTable = named.size() > 1;
            SetFirst(t);
            return;
        }
    } else {
        named = targets();
        if (!r.Keyword("from")) return;
        refs = ReadReferences(r, {"where", "order", "limit", "returning"});
    }
    // Targets may be aliases, so they are mapped to real tables: "DELETE a FROM t1 AS a JOIN t2
    // ..." lists t1 alone and is marked multi-table because two references were read. A target
    // that matches no reference is listed as written.
    for (const TableName& n : named) {
        const Reference* ref = Resolve(refs, n);
        AddTable(t, ref ? ref->name : n);
    }
    t.m_bMultiTable = refs.size() > 1 || named.size() > 1;
    SetFirst(t);
}

// UPDATE [modifiers] references SET assignments ...: one table, or the tables whose columns are set.
void ReadUpdate(HeadReader& r, StatementTarget& t) {
    while (r.AnyKeyword({"low_priority", "ignore"})) {
    }
    const std::vector<Reference> refs = ReadReferences(r, {"set"});
    if (refs.empty()) return;
    if (refs.size() == 1 && !r.IsOp(")")) {
        t.m_arrTables.push_back(refs.front().name);
        SetFirst(t);
        return;
    }
    t.m_bMultiTable = true;
    // All joined tables are kept here, while m_arrTables gets just those whose columns are set.
    for (const Reference& ref : refs) t.m_arrReferenced.push_back(ref.name);
    if (!r.Keyword("set")) {
        t.m_arrTables.push_back(refs.front().name);
        SetFirst(t);
        return;
    }
    // Each assignment: [table.]column = value, up to the next "," at this depth
    while (!r.AtEnd()) {
        // Splits the assigned column on its dots. In "SET a.x = b.y, z = 3", with a standing for
        // t1, the first assignment adds t1 and the second puts z among the unqualified columns, as
        // the text alone does not tell which table z belongs to.
        std::vector<std::string> parts;
        while (auto p = r.Identifier()) {
            parts.push_back(*p);
            if (!r.Op(".")) break;
        }
        if (parts.size() >= 2) {
            TableName q;
            // The last part is the column, so the table is the one before it and the database, if
            // there are three parts, the one before that.
            q.table = parts[parts.size() - 2];
            if (parts.size() >= 3) q.database = parts[parts.size() - 3];
            if (const Reference* ref = Resolve(refs, q)) AddTable(t, ref->name);
        } else if (parts.size() == 1) {
            t.m_arrUnqualifiedSet.push_back(parts[0]);
        }
        int depth = 0;
        while (!r.AtEnd()) {
            // Skips the value. Commas inside a call such as "f(1, 2)" are at depth 1 and do not
            // end the assignment, and a WHERE inside a subquery does not end the list.
            if (depth == 0 && (r.IsOp(",") || r.IsWord("where") || r.IsWord("order") || r.IsWord("limit"))) break;
            if (r.IsOp("(")) ++depth;
            if (r.IsOp(")")) --depth;
            r.Next();
        }
        if (!r.Op(",")) break;
    }
    // The first reference stands in when no assignment gave a table or a column name. If there are
    // only unqualified columns, the table list stays empty and SetFirst does nothing.
    if (t.m_arrTables.empty() && t.m_arrUnqualifiedSet.empty()) t.m_arrTables.push_back(refs.front().name);
    SetFirst(t);
}

// The tables a trigger's body changes: the targets of its INSERT, REPLACE, UPDATE and DELETE statements.
void ReadTriggerBody(HeadReader& r, StatementTarget& t) {
    std::string previous;
    while (!r.AtEnd()) {
        // The body is scanned token by token instead of being parsed, and a verb counts wherever
        // it appears. The functions REPLACE(...) and INSERT(...) add nothing, because a
        // parenthesis follows them where a table name would have to stand.
        const Token tok = r.Next();
        const std::string w = tok.kind == TokKind::Word ? ToLowerAscii(tok.text) : std::string();
        TableName n;
        if (w == "insert" || w == "replace") {
            while (r.AnyKeyword({"low_priority", "delayed", "high_priority", "ignore"})) {
            }
            r.Keyword("into");
            if (r.QualifiedName(n)) AddTable(t, n);
        } else if (w == "update" && previous != "key" && previous != "on") {
            while (r.AnyKeyword({"low_priority", "ignore"})) {
            }
            if (r.QualifiedName(n)) AddTable(t, n);
        } else if (w == "delete" && previous != "on") {
            while (r.AnyKeyword({"low_priority", "quick", "ignore"})) {
            }
            if (r.Keyword("from") && r.QualifiedName(n)) AddTable(t, n);
        }
        previous = w;
    }
}

void ReadCreate(HeadReader& r, StatementTarget& t) {
    // CREATE [OR REPLACE] [TEMPORARY] [DEFINER = user] ...
    while (true) {
        // The prefixes are accepted in any order and number. A definer may be "user@host" or
        // "CURRENT_USER()", so both the host part and an empty argument list are stepped over.
        if (r.Keyword("or")) {
            if (!r.Keyword("replace")) return;
        } else if (r.Keyword("definer")) {
            r.Op("=");
            r.Next();
            if (r.Op("@")) r.Next();
            if (r.IsOp("(")) r.SkipGroup();
        } else if (!r.Keyword("temporary")) {
            break;
        }
    }
    if (r.Keyword("trigger")) {
        if (r.Keyword("if") && !(r.Keyword("not") && r.Keyword("exists"))) return;
        TableName name;
        if (!r.QualifiedName(name) || !r.AnyKeyword({"before", "after"})) return;
        const std::string event = r.Word();
        TableName table;
        if ((event != "insert" && event != "update" && event != "delete") || !r.Keyword("on") ||
            !r.QualifiedName(table))
            return;
        // The kind is set only after name, timing, event and table have all been read; a trigger
        // cut short keeps the default kind. The trigger's own table goes in first, then those its
        // body changes: "CREATE TRIGGER g AFTER INSERT ON t1 FOR EACH ROW UPDATE t2 SET n = 1"
        // lists t1, t2.
        t.m_kind = StatementKind::CreateTrigger;
        t.m_strTriggerEvent = event;
        t.m_strTrigger = name.table;
        t.m_arrTables.push_back(table);
        SetFirst(t);
        ReadTriggerBody(r, t);
        return;
    }
    if (!r.Keyword("table")) return;
    if (r.Keyword("if")) {
        if (!r.Keyword("not") || !r.Keyword("exists")) return;
        t.m_bIfNotExists = true;
    }
    TableName name;
    if (!r.QualifiedName(name)) return;
    t.m_kind = StatementKind::CreateTable;
    t.m_arrTables.push_back(name);
    SetFirst(t);
    // CREATE TABLE t LIKE u, CREATE TABLE t (LIKE u)
    const bool paren = r.IsOp("(") && r.IsWord("like", 1);
    if (paren) r.Next();
    if (r.Keyword("like")) r.QualifiedName(t.m_like);
}

void ReadAlter(HeadReader& r, StatementTarget& t) {
    r.Keyword("online");
    r.Keyword("ignore");
    if (!r.Keyword("table")) return;
    if (r.Keyword("if")) r.Keyword("exists");
    TableName name;
    if (!r.QualifiedName(name)) return;
    t.m_kind = StatementKind::AlterTable;
    t.m_arrTables.push_back(name);
    SetFirst(t);
    // ... RENAME [TO | AS] new_name, at the statement's own depth
    int depth = 0;
    while (!r.AtEnd()) {
        if (r.IsOp("(")) ++depth;
        if (r.IsOp(")")) --depth;
        // RENAME followed by COLUMN, INDEX or KEY changes something inside the table and leaves
        // its name alone, so it is not recorded.
        if (depth == 0 && r.IsWord("rename") && !r.IsWord("column", 1) && !r.IsWord("index", 1) &&
            !r.IsWord("key", 1)) {
            r.Next();
            r.AnyKeyword({"to", "as"});
            TableName to;
            // Replaces any earlier entry, so one ALTER yields at most one new name and a later
            // RENAME wins.
            if (r.QualifiedName(to)) t.m_arrRenamedTo.assign(1, to);
            continue;
        }
        r.Next();
    }
}

}  // namespace

std::vector<SessionAssignment> SessionAssignments(std::string_view text) {
    std::vector<SessionAssignment> out;
    HeadReader r(text);
    if (!r.Keyword("set")) return out;
    // These forms of SET are not lists of "name = value" and give an empty result.
    if (r.IsWord("names") || r.IsWord("password") || r.IsWord("transaction") || r.IsWord("role") ||
        (r.IsWord("character") && r.IsWord("set", 1)) || r.IsWord("charset"))
        return out;
    // A scope word stays in force for the assignments after it until another one appears: "SET
    // GLOBAL a = 1, b = 2, SESSION c = 3" returns c alone. A scope written as "@@global." goes
    // into thisGlobal and holds for that one assignment.
    bool global = false;
    while (!r.AtEnd()) {
        // [GLOBAL | SESSION | LOCAL | PERSIST] name | @@[scope.]name | @name
        if (r.AnyKeyword({"global", "persist", "persist_only"})) global = true;
        else if (r.AnyKeyword({"session", "local"})) global = false;
        std::string name;
        bool thisGlobal = global;
        if (r.Op("@")) {
            if (r.Op("@")) {
                if (r.IsOp(".", 1)) {
                    const std::string scope = ToLowerAscii(r.Next().text);
                    r.Next();
                    thisGlobal = scope == "global" || scope == "persist";
                }
                if (auto n = r.Identifier()) name = ToLowerAscii(*n);
            } else if (r.Peek().kind == TokKind::String || r.Peek().kind == TokKind::Word ||
                       r.Peek().kind == TokKind::QuotedIdent) {
                // A user variable keeps its "@" and its spelling, which sets it apart from a
                // system variable of the same name, and belongs to the session even after GLOBAL.
                name = "@" + r.Next().text;
                thisGlobal = false;
            }
        } else if (auto n = r.Identifier()) {
            name = ToLowerAscii(*n);
        }
        // Anything that is not an assignment ends the scan; the assignments found before it are
        // still returned.
        if (name.empty() || !(r.Op("=") || r.Op(":="))) break;
        std::string value;
        int depth = 0;
        while (!r.AtEnd() && !(depth == 0 && r.IsOp(","))) {
            if (r.IsOp("(")) ++depth;
            if (r.IsOp(")")) --depth;
            const Token t = r.Next();
            // The value is its tokens joined without blanks, with bare words in lower case, so "A
            // + B" becomes "a+b". Commas inside parentheses belong to the value.
            value += t.kind == TokKind::Word ? ToLowerAscii(t.text) : t.text;
        }
        if (!thisGlobal) out.push_back({name, value});
        if (!r.Op(",")) break;
    }
    return out;
}

std::string StatementKindWord(std::string_view text) {
    HeadReader r(text);
    const Token& first = r.Peek();
    if (first.kind == TokKind::Word) return ToLowerAscii(first.text);
    // Not a word: the first characters up to a blank, as written, so that the list still says something
    std::size_t b = first.kind == TokKind::End ? 0 : first.pos;
    while (b < text.size() && IsSpace(text[b])) ++b;
    // Takes at most 32 characters, so "(SELECT 1)" gives "(select". An empty text gives an empty
    // word.
    std::size_t e = b;
    while (e < text.size() && !IsSpace(text[e]) && e - b < 32) ++e;
    return ToLowerAscii(text.substr(b, e - b));
}

StatementTarget ClassifyStatementText(std::string_view text) {
    StatementTarget t;
    HeadReader r(text);
    // Filled in for every statement, including those whose kind stays at the default. It uses a
    // reader of its own, so r still stands at the first word.
    t.m_strKindWord = StatementKindWord(text);
    const std::string w = r.Word();
    if (w == "use") {
        if (auto db = r.Identifier()) {
            t.m_kind = StatementKind::Use;
            t.m_strDatabase = *db;
        }
    } else if (w == "create") {
        ReadCreate(r, t);
    } else if (w == "alter") {
        ReadAlter(r, t);
    } else if (w == "insert" || w == "replace") {
        // Insert, replace, delete and update get their kind before a table name is read, so they
        // may come back with an empty table list. Drop, truncate, rename and load set theirs only
        // once a table is known.
        t.m_kind = w == "insert" ? StatementKind::Insert : StatementKind::Replace;
        while (r.AnyKeyword({"low_priority", "delayed", "high_priority", "ignore"})) {
        }
        r.Keyword("into");
        TableName n;
        if (r.QualifiedName(n)) t.m_arrTables.push_back(n);
        SetFirst(t);
    } else if (w == "delete") {
        t.m_kind = StatementKind::Delete;
        ReadDelete(r, t);
    } else if (w == "update") {
        t.m_kind = StatementKind::Update;
        ReadUpdate(r, t);
    } else if (w == "drop") {
        if (r.Keyword("trigger")) {
            // DROP TRIGGER [IF EXISTS] [db.]name: an Other Transaction that ends the trigger
            if (r.Keyword("if")) r.Keyword("exists");
            TableName n;
            if (r.QualifiedName(n)) t.m_strTrigger = n.table;
            return t;
        }
        r.Keyword("temporary");
        if (!r.Keyword("table") && !r.Keyword("tables")) return t;
        if (r.Keyword("if")) r.Keyword("exists");
        do {
            TableName n;
            if (!r.QualifiedName(n)) break;
            t.m_arrTables.push_back(n);
        } while (r.Op(","));
        if (!t.m_arrTables.empty()) t.m_kind = StatementKind::DropTable;
        SetFirst(t);
    } else if (w == "truncate") {
        r.Keyword("table");
        TableName n;
        if (!r.QualifiedName(n)) return t;
        t.m_kind = StatementKind::Truncate;
        t.m_arrTables.push_back(n);
        SetFirst(t);
    } else if (w == "rename") {
        if (!r.Keyword("table") && !r.Keyword("tables")) return t;
        if (r.Keyword("if")) r.Keyword("exists");
        // Old and new names are paired by index: "a TO b, c TO d" gives {a, c} and {b, d}. Both
        // are added only when the pair is complete, and without AddTable, since dropping a
        // repeated name would shift the pairs.
        do {
            TableName from, to;
            if (!r.QualifiedName(from)) break;
            if (r.Keyword("wait")) r.Next();
            r.Keyword("nowait");
            if (!r.Keyword("to") || !r.QualifiedName(to)) break;
            t.m_arrTables.push_back(from);
            t.m_arrRenamedTo.push_back(to);
        } while (r.Op(","));
        if (!t.m_arrTables.empty()) t.m_kind = StatementKind::RenameTable;
        SetFirst(t);
    } else if (w == "load") {
        // LOAD DATA | XML [LOW_PRIORITY | CONCURRENT] [LOCAL] INFILE 'file' [REPLACE | IGNORE] INTO TABLE name
        if (!r.AnyKeyword({"data", "xml"})) return t;
        while (!r.AtEnd() && !r.IsWord("table")) r.Next();
        // Everything up to the bare word TABLE has been skipped; a file name is a string token and
        // cannot be mistaken for that word.
        TableName n;
        if (!r.Keyword("table") || !r.QualifiedName(n)) return t;
        t.m_kind = StatementKind::LoadData;
        t.m_arrTables.push_back(n);
        SetFirst(t);
    } else if (w == "call") {
        t.m_kind = StatementKind::Call;
    }
    return t;
}

}  // namespace velquor::genlog

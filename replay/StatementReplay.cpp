// The replay of one logged statement against the rows of its table (see replay/EngineReplayPart.h).
#include <algorithm>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "replay/SqlStatement.h"
#include "replay/SqlValues.h"
#include "replay/TableReplay.h"
#include "schema/SqlDefinition.h"
#include "schema/TableInfo.h"

namespace velquor {

using replay::Cell;
using replay::ReplayColumn;
using replay::SqlExpr;
using replay::SqlLiteral;
using replay::SqlStatement;
using replay::SqlValue;

// What the replay keeps for one half: the replayer of its current table, and the row list it was kept for (a
// list emptied or changed by someone else starts the replay afresh).
struct ReplayHalfStore {
    replay::TableReplayer table;
    bool defined = false;
    std::size_t nodes = 0;  // nodes of the row list
    const StatementRowNode* head = nullptr;
    const StatementRowNode* tail = nullptr;
};

struct ReplayStores {
    ReplayHalfStore bin, gen;
    // The last UPDATE's previous values and table, for the previous-value rows of a file save
    std::vector<std::vector<Cell>> lastPrevious;
    std::vector<std::string> lastColumns;
    std::string lastTable;
    // Statements not applied in this run, by table and reason, in the order first met
    std::vector<std::pair<std::string, int>> refusals;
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
    c.notNull = ToUpperAscii(b.m_strNull).find("NOT NULL") != std::string::npos;
    using DK = ReplayColumn::DefaultKind;
    switch (b.m_byDefaultKind) {
        case kDefaultNone: c.defaultKind = DK::None; break;
        case kDefaultNull: c.defaultKind = DK::Null; break;
        case kDefaultValue: c.defaultKind = DK::Value; break;
        case kDefaultExpression: c.defaultKind = DK::Expression; break;
        default: break;
    }
    if (c.defaultKind == DK::Value || c.defaultKind == DK::Expression) {
        c.defaultValue = b.m_strDefault;
    } else if (b.m_byDefaultKind == kDefaultNone && !b.m_strDefault.empty() && !EqualsNoCase(b.m_strDefault, "NULL")) {
        // A definition that gives a default's text without saying its kind: a quoted or bare value
        std::string d = b.m_strDefault;
        if (d.size() >= 2 && (d.front() == '\'' || d.front() == '"') && d.back() == d.front()) d = d.substr(1, d.size() - 2);
        c.defaultKind = DK::Unknown;
        c.defaultValue = d;
    } else if (b.m_byDefaultKind == kDefaultNone && !c.notNull) {
        // Without a word on the default a nullable column takes NULL, as before
        c.defaultKind = DK::Unknown;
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


// The definition of the current table of a half: its columns (in table order) and unique keys.
sql::TableDefinition CurrentDefinition(const CRecoveryEngine& e, bool bin) {
    sql::TableDefinition d;
    if (bin && e.m_pCurBinTable) {
        const BinLogInfo& t = *e.m_pCurBinTable;
        d.table = t.m_strTable;
        d.database = t.m_strDatabase;
        for (const BinColumnInfo* c : t.m_arrColumns)
            if (c) {
                d.columns.push_back(FromBinColumn(*c));
                d.lengths.emplace_back();
            }
        d.uniqueKeys = t.m_arrUniqueKeys;
        d.hasPrimaryKey = t.m_bHasPrimaryKey;
    } else if (!bin && e.m_pCurGenTable) {
        const GeneralLogInfo& t = *e.m_pCurGenTable;
        d.table = t.m_strTable;
        d.database = t.m_strDatabase;
        for (std::size_t i = 0; i < t.m_arrColumnNames.size(); ++i) {
            ReplayColumn c;
            c.name = t.m_arrColumnNames[i];
            c.type = i < t.m_arrColumnTypes.size() ? ToLowerAscii(t.m_arrColumnTypes[i]) : std::string();
            if (i < t.m_arrColumnLengths.size()) ApplyLengthText(c, t.m_arrColumnLengths[i]);
            c.autoIncrement = i < t.m_arrColumnFlags.size() && t.m_arrColumnFlags[i] >= 1;
            const std::string options = i < t.m_arrColumnOptions.size() ? ToLowerAscii(t.m_arrColumnOptions[i]) : "";
            const std::string attr = i < t.m_arrColumnAttrs.size() ? ToLowerAscii(t.m_arrColumnAttrs[i]) : "";
            c.isUnsigned = options.find("unsigned") != std::string::npos || attr.find("unsigned") != std::string::npos;
            c.notNull = options.find("not null") != std::string::npos;
            const int kind = i < t.m_arrColumnDefaultKinds.size() ? t.m_arrColumnDefaultKinds[i] : -1;
            using DK = ReplayColumn::DefaultKind;
            c.defaultKind = kind == kDefaultNone ? DK::None : kind == kDefaultNull ? DK::Null
                            : kind == kDefaultValue ? DK::Value : kind == kDefaultExpression ? DK::Expression : DK::Unknown;
            if ((c.defaultKind == DK::Value || c.defaultKind == DK::Expression) && i < t.m_arrColumnDefaults.size())
                c.defaultValue = t.m_arrColumnDefaults[i];
            c.members = EnumMembers(e, t, c.name);
            d.columns.push_back(std::move(c));
            d.lengths.push_back(i < t.m_arrColumnLengths.size() ? t.m_arrColumnLengths[i] : std::string());
        }
        d.uniqueKeys = t.m_arrUniqueKeys;
        d.hasPrimaryKey = t.m_bHasPrimaryKey;
    }
    // Keys naming a column the definition lacks are of no use
    std::erase_if(d.uniqueKeys, [&](const std::vector<int>& k) {
        return k.empty() || std::any_of(k.begin(), k.end(), [&](int p) { return p < 0 || static_cast<std::size_t>(p) >= d.columns.size(); });
    });
    // A log of a MySQL server (5.x, 8.x, 9.x) stores rounded fractional seconds; MariaDB (10 and later) cuts them
    const bool mysqlServer = !e.m_strServerVersion.empty() && e.m_strServerVersion[0] >= '5' &&
                             e.m_strServerVersion[0] <= '9' && (e.m_strServerVersion.size() < 2 || e.m_strServerVersion[1] == '.');
    for (ReplayColumn& c : d.columns) c.roundFraction = mysqlServer;
    if (d.columns.empty())
        for (const std::string& name : e.m_arrRowColumnNames) {
            ReplayColumn c;
            c.name = name;
            d.columns.push_back(std::move(c));
            d.lengths.emplace_back();
        }
    return d;
}

// The names the caller's rows are laid out by: the table's columns as the pass shows them.
std::vector<std::string> ShownColumns(const CRecoveryEngine& e, bool bin) {
    std::vector<std::string> names;
    if (bin && e.m_pCurBinTable) {
        for (const BinColumnInfo* c : e.m_pCurBinTable->m_arrColumns) names.push_back(c ? c->m_strName : std::string());
    } else if (!bin && e.m_pCurGenTable) {
        names = e.m_pCurGenTable->m_arrColumnNames;
    }
    return names;
}

// A replayed row laid out by the shown columns: the same when the replay's columns are those (the usual case);
// after an ALTER TABLE of the log, by name, NULL where the row has no such column.
struct RowLayout {
    std::vector<int> from;  // per shown column, its position in the replay's row (-1: none)
    bool identity = true;
    RowLayout(const sql::TableDefinition& def, const std::vector<std::string>& shown) {
        if (shown.empty() || shown.size() == def.columns.size()) {
            for (std::size_t i = 0; i < shown.size() && identity; ++i) identity = EqualsNoCase(shown[i], def.columns[i].name);
            if (identity) return;
        }
        identity = false;
        for (const std::string& n : shown) {
            int at = -1;
            for (std::size_t i = 0; i < def.columns.size(); ++i)
                if (EqualsNoCase(def.columns[i].name, n)) at = static_cast<int>(i);
            from.push_back(at);
        }
    }
    std::vector<Cell> Apply(const std::vector<Cell>& row) const {
        if (identity) return row;
        std::vector<Cell> out;
        for (int f : from) out.push_back(f >= 0 && static_cast<std::size_t>(f) < row.size() ? row[static_cast<std::size_t>(f)] : Cell{"NULL", true});
        return out;
    }
};

}  // namespace

EngineReplayPart::EngineReplayPart() : m_pReplayStores(std::make_unique<ReplayStores>()) {}
EngineReplayPart::~EngineReplayPart() = default;

void EngineReplayPart::ResetReplayState() {
    // What the run could not apply is said once, per table and reason, with how often
    if (!m_pReplayStores->refusals.empty()) {
        CRecoveryEngine& e = SelfOf(this);
        for (const auto& [what, count] : m_pReplayStores->refusals)
            e.AppendLog("Statement replay: " + std::to_string(count) + (count == 1 ? " statement" : " statements") +
                        what + "; the table's rows are left as they were.");
    }
    *m_pReplayStores = ReplayStores();
    m_nAutoIncrement = 0;
    m_arrBinReplayNulls.clear();
    m_arrBinReplayNewNulls.clear();
    m_arrGenReplayNulls.clear();
    m_arrGenReplayNewNulls.clear();
}

std::vector<std::vector<std::string>> EngineReplayPart::ReplayCurrentRows(bool binlogHalf) const {
    std::vector<std::vector<std::string>> out;
    const CRecoveryEngine& e = static_cast<const CRecoveryEngine&>(*this);
    const ReplayHalfStore& h = binlogHalf ? m_pReplayStores->bin : m_pReplayStores->gen;
    const NodeList<StatementRowNode>& list = binlogHalf ? e.m_lstBinlogRows : e.m_lstGenlogRows;
    if (list.m_pHead != h.head || list.m_pTail != h.tail || !h.defined) return out;  // emptied since
    const RowLayout layout(h.table.Definition(), ShownColumns(e, binlogHalf));
    for (const auto& r : h.table.Rows()) out.push_back(Texts(layout.Apply(r)));
    return out;
}

std::vector<std::vector<replay::Cell>> EngineReplayPart::ReplayCurrentCells(bool binlogHalf) const {
    std::vector<std::vector<Cell>> out;
    const CRecoveryEngine& e = static_cast<const CRecoveryEngine&>(*this);
    const ReplayHalfStore& h = binlogHalf ? m_pReplayStores->bin : m_pReplayStores->gen;
    const NodeList<StatementRowNode>& list = binlogHalf ? e.m_lstBinlogRows : e.m_lstGenlogRows;
    if (list.m_pHead != h.head || list.m_pTail != h.tail || !h.defined) return out;
    const RowLayout layout(h.table.Definition(), ShownColumns(e, binlogHalf));
    for (const auto& r : h.table.Rows()) out.push_back(layout.Apply(r));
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
    (void)columnCount;  // the table's own columns decide a row's width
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
    std::vector<std::uint8_t>& nulls = bin ? m_arrBinReplayNulls : m_arrGenReplayNulls;
    std::vector<std::uint8_t>& newNulls = bin ? m_arrBinReplayNewNulls : m_arrGenReplayNewNulls;
    std::vector<int>& rowCounts = bin ? e.m_arrBinStmtRowCounts : m_arrGenStmtRowCounts;
    StatementRowNode& work = bin ? e.m_rowBinlogWork : e.m_rowGenlogWork;
    values.clear();
    newValues.clear();
    nulls.clear();
    newNulls.clear();

    // The rows kept for this list: start afresh when the list was emptied or changed by someone else (rows
    // found in a list made elsewhere are taken as they stand)
    if (list.m_pHead != h.head || list.m_pTail != h.tail || !h.defined) {
        h.table.Define(CurrentDefinition(e, bin));
        h.defined = true;
        h.nodes = 0;
        const std::size_t n = h.table.Definition().columns.size();
        for (const StatementRowNode* node = list.m_pHead; node; node = node->m_pNext, ++h.nodes) {
            const auto& arr = node->m_arrValues.empty() ? node->m_arrColumnNames : node->m_arrValues;
            for (std::size_t i = 0; n && i + n <= arr.size(); i += n) {
                std::vector<Cell> r;
                for (std::size_t k = 0; k < n; ++k) r.push_back(Cell{arr[i + k], arr[i + k] == "NULL"});
                h.table.Load(std::move(r), h.nodes);
            }
        }
    }
    const std::string tableName = h.table.Definition().table;

    const std::string kw = ToLowerAscii(kind);
    StatementRowNode node;
    auto finish = [&](bool addNode) {
        work.m_arrValues = values;
        work.m_arrColumnNames = newValues;
        if (addNode) {
            StatementRowNode* tail = list.Append();
            tail->m_arrColumnNames = std::move(node.m_arrColumnNames);
            tail->m_arrValues = std::move(node.m_arrValues);
            ++h.nodes;
        }
        h.head = list.m_pHead;
        h.tail = list.m_pTail;
        return statement;
    };
    const bool known = kw == "create" || kw == "insert" || kw == "replace" || kw == "delete" || kw == "update" ||
                       kw == "alter";
    if (!known) return finish(bin);
    if (bin) {
        e.m_arrBinStmtTexts.push_back(statement);
        e.m_arrBinStmtKinds.push_back(kw);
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

    auto refuse = [&](const std::string& reason) {
        m_strReplayProblem = reason;
        const std::string what = " " + ToUpperAscii(kw == "replace" ? std::string("insert") : kw) + " of table " +
                                 tableName + " not applied (" + reason + ")";
        auto& r = m_pReplayStores->refusals;
        auto it = std::find_if(r.begin(), r.end(), [&](const auto& p) { return p.first == what; });
        if (it == r.end()) r.push_back({what, 1});
        else ++it->second;
    };

    if (kw == "create") {
        // The log's own CREATE TABLE defines the columns its later statements meet
        sql::TableDefinition def;
        std::string why;
        if (sql::ParseCreateTableDefinition(text, def, why) && !def.columns.empty()) {
            const std::size_t nodes = h.nodes;
            const sql::TableDefinition current = CurrentDefinition(e, bin);
            for (ReplayColumn& c : def.columns) c.roundFraction = !current.columns.empty() && current.columns[0].roundFraction;
            def.table = tableName.empty() ? def.table : tableName;
            h.table.Define(std::move(def));
            h.nodes = nodes;
        }
        rowCounts.push_back(1);
        return finish(false);
    }
    if (kw == "alter") {
        std::string db, table, why;
        std::vector<sql::AlterStep> steps;
        if (!sql::ParseAlterTable(text, db, table, steps, why)) {
            refuse(why);
        } else {
            replay::ReplayOutcome o = h.table.Alter(steps);
            if (!o.problem.empty()) refuse(o.problem);
        }
        rowCounts.push_back(0);
        return finish(false);
    }

    SqlStatement st;
    std::string why;
    bool ok = replay::ParseSqlStatement(text, st, why);
    const SqlStatement::Kind want = kw == "insert" || kw == "replace" ? SqlStatement::Kind::Insert
                                    : kw == "update"                  ? SqlStatement::Kind::Update
                                                                      : SqlStatement::Kind::Delete;
    if (ok && (st.kind != want || st.replace != (kw == "replace"))) {
        ok = false;
        why = "its text is not a " + kw + " statement";
    }
    replay::ReplayOutcome o;
    if (ok) {
        // The single-record pass of a binary log replays up to the selected statement: rows of its own node and
        // of later ones (the node of statement i is node i - 1, the CREATE TABLE being statement 0) are not seen
        const std::size_t hide = bin && e.m_bBinRecordPass && statementIndex >= 1
                                     ? static_cast<std::size_t>(statementIndex - 1) : SIZE_MAX;
        h.table.SetAutoIncrement(std::max(h.table.AutoIncrement(), m_nAutoIncrement));
        o = h.table.Apply(st, replay::StatementTimeText(time), h.nodes, hide, &app.m_bStop);
        m_nAutoIncrement = h.table.AutoIncrement();
    } else {
        o.problem = why.empty() ? std::string("it is not understood") : why;
        o.counts = {0};
    }
    const bool insert = want == SqlStatement::Kind::Insert;
    if (insert) {
        // One row count entry per tuple (at least one for the statement); the binary-log half also a time per
        // further tuple
        rowCounts.push_back(1);
        const std::size_t tuples = o.problem.empty() ? o.counts.size() : 0;
        for (std::size_t t = 1; t < tuples; ++t) {
            rowCounts.push_back(1);
            if (bin) e.m_arrBinStmtTimes.push_back(time);
        }
    } else {
        rowCounts.push_back(o.problem.empty() && !o.counts.empty() ? o.counts.front() : 0);
    }
    if (!o.problem.empty()) {
        refuse(o.problem);
        return finish(bin);
    }

    const RowLayout layout(h.table.Definition(), ShownColumns(e, bin));
    auto put = [&](const std::vector<Cell>& row, std::vector<std::string>& texts, std::vector<std::uint8_t>& flags,
                   std::vector<std::string>* also) {
        for (const Cell& c : layout.Apply(row)) {
            texts.push_back(c.null ? std::string("NULL") : c.text);
            flags.push_back(c.null ? 1 : 0);
            if (also) also->push_back(texts.back());
        }
    };
    const bool transactionFile = IsFileTarget(app.m_nSaveTarget) && app.m_nSaveLayout == kLayoutTransaction;
    if (insert) {
        // The rows written, then the rows an ON DUPLICATE KEY UPDATE changed, as they are now
        for (const auto& r : o.inserted) put(r, values, nulls, &node.m_arrValues);
        for (const auto& r : o.newImages) put(r, values, nulls, &node.m_arrValues);
        return finish(bin || !node.m_arrValues.empty());
    }
    if (kw == "delete") {
        for (const auto& r : o.removed) put(r, values, nulls, &app.m_arrReplayRow);
        if (e.m_bKindSelected == 1) app.m_arrReplayRow.clear();
        return finish(bin);
    }
    m_pReplayStores->lastPrevious.clear();
    m_pReplayStores->lastTable = tableName;
    m_pReplayStores->lastColumns = ShownColumns(e, bin);
    if (m_pReplayStores->lastColumns.empty())
        for (const auto& c : h.table.Definition().columns) m_pReplayStores->lastColumns.push_back(c.name);
    for (std::size_t m = 0; m < o.previous.size(); ++m) {
        put(o.previous[m], values, nulls, &app.m_arrReplayRow);
        m_pReplayStores->lastPrevious.push_back(layout.Apply(o.previous[m]));
        put(o.newImages[m], newValues, newNulls, &node.m_arrColumnNames);
    }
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

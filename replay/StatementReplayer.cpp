// The replay of one logged statement against the rows of its table (see replay/StatementReplayer.h).
#include "replay/StatementReplayer.h"

#include <algorithm>
#include <cstring>

#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GeneralLogReader.h"
#include "genlog/GenlogStatement.h"
#include "genlog/StatementMarks.h"
#include "platform/File.h"
#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "replay/LoadData.h"
#include "replay/SqlStatement.h"
#include "binlog/StatementContext.h"
#include "schema/TableInfo.h"

namespace velquor::replay {

namespace {

constexpr std::size_t kMaxStatementBytes = 64u << 20;  // a statement re-read from the log is at most this long

// Whether a reason is one the server gives for refusing the statement (so the replay did what the server did:
// nothing), rather than one of the replay's own limits.
bool ServerRefuses(const std::string& reason) {
    static const char* const kServer[] = {"Duplicate entry", "Column '", "Field '", "Unknown column", "Out of range value",
                                          "Incorrect ", "Data truncated", "Data too long", "Truncated incorrect",
                                          "Column count doesn't match", "Table '", "Multiple primary key", "Key column",
                                          "Can't DROP", "You can't delete all columns", "Duplicate column name",
                                          "the table was dropped before it", "Incorrect parameter count",
                                          "Division by 0"};
    for (const char* k : kServer)
        if (reason.rfind(k, 0) == 0) return true;
    return false;
}
// The mark of a refusal of a row list's row among the refusals of statements
constexpr std::string_view kRowRefusal = "\x01row";

// ---------------------------------------------------------------- columns of the current table

ReplayColumn FromBinColumn(const BinColumnInfo& b) {
    ReplayColumn c;
    c.name = b.m_strName;
    c.type = ToLowerAscii(b.m_strType);
    c.length = b.m_nLength;
    const TypeFamily f = FamilyOf(c.type);
    if (f == TypeFamily::Decimal) c.scale = b.m_nScale;
    else if (f == TypeFamily::Float || f == TypeFamily::Double) c.scale = b.m_nScale > 0 && b.m_nScale < 31 ? b.m_nScale : -1;
    else if (f == TypeFamily::DateTime || f == TypeFamily::Timestamp || f == TypeFamily::Time)
        c.scale = b.m_nLength <= 6 ? b.m_nLength : -1;
    c.isUnsigned = ToLowerAscii(b.m_strAttr).find("unsigned") != std::string::npos;
    c.autoIncrement = b.m_bAutoIncrement != 0;
    c.collation = ToLowerAscii(b.m_strCharset);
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
    // The digits at the start of each part ("10", "10,2", "10 ,2"); a part that is no number, or too large for
    // one, leaves the defaults
    auto leading = [](std::string_view part) {
        std::size_t n = 0;
        while (n < part.size() && std::isdigit(static_cast<unsigned char>(part[n]))) ++n;
        return n == 0 ? std::nullopt : ParseInt(part.substr(0, n));
    };
    const std::size_t comma = length.find(',');
    if (const auto len = leading(std::string_view(length).substr(0, comma))) c.length = *len;
    if (comma == std::string::npos) return;
    if (const auto s = leading(std::string_view(length).substr(comma + 1))) {
        const TypeFamily f = FamilyOf(c.type);
        if (f == TypeFamily::Decimal) c.scale = *s;
        else if (*s > 0 && *s < 31) c.scale = *s;
    }
}

}  // namespace

// ---------------------------------------------------------------- the replay of one statement

namespace {

// Two statement texts that are the same but for letter case and the blanks (and NULs) around them; neither is
// copied (a statement can be as large as a server accepts).
bool SameStatementText(std::string_view a, std::string_view b) {
    static constexpr std::string_view kSpaceOrNul(" \t\n\v\f\r\0", 7);
    auto trimmed = [](std::string_view s) {
        s = TrimView(s, kSpaceChars);
        while (!s.empty() && kSpaceOrNul.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
        return s;
    };
    return EqualsNoCase(trimmed(a), trimmed(b));
}

// Whether the `size` bytes at the log's position are exactly `text`: read a piece at a time, not as a copy.
bool LogHolds(ReadOnlyFile& log, std::uint64_t size, std::string_view text) {
    if (size != text.size()) return false;
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, text.size() - at);
        const unsigned char* piece = log.View(n);
        if (!piece || std::memcmp(piece, text.data() + at, n) != 0) return false;
    }
    return true;
}


// A column whose definition names no collation has the writing server's default; one that names only utf8mb4
// has that set's default collation there (utf8mb4_0900_ai_ci where that is the server's default).
void GiveDefaultCollation(ReplayColumn& c, const std::string& serverVersion) {
    const std::string fallback = DefaultCollation(serverVersion);
    if (c.collation.empty() && c.binaryCollation) c.collation = fallback.substr(0, fallback.find('_')) + "_bin";
    else if (c.collation.empty()) c.collation = fallback;
    else if (c.collation == "utf8mb4" && fallback.rfind("utf8mb4_", 0) == 0) c.collation = fallback;
}
void GiveDefaultCollation(sql::TableDefinition& d, const std::string& serverVersion) {
    for (ReplayColumn& c : d.columns) GiveDefaultCollation(c, serverVersion);
}

// The definition of the current table of a half: its columns (in table order) and unique keys.
sql::TableDefinition CurrentDefinition(const ReplaySource& e, bool bin) {
    sql::TableDefinition d;
    if (bin && e.binTable) {
        const BinLogInfo& t = *e.binTable;
        d.table = t.m_strTable;
        d.database = t.m_strDatabase;
        for (const BinColumnInfo* c : t.m_arrColumns)
            if (c) {
                d.columns.push_back(FromBinColumn(*c));
                d.lengths.emplace_back();
            }
        d.uniqueKeys = t.m_arrUniqueKeys;
        d.hasPrimaryKey = t.m_bHasPrimaryKey;
    } else if (!bin && e.genTable) {
        const GeneralLogInfo& t = *e.genTable;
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
            // The collation or character set and ON UPDATE CURRENT_TIMESTAMP the log's CREATE TABLE declared
            const genlog::ColumnAttrs said = genlog::ReadColumnAttrs(attr);
            if (!said.collation.empty()) c.collation = said.collation;
            else if (!said.charset.empty()) c.collation = said.charset;
            c.onUpdateNow = said.onUpdateNow;
            c.notNull = options.find("not null") != std::string::npos;
            const int kind = i < t.m_arrColumnDefaultKinds.size() ? t.m_arrColumnDefaultKinds[i] : -1;
            using DK = ReplayColumn::DefaultKind;
            c.defaultKind = kind == kDefaultNone ? DK::None : kind == kDefaultNull ? DK::Null
                            : kind == kDefaultValue ? DK::Value : kind == kDefaultExpression ? DK::Expression : DK::Unknown;
            if ((c.defaultKind == DK::Value || c.defaultKind == DK::Expression) && i < t.m_arrColumnDefaults.size())
                c.defaultValue = t.m_arrColumnDefaults[i];
            if (e.members) c.members = e.members(t, c.name);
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
    static const std::string kNone;
    const std::string& version = e.serverVersion ? *e.serverVersion : kNone;
    const bool mysqlServer = !version.empty() && version[0] >= '5' && version[0] <= '9' &&
                             (version.size() < 2 || version[1] == '.');
    for (ReplayColumn& c : d.columns) c.roundFraction = mysqlServer;
    GiveDefaultCollation(d, version);
    if (bin && d.columns.empty() && e.rowColumnNames)
        for (const std::string& name : *e.rowColumnNames) {
            ReplayColumn c;
            c.name = name;
            d.columns.push_back(std::move(c));
            d.lengths.emplace_back();
        }
    return d;
}

// The names the caller's rows are laid out by: the table's columns as the pass shows them.
std::vector<std::string> ShownColumns(const ReplaySource& e, bool bin) {
    std::vector<std::string> names;
    if (bin && e.binTable) {
        for (const BinColumnInfo* c : e.binTable->m_arrColumns) names.push_back(c ? c->m_strName : std::string());
    } else if (!bin && e.genTable) {
        names = e.genTable->m_arrColumnNames;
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


std::string BareTableName(const std::string& table) {
    std::string bare = table;
    const std::size_t us = bare.rfind('_');
    if (us != std::string::npos && us + 1 < bare.size() && bare.find_first_not_of("0123456789", us + 1) == std::string::npos)
        bare.resize(us);
    return bare;
}

std::vector<std::string> StatementReplayer::Reset() {
    // What the run could not apply is said once, per table and reason, with how often
    std::vector<std::string> lines;
    for (const auto& [what, count] : m_refusals) {
        // A row of a row list that was not taken (statements not applied have their own lines)
        if (what.rfind(kRowRefusal, 0) != 0) continue;
        lines.push_back("Statement replay: " + std::to_string(count) + (count == 1 ? " row" : " rows") +
                        what.substr(kRowRefusal.size()) + "; the table keeps the row that came first.");
    }
    m_bin = Half();
    m_gen = Half();
    m_lastPrevious.clear();
    m_lastColumns.clear();
    m_lastTable.clear();
    m_refusals.clear();
    return lines;
}

std::vector<std::vector<Cell>> StatementReplayer::CurrentCells(bool binlogHalf, const ReplaySource& source,
                                                               const RowListView& list) const {
    std::vector<std::vector<Cell>> out;
    const Half& h = binlogHalf ? m_bin : m_gen;
    if (!h.Kept(list)) return out;  // emptied since
    const RowLayout layout(h.table.Definition(), ShownColumns(source, binlogHalf));
    for (const auto& r : h.table.Rows()) out.push_back(layout.Apply(r));
    return out;
}

std::vector<std::vector<std::string>> StatementReplayer::PreviousValueRows(const std::string& time) const {
    std::vector<std::vector<std::string>> out;
    std::string cols;
    for (std::size_t i = 0; i < m_lastColumns.size(); ++i) {
        std::string n = m_lastColumns[i];
        std::string q;
        for (char ch : n) q += ch == '`' ? std::string("``") : std::string(1, ch);
        cols += (i ? ", `" : "`") + q + "`";
    }
    std::string table;
    for (char ch : m_lastTable) table += ch == '`' ? std::string("``") : std::string(1, ch);
    for (const auto& row : m_lastPrevious) {
        std::string values;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string lit = row[i].null ? std::string("NULL") : QuoteLiteral(row[i].text, false);
            values += (i ? ", " : "") + lit;
        }
        out.push_back({"PREVIOUS VALUE", time, "insert", m_lastTable,
                       "insert into `" + table + "` (" + cols + ") values (" + values + ")"});
    }
    return out;
}

void StatementReplayer::NoteRefusal(const std::string& what) {
    auto it = std::find_if(m_refusals.begin(), m_refusals.end(), [&](const auto& p) { return p.first == what; });
    if (it == m_refusals.end()) m_refusals.push_back({what, 1});
    else ++it->second;
}

void StatementReplayer::SetScratch(std::filesystem::path folder, std::function<void(const std::string&)> failed) {
    m_scratch = std::move(folder);
    m_scratchFailed = std::move(failed);
}

void StatementReplayer::ListChanged(bool binlogHalf, const void* head, const void* tail) {
    Half& h = binlogHalf ? m_bin : m_gen;
    h.head = head;
    h.tail = tail;
}

StatementRows StatementReplayer::Replay(const LoggedStatement& in, const ReplaySource& source,
                                        const RowListView& list) {
    const bool bin = in.binlogHalf;
    Half& h = bin ? m_bin : m_gen;
    StatementRows out;
    out.autoIncrement = in.autoIncrement;

    // The rows kept for this list: start afresh when the list was emptied or changed by someone else (rows
    // found in a list made elsewhere are taken as they stand)
    if (!h.Kept(list)) {
        h.table.SetScratchFolder(m_scratch);
        h.table.Define(CurrentDefinition(source, bin));
        h.defined = true;
        h.dropped = false;
        h.storeReported = false;
        h.taint.clear();
        h.nodes = 0;
        const std::size_t n = h.table.Definition().columns.size();
        if (list.forEachNode)
            list.forEachNode([&](const std::vector<std::string>& arr) {
                for (std::size_t i = 0; n && i + n <= arr.size(); i += n) {
                    std::vector<Cell> r;
                    for (std::size_t k = 0; k < n; ++k) r.push_back(Cell{arr[i + k], arr[i + k] == "NULL"});
                    const std::string refused = h.table.Load(std::move(r), h.nodes);
                    if (!refused.empty())
                        NoteRefusal(std::string(kRowRefusal) + " of table " + h.table.Definition().table +
                                    " in the row list not taken (" + refused + ")");
                }
                ++h.nodes;
            });
        // Until the owner says otherwise the list is the one just read
        h.head = list.head;
        h.tail = list.tail;
    }
    const std::string tableName = h.table.Definition().table;

    const std::string kw = ToLowerAscii(in.kind);
    auto finish = [&](bool addNode) {
        if (!h.table.StoreError().empty()) {
            // The rows kept for the table are lost: said once, as a failure of the run's output; each later
            // statement is refused without a line of its own
            if (h.storeReported) {
                out.refusalLine.clear();
            } else {
                h.storeReported = true;
                if (m_scratchFailed)
                    m_scratchFailed("Statement replay of table " + tableName + ": " + h.table.StoreError() +
                                    "; its rows from this statement on are not known, and what is written of them "
                                    "is not complete.");
            }
        }
        out.addNode = addNode;
        if (addNode) ++h.nodes;
        // The counter as the statement left it (an ALTER or TRUNCATE may have moved it back)
        if (out.applies) out.autoIncrement = h.table.AutoIncrement();
        return std::move(out);
    };
    const bool known = kw == "create" || kw == "insert" || kw == "replace" || kw == "delete" || kw == "update" ||
                       kw == "alter" || kw == "truncate" || kw == "drop" || kw == "rename" || kw == "load";
    if (!known) return finish(bin);
    out.applies = true;
    if (in.rolledBack && kw != "insert" && kw != "replace") {
        out.rowCounts.push_back(0);
        return finish(false);
    }

    // The statement as logged: taken again from the log when the log is open on it, so that the values keep
    // their own case and bytes whatever the caller did to the text. Where the caller's text is the log's bytes
    // (the passes hand them over as read), it is used as it is: a large statement is held once.
    std::string_view text = in.statement;
    std::string reread;
    {
        std::uint64_t off = 0;
        std::int64_t size = -1;
        if (bin && source.binTable && in.statementIndex >= 0) {
            const BinLogInfo& t = *source.binTable;
            const std::size_t i = static_cast<std::size_t>(in.statementIndex);
            if (i < t.m_arrEventOffsets.size() && i < t.m_arrEventSizes.size()) {
                off = t.m_arrEventOffsets[i];
                size = t.m_arrEventSizes[i];
            }
        } else if (!bin && source.genTable && in.statementIndex >= 0) {
            const GeneralLogInfo& t = *source.genTable;
            const std::size_t i = static_cast<std::size_t>(in.statementIndex);
            if (i < t.m_arrStatementOffsets.size() && i < t.m_arrStatementSizes.size()) {
                off = t.m_arrStatementOffsets[i];
                size = t.m_arrStatementSizes[i];
            }
        }
        // The text read there is used only when it is the statement given (letter case aside), so a log file
        // opened on another file, or an offset that is not the statement's, changes nothing
        ReadOnlyFile* log = in.log;
        if (size > 0 && static_cast<std::uint64_t>(size) <= kMaxStatementBytes && log && log->IsOpen() &&
            off < log->Size()) {
            const std::uint64_t keep = log->Tell();
            if (log->Seek(off) && !LogHolds(*log, static_cast<std::uint64_t>(size), in.statement) && log->Seek(off)) {
                reread = log->ReadString(static_cast<std::size_t>(size));
                if (SameStatementText(reread, in.statement)) text = reread;
            }
            log->Seek(keep);
        }
    }

    auto refuse = [&](const std::string& reason) {
        out.problem = reason;
        out.cannotTell = !ServerRefuses(reason);
        const std::string what = ToUpperAscii(kw == "replace" ? std::string("insert") : kw) + " of table " + tableName +
                                 (in.time.empty() ? std::string() : " at " + in.time);
        out.refusalLine = out.cannotTell
                              ? "Statement replay: the " + what + " is not replayed (" + reason +
                                    "); the table's rows after it may not be the server's."
                              : "Statement replay: the " + what + " is not applied (" + reason +
                                    "), as the server refused it; it changed no rows.";
        // A change the replay could not follow leaves the table's rows unknown from here on
        if (out.cannotTell && h.taint.empty())
            h.taint = "the " + what + " before it is not replayed (" + reason + ")";
    };
    // What the scan knows against the statement's rows, and the rows before it
    if (in.mark == genlog::mark::kChanged && h.taint.empty()) h.taint = genlog::MarkReason(in.mark);
    if (!h.taint.empty()) out.uncertain = "its table's rows are not all known: " + h.taint;
    if (in.mark == genlog::mark::kTrigger || in.mark == genlog::mark::kCascade) {
        out.uncertain = genlog::MarkReason(in.mark);
        if (in.mark == genlog::mark::kTrigger && h.taint.empty())
            h.taint = "a trigger of the table ran with a statement before it";
    }

    // The rows of a table the list dropped are gone: a later statement on its name met no table
    if (h.dropped) {
        refuse("the table was dropped before it");
        out.rowCounts.push_back(0);
        return finish(bin);
    }
    auto removedRows = [&](ReplayOutcome o) {
        const RowLayout layout(h.table.Definition(), ShownColumns(source, bin));
        for (const auto& r : o.removed)
            for (const Cell& c : layout.Apply(r)) {
                out.values.push_back(c.null ? std::string("NULL") : c.text);
                out.nulls.push_back(c.null ? 1 : 0);
            }
        out.rowCounts.push_back(o.counts.empty() ? 0 : o.counts.front());
    };
    if (kw == "truncate" || kw == "drop") {
        // Every row goes; a dropped table takes no statement after it
        removedRows(h.table.Truncate());
        if (kw == "drop" && !bin) h.dropped = true;
        return finish(bin);
    }
    if (kw == "rename") {
        out.rowCounts.push_back(0);
        return finish(bin);
    }
    StatementContext context;
    if (bin && !in.context.empty() && !DecodeContext(std::string(in.context), context)) {
        refuse("what the log holds beside it (its variables, seeds or insert id) is damaged");
        out.rowCounts.push_back(0);
        return finish(bin);
    }
    // A LOAD DATA of a binary log: its file's bytes came with it, and its rows are read from them
    SqlStatement loaded;
    if (kw == "load") {
        std::string why;
        if (!bin || !context.loadFileKnown) {
            refuse(bin && !context.problem.empty() ? "LOAD DATA: " + context.problem
                                                   : genlog::MarkReason(genlog::mark::kLoad));
            out.rowCounts.push_back(0);
            return finish(bin);
        }
        if (!LoadDataRows(text, context.loadFile, h.table.Definition().columns.size(), loaded, why)) {
            refuse("LOAD DATA: " + why);
            out.rowCounts.push_back(0);
            return finish(bin);
        }
    }
    if (kw == "create" && !bin && in.statementIndex > 0) {
        // A CREATE TABLE of a table that stands: IF NOT EXISTS changes nothing, a plain one is refused
        sql::TableDefinition def;
        std::string why;
        if (!sql::ParseCreateTableDefinition(text, def, why) || !def.ifNotExists)
            refuse("Table '" + tableName + "' already exists");
        out.rowCounts.push_back(0);
        return finish(false);
    }
    if (kw == "create") {
        // The log's own CREATE TABLE defines the columns its later statements meet
        sql::TableDefinition def;
        std::string why;
        if (sql::ParseCreateTableDefinition(text, def, why) && !def.columns.empty()) {
            const std::size_t nodes = h.nodes;
            const sql::TableDefinition current = CurrentDefinition(source, bin);
            for (ReplayColumn& c : def.columns) c.roundFraction = !current.columns.empty() && current.columns[0].roundFraction;
            GiveDefaultCollation(def, source.serverVersion ? *source.serverVersion : std::string());
            def.table = tableName.empty() ? def.table : tableName;
            h.table.Define(std::move(def));
            h.nodes = nodes;
        }
        out.rowCounts.push_back(1);
        return finish(false);
    }
    if (kw == "alter") {
        std::string db, table, why;
        std::vector<sql::AlterStep> steps;
        if (!sql::ParseAlterTable(text, db, table, steps, why)) {
            refuse(why);
        } else {
            for (sql::AlterStep& s : steps)
                if (s.kind == sql::AlterStep::Kind::AddColumn)
                    GiveDefaultCollation(s.column, source.serverVersion ? *source.serverVersion : std::string());
            ReplayOutcome o = h.table.Alter(steps);
            if (!o.problem.empty()) refuse(o.problem);
        }
        out.rowCounts.push_back(0);
        return finish(false);
    }

    SqlStatement st;
    std::string why;
    bool ok = true;
    if (kw == "load") st = std::move(loaded);
    else ok = ParseSqlStatement(text, st, why);
    st.clipValues = !in.strict;
    const SqlStatement::Kind want = kw == "insert" || kw == "replace" || kw == "load" ? SqlStatement::Kind::Insert
                                    : kw == "update"                  ? SqlStatement::Kind::Update
                                                                      : SqlStatement::Kind::Delete;
    if (ok && kw != "load" && (st.kind != want || st.replace != (kw == "replace"))) {
        ok = false;
        why = "its text is not a " + kw + " statement";
    }
    if (in.rolledBack) {
        // Taken back with its transaction: no rows, only the auto-increment values an INSERT used up
        if (ok) h.table.ApplyRolledBack(st, StatementTimeText(in.time), in.step);
        out.autoIncrement = h.table.AutoIncrement();
        out.rowCounts.push_back(0);
        return finish(false);
    }
    ReplayOutcome o;
    if (ok) {
        // The single-record pass of a binary log replays up to the selected statement: rows of its own node and
        // of later ones (the node of statement i is node i - 1, the CREATE TABLE being statement 0) are not seen
        const std::size_t hide = bin && in.recordPass && in.statementIndex >= 1
                                     ? static_cast<std::size_t>(in.statementIndex - 1) : SIZE_MAX;
        h.table.SetAutoIncrement(std::max(h.table.AutoIncrement(), in.autoIncrement));
        // The binary log says which auto-increment value the statement's first generated row took
        if (context.insertId && *context.insertId >= 1 && *context.insertId <= static_cast<std::uint64_t>(INT64_MAX))
            h.table.SetAutoIncrement(static_cast<std::int64_t>(*context.insertId) - 1);
        // A session that set its own time: NOW() is not the entry's time, so a statement that reads it cannot be told
        const std::string now = in.mark == genlog::mark::kTime ? std::string() : StatementTimeText(in.time);
        // The parsed statement is not needed after it: its values move into the rows instead of being copied
        h.table.SetContext(bin ? &context : nullptr);
        o = h.table.Apply(std::move(st), now, h.nodes, hide, in.stop, in.step);
        h.table.SetContext(nullptr);
        st = SqlStatement();
        if (in.mark == genlog::mark::kTime && o.problem == "the statement's time is not known")
            o.problem = genlog::MarkReason(in.mark);
        out.autoIncrement = h.table.AutoIncrement();
    } else {
        o.problem = why.empty() ? std::string("it is not understood") : why;
        o.counts = {0};
    }
    const bool insert = want == SqlStatement::Kind::Insert;
    if (insert) {
        // One row count entry per tuple (at least one for the statement)
        out.rowCounts.push_back(1);
        const std::size_t tuples = o.problem.empty() ? o.counts.size() : 0;
        for (std::size_t t = 1; t < tuples; ++t) out.rowCounts.push_back(1);
        out.furtherTuples = tuples > 1 ? tuples - 1 : 0;
    } else {
        out.rowCounts.push_back(o.problem.empty() && !o.counts.empty() ? o.counts.front() : 0);
    }
    if (!o.problem.empty()) {
        refuse(o.problem);
        return finish(bin);
    }

    const RowLayout layout(h.table.Definition(), ShownColumns(source, bin));
    // The outcome's rows are its own copies: their texts move into the result (a value can be large)
    auto put = [&](std::vector<Cell>& row, std::vector<std::string>& texts, std::vector<std::uint8_t>& flags) {
        std::vector<Cell> shown = layout.identity ? std::move(row) : layout.Apply(row);
        for (Cell& c : shown) {
            flags.push_back(c.null ? 1 : 0);
            texts.push_back(c.null ? std::string("NULL") : std::move(c.text));
        }
    };
    if (insert) {
        // The rows written, then the rows an ON DUPLICATE KEY UPDATE changed, as they are now
        const bool wrote = !o.inserted.empty() || !o.newImages.empty();
        for (auto& r : o.inserted) put(r, out.values, out.nulls);
        for (auto& r : o.newImages) put(r, out.values, out.nulls);
        return finish(bin || wrote);
    }
    if (kw == "delete") {
        for (auto& r : o.removed) put(r, out.values, out.nulls);
        return finish(bin);
    }
    out.update = true;
    m_lastPrevious.clear();
    m_lastTable = tableName;
    m_lastColumns = ShownColumns(source, bin);
    if (m_lastColumns.empty())
        for (const auto& c : h.table.Definition().columns) m_lastColumns.push_back(c.name);
    const bool changed = !o.newImages.empty();
    for (std::size_t m = 0; m < o.previous.size(); ++m) {
        m_lastPrevious.push_back(layout.Apply(o.previous[m]));
        put(o.previous[m], out.values, out.nulls);
        put(o.newImages[m], out.newValues, out.newNulls);
    }
    return finish(bin || changed);
}

namespace {

// Why an expression needs what only a binary log writes beside its statement (a user variable's value, RAND()'s
// seeds, LAST_INSERT_ID(), UNIX_TIMESTAMP()), or "".
std::string NeedsLoggedContext(const SqlExpr& e, int depth = 0) {
    if (depth > 400) return {};
    switch (e.kind) {
        case SqlExpr::Kind::UserVar: return "it uses a variable";
        case SqlExpr::Kind::Rand:
        case SqlExpr::Kind::LastInsertId:
        case SqlExpr::Kind::UnixTime: return "it calls the function " + e.name;
        default: break;
    }
    for (const SqlExpr& a : e.args)
        if (std::string why = NeedsLoggedContext(a, depth + 1); !why.empty()) return why;
    return {};
}

std::string NeedsLoggedContext(const SqlStatement& st) {
    std::string why;
    auto check = [&](const SqlExpr& e) {
        if (why.empty()) why = NeedsLoggedContext(e);
    };
    for (const auto& row : st.rows)
        for (const SqlExpr& e : row) check(e);
    for (const auto& a : st.assignments) check(a.value);
    for (const auto& a : st.onDuplicate) check(a.value);
    if (st.where) check(*st.where);
    for (const auto& o : st.orderBy) check(o.by);
    if (st.select) {
        for (const SqlExpr& e : st.select->items) check(e);
        if (st.select->where) check(*st.select->where);
        for (const auto& o : st.select->orderBy) check(o.by);
    }
    return why;
}

}  // namespace

std::string WhyNotReplayable(std::string_view statement) {
    if (genlog::StatementKindWord(statement) == "load") return genlog::MarkReason(genlog::mark::kLoad);
    SqlStatement st;
    std::string why;
    // (a general log, which this is asked of, holds no values of variables, seeds or insert ids)
    if (ParseSqlStatement(statement, st, why)) return NeedsLoggedContext(st);
    if (ServerRefuses(why)) return {};
    return why.empty() ? std::string("it is not understood") : why;
}

// ---------------------------------------------------------------- the value normaliser

namespace {

std::string Normalised(const ReplayColumn& c, const std::string& value) {
    if (value == "NULL") return value;
    Cell out;
    std::string why;
    if (!StoreValue(c, SqlValue::Str(value), out, why)) return value;
    return out.null ? std::string("NULL") : out.text;
}

}  // namespace

std::string NormaliseBinlogValue(const BinColumnInfo& column, const std::string& value) {
    return Normalised(FromBinColumn(column), value);
}

std::string NormaliseGeneralLogValue(const std::string& type, const std::string& length, const std::string& value) {
    ReplayColumn c;
    c.type = ToLowerAscii(type);
    ApplyLengthText(c, length);
    return Normalised(c, value);
}

std::string NormaliseGeneralLogColumnValue(const GeneralLogInfo& table, int index, const MembersFn& members,
                                           const std::string& value) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.m_arrColumnTypes.size()) return value;
    const std::size_t i = static_cast<std::size_t>(index);
    ReplayColumn c;
    c.name = i < table.m_arrColumnNames.size() ? table.m_arrColumnNames[i] : std::string();
    c.type = ToLowerAscii(table.m_arrColumnTypes[i]);
    if (i < table.m_arrColumnLengths.size()) ApplyLengthText(c, table.m_arrColumnLengths[i]);
    if (members) c.members = members(table, c.name);
    return Normalised(c, value);
}

}  // namespace velquor::replay

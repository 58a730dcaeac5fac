// A binary-log table in the server: its CREATE TABLE text from the loaded definition, the re-declared binary
// columns, and its rows, which the table's pass saves (BinlogTablePass::SaveToServer): each decoded row of its
// rows events as INSERTs with bound values, and the rows each replayed statement gives.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/binlog/BinlogTablePass.h"
#include "app/EngineCore.h"
#include "app/EnginePassPart.h"
#include "output/EngineSavePart.h"
#include "output/RowBatchWriter.h"
#include "output/ServerConnection.h"
#include "binlog/BinLogInfo.h"
#include "binlog/BinlogFormat.h"
#include "binlog/BinlogValues.h"
#include "output/SaveSqlWords.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

namespace velquor {

namespace {

using savesql::DeclaredWithoutSize;
using savesql::IsNumberLiteral;
using savesql::KnownTypeWord;
using savesql::Literal;
using savesql::NumberBindsAsText;
using savesql::OneOf;

// Fractional-second digits of a time column: what its rows events carry, else its definition.
unsigned FractionDigits(const BinColumnInfo& c) {
    using namespace binlog;
    if (c.m_byBinlogType == kTypeTime2 || c.m_byBinlogType == kTypeDateTime2 || c.m_byBinlogType == kTypeTimestamp2)
        return std::min<unsigned>(c.m_nBinlogMeta, 6);
    if (c.m_nScale >= 1 && c.m_nScale <= 6) return c.m_nScale;  // a .frm definition keeps them as the scale
    if (c.m_nLength >= 1 && c.m_nLength <= 6) return c.m_nLength;
    return 0;
}

// The size part of a column definition, followed by its space.
std::string SizePart(const BinColumnInfo& c, std::string& type) {
    const std::string len = std::to_string(c.m_nLength);
    if (type == "enum" || type == "set") {
        // Member texts are always written as literals, whatever reader gave them.
        if (c.m_arrValues.empty()) return "('') ";
        std::string s = "(";
        for (std::size_t i = 0; i < c.m_arrValues.size(); ++i) s += (i ? "," : "") + QuoteLiteral(c.m_arrValues[i]);
        return s + ") ";
    }
    if (OneOf(type, {"time", "datetime", "timestamp"})) {
        unsigned fsp = FractionDigits(c);
        return fsp ? "(" + std::to_string(fsp) + ") " : " ";
    }
    if (DeclaredWithoutSize(type)) return " ";
    if (type == "double" || type == "float") {
        // Values of a DOUBLE column kept in a FLOAT column would lose digits.
        if (type == "float" && c.m_byBinlogType == binlog::kTypeDouble) type = "double";
        // Only fixed decimals are declared: FLOAT(12,0) would round every value to a whole number.
        if (c.m_nScale > 0 && c.m_nLength >= c.m_nScale && c.m_nLength <= 255)
            return "(" + len + "," + std::to_string(c.m_nScale) + ") ";
        return " ";
    }
    if (type == "char") return "(" + std::to_string(c.m_nLength > 255 ? c.m_nLength / 3 : c.m_nLength) + ") ";
    if (type == "decimal") {
        // The declared precision and scale: as the rows events carry them, else the definition's (a server
        // takes up to 65 digits, 30 of them after the point)
        unsigned p = c.m_nLength, scale = c.m_nScale;
        if (c.m_byBinlogType == binlog::kTypeNewDecimal && (c.m_nBinlogMeta >> 8) >= 1) {
            p = c.m_nBinlogMeta >> 8;
            scale = c.m_nBinlogMeta & 0xFF;
        }
        if (p == 0) p = 10;
        p = std::min(p, 65u);
        scale = std::min({scale, 30u, p});
        return "(" + std::to_string(p) + "," + std::to_string(scale) + ") ";
    }
    // A length a definition did not give is left to the server (varchar and varbinary always carry theirs).
    if (c.m_nLength == 0 && !OneOf(type, {"varchar", "varbinary", "binary"})) return " ";
    return "(" + len + ") ";
}

bool IsNumericType(const std::string& t) {
    return OneOf(t, {"tinyint", "smallint", "mediumint", "int", "bigint", "decimal", "float", "double"});
}

std::string NullText(const BinColumnInfo& c) { return EqualsNoCase(c.m_strNull, "not null") ? "NOT NULL" : "NULL"; }

// The default of a binary column declared again: the definition's NULL of a nullable column is no four-byte
// string, and bytes that are no text go as a hexadecimal literal.
std::string BinaryDefault(const BinColumnInfo& c) {
    if (NullText(c) == "NULL" && c.m_strDefault == "NULL") return "NULL";
    return Literal(c.m_strDefault);
}

// The text of a literal SqlQuote wrote, without its quotes and escapes.
std::string Unquote(const std::string& sql) {
    std::string out;
    for (std::size_t i = 1; i + 1 < sql.size(); ++i) {
        char ch = sql[i];
        if (ch == '\\' && i + 2 < sql.size()) {
            char e = sql[++i];
            switch (e) {
                case '0': ch = '\0'; break;
                case 'n': ch = '\n'; break;
                case 'r': ch = '\r'; break;
                case 'Z': ch = '\x1a'; break;
                default: ch = e;
            }
        }
        out += ch;
    }
    return out;
}

// How one value goes into the statement: its text there, and its parameter when it has one. NULL and the numbers
// of a numeric column are bound too, so that the rows of a table share one statement text.
std::string ValuePiece(const BinValue& v, bool numericColumn, std::vector<DbParam>& params) {
    auto bind = [&](DbParam p) {
        if (p.m_kind != DbParam::Kind::Null && p.m_bytes.empty()) return std::string("''");
        params.push_back(std::move(p));
        return std::string("?");
    };
    if (v.m_bNull || v.m_strSql == "NULL") return bind(DbParam::Null());
    if (v.m_bBinary) return bind(DbParam::Binary(v.m_strBytes));
    const std::string& sql = v.m_strSql;
    if (sql.size() >= 2 && sql.front() == '\'' && sql.back() == '\'') return bind(DbParam::Text(Unquote(sql)));
    if (IsNumberLiteral(sql)) return numericColumn ? bind(DbParam::Text(sql)) : sql;
    return bind(DbParam::Text(v.m_strText));
}

// The date key MM/DD/YYYY of a time text "YYYY-MM-DD  HH:MM:SS"; "" without a blank.
std::string DateKey(const std::string& timeText) {
    std::size_t blank = timeText.find(' ');
    if (blank == std::string::npos) return {};
    std::string date = timeText.substr(0, blank);
    std::size_t a = date.find('-');
    if (a == std::string::npos) return {};
    std::size_t b = date.find('-', a + 1);
    std::string month = b == std::string::npos ? date.substr(a + 1) : date.substr(a + 1, b - a - 1);
    std::string day = b == std::string::npos ? std::string() : date.substr(b + 1);
    return month + "/" + day + "/" + date.substr(0, a);
}

bool InDateRange(const RunRequest& r, const std::string& timeText) {
    std::string key = DateKey(timeText);
    if (key.empty() || !r.dateFilter) return true;
    return CompareDateStrings(key, r.dateFrom) >= 0 && CompareDateStrings(key, r.dateTo) <= 0;
}

bool KindSelected(const RunRequest& r, const std::string& kind) {
    return (EqualsNoCase(kind, "insert") && r.inserts) || (EqualsNoCase(kind, "delete") && r.deletes) ||
           (EqualsNoCase(kind, "update") && r.updates);
}


// A column's definition in the saved table, declared `nullText`; empty for a type no server knows.
std::string ColumnDefinitionText(const BinColumnInfo& c, const std::string& nullText) {
    std::string type = ToLowerAscii(c.m_strType);
    if (!KnownTypeWord(type)) return {};
    std::string size = SizePart(c, type);
    std::string def = QuoteIdentifier(c.m_strName) + " " + type + size;
    // The logged values of an unsigned column do not fit a signed one.
    if (IsNumericType(type) && ToLowerAscii(c.m_strAttr).find("unsigned") != std::string::npos) def += "unsigned ";
    return def + nullText + " ";
}

}  // namespace

std::string EngineSavePart::BuildBinlogCreateTableText(const std::string& database, const BinLogInfo& table,
                                                       std::string* why) {
    std::string text = "create table " + QuoteIdentifier(database) + "." + QuoteIdentifier(table.m_strTable) + "(";
    bool first = true;
    for (const BinColumnInfo* c = table.m_pFirstColumn; c; c = c->m_pNext) {
        if (c->m_strName.empty()) continue;
        const std::string def = ColumnDefinitionText(*c, NullText(*c));
        if (def.empty()) {
            if (why) *why = "the column " + c->m_strName + " has the type \"" + c->m_strType + "\", which is no MySQL type";
            return {};
        }
        text += (first ? "" : ",") + def;
        first = false;
    }
    return text;
}

void EngineSavePart::ModifyBinlogBinaryColumns(const std::string& database, const BinLogInfo& table) {
    const std::string target = QuoteIdentifier(database) + "." + QuoteIdentifier(table.m_strTable);
    for (const BinColumnInfo* c = table.m_pFirstColumn; c && !m_server.Stopped(); c = c->m_pNext) {
        if (c->m_strName.empty()) continue;
        std::string type = ToLowerAscii(c->m_strType);
        if (type == "binary" || type == "varbinary") {
            ExecuteServerStatement("alter table " + target + " modify " + QuoteIdentifier(c->m_strName) + " " + type +
                                   "(" + std::to_string(c->m_nLength) + ") " + NullText(*c) + " default " +
                                   BinaryDefault(*c));
        } else if (type == "tinyblob") {
            ExecuteServerStatement("alter table " + target + " modify " + QuoteIdentifier(c->m_strName) + " " + type +
                                   " " + NullText(*c));
        }
    }
}

namespace {

// Whether column c's value goes into a row's INSERT: a named column whose value the row image holds.
// An ENUM or SET number whose members are not known would name a member of the saved table's definition, which
// need not be the one it named when it was written: it is left out as an absent one is.
bool Inserted(const BinColumnInfo* c, const BinValue& v);

// A column a partial row image leaves out takes the default value its definition gives, as the server gave it
// (the saved table declares no defaults); one without a value default is left out.
bool TakesDefault(const BinColumnInfo* c, const BinValue& v) {
    return c && !v.m_bPresent && !v.m_bOutsideShape && c->m_byDefaultKind == kDefaultValue;
}

bool Inserted(const BinColumnInfo* c, const BinValue& v) {
    return c && !c->m_strName.empty() && ((v.m_bPresent && !v.m_bMemberUnknown) || TakesDefault(c, v));
}

// The value a column of a row gets: its own, or the default a partial image leaves it to.
const BinValue& SavedValue(const BinColumnInfo* c, const BinValue& v, BinValue& room) {
    if (v.m_bPresent) return v;
    room = BinValue();
    if (EqualsNoCase(c->m_strCharset, "binary") || OneOf(ToLowerAscii(c->m_strType), {"binary", "varbinary"})) {
        room.m_bBinary = true;
        room.m_strBytes = c->m_strDefault;
    } else {
        room.m_strText = c->m_strDefault;
        room.m_strSql = QuoteLiteral(c->m_strDefault);
    }
    return room;
}

// Whether a saved image leaves out a value it holds, or one its event's image left out.
bool LeavesOut(const std::vector<BinValue>& values) {
    return std::any_of(values.begin(), values.end(), [](const BinValue& v) { return v.m_bMemberUnknown; });
}

// The head of a row INSERT naming `names` (quoted already, joined by " , ").
std::string RowHeadText(const std::string& database, const std::string& table, const std::string& names) {
    return "insert into " + QuoteIdentifier(database) + "." + QuoteIdentifier(table) + "( " + names + " ) " +
           " values  ";
}

// The tuple of a row INSERT, "( v , v ... ) ", of the values of the inserted columns; numbersAsText: for each
// of them, whether it binds its numbers as text.
std::string RowTupleText(const std::vector<BinColumnInfo*>& columns, const std::vector<BinValue>& values,
                         const std::vector<std::uint8_t>& numbersAsText, std::vector<DbParam>& params) {
    std::string tuple = "( ";
    std::size_t k = 0;
    BinValue room;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!Inserted(columns[i], values[i])) continue;
        if (k) tuple += " , ";
        tuple += ValuePiece(SavedValue(columns[i], values[i], room), k < numbersAsText.size() && numbersAsText[k],
                            params);
        ++k;
    }
    tuple += " ) ";
    return tuple;
}

}  // namespace

std::string EngineSavePart::BuildBinlogRowInsert(const std::string& database, const std::string& table,
                                                 const std::vector<BinColumnInfo*>& columns,
                                                 const std::vector<BinValue>& values, std::vector<DbParam>& params) {
    params.clear();
    if (values.size() != columns.size()) return {};
    std::string names;
    std::vector<std::uint8_t> numbersAsText;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!Inserted(columns[i], values[i])) continue;
        names += (names.empty() ? "" : " , ") + QuoteIdentifier(columns[i]->m_strName);
        numbersAsText.push_back(NumberBindsAsText(ToLowerAscii(columns[i]->m_strType)));
    }
    return RowHeadText(database, table, names) + RowTupleText(columns, values, numbersAsText, params);
}

bool BinlogTablePass::SaveImageToServer(const BinlogServerTarget& target, const std::vector<BinValue>& values) {
    const std::vector<BinColumnInfo*>& columns = m_table.m_arrColumns;
    std::vector<DbParam> params;
    if (values.size() != columns.size()) {
        DbError error;
        error.m_strMessage = "The row does not fit the table";
        error.m_strDescription =
            Format("The row holds %zu values, the table has %zu columns.", values.size(), columns.size());
        target.server.SetLastError(error);
        return target.rows.SaveRow(std::string(), params);
    }
    DeclareLeftOutColumnsNull(target, values);
    const RowHead& head = RowHeadOf(target, values);
    std::string tuple = RowTupleText(columns, values, head.numbersAsText, params);
    return target.rows.SaveRowParts(head.text, std::move(tuple), params);
}

void BinlogTablePass::DeclareLeftOutColumnsNull(const BinlogServerTarget& target, const std::vector<BinValue>& values) {
    // A NOT NULL column that a row leaves out (an image's absent column without a value default, or an ENUM or SET
    // number whose members are not known) would have the server refuse the row, or give it the type's own default
    // as if the log held it: the saved table declares it NULL, once, so that the row is saved with no value there.
    // Such rows are counted as doubtful.
    const std::vector<BinColumnInfo*>& columns = m_table.m_arrColumns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const BinColumnInfo* c = columns[i];
        if (!c || c->m_strName.empty() || Inserted(c, values[i]) || NullText(*c) != "NOT NULL") continue;
        if (!m_columnsDeclaredNull.insert(c).second) continue;
        const std::string def = ColumnDefinitionText(*c, "NULL");
        if (def.empty()) continue;
        // The statement ends a transaction on the server: the rows queued before it are sent and committed first,
        // so that what is counted as saved is what the table holds.
        const bool batch = target.rows.BatchOpen();
        if (batch) target.rows.End();
        const std::string table = target.database + "." + target.table;
        if (target.server.Execute("alter table " + QuoteIdentifier(target.database) + "." +
                                  QuoteIdentifier(target.table) + " modify " + def))
            m_sink.Log("The column " + c->m_strName + " of the saved table " + table +
                       " is declared NULL: rows whose image leaves it out have no value for it in the log, and it "
                       "has no default");
        else
            m_sink.Log("The column " + c->m_strName + " of the saved table " + table +
                       " could not be declared NULL, so rows whose image leaves it out may be refused. " +
                       ServerConnection::ErrorDescription(target.server.LastError()));
        if (batch) target.rows.Begin(target.database, target.table);
    }
}

const BinlogTablePass::RowHead& BinlogTablePass::RowHeadOf(const BinlogServerTarget& target,
                                                          const std::vector<BinValue>& values) {
    const std::vector<BinColumnInfo*>& columns = m_table.m_arrColumns;
    RowHead& h = m_rowHead;
    // The same head when the row holds values of the same columns as the row before
    bool same = h.text != nullptr;
    std::size_t k = 0;
    for (std::size_t i = 0; i < columns.size() && same; ++i) {
        if (!Inserted(columns[i], values[i])) continue;
        same = k < h.columns.size() && h.columns[k] == columns[i];
        ++k;
    }
    if (same && k == h.columns.size()) return h;
    h = RowHead();
    std::string names;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const BinColumnInfo* c = columns[i];
        if (!Inserted(c, values[i])) continue;
        names += (names.empty() ? "" : " , ") + QuoteIdentifier(c->m_strName);
        h.columns.push_back(c);
        h.numbersAsText.push_back(NumberBindsAsText(ToLowerAscii(c->m_strType)));
    }
    h.text = std::make_shared<const std::string>(RowHeadText(target.database, target.table, names));
    return h;
}

BinlogServerSaveResult BinlogTablePass::SaveToServer(const BinlogServerTarget& target) {
    const BinLogInfo& t = m_table;
    BinlogServerSaveResult result;
    m_rowHead = RowHead();
    m_columnsDeclaredNull.clear();
    ClearDecodedRows();
    std::vector<std::string> names, types;
    for (const BinColumnInfo* c : t.m_arrColumns) {
        names.push_back(c ? c->m_strName : std::string());
        types.push_back(c ? c->m_strType : std::string());
    }
    // The rows go in batches into the table made for them.
    target.rows.Begin(target.database, target.table);
    m_progress.Begin(m_sink, m_readers.eventCount);
    // No statement texts: the rows are saved from their values
    const binlog::RowsContext context{&t, t.m_strDatabase, t.m_strTable, false, m_readers.stop, false, false};
    // The table's logged statements are replayed from its first one, in log order, whatever the filters let
    // through: the rows of the ones saved depend on those before them.
    BinlogStatementReplay* replay = m_readers.replay;
    bool replaying = false;
    if (replay && !m_readers.eventCount) replay->Start(std::string());
    int suspectRows = 0;  // rows handed to the save from events that failed their checksum
    m_undone = UndoneCounts();
    std::size_t seen = 0;  // events taken from the store and handled
    TableResult& outcome = m_sink.Result();
    binlog::TableEvent ev;
    while (m_readers.events.Next(ev, m_readers.stop)) {
        if (!replaying) {
            if (replay) replay->Start(EnginePassPart::PassBinlogServerVersion(ev.file));
            replaying = true;
        }
        m_progress.Step();
        // After a connection lost for good the rows are still read, so that the writer counts them as not saved.
        if (m_sink.Stopped()) break;
        ++seen;
        // Work the server did not keep is neither saved nor replayed
        if (ev.Undone() && CountUndone(ev)) continue;
        // Each event in its own format, as the store recorded it; the first is the CREATE TABLE otherwise.
        const bool rows = EqualsNoCase(ev.format, "ROW");
        if (!rows && !EqualsNoCase(ev.format, "STATEMENT")) continue;
        if (!OpenEvent(ev)) continue;
        if (rows) {
            ClearDecodedRows();
            const std::string time = DecodeRowsEvent(context);
            const bool inRange = InDateRange(m_request, time);
            std::int64_t handed = 0;  // images handed to the writer
            for (std::size_t k = 0; k < m_statements.size(); ++k) {
                const binlog::DecodedStatement& s = m_statements[k];
                if (m_sink.Stopped()) {
                    outcome.LeaveOut(static_cast<std::int64_t>(m_statements.size() - k),
                                     "rows the save was stopped before", BinlogEventPlace(ev));
                    break;
                }
                if (!s.full || !inRange || !KindSelected(m_request, s.kind)) continue;
                // The row after the update first, then the row it replaced, as the Data View shows them.
                const BinDecodedRow& row = *s.full;
                if (!row.m_arrValues.empty()) handed += SaveImageToServer(target, row.m_arrValues);
                if (EqualsNoCase(row.m_strKind, "update") && !row.m_arrBefore.empty())
                    handed += SaveImageToServer(target, row.m_arrBefore);
                suspectRows += ev.suspect;
                m_partialRows += s.partial;
                result.rowsDoubtful += s.partial || LeavesOut(row.m_arrValues) || LeavesOut(row.m_arrBefore);
            }
            if (ev.suspect)
                outcome.Doubt(handed, "rows from events whose checksum does not match their bytes", BinlogEventPlace(ev));
            ClearDecodedRows();
        } else {
            // A logged statement: the rows its replay gives, read as logged and never executed.
            std::string raw;
            const std::string text = ReadStatementText(static_cast<std::uint64_t>(std::max(ev.size, 0)), &raw);
            const std::string word = EnginePassPart::PassKindWord(text);
            // A LOAD DATA's and a REPLACE's rows are inserted rows, as the file save writes them
            const std::string rowKind = word == "load" || word == "replace" ? std::string("insert") : word;
            // (a LOAD DATA is replayed from its file's bytes, which the log holds beside it)
            ReplayResult rows;
            const bool replayed = replay && !text.empty();
            if (replayed)
                rows = replay->Replay(EnginePassPart::PassLoggedBytes(text, raw), word, static_cast<int>(ev.index),
                                      ev.time, ev.context);
            const bool applied = replayed && rows.Applied();
            if (KindSelected(m_request, rowKind) && InDateRange(m_request, ev.time)) {
                suspectRows += ev.suspect && applied;
                // Which values are NULL goes with them, so that a text 'NULL' is saved as that text.
                if (applied) {
                    const int saved = EngineSavePart::SaveReplayedRowsInto(
                        target.server, target.rows, target.database, target.table, rowKind, names, types, rows.values,
                        rows.newValues, &rows.nulls, &rows.newNulls);
                    if (ev.suspect)
                        outcome.Doubt(saved, "rows from events whose checksum does not match their bytes",
                                      BinlogEventPlace(ev));
                    if (!rows.uncertain.empty())
                        outcome.Doubt(saved, "rows of replayed statements that may not be the server's",
                                      BinlogEventPlace(ev) + ": " + rows.uncertain);
                } else {
                    ++result.statementsNotSaved;
                }
            }
        }
    }
    result.stopped = m_sink.Stopped() || m_readers.stop.load() != 0;
    result.undoneLeftOut = m_undone.Total();
    LogUndone(true);
    // What a Stop kept the save from: every event of the table not taken yet.
    if (result.stopped && seen < m_readers.eventCount)
        outcome.LeaveOut(static_cast<std::int64_t>(m_readers.eventCount - seen), "logged events the save was stopped before");
    m_readers.log.Close();
    target.rows.End();
    if (suspectRows)
        m_sink.Log(Format("%d of the records saved of the table %s.%s come from events whose checksum does not "
                          "match their bytes (marked \"(checksum failed)\" in the list)", suspectRows,
                          t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    SayPartialRows("the save leaves those columns to their defaults");
    ClearDecodedRows();
    m_sink.ProgressFinish();
    return result;
}

}  // namespace velquor

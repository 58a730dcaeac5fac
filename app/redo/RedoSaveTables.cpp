// Redo-log tables in the server: the redo kind of the save loop (one new database per logged database, its
// checked tables created without keys, the per-table pass inserting each table's rows), the CREATE TABLE text of a
// redo table from its column records, and the re-declared binary columns.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/EngineCore.h"
#include "app/redo/RedoTablePass.h"
#include "app/TablePassSink.h"
#include "app/VelquorApp.h"
#include "output/EngineSavePart.h"
#include "output/SaveSqlWords.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

namespace velquor {

namespace {

using savesql::IsNumberLiteral;
using savesql::KnownTypeWord;
using savesql::kDatabaseLine;
using savesql::kRule;
using savesql::kSavingTable;
using savesql::kTableFailed;
using savesql::kTotalColumns;
using savesql::Literal;
using savesql::OneOf;

using savesql::DeclaredWithoutSize;
using savesql::IsGeometryType;

// The type codes whose default is written as a string literal.
bool QuotedDefaultCode(std::uint8_t code, int serverVersion) {
    static const std::set<int> five = {7, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 22, 23, 29, 161, 247, 248, 253, 254};
    static const std::set<int> other = {14, 15, 16, 18, 19, 20, 22, 23, 29, 161};
    return serverVersion == 5 ? five.count(code) != 0 : other.count(code) != 0;
}

// CURRENT_TIMESTAMP, CURRENT_TIMESTAMP(n), or a bit literal b'0101': the expressions a definition keeps as they
// stand. Anything else read from a definition goes into a statement as a literal.
bool IsDefaultExpression(const std::string& d) {
    const std::string u = ToUpperAscii(d);
    if (u == "CURRENT_TIMESTAMP") return true;
    if (u.size() == 20 && u.compare(0, 18, "CURRENT_TIMESTAMP(") == 0 && u[18] >= '0' && u[18] <= '6' && u[19] == ')')
        return true;
    if (d.size() >= 3 && (d[0] == 'b' || d[0] == 'B') && d[1] == '\'' && d.back() == '\'') {
        for (std::size_t i = 2; i + 1 < d.size(); ++i)
            if (d[i] != '0' && d[i] != '1') return false;
        return true;
    }
    return false;
}

// Written as a number, NULL or an expression, or else as a literal.
std::string Bare(const std::string& d) {
    if (IsNumberLiteral(d) || EqualsNoCase(d, "NULL") || IsDefaultExpression(d)) return d;
    return Literal(d);
}

std::string NullText(const ColumnInfo& c) { return EqualsNoCase(c.m_strNull, "not null") ? "NOT NULL" : "NULL"; }

// Fractional-second digits of a temporal column: the definition's scale (a .frm keeps them there), or on the
// MySQL 8.0 side its length.
unsigned FractionDigits(const ColumnInfo& c, int serverVersion) {
    if (c.m_nScale >= 1 && c.m_nScale <= 6) return c.m_nScale;
    if (serverVersion == 8 && c.m_nLength >= 1 && c.m_nLength <= 6) return c.m_nLength;
    return 0;
}

// The stored defaults that are replaced by fixed ones (and kept replaced in the column record).
void ReplaceDefault(ColumnInfo& c, const std::string& type, int serverVersion) {
    std::string& d = c.m_strDefault;
    if (type == "mediumint" && d == "16777215") d = "0";
    if (type == "smallint" && d == "65534") d = "0";
    if (type == "tinyint" && (d == "255" || d == "128")) d = "127";
    if (type == "int" && d == "16777216") d = "0";
    if (d == "--2147483648") d = "0";
    if (type == "datetime" && serverVersion == 5) d = "0000-00-00 00:00:00";
    if (type == "timestamp" && serverVersion == 5) d = "CURRENT_TIMESTAMP";
    if (type == "decimal") d = "0.0";
}

std::string DefaultClause(ColumnInfo& c, const std::string& type, int serverVersion) {
    if (c.m_strDefault.empty()) return {};
    ReplaceDefault(c, type, serverVersion);
    const std::string& d = c.m_strDefault;
    const bool isNullKeyword = EqualsNoCase(d, "NULL") && c.m_byDefaultKind != kDefaultValue;
    if (QuotedDefaultCode(c.m_byType, serverVersion) && !isNullKeyword) {
        std::size_t spaces = 0;
        for (char ch : d) spaces += ch == ' ';
        if (spaces + 1 < d.size()) {
            const bool bare = (serverVersion == 5 && type == "timestamp") ||
                              (serverVersion != 5 && EqualsNoCase(d, "CURRENT_TIMESTAMP")) || IsDefaultExpression(d);
            return " default " + (bare && IsDefaultExpression(d) ? d : Literal(d));
        }
        if (type == "enum") return " default " + Literal(d);
        // A default of one character (or none) on a text or binary column is an empty one; on a column of another
        // type an empty literal is no value, so it keeps its own.
        if (OneOf(type, {"char", "varchar", "binary", "varbinary", "set"})) return " default ''";
        return " default " + Bare(d);
    }
    if (!EqualsNoCase(c.m_strNull, "null") && isNullKeyword && c.m_bAutoIncrement) return {};
    return " default " + (isNullKeyword ? std::string("NULL") : Bare(d));
}

// The position of a table in the save's selection (the tree item the save reports), or -1.
int SelectionIndex(const std::vector<StructTableSel>& sel, const TableInfo& t) {
    for (std::size_t i = 0; i < sel.size(); ++i)
        if (EqualsNoCase(sel[i].m_strTable, t.m_strTable) && EqualsNoCase(sel[i].m_strDatabase, t.m_strDatabase))
            return static_cast<int>(i);
    return -1;
}

// The "Description" part of an error text.
std::string DescriptionOf(const DbError& e) {
    std::string text = EngineSavePart::FormatComError(e);
    const std::size_t at = text.find("Description");
    if (at != std::string::npos) text = text.substr(at);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The per-table pass of one redo table of the save, under the save's request, as the per-table dispatch runs it.
RedoPassResult RunRedoTable(const RedoServerSaveParts& parts, const RunRequest& request, int index) {
    const RedoPassResult read =
        RedoTablePass::RecoverTables(request, parts.app.m_arrTables, index, parts.readers, parts.state, parts.sink);
    parts.core.Notify(WM_UPDATE_RECORD_COUNT, 0, 0);  // the rows the server took, which the row writer counted
    parts.sink.ProgressFinish();
    return read;
}

}  // namespace

std::string RedoCreateTableText(TableInfo& table, const std::string& database, int version, std::string* why) {
    std::string text = "create table " + (database.empty() ? std::string() : QuoteIdentifier(database) + ".") +
                       QuoteIdentifier(table.m_strTable) + "(";
    bool first = true;
    for (ColumnInfo* c = table.m_pFirstColumn; c; c = c->m_pNext) {
        if (c->m_strName.empty()) continue;
        const std::string type = ToLowerAscii(c->m_strType);
        if (!KnownTypeWord(type)) {
            if (why) *why = "the column " + c->m_strName + " has the type \"" + c->m_strType + "\", which is no MySQL type";
            return {};
        }
        std::string def = QuoteIdentifier(c->m_strName) + " " + c->m_strType;
        if (type == "enum" || type == "set") {
            // Members are always written as literals, whatever reader gave them
            if (c->m_arrValues.empty()) {
                def += "('') ";
            } else {
                def += "(";
                for (std::size_t i = 0; i < c->m_arrValues.size(); ++i) def += (i ? "," : "") + Literal(c->m_arrValues[i]);
                def += ") ";
            }
        } else if (OneOf(type, {"time", "datetime", "timestamp"})) {
            // The fractional seconds of the logged values need the column's own precision to be kept
            const unsigned fsp = FractionDigits(*c, version);
            def += fsp ? "(" + std::to_string(fsp) + ") " : " ";
        } else if (DeclaredWithoutSize(type)) {
            def += " ";
        } else if (type == "double" || type == "float") {
            const std::uint8_t pack = c->m_byPackFlagHigh;
            if (pack == 0x1F || pack == 0x5F || pack == 0x9F)
                def += " ";
            else
                def += "(" + std::to_string(c->m_nLength) + "," + std::to_string(c->m_nScale) + ") ";
        } else if (type == "char" || type == "varchar") {
            def += "(" + std::to_string(c->m_nLength) + ") ";
        } else {
            def += "(" + std::to_string(c->m_nLength);
            if (type == "decimal") def += "," + std::to_string(c->m_nScale);
            def += ") ";
        }
        const std::string attr = ToLowerAscii(c->m_strAttr);
        if (attr == "unsigned" || attr == "unsigned zerofill") def += attr + " ";
        if (IsGeometryType(type))
            def += "null";
        else if (!EqualsNoCase(c->m_strNull, "null"))
            def += "NOT NULL";
        def += " ";
        def += DefaultClause(*c, type, version);
        if (c->m_byCharset != 0 && table.m_nFrmVersion > 9) def += " COMMENT  " + Literal(c->m_strComment);
        if (!c->m_strComment.empty() && version == 8) def += " COMMENT  " + Literal(c->m_strComment);
        text += (first ? "" : ",") + def;
        first = false;
    }
    return text;
}

void ModifyRedoBinaryColumns(EngineSavePart& save, const std::string& database, const TableInfo& table,
                             const TablePassSink& sink) {
    const std::string target = QuoteIdentifier(database) + "." + QuoteIdentifier(table.m_strTable);
    for (const ColumnInfo* c = table.m_pFirstColumn; c && !sink.Stopped(); c = c->m_pNext) {
        if (c->m_strName.empty()) continue;
        const std::string type = ToLowerAscii(c->m_strType);
        if (type == "binary" || type == "varbinary") {
            // A DEFAULT NULL stays NULL: the text "NULL" would be a value
            const bool nullDefault = c->m_byDefaultKind == kDefaultNull && NullText(*c) == "NULL";
            save.ExecuteServerStatement("alter table " + target + " modify " + QuoteIdentifier(c->m_strName) + " " +
                                        type + "(" + std::to_string(c->m_nLength) + ") " + NullText(*c) + " default " +
                                        (nullDefault ? std::string("NULL") : Literal(c->m_strDefault)));
        } else if (type == "tinyblob") {
            save.ExecuteServerStatement("alter table " + target + " modify " + QuoteIdentifier(c->m_strName) + " " +
                                        type + " " + NullText(*c));
        }
    }
}

bool SaveRedoTablesToServer(const RedoServerSaveParts& parts, const RunRequest& request) {
    EngineSavePart& save = parts.save;
    EngineCorePart& self = parts.core;
    CVelquorApp& app = parts.app;
    app.m_nSaveKind = LogKind::Redo;
    const RunRequest redo = request.ForKind(LogKind::Redo);  // the per-table pass reads redo tables
    const std::size_t n = app.m_arrTables.size();
    // The tables the run's request names are the ones saved, whatever the tree shows meanwhile.
    for (auto& t : app.m_arrTables) {
        t->m_bSelected = SelectionIndex(redo.redoTables, *t) >= 0 ? 1 : 0;
        t->m_bDone = 0;
        t->m_bCreated = 0;
    }
    self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(n));
    bool lost = false;

    // A table the log holds twice (a TRUNCATE gives it a new id) is one table ticked: all of it is saved.
    auto ticked = [&](const TableInfo& t) {
        if (t.m_bSelected) return true;
        for (const auto& o : app.m_arrTables)
            if (o->m_bSelected && o->m_strDatabase == t.m_strDatabase && o->m_strTable == t.m_strTable) return true;
        return false;
    };

    // The server's own sys database is not made again in a save's database: a ticked table of it is said and
    // counted as not saved (its tick stays), so that the closing does not call the save complete.
    for (auto& t : app.m_arrTables) {
        if (!t->m_bSelected || !EqualsNoCase(t->m_strDatabase, "sys")) continue;
        self.AppendLog("The table " + t->m_strDatabase + "." + t->m_strTable +
                       " is not saved into a server: the sys database is the server's own (save it into a file to "
                       "keep its rows).");
        self.AppendLog(kTableFailed + t->m_strTable);
        ++save.m_nServerTablesFailed;
    }

    for (std::size_t i = 0; i < n && !app.m_bStop && !lost; ++i) {
        TableInfo& opener = *app.m_arrTables[i];
        if (!ticked(opener) || opener.m_bDone || EqualsNoCase(opener.m_strDatabase, "sys")) continue;
        const std::string D = opener.m_strDatabase;
        self.AppendLog(std::string(kDatabaseLine) + "  " + D);
        self.AppendLog(kRule);
        save.m_strSaveDbName.clear();
        bool ready = save.CreateSaveDatabase(kRedoRecoveredPrefix, D);
        if (ready && !save.SelectSaveDatabase(save.m_strSaveDbName)) ready = false;
        self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(n));

        // The checked tables of the database, created without keys
        std::vector<std::size_t> cycle;
        for (std::size_t j = 0; j < app.m_arrTables.size(); ++j) {
            TableInfo& t = *app.m_arrTables[j];
            if (!ticked(t) || t.m_bDone || !EngineSavePart::SameDatabaseName(t.m_strDatabase, D)) continue;
            self.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
            if (app.m_bStop) break;
            t.m_bDone = 1;
            t.m_bCreated = 0;
            bool again = false;  // the same table of the log once more: its rows go into the table made for it
            for (std::size_t k : cycle) {
                const TableInfo& before = *app.m_arrTables[k];
                if (before.m_strTable == t.m_strTable) {
                    again = true;
                    t.m_bCreated = before.m_bCreated;
                }
            }
            cycle.push_back(j);
            if (again || !ready || lost) continue;
            std::string why;
            const std::string text = RedoCreateTableText(t, save.m_strSaveDbName, app.m_nServerVersion, &why);
            if (text.empty())
                self.AppendLog("The table " + t.m_strTable + " cannot be created: " + why);
            else if (save.CreateSaveTable(text))
                t.m_bCreated = 1;
            else if (!save.SaveConnectionLost())
                self.AppendLog("The table " + t.m_strTable + " could not be created in " + save.m_strSaveDbName + ". " +
                               DescriptionOf(save.Server().LastError()));
            lost = save.SaveConnectionLost();
        }

        // Their rows; a tree item is reported saved once every table of the log behind it is
        std::vector<std::pair<int, bool>> items;
        for (std::size_t k : cycle) {
            if (app.m_bStop) break;
            TableInfo& t = *app.m_arrTables[k];
            app.m_strCurrentTable = D;
            self.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
            bool saved = false;
            if (t.m_bCreated && !lost) {
                self.AppendLog(kSavingTable + t.m_strTable);
                self.AppendLog(kTotalColumns + std::to_string(t.m_nColumnCount));
                if (save.ReconnectSave()) {
                    save.BeginTableCounts();
                    app.m_nRecordCount = 0;
                    self.Notify(WM_UPDATE_RECORD_COUNT, 0, 0);
                    self.m_strSaveDatabase = D;
                    self.m_strSaveTable = t.m_strTable;
                    // The pass's rows go in batches into the table made for them.
                    save.BeginRowBatch(save.m_strSaveDbName, t.m_strTable);
                    const RedoPassResult read = RunRedoTable(parts, redo, static_cast<int>(k));
                    save.EndRowBatch();
                    if (!save.SaveConnectionLost()) ModifyRedoBinaryColumns(save, save.m_strSaveDbName, t, parts.sink);
                    saved = save.LogTableCounts() && read.rowsNotRead == 0;
                }
                lost = save.SaveConnectionLost();
            }
            if (!saved) {
                self.AppendLog(kTableFailed + t.m_strTable);
                ++save.m_nServerTablesFailed;
            }
            const int sel = SelectionIndex(redo.redoTables, t);
            if (sel < 0) continue;
            auto it = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.first == sel; });
            if (it == items.end())
                items.emplace_back(sel, saved);
            else
                it->second = it->second && saved;
        }
        for (const auto& [sel, saved] : items)
            if (saved) self.Notify(WM_SELECT_TABLE_ITEM, 0, sel);
        self.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    }
    if (lost) {
        for (const auto& t : app.m_arrTables)
            if (ticked(*t) && !t->m_bDone && !EqualsNoCase(t->m_strDatabase, "sys")) ++save.m_nServerTablesFailed;
        self.AppendLog("The save ends: the connection to the MySQL server is lost. " +
                       DescriptionOf(save.Server().LastError()));
        return false;
    }
    return true;
}

}  // namespace velquor

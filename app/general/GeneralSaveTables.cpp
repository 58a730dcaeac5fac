// The general-log kind of the save into a MySQL server: each logged database with a checked general-log table
// gets a database "General_recovered_" + its name (a taken name gets a number), its checked tables are created
// there without keys, and each created table's rows come from the per-table pass, which reads the table's
// statements again from the log and inserts the rows their replay gives.
//
// The CREATE TABLE statements that the log holds are never executed: the table text is built from the
// definition the scan recorded for the table (column names, type words, size texts, options), every name
// quoted as an identifier, every type word and option checked against MySQL's own words and every size text
// against the digits it may hold, and ENUM and SET members written as string literals. A definition that does
// not pass is not sent; the table is reported as not saved.
//
// Database names compare exactly, as in the rest of the loop: the tables of the databases Shop and shop get a
// database each, and every statement names the new database itself (`db`.`table`).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GeneralLogReader.h"
#include "platform/MySqlValues.h"
#include "schema/TableInfo.h"
#include "output/SaveSqlWords.h"
#include "platform/Text.h"

namespace velquor {

namespace {

using savesql::DeclaredWithoutSize;
using savesql::KnownTypeWord;
using savesql::kDatabaseLine;
using savesql::kRule;
using savesql::kSavingTable;
using savesql::kTableFailed;
using savesql::kTotalColumns;
using savesql::OneOf;


bool AllDigits(const std::string& s, std::size_t most) {
    if (s.empty() || s.size() > most) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// A size text: "" or digits, or for the decimal types digits "," digits.
bool SizeTextAllowed(const std::string& type, const std::string& l) {
    if (l.empty()) return true;
    const std::size_t comma = l.find(',');
    if (comma == std::string::npos) return AllDigits(l, 5);
    if (!OneOf(type, {"decimal", "float", "double"})) return false;
    return AllDigits(l.substr(0, comma), 5) && AllDigits(l.substr(comma + 1), 3);
}

// The option text of a column as it goes into the statement: its words (nullability, sign) separated by one
// space; "default" alone means "default null". nullopt when it holds any other word.
std::optional<std::string> OptionText(const std::string& recorded) {
    const std::string trimmed = Trim(recorded);
    if (EqualsNoCase(trimmed, "default")) return std::string("default null");
    static const std::set<std::string> words = {"null", "not", "default", "unsigned", "signed", "zerofill"};
    std::string out, word;
    auto take = [&]() {
        if (word.empty()) return true;
        if (!words.count(ToLowerAscii(word))) return false;
        out += (out.empty() ? "" : " ") + word;
        word.clear();
        return true;
    };
    for (char ch : trimmed) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            if (!take()) return std::nullopt;
        } else {
            word += ch;
        }
    }
    if (!take()) return std::nullopt;
    return out;
}

const EnumValueListNode* FindValueList(const EnumValueListNode* n, const std::string& db, const std::string& table,
                                       const std::string& column) {
    for (; n; n = n->m_pNext)
        if (EqualsNoCase(n->m_strDatabase, db) && EqualsNoCase(n->m_strTable, table) &&
            EqualsNoCase(n->m_strColumn, column))
            return n;
    return nullptr;
}

// The size part of a column definition, followed by its space; nullopt when the column cannot be declared.
std::optional<std::string> SizePart(const std::string& type, const std::string& l, const GeneralLogInfo& t,
                                    const std::string& column, const EnumValueListNode* lists, std::string& why) {
    if (type == "enum" || type == "set") {
        // Members are always written as literals, whatever reader gave them.
        const EnumValueListNode* node = FindValueList(lists, t.StoreDatabase(), t.StoreTable(), column);
        if (!node || node->m_arrMembers.empty()) {
            why = "the " + type + " column " + column + " has no member list";
            return std::nullopt;
        }
        std::string s = "(";
        for (std::size_t i = 0; i < node->m_arrMembers.size(); ++i) s += (i ? "," : "") + QuoteLiteral(node->m_arrMembers[i]);
        return s + ") ";
    }
    if (DeclaredWithoutSize(type)) return std::string(" ");
    if (OneOf(type, {"time", "datetime", "timestamp"})) {
        // The recorded size is the value's width: 8 or 19 characters, then a point and the fractional digits.
        // The digits are kept, so that the values keep theirs.
        const int width = AllDigits(l, 3) ? ParseInt(l).value_or(0) : 0;
        const int whole = type == "time" ? 10 : 19;
        if (width >= whole + 2 && width <= whole + 7) return "(" + std::to_string(width - whole - 1) + ") ";
        return std::string(" ");
    }
    if (type == "double" || type == "float") {
        // Only fixed decimals are declared: a size without a scale, or a scale of 0, would round every value
        // to a whole number.
        const std::size_t comma = l.find(',');
        if (comma == std::string::npos) return std::string(" ");
        const std::optional<int> m = ParseInt(std::string_view(l).substr(0, comma));
        const std::optional<int> d = ParseInt(std::string_view(l).substr(comma + 1));
        if (m && d && *d > 0 && *d <= 30 && *m >= *d && *m <= 255) return "(" + l + ") ";
        return std::string(" ");
    }
    return l.empty() ? std::string(" ") : "(" + l + ") ";
}

// The "Description" part of an error text (the whole text when it has none), on one line.
std::string DescriptionOf(const DbError& e) {
    std::string text = EngineSavePart::FormatComError(e);
    std::size_t at = text.find("Description");
    if (at != std::string::npos) text = text.substr(at);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

template <class T>
T ValueAt(const std::vector<T>& v, std::size_t i) {
    return i < v.size() ? v[i] : T();
}

// A character set or collation name as the server spells them: letters, digits and "_" only (anything else is
// not sent).
bool PlainName(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char ch : s)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
    return true;
}

bool IsIntegerOrDecimal(const std::string& type) {
    return OneOf(type, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "decimal", "numeric", "float",
                        "double", "real"});
}

bool TakesCharset(const std::string& type) {
    return OneOf(type, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"});
}

// The fractional digits of a time column's recorded width (0 when it has none).
int FractionDigits(const std::string& type, const std::string& l) {
    if (!OneOf(type, {"time", "datetime", "timestamp"}) || !AllDigits(l, 3)) return 0;
    const int width = ParseInt(l).value_or(0), whole = type == "time" ? 10 : 19;
    return width >= whole + 2 && width <= whole + 7 ? width - whole - 1 : 0;
}

// What the log's definition says of a column beyond its type, size and nullability: UNSIGNED and ZEROFILL,
// its character set or collation (after the type), its DEFAULT and ON UPDATE (after the nullability). Every
// word is one of MySQL's own; a default value goes as a literal.
struct ColumnExtras {
    std::string afterType, afterNull;
};
ColumnExtras ExtrasOf(const GeneralLogInfo& t, std::size_t k, const std::string& type, const std::string& l,
                      const std::string& option) {
    ColumnExtras x;
    const genlog::ColumnAttrs a = genlog::ReadColumnAttrs(ValueAt(t.m_arrColumnAttrs, k));
    const std::string lowOption = ToLowerAscii(option);
    if (IsIntegerOrDecimal(type) && lowOption.find("unsigned") == std::string::npos) {
        if (a.isUnsigned) x.afterType += "unsigned ";
        if (a.zerofill) x.afterType += "zerofill ";
    }
    if (TakesCharset(type)) {
        if (PlainName(a.charset)) x.afterType += "character set " + a.charset + " ";
        if (PlainName(a.collation)) x.afterType += "collate " + a.collation + " ";
    }
    const int fsp = FractionDigits(type, l);
    const std::string now = "current_timestamp" + (fsp > 0 ? "(" + std::to_string(fsp) + ")" : std::string());
    const bool timeOfDay = type == "timestamp" || type == "datetime";
    if (k < t.m_arrColumnDefaultKinds.size() && lowOption.find("default") == std::string::npos) {
        const int kind = t.m_arrColumnDefaultKinds[k];
        const std::string value = ValueAt(t.m_arrColumnDefaults, k);
        const bool notNull = lowOption.find("not null") != std::string::npos;
        const bool noLiteral = OneOf(type, {"tinyblob", "blob", "mediumblob", "longblob", "tinytext", "text", "mediumtext",
                                            "longtext", "json", "geometry", "point", "linestring", "polygon",
                                            "multipoint", "multilinestring", "multipolygon", "geometrycollection", "bit"});
        if (kind == kDefaultNull && !notNull) {
            x.afterNull += " default null";
        } else if (kind == kDefaultValue && !noLiteral) {
            const bool text = IsValidUtf8(value) &&
                              std::none_of(value.begin(), value.end(), [](char ch) { return ch == '\0'; });
            x.afterNull += " default " + (text ? QuoteLiteral(value) : HexText(value));
        } else if (kind == kDefaultExpression) {
            const std::string v = ToLowerAscii(value);
            const bool bits = type == "bit" && v.size() >= 3 && v.rfind("b'", 0) == 0 && v.back() == '\'' &&
                              v.find_first_not_of("01", 2) == v.size() - 1;
            if (timeOfDay && v.rfind("current_timestamp", 0) == 0) x.afterNull += " default " + now;
            else if (bits) x.afterNull += " default " + v;
        }
    }
    if (a.onUpdateNow && timeOfDay) x.afterNull += " on update " + now;
    return x;
}

}  // namespace

std::string EngineSavePart::BuildGeneralCreateTableText(const std::string& database, const GeneralLogInfo& t,
                                                        const EnumValueListNode* enumLists, std::string* why) {
    std::string reason;
    auto fail = [&](std::string r) {
        if (why) *why = std::move(r);
        return std::string();
    };
    if (t.m_arrColumnNames.empty()) return fail("its definition was not found when the log was read");
    std::string text = "create table " + QuoteIdentifier(database) + "." + QuoteIdentifier(t.m_strTable) + "(";
    for (std::size_t k = 0; k < t.m_arrColumnNames.size(); ++k) {
        const std::string& name = t.m_arrColumnNames[k];
        const std::string type = ToLowerAscii(ValueAt(t.m_arrColumnTypes, k));
        const std::string l = ValueAt(t.m_arrColumnLengths, k);
        if (name.empty()) return fail("its column " + std::to_string(k + 1) + " has no name");
        if (!KnownTypeWord(type))
            return fail("the column " + name + " has the type \"" + ValueAt(t.m_arrColumnTypes, k) +
                        "\", which is no MySQL type");
        if (!SizeTextAllowed(type, l)) return fail("the column " + name + " has the size \"" + l + "\"");
        std::optional<std::string> option = OptionText(ValueAt(t.m_arrColumnOptions, k));
        if (!option)
            return fail("the column " + name + " has the options \"" + ValueAt(t.m_arrColumnOptions, k) +
                        "\", which are not MySQL's words");
        std::optional<std::string> size = SizePart(type, l, t, name, enumLists, reason);
        if (!size) return fail(reason);
        const ColumnExtras extras = ExtrasOf(t, k, type, l, *option);
        text += (k ? "," : "") + QuoteIdentifier(name) + " " + type + *size + extras.afterType + *option +
                extras.afterNull + " ";
    }
    return text;
}

void EngineSavePart::ModifyGeneralBinaryColumns(const std::string& database, const GeneralLogInfo& t) {
    for (std::size_t k = 0; k < t.m_arrColumnNames.size() && !(m_pSession && m_pSession->Stopped()); ++k) {
        const std::string type = ToLowerAscii(ValueAt(t.m_arrColumnTypes, k));
        const std::string l = ValueAt(t.m_arrColumnLengths, k);
        std::optional<std::string> option = OptionText(ValueAt(t.m_arrColumnOptions, k));
        if (!option) continue;
        std::string declared;
        const ColumnExtras extras = ExtrasOf(t, k, type, l, *option);
        if ((type == "binary" || type == "varbinary") && AllDigits(l, 5))
            declared = type + "(" + l + ") " + *option + extras.afterNull;
        else if (type == "tinyblob")
            declared = type + " " + *option + extras.afterNull;
        else
            continue;
        ExecuteServerStatement("alter table " + QuoteIdentifier(database) + "." + QuoteIdentifier(t.m_strTable) +
                               " modify column " + QuoteIdentifier(t.m_arrColumnNames[k]) + " " + declared);
    }
}

bool SaveGeneralTablesToServer(CRecoveryEngine& engine, const RunRequest& request) {
    CVelquorApp& app = engine.App();
    app.m_nSaveKind = LogKind::General;
    return engine.Save().SaveGeneralTablesToServer(
        request, {app.m_arrGeneralTables, app.m_bStop, app.m_strCurrentTable, app.m_nRecordCount,
                  [&engine](const RunRequest& general, int index) { engine.RecoverSelectedTable(general, index); }});
}

bool EngineSavePart::SaveGeneralTablesToServer(const RunRequest& request, const GeneralServerSave& session) {
    EngineCorePart& self = *m_pCore;
    // The pass takes the general-log tables, whatever kind the tree shows.
    const RunRequest general = request.ForKind(LogKind::General);
    const std::vector<StructTableSel>& selection = general.generalTables;
    // The selection entry of a table: the index the tree's tick is cleared by.
    auto selectionIndex = [&](const GeneralLogInfo& t) -> std::intptr_t {
        for (std::size_t j = 0; j < selection.size(); ++j)
            if (selection[j].m_strDatabase == t.m_strDatabase && selection[j].m_strTable == t.m_strTable)
                return static_cast<std::intptr_t>(j);
        return -1;
    };
    for (auto& t : session.tables) {
        if (!t) continue;
        t->m_bSelected = selectionIndex(*t) >= 0 ? 1 : 0;
        t->m_bHandled = 0;
        t->m_bTableCreated = 0;
    }
    const std::size_t n = session.tables.size();
    self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(n));

    for (std::size_t i = 0; i < n && !session.stop; ++i) {
        GeneralLogInfo* first = session.tables[i].get();
        if (!first || !first->m_bSelected || first->m_bHandled) continue;
        const std::string database = first->m_strDatabase;  // a copy: the loop below walks the same records
        self.AppendLog(std::string(kDatabaseLine) + "  " + database);
        self.AppendLog(kRule);
        m_strSaveDbName.clear();
        bool ready = CreateSaveDatabase(kGeneralRecoveredPrefix, database);
        if (ready && !SelectSaveDatabase(m_strSaveDbName)) ready = false;
        self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(n));

        // The checked tables of the database, created without keys.
        for (std::size_t j = 0; j < n; ++j) {
            GeneralLogInfo* t = session.tables[j].get();
            if (!t || !t->m_bSelected || !SameDatabaseName(t->m_strDatabase, database)) continue;
            self.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
            if (session.stop) break;
            t->m_bHandled = 1;
            if (!ready || SaveConnectionLost()) continue;
            std::string why;
            const std::string text = BuildGeneralCreateTableText(m_strSaveDbName, *t, self.m_lstEnumLists.m_pHead, &why);
            if (text.empty()) {
                self.AppendLog("The table " + t->m_strTable + " cannot be created: " + why);
            } else if (CreateSaveTable(text)) {
                t->m_bTableCreated = 1;
            } else if (!SaveConnectionLost()) {
                self.AppendLog("The table " + t->m_strTable + " could not be created in " + m_strSaveDbName + ". " +
                               DescriptionOf(m_server.LastError()));
            }
        }

        // The rows of every created table of the database, from the per-table pass.
        for (std::size_t k = 0; k < n; ++k) {
            GeneralLogInfo* t = session.tables[k].get();
            if (!t || !SameDatabaseName(t->m_strDatabase, database)) continue;
            if (session.stop) break;
            session.currentTable = database;
            bool saved = false;
            if (t->m_bTableCreated && !SaveConnectionLost()) {
                self.AppendLog(kSavingTable + t->m_strTable);
                self.AppendLog(kTotalColumns + std::to_string(t->m_arrColumnNames.size()));
                if (ReconnectSave()) {
                    BeginTableCounts();
                    session.recordCount = 0;
                    self.Notify(WM_UPDATE_RECORD_COUNT, 0, 0);
                    self.m_strSaveDatabase = t->m_strDatabase;
                    self.m_strSaveTable = t->m_strTable;
                    BeginRowBatch(m_strSaveDbName, t->m_strTable);
                    session.pass(general, static_cast<int>(k));
                    EndRowBatch();
                    ModifyGeneralBinaryColumns(m_strSaveDbName, *t);
                    saved = LogTableCounts();
                }
            }
            if (!t->m_bSelected) continue;  // a table not checked is only visited
            // Only a table whose every row is in its new table is reported as saved.
            if (saved) {
                self.Notify(WM_SELECT_TABLE_ITEM, 0, selectionIndex(*t));
            } else {
                self.AppendLog(kTableFailed + t->m_strTable);
                ++m_nServerTablesFailed;
            }
        }
        self.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
        if (SaveConnectionLost()) {
            int left = 0;
            for (std::size_t r = i + 1; r < n; ++r) {
                const GeneralLogInfo* t = session.tables[r].get();
                if (t && t->m_bSelected && !t->m_bHandled) ++left;
            }
            m_nServerTablesFailed += left;
            self.AppendLog("The save ends: the connection to the MySQL server is lost. " +
                           DescriptionOf(m_server.LastError()));
            return false;
        }
    }
    return true;
}

}  // namespace velquor

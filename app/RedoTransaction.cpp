// The redo transaction builder: one recorded operation of a redo table, decoded into the value holder, becomes a
// statement text and one entry of the record list. The redo log records no statements: an insert gives its row's
// values, a delete mark or an update only the row's key. The builder keeps the table's history (RedoOperations.h)
// so that a DELETE or UPDATE finds the row an earlier INSERT of the same key created, and names it in its WHERE
// clause by that row's first column.
//
// The texts are the list's and the export's. Only INSERT texts are ever executed: a DELETE, UPDATE or DROP entry is
// shown and exported as text, and while saving into a server a DELETE or UPDATE saves rows (the row before it,
// re-read from its INSERT, and the row after an update) as INSERTs of the recovered table.
#include <algorithm>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

namespace velquor {

namespace {


// The last k texts of a key list, with empty texts in front when it holds fewer.
std::vector<std::string> LastTexts(const std::vector<std::string>& list, std::size_t k) {
    std::vector<std::string> key(k);
    const std::size_t have = std::min(k, list.size());
    for (std::size_t i = 0; i < have; ++i) key[k - have + i] = list[list.size() - have + i];
    return key;
}

std::vector<std::string> ColumnNames(const TableInfo* t) {
    return t ? std::vector<std::string>(t->m_lstColumnNames.begin(), t->m_lstColumnNames.end())
             : std::vector<std::string>();
}

// The suffix of the redo log being read: what follows "ib_logfile" at the end of its path.
std::string LogSuffix(const std::string& path) {
    const std::size_t at = path.rfind("ib_logfile");
    return at == std::string::npos ? std::string() : path.substr(at + 10);
}

// A plain decimal number: its text is its SQL form.
bool IsNumberText(const std::string& s) {
    std::size_t i = s.empty() || s[0] != '-' ? 0 : 1;
    bool digits = false, dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') digits = true;
        else if (s[i] == '.' && !dot) dot = true;
        else return false;
    }
    return digits;
}

// How many of a row's leading columns name it in a WHERE clause: the clustered key's (the record lays them out
// first), or all of them when the table has no key and InnoDB orders its rows by an id of its own.
std::size_t WhereColumnCount(const CRecoveryEngine& e, std::size_t columns) {
    const std::size_t key = !e.m_arrRedoKeyCols.empty() ? e.m_arrRedoKeyCols.size()
                                                        : static_cast<std::size_t>(std::max(e.Reader().KeyFieldCount(), 0));
    return key > 0 && key <= columns ? key : columns;
}

// "`k1` = v1 and ..." of the leading columns and their SQL forms; empty when there are none.
std::string KeyWhere(const std::vector<std::string>& columns, const std::vector<std::string>& sql) {
    std::string where;
    for (std::size_t p = 0; p < sql.size() && p < columns.size(); ++p) {
        if (p) where += " and ";
        // NULL is never equal to anything: the row is named by IS NULL.
        where += QuoteIdentifier(columns[p]) + (sql[p] == "NULL" ? " IS NULL" : " = " + sql[p]);
    }
    return where;
}

// " and `c` = old ..." of the changed columns' values before an update, as its undo record keeps them: with the
// key, they name the row as it was when its INSERT is no longer in the log. A value stored off-page is left out.
std::string OldValuesWhere(const std::vector<std::string>& columns, const std::vector<int>& changed,
                           const std::vector<RedoValue>& old) {
    std::string where;
    for (std::size_t i = 0; i < changed.size() && i < old.size(); ++i) {
        const RedoValue& v = old[i];
        if (changed[i] < 0 || static_cast<std::size_t>(changed[i]) >= columns.size() || v.m_bExternal) continue;
        if (!v.m_bNull && v.m_strSql.empty()) continue;
        where += " and " + QuoteIdentifier(columns[static_cast<std::size_t>(changed[i])]) +
                 (v.m_bNull ? " IS NULL" : " = " + v.m_strSql);
    }
    return where;
}

constexpr const char* kNewValueNotInLog = "/* the new value is not in the log */";

// The WHERE of a DELETE or UPDATE from the row before it as the reading of this very operation found it (the
// row's last version: its values after every earlier operation of the log on it); empty when that row is not
// known, or a value that names the row has no SQL form of its own.
std::string RowBeforeWhere(const CRecoveryEngine& e, const std::vector<std::string>& columns, int undoType,
                           const std::vector<std::string>& keyList) {
    const RedoModifyRow& row = e.Reader().ModifyRow();
    if ((row.m_byUndoType & 0x0F) != undoType || !row.m_bDecoded || !row.m_bRowKnown || row.m_arrRowBefore.empty() ||
        row.m_arrKeyTexts.empty() || LastTexts(keyList, row.m_arrKeyTexts.size()) != row.m_arrKeyTexts)
        return {};
    const std::size_t named = WhereColumnCount(e, row.m_arrRowBefore.size());
    std::vector<std::string> sql;
    for (std::size_t i = 0; i < named; ++i) {
        const RedoValue& v = row.m_arrRowBefore[i];
        if (v.m_bExternal || v.m_bParam || (!v.m_bNull && v.m_strSql.empty())) return {};
        sql.push_back(v.m_bNull ? std::string("NULL") : v.m_strSql);
    }
    return KeyWhere(columns, sql);
}

}  // namespace

std::string EnginePassPart::RedoKeySql(std::size_t row, const std::string& text) const {
    if (text.empty()) return text;  // no row found: nothing to name
    if (row < m_arrRecKeySql.size() && m_arrRecKeySql.Text(row) == text) return std::string(m_arrRecKeySql.Sql(row));
    // A key whose value an update replaced has no decoded SQL form: a number stays, anything else is a literal.
    return IsNumberText(text) ? text : QuoteLiteral(text);
}

std::string EnginePassPart::RedoWhereClause(std::size_t row) const {
    const CRecoveryEngine& e = SelfOf(const_cast<EnginePassPart*>(this));
    if (row >= m_arrRecWhereSql.size()) return {};
    return KeyWhere(ColumnNames(e.m_pCurTable), m_arrRecWhereSql.Row(row));
}

std::string EnginePassPart::RedoInsertText(const std::vector<std::string>& values) const {
    CRecoveryEngine& e = SelfOf(const_cast<EnginePassPart*>(this));
    const CVelquorApp& app = TheApp();
    std::string table = QuoteIdentifier(app.m_strCurTableName);
    // A statement run on the server names the new database itself, whatever database the connection has selected.
    if (e.Run().saving && e.Run().ServerTarget() && !e.m_strSaveDbName.empty())
        table = QuoteIdentifier(e.m_strSaveDbName) + "." + table;
    std::string text = "insert into " + table + "( ";
    const std::vector<std::string> columns = ColumnNames(e.m_pCurTable);
    for (std::size_t i = 0; i < columns.size() && !app.m_bStop; ++i) text += (i ? " , " : "") + QuoteIdentifier(columns[i]);
    text += " ) ";
    text += " values ";
    text += " ( ";
    for (std::size_t i = 0; i < values.size() && !app.m_bStop; ++i) text += (i ? " , " : "") + values[i];
    text += " ) ";
    return text;
}

void EnginePassPart::ClearRedoHistory() {
    m_redoHistory.Clear();
    m_redoOneTextHistory.Clear();
    m_arrRecKeySql.clear();
    m_arrRecWhereSql.clear();
}

int EnginePassPart::FindRedoOperation(const std::vector<std::string>& key, const std::string& oneText,
                                      int before) const {
    const CRecoveryEngine& e = SelfOf(const_cast<EnginePassPart*>(this));
    const CVelquorApp& app = TheApp();
    if (app.m_bStop) return -1;
    return e.Reader().KeyFieldCount() > 0 ? m_redoHistory.LastOperationBefore(key, before)
                                  : m_redoOneTextHistory.LastOperationBefore({oneText}, before);
}

std::string EnginePassPart::BuildRedoTransaction() { return BuildRedoStatement().text; }

std::string EnginePassPart::BuildRedoTransaction(std::optional<structQueryListAll>& listedEntry) {
    RedoStatement s = BuildRedoStatement();
    listedEntry = std::move(s.entry);
    return s.text;
}

namespace {

// What the builder of each kind reads of the operation in hand.
struct Operation {
    CRecoveryEngine& e;
    CVelquorApp& app;
    RowValues& h;
    std::vector<std::string> columns;
    std::string T;       // the table, quoted
    std::string c1;      // its first column, quoted
    std::string suffix;  // the ib_logfile suffix of the log being read
    int c = 0;           // the operation's index among the table's recorded operations
    std::size_t K = 0;   // key fields of the table (0: none)
    bool history = false;  // the table's history takes the operation (not a record read on its own)
    bool saving = false;
    bool file = false;
    int target = 0, layout = 0;

    structQueryListAll Entry(std::uint8_t type, const char* word) const {
        structQueryListAll entry;
        entry.m_nType = type;
        entry.m_strTransactionName = word;
        entry.m_strTableName = app.m_strCurTableName;
        entry.m_strRecordId = suffix + "$" + Format("%ld", static_cast<long>(c));
        return entry;
    }
};

// The statement of the operation, with its entry listing `text`.
RedoStatement Listed(structQueryListAll entry, std::string text, std::vector<std::string> rowBefore = {},
                     std::string keyText = {}, std::string where = {}) {
    RedoStatement s;
    entry.m_strQuery = text;
    s.text = std::move(text);
    s.entry = std::move(entry);
    s.rowBefore = std::move(rowBefore);
    s.keyText = std::move(keyText);
    s.where = std::move(where);
    return s;
}

// The re-read of a DELETE's or an UPDATE's row while saving: its INSERT text, its values bound anew. It reads
// under the save's own request: the window may show another kind, or nothing at all.
RedoRowRead RereadForSave(EnginePassPart& p, const Operation& x) {
    x.e.Server().ClearParameters();
    x.e.m_fileLog.Close();
    RedoRowRead r = p.RereadRedoRow(x.c, x.suffix);
    x.e.m_fileLog.Close();  // the pass opens the log of its next operation itself
    x.e.Reader().SetRecordIndex(x.c);
    return r;
}

RedoStatement BuildInsert(EnginePassPart& p, const Operation& x) {
    const RowValues& h = x.h;
    std::vector<std::string> row;
    for (const std::string& w : h.m_arrValues) {
        if (x.app.m_bStop) break;
        row.push_back(w);
    }
    const std::size_t named = std::min(WhereColumnCount(x.e, h.m_arrSqlValues.size()), h.m_arrSqlValues.size());
    // The row's names for a later DELETE or UPDATE, beside the key text the pass took for it
    if (!p.m_arrRecKeyTexts.empty() && !h.m_arrSqlValues.empty() && p.m_arrRecKeyTexts.back() == h.m_arrValues.front()) {
        p.m_arrRecKeySql.resize(p.m_arrRecKeyTexts.size());
        p.m_arrRecKeySql.Set(p.m_arrRecKeyTexts.size() - 1, h.m_arrValues.front(), h.m_arrSqlValues.front());
        p.m_arrRecWhereSql.resize(p.m_arrRecKeyTexts.size());
        p.m_arrRecWhereSql.Assign(p.m_arrRecKeyTexts.size() - 1, h.m_arrSqlValues.begin(),
                                  h.m_arrSqlValues.begin() + static_cast<std::ptrdiff_t>(named));
    }
    if (!x.saving) ++x.app.m_nRecordCount;
    if (x.history) {
        if (x.K > 0)
            p.m_redoHistory.AddInsert(LastTexts(h.m_arrKeyTexts, x.K), x.c);
        else
            p.m_redoOneTextHistory.AddInsert({h.m_arrKeyTexts.empty() ? std::string() : h.m_arrKeyTexts.back()}, x.c);
    }
    // The statement text takes the values' SQL forms; the row (the cells) keeps their texts.
    return Listed(x.Entry(1, "INSERT"), p.RedoInsertText(h.m_arrSqlValues), std::move(row), h.m_arrValues.front(),
                  KeyWhere(x.columns, std::vector<std::string>(h.m_arrSqlValues.begin(),
                                                               h.m_arrSqlValues.begin() + static_cast<std::ptrdiff_t>(named))));
}

// A DELETE whose row's INSERT is not in the log (overwritten, or before it): the delete mark's own key names it.
RedoStatement BuildDeleteByOwnKey(EnginePassPart& p, const Operation& x) {
    const std::string where = KeyWhere(x.columns, x.e.Reader().ModifyRow().m_arrKeySql);
    if (where.empty()) return {};
    if (!x.saving) {
        ++x.app.m_nRecordCount;
        if (++p.m_nRedoPartialRows == 1)
            p.m_strRedoFirstPartial = "a DELETE of the row " + where + ", whose INSERT is not in the log: the row it "
                                      "removed is known only by its key";
    } else if (x.layout == kLayoutRecord) {
        // Its row before the delete is not known: there is no row to save.
        if (++p.m_nRedoRowsNotRead == 1) p.m_strRedoFirstNotRead = "the row a DELETE removed is not in the log";
        return {};
    }
    return Listed(x.Entry(2, "DELETE"), "Delete from " + x.T + " where " + where + " ; ", {}, {}, where);
}

RedoStatement BuildDelete(EnginePassPart& p, const Operation& x) {
    std::vector<std::string>& keys = p.m_arrDelKeyTexts;
    std::string text = "Delete from " + x.T + " where " + x.c1 + " = ";
    std::string k, where, keyText;
    const std::vector<std::string> key = LastTexts(keys, x.K);
    const std::string one = keys.empty() ? std::string() : keys.back();
    if (!keys.empty()) {
        // The inserted row of the key: the first match wins
        const std::uint32_t first = x.app.m_bStop ? RedoHistory::kNone
                                    : x.K > 0     ? p.m_redoHistory.FirstInserted(key)
                                                  : p.m_redoOneTextHistory.FirstInserted({one});
        if (first != RedoHistory::kNone) {
            const std::size_t i = first;
            if (i < p.m_arrRecKeyTexts.size()) keyText = p.m_arrRecKeyTexts[i];
            k = i < p.m_arrRecKeyTexts.size() ? p.RedoKeySql(i, keyText) : std::string();
            where = RowBeforeWhere(x.e, x.columns, 14, keys);
            if (where.empty()) where = p.RedoWhereClause(i);
            if (!k.empty() && !where.empty()) text = "Delete from " + x.T + " where " + where;
            else text += k;
        }
        if (k.empty()) keys.pop_back();
    }
    if (k.empty()) return BuildDeleteByOwnKey(p, x);
    if (x.history) {
        // The rows of the key are gone: no row image of the key is left.
        RedoHistory& hist = x.K > 0 ? p.m_redoHistory : p.m_redoOneTextHistory;
        hist.AddOperation(RedoHistory::Kind::Delete,
                          x.K > 0 ? std::vector<std::string>(x.K) : std::vector<std::string>(1), x.c);
        if (!x.app.m_bStop) hist.RemoveRowImages(x.K > 0 ? key : std::vector<std::string>{one});
    }
    text += " ; ";
    if (!x.saving) ++x.app.m_nRecordCount;
    std::vector<std::string> row;
    if (x.saving) {
        RedoRowRead before = RereadForSave(p, x);
        if (x.layout == kLayoutRecord) {
            // The row could not be read again: an empty row would stand in the file or the server for it.
            if (before.insertText.empty()) {
                if (x.e.Run().deletes && ++p.m_nRedoRowsNotRead == 1)
                    p.m_strRedoFirstNotRead = "the row a DELETE removed is not in the log";
                return {};
            }
            text = std::move(before.insertText);
        }
        row = std::move(before.rowBefore);
    }
    return Listed(x.Entry(2, "DELETE"), std::move(text), std::move(row), std::move(keyText),
                  where.empty() ? x.c1 + " = " + k : where);
}

// Listed only: the kind filter knows no DROP, so it is never executed or exported
RedoStatement BuildDrop(const Operation& x) {
    return Listed(x.Entry(2, "DROP"), "DROP Table" + std::string("  ") + QuoteIdentifier(x.h.m_arrDroppedTables.front()) + " ; ");
}

// The "`c` = v , ..." of an update's new values, and the SQL form of each that names the row later.
std::string UpdateSetItems(const Operation& x, const std::vector<int>& F, bool newKnown, std::vector<std::string>& sqlOf) {
    const std::vector<std::string>& U = x.h.m_arrUpdateValues;
    const std::vector<RedoValue>& decoded = x.e.Reader().ModifyRow().m_arrNewValues;
    std::string items;
    for (std::size_t i = 0; i < U.size() && !x.app.m_bStop; ++i) {
        const int no = i < F.size() ? F[i] : 0;
        const std::string name = no >= 0 && static_cast<std::size_t>(no) < x.columns.size()
                                     ? x.columns[static_cast<std::size_t>(no)]
                                     : std::string();
        // The value's SQL form, as an INSERT text writes it (a string quoted, bytes as a hex literal).
        const bool hasSql = i < decoded.size() && !decoded[i].m_bParam && !decoded[i].m_strSql.empty();
        const std::string value = !newKnown ? std::string(kNewValueNotInLog) : hasSql ? decoded[i].m_strSql : U[i];
        items += (i ? " , " : "") + QuoteIdentifier(name) + " = " + value;
        // A value without a decoded SQL form names the row later as a key text does: a number stays, any
        // other text becomes a literal, so a logged string never becomes part of the statement.
        sqlOf.push_back(hasSql ? value : IsNumberText(U[i]) ? U[i] : QuoteLiteral(U[i]));
    }
    return items;
}

// The inserted row an update changed keeps naming it as it is now: the columns that name it take their new
// values, and a changed key column its new key text. L: the row's index among the inserted rows.
void KeepUpdatedRowNames(EnginePassPart& p, const Operation& x, const std::vector<int>& F,
                         const std::vector<std::string>& sqlOf, int L) {
    const std::vector<std::string>& U = x.h.m_arrUpdateValues;
    if (L < 0) return;
    const auto row = static_cast<std::size_t>(L);
    if (row < p.m_arrRecWhereSql.size()) {
        for (std::size_t i = 0; i < F.size() && i < sqlOf.size(); ++i)
            if (F[i] >= 0 && static_cast<std::size_t>(F[i]) < p.m_arrRecWhereSql.Count(row))
                p.m_arrRecWhereSql.Set(row, static_cast<std::size_t>(F[i]), sqlOf[i]);
    }
    if (row >= p.m_arrRecKeyTexts.size()) return;
    std::size_t from = 0;
    bool found = false;
    for (std::uint8_t ordinal : x.e.Reader().KeyColumnOrdinals()) {
        std::size_t q = from;
        for (; q < F.size(); ++q)
            if (F[q] == ordinal) break;
        if (q < F.size()) {
            found = true;
            if (q < U.size()) p.m_arrRecKeyTexts.Set(row, U[q]);
        }
        from = q;
    }
    bool fieldZero = false;
    for (int f : F) fieldZero = fieldZero || f == 0;
    if (!found && fieldZero && !U.empty()) p.m_arrRecKeyTexts.Set(row, U[0]);
}

// One row into the open export part: the row's cells (1) or a statement's line (2), counted.
void WriteRedoExportRow(EnginePassPart& p, const Operation& x, const std::vector<std::string>& cells, int kind) {
    x.e.WriteExportRow(cells, kind, p.m_nPassTableIndex);
    x.e.RowWriter().CountSaved();
    ++x.app.m_nRecordCount;
    p.NotifyRedoRecordCount(false);
}

// A file of statements takes an update's own text once: from the row after the update, or from what the log
// holds of the row when that row is not known.
void WriteUpdateText(EnginePassPart& p, const Operation& x, const std::string& listed) {
    WriteRedoExportRow(p, x, {"UPDATE", "UPDATE", x.app.m_strCurTableName, listed}, 2);
}

// The save of an update's row after it (the pass saves the row before it, re-read); true when a file of
// statements took the update's own text.
bool SaveRowAfterUpdate(EnginePassPart& p, const Operation& x, const std::string& listed) {
    RowValues& h = x.h;
    bool updateWritten = false;
    if (!h.m_arrUpdatedRow.empty()) {
        std::vector<std::string> after;
        for (const std::string& v : h.m_arrUpdatedRow) {
            if (x.app.m_bStop) break;
            after.push_back(v);
        }
        const std::string R = p.RedoInsertText(h.m_arrUpdatedRow);
        if (x.e.Run().updates) {
            if (x.target == kTargetServer && x.layout == kLayoutRecord) {
                p.ExecuteRedoRow(R);
            } else if (x.file && x.layout == kLayoutRecord) {
                WriteRedoExportRow(p, x, after, 1);
            } else if (x.file) {
                WriteUpdateText(p, x, listed);
                updateWritten = true;
            }
        } else if (x.target == kTargetServer && x.layout == kLayoutRecord) {
            x.e.Server().ClearParameters();
        }
    }
    h.m_arrUpdatedRow.clear();
    return updateWritten;
}

RedoStatement BuildUpdate(EnginePassPart& p, const Operation& x) {
    const std::vector<int> F = p.m_bUpdFieldNosSaved == 1 ? p.m_arrSavedUpdFieldNos : x.e.Reader().UpdateFieldNos();
    const RedoModifyRow& mod = x.e.Reader().ModifyRow();
    const bool newKnown = !mod.m_bNewValuesMissing;
    if (!newKnown && x.saving) {
        // No row after the change to save, and the row before is not the row the server holds.
        if (++p.m_nRedoRowsNotRead == 1)
            p.m_strRedoFirstNotRead = "the new values of an UPDATE are not in the log: " + mod.m_strError;
        return {};
    }
    std::vector<std::string> sqlOf;
    std::string text = "UPDATE " + x.T + " set " + UpdateSetItems(x, F, newKnown, sqlOf) + "   where ";
    const std::vector<std::string>& keys = p.m_arrUpdKeyTexts;
    // The row of the key: the last match among the rows inserted before this operation
    const std::vector<std::string> key = LastTexts(keys, x.K);
    const std::string firstText = keys.empty() ? std::string() : keys.front();
    std::string k, keyText;
    int L = -1;
    const std::size_t below = static_cast<std::size_t>(std::max(x.c, 0));
    const std::uint32_t last = x.app.m_bStop ? RedoHistory::kNone
                               : x.K > 0     ? p.m_redoHistory.LastInsertedBelow(key, below)
                                             : p.m_redoOneTextHistory.LastInsertedBelow({firstText}, below);
    if (last != RedoHistory::kNone) {
        const std::size_t i = last;
        if (i < p.m_arrRecKeyTexts.size()) keyText = p.m_arrRecKeyTexts[i];
        k = i < p.m_arrRecKeyTexts.size() ? p.RedoKeySql(i, keyText) : std::string();
        L = static_cast<int>(i);
    }
    std::string where = L >= 0 ? RowBeforeWhere(x.e, x.columns, 12, keys) : std::string();
    if (where.empty() && L >= 0) where = p.RedoWhereClause(static_cast<std::size_t>(L));
    std::string named;  // what the WHERE names the row by
    if (k.empty()) {
        // The row's insert is not in the log: the update's own key names it, with the changed columns'
        // values before it.
        const std::string own = KeyWhere(x.columns, mod.m_arrKeySql);
        if (own.empty()) return {};
        named = own + OldValuesWhere(x.columns, F, mod.m_arrOldValues);
        text += named + " ; ";
        if (!x.saving && ++p.m_nRedoPartialRows == 1)
            p.m_strRedoFirstPartial = "an UPDATE of the row " + own +
                                      (newKnown ? ", whose INSERT is not in the log: the row before it is known only by "
                                                  "its key and the old values of the columns it changed"
                                                : ": its new values are not in the log: " + mod.m_strError);
    } else {
        named = !where.empty() ? where : x.c1 + " = " + k;
        text += named + " ; ";
        if (!newKnown && ++p.m_nRedoPartialRows == 1)
            p.m_strRedoFirstPartial = "an UPDATE of the row " + named + ": its new values are not in the log: " + mod.m_strError;
    }
    if (x.history && newKnown) KeepUpdatedRowNames(p, x, F, sqlOf, L);
    if (!x.saving) ++x.app.m_nRecordCount;
    if (x.history) {
        if (x.K > 0) {
            p.m_redoHistory.AddOperation(RedoHistory::Kind::Update, std::vector<std::string>(x.K), x.c);
            p.m_redoHistory.AddRowImage(key);
        } else {
            p.m_redoOneTextHistory.AddOperation(RedoHistory::Kind::Update, {std::string()}, x.c);
            p.m_redoOneTextHistory.AddRowImage({keys.empty() ? std::string() : keys.back()});
        }
    }
    std::vector<std::string> row;
    if (x.saving) {
        const std::string listed = text;
        const bool updateWritten = SaveRowAfterUpdate(p, x, listed);
        RedoRowRead before = RereadForSave(p, x);
        if (before.insertText.empty()) {
            // The row before the update is not in the log (its INSERT was written over, or lies before the
            // log). A file of statements holds the update as it is listed, with no previous value; there is
            // no row to save, and no empty one may stand for it.
            if (x.layout == kLayoutTransaction) {
                if (x.file && x.e.Run().updates && !updateWritten)
                    WriteUpdateText(p, x, listed);
                RedoStatement written;  // written here: no entry left for the pass to save
                written.text = listed;
                written.where = named;
                return written;
            }
            if (x.e.Run().updates && ++p.m_nRedoRowsNotRead == 1)
                p.m_strRedoFirstNotRead = "the row an UPDATE changed is not in the log";
            return {};
        }
        text = std::move(before.insertText);
        row = std::move(before.rowBefore);
    }
    return Listed(x.Entry(3, "UPDATE"), std::move(text), std::move(row), std::move(keyText), named);
}

}  // namespace

RedoStatement EnginePassPart::BuildRedoStatement() {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    RowValues* h = e.m_pRowValues.get();
    const TableInfo* t = e.m_pCurTable;
    if (!h || !t) return {};
    if (m_arrRecKeySql.size() > m_arrRecKeyTexts.size()) m_arrRecKeySql.resize(m_arrRecKeyTexts.size());

    const int keyFields = e.Reader().KeyFieldCount();
    Operation x{e, app, *h, ColumnNames(t), {}, {}, {}};
    x.T = QuoteIdentifier(app.m_strCurTableName);
    x.c1 = QuoteIdentifier(x.columns.empty() ? std::string() : x.columns.front());
    x.suffix = LogSuffix(app.m_strLogFile);
    x.c = m_nRecordCounter;
    x.K = keyFields > 0 ? static_cast<std::size_t>(keyFields) : 0;
    x.history = e.Reader().RecordPass() == 0;
    x.saving = e.Run().saving;
    x.target = e.Run().target;
    x.layout = e.Run().layout;
    x.file = IsFileTarget(x.target);

    if (!h->m_arrValues.empty() && !app.m_bStop) return BuildInsert(*this, x);
    if (!h->m_lstDeleteMarks.empty()) return BuildDelete(*this, x);
    if (!h->m_arrDroppedTables.empty() && !app.m_bStop) return BuildDrop(x);
    if (!h->m_arrUpdateValues.empty()) return BuildUpdate(*this, x);
    return {};
}

}  // namespace velquor

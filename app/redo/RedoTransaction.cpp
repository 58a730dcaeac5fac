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

#include "app/EngineCore.h"
#include "app/EngineSchemaPart.h"
#include "app/redo/RedoTablePass.h"
#include "app/TablePassSink.h"
#include "output/EngineSavePart.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "redo/EngineRedoPart.h"
#include "schema/MySqlCharsets.h"

namespace velquor {

namespace {

// The last k texts of a key list, with empty texts in front when it holds fewer.
std::vector<std::string> LastTexts(const std::vector<std::string>& list, std::size_t k) {
    std::vector<std::string> key(k);
    const std::size_t have = std::min(k, list.size());
    for (std::size_t i = 0; i < have; ++i) key[k - have + i] = list[list.size() - have + i];
    return key;
}

std::vector<std::string> ColumnNames(const TableInfo& t) {
    return std::vector<std::string>(t.m_lstColumnNames.begin(), t.m_lstColumnNames.end());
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
std::size_t WhereColumnCount(const RedoPassReaders& r, std::size_t columns) {
    const std::size_t key = !r.schema.m_arrRedoKeyCols.empty()
                                ? r.schema.m_arrRedoKeyCols.size()
                                : static_cast<std::size_t>(std::max(r.redo.Reader().KeyFieldCount(), 0));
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
std::string RowBeforeWhere(const RedoPassReaders& r, const std::vector<std::string>& columns, int undoType,
                           const std::vector<std::string>& keyList) {
    const RedoModifyRow& row = r.redo.Reader().ModifyRow();
    if ((row.m_byUndoType & 0x0F) != undoType || !row.m_bDecoded || !row.m_bRowKnown || row.m_arrRowBefore.empty() ||
        row.m_arrKeyTexts.empty() || LastTexts(keyList, row.m_arrKeyTexts.size()) != row.m_arrKeyTexts)
        return {};
    const std::size_t named = WhereColumnCount(r, row.m_arrRowBefore.size());
    std::vector<std::string> sql;
    for (std::size_t i = 0; i < named; ++i) {
        const RedoValue& v = row.m_arrRowBefore[i];
        if (v.m_bExternal || v.m_bParam || (!v.m_bNull && v.m_strSql.empty())) return {};
        sql.push_back(v.m_bNull ? std::string("NULL") : v.m_strSql);
    }
    return KeyWhere(columns, sql);
}

}  // namespace

std::string RedoTablePass::KeySql(std::size_t row, const std::string& text) const {
    if (text.empty()) return text;  // no row found: nothing to name
    const RedoKeySqlList& keySql = m_state.m_arrRecKeySql;
    if (row < keySql.size() && keySql.Text(row) == text) return std::string(keySql.Sql(row));
    // A key whose value an update replaced has no decoded SQL form: a number stays, anything else is a literal.
    return IsNumberText(text) ? text : QuoteLiteral(text);
}

std::string RedoTablePass::WhereClause(std::size_t row) const {
    if (row >= m_state.m_arrRecWhereSql.size()) return {};
    return KeyWhere(ColumnNames(m_table), m_state.m_arrRecWhereSql.Row(row));
}

std::string RedoTablePass::InsertText(const std::vector<std::string>& values) const {
    std::string table = QuoteIdentifier(m_table.m_strTable);
    // A statement run on the server names the new database itself, whatever database the connection has selected.
    const std::string& saveDb = m_readers.save.m_strSaveDbName;
    if (m_request.saving && m_request.ServerTarget() && !saveDb.empty()) table = QuoteIdentifier(saveDb) + "." + table;
    std::string text = "insert into " + table + "( ";
    const std::vector<std::string> columns = ColumnNames(m_table);
    for (std::size_t i = 0; i < columns.size() && !Stopped(); ++i) text += (i ? " , " : "") + QuoteIdentifier(columns[i]);
    text += " ) ";
    text += " values ";
    text += " ( ";
    for (std::size_t i = 0; i < values.size() && !Stopped(); ++i) text += (i ? " , " : "") + values[i];
    text += " ) ";
    return text;
}

int RedoTablePass::FindOperation(const std::vector<std::string>& key, const std::string& oneText, int before) const {
    if (Stopped()) return -1;
    return m_readers.redo.Reader().KeyFieldCount() > 0 ? m_state.m_redoHistory.LastOperationBefore(key, before)
                                                       : m_state.m_redoOneTextHistory.LastOperationBefore({oneText}, before);
}

namespace {

// What the builder of each kind reads of the operation in hand.
struct Operation {
    RedoTablePass& p;
    const RedoPassReaders& r;
    RedoPassState& st;
    RedoPassResult& counts;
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
        entry.m_strTableName = p.Table().m_strTable;
        entry.m_strRecordId = suffix + "$" + Format("%ld", static_cast<long>(c));
        return entry;
    }
};

// The end of a DELETE's or an UPDATE's text. A table without a key has its rows ordered by an id of the server's
// own, and the WHERE names the row by all its values: two equal rows match it both, while the logged operation
// changed one, so the statement changes one row only.
std::string RowStatementEnd(const Operation& x) {
    return x.K == 0 && x.r.schema.m_arrRedoKeyCols.empty() ? " LIMIT 1 ; " : " ; ";
}

// "`k1` = v1 and ..." of the key as an undo record holds it. A key part over a prefix of its column holds the
// prefix only: it names the row by the column's first characters (the key keeps them unique), never as if it were
// the whole value.
std::string OwnKeyWhere(const Operation& x, const std::vector<std::string>& sql) {
    const std::vector<tempColInfo>& keys = x.r.schema.m_arrRedoKeyCols;
    std::string where;
    for (std::size_t p = 0; p < sql.size() && p < x.columns.size(); ++p) {
        const std::string one = KeyWhere({x.columns[p]}, {sql[p]});
        if (p >= keys.size() || keys[p].m_nPrefixLength == 0 || sql[p] == "NULL") {
            where += (p ? " and " : "") + one;
            continue;
        }
        std::uint16_t collation = 0;
        for (const ColumnInfo* c = x.p.Table().m_pFirstColumn; c; c = c->m_pNext)
            if (c->m_strName == keys[p].m_strName) collation = c->m_nCollation;
        const unsigned maxLen = std::max<unsigned>(CharsetOfCollation(collation).m_nMaxLen, 1);
        where += (p ? " and " : "") + Format("LEFT(%s, %u) = ", QuoteIdentifier(x.columns[p]).c_str(),
                                             keys[p].m_nPrefixLength / maxLen) + sql[p];
    }
    return where;
}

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
RedoRowRead RereadForSave(RedoTablePass& p, const Operation& x) {
    x.r.core.m_fileLog.Close();
    RedoRowRead r = p.RereadRow(x.c, x.suffix);
    x.r.core.m_fileLog.Close();  // the pass opens the log of its next operation itself
    x.r.redo.Reader().SetRecordIndex(x.c);
    return r;
}

RedoStatement BuildInsert(RedoTablePass& p, const Operation& x) {
    const RowValues& h = x.h;
    std::vector<std::string> row;
    for (const std::string& w : h.m_arrValues) {
        if (x.p.Stopped()) break;
        row.push_back(w);
    }
    const std::size_t named = std::min(WhereColumnCount(x.r, h.m_arrSqlValues.size()), h.m_arrSqlValues.size());
    // The row's names for a later DELETE or UPDATE, beside the key text the pass took for it
    if (!x.st.m_arrRecKeyTexts.empty() && !h.m_arrSqlValues.empty() && x.st.m_arrRecKeyTexts.back() == h.m_arrValues.front()) {
        x.st.m_arrRecKeySql.resize(x.st.m_arrRecKeyTexts.size());
        x.st.m_arrRecKeySql.Set(x.st.m_arrRecKeyTexts.size() - 1, h.m_arrValues.front(), h.m_arrSqlValues.front());
        x.st.m_arrRecWhereSql.resize(x.st.m_arrRecKeyTexts.size());
        x.st.m_arrRecWhereSql.Assign(x.st.m_arrRecKeyTexts.size() - 1, h.m_arrSqlValues.begin(),
                                  h.m_arrSqlValues.begin() + static_cast<std::ptrdiff_t>(named));
    }
    if (!x.saving) ++x.p.Count();
    if (x.history) {
        if (x.K > 0)
            x.st.m_redoHistory.AddInsert(LastTexts(h.m_arrKeyTexts, x.K), x.c);
        else
            x.st.m_redoOneTextHistory.AddInsert({h.m_arrKeyTexts.empty() ? std::string() : h.m_arrKeyTexts.back()}, x.c);
    }
    // The statement text takes the values' SQL forms; the row (the cells) keeps their texts.
    RedoStatement s = Listed(x.Entry(1, "INSERT"), p.InsertText(h.m_arrSqlValues), std::move(row), h.m_arrValues.front(),
                             KeyWhere(x.columns, std::vector<std::string>(h.m_arrSqlValues.begin(),
                                                                          h.m_arrSqlValues.begin() + static_cast<std::ptrdiff_t>(named))));
    s.params = h.m_arrSqlParams;
    return s;
}

// A DELETE whose row's INSERT is not in the log (overwritten, or before it): the delete mark's own key names it.
RedoStatement BuildDeleteByOwnKey(RedoTablePass& p, const Operation& x) {
    const std::string where = OwnKeyWhere(x, x.r.redo.Reader().ModifyRow().m_arrKeySql);
    if (where.empty()) return {};
    if (!x.saving) {
        ++x.p.Count();
        if (++x.counts.partialRows == 1)
            x.counts.firstPartial = "a DELETE of the row " + where + ", whose INSERT is not in the log: the row it "
                                      "removed is known only by its key";
    } else if (x.layout == kLayoutRecord) {
        // Its row before the delete is not known: there is no row to save.
        if (++x.counts.rowsNotRead == 1) x.counts.firstNotRead = "the row a DELETE removed is not in the log";
        return {};
    }
    return Listed(x.Entry(2, "DELETE"), "Delete from " + x.T + " where " + where + " ; ", {}, {}, where);
}

RedoStatement BuildDelete(RedoTablePass& p, const Operation& x) {
    std::vector<std::string>& keys = x.st.m_arrDelKeyTexts;
    std::string text = "Delete from " + x.T + " where " + x.c1 + " = ";
    std::string k, where, keyText;
    const std::vector<std::string> key = LastTexts(keys, x.K);
    const std::string one = keys.empty() ? std::string() : keys.back();
    if (!keys.empty()) {
        // The inserted row of the key: the first match wins
        const std::uint32_t first = x.p.Stopped() ? RedoHistory::kNone
                                    : x.K > 0     ? x.st.m_redoHistory.FirstInserted(key)
                                                  : x.st.m_redoOneTextHistory.FirstInserted({one});
        if (first != RedoHistory::kNone) {
            const std::size_t i = first;
            if (i < x.st.m_arrRecKeyTexts.size()) keyText = x.st.m_arrRecKeyTexts[i];
            k = i < x.st.m_arrRecKeyTexts.size() ? p.KeySql(i, keyText) : std::string();
            where = RowBeforeWhere(x.r, x.columns, 14, keys);
            if (where.empty()) where = p.WhereClause(i);
            if (!k.empty() && !where.empty()) text = "Delete from " + x.T + " where " + where;
            else text += k;
        }
        if (k.empty()) keys.pop_back();
    }
    if (k.empty()) return BuildDeleteByOwnKey(p, x);
    if (x.history) {
        // The rows of the key are gone: no row image of the key is left.
        RedoHistory& hist = x.K > 0 ? x.st.m_redoHistory : x.st.m_redoOneTextHistory;
        hist.AddOperation(RedoHistory::Kind::Delete,
                          x.K > 0 ? std::vector<std::string>(x.K) : std::vector<std::string>(1), x.c);
        if (!x.p.Stopped()) hist.RemoveRowImages(x.K > 0 ? key : std::vector<std::string>{one});
    }
    text += RowStatementEnd(x);
    if (!x.saving) ++x.p.Count();
    std::vector<std::string> row;
    std::vector<DbParam> params;
    if (x.saving) {
        RedoRowRead before = RereadForSave(p, x);
        if (x.layout == kLayoutRecord) {
            // The row could not be read again: an empty row would stand in the file or the server for it.
            if (before.insertText.empty()) {
                if (x.p.Request().deletes && ++x.counts.rowsNotRead == 1)
                    x.counts.firstNotRead = "the row a DELETE removed is not in the log";
                return {};
            }
            text = std::move(before.insertText);
            params = std::move(before.insertParams);
        }
        row = std::move(before.rowBefore);
    }
    RedoStatement s = Listed(x.Entry(2, "DELETE"), std::move(text), std::move(row), std::move(keyText),
                             where.empty() ? x.c1 + " = " + k : where);
    s.params = std::move(params);
    return s;
}

// Listed only: the kind filter knows no DROP, so it is never executed or exported
RedoStatement BuildDrop(const Operation& x) {
    return Listed(x.Entry(2, "DROP"), "DROP Table" + std::string("  ") + QuoteIdentifier(x.h.m_arrDroppedTables.front()) + " ; ");
}

// The "`c` = v , ..." of an update's new values, and the SQL form of each that names the row later.
std::string UpdateSetItems(const Operation& x, const std::vector<int>& F, bool newKnown, std::vector<std::string>& sqlOf) {
    const std::vector<std::string>& U = x.h.m_arrUpdateValues;
    const std::vector<RedoValue>& decoded = x.r.redo.Reader().ModifyRow().m_arrNewValues;
    std::string items;
    for (std::size_t i = 0; i < U.size() && !x.p.Stopped(); ++i) {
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
void KeepUpdatedRowNames(RedoTablePass& p, const Operation& x, const std::vector<int>& F,
                         const std::vector<std::string>& sqlOf, int L) {
    const std::vector<std::string>& U = x.h.m_arrUpdateValues;
    if (L < 0) return;
    const auto row = static_cast<std::size_t>(L);
    if (row < x.st.m_arrRecWhereSql.size()) {
        for (std::size_t i = 0; i < F.size() && i < sqlOf.size(); ++i)
            if (F[i] >= 0 && static_cast<std::size_t>(F[i]) < x.st.m_arrRecWhereSql.Count(row))
                x.st.m_arrRecWhereSql.Set(row, static_cast<std::size_t>(F[i]), sqlOf[i]);
    }
    if (row >= x.st.m_arrRecKeyTexts.size()) return;
    std::size_t from = 0;
    bool found = false;
    for (std::uint8_t ordinal : x.r.redo.Reader().KeyColumnOrdinals()) {
        std::size_t q = from;
        for (; q < F.size(); ++q)
            if (F[q] == ordinal) break;
        if (q < F.size()) {
            found = true;
            if (q < U.size()) x.st.m_arrRecKeyTexts.Set(row, U[q]);
        }
        from = q;
    }
    bool fieldZero = false;
    for (int f : F) fieldZero = fieldZero || f == 0;
    if (!found && fieldZero && !U.empty()) x.st.m_arrRecKeyTexts.Set(row, U[0]);
}

// One row into the open export part: the row's cells (1) or a statement's line (2), counted.
void WriteRedoExportRow(RedoTablePass& p, const Operation& x, const std::vector<std::string>& cells, int kind) {
    p.Sink().ExportRow(cells, kind, p.TableIndex());
    p.CountSavedRow();
}

// A file of statements takes an update's own text once: from the row after the update, or from what the log
// holds of the row when that row is not known.
void WriteUpdateText(RedoTablePass& p, const Operation& x, const std::string& listed) {
    WriteRedoExportRow(p, x, {"UPDATE", "UPDATE", x.p.Table().m_strTable, listed}, 2);
}

// The save of an update's row after it (the pass saves the row before it, re-read); true when a file of
// statements took the update's own text.
bool SaveRowAfterUpdate(RedoTablePass& p, const Operation& x, const std::string& listed) {
    RowValues& h = x.h;
    bool updateWritten = false;
    if (!h.m_arrUpdatedRow.empty()) {
        std::vector<std::string> after;
        for (const std::string& v : h.m_arrUpdatedRow) {
            if (x.p.Stopped()) break;
            after.push_back(v);
        }
        const std::string R = p.InsertText(h.m_arrUpdatedRow);
        if (x.p.Request().updates) {
            if (x.target == kTargetServer && x.layout == kLayoutRecord) {
                p.ExecuteRow(R, h.m_arrUpdatedRowParams);
            } else if (x.file && x.layout == kLayoutRecord) {
                WriteRedoExportRow(p, x, after, 1);
            } else if (x.file) {
                WriteUpdateText(p, x, listed);
                updateWritten = true;
            }
        }
    }
    h.m_arrUpdatedRow.clear();
    h.m_arrUpdatedRowParams.clear();
    return updateWritten;
}

RedoStatement BuildUpdate(RedoTablePass& p, const Operation& x) {
    const std::vector<int> F = x.st.m_bUpdFieldNosSaved == 1 ? x.st.m_arrSavedUpdFieldNos : x.r.redo.Reader().UpdateFieldNos();
    const RedoModifyRow& mod = x.r.redo.Reader().ModifyRow();
    const bool newKnown = !mod.m_bNewValuesMissing;
    if (!newKnown && x.saving) {
        // No row after the change to save, and the row before is not the row the server holds.
        if (++x.counts.rowsNotRead == 1)
            x.counts.firstNotRead = "the new values of an UPDATE are not in the log: " + mod.m_strError;
        return {};
    }
    std::vector<std::string> sqlOf;
    std::string text = "UPDATE " + x.T + " set " + UpdateSetItems(x, F, newKnown, sqlOf) + "   where ";
    const std::vector<std::string>& keys = x.st.m_arrUpdKeyTexts;
    // The row of the key: the last match among the rows inserted before this operation
    const std::vector<std::string> key = LastTexts(keys, x.K);
    const std::string firstText = keys.empty() ? std::string() : keys.front();
    std::string k, keyText;
    int L = -1;
    const std::size_t below = static_cast<std::size_t>(std::max(x.c, 0));
    const std::uint32_t last = x.p.Stopped() ? RedoHistory::kNone
                               : x.K > 0     ? x.st.m_redoHistory.LastInsertedBelow(key, below)
                                             : x.st.m_redoOneTextHistory.LastInsertedBelow({firstText}, below);
    if (last != RedoHistory::kNone) {
        const std::size_t i = last;
        if (i < x.st.m_arrRecKeyTexts.size()) keyText = x.st.m_arrRecKeyTexts[i];
        k = i < x.st.m_arrRecKeyTexts.size() ? p.KeySql(i, keyText) : std::string();
        L = static_cast<int>(i);
    }
    std::string where = L >= 0 ? RowBeforeWhere(x.r, x.columns, 12, keys) : std::string();
    if (where.empty() && L >= 0) where = p.WhereClause(static_cast<std::size_t>(L));
    std::string named;  // what the WHERE names the row by
    if (k.empty()) {
        // The row's insert is not in the log: the update's own key names it, with the changed columns'
        // values before it.
        const std::string own = OwnKeyWhere(x, mod.m_arrKeySql);
        if (own.empty()) return {};
        named = own + OldValuesWhere(x.columns, F, mod.m_arrOldValues);
        text += named + RowStatementEnd(x);
        if (!x.saving && ++x.counts.partialRows == 1)
            x.counts.firstPartial = "an UPDATE of the row " + own +
                                      (newKnown ? ", whose INSERT is not in the log: the row before it is known only by "
                                                  "its key and the old values of the columns it changed"
                                                : ": its new values are not in the log: " + mod.m_strError);
    } else {
        named = !where.empty() ? where : x.c1 + " = " + k;
        text += named + RowStatementEnd(x);
        if (!newKnown && ++x.counts.partialRows == 1)
            x.counts.firstPartial = "an UPDATE of the row " + named + ": its new values are not in the log: " + mod.m_strError;
    }
    if (x.history && newKnown) KeepUpdatedRowNames(p, x, F, sqlOf, L);
    if (!x.saving) ++x.p.Count();
    if (x.history) {
        if (x.K > 0) {
            x.st.m_redoHistory.AddOperation(RedoHistory::Kind::Update, std::vector<std::string>(x.K), x.c);
            x.st.m_redoHistory.AddRowImage(key);
        } else {
            x.st.m_redoOneTextHistory.AddOperation(RedoHistory::Kind::Update, {std::string()}, x.c);
            x.st.m_redoOneTextHistory.AddRowImage({keys.empty() ? std::string() : keys.back()});
        }
    }
    std::vector<std::string> row;
    std::vector<DbParam> params;
    if (x.saving) {
        const std::string listed = text;
        const bool updateWritten = SaveRowAfterUpdate(p, x, listed);
        RedoRowRead before = RereadForSave(p, x);
        if (before.insertText.empty()) {
            // The row before the update is not in the log (its INSERT was written over, or lies before the
            // log). A file of statements holds the update as it is listed, with no previous value; there is
            // no row to save, and no empty one may stand for it.
            if (x.layout == kLayoutTransaction) {
                if (x.file && x.p.Request().updates && !updateWritten)
                    WriteUpdateText(p, x, listed);
                RedoStatement written;  // written here: no entry left for the pass to save
                written.text = listed;
                written.where = named;
                return written;
            }
            if (x.p.Request().updates && ++x.counts.rowsNotRead == 1)
                x.counts.firstNotRead = "the row an UPDATE changed is not in the log";
            return {};
        }
        text = std::move(before.insertText);
        params = std::move(before.insertParams);
        row = std::move(before.rowBefore);
    }
    RedoStatement s = Listed(x.Entry(3, "UPDATE"), std::move(text), std::move(row), std::move(keyText), named);
    s.params = std::move(params);
    return s;
}

}  // namespace

RedoStatement RedoTablePass::BuildStatement() {
    RowValues* h = m_readers.core.m_pRowValues.get();
    if (!h) return {};
    RedoPassState& st = m_state;
    if (st.m_arrRecKeySql.size() > st.m_arrRecKeyTexts.size()) st.m_arrRecKeySql.resize(st.m_arrRecKeyTexts.size());

    const RedoRecordReader& reader = m_readers.redo.Reader();
    const int keyFields = reader.KeyFieldCount();
    Operation x{*this, m_readers, st, m_counts, *h, ColumnNames(m_table), {}, {}, {}};
    x.T = QuoteIdentifier(m_table.m_strTable);
    x.c1 = QuoteIdentifier(x.columns.empty() ? std::string() : x.columns.front());
    x.suffix = LogSuffix(m_logFile);
    x.c = st.m_nRecordCounter;
    x.K = keyFields > 0 ? static_cast<std::size_t>(keyFields) : 0;
    x.history = reader.RecordPass() == 0;
    x.saving = m_request.saving;
    x.target = m_request.target;
    x.layout = m_request.layout;
    x.file = IsFileTarget(x.target);

    if (!h->m_arrValues.empty() && !Stopped()) return BuildInsert(*this, x);
    if (!h->m_lstDeleteMarks.empty()) return BuildDelete(*this, x);
    if (!h->m_arrDroppedTables.empty() && !Stopped()) return BuildDrop(x);
    if (!h->m_arrUpdateValues.empty()) return BuildUpdate(*this, x);
    return {};
}

}  // namespace velquor

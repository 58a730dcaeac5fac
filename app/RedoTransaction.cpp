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

std::string EnginePassPart::BuildRedoTransaction() {
    std::optional<structQueryListAll> entry;
    return BuildRedoTransaction(entry);
}

std::string EnginePassPart::BuildRedoTransaction(std::optional<structQueryListAll>& listedEntry) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    listedEntry.reset();
    RowValues* h = e.m_pRowValues.get();
    const TableInfo* t = e.m_pCurTable;
    if (!h || !t) return {};
    if (m_arrRecKeySql.size() > m_arrRecKeyTexts.size()) m_arrRecKeySql.resize(m_arrRecKeyTexts.size());

    const bool saving = e.Run().saving;
    const int target = e.Run().target, layout = e.Run().layout;
    const bool file = IsFileTarget(target);
    structQueryListAll entry;
    entry.m_strTableName = app.m_strCurTableName;
    const std::string suffix = LogSuffix(app.m_strLogFile);
    const int c = m_nRecordCounter;
    entry.m_strRecordId = suffix + "$" + Format("%ld", static_cast<long>(c));
    const int keyFields = e.Reader().KeyFieldCount();
    const std::size_t K = keyFields > 0 ? static_cast<std::size_t>(keyFields) : 0;
    const std::vector<std::string> columns = ColumnNames(t);
    const std::string T = QuoteIdentifier(app.m_strCurTableName);
    const std::string c1 = QuoteIdentifier(columns.empty() ? std::string() : columns.front());
    const bool history = e.Reader().RecordPass() == 0;

    // The re-read of a DELETE's or an UPDATE's row while saving: its INSERT text, its values bound anew. It
    // reads under the save's own request: the window may show another kind, or nothing at all.
    auto reread = [&] {
        e.Server().ClearParameters();
        e.m_fileLog.Close();
        e.ProcessTableRecords(e.Run(), c, suffix);
        e.m_fileLog.Close();  // the pass opens the log of its next operation itself
        e.Reader().SetRecordIndex(c);
    };

    enum class Kind { None, Insert, Delete, Drop, Update } kind = Kind::None;
    if (!h->m_arrValues.empty() && !app.m_bStop)
        kind = Kind::Insert;
    else if (!h->m_lstDeleteMarks.empty())
        kind = Kind::Delete;
    else if (!h->m_arrDroppedTables.empty() && !app.m_bStop)
        kind = Kind::Drop;
    else if (!h->m_arrUpdateValues.empty())
        kind = Kind::Update;

    std::string text;
    switch (kind) {
    case Kind::None:
        return {};

    case Kind::Insert: {
        entry.m_nType = 1;
        entry.m_strTransactionName = "INSERT";
        for (const std::string& w : h->m_arrValues) {
            if (app.m_bStop) break;
            e.m_arrBeforeRow.push_back(w);
        }
        // The statement text takes the values' SQL forms; the row (the cells) keeps their texts.
        text = RedoInsertText(h->m_arrSqlValues);
        if (!m_arrRecKeyTexts.empty() && !h->m_arrSqlValues.empty() && m_arrRecKeyTexts.back() == h->m_arrValues.front()) {
            m_arrRecKeySql.resize(m_arrRecKeyTexts.size());
            m_arrRecKeySql.Set(m_arrRecKeyTexts.size() - 1, h->m_arrValues.front(), h->m_arrSqlValues.front());
            m_arrRecWhereSql.resize(m_arrRecKeyTexts.size());
            const std::size_t named = WhereColumnCount(e, h->m_arrSqlValues.size());
            m_arrRecWhereSql.Assign(m_arrRecKeyTexts.size() - 1, h->m_arrSqlValues.begin(),
                                    h->m_arrSqlValues.begin() + static_cast<std::ptrdiff_t>(named));
        }
        if (!saving) ++app.m_nRecordCount;
        if (history) {
            if (K > 0)
                m_redoHistory.AddInsert(LastTexts(h->m_arrKeyTexts, K), c);
            else
                m_redoOneTextHistory.AddInsert({h->m_arrKeyTexts.empty() ? std::string() : h->m_arrKeyTexts.back()}, c);
        }
        break;
    }

    case Kind::Delete: {
        entry.m_nType = 2;
        entry.m_strTransactionName = "DELETE";
        text = "Delete from " + T + " where " + c1 + " = ";
        std::string k;
        const std::vector<std::string> key = LastTexts(m_arrDelKeyTexts, K);
        const std::string one = m_arrDelKeyTexts.empty() ? std::string() : m_arrDelKeyTexts.back();
        if (!m_arrDelKeyTexts.empty()) {
            // The inserted row of the key: the first match wins
            const std::uint32_t first = app.m_bStop ? RedoHistory::kNone
                                        : K > 0     ? m_redoHistory.FirstInserted(key)
                                                    : m_redoOneTextHistory.FirstInserted({one});
            if (first != RedoHistory::kNone) {
                const std::size_t i = first;
                k = i < m_arrRecKeyTexts.size() ? RedoKeySql(i, m_arrRecKeyTexts[i]) : std::string();
                std::string where = RowBeforeWhere(e, columns, 14, m_arrDelKeyTexts);
                if (where.empty()) where = RedoWhereClause(i);
                if (!k.empty() && !where.empty()) text = "Delete from " + T + " where " + where;
                else text += k;
            }
            if (k.empty()) m_arrDelKeyTexts.pop_back();
        }
        if (!k.empty() && history) {
            // The rows of the key are gone: no row image of the key is left.
            RedoHistory& hist = K > 0 ? m_redoHistory : m_redoOneTextHistory;
            hist.AddOperation(RedoHistory::Kind::Delete, K > 0 ? std::vector<std::string>(K) : std::vector<std::string>(1), c);
            if (!app.m_bStop) hist.RemoveRowImages(K > 0 ? key : std::vector<std::string>{one});
        }
        if (k.empty()) {
            // The row's insert is not in the log (overwritten, or before it): the delete mark's own key names it.
            const std::string where = KeyWhere(columns, e.Reader().ModifyRow().m_arrKeySql);
            if (where.empty()) return {};
            text = "Delete from " + T + " where " + where + " ; ";
            if (!saving) {
                ++app.m_nRecordCount;
                if (++m_nRedoPartialRows == 1)
                    m_strRedoFirstPartial = "a DELETE of the row " + where + ", whose INSERT is not in the log: the row it "
                                            "removed is known only by its key";
            } else if (layout == kLayoutRecord) {
                // Its row before the delete is not known: there is no row to save.
                ++m_nRedoRowsNotRead;
                if (m_nRedoRowsNotRead == 1) m_strRedoFirstNotRead = "the row a DELETE removed is not in the log";
                return {};
            }
            break;
        }
        text += " ; ";
        if (!saving) ++app.m_nRecordCount;
        if (saving) {
            reread();
            if (layout == kLayoutRecord) {
                text = m_strRecordInsertText;
                // The row could not be read again: an empty row would stand in the file or the server for it.
                if (text.empty()) {
                    if (e.Run().deletes && ++m_nRedoRowsNotRead == 1)
                        m_strRedoFirstNotRead = "the row a DELETE removed is not in the log";
                    return {};
                }
            }
        }
        break;
    }

    case Kind::Drop:
        // Listed only: the kind filter knows no DROP, so it is never executed or exported
        entry.m_nType = 2;
        entry.m_strTransactionName = "DROP";
        text = "DROP Table" + std::string("  ") + QuoteIdentifier(h->m_arrDroppedTables.front()) + " ; ";
        break;

    case Kind::Update: {
        entry.m_nType = 3;
        entry.m_strTransactionName = "UPDATE";
        const std::vector<int> F = m_bUpdFieldNosSaved == 1 ? m_arrSavedUpdFieldNos : e.Reader().UpdateFieldNos();
        const std::vector<std::string>& U = h->m_arrUpdateValues;
        const RedoModifyRow& mod = e.Reader().ModifyRow();
        const bool newKnown = !mod.m_bNewValuesMissing;
        if (!newKnown && saving) {
            // No row after the change to save, and the row before is not the row the server holds.
            if (++m_nRedoRowsNotRead == 1)
                m_strRedoFirstNotRead = "the new values of an UPDATE are not in the log: " + mod.m_strError;
            return {};
        }
        std::string items;
        std::vector<std::string> sqlOf;
        for (std::size_t i = 0; i < U.size() && !app.m_bStop; ++i) {
            const int no = i < F.size() ? F[i] : 0;
            const std::string name = no >= 0 && static_cast<std::size_t>(no) < columns.size()
                                         ? columns[static_cast<std::size_t>(no)]
                                         : std::string();
            // The value's SQL form, as an INSERT text writes it (a string quoted, bytes as a hex literal).
            const std::vector<RedoValue>& decoded = e.Reader().ModifyRow().m_arrNewValues;
            const bool hasSql = i < decoded.size() && !decoded[i].m_bParam && !decoded[i].m_strSql.empty();
            const std::string value = !newKnown ? std::string(kNewValueNotInLog) : hasSql ? decoded[i].m_strSql : U[i];
            items += (i ? " , " : "") + QuoteIdentifier(name) + " = " + value;
            // A value without a decoded SQL form names the row later as a key text does: a number stays, any
            // other text becomes a literal, so a logged string never becomes part of the statement.
            sqlOf.push_back(hasSql ? value : IsNumberText(U[i]) ? U[i] : QuoteLiteral(U[i]));
        }
        text = "UPDATE " + T + " set " + items + "   where ";
        // The row of the key: the last match among the rows inserted before this operation
        const std::vector<std::string> key = LastTexts(m_arrUpdKeyTexts, K);
        const std::string firstText = m_arrUpdKeyTexts.empty() ? std::string() : m_arrUpdKeyTexts.front();
        std::string k;
        int L = -1;
        const std::size_t below = static_cast<std::size_t>(std::max(c, 0));
        const std::uint32_t last = app.m_bStop ? RedoHistory::kNone
                                   : K > 0     ? m_redoHistory.LastInsertedBelow(key, below)
                                               : m_redoOneTextHistory.LastInsertedBelow({firstText}, below);
        if (last != RedoHistory::kNone) {
            const std::size_t i = last;
            k = i < m_arrRecKeyTexts.size() ? RedoKeySql(i, m_arrRecKeyTexts[i]) : std::string();
            L = static_cast<int>(i);
        }
        std::string where = L >= 0 ? RowBeforeWhere(e, columns, 12, m_arrUpdKeyTexts) : std::string();
        if (where.empty() && L >= 0) where = RedoWhereClause(static_cast<std::size_t>(L));
        if (k.empty()) {
            // The row's insert is not in the log: the update's own key names it, with the changed columns'
            // values before it.
            const std::string own = KeyWhere(columns, mod.m_arrKeySql);
            if (own.empty()) return {};
            text += own + OldValuesWhere(columns, F, mod.m_arrOldValues) + " ; ";
            if (!saving && ++m_nRedoPartialRows == 1)
                m_strRedoFirstPartial = "an UPDATE of the row " + own +
                                        (newKnown ? ", whose INSERT is not in the log: the row before it is known only by "
                                                    "its key and the old values of the columns it changed"
                                                  : ": its new values are not in the log: " + mod.m_strError);
        } else {
            text += (!where.empty() ? where : c1 + " = " + k) + " ; ";
            if (!newKnown && ++m_nRedoPartialRows == 1)
                m_strRedoFirstPartial = "an UPDATE of the row " + (!where.empty() ? where : c1 + " = " + k) +
                                        ": its new values are not in the log: " + mod.m_strError;
        }
        // The columns that name the row take their new values: a later operation names the row as it is then.
        if (history && newKnown && L >= 0 && static_cast<std::size_t>(L) < m_arrRecWhereSql.size()) {
            const auto row = static_cast<std::size_t>(L);
            for (std::size_t i = 0; i < F.size() && i < sqlOf.size(); ++i)
                if (F[i] >= 0 && static_cast<std::size_t>(F[i]) < m_arrRecWhereSql.Count(row))
                    m_arrRecWhereSql.Set(row, static_cast<std::size_t>(F[i]), sqlOf[i]);
        }
        // A changed key column: later operations on the row name it by its new value
        if (history && newKnown && L >= 0 && static_cast<std::size_t>(L) < m_arrRecKeyTexts.size()) {
            std::size_t from = 0;
            bool found = false;
            for (std::uint8_t ordinal : e.Reader().KeyColumnOrdinals()) {
                std::size_t p = from;
                for (; p < F.size(); ++p)
                    if (F[p] == ordinal) break;
                if (p < F.size()) {
                    found = true;
                    if (p < U.size()) m_arrRecKeyTexts.Set(static_cast<std::size_t>(L), U[p]);
                }
                from = p;
            }
            bool fieldZero = false;
            for (int f : F) fieldZero = fieldZero || f == 0;
            if (!found && fieldZero && !U.empty()) m_arrRecKeyTexts.Set(static_cast<std::size_t>(L), U[0]);
        }
        if (!saving) ++app.m_nRecordCount;
        if (history) {
            if (K > 0) {
                m_redoHistory.AddOperation(RedoHistory::Kind::Update, std::vector<std::string>(K), c);
                m_redoHistory.AddRowImage(key);
            } else {
                m_redoOneTextHistory.AddOperation(RedoHistory::Kind::Update, {std::string()}, c);
                m_redoOneTextHistory.AddRowImage({m_arrUpdKeyTexts.empty() ? std::string() : m_arrUpdKeyTexts.back()});
            }
        }
        if (saving) {
            const std::string listed = text;
            // One row into the open export part: the row's cells (1) or a statement's line (2).
            auto writeRow = [&](std::vector<std::string> cells, int kind) {
                e.WriteExportRow(cells, kind, m_nPassTableIndex);
                e.RowWriter().CountSaved();
                ++app.m_nRecordCount;
                NotifyRedoRecordCount(false);
            };
            // A file of statements takes the update's own text once: from the row after the update, or from
            // what the log holds of the row when that row is not known.
            auto writeUpdate = [&] { writeRow({"UPDATE", "UPDATE", app.m_strCurTableName, listed}, 2); };
            bool updateWritten = false;
            // The row after the update is saved here; the pass saves the row before it (re-read)
            if (!h->m_arrUpdatedRow.empty()) {
                for (const std::string& v : h->m_arrUpdatedRow) {
                    if (app.m_bStop) break;
                    e.m_arrBeforeRow.push_back(v);
                }
                const std::string R = RedoInsertText(h->m_arrUpdatedRow);
                if (e.Run().updates) {
                    if (target == kTargetServer && layout == kLayoutRecord) {
                        ExecuteRedoRow(R);
                    } else if (file && layout == kLayoutRecord) {
                        writeRow(std::move(e.m_arrBeforeRow), 1);
                        e.m_arrBeforeRow.clear();
                    } else if (file) {
                        writeUpdate();
                        updateWritten = true;
                    }
                } else if (target == kTargetServer && layout == kLayoutRecord) {
                    e.Server().ClearParameters();
                }
                e.m_arrBeforeRow.clear();
            }
            h->m_arrUpdatedRow.clear();
            reread();
            text = m_strRecordInsertText;
            if (text.empty()) {
                // The row before the update is not in the log (its INSERT was written over, or lies before the
                // log). A file of statements holds the update as it is listed, with no previous value; there is
                // no row to save, and no empty one may stand for it.
                if (layout == kLayoutTransaction) {
                    if (file && e.Run().updates && !updateWritten) writeUpdate();
                    return listed;  // written here: no entry left for the pass to save
                }
                if (e.Run().updates && ++m_nRedoRowsNotRead == 1)
                    m_strRedoFirstNotRead = "the row an UPDATE changed is not in the log";
                return {};
            }
        }
        break;
    }
    }

    entry.m_strQuery = text;
    listedEntry = std::move(entry);
    return text;
}

}  // namespace velquor

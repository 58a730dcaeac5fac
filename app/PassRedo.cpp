// The per-table pass over a redo-log table. The scan recorded, for every row operation of the table, where its
// undo-insert record lies (file, offset, the cursor's state there); the pass goes back to each in recording
// order, has the redo reader decode it again into the value holder, and has the transaction builder turn it into
// a statement and a list entry. Browsing lists the entries; saving executes each row's INSERT on the server (its
// values bound as parameters) or writes the row to the open export part. A table the log holds under a second id
// (after a TRUNCATE) is one table to the user: browsing and a file save read each of its records in turn.
#include <cstdlib>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/RedoTableCopies.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {


// A recorded operation's log file is an ib_logfileN of the group: no other name is ever built from a record.
bool KnownSuffix(const std::string& s) { return RedoFileNumberOf(s) >= 0; }

// "5." and the minor version of a redo log's creator text ("MySQL 5.7.31" gives "5.7"), or "" when the header
// does not name a MySQL server.
std::string RedoServerVersion(const std::string& path) {
    ReadOnlyFile f(64);
    if (!f.Open(path)) return {};
    f.Seek(16);
    const std::string head = f.ReadString(6);
    if (head.size() != 6 || !EqualsNoCase(head, "MySQL ")) return {};
    std::string version;
    for (char c : f.ReadString(8))
        if (c != '\0') version += c;
    const std::size_t first = version.find('.');
    if (first == std::string::npos) return "5.";
    const std::size_t second = version.find('.', first + 1);
    return "5." + version.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

void ClearHolder(RowValues& h) {
    h.m_arrValues.clear();
    h.m_arrSqlValues.clear();
    h.m_arrDroppedTables.clear();
    h.m_arrKeyTexts.clear();
    h.m_lstDeleteMarks.clear();
    h.m_arrUpdateValues.clear();
    h.m_arrUpdatedRow.clear();
}

// The key lists the readers fill per record.
void ClearKeyLists(CRecoveryEngine& e) {
    e.Reader().ClearKeyLists();
}

// The readers' per-table state: nothing of the table before reaches this one.
void ResetTableState(CRecoveryEngine& e, bool browsing) {
    CVelquorApp& app = TheApp();
    app.m_nRecordCount = 0;
    e.m_nRecHeapNo = 0;
    e.Reader().SetKeyFieldCount(0);
    e.m_nRecordCounter = 0;
    e.Reader().SetRecordIndex(0);
    e.Reader().SetRecordPass(0);
    if (browsing) {
        e.Reader().ForgetPreviousUndoNo();
        e.m_bKindSelected = 0;
    }
    e.m_arrUpdKeyTexts.clear();
    e.m_arrDelKeyTexts.clear();
    e.m_arrRecKeyTexts.clear();
    e.Reader().ClearUpdateFieldNos();
    e.m_arrSavedUpdFieldNos.clear();
    e.m_bUpdFieldNosSaved = 0;
    e.m_nRedoRowsNotRead = 0;
    e.m_strRedoFirstNotRead.clear();
    e.m_nRedoPartialRows = 0;
    e.m_strRedoFirstPartial.clear();
    ClearKeyLists(e);
}

// The readers' per-record state.
void ResetRecordState(CRecoveryEngine& e, bool saving) {
    e.Reader().ForgetOperationMarks();
    e.m_bUpdFieldNosSaved = 0;
    e.m_ullRecState1 = 0;
    e.m_nRecState2 = 0;
    e.m_byRecCompressedLen = 0;
    e.Reader().ResetUpdateValues();
    if (saving) e.Reader().SetRecordPass(0);
    e.Reader().ClearUpdateFieldNos();
    e.m_arrSavedUpdFieldNos.clear();
}

// The key texts and the first column's text of an insert the reader decoded, where the builder reads them.
void TakeDecodedInsert(CRecoveryEngine& e) {
    RowValues& h = *e.m_pRowValues;
    const RedoInsertRow& row = e.Reader().InsertRow();
    // An insert, or an insert onto the record of a deleted row (undo type 13 and its flags): the row is back.
    const std::uint8_t type = e.Reader().InsertUndo().m_byUndoType;
    if (type != 11 && (type & 0x0F) != 13) return;
    if (!row.m_bDecoded) {
        h.m_arrValues.clear();
        h.m_arrSqlValues.clear();
        if (++e.m_nRedoRowsNotRead == 1) e.m_strRedoFirstNotRead = row.m_strError;
        return;
    }
    h.m_arrKeyTexts = row.m_arrKeyTexts;
    // One entry per row the builder makes an INSERT of, so that entry i belongs to the i-th inserted row
    if (!h.m_arrValues.empty()) e.m_arrRecKeyTexts.push_back(h.m_arrValues.front());
}

// The entry of an operation a rollback undid, or one that was never committed: listed and marked (mark: "ROLLED
// BACK " or "NOT COMMITTED "), and nothing of it enters the table's history (no later DELETE or UPDATE takes its
// row for the row it names) or the count of operations done. keysBefore: the rows' key list before the operation
// was taken.
RedoStatement BuildUndoneEntry(CRecoveryEngine& e, std::size_t keysBefore, const std::string& mark) {
    CVelquorApp& app = TheApp();
    const int pass = e.Reader().RecordPass();
    const std::int64_t count = app.m_nRecordCount;
    e.Reader().SetRecordPass(1);  // the builder keeps no history of a record read on its own
    RedoStatement s = e.BuildRedoStatement();
    e.Reader().SetRecordPass(pass);
    app.m_nRecordCount = count;
    if (e.m_arrRecKeyTexts.size() > keysBefore) e.m_arrRecKeyTexts.resize(keysBefore);
    if (e.m_arrRecKeySql.size() > keysBefore) e.m_arrRecKeySql.resize(keysBefore);
    if (e.m_arrRecWhereSql.size() > keysBefore) e.m_arrRecWhereSql.resize(keysBefore);
    if (s.entry) s.entry->m_strTransactionName = mark + s.entry->m_strTransactionName;
    return s;
}

// The column of the row about to be saved whose value is stored off-page and is not in the log ("" when none):
// such a row is not saved, for no text may stand in for the value.
std::string OffPageColumn(const CRecoveryEngine& e) {
    const std::vector<RedoValue>& values = e.Reader().InsertRow().m_arrValues;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].m_bExternal)
            return i < e.m_arrRedoTempCols.size() ? e.m_arrRedoTempCols[i].m_strName : std::to_string(i + 1);
    return {};
}

// The save of one operation's entry (the one the builder gave, if any) by target and layout.
void SaveOperation(CRecoveryEngine& e, RedoStatement& s) {
    const std::string& q = s.text;
    const std::optional<structQueryListAll>& listed = s.entry;
    CVelquorApp& app = TheApp();
    const int target = e.Run().target, layout = e.Run().layout;
    const bool file = IsFileTarget(target);
    if (const std::string column = OffPageColumn(e); !column.empty() && listed &&
        (layout == kLayoutRecord || listed->m_strTransactionName == "INSERT")) {
        e.Server().ClearParameters();
        if (++e.m_nRedoRowsNotRead == 1)
            e.m_strRedoFirstNotRead = "the value of column " + column + " is stored off-page and is not in the log";
        return;
    }
    if (!listed) {
        // Nothing to save: what the decoders bound for it must not reach the next statement.
        e.Server().ClearParameters();
        return;
    }
    const structQueryListAll& entry = *listed;
    const std::string& w = entry.m_strTransactionName;
    e.m_bKindSelected = EnginePassPart::PassKindSelected(e.Run(), w, false);
    if (e.m_bKindSelected != 1) {
        e.Server().ClearParameters();
        return;
    }
    if (target == kTargetServer && layout == kLayoutRecord) {
        e.ExecuteRedoRow(q);
    } else if (file && layout == kLayoutRecord) {
        e.WriteExportRow(s.rowBefore, 1, e.m_nPassTableIndex);
        e.RowWriter().CountSaved();
        ++app.m_nRecordCount;
        e.NotifyRedoRecordCount(false);
    } else if (file && layout == kLayoutTransaction) {
        std::string type = w, name = w, query = entry.m_strQuery;
        if (EqualsNoCase(w, "UPDATE")) {
            query = Trim(query, " ");
            const std::size_t blank = query.find(' ');
            name = ToUpperAscii(query.substr(0, blank));
            type = "PREVIOUS VALUE";
        }
        e.WriteExportRow({type, name, app.m_strCurTableName, query}, 2, e.m_nPassTableIndex);
        e.RowWriter().CountSaved();
        ++app.m_nRecordCount;
        e.NotifyRedoRecordCount(false);
    } else {
        e.Server().ClearParameters();
    }
}

// The listed number of an entry's record id ("suffix$number") moved on by `first`.
void NumberOn(structQueryListAll& entry, std::size_t first) {
    if (first == 0) return;
    const std::size_t dollar = entry.m_strRecordId.find('$');
    if (dollar == std::string::npos) return;
    const std::optional<std::int64_t> own = ParseInt64(std::string_view(entry.m_strRecordId).substr(dollar + 1));
    if (!own) return;  // not a number this pass wrote
    entry.m_strRecordId = entry.m_strRecordId.substr(0, dollar + 1) +
                          std::to_string(*own + static_cast<std::int64_t>(first));
}

// countFrom: the record count of the copies of the table read before this one; first: the listed number of its
// first operation.
void ReadTable(CRecoveryEngine& e, TableInfo& t, int index, std::int64_t countFrom = 0, std::size_t first = 0) {
    CVelquorApp& app = TheApp();
    const bool saving = e.Run().saving;
    e.m_pRowValues = std::make_unique<RowValues>();
    e.m_pCurTable = &t;
    app.m_strCurTableName = t.m_strTable;
    app.m_strCurDatabase = t.m_strDatabase;
    app.m_nCurTable = index;
    if (saving && app.m_pRecoverThread) app.m_pRecoverThread->m_nTableIndex = index;

    e.ResetInsertPathState();  // the record buffers and the rows rebuilt for the table before go with it
    e.BuildKeyInfo();
    e.m_pRedoContextTable = &t;
    e.ClearRedoHistory();
    ResetTableState(e, !saving);
    app.m_nRecordCount = countFrom;
    e.m_pRowValues->m_nTableId = static_cast<std::uint32_t>(t.m_ullTableId & 0xFFFFFFFFu);
    const auto tag = static_cast<std::uint16_t>(t.m_ullTableId & 0xFFFF);

    const std::size_t n = t.m_arrRecOffset.size();
    e.PassProgressBegin(n);
    std::string versionOf;  // the log file whose header gave m_strServerVersion
    int notRebuilt = 0;     // filed operations the log holds too little of to list
    int notWhole = 0;       // filed operations any of these counts took
    int rolledBack = 0;     // filed operations a rollback undid
    int notCommitted = 0;   // filed operations of transactions the server rolls back when it starts again
    std::string firstNotRebuilt, notCommittedRule;
    const auto alter = e.m_mapAlterCopyEnds.find(t.m_ullTableId);
    const std::optional<RedoPlace> copyEnd =
        alter != e.m_mapAlterCopyEnds.end() ? std::optional<RedoPlace>(alter->second) : std::nullopt;
    int copied = 0;  // operations of the ALTER's copy, not listed
    for (std::size_t i = 0; i < n; ++i) {
        e.PassProgressStep();
        if (app.m_bStop) break;
        ResetRecordState(e, saving);
        // Whatever an earlier operation bound and did not send (a row that failed partway) is no value of this one.
        if (saving) e.Server().ClearParameters();
        ClearHolder(*e.m_pRowValues);
        e.m_nRecordCounter = static_cast<int>(i);
        if (i == 0) e.Reader().ForgetInsertRecordType();
        const std::string suffix = i < t.m_arrRecLogFile.size() ? t.m_arrRecLogFile[i] : std::string();
        if (!KnownSuffix(suffix)) continue;  // counted as done, not decoded
        const std::string path = app.m_strDataDir + "ib_logfile" + suffix;
        if (path != app.m_strLogFile) {
            app.m_strLogFile = path;
            app.m_strSelectedFile = path;
        }
        if (path != versionOf) {
            e.m_strServerVersion = RedoServerVersion(path);
            versionOf = path;
        }
        // The rows a copying ALTER TABLE copied into the table it built are those listed before the ALTER.
        if (copyEnd) {
            RedoPlace place;
            if (e.WalkOfOperation(t, i, place) && place < *copyEnd) {
                ++copied;
                continue;
            }
        }
        e.Reader().SetRecordIndex(static_cast<int>(i));
        if (!e.SeekRedoOperation(t, i)) {
            // The scan filed it, so a row is there that the files and tables will lack
            if (++e.m_nRedoRowsNotRead == 1) e.m_strRedoFirstNotRead = "its place in the log cannot be reached";
            continue;
        }
        e.DecodeUndoInsertRecord(tag);
        const bool rollback = e.RedoOperationRolledBack(t, i);
        std::string rule;
        const bool uncommitted = !rollback && e.RedoOperationNotCommitted(t, i, &rule);
        const bool undone = rollback || uncommitted;
        if (undone) e.ForgetRowVersions(static_cast<int>(i));
        if (uncommitted && ++notCommitted == 1) notCommittedRule = rule;
        if (rollback) ++rolledBack;
        if (undone && saving) {
            // Never saved as done: the server logged it undone, or undoes it.
            ClearHolder(*e.m_pRowValues);
            ClearKeyLists(e);
            e.Server().ClearParameters();
            continue;
        }
        const int notReadBefore = e.m_nRedoRowsNotRead, partialBefore = e.m_nRedoPartialRows,
                  notRebuiltBefore = notRebuilt;
        const std::size_t keysBefore = e.m_arrRecKeyTexts.size();
        TakeDecodedInsert(e);
        RedoStatement s = undone ? BuildUndoneEntry(e, keysBefore, rollback ? "ROLLED BACK " : "NOT COMMITTED ")
                                 : e.BuildRedoStatement();
        const std::string& q = s.text;
        // A filed operation that gives no entry, and that no count took yet, is counted here: none goes unsaid.
        if (q.empty() && !app.m_bStop && e.m_nRedoRowsNotRead == notReadBefore && ++notRebuilt == 1)
            firstNotRebuilt = e.Reader().ModifyRow().m_strError.empty()
                                  ? "its record names neither its row nor a change"
                                  : e.Reader().ModifyRow().m_strError;
        if (e.m_nRedoRowsNotRead != notReadBefore || e.m_nRedoPartialRows != partialBefore || notRebuilt != notRebuiltBefore)
            ++notWhole;
        if (!saving) {
            ClearHolder(*e.m_pRowValues);
            ClearKeyLists(e);
            if (!q.empty()) {
                e.ShowRecordCount();
                if (s.entry) {
                    NumberOn(*s.entry, first);
                    e.ListQueryRows(*s.entry);
                }
            }
        } else {
            ClearHolder(*e.m_pRowValues);
            ClearKeyLists(e);
            SaveOperation(e, s);
        }
    }
    // The table's generation ended in the log: its DROP, or the TRUNCATE after which the table holds other rows
    // under a new id (listed between the two, so that a replay of the statements empties the table there).
    if (const auto end = e.m_mapRedoTableEnds.find(t.m_ullTableId); end != e.m_mapRedoTableEnds.end() && !app.m_bStop) {
        structQueryListAll entry;
        const RedoTableEnd::Kind kind = end->second.kind;
        entry.m_nType = 2;
        entry.m_strTableName = t.m_strTable;
        if (kind == RedoTableEnd::Kind::Altered) {
            // The redo log holds the ALTER's effect, not its text: a comment, which a replay passes over.
            entry.m_strTransactionName = "ALTER";
            entry.m_strQuery = "/* ALTER TABLE " + QuoteIdentifier(t.m_strTable) +
                               ": a copying ALTER TABLE rebuilt the table here; its statement is not in the redo log */";
        } else {
            const bool drop = kind == RedoTableEnd::Kind::Dropped;
            entry.m_strTransactionName = drop ? "DROP" : "TRUNCATE";
            entry.m_strQuery = (drop ? "DROP Table  " : "TRUNCATE TABLE ") + QuoteIdentifier(t.m_strTable) + " ; ";
        }
        if (!saving) {
            e.ListQueryRows(std::move(entry));
        } else if (IsFileTarget(e.Run().target) && e.Run().layout == kLayoutTransaction) {
            e.WriteExportRow({entry.m_strTransactionName, entry.m_strTransactionName, t.m_strTable, entry.m_strQuery}, 2,
                             e.m_nPassTableIndex);
            e.RowWriter().CountSaved();
            ++app.m_nRecordCount;
        }
    }
    if (copied > 0)
        e.AppendLog(Format("Redo log: %d row operations of %s.%s are the copy a copying ALTER TABLE made of the rows "
                           "listed before it; they are not listed again.",
                           copied, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    if (saving) e.NotifyRedoRecordCount(true);
    // A table of a row format whose records the row readers do not decode: that is why, and the one line says it.
    const std::string format = notWhole > 0 ? e.RedoRowFormatOf(t) : std::string();
    if (!format.empty()) {
        const char* why = format == "REDUNDANT" ? "whose records are not read (only the compact and dynamic ones are)"
                                                : "whose records are read only where the log writes them in the "
                                                  "compact form";
        e.AppendLog(Format("Redo log: %s.%s has the %s row format, %s: %d of its %zu logged operations were not read "
                           "whole: what their undo records hold of them is kept, the rest is left out.",
                           t.m_strDatabase.c_str(), t.m_strTable.c_str(), format.c_str(), why, notWhole,
                           t.m_arrRecOffset.size()));
        e.m_nRedoRowsNotRead = e.m_nRedoPartialRows = notRebuilt = 0;
    }
    if (e.m_nRedoRowsNotRead > 0)
        e.AppendLog(Format("Redo log: %d rows of %s.%s could not be read from the log (the first: %s).",
                           e.m_nRedoRowsNotRead, t.m_strDatabase.c_str(), t.m_strTable.c_str(),
                           e.m_strRedoFirstNotRead.c_str()));
    if (rolledBack > 0)
        e.AppendLog(Format(saving ? "Redo log: %d operations of %s.%s were rolled back by the server and are not saved."
                                  : "Redo log: %d operations of %s.%s were rolled back by the server; they are listed as such.",
                           rolledBack, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    if (notCommitted > 0)
        e.AppendLog(Format(saving ? "Redo log: %d operations of %s.%s were never committed and are not saved; their "
                                    "transaction %s."
                                  : "Redo log: %d operations of %s.%s were never committed and are listed as such; "
                                    "their transaction %s.",
                           notCommitted, t.m_strDatabase.c_str(), t.m_strTable.c_str(), notCommittedRule.c_str()));
    if (e.m_nRedoPartialRows > 0)
        e.AppendLog(Format("Redo log: %d logged operations of %s.%s cannot be rebuilt whole; they are listed with "
                           "what the log holds of them (the first: %s).",
                           e.m_nRedoPartialRows, t.m_strDatabase.c_str(), t.m_strTable.c_str(),
                           e.m_strRedoFirstPartial.c_str()));
    if (notRebuilt > 0)
        e.AppendLog(Format("Redo log: %d logged operations of %s.%s could not be rebuilt and are not listed (the first: %s).",
                           notRebuilt, t.m_strDatabase.c_str(), t.m_strTable.c_str(), firstNotRebuilt.c_str()));
    // The per-row texts are read only by the builder of this table's statements: a later click on an entry reads
    // the history and the log.
    e.m_arrRecKeyTexts.clear();
    e.m_arrRecKeySql.clear();
    e.m_arrRecWhereSql.clear();
    e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    if (saving) {
        e.Reader().ClearUpdateFieldNos();
        e.ClearRedoHistory();
        e.m_pRedoContextTable = nullptr;  // a later click reads the table's history again
        e.Server().ClearParameters();
    }
}

}  // namespace

void EnginePassPart::RecoverRedoTable(int nIndex) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    const std::size_t count = app.m_arrTables.size();
    // Saving: the table of the saved names (without regard to case). The log may hold a table twice (a TRUNCATE
    // gives it a new id): the caller's index names the one meant, and only names that are not its own send the
    // search to the first table of those names.
    auto named = [&](const TableInfo& t) {
        return EqualsNoCase(t.m_strDatabase, e.m_strSaveDatabase) && EqualsNoCase(t.m_strTable, e.m_strSaveTable);
    };
    const bool indexValid = nIndex >= 0 && static_cast<std::size_t>(nIndex) < count;
    const bool indexNamed = indexValid && named(*app.m_arrTables[static_cast<std::size_t>(nIndex)]);
    TableInfo* opening = indexValid ? app.m_arrTables[static_cast<std::size_t>(nIndex)].get() : nullptr;
    if (e.Run().saving && !indexNamed) {
        opening = nullptr;
        for (const auto& t : app.m_arrTables)
            if (named(*t)) {
                opening = t.get();
                break;
            }
    }
    if (!opening) {
        // No such table: only the progress messages
        PassProgressBegin(count);
        return;
    }
    TableInfo& first = *opening;
    e.m_pCurTable = &first;
    std::string suffix = first.m_strLogFile;
    if (suffix.empty() && !first.m_arrRecLogFile.empty()) suffix = first.m_arrRecLogFile.front();
    if (!KnownSuffix(suffix)) return;
    app.m_strLogFile = app.m_strDataDir + "ib_logfile" + suffix;
    app.m_strSelectedFile = app.m_strLogFile;
    e.m_fileLog.Close();
    if (!e.OpenRedoLogFile(app.m_strLogFile)) return;
    e.m_redoCursor.SetLogSwitches(0);
    e.m_ullFilePos = 0;
    e.Reader().ForgetKeyValue();
    e.ClearRedoHistory();

    // The tables read: the one meant, or while browsing and saving into files every table the log holds under
    // its names (the rows of one table to the user), in log order. The save into a server takes each of them
    // into the one table it made for them itself, one call each.
    std::size_t meant = 0;
    while (meant < count && app.m_arrTables[meant].get() != opening) ++meant;
    std::vector<std::size_t> tables{meant};
    const bool fileSave = SelfOf(this).Run().FileTarget();
    if (!e.Run().saving || fileSave) tables = RedoTableCopies(app.m_arrTables, meant);
    m_nPassTableIndex = 0;
    PassProgressBegin(count);
    std::size_t next = 0;
    int notRead = 0;  // of every table read: each read starts its own count
    for (std::size_t k = 0; k < count && next < tables.size(); ++k) {
        if (app.m_bStop) break;
        PassProgressStep();
        if (k != tables[next]) continue;
        ++next;
        m_nPassTableIndex = static_cast<int>(k);
        const std::int64_t countFrom = next > 1 ? app.m_nRecordCount : 0;
        ReadTable(e, *app.m_arrTables[k], static_cast<int>(k), countFrom,
                  e.Run().saving ? 0 : RedoCopyFirstNumber(app.m_arrTables, k));
        notRead += e.m_nRedoRowsNotRead;
    }
    e.m_nRedoRowsNotRead = notRead;
    // A click on a listed row finds its own table from the table clicked (the record list numbers on)
    if (!e.Run().saving && !tables.empty()) app.m_nCurTable = static_cast<int>(tables.front());
    if (e.m_pRowValues) ClearHolder(*e.m_pRowValues);
    e.m_pRowValues.reset();
    e.m_fileLog.Close();
}

void EnginePassPart::ReadRedoContext(TableInfo& t, int upTo) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    std::unique_ptr<RowValues> kept = std::move(e.m_pRowValues);
    const std::int64_t count = app.m_nRecordCount;
    e.m_pRowValues = std::make_unique<RowValues>();
    e.m_pCurTable = &t;
    e.ResetInsertPathState();
    e.BuildKeyInfo();
    e.m_pRedoContextTable = &t;
    e.ClearRedoHistory();
    e.m_arrRecKeyTexts.clear();
    e.m_arrDelKeyTexts.clear();
    e.m_arrUpdKeyTexts.clear();
    const auto tag = static_cast<std::uint16_t>(t.m_ullTableId & 0xFFFF);
    for (int i = 0; i < upTo && static_cast<std::size_t>(i) < t.m_arrRecOffset.size() && !app.m_bStop; ++i) {
        ResetRecordState(e, false);
        ClearHolder(*e.m_pRowValues);
        e.m_nRecordCounter = i;
        e.Reader().SetRecordIndex(i);
        e.Reader().SetRecordPass(0);
        if (!e.SeekRedoOperation(t, static_cast<std::size_t>(i))) continue;
        e.DecodeUndoInsertRecord(tag);
        if (e.RedoOperationRolledBack(t, static_cast<std::size_t>(i)) ||
            e.RedoOperationNotCommitted(t, static_cast<std::size_t>(i))) {
            e.ForgetRowVersions(i);
            ClearKeyLists(e);
            continue;  // no part of the table's history
        }
        TakeDecodedInsert(e);
        e.BuildRedoStatement();
        ClearKeyLists(e);
    }
    e.m_nRedoRowsNotRead = 0;
    app.m_nRecordCount = count;
    e.m_pRowValues = std::move(kept);
}

void EnginePassPart::NotifyRedoRecordCount(bool now) {
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - m_lastRedoCountNotify < std::chrono::milliseconds(40)) return;
    m_lastRedoCountNotify = t;
    SelfOf(this).Notify(WM_UPDATE_RECORD_COUNT, 0, 0);
}

bool EnginePassPart::ExecuteRedoRow(const std::string& sql) { return SelfOf(this).SaveBoundRow(sql); }

}  // namespace velquor

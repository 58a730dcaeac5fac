// The per-table pass over a redo-log table. The scan recorded, for every row operation of the table, where its
// undo-insert record lies (file, offset, the cursor's state there); the pass goes back to each in recording
// order, has the redo reader decode it again into the value holder, and has the transaction builder turn it into
// a statement and a list entry. Browsing lists the entries; saving executes each row's INSERT on the server (its
// values bound as parameters) or writes the row to the open export part. A table the log holds under a second id
// (after a TRUNCATE) is one table to the user: browsing and a file save read each of its records in turn.
#include <cstdlib>

#include "app/redo/RedoTablePass.h"

#include <chrono>

#include "app/EngineCore.h"
#include "app/EnginePassPart.h"
#include "app/EngineSchemaPart.h"
#include "app/PassProgress.h"
#include "app/redo/RedoTableCopies.h"
#include "app/TablePassSink.h"
#include "output/EngineSavePart.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "redo/EngineRedoPart.h"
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
    h.m_arrSqlParams.clear();
    h.m_arrDroppedTables.clear();
    h.m_arrKeyTexts.clear();
    h.m_lstDeleteMarks.clear();
    h.m_arrUpdateValues.clear();
    h.m_arrUpdatedRow.clear();
}

// The readers' per-table state: nothing of the table before reaches this one.
void ResetTableState(const RedoPassReaders& r, RedoPassState& st, bool browsing) {
    r.redo.m_nRecHeapNo = 0;
    r.redo.Reader().SetKeyFieldCount(0);
    st.m_nRecordCounter = 0;
    r.redo.Reader().SetRecordIndex(0);
    r.redo.Reader().SetRecordPass(0);
    if (browsing) r.redo.Reader().ForgetPreviousUndoNo();
    st.m_arrUpdKeyTexts.clear();
    st.m_arrDelKeyTexts.clear();
    st.m_arrRecKeyTexts.clear();
    r.redo.Reader().ClearUpdateFieldNos();
    st.m_arrSavedUpdFieldNos.clear();
    st.m_bUpdFieldNosSaved = 0;
    r.redo.Reader().ClearKeyLists();
}

// The readers' per-record state.
void ResetRecordState(const RedoPassReaders& r, RedoPassState& st, bool saving) {
    EngineRedoPart& redo = r.redo;
    redo.Reader().ForgetOperationMarks();
    st.m_bUpdFieldNosSaved = 0;
    redo.m_ullRecState1 = 0;
    redo.m_nRecState2 = 0;
    redo.m_byRecCompressedLen = 0;
    redo.Reader().ResetUpdateValues();
    if (saving) redo.Reader().SetRecordPass(0);
    redo.Reader().ClearUpdateFieldNos();
    st.m_arrSavedUpdFieldNos.clear();
}

// The key texts and the first column's text of an insert the reader decoded, where the builder reads them.
void TakeDecodedInsert(const RedoPassReaders& r, RedoPassState& st, RedoPassResult& counts) {
    RowValues& h = *r.core.m_pRowValues;
    const RedoInsertRow& row = r.redo.Reader().InsertRow();
    // An insert, or an insert onto the record of a deleted row (undo type 13 and its flags): the row is back.
    const std::uint8_t type = r.redo.Reader().InsertUndo().m_byUndoType;
    if (type != 11 && (type & 0x0F) != 13) return;
    if (!row.m_bDecoded) {
        h.m_arrValues.clear();
        h.m_arrSqlValues.clear();
        h.m_arrSqlParams.clear();
        if (++counts.rowsNotRead == 1) counts.firstNotRead = row.m_strError;
        return;
    }
    h.m_arrKeyTexts = row.m_arrKeyTexts;
    // One entry per row the builder makes an INSERT of, so that entry i belongs to the i-th inserted row
    if (!h.m_arrValues.empty()) st.m_arrRecKeyTexts.push_back(h.m_arrValues.front());
}

// The entry of an operation a rollback undid, or one that was never committed: listed and marked (mark: "ROLLED
// BACK " or "NOT COMMITTED "), and nothing of it enters the table's history (no later DELETE or UPDATE takes its
// row for the row it names) or the count of operations done. keysBefore: the rows' key list before the operation
// was taken.
RedoStatement BuildUndoneEntry(RedoTablePass& p, std::size_t keysBefore, const std::string& mark) {
    RedoRecordReader& reader = p.Readers().redo.Reader();
    RedoPassState& st = p.State();
    const int pass = reader.RecordPass();
    const std::int64_t count = p.RecordCount();
    reader.SetRecordPass(1);  // the builder keeps no history of a record read on its own
    RedoStatement s = p.BuildStatement();
    reader.SetRecordPass(pass);
    p.Count() = count;
    if (st.m_arrRecKeyTexts.size() > keysBefore) st.m_arrRecKeyTexts.resize(keysBefore);
    if (st.m_arrRecKeySql.size() > keysBefore) st.m_arrRecKeySql.resize(keysBefore);
    if (st.m_arrRecWhereSql.size() > keysBefore) st.m_arrRecWhereSql.resize(keysBefore);
    if (s.entry) s.entry->m_strTransactionName = mark + s.entry->m_strTransactionName;
    return s;
}

// The column of the row about to be saved whose value is stored off-page and is not in the log ("" when none):
// such a row is not saved, for no text may stand in for the value.
std::string OffPageColumn(const RedoPassReaders& r) {
    const std::vector<RedoValue>& values = r.redo.Reader().InsertRow().m_arrValues;
    const std::vector<tempColInfo>& columns = r.schema.m_arrRedoTempCols;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].m_bExternal) return i < columns.size() ? columns[i].m_strName : std::to_string(i + 1);
    return {};
}

// The list's mark of an entry read from a log block whose checksum fails.

// The save of one operation's entry (the one the builder gave, if any) by target and layout; true when it handed
// a row to the target.
bool SaveOperation(RedoTablePass& p, RedoStatement& s) {
    const RedoPassReaders& r = p.Readers();
    const RunRequest& run = p.Request();
    const std::string& q = s.text;
    const std::optional<structQueryListAll>& listed = s.entry;
    const int target = run.target, layout = run.layout;
    const bool file = IsFileTarget(target);
    if (const std::string column = OffPageColumn(r); !column.empty() && listed &&
        (layout == kLayoutRecord || listed->m_strTransactionName == "INSERT")) {
        RedoPassResult& counts = p.MutableCounts();
        if (++counts.rowsNotRead == 1)
            counts.firstNotRead = "the value of column " + column + " is stored off-page and is not in the log";
        return false;
    }
    if (!listed) return false;
    const structQueryListAll& entry = *listed;
    const std::string& w = entry.m_strTransactionName;
    if (EnginePassPart::PassKindSelected(run, w, false) != 1) return false;
    if (target == kTargetServer && layout == kLayoutRecord) {
        p.ExecuteRow(q, s.params);
    } else if (file && layout == kLayoutRecord) {
        p.Sink().ExportRow(s.rowBefore, 1, p.TableIndex());
        p.CountSavedRow();
    } else if (file && layout == kLayoutTransaction) {
        std::string type = w, name = w, query = entry.m_strQuery;
        if (EqualsNoCase(w, "UPDATE")) {
            query = Trim(query, " ");
            const std::size_t blank = query.find(' ');
            name = ToUpperAscii(query.substr(0, blank));
            type = "PREVIOUS VALUE";
        }
        p.Sink().ExportRow({type, name, p.Table().m_strTable, query}, 2, p.TableIndex());
        p.CountSavedRow();
    } else {
        return false;
    }
    return true;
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

}  // namespace

void RedoPassState::ClearHistory() {
    m_redoHistory.Clear();
    m_redoOneTextHistory.Clear();
    m_arrRecKeySql.clear();
    m_arrRecWhereSql.clear();
}

RedoTablePass::RedoTablePass(const RunRequest& request, TableInfo& table, int tableIndex,
                             const RedoPassReaders& readers, RedoPassState& state, TablePassSink& sink,
                             std::int64_t recordCount)
    : m_request(request),
      m_table(table),
      m_tableIndex(tableIndex),
      m_readers(readers),
      m_state(state),
      m_sink(sink),
      m_logFile(readers.logFile),
      m_count(recordCount),
      m_readContext(RedoRecordFieldsOf(readers.core, readers.schema)),
      m_pReaderContext(readers.redo.m_pPassReadContext) {
    RedoReadContext& c = m_readContext;
    c.logFile = &m_logFile;
    c.dataFolder = &m_readers.dataFolder;
    c.stop = m_readers.stop;
    c.serverVersion = &m_readers.serverVersion;
    c.binaryLogs = m_readers.binaryLogs;
    c.deletedKeys = &state.m_arrDelKeyTexts;
    c.updatedKeys = &state.m_arrUpdKeyTexts;
    c.saving = [saving = request.saving] { return saving; };
    c.savingToServer = [server = request.ServerTarget()] { return server; };
    c.log = [&sink](const std::string& line) { sink.Log(line); };
    c.logFileInUse = m_readers.logFileInUse;
    m_readers.redo.m_pPassReadContext = &m_readContext;
}

RedoTablePass::~RedoTablePass() { m_readers.redo.m_pPassReadContext = m_pReaderContext; }

RedoReadContext RedoRecordFieldsOf(EngineCorePart& core, EngineSchemaPart& schema) {
    RedoReadContext c;
    c.table = &core.m_pCurTable;
    c.columns = &schema.m_arrRedoTempCols;
    c.rowHolder = &core.m_pRowValues;
    c.nullFlags = schema.m_abyRecordBuf;
    c.clearRecordBuffers = [&schema] { schema.m_lstRecordBuffers.Clear(); };
    return c;
}


bool RedoTablePass::Stopped() const { return m_sink.Stopped(); }

void RedoTablePass::UseLogFile(const std::string& suffix) {
    const std::string path = m_readers.dataFolder + "ib_logfile" + suffix;
    if (path == m_logFile) return;
    m_logFile = path;
    if (m_readers.useLogFile) m_readers.useLogFile(path);
}

void RedoTablePass::ShowCount(bool now) {
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - m_lastCountShown < std::chrono::milliseconds(40)) {
        m_sink.RecordCount(m_count, false);
        return;
    }
    m_lastCountShown = t;
    m_sink.RecordCount(m_count, true);
}

void RedoTablePass::CountSavedRow() {
    m_readers.save.RowWriter().CountSaved();
    ++m_count;
    ShowCount(false);
}

bool RedoTablePass::ExecuteRow(const std::string& sql, std::vector<DbParam> params) {
    return m_readers.save.RowWriter().SaveRow(sql, params);
}

RedoPassResult RedoTablePass::Run(std::size_t first) {
    const RedoPassReaders& r = m_readers;
    EngineCorePart& core = r.core;
    EngineRedoPart& redo = r.redo;
    TableInfo& t = m_table;
    const bool saving = m_request.saving;
    // A server save counts its rows as the server takes them; the other runs count them here.
    const bool counting = !(saving && m_request.ServerTarget());
    core.m_pRowValues = std::make_unique<RowValues>();
    core.m_pCurTable = &t;
    m_sink.TableShown(t.m_strDatabase, t.m_strTable);
    if (r.tableRead) r.tableRead(m_tableIndex);

    redo.ResetInsertPathState();  // the record buffers and the rows rebuilt for the table before go with it
    r.schema.BuildKeyInfo();
    m_state.m_pRedoContextTable = &t;
    m_state.ClearHistory();
    ResetTableState(r, m_state, !saving);
    m_counts = {};
    if (counting) m_sink.RecordCount(m_count, false);
    core.m_pRowValues->m_nTableId = static_cast<std::uint32_t>(t.m_ullTableId & 0xFFFFFFFFu);
    const auto tag = static_cast<std::uint16_t>(t.m_ullTableId & 0xFFFF);

    const std::size_t n = t.m_arrRecOffset.size();
    PassProgress& progress = *m_progress;
    progress.Begin(m_sink, n);
    std::string versionOf;  // the log file whose header gave m_strServerVersion
    int notRebuilt = 0;     // filed operations the log holds too little of to list
    int notWhole = 0;       // filed operations any of these counts took
    int rolledBack = 0;     // filed operations a rollback undid
    int notCommitted = 0;   // filed operations of transactions the server rolls back when it starts again
    std::string firstNotRebuilt, notCommittedRule;
    const auto alter = redo.m_mapAlterCopyEnds.find(t.m_ullTableId);
    const bool copying = alter != redo.m_mapAlterCopyEnds.end();
    const RedoPlace copyEnd = copying ? alter->second : RedoPlace{};
    int copied = 0;  // operations of the ALTER's copy, not listed
    int damaged = 0;  // operations listed from log blocks whose checksum fails
    std::size_t i = 0;
    for (; i < n; ++i) {
        progress.Step();
        if (Stopped()) break;
        ResetRecordState(r, m_state, saving);
        ClearHolder(*core.m_pRowValues);
        m_state.m_nRecordCounter = static_cast<int>(i);
        if (i == 0) redo.Reader().ForgetInsertRecordType();
        const std::string suffix = i < t.m_arrRecLogFile.size() ? t.m_arrRecLogFile[i] : std::string();
        if (!KnownSuffix(suffix)) continue;  // counted as done, not decoded
        UseLogFile(suffix);
        if (m_logFile != versionOf) {
            core.m_strServerVersion = RedoServerVersion(m_logFile);
            versionOf = m_logFile;
        }
        // The rows a copying ALTER TABLE copied into the table it built are those listed before the ALTER.
        if (copying) {
            RedoPlace place;
            if (redo.WalkOfOperation(t, i, place) && place < copyEnd) {
                ++copied;
                continue;
            }
        }
        redo.Reader().SetRecordIndex(static_cast<int>(i));
        if (!redo.SeekRedoOperation(t, i)) {
            // The scan filed it, so a row is there that the files and tables will lack
            if (++m_counts.rowsNotRead == 1) m_counts.firstNotRead = "its place in the log cannot be reached";
            continue;
        }
        redo.DecodeUndoInsertRecord(tag);
        const bool rollback = redo.RedoOperationRolledBack(t, i);
        std::string rule;
        const bool uncommitted = !rollback && redo.RedoOperationNotCommitted(t, i, &rule);
        const bool undone = rollback || uncommitted;
        if (undone) redo.ForgetRowVersions(static_cast<int>(i));
        // A block whose checksum fails is read as it stands: what it gives is listed and saved, marked, in doubt.
        std::string damagedAt;
        const bool fromDamagedBlock = redo.RedoOperationDamaged(t, i, &damagedAt);
        if (uncommitted && ++notCommitted == 1) notCommittedRule = rule;
        if (rollback) ++rolledBack;
        if (undone && saving) {
            // Never saved as done: the server logged it undone, or undoes it.
            ClearHolder(*core.m_pRowValues);
            redo.Reader().ClearKeyLists();
            continue;
        }
        const int notReadBefore = m_counts.rowsNotRead, partialBefore = m_counts.partialRows,
                  notRebuiltBefore = notRebuilt;
        const std::size_t keysBefore = m_state.m_arrRecKeyTexts.size();
        TakeDecodedInsert(r, m_state, m_counts);
        RedoStatement s = undone ? BuildUndoneEntry(*this, keysBefore, rollback ? "ROLLED BACK " : "NOT COMMITTED ")
                                 : BuildStatement();
        const std::string& q = s.text;
        // A filed operation that gives no entry, and that no count took yet, is counted here: none goes unsaid.
        if (q.empty() && !Stopped() && m_counts.rowsNotRead == notReadBefore && ++notRebuilt == 1)
            firstNotRebuilt = redo.Reader().ModifyRow().m_strError.empty() ? "its record names neither its row nor a change"
                                                                           : redo.Reader().ModifyRow().m_strError;
        if (m_counts.rowsNotRead != notReadBefore || m_counts.partialRows != partialBefore || notRebuilt != notRebuiltBefore)
            ++notWhole;
        ClearHolder(*core.m_pRowValues);
        redo.Reader().ClearKeyLists();
        if (!saving) {
            if (!q.empty()) {
                m_sink.RecordCount(m_count, true);
                if (s.entry) {
                    NumberOn(*s.entry, first);
                    if (fromDamagedBlock) s.entry->m_strTransactionName += kDamagedBlockMark;
                    damaged += fromDamagedBlock;
                    m_sink.ListEntry(*s.entry);
                }
            }
        } else if (SaveOperation(*this, s) && fromDamagedBlock) {
            ++damaged;
            m_sink.Result().Doubt(1, "rows read from redo log blocks whose checksum fails", damagedAt);
        }
    }
    // The table's generation ended in the log: its DROP, or the TRUNCATE after which the table holds other rows
    // under a new id (listed between the two, so that a replay of the statements empties the table there).
    if (const auto end = redo.m_mapRedoTableEnds.find(t.m_ullTableId); end != redo.m_mapRedoTableEnds.end() && !Stopped()) {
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
            m_sink.ListEntry(entry);
        } else if (m_request.TransactionFile()) {
            m_sink.ExportRow({entry.m_strTransactionName, entry.m_strTransactionName, t.m_strTable, entry.m_strQuery}, 2,
                             m_tableIndex);
            r.save.RowWriter().CountSaved();
            ++m_count;
            m_sink.RecordCount(m_count, false);
        }
    }
    if (copied > 0)
        m_sink.Log(Format("Redo log: %d row operations of %s.%s are the copy a copying ALTER TABLE made of the rows "
                          "listed before it; they are not listed again.",
                          copied, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    if (saving && counting) ShowCount(true);
    // A table of a row format whose records the row readers do not decode: that is why, and the one line says it.
    const std::string format = notWhole > 0 ? redo.RedoRowFormatOf(t) : std::string();
    if (!format.empty()) {
        const char* why = format == "REDUNDANT" ? "whose records are not read (only the compact and dynamic ones are)"
                                                : "whose records are read only where the log writes them in the "
                                                  "compact form";
        m_sink.Log(Format("Redo log: %s.%s has the %s row format, %s: %d of its %zu logged operations were not read "
                          "whole: what their undo records hold of them is kept, the rest is left out.",
                          t.m_strDatabase.c_str(), t.m_strTable.c_str(), format.c_str(), why, notWhole,
                          t.m_arrRecOffset.size()));
        // What was not read whole is left out of the save: the table is not saved completely.
        if (saving) m_sink.Result().LeaveOut(notWhole, "operations of the " + format + " row format not read whole");
        m_counts.rowsNotRead = m_counts.partialRows = notRebuilt = 0;
    }
    if (saving && i < n) m_sink.Result().LeaveOut(static_cast<std::int64_t>(n - i), "operations the save was stopped before");
    if (saving) {
        m_sink.Result().LeaveOut(m_counts.rowsNotRead, "rows that could not be read from the log", m_counts.firstNotRead);
        m_sink.Result().LeaveOut(notRebuilt, "logged operations that could not be rebuilt", firstNotRebuilt);
        m_sink.Result().Doubt(m_counts.partialRows, "operations saved with only what the log holds of their row",
                              m_counts.firstPartial);
    }
    if (damaged > 0)
        m_sink.Log(Format(saving ? "Redo log: %d of the rows saved of %s.%s come from log blocks whose checksum fails; "
                                   "they are saved as the blocks stand and may be wrong."
                                 : "Redo log: %d entries of %s.%s come from log blocks whose checksum fails; they are "
                                   "marked \"(damaged block)\" and may be wrong.",
                          damaged, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    if (m_counts.rowsNotRead > 0)
        m_sink.Log(Format("Redo log: %d rows of %s.%s could not be read from the log (the first: %s).",
                          m_counts.rowsNotRead, t.m_strDatabase.c_str(), t.m_strTable.c_str(),
                          m_counts.firstNotRead.c_str()));
    if (rolledBack > 0)
        m_sink.Log(Format(saving ? "Redo log: %d operations of %s.%s were rolled back by the server and are not saved."
                                 : "Redo log: %d operations of %s.%s were rolled back by the server; they are listed as such.",
                          rolledBack, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    if (notCommitted > 0)
        m_sink.Log(Format(saving ? "Redo log: %d operations of %s.%s were never committed and are not saved; their "
                                   "transaction %s."
                                 : "Redo log: %d operations of %s.%s were never committed and are listed as such; "
                                   "their transaction %s.",
                          notCommitted, t.m_strDatabase.c_str(), t.m_strTable.c_str(), notCommittedRule.c_str()));
    if (m_counts.partialRows > 0)
        m_sink.Log(Format("Redo log: %d logged operations of %s.%s cannot be rebuilt whole; they are listed with "
                          "what the log holds of them (the first: %s).",
                          m_counts.partialRows, t.m_strDatabase.c_str(), t.m_strTable.c_str(),
                          m_counts.firstPartial.c_str()));
    if (notRebuilt > 0)
        m_sink.Log(Format("Redo log: %d logged operations of %s.%s could not be rebuilt and are not listed (the first: %s).",
                          notRebuilt, t.m_strDatabase.c_str(), t.m_strTable.c_str(), firstNotRebuilt.c_str()));
    // The per-row texts are read only by the builder of this table's statements: a later click on an entry reads
    // the history and the log.
    m_state.m_arrRecKeyTexts.clear();
    m_state.m_arrRecKeySql.clear();
    m_state.m_arrRecWhereSql.clear();
    progress.Finish();
    if (saving) {
        redo.Reader().ClearUpdateFieldNos();
        m_state.ClearHistory();
        m_state.m_pRedoContextTable = nullptr;  // a later click reads the table's history again
    }
    m_counts.recordCount = m_count;
    return m_counts;
}

RedoPassResult RedoTablePass::RecoverTables(const RunRequest& request, Tables& tables, int nIndex,
                                            const RedoPassReaders& r, RedoPassState& state, TablePassSink& sink) {
    EngineCorePart& core = r.core;
    RedoPassResult out;
    const std::size_t count = tables.size();
    // Saving: the table of the saved names (without regard to case). The log may hold a table twice (a TRUNCATE
    // gives it a new id): the caller's index names the one meant, and only names that are not its own send the
    // search to the first table of those names.
    auto named = [&](const TableInfo& t) {
        return EqualsNoCase(t.m_strDatabase, core.m_strSaveDatabase) && EqualsNoCase(t.m_strTable, core.m_strSaveTable);
    };
    const bool indexValid = nIndex >= 0 && static_cast<std::size_t>(nIndex) < count;
    const bool indexNamed = indexValid && named(*tables[static_cast<std::size_t>(nIndex)]);
    TableInfo* opening = indexValid ? tables[static_cast<std::size_t>(nIndex)].get() : nullptr;
    if (request.saving && !indexNamed) {
        opening = nullptr;
        for (const auto& t : tables)
            if (named(*t)) {
                opening = t.get();
                break;
            }
    }
    PassProgress progress;
    if (!opening) {
        // No such table: only the progress messages
        progress.Begin(sink, count);
        return out;
    }
    TableInfo& first = *opening;
    core.m_pCurTable = &first;
    std::string suffix = first.m_strLogFile;
    if (suffix.empty() && !first.m_arrRecLogFile.empty()) suffix = first.m_arrRecLogFile.front();
    if (!KnownSuffix(suffix)) return out;
    const std::string path = r.dataFolder + "ib_logfile" + suffix;
    if (r.useLogFile) r.useLogFile(path);
    core.m_fileLog.Close();
    if (!r.redo.OpenRedoLogFile(path)) return out;
    r.redo.m_redoCursor.SetLogSwitches(0);
    core.m_ullFilePos = 0;
    r.redo.Reader().ForgetKeyValue();
    state.ClearHistory();
    RedoPassReaders readers = r;
    readers.logFile = path;

    // The tables read: the one meant, or while browsing and saving into files every table the log holds under
    // its names (the rows of one table to the user), in log order. The save into a server takes each of them
    // into the one table it made for them itself, one call each.
    std::size_t meant = 0;
    while (meant < count && tables[meant].get() != opening) ++meant;
    std::vector<std::size_t> read{meant};
    if (!request.saving || request.FileTarget()) read = RedoTableCopies(tables, meant);
    progress.Begin(sink, count);
    std::size_t next = 0;
    std::int64_t recordCount = 0;
    for (std::size_t k = 0; k < count && next < read.size(); ++k) {
        if (sink.Stopped()) break;
        progress.Step();
        if (k != read[next]) continue;
        ++next;
        RedoTablePass pass(request, *tables[k], static_cast<int>(k), readers, state, sink, next > 1 ? recordCount : 0);
        pass.m_progress = &progress;  // the table's bar takes the place of the tables' one, as it always did
        const RedoPassResult one = pass.Run(request.saving ? 0 : RedoCopyFirstNumber(tables, k));
        readers.logFile = pass.LogFile();
        recordCount = one.recordCount;
        // Of every table read: each read starts its own count
        if (one.rowsNotRead > 0 && out.rowsNotRead == 0) out.firstNotRead = one.firstNotRead;
        out.rowsNotRead += one.rowsNotRead;
        if (one.partialRows > 0 && out.partialRows == 0) out.firstPartial = one.firstPartial;
        out.partialRows += one.partialRows;
    }
    // The table's copies a Stop kept the save from: their operations are left out too.
    if (request.saving)
        for (; next < read.size(); ++next)
            sink.Result().LeaveOut(static_cast<std::int64_t>(tables[read[next]]->m_arrRecOffset.size()),
                                   "operations the save was stopped before");
    out.recordCount = recordCount;
    // A click on a listed row finds its own table from the table clicked (the record list numbers on)
    if (!request.saving && !read.empty() && r.tableRead) r.tableRead(static_cast<int>(read.front()));
    if (core.m_pRowValues) ClearHolder(*core.m_pRowValues);
    core.m_pRowValues.reset();
    core.m_fileLog.Close();
    return out;
}

void RedoTablePass::ReadContext(int upTo) {
    const RedoPassReaders& r = m_readers;
    EngineCorePart& core = r.core;
    EngineRedoPart& redo = r.redo;
    TableInfo& t = m_table;
    std::unique_ptr<RowValues> kept = std::move(core.m_pRowValues);
    core.m_pRowValues = std::make_unique<RowValues>();
    core.m_pCurTable = &t;
    redo.ResetInsertPathState();
    r.schema.BuildKeyInfo();
    m_state.m_pRedoContextTable = &t;
    m_state.ClearHistory();
    m_state.m_arrRecKeyTexts.clear();
    m_state.m_arrDelKeyTexts.clear();
    m_state.m_arrUpdKeyTexts.clear();
    const std::int64_t count = m_count;
    const RedoPassResult counts = m_counts;
    const auto tag = static_cast<std::uint16_t>(t.m_ullTableId & 0xFFFF);
    for (int i = 0; i < upTo && static_cast<std::size_t>(i) < t.m_arrRecOffset.size() && !Stopped(); ++i) {
        ResetRecordState(r, m_state, false);
        ClearHolder(*core.m_pRowValues);
        m_state.m_nRecordCounter = i;
        redo.Reader().SetRecordIndex(i);
        redo.Reader().SetRecordPass(0);
        if (!redo.SeekRedoOperation(t, static_cast<std::size_t>(i))) continue;
        redo.DecodeUndoInsertRecord(tag);
        if (redo.RedoOperationRolledBack(t, static_cast<std::size_t>(i)) ||
            redo.RedoOperationNotCommitted(t, static_cast<std::size_t>(i))) {
            redo.ForgetRowVersions(i);
            redo.Reader().ClearKeyLists();
            continue;  // no part of the table's history
        }
        TakeDecodedInsert(r, m_state, m_counts);
        BuildStatement();
        redo.Reader().ClearKeyLists();
    }
    // Nothing of the context is listed or counted
    m_counts = counts;
    m_count = count;
    core.m_pRowValues = std::move(kept);
}

}  // namespace velquor

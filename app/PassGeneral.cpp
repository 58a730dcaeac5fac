// The per-table pass over the general query log. The scan kept no statement text: a table has, per statement,
// its offset, size and time in the log (read back from the working store), and the other transactions keep the
// same for the statements that belong to no table. The pass reads each statement again from the log.
//
// Browsing is the pass object's (app/GeneralTablePass.h), built here from the engine's open log, the store's
// cursor and the program's sink. Saving replays every statement of a table in log order (the rows
// of one depend on those before it) and hands the rows of each statement that passes the save's date and kind
// filters to the output stage; the other transactions are written by the pass itself (the "Log Transaction"
// layout gives each its row "Other", time, first word, text). A statement text is shown and exported as the
// log holds it and never executed.
#include "app/Engine.h"
#include "app/GeneralTablePass.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GenlogStatement.h"
#include "genlog/StatementMarks.h"
#include "replay/StatementReplayer.h"
#include "platform/Text.h"

namespace velquor {

namespace {


void CopyColumns(CRecoveryEngine& e, const GeneralLogInfo& t) {
    e.m_arrRowColumnNames = t.m_arrColumnNames;
    e.m_arrRowColumnTypes = t.m_arrColumnTypes;
}

void EndOfTable(CRecoveryEngine& e) {
    e.ClearGeneralLogRows();
    e.ClearGeneralLogAffectedRows();
    e.m_arrGenStmtTexts.clear();
    e.m_arrGenStmtKinds.clear();
    e.m_fileLog.Close();
}

// The progress of a walk over the table's statements: the store's records it has passed (the records of
// every table), so that the bar needs no count of the table's statements beforehand.
class WalkProgress {
public:
    WalkProgress(CRecoveryEngine& e, const genlog::StatementCursor& cursor) : m_e(e), m_cursor(cursor) {
        e.PassProgressBegin(cursor.StoreRecords());
    }
    void Update() {
        for (; m_stepped < m_cursor.RecordsWalked(); ++m_stepped) m_e.PassProgressStep();
    }

private:
    CRecoveryEngine& m_e;
    const genlog::StatementCursor& m_cursor;
    std::uint64_t m_stepped = 0;
};

// The line about what the store could not give back, when it could not give all. The save then lacks those
// statements' rows: a file save's table fails, and a server save counts at least one statement not saved, so
// that the closing message does not say the table was saved whole.
void SayStoreProblem(CRecoveryEngine& e, const genlog::StatementCursor& cursor) {
    const std::string problem = cursor.Problem();
    if (problem.empty()) return;
    if (e.Run().FileTarget()) {
        e.Exporter().ReportFailure(problem);
        return;
    }
    e.AppendLog(problem);
    if (e.Run().ServerTarget()) ++e.m_nStatementsNotSaved;
}

// The statement reader of the engine's open log, counting the statements it cannot read for the run's line.
GeneralStatementReader StatementReaderOf(CRecoveryEngine& e) {
    return GeneralStatementReader(e.m_fileLog, [&e](std::uint64_t offset, std::uint64_t size, const std::string& file,
                                                    bool tooLarge) { e.PassNoteStatementNotRead(offset, size, file, tooLarge); });
}

void BrowseTable(CRecoveryEngine& e, GeneralLogInfo& t) {
    e.m_pCurGenTable = &t;
    e.m_strGenLogName = TheApp().m_strGeneralLabel;
    e.ClearGeneralLogRows();
    e.m_bKindSelected = 0;
    CopyColumns(e, t);
    e.m_nBinInsertCount = 0;
    genlog::StatementCursor cursor = e.GeneralStatementCursor(t);
    GeneralStatementReader statements = StatementReaderOf(e);
    GeneralTablePass(e.Run(), t, statements, cursor, e.PassSink()).Browse();
    e.ClearGeneralLogRows();
    EndOfTable(e);
}

void SaveTable(CRecoveryEngine& e, GeneralLogInfo& t, int nIndex) {
    CVelquorApp& app = TheApp();
    app.m_nCurTable = nIndex;
    e.m_nPassTableIndex = nIndex;
    e.m_pCurGenTable = &t;
    app.m_strCurTableName = t.m_strTable;
    app.m_strCurDatabase = t.m_strDatabase;
    e.m_strGenLogName = app.m_strGeneralLabel;
    CopyColumns(e, t);
    e.m_nBinInsertCount = 0;

    genlog::StatementCursor cursor = e.GeneralStatementCursor(t);
    WalkProgress progress(e, cursor);
    app.m_nRecordCount = 0;
    e.m_fileLog.Close();
    // A table without a definition has no columns to give its rows: its statements are not read.
    if (!t.m_arrColumnNames.empty()) {
        const std::size_t c = t.m_arrColumnNames.size();
        bool replaying = false;
        for (GeneralStatementEntry s; !app.m_bStop && cursor.Next(s);) {
            progress.Update();
            e.m_bKindSelected = 0;
            const std::string& timeText = s.time;
            e.m_bInDateRange = EnginePassPart::PassInDateRange(e.Run(), timeText);
            if (!e.PassOpenGeneralLog()) continue;
            if (!replaying) {
                e.PassStartReplay(false, e.PassGeneralServerVersion());
                replaying = true;
            }
            // Every statement is replayed, in or out of the save's range and kinds: the rows of the ones saved
            // depend on those before them.
            std::string raw;
            const std::string text = e.PassReadGeneralStatement(s.offset, s.size, &raw);
            const std::string word = genlog::StatementKindWord(text);
            // A REPLACE writes rows as an INSERT does
            const std::string kind = EqualsNoCase(word, "replace") ? std::string("insert") : word;
            // A statement its connection rolled back is not saved; its replay changes no rows (an INSERT's
            // auto-increment values stay used)
            if (s.rolledBack) {
                e.PassReplayGeneral(s, EnginePassPart::PassLoggedBytes(text, raw), word);
                continue;
            }
            if (e.m_bInDateRange) e.m_bKindSelected = EnginePassPart::PassKindSelected(e.Run(), kind, true);
            ReplayResult rows = e.PassReplayGeneral(s, EnginePassPart::PassLoggedBytes(text, raw), word);
            if (!e.m_bInDateRange) continue;
            // The affected rows of the statement being saved (one node at a time: a long table must not pile
            // up every statement's rows)
            // A file save of the rows writes the values and is done with them: they move into its rows, and its
            // affected rows (which nothing reads back) do not hold them once more (a value can be large). The
            // transaction layout reads them again.
            const bool file = e.Run().FileTarget() && e.Run().layout == kLayoutRecord;
            e.ClearGeneralLogAffectedRows();
            StatementRowNode* node = e.m_lstGenlogAffected.Append();
            if (!file) {
                node->m_arrNewValues = rows.newValues;
                node->m_arrValues = rows.values;
            }
            if (e.m_bKindSelected == 1) {
                e.m_arrDataViewRow.clear();
                e.EmitDataViewRows(file ? e.PassShownValues(std::move(rows.values), false)
                                        : e.PassShownValues(rows.values, false),
                                   file ? e.PassShownValues(std::move(rows.newValues), false)
                                        : e.PassShownValues(rows.newValues, false), c);
                e.SaveGeneralRecord(kind, timeText, text, c, rows);
                e.m_arrDataViewRow.clear();
            }
        }
        progress.Update();
        SayStoreProblem(e, cursor);
        e.ResetReplayState();
    }
    EndOfTable(e);
}

void BrowseOther(CRecoveryEngine& e) {
    GeneralStatementReader statements = StatementReaderOf(e);
    GeneralTablePass(e.Run(), TheApp().m_arrOtherTransactions, statements, e.PassSink()).Browse();
}

void SaveOther(CRecoveryEngine& e) {
    e.m_nPassTableIndex = 0;
    GeneralStatementReader statements = StatementReaderOf(e);
    GeneralTablePass(e.Run(), TheApp().m_arrOtherTransactions, statements, e.PassSink()).SaveOtherTransactions();
}

}  // namespace

void EnginePassPart::RecoverGeneralTable(int nIndex) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (!e.Run().IsGeneral()) return;
    m_bInDateRange = 0;
    m_nPassTableIndex = 0;

    if (e.Run().IsOther()) {
        if (!PassOpenGeneralLog()) return;
        if (!e.Run().saving)
            BrowseOther(e);
        else
            SaveOther(e);
        e.m_fileLog.Close();
        return;
    }

    const std::size_t count = app.m_arrGeneralTables.size();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= count) return;
    PassProgressBegin(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (app.m_bStop) break;
        PassProgressStep();
        if (k != static_cast<std::size_t>(nIndex)) continue;
        GeneralLogInfo* t = app.m_arrGeneralTables[k].get();
        if (!t) break;
        if (!e.Run().saving) {
            if (PassOpenGeneralLog()) BrowseTable(e, *t);
        } else if (EqualsNoCase(t->m_strDatabase, e.m_strSaveDatabase) &&
                   EqualsNoCase(t->m_strTable, e.m_strSaveTable)) {
            SaveTable(e, *t, nIndex);
        }
        break;
    }
    e.m_fileLog.Close();
}

// ---- helpers ----

bool EnginePassPart::PassOpenGeneralLog() {
    CRecoveryEngine& e = SelfOf(this);
    const CVelquorApp& app = TheApp();
    const std::string path = app.m_arrGeneralLogs.empty() ? std::string() : app.m_arrGeneralLogs.front();
    if (e.m_fileLog.IsOpen() && e.m_fileLog.Path() == path) return true;
    e.m_fileLog.Close();
    if (path.empty()) return false;
    if (e.m_fileLog.Open(path)) {
        m_strGenLogFailed.clear();
        return true;
    }
    // A save tries each statement: one line says it, not one per statement.
    if (m_strGenLogFailed != path)
        e.AppendLog("The general query log " + path + " could not be opened: " + e.m_fileLog.LastError());
    m_strGenLogFailed = path;
    return false;
}

std::string EnginePassPart::PassReadGeneralStatement(std::uint64_t offset, std::int32_t size, std::string* raw) {
    CRecoveryEngine& e = SelfOf(this);
    GeneralStatementReader reader = StatementReaderOf(e);
    GeneralStatementText statement = reader.Read(offset, size);
    m_ullGenPos = reader.Position();
    m_ullGenBytesLeft = reader.BytesLeft();
    m_strNotReadHead = std::move(statement.head);
    if (raw) *raw = std::move(statement.raw);
    return std::move(statement.text);
}

}  // namespace velquor

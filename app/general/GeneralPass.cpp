// The per-table pass over the general query log. The scan kept no statement text: a table has, per statement,
// its offset, size and time in the log (read back from the working store), and the other transactions keep the
// same for the statements that belong to no table. The pass reads each statement again from the log.
//
// Browsing and saving are the pass object's (app/general/GeneralTablePass.h), built here from the engine's open log, the
// store's cursor, the engine's replay and the program's sink. A statement text is shown and exported as the log
// holds it and never executed.
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/general/GeneralTablePass.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"

namespace velquor {

namespace {

void EndOfTable(CRecoveryEngine& e) {
    e.ClearGeneralLogRows();
    e.ClearGeneralLogAffectedRows();
    e.m_fileLog.Close();
}

void BrowseTable(const PassEngineParts& p, const RunRequest& request, GeneralLogInfo& t) {
    CRecoveryEngine& e = p.engine;
    e.m_pCurGenTable = &t;
    e.m_strGenLogName = p.app.m_strGeneralLabel;
    e.ClearGeneralLogRows();
    genlog::StatementCursor cursor = e.GeneralLog().GeneralStatementCursor(t);
    GeneralStatementReader statements = GeneralStatementReaderOf(p.engine);
    GeneralTablePass(request, t, statements, cursor, e.PassSink()).Browse();
    EndOfTable(e);
}

// A table whose log cannot be opened is not saved: a file save's table fails, and a server save counts its
// statements as not saved, so the closing message names it instead of saying it was saved.
void TableNotSaved(CRecoveryEngine& e, const RunRequest& request, genlog::StatementCursor& cursor) {
    if (request.FileTarget()) {
        e.Export().Exporter().FailTable();
    } else if (request.ServerTarget()) {
        GeneralStatementEntry s;
        while (cursor.Next(s))
            if (s.index > 0) ++e.Save().m_nStatementsNotSaved;  // the CREATE TABLE is not a statement to save
        if (!cursor.Problem().empty()) ++e.Save().m_nStatementsNotSaved;
    }
}

// The save of a table: the log opened, the pass's save, the log closed. A log that cannot be opened is said once
// (by PassOpenGeneralLog), and its statements are not read.
void SaveTable(const PassEngineParts& p, const RunRequest& request, GeneralLogInfo& t, int nIndex) {
    CRecoveryEngine& e = p.engine;
    p.app.m_nCurTable = nIndex;
    e.m_pCurGenTable = &t;
    e.m_strGenLogName = p.app.m_strGeneralLabel;
    genlog::StatementCursor cursor = e.GeneralLog().GeneralStatementCursor(t);
    e.m_fileLog.Close();
    if (!t.m_arrColumnNames.empty() && !PassOpenGeneralLog(e)) {
        TableNotSaved(e, request, cursor);
        e.PassSink().RecordCount(0, false);
        EndOfTable(e);
        return;
    }
    GeneralStatementReader statements = GeneralStatementReaderOf(p.engine);
    EngineGeneralReplay replay(p.engine, request);
    GeneralTablePass(request, t, statements, cursor, e.PassSink(), replay, nIndex).Save();
    KeepGeneralReadPosition(p.engine, statements);
    EndOfTable(e);
}

void BrowseOther(const PassEngineParts& p, const RunRequest& request) {
    GeneralStatementReader statements = GeneralStatementReaderOf(p.engine);
    GeneralTablePass(request, p.app.m_arrOtherTransactions, statements, p.engine.PassSink()).Browse();
}

void SaveOther(const PassEngineParts& p, const RunRequest& request) {
    GeneralStatementReader statements = GeneralStatementReaderOf(p.engine);
    GeneralTablePass(request, p.app.m_arrOtherTransactions, statements, p.engine.PassSink())
        .SaveOtherTransactions();
}

void RecoverTable(const PassEngineParts& p, const RunRequest& request, int nIndex) {
    CRecoveryEngine& e = p.engine;
    CVelquorApp& app = p.app;
    if (!request.IsGeneral()) return;

    if (request.IsOther()) {
        if (!PassOpenGeneralLog(e)) return;
        if (!request.saving)
            BrowseOther(p, request);
        else
            SaveOther(p, request);
        e.m_fileLog.Close();
        return;
    }

    const std::size_t count = app.m_arrGeneralTables.size();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= count) return;
    e.Pass().PassProgressBegin(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (app.m_bStop) break;
        e.Pass().PassProgressStep();
        if (k != static_cast<std::size_t>(nIndex)) continue;
        GeneralLogInfo* t = app.m_arrGeneralTables[k].get();
        if (!t) break;
        if (!request.saving) {
            if (PassOpenGeneralLog(e)) BrowseTable(p, request, *t);
        } else if (EqualsNoCase(t->m_strDatabase, e.m_strSaveDatabase) &&
                   EqualsNoCase(t->m_strTable, e.m_strSaveTable)) {
            SaveTable(p, request, *t, nIndex);
        }
        break;
    }
    e.m_fileLog.Close();
}

}  // namespace

void RecoverGeneralTable(CRecoveryEngine& engine, const RunRequest& request, int nIndex) {
    RecoverTable(PassPartsOf(engine), request, nIndex);
}

// ---- helpers ----

bool PassOpenGeneralLog(CRecoveryEngine& e) {
    const CVelquorApp& app = e.App();
    const std::string path = app.m_arrGeneralLogs.empty() ? std::string() : app.m_arrGeneralLogs.front();
    std::string& failed = e.Pass().m_genPassState.m_strGenLogFailed;
    if (e.m_fileLog.IsOpen() && e.m_fileLog.Path() == path) return true;
    e.m_fileLog.Close();
    if (path.empty()) return false;
    if (e.m_fileLog.Open(path)) {
        failed.clear();
        return true;
    }
    // A save tries each table: one line says it, not one per table.
    if (failed != path)
        e.AppendLog("The general query log " + path + " could not be opened: " + e.m_fileLog.LastError());
    failed = path;
    return false;
}

std::string PassReadGeneralStatement(CRecoveryEngine& e, std::uint64_t offset, std::int32_t size, std::string* raw) {
    GeneralStatementReader reader = GeneralStatementReaderOf(e);
    GeneralStatementText statement = reader.Read(offset, size);
    KeepGeneralReadPosition(e, reader);
    e.Pass().m_strNotReadHead = std::move(statement.head);
    if (raw) *raw = std::move(statement.raw);
    return std::move(statement.text);
}

}  // namespace velquor

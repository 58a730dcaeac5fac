// The engine's binary-log pass operations: each builds a BinlogTablePass over the engine's binary-log readers,
// its replay and the program's pass sink, and forwards to it (a save into a server also hands it the save's
// connection and row writer). This is the one place of the binary-log pass that reaches the application: for the
// table the window and the save have in hand, the position store and the stop flag.
#include "app/binlog/BinlogTablePass.h"
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"

namespace velquor {

namespace {

// The engine's replay of the current binary-log table's statements, for a pass.
// The request is the pass's, which outlives the replay.
class EngineStatementReplay final : public BinlogStatementReplay {
public:
    EngineStatementReplay(CRecoveryEngine& e, const RunRequest& request) : m_e(e), m_request(request) {}
    void Start(const std::string& serverVersion) override {
        PassStartReplay(m_e, m_request, true, serverVersion);
    }
    ReplayResult Replay(const std::string& logged, const std::string& kind, int index, const std::string& time,
                        const std::string& context) override {
        return PassReplay(m_e, m_request, logged, kind, index, time, context);
    }
    std::vector<std::string> Shown(std::vector<std::string> values) override {
        return PassShownValues(m_e, std::move(values), true);
    }
    std::vector<std::vector<std::string>> PreviousValueRows(const std::string& time) override {
        // The replay keeps the previous values of the last UPDATE it applied: of this one only when it applied it
        if (!m_e.Replay().m_strReplayProblem.empty()) return {};
        return m_e.Replay().BuildPreviousValueRows(time);
    }

private:
    CRecoveryEngine& m_e;
    const RunRequest& m_request;
};

// The pass's table as the replay and the window read it: the engine's current binary-log table, its columns, and
// the application's current table names.
void UseTable(CRecoveryEngine& e, CVelquorApp& app, BinLogInfo& t) {
    e.m_pCurBinTable = &t;
    e.Binlog().m_arrRowColumnNames.clear();
    for (const BinColumnInfo* c : t.m_arrColumns) e.Binlog().m_arrRowColumnNames.push_back(c ? c->m_strName : std::string());
    app.m_strCurDatabase = t.m_strDatabase;
    app.m_strCurTableName = t.m_strTable;
}

// What the pass could not read again is counted with the rest of the run.
void CountNotRead(CRecoveryEngine& e, const BinlogTablePass& pass) {
    if (!pass.StatementsNotRead()) return;
    if (e.Pass().m_nStatementsNotRead == 0) e.Pass().m_strFirstNotRead = pass.FirstNotRead();
    e.Pass().m_nStatementsNotRead += pass.StatementsNotRead();
}

void EndOfTable(CRecoveryEngine& e) {
    e.ClearBinlogAffectedRows();
    PassClearDecodedRows(e);
    e.ClearBinlogRows();
    e.m_fileLog.Close();
}

void BrowseTable(CRecoveryEngine& e, CVelquorApp& app, const RunRequest& request, BinLogInfo& t, int nIndex) {
    UseTable(e, app, t);
    EngineBinlogPart& binPart = e.Binlog();
    binPart.m_strPositionStorePath.clear();
    e.ClearBinlogRows();
    PassClearDecodedRows(e);
    binlog::TableEventReader events;
    const std::size_t n = binPart.OpenBinlogTableEvents(nIndex, t.m_strDatabase, t.m_strTable, events);
    binPart.m_strPositionStorePath = e.Pass().PositionStorePath(app.m_strBinlogPath);
    BinlogTablePass pass(request, t, {events, n, binPart.BinlogRowsDecoder(), e.m_fileLog, app.m_bStop}, e.PassSink());
    if (!pass.Browse(binPart.m_strPositionStorePath)) binPart.m_strPositionStorePath.clear();
    CountNotRead(e, pass);
    EndOfTable(e);
}

void SaveTableToFile(CRecoveryEngine& e, CVelquorApp& app, const RunRequest& request, BinLogInfo& t, int nIndex) {
    binlog::TableEventReader events;
    const std::size_t n = e.Binlog().OpenBinlogTableEvents(nIndex, e.m_strSaveDatabase, e.m_strSaveTable, events);
    app.m_nCurTable = nIndex;
    UseTable(e, app, t);
    PassClearDecodedRows(e);
    EngineStatementReplay replay(e, request);
    BinlogTablePass pass(request, t, {events, n, e.Binlog().BinlogRowsDecoder(), e.m_fileLog, app.m_bStop, &replay},
                         e.PassSink());
    pass.SaveToFile(nIndex);
    CountNotRead(e, pass);
    e.Pass().m_nUndoneLeftOut += pass.Undone().Total();
    e.Pass().m_nBinlogPartialRows = pass.PartialRows();
    e.ClearBinlogRows();
    e.Replay().ResetReplayState(request);
    EndOfTable(e);
    e.Binlog().m_arrRowColumnNames.clear();
}

void SaveTableToServer(CRecoveryEngine& e, CVelquorApp& app, const RunRequest& request, int nIndex) {
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= app.m_arrBinLogTables.size()) return;
    BinLogInfo& t = *app.m_arrBinLogTables[static_cast<std::size_t>(nIndex)];
    app.m_nCurTable = nIndex;
    UseTable(e, app, t);
    binlog::TableEventReader events;
    const std::size_t n = e.Binlog().OpenBinlogTableEvents(nIndex, t.m_strDatabase, t.m_strTable, events);
    PassClearDecodedRows(e);
    e.ClearBinlogAffectedRows();
    EngineStatementReplay replay(e, request);
    BinlogTablePass pass(request, t, {events, n, e.Binlog().BinlogRowsDecoder(), e.m_fileLog, app.m_bStop, &replay},
                         e.PassSink());
    const BinlogServerSaveResult saved =
        pass.SaveToServer({e.Save().Server(), e.Save().RowWriter(), e.Save().m_strSaveDbName, e.m_strSaveTable});
    e.Save().m_nStatementsNotSaved += saved.statementsNotSaved;
    e.Pass().m_nUndoneLeftOut += saved.undoneLeftOut;
    e.Save().m_nRowsDoubtful += saved.rowsDoubtful;
    e.ClearBinlogRows();
    e.Replay().ResetReplayState(request);
    EndOfTable(e);
    e.Binlog().m_arrRowColumnNames.clear();
}

}  // namespace

void SaveBinlogTableRows(CRecoveryEngine& engine, const RunRequest& request, int index) {
    SaveTableToServer(engine, engine.App(), request, index);
}

void PassClearDecodedRows(CRecoveryEngine& engine) { engine.Binlog().m_arrBinStatements.clear(); }

void RecoverBinlogTable(CRecoveryEngine& e, const RunRequest& request, int nIndex) {
    CVelquorApp& app = e.App();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= app.m_arrBinLogTables.size()) return;
    e.m_pCurBinTable = app.m_arrBinLogTables[static_cast<std::size_t>(nIndex)].get();
    EnginePassPart& passPart = e.Pass();
    const std::size_t count = app.m_arrBinLogTables.size();
    passPart.PassProgressBegin(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (app.m_bStop) break;
        passPart.PassProgressStep();
        if (k != static_cast<std::size_t>(nIndex)) continue;
        BinLogInfo& t = *app.m_arrBinLogTables[k];
        if (!request.saving)
            BrowseTable(e, app, request, t, nIndex);
        else if (request.FileTarget() && EqualsNoCase(t.m_strDatabase, e.m_strSaveDatabase) &&
                 EqualsNoCase(t.m_strTable, e.m_strSaveTable))
            SaveTableToFile(e, app, request, t, nIndex);
        break;
    }
}

void ProcessBinlogRecord(CRecoveryEngine& e, const RunRequest& request, int nRecord) {
    CVelquorApp& app = e.App();
    e.Pass().m_arrDataViewRow.clear();
    BinLogInfo* t = app.m_nCurTable >= 0 && static_cast<std::size_t>(app.m_nCurTable) < app.m_arrBinLogTables.size()
                        ? app.m_arrBinLogTables[static_cast<std::size_t>(app.m_nCurTable)].get()
                        : nullptr;
    if (!t || nRecord < 0) {
        e.Pass().PassProgressBegin(1);
        e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
        return;
    }
    UseTable(e, app, *t);
    t->ClearEvents();
    binlog::TableEventReader none;  // a click reads the position store, not the table's events
    EngineStatementReplay replay(e, request);
    BinlogTablePass pass(request, *t, {none, 0, e.Binlog().BinlogRowsDecoder(), e.m_fileLog, app.m_bStop, &replay},
                         e.PassSink());
    pass.ShowRecord(e.Binlog().m_strPositionStorePath, nRecord);
    CountNotRead(e, pass);
    e.ClearBinlogAffectedRows();
    PassClearDecodedRows(e);
    e.ClearBinlogRows();
}

}  // namespace velquor

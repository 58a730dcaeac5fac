// The engine's redo-pass operations: each builds a RedoTablePass over the engine's redo readers, the engine's
// pass state and the program's pass sink, and forwards to it. This is the one place of the redo pass that reaches
// the application (the session the pass part is linked to), and only in its adapters (RedoPassReadersOf,
// BindEngineReadContext, PassOf and SelectedServerVersion): for the data folder, the log file the readers read, the
// stop flag, the server, the binary logs, the reports of what the window shows and the table the window and the save
// have in hand; and where the engine's record reader is given the context it reads with outside a pass.
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/RecoverThread.h"
#include "app/redo/RedoTablePass.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

bool KnownSuffix(const std::string& s) { return RedoFileNumberOf(s) >= 0; }

// The window shows the log file the readers read now as the selected one and the redo log being read.
std::function<void(const std::string&)> LogFileShown(CVelquorApp& app) {
    return [&app](const std::string& path) {
        app.m_strRedoLog0Path = path;
        app.m_strSelectedFile = path;
        app.m_strRedoLogCurrent = path;
    };
}

}  // namespace

RedoPassReaders RedoPassReadersOf(CRecoveryEngine& e, const RunRequest& request) {
    CVelquorApp& app = e.App();
    RedoPassReaders r{e, e.Redo(), e.Schema(), e.Save(), app.m_strDataDir, {}, app.m_strLogFile, {}};
    r.stop = &app.m_bStop;
    r.serverVersion = app.m_nServerVersion;
    r.binaryLogs = &app.m_arrBinaryLogs;
    r.useLogFile = [&app](const std::string& path) {
        app.m_strLogFile = path;
        app.m_strSelectedFile = path;
    };
    r.tableRead = [&e, &app, saving = request.saving](int index) {
        app.m_nCurTable = index;
        e.Pass().m_nPassTableIndex = index;
        if (saving && app.m_pRecoverThread) app.m_pRecoverThread->m_nTableIndex = index;
    };
    r.logFileInUse = LogFileShown(app);
    return r;
}

void BindEngineReadContext(CRecoveryEngine& e) {
    CVelquorApp& app = e.App();
    RedoReadContext c = RedoRecordFieldsOf(e, e.Schema());
    c.logFile = &app.m_strLogFile;
    c.dataFolder = &app.m_strDataDir;
    c.stop = &app.m_bStop;
    c.serverVersion = &app.m_nServerVersion;
    c.binaryLogs = &app.m_arrBinaryLogs;
    c.deletedKeys = &e.Pass().m_redoState.m_arrDelKeyTexts;
    c.updatedKeys = &e.Pass().m_redoState.m_arrUpdKeyTexts;
    // A record is read for a save only by a save's pass, which hands the reader a context of its own.
    c.saving = [] { return false; };
    c.savingToServer = [] { return false; };
    c.log = [&e](const std::string& line) { e.AppendLog(line); };
    c.logFileInUse = LogFileShown(app);
    e.Redo().m_readContext = std::move(c);
}

namespace {

// What the engine's redo-pass operations work with, taken from the engine and the application in this one
// place: the readers, the run's request, the engine's pass state and sink, and what the window has in hand (the
// redo tables, the current table and its name, the record count).
struct EngineRedoPass {
    CRecoveryEngine& engine;
    CVelquorApp& app;
    RedoPassReaders readers;
    RunRequest request;
    RedoPassState& state;
    TablePassSink& sink;
    RedoTablePass::Tables& tables;
    int currentTable;
    std::string currentTableName;
    std::int64_t recordCount;
};

// Without a request: the operations on the record in hand outside a run, which list and save nothing.
EngineRedoPass PassOf(CRecoveryEngine& e, const RunRequest& request = RunRequest{}) {
    CVelquorApp& app = e.App();
    return {e,
            app,
            RedoPassReadersOf(e, request),
            request,
            e.Pass().m_redoState,
            e.PassSink(),
            app.m_arrTables,
            app.m_nCurTable,
            app.m_strCurTableName,
            app.m_nRecordCount};
}

// What the redo kind of the save loop into a server is handed of the engine and the application.
RedoServerSaveParts RedoServerSavePartsOf(const EngineRedoPass& p) {
    return {p.engine.Save(), p.engine, p.app, p.readers, p.state, p.sink};
}

// The major version of the selection's server, for the text builder that has no engine in hand.
int SelectedServerVersion() { return TheApp().m_nServerVersion; }

TableInfo* TableAt(RedoTablePass::Tables& tables, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < tables.size() ? tables[static_cast<std::size_t>(index)].get()
                                                                          : nullptr;
}

// A pass over the engine's current table (a name-only stand-in when there is none), for the operations that
// work on the record in hand; its counts and record count go back to the engine and the application.
template <class Work>
auto WithCurrentPass(const EngineRedoPass& p, Work work) {
    CRecoveryEngine& e = p.engine;
    TableInfo none;
    none.m_strTable = p.currentTableName;
    TableInfo& table = e.m_pCurTable ? *e.m_pCurTable : none;
    RedoTablePass pass(p.request, table, e.Pass().m_nPassTableIndex, p.readers, p.state, p.sink, p.recordCount);
    auto out = work(pass);
    if (pass.RecordCount() != p.recordCount) p.sink.RecordCount(pass.RecordCount(), false);
    e.Pass().m_nRedoRowsNotRead += pass.Counts().rowsNotRead;
    return out;
}

// The operations on the record in hand have nothing to work on without the row's holder and the table.
bool HasRecordInHand(const EngineRedoPass& p) { return p.engine.m_pRowValues && p.engine.m_pCurTable; }

}  // namespace

void RecoverRedoTable(CRecoveryEngine& e, const RunRequest& request, int nIndex) {
    const EngineRedoPass p = PassOf(e, request);
    e.Pass().m_nPassTableIndex = 0;
    const RedoPassResult r = RedoTablePass::RecoverTables(p.request, p.tables, nIndex, p.readers, p.state, p.sink);
    e.Pass().m_nRedoRowsNotRead = r.rowsNotRead;
}

void ProcessRedoRecord(CRecoveryEngine& e, const RunRequest& request, int nRecord, const std::string& strLogSuffix) {
    EngineRedoPass p = PassOf(e, request);
    if (p.request.saving) {
        RereadRedoRow(e, request, nRecord, strLogSuffix);
        return;
    }
    p.state.m_nSelectedRecord = nRecord;
    p.state.m_arrUpdKeyTexts.clear();
    p.state.m_arrSavedUpdFieldNos.clear();
    const bool known = KnownSuffix(strLogSuffix) && nRecord >= 0;
    if (known) {
        p.readers.logFile = p.readers.dataFolder + "ib_logfile" + strLogSuffix;
        if (p.readers.useLogFile) p.readers.useLogFile(p.readers.logFile);
    }
    if (TableInfo* t = known ? TableAt(p.tables, p.currentTable) : nullptr) {
        RedoTablePass pass(p.request, *t, p.currentTable, p.readers, p.state, p.sink, p.recordCount);
        pass.ShowRecord(nRecord);
    }
    p.readers.core.m_fileLog.Close();
    p.readers.redo.Reader().SetRecordPass(0);
    p.sink.ProgressFinish();
}

RedoRowRead RereadRedoRow(CRecoveryEngine& e, const RunRequest& request, int nRecord, const std::string& strLogSuffix) {
    const EngineRedoPass p = PassOf(e, request);
    const int index = e.Pass().m_nPassTableIndex;
    TableInfo* found = TableAt(p.tables, index);
    TableInfo* t = found ? found : p.engine.m_pCurTable;
    if (!t) {
        p.readers.core.m_fileLog.Close();
        return {};
    }
    RedoTablePass pass(p.request, *t, index, p.readers, p.state, p.sink, p.recordCount);
    return pass.RereadRow(nRecord, strLogSuffix);
}

RedoStatement BuildRedoStatement(CRecoveryEngine& e, const RunRequest& request) {
    const EngineRedoPass p = PassOf(e, request);
    if (!HasRecordInHand(p)) return {};
    return WithCurrentPass(p, [](RedoTablePass& pass) { return pass.BuildStatement(); });
}

std::string BuildRedoTransaction(CRecoveryEngine& e) { return BuildRedoStatement(e).text; }

std::string BuildRedoTransaction(CRecoveryEngine& e, std::optional<structQueryListAll>& listedEntry) {
    RedoStatement s = BuildRedoStatement(e);
    listedEntry = std::move(s.entry);
    return s.text;
}

RedoRowRead ReadRedoRecordRows(CRecoveryEngine& e) {
    const EngineRedoPass p = PassOf(e);
    if (!HasRecordInHand(p)) return {};
    return WithCurrentPass(p, [](RedoTablePass& pass) { return pass.ReadRecordRows(); });
}

void BuildRedoRowStatement(CRecoveryEngine& e) {
    RedoRowRead r = ReadRedoRecordRows(e);
    std::vector<std::string>& row = e.Pass().m_arrDataViewRow;
    for (auto& shown : r.shownRows) row.insert(row.end(), shown.begin(), shown.end());
}

void ReadRedoContext(CRecoveryEngine& e, TableInfo& table, int upTo) {
    const EngineRedoPass p = PassOf(e);
    RedoTablePass pass(p.request, table, e.Pass().m_nPassTableIndex, p.readers, p.state, p.sink, p.recordCount);
    pass.ReadContext(upTo);
}

int FindRedoOperation(CRecoveryEngine& e, const std::vector<std::string>& key, const std::string& oneText,
                      int before) {
    return WithCurrentPass(PassOf(e), [&](RedoTablePass& p) { return p.FindOperation(key, oneText, before); });
}

std::string EngineSavePart::BuildRedoCreateTableText(TableInfo& table, const std::string& database, std::string* why) {
    return RedoCreateTableText(table, database, SelectedServerVersion(), why);
}

bool SaveRedoTablesToServer(CRecoveryEngine& e, const RunRequest& request) {
    const EngineRedoPass p = PassOf(e, request);
    return velquor::SaveRedoTablesToServer(RedoServerSavePartsOf(p), p.request);
}

}  // namespace velquor

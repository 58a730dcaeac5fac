// The engine's redo-pass operations: each builds a RedoTablePass over the engine's redo readers, the engine's
// pass state and the program's pass sink, and forwards to it. This is the one place of the redo pass that reaches
// the application: for the data folder, the log file the readers read, the stop flag, the server, the binary
// logs and the table the window and the save have in hand; and where the engine's record reader is given the
// context it reads with outside a pass.
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/RedoTablePass.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

// Runs the redo recovery through passes that live only as long as one call: an operation copies
// the run request, bundles the readers with RedoPassReadersOf, builds a RedoTablePass and hands
// back what it returns. What must outlast a call sits in the part, above all m_redoState and
// m_nPassTableIndex. RecoverRedoTable starts the index at 0, the tableRead callback moves it as
// tables are read, and RereadRedoRow finds its table by it. The statement, key and clause
// operations go through WithCurrentPass, which works on the engine's current table instead.
bool KnownSuffix(const std::string& s) { return RedoFileNumberOf(s) >= 0; }

// The window shows the log file the readers read now as the selected one and the redo log being read.
std::function<void(const std::string&)> LogFileShown(CVelquorApp& app) {
    // The returned function keeps a reference to the application and is called after this function
    // has ended, so the application must outlive the readers and the context that hold it.
    return [&app](const std::string& path) {
        app.m_strRedoLog0Path = path;
        app.m_strSelectedFile = path;
        app.m_strRedoLogCurrent = path;
    };
}

}  // namespace

// The engine is passed four times because it fills four reader roles of the struct. The stop flag
// and the binary logs go in as pointers, so a stop set while a pass runs is seen, while the server
// version is the value at this moment.
RedoPassReaders RedoPassReadersOf(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    RedoPassReaders r{e, e, e, e, app.m_strDataDir, {}, app.m_strLogFile, {}};
    r.stop = &app.m_bStop;
    r.serverVersion = app.m_nServerVersion;
    r.binaryLogs = &app.m_arrBinaryLogs;
    // Changes the file the readers read and the selected file only; the paths of the first and the
    // current redo log stay as they were, unlike in LogFileShown.
    r.useLogFile = [&app](const std::string& path) {
        app.m_strLogFile = path;
        app.m_strSelectedFile = path;
    };
    // Keeps the window's table index and the engine's in step, since RereadRedoRow later picks its
    // table by the engine's. The recover thread's index follows only during a save and only if
    // there is a thread.
    r.tableRead = [&e, &app](int index) {
        app.m_nCurTable = index;
        e.m_nPassTableIndex = index;
        if (e.Run().saving && app.m_pRecoverThread) app.m_pRecoverThread->m_nTableIndex = index;
    };
    r.logFileInUse = LogFileShown(app);
    return r;
}

// The context holds addresses of application and engine fields, so later changes of path, version
// or key lists are seen without binding again. Both objects must therefore outlive the context.
void BindEngineReadContext(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    RedoReadContext c = RedoRecordFieldsOf(e, e, e);
    c.logFile = &app.m_strLogFile;
    c.dataFolder = &app.m_strDataDir;
    c.stop = &app.m_bStop;
    c.serverVersion = &app.m_nServerVersion;
    c.binaryLogs = &app.m_arrBinaryLogs;
    c.deletedKeys = &e.m_arrDelKeyTexts;
    c.updatedKeys = &e.m_arrUpdKeyTexts;
    // Asked anew on each call, because the engine's run can change after the binding.
    c.saving = [&e] { return e.Run().saving; };
    c.savingToServer = [&e] { return e.Run().ServerTarget(); };
    c.log = [&e](const std::string& line) { e.AppendLog(line); };
    c.logFileInUse = LogFileShown(app);
    e.m_readContext = std::move(c);
}

namespace {

// A pass over the engine's current table (a name-only stand-in when there is none), for the operations that
// work on the record in hand; its counts and record count go back to the engine and the application.
template <class Work>
auto WithCurrentPass(EnginePassPart& part, Work work) {
    CRecoveryEngine& e = SelfOf(&part);
    CVelquorApp& app = TheApp();
    const RunRequest request = e.Run();
    const RedoPassReaders readers = RedoPassReadersOf(e);
    TableInfo none;
    none.m_strTable = app.m_strCurTableName;
    TableInfo& table = e.m_pCurTable ? *e.m_pCurTable : none;
    const std::int64_t count = app.m_nRecordCount;
    RedoTablePass pass(request, table, part.m_nPassTableIndex, readers, part.m_redoState, e.PassSink(), count);
    auto out = work(pass);
    // The sink hears of the record count only if the work changed it. The rows not read are added
    // to the running total, whereas RecoverRedoTable replaces that total: 3 after a recovery and 2
    // more here make 5.
    if (pass.RecordCount() != count) e.PassSink().RecordCount(pass.RecordCount(), false);
    part.m_nRedoRowsNotRead += pass.Counts().rowsNotRead;
    return out;
}

}  // namespace

void EnginePassPart::RecoverRedoTable(int nIndex) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    const RunRequest request = e.Run();
    m_nPassTableIndex = 0;
    const RedoPassResult r =
        RedoTablePass::RecoverTables(request, app.m_arrTables, nIndex, RedoPassReadersOf(e), m_redoState, e.PassSink());
    m_nRedoRowsNotRead = r.rowsNotRead;
}

// In a save this only rereads the row, drops the result and leaves the selection alone. Otherwise
// it selects the record, points the readers at the log file named by the suffix and shows the
// record.
void EnginePassPart::ProcessRedoRecord(int nRecord, const std::string& strLogSuffix) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    const RunRequest request = e.Run();
    if (request.saving) {
        RereadRedoRow(nRecord, strLogSuffix);
        return;
    }
    m_nSelectedRecord = nRecord;
    m_arrUpdKeyTexts.clear();
    m_arrSavedUpdFieldNos.clear();
    const bool known = KnownSuffix(strLogSuffix) && nRecord >= 0;
    if (known) {
        // Set before the pass is built, because RedoPassReadersOf takes m_strLogFile. No separator
        // is added, so the data folder must end with its own; suffix 1 gives a name ending in
        // ib_logfile1.
        app.m_strLogFile = app.m_strDataDir + "ib_logfile" + strLogSuffix;
        app.m_strSelectedFile = app.m_strLogFile;
    }
    // The test for a negative index comes before the cast, which would turn -1 into a huge
    // unsigned number.
    if (known && app.m_nCurTable >= 0 && static_cast<std::size_t>(app.m_nCurTable) < app.m_arrTables.size()) {
        TableInfo& t = *app.m_arrTables[static_cast<std::size_t>(app.m_nCurTable)];
        RedoTablePass pass(request, t, app.m_nCurTable, RedoPassReadersOf(e), m_redoState, e.PassSink(),
                           app.m_nRecordCount);
        pass.ShowRecord(nRecord);
    }
    // Reached even when the suffix is unknown or no table is selected, so the log is closed and
    // the progress ended in those cases too.
    e.m_fileLog.Close();
    e.Reader().SetRecordPass(0);
    e.PassSink().ProgressFinish();
}

RedoRowRead EnginePassPart::RereadRedoRow(int nRecord, const std::string& strLogSuffix) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    // With three tables, index 2 takes the third, while 3 or -1 falls back to the engine's current
    // table. If that is null as well, the log is closed and an empty result returned.
    TableInfo* t = m_nPassTableIndex >= 0 && static_cast<std::size_t>(m_nPassTableIndex) < app.m_arrTables.size()
                       ? app.m_arrTables[static_cast<std::size_t>(m_nPassTableIndex)].get()
                       : e.m_pCurTable;
    if (!t) {
        e.m_fileLog.Close();
        return {};
    }
    const RunRequest request = e.Run();
    RedoTablePass pass(request, *t, m_nPassTableIndex, RedoPassReadersOf(e), m_redoState, e.PassSink(),
                       app.m_nRecordCount);
    return pass.RereadRow(nRecord, strLogSuffix);
}

RedoStatement EnginePassPart::BuildRedoStatement() {
    if (!SelfOf(this).m_pRowValues || !SelfOf(this).m_pCurTable) return {};
    return WithCurrentPass(*this, [](RedoTablePass& p) { return p.BuildStatement(); });
}

std::string EnginePassPart::BuildRedoTransaction() { return BuildRedoStatement().text; }

std::string EnginePassPart::BuildRedoTransaction(std::optional<structQueryListAll>& listedEntry) {
    RedoStatement s = BuildRedoStatement();
    listedEntry = std::move(s.entry);
    return s.text;
}

RedoRowRead EnginePassPart::ReadRedoRecordRows() {
    if (!SelfOf(this).m_pRowValues || !SelfOf(this).m_pCurTable) return {};
    return WithCurrentPass(*this, [](RedoTablePass& p) { return p.ReadRecordRows(); });
}

void EnginePassPart::BuildRedoRowStatement() {
    RedoRowRead r = ReadRedoRecordRows();
    // Rows are appended flat behind the cells already there: two rows of three cells add six
    // strings, and no row boundary is kept.
    for (auto& row : r.shownRows) m_arrDataViewRow.insert(m_arrDataViewRow.end(), row.begin(), row.end());
}

void EnginePassPart::ReadRedoContext(TableInfo& table, int upTo) {
    CRecoveryEngine& e = SelfOf(this);
    const RunRequest request = e.Run();
    RedoTablePass pass(request, table, m_nPassTableIndex, RedoPassReadersOf(e), m_redoState, e.PassSink(),
                       TheApp().m_nRecordCount);
    pass.ReadContext(upTo);
}

// The cast is needed because WithCurrentPass takes a changeable part: even this const call can add
// to the rows not read and report a new record count.
std::string EnginePassPart::RedoInsertText(const std::vector<std::string>& values) const {
    auto& part = const_cast<EnginePassPart&>(*this);
    return WithCurrentPass(part, [&](RedoTablePass& p) { return p.InsertText(values); });
}

std::string EnginePassPart::RedoKeySql(std::size_t row, const std::string& text) const {
    auto& part = const_cast<EnginePassPart&>(*this);
    return WithCurrentPass(part, [&](RedoTablePass& p) { return p.KeySql(row, text); });
}

std::string EnginePassPart::RedoWhereClause(std::size_t row) const {
    auto& part = const_cast<EnginePassPart&>(*this);
    return WithCurrentPass(part, [&](RedoTablePass& p) { return p.WhereClause(row); });
}

int EnginePassPart::FindRedoOperation(const std::vector<std::string>& key, const std::string& oneText,
                                      int before) const {
    auto& part = const_cast<EnginePassPart&>(*this);
    return WithCurrentPass(part, [&](RedoTablePass& p) { return p.FindOperation(key, oneText, before); });
}

void EnginePassPart::ClearRedoHistory() { m_redoState.ClearHistory(); }

bool EnginePassPart::ExecuteRedoRow(const std::string& sql) { return SelfOf(this).SaveBoundRow(sql); }

void EnginePassPart::NotifyRedoRecordCount(bool now) {
    const auto t = std::chrono::steady_clock::now();
    // A call within 40 ms of the last notification is dropped, not queued: after one at 0 ms, a
    // call at 30 ms sends nothing and one at 45 ms does. A caller that needs the last count shown
    // must pass now as true, which also restarts the interval.
    if (!now && t - m_lastRedoCountNotify < std::chrono::milliseconds(40)) return;
    m_lastRedoCountNotify = t;
    SelfOf(this).Notify(WM_UPDATE_RECORD_COUNT, 0, 0);
}

std::string EngineSavePart::BuildRedoCreateTableText(TableInfo& table, const std::string& database, std::string* why) {
    return RedoCreateTableText(table, database, TheApp().m_nServerVersion, why);
}

void EngineSavePart::ModifyRedoBinaryColumns(const std::string& database, const TableInfo& table) {
    // The namespace is spelled out because the member of the same name hides the free function,
    // here and in SaveRedoTablesToServer.
    velquor::ModifyRedoBinaryColumns(*this, database, table, SelfOf(this).PassSink());
}

bool EngineSavePart::SaveRedoTablesToServer() {
    CRecoveryEngine& e = SelfOf(this);
    const RedoServerSaveParts parts{e, e, TheApp(), RedoPassReadersOf(e), e.m_redoState, e.PassSink()};
    return velquor::SaveRedoTablesToServer(parts, e.Run());
}

}  // namespace velquor

// The save run: what the worker does after the Save command. It shows the save options, then either saves the
// ticked tables into a MySQL server or writes one CSV, HTML or XLS file set per ticked table: for each, the
// header of the request's format opens part 0, the per-table pass writes the rows through it, and the format's
// closer finishes the last part. Every table is reported in the log pane and its tick is cleared in the tree once
// it is saved. A table whose header, part or save failed, or a general-log table without a definition (whose
// rows cannot be written), keeps its tick, is counted, and the run then ends with a text that says so instead of
// the plain success text; a save into a server does the same, and says so when it ended because the connection
// to the server was lost. Stop ends the run at once after the table in hand; a Stop answered after the last
// table leaves the run its own closing box.
#include <algorithm>
#include <ctime>
#include <string>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

namespace velquor {

namespace {

// The string table's texts of the save.
constexpr const char* kConnectFailed = "Unable to create connection: ";
constexpr const char* kSaveStarted = "Saving process started on ";
constexpr const char* kSavingTable = "Saving Table: ";
constexpr const char* kTotalFields = "Total fields present  :  ";
constexpr const char* kTotalRecords = "Total records saved  :";
constexpr const char* kTotalRows = "Total rows saved  :";
constexpr const char* kOtherTransactions = "Other Transactions...........";
constexpr const char* kTotalOther = "Total other transactions present :";
const std::string kRule(62, '-');

// What the box adds for work left out because the server never kept it; "" for none.
std::string UndoneText(int undoneLeftOut) {
    if (undoneLeftOut == 0) return {};
    return Format("\n\n%d binary-log entries of transactions the logs show rolled back or never committed were "
                  "left out: the server did not keep them (the log window names their tables).", undoneLeftOut);
}

// What a save with failures logs of them.
constexpr const char* kTableFailed = "Not saved completely: ";
constexpr const char* kTablesFailed = "Tables not saved completely  :  ";

std::size_t FieldCount(const TableInfo& t) { return t.m_nColumnCount; }
std::size_t FieldCount(const BinLogInfo& t) { return t.m_arrColumns.size(); }
std::size_t FieldCount(const GeneralLogInfo& t) { return t.m_arrColumnNames.size(); }

// A general-log table whose definition was not found has no columns to give its rows: the pass writes none.
bool MissingDefinition(const TableInfo&) { return false; }
bool MissingDefinition(const BinLogInfo&) { return false; }
bool MissingDefinition(const GeneralLogInfo& t) { return t.m_arrColumnNames.empty(); }

// What the scan could not read of the logs of the kinds the request saves: the rows there are not known, so they
// are not saved, and no save of those kinds is complete. One "not saved" entry per kind, with what was not read.
void AddUnreadLogParts(CRecoveryEngine& engine, const CVelquorApp& app, const RunRequest& request, SaveVerdict& verdict) {
    const PassedOver& p = app.m_passedOver;
    auto add = [&](bool ticked, std::uint64_t count, const char* what) {
        if (!ticked || count == 0) return;
        const std::string name = std::to_string(count) + " " + what + " the scan could not read";
        engine.AppendLog(kTableFailed + name);
        verdict.NotReached(name);
    };
    add(request.tickedRedo, static_cast<std::uint64_t>(p.redo) + p.redoBlocks, "redo-log operations or blocks");
    add(request.tickedBinary, static_cast<std::uint64_t>(p.binary), "binary-log events");
    add(request.tickedGeneral, static_cast<std::uint64_t>(p.general), "general-log statements");
}

// The closing of a save of any target, worked out from its verdict alone: the totals and the closing line logged
// (`blank`: an empty line between them, the server save's layout); the box is the caller's to show.
SaveVerdict::Closing LogClosing(CRecoveryEngine& engine, const SaveVerdict& verdict, bool lost, bool blank) {
    SaveVerdict::Closing c = verdict.SaveClosing(FormatLogTime(std::time(nullptr)), lost);
    for (const std::string& line : c.countLines) engine.AppendLog(line);
    if (blank) engine.AppendLog("");
    engine.AppendLog(c.line);
    return c;
}

// One file save: its request (the ticked kinds and entries, layout, target), the pass it hands each table to,
// what failed.
class FileSave {
public:
    FileSave(CVelquorApp& app, CRecoveryEngine& engine, const RunRequest& request, const PerTablePass& pass)
        : m_app(app), m_engine(engine), m_request(request), m_pass(pass), m_layout(request.layout),
          m_failuresBefore(engine.Export().Exporter().Failures()) {}

    // False when the run ended at a stop (the stop exit has been taken).
    bool Run();

private:
    void Log(const std::string& line) { m_engine.AppendLog(line); }
    void Notify(std::uint32_t msg, std::uintptr_t w = 0, std::intptr_t l = 0) { m_engine.Notify(msg, w, l); }
    bool StopExit() {
        m_app.m_bSaveStopped = 1;
        return false;
    }
    // Part 0 of the table, the pass, then the closer of a header that worked. True when nothing failed.
    template <class Record>
    bool WriteTable(const Record* record, LogKind kind, int index);
    // The per-table steps for one selection entry; false at a stop.
    template <class Record>
    bool SaveTable(std::vector<std::unique_ptr<Record>>& records, LogKind kind, const StructTableSel& sel,
                   std::size_t selIndex);
    bool SaveOtherTransactions();
    // The table's result logged (a line per cause) and added to the run's verdict; true when the table is saved
    // (`written`: its files were, and nothing of it was left out).
    bool EndTable(const std::string& name, bool written);
    void FreeBinlogRecords() {
        m_engine.m_pCurBinTable = nullptr;
        m_app.m_arrBinLogTables.clear();
    }
    std::string TotalLine() const {
        return std::string(m_layout == kLayoutTransaction ? kTotalRows : kTotalRecords) + "  " +
               std::to_string(m_app.m_nRecordCount);
    }

    CVelquorApp& m_app;
    CRecoveryEngine& m_engine;
    const RunRequest& m_request;
    const PerTablePass& m_pass;
    const int m_layout;
    const int m_failuresBefore;
    SaveVerdict m_verdict;  // the tables' results, from which the closing is worked out
};

template <class Record>
bool FileSave::WriteTable(const Record* record, LogKind kind, int index) {
    // The pass of this table and the export writer's table are handed the request of its kind.
    const RunRequest request = m_request.ForKind(kind);
    m_engine.Export().BeginExportTable(request);  // part 0 of the request's format, nothing failed yet
    const bool header = m_engine.Export().WriteExportHeader(record, m_layout);
    if (kind != LogKind::Other) m_engine.m_strSaveTable = record->m_strTable;
    // The pass adds what it left out and doubts to the table's result; the rows it wrote are its record count.
    TableResult& result = m_engine.Save().m_tableResult;
    result.Clear();
    // The rows go to the pass even when the header failed: it counts them, and nothing is written without an
    // open part.
    m_engine.Pass().m_nBinlogPartialRows = 0;
    m_pass(m_engine, request, index);
    const bool footer = header ? m_engine.Export().FinishExportTable(record) : true;
    result.written = m_app.m_nRecordCount;
    // Rows of partial row images are written, marked, but are not the server's rows for sure
    if (kind == LogKind::Binary && m_engine.Pass().m_nBinlogPartialRows > 0)
        result.Doubt(m_engine.Pass().m_nBinlogPartialRows,
                     "rows whose image leaves out columns (partial row images), written without those values");
    // What the pass handed over is all there is: a row it could not write is in the result already.
    return header && footer && !m_engine.Export().ExportTableFailed();
}

template <class Record>
bool FileSave::SaveTable(std::vector<std::unique_ptr<Record>>& records, LogKind kind, const StructTableSel& sel,
                         std::size_t selIndex) {
    // The redo and binary parts of the "Log Record" layout name the tree's database while they search.
    const bool currentWhileSearching = m_layout == kLayoutRecord && (kind == LogKind::Redo || kind == LogKind::Binary);
    Record* record = nullptr;
    int index = -1;
    for (std::size_t k = 0; k < records.size(); ++k) {
        Record* r = records[k].get();
        if (!r) continue;
        m_app.m_nSaveKind = kind;
        m_engine.m_strSaveDatabase = r->m_strDatabase;
        if (currentWhileSearching) m_app.m_strCurrentTable = r->m_strDatabase;
        if (EqualsNoCase(r->m_strTable, sel.m_strTable) && EqualsNoCase(r->m_strDatabase, sel.m_strDatabase)) {
            record = r;
            index = static_cast<int>(k);
            break;
        }
    }
    if (!record) {
        // A ticked table whose record is gone (its working store could not be read) is not saved: said and counted.
        Log("The table " + sel.m_strDatabase + "." + sel.m_strTable + " is not saved: its record could not be read");
        m_verdict.NotReached(sel.m_strDatabase + "." + sel.m_strTable);
        return true;
    }

    m_app.m_nRecordCount = 0;
    if (!(kind == LogKind::Redo && m_layout == kLayoutTransaction)) Notify(WM_UPDATE_RECORD_COUNT);
    if (m_app.m_bStop) return StopExit();

    Log(kSavingTable + record->m_strTable);
    Log(kTotalFields + std::to_string(FieldCount(*record)));
    if (kind == LogKind::Redo && m_layout == kLayoutRecord) {
        m_app.m_nRecordCount = 0;
        Notify(WM_UPDATE_RECORD_COUNT);
    }

    bool saved = WriteTable(record, kind, index);
    Log(TotalLine());
    if (MissingDefinition(*record))
        Log("The rows of " + record->m_strTable + " cannot be written: its definition was not found when the log "
            "was read");
    saved = EndTable(record->m_strDatabase + "." + record->m_strTable, saved && !MissingDefinition(*record));
    if (!saved) {
        Log(kTableFailed + record->m_strDatabase + "." + record->m_strTable);
    }
    if (m_app.m_bStop) return StopExit();

    Log(kRule);
    if (!currentWhileSearching) m_app.m_strCurrentTable = record->m_strDatabase;
    // The tree keeps the tick of a table that was not saved, so that it still shows what is left to save.
    if (saved) Notify(WM_SELECT_TABLE_ITEM, 0, static_cast<std::intptr_t>(selIndex));
    return true;
}

bool FileSave::SaveOtherTransactions() {
    Log(kOtherTransactions);
    m_app.m_nSaveKind = LogKind::Other;
    // Their own count, not the last table's added to it.
    m_app.m_nRecordCount = 0;
    Notify(WM_UPDATE_RECORD_COUNT);
    GeneralLogInfo other;  // the other transactions belong to no table: an empty record stands in
    bool saved = WriteTable(&other, LogKind::Other, 0);
    Log(std::string(kTotalOther) + "  " + std::to_string(m_app.m_nRecordCount));
    saved = EndTable("Other Transactions", saved);
    if (!saved) {
        Log(std::string(kTableFailed) + "Other Transaction");
    }
    if (m_app.m_bStop) return StopExit();
    if (saved) Notify(WM_SELECT_TABLE_ITEM, 0, 0);
    return true;
}

bool FileSave::Run() {
    m_engine.Pass().m_nUndoneLeftOut = 0;
    Log("");
    Log(kSaveStarted + FormatLogTime(std::time(nullptr)));
    Log("");

    // The ticked kinds in the order redo, binary, general; each table is handed the request of its own kind.
    if (m_request.tickedRedo) {
        for (std::size_t i = 0; i < m_request.redoTables.size(); ++i)
            if (!SaveTable(m_app.m_arrTables, LogKind::Redo, m_request.redoTables[i], i)) return false;
    }

    if (m_request.tickedBinary) {
        for (std::size_t i = 0; i < m_request.binaryTables.size(); ++i) {
            // One binary-log table record in memory at a time: loaded from the scan's working store of the table
            // (the empty path names it), saved, freed.
            const StructTableSel& sel = m_request.binaryTables[i];
            m_engine.Binlog().LoadBinlogTableColumns("", sel.m_strTable, sel.m_strDatabase);
            const bool go = SaveTable(m_app.m_arrBinLogTables, LogKind::Binary, sel, i);
            FreeBinlogRecords();
            if (!go) return false;
        }
    }

    if (m_request.tickedGeneral) {
        // The tables first: their files carry their own names
        for (std::size_t i = 0; i < m_request.generalTables.size(); ++i)
            if (!SaveTable(m_app.m_arrGeneralTables, LogKind::General, m_request.generalTables[i], i)) return false;
        if (!m_request.otherEntries.empty() && !SaveOtherTransactions()) return false;
    }

    // Every table is done: the save has ended unless Stop reached it first.
    if (CRecoverThread::EndRun()) {
        m_app.m_bSaveDone = 1;
        // A writer's failure outside every table's count still makes the save incomplete.
        if (m_verdict.tablesIncomplete == 0 && m_engine.Export().Exporter().Failures() != m_failuresBefore)
            m_verdict.NotReached("the export files");
        AddUnreadLogParts(m_engine, m_app, m_request, m_verdict);
        const SaveVerdict::Closing c = LogClosing(m_engine, m_verdict, false, false);
        if (m_verdict.tablesIncomplete > 0) Log(kTablesFailed + std::to_string(m_verdict.tablesIncomplete));
        m_engine.ShowMessage(c.caption, c.box + UndoneText(m_engine.Pass().m_nUndoneLeftOut));
    }
    return true;
}

bool FileSave::EndTable(const std::string& name, bool written) {
    TableResult& result = m_engine.Save().m_tableResult;
    for (const std::string& line : result.ReasonLines()) Log(line);
    m_verdict.Add(name, result, !written);
    // A table is saved when nothing of it was left out; its doubtful rows are in it, and in the verdict.
    return written && result.leftOut == 0;
}

// The save into a server: its own log lines, messages and ticks, then the run's closing line, or the failure
// line.
void ServerSave(CVelquorApp& app, CRecoveryEngine& engine, const RunRequest& request) {
    engine.Pass().m_nUndoneLeftOut = 0;
    const int saved = engine.ConnectAndSaveToServer(request);
    app.m_bSaving = 0;
    // The server has had every row it will get: the save has ended unless Stop reached it first.
    const bool ended = CRecoverThread::EndRun();
    if (!saved) {
        if (ended) engine.AppendLog(kConnectFailed + engine.Save().ConnectFailure());
        return;
    }
    if (!ended) {
        app.m_bSaveDone = 0;
        engine.AppendLog("");
        return;
    }
    // The other transactions belong to no table, and the save into a server writes nothing of them: their tick
    // stays, so that the tree still shows them as not saved.
    // The loop has logged each table not saved completely and their number; it also counts the tables it never
    // reached, which have no result of their own.
    SaveVerdict verdict = engine.Save().m_verdict;
    verdict.tablesIncomplete = std::max(verdict.tablesIncomplete, engine.Save().ServerTablesFailed());
    AddUnreadLogParts(engine, app, request, verdict);
    const SaveVerdict::Closing c = LogClosing(engine, verdict, engine.Save().ServerSaveLost(), true);
    engine.ShowMessage(c.caption, c.box + UndoneText(engine.Pass().m_nUndoneLeftOut));
}

}  // namespace

void CRecoverThread::RunSave(CVelquorApp& app, const RunRequest& command, const PerTablePass& pass) {
    CRecoveryEngine* engine = app.m_pEngine;
    if (engine) engine->m_hNotifyWnd = m_hNotifyWnd;  // the writers and the pass report to the same window

    CSaveAsDlg dialog;
    if (engine && dialog.DoModal() == IDOK) {
        app.m_nRecordCount = 0;
        if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_UPDATE_RECORD_COUNT, 0, 0);
        // The login exactly as typed; the password goes into the connection and nowhere else.
        app.m_strServer = dialog.m_strHost;
        app.m_strPassword = dialog.m_strPassword;
        app.m_strUser = dialog.m_strUser;
        app.m_strPort = dialog.m_strPort;

        // The dialog's answer completes the request of the Save command; the run hands it down, and it ends
        // with the run.
        RunRequest request = command;
        request.TakeAnswer(dialog.m_answer);
        request.saving = true;
        const int target = request.target;
        const int layout = request.layout;
        if (target == kTargetServer && layout == kLayoutRecord) {
            ServerSave(app, *engine, request);
        } else if (IsFileTarget(target) && (layout == kLayoutRecord || layout == kLayoutTransaction)) {
            FileSave save(app, *engine, request, pass);
            if (!save.Run()) return;  // the stop exit: the window's handler does the rest
        }
    }

    if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    app.m_bSaving = 0;
}

}  // namespace velquor

// The analysis engine: everything the analysis of one selected data source needs while it runs. One engine
// at a time, held by CVelquorApp::m_pEngine and replaced by every confirmed Select. Its members are grouped by
// the folder that uses them.
//
// The engine has no lock: it is made and destroyed on the UI thread while no run is active; during a run only
// the worker uses it, apart from the handlers of the messages the worker sends and waits for.
//
// Held as members: the server services (Services(): the discovery of the MySQL servers and their control,
// reached by the save's server start and the tree's server lookups only), the program's pass sink (PassSink(),
// what the per-table passes write through), the export part (Export(): the file writers of a save into CSV,
// HTML or XLS files, made with the core part, for the log pane, and the application, for the output folders
// and the kinds' table records), the general-log part (GeneralLog(): the general log's
// scan and its working store, made with the context GeneralScanContextOf builds from the engine and the
// application) and the binary-log part (Binlog(): the binary logs' scan, their working stores and rows decoder,
// with the working state of the table being read (m_arrRowColumnNames, m_arrBinStatements, m_ullBinPos, ...) that the
// replay and the general-log pass also read and set; the engine binds its context with BindEngineBinlogContext)
// and the redo part (Redo(): the redo logs' schema scan and cursor, the record reader, the record walk and the
// system tablespace's dictionary, linked to the core, schema and save parts by LinkRedoReaders, with the read and
// scan contexts BindEngineReadContext and BindEngineScanContext fill), the table-definition part (Schema(): the
// .frm loader, the key order, the binary logs' column lists and the MySQL 8.0 dictionary, which reads the shared
// context through the core part LinkRedoReaders gives it), the discovery part (Discovery(): the finding of a
// data folder's log files) and the replay part (Replay(): the statement replay and what it found, linked to the
// core, binary-log and export parts when the engine is made).
//
// No run's request is kept on the engine: each pass, save and replay is handed the request of its run.
//
// The pass part (Pass(): the kinds' per-table passes and the state they keep from one pass to the next) and
// the save part (Save(): the save into a MySQL server) are members too. The engine links each to the parts and
// the session it uses when it is made: the save part to the shared context, the server services, the binary-log
// part and the application; the pass part to the shared context, the save part, the pass sink and the
// application. Both are also linked to the engine itself, for the kinds' adapters alone (EnginePassAdapter.h
// and the binary-log and redo ones), which build the kinds' pass objects from the engine's readers.
//
// One part stays a base: EngineCorePart, the open files, the messages and the current tables. Every reader,
// pass and saver of every log kind and their tests use its members on the engine itself (e.m_fileLog,
// e.m_pCurBinTable, e.AppendLog(...)), and it is what the other parts are linked to as the shared context.
// The per-table dispatch and the save loop into a server are handed their parts (app/RunParts.h).
#pragma once
#include "app/EngineCore.h"
#include "app/EngineDiscoveryPart.h"
#include "app/EngineServicesPart.h"
#include "app/binlog/BinlogEnginePart.h"
#include "app/general/GeneralEnginePart.h"
#include "app/EngineExportPart.h"
#include "app/EnginePassPart.h"
#include "app/TablePassSink.h"
#include "output/EngineSavePart.h"
#include "redo/EngineRedoPart.h"
#include "app/EngineReplayPart.h"
#include "app/EngineSchemaPart.h"

namespace velquor {

class CVelquorApp;

// The save's view of the session (output/SaveHost.h), over the application's Save dialog fields and flags.
class AppSaveSession final : public SaveSession {
public:
    explicit AppSaveSession(CVelquorApp& app) : m_app(app) {}
    const std::string& ServerName() override;
    const std::string& ServerPort() override;
    const std::string& TypedPort() override;
    const std::string& UserName() override;
    const std::string& Password() override;
    bool Stopped() override;
    void FindServices() override;
    bool ServiceStopped() override;
    void RowsSaved(int n) override;
    void SetServerConnected(int connected) override;
    void DataFolderSelected() override;
    void ConnectFailed() override;

private:
    CVelquorApp& m_app;
};

class CRecoveryEngine : public EngineCorePart {
public:
    CRecoveryEngine();
    ~CRecoveryEngine();
    CRecoveryEngine(const CRecoveryEngine&) = delete;
    CRecoveryEngine& operator=(const CRecoveryEngine&) = delete;

    EngineServicesPart& Services() { return m_services; }
    // The sink the program's per-table passes write through: the engine's row hand-over, export writer and log
    // pane, and the application's count, current table and stop flag.
    EngineTablePassSink& PassSink() { return m_passSink; }
    // The file writers of a save into CSV, HTML or XLS files: the header, row and closing operations and the
    // writer's part number and failures.
    EngineExportPart& Export() { return m_export; }
    const EngineExportPart& Export() const { return m_export; }
    // The general log's scan, its working store and the readers of a table's statements from it.
    EngineGenlogPart& GeneralLog() { return m_genlog; }
    const EngineGenlogPart& GeneralLog() const { return m_genlog; }
    // The binary logs' scan, their working stores, the rows decoder and the working state of the table being read.
    EngineBinlogPart& Binlog() { return m_binlog; }
    const EngineBinlogPart& Binlog() const { return m_binlog; }
    // The redo logs' readers: the schema scan with its cursor, the record reader of a filed row operation, the
    // record walk and its filing, and the system tablespace's dictionary.
    EngineRedoPart& Redo() { return m_redo; }
    const EngineRedoPart& Redo() const { return m_redo; }
    // The finding of a data folder's log files.
    EngineDiscoveryPart& Discovery() { return m_discovery; }
    // The table definitions: the .frm loader, the key order, the binary logs' column lists and the MySQL 8.0
    // dictionary's reader.
    EngineSchemaPart& Schema() { return m_schema; }
    const EngineSchemaPart& Schema() const { return m_schema; }
    // The statement replay of the current table's logged statements, and what it found.
    EngineReplayPart& Replay() { return m_replay; }
    const EngineReplayPart& Replay() const { return m_replay; }
    // The per-table passes of every log kind and the state they keep from one pass to the next.
    EnginePassPart& Pass() { return m_pass; }
    const EnginePassPart& Pass() const { return m_pass; }
    // The save into a MySQL server: its connection, row writer and save loop's steps.
    EngineSavePart& Save() { return m_save; }
    const EngineSavePart& Save() const { return m_save; }
    // The session the engine reads for: the selection's lists, the current table, the stop flag and counts. The
    // kinds' adapters (app/EnginePassAdapter.h) take it from here; the parts are never handed it whole.
    CVelquorApp& App() const { return m_app; }

    // The per-table pass (RecoverSelectedTable): re-reads the logged records of one table of one log kind.
    // nIndex: the table's index in the array of the request's kind (CVelquorApp::m_arrTables, m_arrBinLogTables
    // or m_arrGeneralTables; the other transactions for LogKind::Other). Browse mode unless the request is a save
    // (then the caller has set m_strSaveDatabase and m_strSaveTable, and for a file target opened the part and
    // written its header); the request's target, layout and filters say how. The request lasts for the pass only.
    // Always ends with WM_PROGRESS_UPDATE kProgressFinish; returns early when CVelquorApp::m_bStop is set.
    void RecoverSelectedTable(const RunRequest& request, int nIndex);
    // The per-record driver: shows (browse) the logged change with this record number of the current table
    // (CVelquorApp::m_nCurTable) of the request's kind. strLogSuffix is the ib_logfile suffix of a redo record;
    // the other kinds ignore it.
    void ProcessTableRecords(const RunRequest& request, int nRecord, std::string strLogSuffix);
    // The line of the statements the last pass could not read again (none when it read them all).
    void PassReportStatementsNotRead(const RunRequest& request);
    // The save loop into a server over the request's ticked kinds, and its binary-log kind alone.
    bool SaveToServer(const RunRequest& request);
    bool SaveBinlogTablesToServer(const RunRequest& request);
    // The save part's connection (EngineSavePart::ConnectToServer), then SaveToServer: 0 when no connection was
    // made, else 1.
    int ConnectAndSaveToServer(const RunRequest& request);

private:
    CVelquorApp& m_app;
    AppSaveSession m_saveSession{m_app};
    EngineRedoPart m_redo;
    EngineDiscoveryPart m_discovery;
    EngineSchemaPart m_schema;
    EngineServicesPart m_services{*this};
    EngineTablePassSink m_passSink;
    EngineExportPart m_export;
    EngineGenlogPart m_genlog;
    EngineBinlogPart m_binlog;
    EngineReplayPart m_replay;
    EngineSavePart m_save;
    EnginePassPart m_pass;
};

// The progress messages of the engine's window, for a throttled progress of one of its readers.
ThrottledProgress::Send ProgressMessages(CRecoveryEngine& engine);

}  // namespace velquor

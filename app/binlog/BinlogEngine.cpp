// The engine's binary-log operations: each calls binlog/'s scanner, store loaders or rows decoder with what the
// part's context hands it (the private folder, the logs, the stop flag, the table list and the table being read)
// and keeps what they return where the passes and the tree read it. What the readers ask their owner for (the log
// pane, the progress, the tree, the 8.0 data dictionary) goes to the context's reports. The engine's own context,
// made at the end from the engine and the application, is the one place of the part that reaches either.
#include <ctime>

#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

namespace {

const std::atomic<int>& StopOf(const BinlogPartContext& c) {
    static const std::atomic<int> never{0};
    return c.stop ? *c.stop : never;
}

// The readers' owner, as the context reports it.
class ContextHost final : public binlog::ScanHost {
public:
    explicit ContextHost(const BinlogPartContext& c) : m_c(c) {}

    void Log(const std::string& line) override {
        if (m_c.log) m_c.log(line);
    }
    void Progress(std::uintptr_t stage, std::intptr_t value) override {
        if (m_c.progress) m_c.progress(stage, value);
    }
    void RowColumnsBegin() override {
        if (m_c.rowColumnsBegin) m_c.rowColumnsBegin();
    }

    // The tree reads the table it is to show as the only binary-log table while it makes its item.
    void ShowTable(std::unique_ptr<BinLogInfo> table) override {
        if (!m_c.tables || !m_c.currentTable) return;
        m_c.tables->clear();
        m_c.tables->push_back(std::move(table));
        *m_c.currentTable = m_c.tables->back().get();
        if (m_c.showTable) m_c.showTable();
        m_c.tables->clear();
        *m_c.currentTable = nullptr;
    }
    const TableInfo* DictionaryTable(const std::string& database, const std::string& table) override {
        return m_c.dictionaryTable ? m_c.dictionaryTable(database, table) : nullptr;
    }
    void FileScanned() override {
        Progress(kProgressStep, 0);
        if (m_c.fileScanned) m_c.fileScanned();
    }

private:
    const BinlogPartContext& m_c;
};

// The statement texts of rows are what the list shows and what an export in the transaction layout writes; a save
// into a server and an export of the records alone never read them, so they are not built for those.
bool StatementTextsWanted(const RunRequest& request) {
    return !request.saving || request.TransactionFile();
}

// A file export in the record layout reads the rows' shown texts and nothing else: no SQL literal, no statement
// text and no full values (a save into a server reads those).
bool ShownTextsOnly(const RunRequest& request) {
    return request.saving && request.FileTarget() && request.layout == kLayoutRecord;
}

const std::string& TextOr(const std::string* text) {
    static const std::string none;
    return text ? *text : none;
}

// The table at `index` of the context's tables; null when there is none.
BinLogInfo* TableAt(const BinlogPartContext& c, int index) {
    return c.tables && index >= 0 && static_cast<std::size_t>(index) < c.tables->size()
               ? (*c.tables)[static_cast<std::size_t>(index)].get()
               : nullptr;
}

// Empties the event lists of every binary-log table, and gives the table of `index` (null when none).
BinLogInfo* ClearTableEvents(const BinlogPartContext& c, ContextHost& host, int index) {
    host.Progress(kProgressCreate, static_cast<std::intptr_t>(c.tables ? c.tables->size() : 0));
    if (c.tables)
        for (auto& t : *c.tables) {
            host.Progress(kProgressStep, 0);
            t->ClearEvents();
        }
    host.Progress(kProgressFinish, 0);
    if (c.storeFile) c.storeFile->Close();
    return TableAt(c, index);
}

}  // namespace

EngineBinlogPart::~EngineBinlogPart() { CloseStores(); }

binlog::ScanSettings EngineBinlogPart::Settings() { return {BinlogStoreFolder(), TextOr(m_context.dataFolder)}; }

binlog::RowsContext EngineBinlogPart::DecodeContext(const RunRequest& run) const {
    const BinlogPartContext& c = m_context;
    return {c.currentTable ? *c.currentTable : nullptr, TextOr(c.currentDatabase), TextOr(c.currentTableName),
            StatementTextsWanted(run), StopOf(c), ShownTextsOnly(run), false};
}

// ---------------------------------------------------------------- the scan

void EngineBinlogPart::ParseBinaryLogs(const std::string& binlogFolder) {
    const BinlogPartContext& c = m_context;
    static const std::vector<std::string> noLogs;
    const std::vector<std::string>& logs = c.logs ? *c.logs : noLogs;
    ContextHost host(c);
    if (c.scanBegins) c.scanBegins(binlogFolder);
    if (c.tables) c.tables->clear();
    host.Progress(kProgressCreate, static_cast<std::intptr_t>(logs.size()));
    // The rows of the logs of an earlier scan are not the rows of these
    m_binlogRows.Reset();
    if (c.logFile) c.logFile->Close();
    const binlog::ScanResult r = m_binlogScanner.Scan(logs, Settings(), host, StopOf(c));
    m_arrBinCreatedTables = m_binlogScanner.CreatedTables();
    if (!r.lastFile.empty()) {
        m_strBinLogPath = r.lastFile;
        m_ullBinPos = r.lastPos;
        m_ullBinBytesLeft = r.lastBytesLeft;
        if (c.filePos) *c.filePos = r.lastPos;
    }
    if (c.tables) c.tables->clear();
    if (c.currentTable) *c.currentTable = nullptr;
    if (c.scanned) c.scanned(r);
    host.Progress(kProgressFinish, 0);
}

void EngineBinlogPart::RegisterBinlogStatement(const std::string& database, const std::string& table,
                                               const std::string& timeText, std::uint64_t position,
                                               std::uint64_t size, const std::string& format,
                                               const std::string& kind) {
    ContextHost host(m_context);
    m_binlogScanner.Register(database, table, timeText, position, size, format, kind, Settings(), host,
                             StopOf(m_context));
    m_arrBinCreatedTables = m_binlogScanner.CreatedTables();
}

void EngineBinlogPart::CloseStores() {
    ContextHost host(m_context);
    m_binlogScanner.CloseStores(host);
}

// ---------------------------------------------------------------- the working stores

std::string EngineBinlogPart::BinlogStoreFolder() {
    return binlog::StoreFolder(m_context.privateFolder ? m_context.privateFolder() : std::string());
}

std::string EngineBinlogPart::BinlogStorePath(const std::string& database, const std::string& table) {
    return binlog::StorePath(BinlogStoreFolder(), database, table);
}

void EngineBinlogPart::LoadBinlogTableColumns(const std::string& path, const std::string& table,
                                              const std::string& database) {
    const BinlogPartContext& c = m_context;
    if (c.storeFile) c.storeFile->Close();
    auto t = binlog::LoadTableColumns(path.empty() ? BinlogStorePath(database, table) : path, table, database,
                                      StopOf(c));
    if (!t || !c.tables) return;
    c.tables->push_back(std::move(t));
    if (c.currentTable) *c.currentTable = c.tables->back().get();
}

void EngineBinlogPart::LoadBinlogTableStatements(int index, const std::string& database, const std::string& table) {
    ContextHost host(m_context);
    BinLogInfo* t = ClearTableEvents(m_context, host, index);
    m_binlogRows.UseLayouts(binlog::LoadTableStatements(BinlogStorePath(database, table), t, host, StopOf(m_context)));
}

std::size_t EngineBinlogPart::OpenBinlogTableEvents(int index, const std::string& database, const std::string& table,
                                                    binlog::TableEventReader& events) {
    ContextHost host(m_context);
    BinLogInfo* t = ClearTableEvents(m_context, host, index);
    events.Close();
    if (!t) {
        m_binlogRows.UseLayouts(nullptr);
        return 0;
    }
    const std::string path = BinlogStorePath(database, table);
    binlog::TableStoreSummary summary =
        binlog::ReadTableLayouts(path, t->m_strDatabase, t->m_strTable, host, StopOf(m_context));
    m_binlogRows.UseLayouts(std::move(summary.layouts));
    if (!summary.lastFormat.empty()) t->m_strFormat = summary.lastFormat;
    if (!summary.events || !events.Open(path, t->m_strDatabase, t->m_strTable)) return 0;
    return summary.events;
}

void EngineBinlogPart::LoadBinlogTransactions(int recordNumber) {
    const BinlogPartContext& c = m_context;
    if (c.storeFile) c.storeFile->Close();
    binlog::LoadTransactions(m_strPositionStorePath, TableAt(c, c.currentIndex ? *c.currentIndex : -1), recordNumber,
                             StopOf(c));
}

// ---------------------------------------------------------------- rows events

std::string EngineBinlogPart::DecodeBinlogRowsEvent() { return DecodeBinlogRowsEvent(RunRequest{}); }

std::string EngineBinlogPart::DecodeBinlogRowsEvent(const RunRequest& request) {
    ContextHost host(m_context);
    binlog::RowLists lists = DecodedLists();
    ReadOnlyFile none;
    const binlog::RowsEventEnd end = m_binlogRows.DecodeRowsEvent(
        {m_context.logFile ? *m_context.logFile : none, m_strBinLogPath, m_ullBinPos, m_bBinRecordPass != 0},
        DecodeContext(request), lists, host);
    if (end.moved) {
        m_ullBinPos = end.position;
        m_ullBinBytesLeft = end.bytesLeft;
    }
    if (end.passed && m_context.filePos) *m_context.filePos = end.position;
    return end.timeText;
}

void EngineBinlogPart::DecodeBinlogInsertRow(const std::string& timeText, std::vector<BinValue> row) {
    ContextHost host(m_context);
    binlog::RowLists lists = DecodedLists();
    m_binlogRows.InsertRow(DecodeContext(RunRequest{}), lists, host, timeText, std::move(row));
}

void EngineBinlogPart::DecodeBinlogDeleteRow(const std::string& timeText, std::vector<BinValue> row) {
    ContextHost host(m_context);
    binlog::RowLists lists = DecodedLists();
    m_binlogRows.DeleteRow(DecodeContext(RunRequest{}), lists, host, timeText, std::move(row));
}

void EngineBinlogPart::DecodeBinlogUpdateRow(const std::string& timeText, int pass, std::vector<BinValue> image) {
    ContextHost host(m_context);
    binlog::RowLists lists = DecodedLists();
    m_binlogRows.UpdateRow(DecodeContext(RunRequest{}), lists, host, timeText, pass, std::move(image));
}

std::string EngineBinlogPart::BuildStatementText(const std::string& kind) {
    return m_binlogRows.BuildStatementText(kind, TextOr(m_context.currentTableName), m_arrRowColumnNames,
                                           StopOf(m_context));
}

bool EngineBinlogPart::FormatRowValue(int ordinal, const binlog::ColumnLayout& layout, const BinColumnInfo*,
                                      binlog::ByteCursor& cursor, BinValue& out, std::string& error) {
    return m_binlogRows.FormatRowValue(ordinal, layout, cursor, out, error);
}

// ---------------------------------------------------------------- the engine's context

void BindEngineBinlogContext(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    BinlogPartContext c;
    c.privateFolder = [&e] { return e.TempFolder(); };
    c.dataFolder = &app.m_strDataFolder;
    c.logs = &app.m_arrBinaryLogs;
    c.stop = &app.m_bStop;
    c.logFile = &e.m_fileLog;
    c.filePos = &e.m_ullFilePos;
    c.storeFile = &e.m_fileStore;
    c.tables = &app.m_arrBinLogTables;
    c.currentTable = &e.m_pCurBinTable;
    c.currentIndex = &app.m_nCurTable;
    c.currentDatabase = &app.m_strCurDatabase;
    c.currentTableName = &app.m_strCurTableName;
    c.log = [&e](const std::string& line) { e.AppendLog(line); };
    c.progress = [&e](std::uintptr_t stage, std::intptr_t value) { e.Notify(WM_PROGRESS_UPDATE, stage, value); };
    c.rowColumnsBegin = [&e] { e.Schema().BuildTempColInfoList(); };
    c.showTable = [&e, &app] {
        ++app.m_nBinaryTables;
        e.Notify(WM_BUILD_LOG_TREE);
    };
    c.dictionaryTable = [&e, &app](const std::string& database, const std::string& table) -> const TableInfo* {
        // Only a MySQL 8.0 folder keeps its definitions in a data dictionary
        if (app.m_nServerVersion != 8 || app.m_strDictFilePath.empty()) return nullptr;
        if (!app.m_bDictRead) e.Schema().LoadDictionary80();
        return e.Schema().FindDictTable(database, table);
    };
    c.fileScanned = [&app] { app.m_timeBinaryScan = std::time(nullptr); };
    c.scanBegins = [&e, &app](const std::string& folder) {
        app.m_nBinaryTreeTables = 0;
        app.m_bTreeReset = 0;
        app.m_bTreeBinaryAdded = 0;
        app.m_nBinaryTables = 0;
        e.m_strBinLogName = app.m_strBinlogPath.empty() ? folder : app.m_strBinlogPath;
    };
    c.scanned = [&e, &app](const binlog::ScanResult& r) {
        if (!app.m_arrBinaryLogs.empty()) e.m_ullLogSize = r.bytes;
        if (!r.lastFile.empty()) app.m_strSelectedFile = r.lastFile;
        if (!r.serverVersion.empty()) e.m_strServerVersion = r.serverVersion;
        if (r.tableMaps) app.m_bBinlogRowEvents = 1;
        e.Schema().m_arrBinColumns.clear();
        e.m_pCurBinColumn = nullptr;
        app.m_nBinaryCreates = r.creates;
        app.m_nBinaryInserts = r.inserts;
        app.m_nBinaryDeletes = r.deletes;
        app.m_nBinaryUpdates = r.updates;
        // The scan's closing message says what was passed over; each thing has its own line in the log already
        app.m_passedOver.binary += r.passedOver;
        app.m_passedOver.files += r.filesNotRead;
        app.m_passedOver.binarySuspect += r.suspectEvents;
        app.m_nBinaryRolledBack = r.rolledBack;
        app.m_nBinaryNotCommitted = r.notCommitted;
    };
    e.Binlog().UseContext(std::move(c));
}

}  // namespace velquor

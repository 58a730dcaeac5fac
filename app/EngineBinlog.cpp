// The engine's binary-log operations: each calls binlog/'s scanner, store loaders or rows decoder with the
// selection's logs, the engine's private folder, the table being read and the stop flag, and keeps what they
// return where the passes and the tree read it. The readers ask the engine, through a host, for what only it
// has: the log pane, the progress, the tree and the 8.0 data dictionary.
#include <ctime>

#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

namespace {

class EngineBinlogHost final : public binlog::ScanHost {
public:
    explicit EngineBinlogHost(CRecoveryEngine& e) : m_e(e) {}

    void Log(const std::string& line) override { m_e.AppendLog(line); }
    void Progress(std::uintptr_t stage, std::intptr_t value) override {
        m_e.Notify(WM_PROGRESS_UPDATE, stage, value);
    }
    void RowColumnsBegin() override { m_e.BuildTempColInfoList(); }

    // The tree reads the table it is to show as the only binary-log table while its message is handled.
    void ShowTable(std::unique_ptr<BinLogInfo> table) override {
        CVelquorApp& app = TheApp();
        ++app.m_nBinaryTables;
        app.m_arrBinLogTables.clear();
        app.m_arrBinLogTables.push_back(std::move(table));
        m_e.m_pCurBinTable = app.m_arrBinLogTables.back().get();
        m_e.Notify(WM_BUILD_LOG_TREE);
        app.m_arrBinLogTables.clear();
        m_e.m_pCurBinTable = nullptr;
    }
    const TableInfo* DictionaryTable(const std::string& database, const std::string& table) override {
        CVelquorApp& app = TheApp();
        // Only a MySQL 8.0 folder keeps its definitions in a data dictionary
        if (app.m_nServerVersion != 8 || app.m_strDictFilePath.empty()) return nullptr;
        if (!app.m_bDictRead) m_e.LoadDictionary80();
        return m_e.FindDictTable(database, table);
    }
    void FileScanned() override {
        m_e.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
        TheApp().m_timeBinaryScan = std::time(nullptr);
    }

private:
    CRecoveryEngine& m_e;
};

binlog::ScanSettings SettingsOf(EngineBinlogPart& part) {
    return {part.BinlogStoreFolder(), TheApp().m_strDataFolder};
}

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

binlog::RowsContext RowsContextOf(const CRecoveryEngine& e) {
    const CVelquorApp& app = TheApp();
    const RunRequest& run = e.Run();
    return {e.m_pCurBinTable, app.m_strCurDatabase, app.m_strCurTableName, StatementTextsWanted(run), app.m_bStop,
            ShownTextsOnly(run)};
}

}  // namespace

EngineBinlogPart::~EngineBinlogPart() { CloseStores(); }

binlog::RowLists EngineBinlogPart::RowListsOf(CRecoveryEngine& e) {
    return {m_arrBinStatements, m_arrRowColumnNames};
}

// ---------------------------------------------------------------- the scan

void EngineBinlogPart::ParseBinaryLogs(const std::string& binlogFolder) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    EngineBinlogHost host(e);
    app.m_nBinaryTreeTables = 0;
    app.m_bTreeReset = 0;
    app.m_bTreeBinaryAdded = 0;
    app.m_nBinaryTables = 0;
    app.m_arrBinLogTables.clear();
    e.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(app.m_arrBinaryLogs.size()));
    e.m_strBinLogName = app.m_strBinlogPath.empty() ? binlogFolder : app.m_strBinlogPath;
    // The rows of the logs of an earlier scan are not the rows of these
    m_binlogRows.Reset();
    e.m_fileLog.Close();
    binlog::ScanResult r = m_binlogScanner.Scan(app.m_arrBinaryLogs, SettingsOf(*this), host, app.m_bStop);
    m_arrBinCreatedTables = m_binlogScanner.CreatedTables();
    if (!app.m_arrBinaryLogs.empty()) e.m_ullLogSize = r.bytes;
    if (!r.lastFile.empty()) {
        m_strBinLogPath = r.lastFile;
        app.m_strSelectedFile = r.lastFile;
        m_ullBinPos = r.lastPos;
        m_ullBinBytesLeft = r.lastBytesLeft;
        e.m_ullFilePos = r.lastPos;
    }
    if (!r.serverVersion.empty()) e.m_strServerVersion = r.serverVersion;
    if (r.tableMaps) app.m_bBinlogRowEvents = 1;
    app.m_arrBinLogTables.clear();
    e.m_pCurBinTable = nullptr;
    e.m_arrBinColumns.clear();
    e.m_pCurBinColumn = nullptr;
    e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    app.m_nBinaryCreates = r.creates;
    app.m_nBinaryInserts = r.inserts;
    app.m_nBinaryDeletes = r.deletes;
    app.m_nBinaryUpdates = r.updates;
    // The scan's closing message says what was passed over; each thing has its own line in the log already
    app.m_passedOver.binary += r.passedOver;
    app.m_passedOver.files += r.filesNotRead;
}

void EngineBinlogPart::RegisterBinlogStatement(const std::string& database, const std::string& table,
                                               const std::string& timeText, std::uint64_t position,
                                               std::uint64_t size, const std::string& format,
                                               const std::string& kind) {
    EngineBinlogHost host(SelfOf(this));
    m_binlogScanner.Register(database, table, timeText, position, size, format, kind, SettingsOf(*this), host,
                             TheApp().m_bStop);
    m_arrBinCreatedTables = m_binlogScanner.CreatedTables();
}

void EngineBinlogPart::CloseStores() {
    EngineBinlogHost host(SelfOf(this));
    m_binlogScanner.CloseStores(host);
}

// ---------------------------------------------------------------- the working stores

std::string EngineBinlogPart::BinlogStoreFolder() { return binlog::StoreFolder(SelfOf(this).TempFolder()); }

std::string EngineBinlogPart::BinlogStorePath(const std::string& database, const std::string& table) {
    return binlog::StorePath(BinlogStoreFolder(), database, table);
}

void EngineBinlogPart::LoadBinlogTableColumns(const std::string& path, const std::string& table,
                                              const std::string& database) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    e.m_fileStore.Close();
    auto t = binlog::LoadTableColumns(path.empty() ? BinlogStorePath(database, table) : path, table, database,
                                      app.m_bStop);
    if (!t) return;
    app.m_arrBinLogTables.push_back(std::move(t));
    e.m_pCurBinTable = app.m_arrBinLogTables.back().get();
}

namespace {

// Empties the event lists of every binary-log table, and gives the table of `index` (null when none).
BinLogInfo* ClearTableEvents(CRecoveryEngine& e, CVelquorApp& app, int index) {
    e.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(app.m_arrBinLogTables.size()));
    for (auto& t : app.m_arrBinLogTables) {
        e.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
        t->ClearEvents();
    }
    e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    e.m_fileStore.Close();
    return index >= 0 && static_cast<std::size_t>(index) < app.m_arrBinLogTables.size()
               ? app.m_arrBinLogTables[static_cast<std::size_t>(index)].get()
               : nullptr;
}

}  // namespace

void EngineBinlogPart::LoadBinlogTableStatements(int index, const std::string& database, const std::string& table) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    EngineBinlogHost host(e);
    BinLogInfo* t = ClearTableEvents(e, app, index);
    m_binlogRows.UseLayouts(binlog::LoadTableStatements(BinlogStorePath(database, table), t, host, app.m_bStop));
}

std::size_t EngineBinlogPart::OpenBinlogTableEvents(int index, const std::string& database, const std::string& table,
                                                    binlog::TableEventReader& events) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    EngineBinlogHost host(e);
    BinLogInfo* t = ClearTableEvents(e, app, index);
    events.Close();
    if (!t) {
        m_binlogRows.UseLayouts(nullptr);
        return 0;
    }
    const std::string path = BinlogStorePath(database, table);
    binlog::TableStoreSummary summary =
        binlog::ReadTableLayouts(path, t->m_strDatabase, t->m_strTable, host, app.m_bStop);
    m_binlogRows.UseLayouts(std::move(summary.layouts));
    if (!summary.lastFormat.empty()) t->m_strFormat = summary.lastFormat;
    if (!summary.events || !events.Open(path, t->m_strDatabase, t->m_strTable)) return 0;
    return summary.events;
}

void EngineBinlogPart::LoadBinlogTransactions(int recordNumber) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    e.m_fileStore.Close();
    BinLogInfo* t = app.m_nCurTable >= 0 && static_cast<std::size_t>(app.m_nCurTable) < app.m_arrBinLogTables.size()
                        ? app.m_arrBinLogTables[static_cast<std::size_t>(app.m_nCurTable)].get()
                        : nullptr;
    binlog::LoadTransactions(m_strPositionStorePath, t, recordNumber, app.m_bStop);
}

// ---------------------------------------------------------------- rows events

std::string EngineBinlogPart::DecodeBinlogRowsEvent() {
    CRecoveryEngine& e = SelfOf(this);
    EngineBinlogHost host(e);
    binlog::RowLists lists = RowListsOf(e);
    const binlog::RowsEventEnd end =
        m_binlogRows.DecodeRowsEvent({e.m_fileLog, m_strBinLogPath, m_ullBinPos, m_bBinRecordPass != 0},
                                     RowsContextOf(e), lists, host);
    if (end.moved) {
        m_ullBinPos = end.position;
        m_ullBinBytesLeft = end.bytesLeft;
    }
    if (end.passed) e.m_ullFilePos = end.position;
    return end.timeText;
}

void EngineBinlogPart::DecodeBinlogInsertRow(const std::string& timeText, std::vector<BinValue> row) {
    CRecoveryEngine& e = SelfOf(this);
    EngineBinlogHost host(e);
    binlog::RowLists lists = RowListsOf(e);
    m_binlogRows.InsertRow(RowsContextOf(e), lists, host, timeText, std::move(row));
}

void EngineBinlogPart::DecodeBinlogDeleteRow(const std::string& timeText, std::vector<BinValue> row) {
    CRecoveryEngine& e = SelfOf(this);
    EngineBinlogHost host(e);
    binlog::RowLists lists = RowListsOf(e);
    m_binlogRows.DeleteRow(RowsContextOf(e), lists, host, timeText, std::move(row));
}

void EngineBinlogPart::DecodeBinlogUpdateRow(const std::string& timeText, int pass, std::vector<BinValue> image) {
    CRecoveryEngine& e = SelfOf(this);
    EngineBinlogHost host(e);
    binlog::RowLists lists = RowListsOf(e);
    m_binlogRows.UpdateRow(RowsContextOf(e), lists, host, timeText, pass, std::move(image));
}

std::string EngineBinlogPart::BuildStatementText(const std::string& kind) {
    const CVelquorApp& app = TheApp();
    return m_binlogRows.BuildStatementText(kind, app.m_strCurTableName, m_arrRowColumnNames, app.m_bStop);
}

bool EngineBinlogPart::FormatRowValue(int ordinal, const binlog::ColumnLayout& layout, const BinColumnInfo*,
                                      binlog::ByteCursor& cursor, BinValue& out, std::string& error) {
    return m_binlogRows.FormatRowValue(ordinal, layout, cursor, out, error);
}

}  // namespace velquor

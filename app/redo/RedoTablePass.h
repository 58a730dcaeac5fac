// The per-table pass over a redo-log table as an object: built from the run's request, the table's record, the
// readers it reads with, the state it keeps between passes and a sink, it re-reads the table's filed row
// operations, builds each one's statement (RedoStatement.h) and lists, shows or saves it only through the sink.
// What it counts it hands back as a value. Its bodies: the walk over a table in RedoPass.cpp, the re-read of a
// record's rows in RedoRecordPass.cpp, the statement builder in RedoTransaction.cpp; the engine's operations of
// the old names forward to it from RedoPassAdapter.cpp, which alone reaches the application.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PassProgress.h"
#include "app/Records.h"
#include "app/redo/RedoStatement.h"
#include "output/RedoOperations.h"
#include "output/RunRequest.h"
#include "redo/RedoReadContext.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;
struct EngineCorePart;
struct EngineRedoPart;
struct EngineSchemaPart;
struct EngineSavePart;
struct TableInfo;
class TablePassSink;

// What the redo pass keeps from one pass to the next: the history of the table read last (a click on a listed
// record after the browse re-reads with it, and reads the table's earlier records first only when another table
// was read since), and the key lists the update and delete path of the record reader fills. The engine holds one
// and hands it to each pass.
struct RedoPassState {
    RedoPassState() = default;
    RedoPassState(const RedoPassState&) = delete;
    RedoPassState& operator=(const RedoPassState&) = delete;

    int m_nRecordCounter = 0;    // index of the recorded operation being built
    int m_nSelectedRecord = 0;   // the operation the per-record driver re-reads
    int m_nSavedRecIndex = -1;   // the earlier operation re-read for it
    // The history (see RedoOperations.h), in log order: of a table with key fields, and of one without them
    // (one key text per record).
    RedoHistory m_redoHistory;
    RedoHistory m_redoOneTextHistory;
    // What readers see of them, entry by entry.
    RedoHistoryView<RedoHeld<STATEMENT_Type>> m_arrOperations{&m_redoHistory, &RedoHistoryEntries::Operation,
                                                               &RedoHistoryEntries::Operations};
    RedoHistoryView<RedoHeld<INSERT_STATEMENT_Type>> m_arrInsertedRows{
        &m_redoHistory, &RedoHistoryEntries::InsertedRow, &RedoHistoryEntries::Inserted};
    RedoHistoryView<RedoHeld<STATEMENT>> m_arrRowImages{&m_redoHistory, &RedoHistoryEntries::RowImage,
                                                        &RedoHistoryEntries::Images, &RedoHistoryEntries::ImageGone};
    RedoHistoryView<std::string> m_arrOperationKeyTexts{&m_redoOneTextHistory, &RedoHistoryEntries::OperationText,
                                                        &RedoHistoryEntries::Operations};
    // the recorded operation of each entry of m_arrOperationKeyTexts
    RedoHistoryView<int> m_arrOperationKeyRecords{&m_redoOneTextHistory, &RedoHistoryEntries::OperationRecord,
                                                  &RedoHistoryEntries::Operations};
    RedoHistoryView<std::string> m_arrInsertedKeyTexts{&m_redoOneTextHistory, &RedoHistoryEntries::InsertedText,
                                                       &RedoHistoryEntries::Inserted};
    RedoHistoryView<std::string> m_arrRowImageKeyTexts{&m_redoOneTextHistory, &RedoHistoryEntries::RowImageText,
                                                       &RedoHistoryEntries::Images, &RedoHistoryEntries::ImageGone};
    // The texts of the three per-row lists below, each kept once (a number's text, its SQL form and the key's SQL
    // form are one text).
    RedoTextPool m_redoRowTexts;
    // Per inserted row, in insertion order, the value text of its first column (what a DELETE or UPDATE of its
    // key names in its WHERE clause).
    RedoTextList m_arrRecKeyTexts{&m_redoRowTexts};
    // Beside it, per inserted row, that text and the first column's SQL form (quoted and escaped, binary as a hex
    // literal), which the statement texts use; an entry whose text no longer matches is not used.
    RedoKeySqlList m_arrRecKeySql{&m_redoRowTexts};
    // Beside it, per inserted row, the SQL forms of the columns that name the row in a WHERE clause: every
    // column of the clustered key, or every column of a table without one; an update keeps them current.
    RedoTextRows m_arrRecWhereSql{&m_redoRowTexts};
    // The key texts that the update and delete path of the record reader leaves: of delete-marked records (the
    // last K are the current DELETE's) and of the current update record; the update's field numbers saved (the
    // record reader's UpdateFieldNos() are the current ones).
    std::vector<std::string> m_arrDelKeyTexts;
    std::vector<std::string> m_arrUpdKeyTexts;
    std::vector<int> m_arrSavedUpdFieldNos;
    int m_bUpdFieldNosSaved = 0;
    // The table whose records the insert path has read in order (the rows it rebuilds from the records before
    // them): a click on a record of another table reads that table's earlier records first.
    const TableInfo* m_pRedoContextTable = nullptr;

    // Destroys the history and empties its per-row SQL lists.
    void ClearHistory();
};

// The readers the redo pass reads with, and the few things of the run they need beside the request: the parts of
// the redo cursor and record reader, the value holder and the log file they read (core), the table's columns in
// record order (schema) and the server save's connection and row writer (save), linked to one another (the
// engine's own, or a RedoReaderParts of a caller with no engine: app/redo/RedoReaderParts.h).
struct RedoPassReaders {
    EngineCorePart& core;
    EngineRedoPart& redo;
    EngineSchemaPart& schema;
    EngineSavePart& save;
    // The data folder of the selection (ends with its separator): where the ib_logfileN are.
    std::string dataFolder;
    // The log file the readers are to read from now on (they find it where the application keeps it).
    std::function<void(const std::string& path)> useLogFile;
    // The log file being read when the pass starts ("" none).
    std::string logFile;
    // The table of this index in the list of redo tables is the one being read now (the window's current table,
    // the save's table index).
    std::function<void(int index)> tableRead;
    // The run's stop flag, the major version of the folder's server (5 or 8) and the binary logs discovery found
    // for the folder (null or none: those beside the redo log are read), which the record reader reads with.
    const std::atomic<int>* stop = nullptr;
    int serverVersion = 5;
    const std::vector<std::string>* binaryLogs = nullptr;
    // Told of each log file the readers open to read on (the window's file being read); none: nobody is told.
    std::function<void(const std::string& path)> logFileInUse = {};
};

// The program's readers of an engine, the application's data folder and log file with them (RedoPassAdapter.cpp).
RedoPassReaders RedoPassReadersOf(CRecoveryEngine& engine, const RunRequest& request);

// The record reader's context over the fields of these parts: the current table, its columns in record order,
// the row's holder, the null flags, the record buffers and the save's statement; the rest is the caller's.
RedoReadContext RedoRecordFieldsOf(EngineCorePart& core, EngineSchemaPart& schema);
// Gives the engine's record reader the context it reads with when no redo pass hands it one: the engine's own
// fields and the application's folder, log file, stop flag and server (RedoPassAdapter.cpp).
void BindEngineReadContext(CRecoveryEngine& engine);
// Gives the engine's schema scan the context it scans with when no caller hands it one: the application's folder,
// log files, stop flag, table list and the reports of what the window shows (RedoEngineSchema.cpp). It takes the
// fields it shares with the engine's read context from that one, so it is bound after it.
void BindEngineScanContext(CRecoveryEngine& engine);

// What a pass counted: the rows the files and tables lack and the operations listed with part of their row,
// and the record count it ended with.
struct RedoPassResult {
    int rowsNotRead = 0;          // inserts (and rows before) that could not be read from the log
    std::string firstNotRead;     // and why the first of them could not
    int partialRows = 0;          // operations listed with only what the log holds of their row
    std::string firstPartial;     // the first of them, in words
    std::int64_t recordCount = 0; // the record count at the pass's end
};

class RedoTablePass {
public:
    using Tables = std::vector<std::unique_ptr<TableInfo>>;

    // tableIndex: the table's index in the list of redo tables (the export rows' table index); recordCount:
    // the record count the pass counts on from.
    RedoTablePass(const RunRequest& request, TableInfo& table, int tableIndex, const RedoPassReaders& readers,
                  RedoPassState& state, TablePassSink& sink, std::int64_t recordCount = 0);
    // The record reader reads with the pass's context while it lives: the pass's log file and folder, the readers'
    // stop flag and server, the key lists of its state, its request and its sink.
    ~RedoTablePass();
    RedoTablePass(const RedoTablePass&) = delete;
    RedoTablePass& operator=(const RedoTablePass&) = delete;

    // The pass of the table of index `index` (saving: of the save's names, see RecoverRedoTable in app/EnginePassAdapter.h):
    // while browsing and saving into files every table the log holds under its names, in log order, numbered on;
    // the counts of all of them.
    static RedoPassResult RecoverTables(const RunRequest& request, Tables& tables, int index,
                                        const RedoPassReaders& readers, RedoPassState& state, TablePassSink& sink);

    // Reads the table's filed operations in order, listing (browse) or saving each. first: the listed number of
    // the table's first operation (the copies of its names before it).
    RedoPassResult Run(std::size_t first = 0);
    // The click on listed record nRecord of the table: its "Data View" rows, through the sink.
    void ShowRecord(int nRecord);
    // The statement of the recorded operation just decoded into the value holder (BuildRedoStatement, app/EnginePassAdapter.h).
    RedoStatement BuildStatement();
    // The rows of the redo record just decoded (EnginePassPart::ReadRedoRecordRows).
    RedoRowRead ReadRecordRows();
    // The save's re-read of the row before the DELETE or UPDATE of operation nRecord (EnginePassPart::RereadRedoRow).
    RedoRowRead RereadRow(int nRecord, const std::string& suffix);
    // The table's recorded operations before `upTo`, read without listing or saving (EnginePassPart::ReadRedoContext).
    void ReadContext(int upTo);
    std::string InsertText(const std::vector<std::string>& values) const;
    std::string KeySql(std::size_t row, const std::string& text) const;
    std::string WhereClause(std::size_t row) const;
    int FindOperation(const std::vector<std::string>& key, const std::string& oneText, int before) const;
    // Runs a statement of the redo save on the server, its parameters bound; a saved row is counted.
    bool ExecuteRow(const std::string& sql, std::vector<DbParam> params);

    const RedoPassResult& Counts() const { return m_counts; }
    std::int64_t RecordCount() const { return m_count; }

    // What the builder and the savers of the pass's files share (not for callers).
    const RunRequest& Request() const { return m_request; }
    TableInfo& Table() const { return m_table; }
    int TableIndex() const { return m_tableIndex; }
    const RedoPassReaders& Readers() const { return m_readers; }
    RedoPassState& State() const { return m_state; }
    TablePassSink& Sink() const { return m_sink; }
    const std::string& LogFile() const { return m_logFile; }
    RedoPassResult& MutableCounts() { return m_counts; }
    std::int64_t& Count() { return m_count; }
    // One row of the save counted: the record count shown at most every few dozen milliseconds (always when `now`).
    void CountSavedRow();
    void ShowCount(bool now);
    bool Stopped() const;
    // Makes the ib_logfile of this suffix of the data folder the one the readers read.
    void UseLogFile(const std::string& suffix);

private:
    const RunRequest& m_request;
    TableInfo& m_table;
    int m_tableIndex;
    const RedoPassReaders m_readers;
    RedoPassState& m_state;
    TablePassSink& m_sink;
    std::string m_logFile;
    std::int64_t m_count;
    RedoPassResult m_counts;
    std::chrono::steady_clock::time_point m_lastCountShown{};
    // What the record reader reads with while the pass lives, and what it read with before.
    RedoReadContext m_readContext;
    const RedoReadContext* m_pReaderContext;
    PassProgress m_ownProgress;
    PassProgress* m_progress = &m_ownProgress;
};

// ---- the redo tables saved into a server ----
// What the redo kind of the save loop into a server uses: the save's connection and steps, the log pane and
// messages, the application's tables, counts and names the window reads, and what the tables' passes are built
// from.
struct RedoServerSaveParts {
    EngineSavePart& save;
    EngineCorePart& core;
    CVelquorApp& app;
    const RedoPassReaders readers;
    RedoPassState& state;
    TablePassSink& sink;
};
// The redo kind of the save loop (EngineSavePart::SaveRedoTablesToServer): one new database per logged
// database, its ticked tables created without keys, each table's rows inserted by its pass; false when the
// connection was lost for good.
bool SaveRedoTablesToServer(const RedoServerSaveParts& parts, const RunRequest& request);
// EngineSavePart::BuildRedoCreateTableText for a server of this major version (5 or 8).
std::string RedoCreateTableText(TableInfo& table, const std::string& database, int serverVersion, std::string* why);
// EngineSavePart::ModifyRedoBinaryColumns, ending early when the sink says the user stopped.
void ModifyRedoBinaryColumns(EngineSavePart& save, const std::string& database, const TableInfo& table,
                             const TablePassSink& sink);

}  // namespace velquor

// The engine's binlog part: the engine's operations on binlog/'s readers, which it holds, and the lists of the
// table being read that the passes share.
//
// The scan (ParseBinaryLogs) walks every binary log of the selection event by event and registers, per table,
// its CREATE TABLE statement, its statement-format INSERT/UPDATE/DELETE statements and the rows events of the
// tables created in the logs, in a working store per table in the owner's private folder. Browsing or saving a
// table reads its store again (LoadBinlogTableColumns, LoadBinlogTableStatements) and decodes its rows events
// row by row (DecodeBinlogRowsEvent and the row handlers).
//
// What the part reads with and whom it tells what it found come in a BinlogPartContext: the engine binds one that
// points at its own and the application's fields (BindEngineBinlogContext); a test hands one of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogReader.h"
#include "binlog/BinlogValues.h"

namespace velquor {

class CRecoveryEngine;
struct RunRequest;
struct TableInfo;

// What the binary-log part reads with, the lists it fills and the reports of what the window shows. A pointer left
// null or a report left empty is none: no stop, no list, nothing said.
struct BinlogPartContext {
    // The owner's private folder, made on first use ("" when there is none): the working stores are kept in it.
    std::function<std::string()> privateFolder;
    // The data folder of the selection, whose .frm files define the tables the logs name.
    const std::string* dataFolder = nullptr;
    // The selection's binary logs, read in this order.
    const std::vector<std::string>* logs = nullptr;
    const std::atomic<int>* stop = nullptr;
    // The binary log the rows decoder reads (closed by a new scan), its position once an event is read through,
    // and the working-store file closed before a store is read again.
    ReadOnlyFile* logFile = nullptr;
    std::uint64_t* filePos = nullptr;
    ReadOnlyFile* storeFile = nullptr;
    // The binary-log tables: the loaders append to them; during the scan each table found is for a moment the only
    // one, while the tree makes its item.
    std::vector<std::unique_ptr<BinLogInfo>>* tables = nullptr;
    // The table being read: the one a load appended, the one the tree shows, the one whose rows are decoded.
    BinLogInfo** currentTable = nullptr;
    // The place among `tables` of the table the window has in hand, and its names (rows of other tables are not
    // kept).
    const int* currentIndex = nullptr;
    const std::string* currentDatabase = nullptr;
    const std::string* currentTableName = nullptr;
    // A log pane line.
    std::function<void(const std::string& line)> log;
    // WM_PROGRESS_UPDATE with one of kProgressCreate (value: the steps), kProgressStep, kProgressFinish.
    std::function<void(std::uintptr_t stage, std::intptr_t value)> progress;
    // The row handlers begin the columns of a table's rows (once per rows event).
    std::function<void()> rowColumnsBegin;
    // A table registered for the first time is *currentTable and the only one of `tables`: the tree shows it.
    std::function<void()> showTable;
    // The table of the 8.0 data dictionary (read on first use), or null when there is none.
    std::function<const TableInfo*(const std::string& database, const std::string& table)> dictionaryTable;
    // One more binary log of the selection has been read.
    std::function<void()> fileScanned;
    // A scan begins on the logs of `folder` (the folder ParseBinaryLogs was handed), and has ended with `result`
    // (the tables it showed are gone from `tables` by then).
    std::function<void(const std::string& folder)> scanBegins;
    std::function<void(const binlog::ScanResult& result)> scanned;
};

struct EngineBinlogPart {
    EngineBinlogPart() = default;
    ~EngineBinlogPart();
    EngineBinlogPart(const EngineBinlogPart&) = delete;
    EngineBinlogPart& operator=(const EngineBinlogPart&) = delete;

    // What the part reads with and reports to from now on.
    void UseContext(BinlogPartContext context) { m_context = std::move(context); }

    // ---- scan ----
    // Reads every binary log of the context's list. `binlogFolder` (the folder of the logs) only names them in
    // the summary when no single log was chosen.
    void ParseBinaryLogs(const std::string& binlogFolder);
    // An event's time stamp as "YYYY-MM-DD  HH:MM:SS" in the local time zone of this machine.
    static std::string FormatUnixTime(std::uint64_t seconds) { return binlog::FormatUnixTime(seconds); }
    // Appends a table record and a statement record to the table's working store (kinds: "CREATE", "insert",
    // "update", "delete" for statements, "INSERT", "UPDATE", "DELETE" for rows events).
    void RegisterBinlogStatement(const std::string& database, const std::string& table, const std::string& timeText,
                                 std::uint64_t position, std::uint64_t size, const std::string& format,
                                 const std::string& kind);
    // Closes the working stores the scan or a registration left open.
    void CloseStores();

    // ---- working stores ----
    // The folder of the working stores, inside the engine's private folder ("" when there is none).
    std::string BinlogStoreFolder();
    // The working store of a table: its names in MySQL's file-name encoding joined by "@"; "" when no path fits.
    std::string BinlogStorePath(const std::string& database, const std::string& table);
    // Appends the table's BinLogInfo (with its columns) to the context's tables from its store, and makes it the
    // current table; an empty path means the store of (database, table).
    void LoadBinlogTableColumns(const std::string& path, const std::string& table, const std::string& database);
    // Empties the event lists of every binary-log table and fills those of table `index` from the store of
    // (database, table).
    void LoadBinlogTableStatements(int index, const std::string& database, const std::string& table);
    // The same for a pass that reads the table's events one at a time: the event lists of every table emptied,
    // the rows decoder given the table's layouts, and `events` opened on its store. Returns how many events the
    // store holds for it.
    std::size_t OpenBinlogTableEvents(int index, const std::string& database, const std::string& table,
                                      binlog::TableEventReader& events);
    // Fills the event lists of the table the window has in hand from the position store (m_strPositionStorePath)
    // up to the record with the given number.
    void LoadBinlogTransactions(int recordNumber);

    // ---- rows events ----
    // The rows decoder, for a table pass that decodes with it (it keeps the layouts and the events it met).
    binlog::RowsDecoder& BinlogRowsDecoder() { return m_binlogRows; }
    // Decodes the rows event at m_ullBinPos of the context's log file (m_strBinLogPath) for its current table. In
    // the per-table pass (m_bBinRecordPass 0) every row of the event; in the single-record pass the one row
    // recorded at that position. Returns the event's time text ("" when no rows event is there). The request says
    // which texts the rows need (the list's, a save's); without one, those of a browse of nothing in particular.
    std::string DecodeBinlogRowsEvent(const RunRequest& request);
    std::string DecodeBinlogRowsEvent();
    void DecodeBinlogInsertRow(const std::string& timeText, std::vector<BinValue> row);
    void DecodeBinlogDeleteRow(const std::string& timeText, std::vector<BinValue> row);
    // pass 2: the before image; pass 1: the after image that completes the row.
    void DecodeBinlogUpdateRow(const std::string& timeText, int pass, std::vector<BinValue> image);
    // The statement text of the row in the work lists ("insert", "delete", "update").
    std::string BuildStatementText(const std::string& kind);
    // Decodes the value of column `ordinal` at the cursor (NULL when its null flag is set and the column is
    // nullable), with the display placeholders of WRITE_ROWS values.
    bool FormatRowValue(int ordinal, const binlog::ColumnLayout& layout, const BinColumnInfo* column,
                        binlog::ByteCursor& cursor, BinValue& out, std::string& error);

    // ---- the binary log being read ----
    std::uint64_t m_ullBinPos = 0;        // bytes of the current file consumed
    std::uint64_t m_ullBinBytesLeft = 0;  // bytes of the current file not yet consumed
    std::string m_strBinLogPath;          // the binary log being read
    std::vector<StructBinTableInfo> m_arrBinCreatedTables;  // CREATE TABLE registrations since the scan began
    std::string m_strPositionStorePath;   // set by the per-table pass

    // ---- rows decoding (the per-table pass and the single-record pass read and set these) ----
    int m_bBinRecordPass = 0;
    int m_nBinKindIndex = 0;
    std::string m_strBinEventKind;
    int m_nBinRowSkipLen = 0;
    std::vector<std::string> m_arrRowColumnNames;  // the columns of the rows event decoded last
    // The statements of the rows event decoded last, one per row.
    std::vector<binlog::DecodedStatement> m_arrBinStatements;

private:
    binlog::RowLists DecodedLists() { return {m_arrBinStatements, m_arrRowColumnNames}; }
    binlog::ScanSettings Settings();
    binlog::RowsContext DecodeContext(const RunRequest& request) const;
    BinlogPartContext m_context;
    binlog::BinlogScanner m_binlogScanner;
    binlog::RowsDecoder m_binlogRows;
};

// Hands the engine's binary-log part the context of the engine and the application: their folders, logs, stop
// flag, tables and files, and the window's log pane, progress and tree (the engine does it once, when it is made).
void BindEngineBinlogContext(CRecoveryEngine& engine);

}  // namespace velquor

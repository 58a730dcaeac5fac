// The engine's binlog part: the engine's operations on binlog/'s readers, which it holds, and the lists of the
// table being read that the passes share.
//
// The scan (ParseBinaryLogs) walks every binary log of the selection event by event and registers, per table,
// its CREATE TABLE statement, its statement-format INSERT/UPDATE/DELETE statements and the rows events of the
// tables created in the logs, in a working store per table in the engine's private folder. Browsing or saving a
// table reads its store again (LoadBinlogTableColumns, LoadBinlogTableStatements) and decodes its rows events
// row by row (DecodeBinlogRowsEvent and the row handlers).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogReader.h"
#include "binlog/BinlogValues.h"

namespace velquor {

class CRecoveryEngine;

struct EngineBinlogPart {
    EngineBinlogPart() = default;
    ~EngineBinlogPart();
    EngineBinlogPart(const EngineBinlogPart&) = delete;
    EngineBinlogPart& operator=(const EngineBinlogPart&) = delete;

    // ---- scan ----
    // Reads every binary log of CVelquorApp::m_arrBinaryLogs. `binlogFolder` (the folder of the logs) only names
    // them in the summary when CVelquorApp::m_strBinlogPath is empty.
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
    // Appends the table's BinLogInfo (with its columns) to CVelquorApp::m_arrBinLogTables from its store; an
    // empty path means the store of (database, table).
    void LoadBinlogTableColumns(const std::string& path, const std::string& table, const std::string& database);
    // Empties the event lists of every binary-log table and fills those of table `index` from the store of
    // (database, table).
    void LoadBinlogTableStatements(int index, const std::string& database, const std::string& table);
    // The same for a pass that reads the table's events one at a time: the event lists of every table emptied,
    // the rows decoder given the table's layouts, and `events` opened on its store. Returns how many events the
    // store holds for it.
    std::size_t OpenBinlogTableEvents(int index, const std::string& database, const std::string& table,
                                      binlog::TableEventReader& events);
    // Fills the current table's event lists from the position store (m_strPositionStorePath) up to the record
    // with the given number.
    void LoadBinlogTransactions(int recordNumber);

    // ---- rows events ----
    // The rows decoder, for a table pass that decodes with it (it keeps the layouts and the events it met).
    binlog::RowsDecoder& BinlogRowsDecoder() { return m_binlogRows; }
    // Decodes the rows event at m_ullBinPos of m_fileLog (m_strBinLogPath) for m_pCurBinTable. In the per-table
    // pass (m_bBinRecordPass 0) every row of the event; in the single-record pass the one row recorded at that
    // position. Returns the event's time text ("" when no rows event is there).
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
    // What the replay of a logged statement appends (EngineReplayPart::ReplayLoggedStatement): the texts and kinds
    // of the statements it applied, the row count of each tuple and the time of each further tuple.
    std::vector<std::string> m_arrBinStmtTexts;
    std::vector<int> m_arrBinStmtRowCounts;
    std::vector<std::string> m_arrBinStmtKinds;
    std::vector<std::string> m_arrBinStmtTimes;
    // The statements of the rows event decoded last, one per row.
    std::vector<binlog::DecodedStatement> m_arrBinStatements;

private:
    binlog::RowLists RowListsOf(CRecoveryEngine& e);
    binlog::BinlogScanner m_binlogScanner;
    binlog::RowsDecoder m_binlogRows;
};

}  // namespace velquor

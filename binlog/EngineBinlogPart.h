// The engine's binlog part: the members and operations that live in binlog/.
//
// The scan (ParseBinaryLogs) walks every binary log of the selection event by event and registers, per table,
// its CREATE TABLE statement, its statement-format INSERT/UPDATE/DELETE statements and the rows events of the
// tables created in the logs, in a working store per table in the engine's private folder. Browsing or saving a
// table reads its store again (LoadBinlogTableColumns, LoadBinlogTableStatements) and decodes its rows events
// row by row (DecodeBinlogRowsEvent and the row handlers).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogValues.h"

namespace velquor {

class CRecoveryEngine;
struct BinlogWork;
struct BinTableState;
struct BinTableDef;
namespace binlog {
struct CreateTableStatement;
}

// One decoded row of a rows event in full: the values in every form (display, SQL, bytes). Element i belongs
// to the i-th node of the engine's row-image list (m_lstBinRowImages).
struct BinDecodedRow {
    std::string m_strKind;                 // "insert", "delete" or "update"
    std::vector<BinValue> m_arrValues;     // the row (insert, delete) or the after image (update)
    std::vector<BinValue> m_arrBefore;     // update: the before image; empty otherwise
    std::uint64_t m_ullEventPos = 0;       // first byte of its rows event
    std::uint64_t m_ullRowPos = 0;         // the position recorded for the row
    std::string m_strFile;                 // its binary log
    // Only when the event's columns are not the table's (a row logged before an ALTER TABLE): the row as
    // logged, under the names of the definition in force at its event. m_arrValues then holds the table's
    // columns, taken by name.
    std::vector<std::string> m_arrEventNames;
    std::vector<BinValue> m_arrEventValues;
    std::vector<BinValue> m_arrEventBefore;
};

struct EngineBinlogPart {
    EngineBinlogPart();
    ~EngineBinlogPart();
    EngineBinlogPart(const EngineBinlogPart&) = delete;
    EngineBinlogPart& operator=(const EngineBinlogPart&) = delete;

    // ---- scan ----
    // Reads every binary log of CVelquorApp::m_arrBinaryLogs. `binlogFolder` (the folder of the logs) only names
    // them in the summary when CVelquorApp::m_strBinlogPath is empty.
    void ParseBinaryLogs(const std::string& binlogFolder);
    // An event's time stamp as "YYYY-MM-DD  HH:MM:SS" in the local time zone of this machine.
    static std::string FormatUnixTime(std::uint64_t seconds);
    // Appends a table record and a statement record to the table's working store (kinds: "CREATE", "insert",
    // "update", "delete" for statements, "INSERT", "UPDATE", "DELETE" for rows events).
    void RegisterBinlogStatement(const std::string& database, const std::string& table, const std::string& timeText,
                                 std::uint64_t position, std::uint64_t size, const std::string& format,
                                 const std::string& kind);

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
    // Fills the current table's event lists from the position store (m_strPositionStorePath) up to the record
    // with the given number.
    void LoadBinlogTransactions(int recordNumber);

    // ---- rows events ----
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

    // ---- state of the scan ----
    std::uint64_t m_ullBinPos = 0;        // bytes of the current file consumed
    std::uint64_t m_ullBinBytesLeft = 0;  // bytes of the current file not yet consumed
    std::uint64_t m_ullEventStart = 0;    // first byte of the event being read
    std::string m_strBinLogPath;          // the binary log being read
    std::uint8_t m_byNextRowsType = 0;    // type of the last rows event met (or being decoded)
    std::string m_strMapDatabase;         // names of the last Table_map event read
    std::string m_strMapTable;
    std::uint64_t m_ullRowsEventPos = 0;  // position recorded for the row being decoded
    int m_nRowsEventSize = 0;             // event_size of the rows event
    int m_nRowsBytesRead = 0;             // bytes of it consumed
    int m_nBinInserts = 0;                // statement-format DML counted by the scan
    int m_nBinDeletes = 0;
    int m_nBinUpdates = 0;
    std::vector<StructBinTableInfo> m_arrBinCreatedTables;  // CREATE TABLE registrations of this scan

    // ---- state of the store readers ----
    std::uint64_t m_ullStoreBytesLeft = 0;
    BinLogInfo* m_pStoreBinTable = nullptr;  // not owned
    std::string m_strPositionStorePath;      // set by the per-table pass

    // ---- rows decoding (the per-table pass and the single-record pass read and set these) ----
    int m_bBinRecordPass = 0;
    int m_nBinKindIndex = 0;
    std::string m_strBinEventKind;
    int m_nBinRowSkipLen = 0;                 // null-bitmap bytes of the row recorded
    std::vector<std::uint8_t> m_abyBinNullFlags;  // per column of the image being decoded: 1 when NULL
    // Work lists of the row handlers.
    std::vector<std::string> m_arrRowColumnNames;
    std::vector<std::string> m_arrBinStmtValues;
    std::vector<std::string> m_arrBinRowValues;
    std::vector<std::string> m_arrBinRowBefore;
    std::vector<std::string> m_arrBinUpdBefore;
    std::vector<std::string> m_arrBinSetColumns;
    std::vector<std::string> m_arrBinSetValues;
    // One entry per decoded row (and per statement the per-table pass reads as text), all growing together.
    std::vector<std::string> m_arrBinStmtTexts;
    std::vector<int> m_arrBinStmtRowCounts;
    std::vector<std::string> m_arrBinStmtKinds;
    std::vector<std::uint64_t> m_arrBinStmtPositions;
    std::vector<int> m_arrBinStmtSizes;
    std::vector<std::string> m_arrBinStmtTimes;
    // The decoded rows in full, parallel to the row-image list (see BinDecodedRow).
    std::vector<BinDecodedRow> m_arrBinDecodedRows;

    // ---- internals of binlog/ ----
    BinlogWork& Work();
    // Registration with the columns the caller knows (the definition in force, a rows event's own layout) and
    // the unique keys of that definition.
    void RegisterWithColumns(BinTableState& table, const std::string& timeText, std::uint64_t position,
                             std::uint64_t size, const std::string& format, const std::string& kind,
                             const std::vector<tempBinColumnInfo>* columns, const BinTableDef* keys);
    // The scan's state of a table the logs name; a table met for the first time takes the definition of the
    // data folder (.frm, else the 8.0 dictionary) until the log's own DDL gives one.
    BinTableState& ScanTable(const std::string& database, const std::string& table);
    void LookUpDefinition(BinTableState& table);
    // A CREATE TABLE of the table: its own numbered name when it is not the first (spelt as this CREATE writes the
    // name), its definition from the text.
    void NoteCreate(BinTableState& table, const std::string& writtenName, const binlog::CreateTableStatement* statement);
    // A DDL statement other than CREATE TABLE (ALTER, DROP, RENAME); false when the text is none.
    bool FollowTableDdl(std::string_view sql, const std::string& defaultDatabase);
    void ScanBinaryLogFile(const std::string& path);
    // After the scan: the rows events of a data-folder table written before its ALTER TABLEs get the columns of
    // the shape they were written in, in its working store.
    void NameEarlierShapes();
    // After the scan: a table changed after its last registration gets a shape record in its store, so that it is
    // listed with the definition in force at the end of the logs.
    void RecordListedShapes();
    void CloseStores();
    std::unique_ptr<BinlogWork> m_pBinWork;
};

}  // namespace velquor

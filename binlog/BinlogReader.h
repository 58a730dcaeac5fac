// The binary-log readers: the scan that registers every table's events in a working store per table, the
// loaders that read a table's record and events back from its store, and the rows decoder that turns one rows
// event into rows.
//
// The scan (BinlogScanner::Scan) walks every binary log of the selection event by event and registers, per
// table, its CREATE TABLE statement, its statement-format INSERT/UPDATE/DELETE statements and its rows events,
// in a working store per table. Browsing or saving a table reads its store again (LoadTableColumns,
// LoadTableStatements) and decodes its rows events row by row (RowsDecoder).
//
// The readers own their working state; what only their owner has (the log pane, the progress, the table tree,
// the 8.0 data dictionary) they ask for through ReaderHost / ScanHost, and they return what they found.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogValues.h"
#include "platform/File.h"
#include "platform/NodeList.h"

namespace velquor {

struct TableInfo;
struct BinlogWork;
struct BinTableState;
struct BinTableDef;
struct BinPendingEntry;

// One decoded row of a rows event in full: the values in every form (display, SQL, bytes).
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

namespace binlog {

struct CreateTableStatement;

// What every binary-log reader asks of its owner.
class ReaderHost {
public:
    virtual void Log(const std::string& line) = 0;  // a log pane line
    // WM_PROGRESS_UPDATE with one of kProgressCreate (value: the steps), kProgressStep, kProgressFinish.
    virtual void Progress(std::uintptr_t stage, std::intptr_t value) = 0;
    // The row handlers begin the columns of a table's rows (once per rows event).
    virtual void RowColumnsBegin() {}

protected:
    ~ReaderHost() = default;
};

// What the scan asks of its owner besides.
class ScanHost : public ReaderHost {
public:
    // A table registered for the first time: the tree shows it.
    virtual void ShowTable(std::unique_ptr<BinLogInfo> table) = 0;
    // The table of the 8.0 data dictionary (read on first use), or null when there is none.
    virtual const TableInfo* DictionaryTable(const std::string& database, const std::string& table) = 0;
    // One more binary log of the selection has been read.
    virtual void FileScanned() = 0;

protected:
    ~ScanHost() = default;
};

// An event's time stamp as "YYYY-MM-DD  HH:MM:SS" in the local time zone of this machine.
std::string FormatUnixTime(std::uint64_t seconds);
// The folder of the working stores inside the owner's private folder ("" when there is none).
std::string StoreFolder(const std::string& privateFolder);
// The working store of a table: its names in MySQL's file-name encoding joined by "@"; "" when no path fits.
std::string StorePath(const std::string& storeFolder, const std::string& database, const std::string& table);

// Where the scan writes and looks up definitions.
struct ScanSettings {
    std::string storeFolder;  // StoreFolder of the owner's private folder; "" when there is none
    std::string dataFolder;   // the data folder of the selection, whose .frm files define tables ("" none)
};

// What one scan found besides the working stores.
struct ScanResult {
    int inserts = 0, deletes = 0, updates = 0;  // statement-format DML
    int creates = 0;                            // CREATE TABLE statements
    bool tableMaps = false;                     // a Table_map event was read: the logs hold rows events
    std::uint64_t bytes = 0;                    // the sizes of the logs opened
    std::string serverVersion;                  // major.minor of the last log read ("" none)
    // What the scan passed over, each said in the log: events it could not read or attribute (a file's rest it
    // could not walk counting as one), the LOAD DATA statements whose rows it does not rebuild, and the logs it
    // could not open or read at all.
    int passedOver = 0;
    int filesNotRead = 0;
    // Events read although their checksum does not match their bytes (what comes of them is marked).
    int suspectEvents = 0;
    // Transactions the logs show rolled back (ROLLBACK, XA ROLLBACK) and transactions never committed in them
    // (an XA PREPARE without its XA COMMIT, a transaction a log ends inside) that changed a table's rows: their
    // entries are marked so (TableEvent::fate).
    int rolledBack = 0, notCommitted = 0;
    // The last log opened, and how far its scan came.
    std::string lastFile;
    std::uint64_t lastPos = 0, lastBytesLeft = 0;
};

class BinlogScanner {
public:
    BinlogScanner();
    ~BinlogScanner();
    BinlogScanner(const BinlogScanner&) = delete;
    BinlogScanner& operator=(const BinlogScanner&) = delete;

    // Reads the binary logs `logs` in turn into working stores made anew in settings.storeFolder; `stop` ends
    // it where it is. The host is told the progress steps, the tables found and every problem met.
    ScanResult Scan(const std::vector<std::string>& logs, const ScanSettings& settings, ScanHost& host,
                    const std::atomic<int>& stop);
    // Appends a table record and a statement record to the table's working store (kinds: "CREATE", "insert",
    // "update", "delete" for statements, "INSERT", "UPDATE", "DELETE" for rows events), as the scan does.
    void Register(const std::string& database, const std::string& table, const std::string& timeText,
                  std::uint64_t position, std::uint64_t size, const std::string& format, const std::string& kind,
                  const ScanSettings& settings, ScanHost& host, const std::atomic<int>& stop);
    // Closes the open working stores, reporting a store that could not be written.
    void CloseStores(ReaderHost& host);
    // The CREATE TABLE registrations since the scan began (emptied at its end).
    const std::vector<StructBinTableInfo>& CreatedTables() const { return m_created; }

private:
    void RegisterStatement(const std::string& database, const std::string& table, const std::string& timeText,
                           std::uint64_t position, std::uint64_t size, const std::string& format,
                           const std::string& kind);
    void RegisterWithColumns(BinTableState& table, const std::string& timeText, std::uint64_t position,
                             std::uint64_t size, const std::string& format, const std::string& kind,
                             const std::vector<tempBinColumnInfo>* columns, const BinTableDef* keys);
    // The scan's state of a table the logs name; a table met for the first time takes the definition of the
    // data folder (.frm, else the 8.0 dictionary) until the log's own DDL gives one.
    BinTableState& ScanTable(const std::string& database, const std::string& table);
    void LookUpDefinition(BinTableState& table);
    // A CREATE TABLE of the table: its own numbered name when it is not the first (spelt as this CREATE writes the
    // name), its definition from the text.
    void NoteCreate(BinTableState& table, const std::string& writtenName, const CreateTableStatement* statement);
    // A DDL statement other than CREATE TABLE (ALTER, DROP, RENAME); false when the text is none.
    bool FollowTableDdl(std::string_view sql, const std::string& defaultDatabase);
    void ScanBinaryLogFile(const std::string& path, ScanResult& result);
    // The transactions' ends: a Query event's BEGIN, COMMIT, ROLLBACK or XA statement (false for any other
    // text), an XA_prepare event, and the end of a log or of the scan. They decide the fate of the
    // registrations their transaction made.
    bool FollowTransactionEnd(std::string_view statement, ScanResult& result);
    void PrepareXa(const std::string& xid, bool onePhase, ScanResult& result);
    void EndTransaction(std::uint8_t fate, ScanResult& result);
    // `counted`: the transaction is counted as rolled back or not committed (not for a rollback to a savepoint).
    void MarkEntries(const std::vector<BinPendingEntry>& entries, std::uint8_t fate, ScanResult& result,
                     bool counted = true);
    // SAVEPOINT and ROLLBACK TO SAVEPOINT inside the open transaction (false for any other text): a rollback to
    // a savepoint undoes what its transaction registered since, in the tables that take part in transactions.
    bool FollowSavepoint(std::string_view statement, ScanResult& result);
    // Writes the fates decided into the stores' records (before anything rewrites the stores).
    void WriteFates(ScanResult& result);
    // After the scan: the rows events of a data-folder table written before its ALTER TABLEs get the columns of
    // the shape they were written in, in its working store.
    void NameEarlierShapes();
    // After the scan: a table changed after its last registration gets a shape record in its store, so that it is
    // listed with the definition in force at the end of the logs.
    void RecordListedShapes();
    void CloseStores();
    void Use(const ScanSettings& settings, ScanHost& host, const std::atomic<int>& stop);
    bool Stopped() const { return m_stop && m_stop->load(); }

    std::unique_ptr<BinlogWork> m_work;
    std::vector<StructBinTableInfo> m_created;  // CREATE TABLE registrations of this scan
    // While a call runs: its settings, its host and its stop flag.
    ScanSettings m_settings;
    ScanHost* m_host = nullptr;
    const std::atomic<int>* m_stop = nullptr;
    // The event being read.
    std::string m_strBinLogPath;
    std::uint64_t m_ullEventStart = 0;
    std::uint8_t m_byNextRowsType = 0;  // type of the last rows event met
    std::uint8_t m_byEventSuspect = 0;  // 1 while the event being registered failed its checksum
    // What the log holds beside the statement being registered (binlog::EncodeContext's text), or ""
    std::string m_strStatementContext;
    std::string m_strMapDatabase;       // names of the last Table_map event read
    std::string m_strMapTable;
    std::uint64_t m_ullRowsEventPos = 0;
    int m_nRowsEventSize = 0;
};

// ---- the working stores read back ----

// The record of `table` of `database` as its store at `path` lists it (with its columns and keys); null when
// the store holds no registration of it.
std::unique_ptr<BinLogInfo> LoadTableColumns(const std::string& path, const std::string& table,
                                             const std::string& database, const std::atomic<int>& stop);

// The row-image layouts of a table's rows events, as its registrations recorded them (BinlogWork.h).
struct EventLayouts;
// Fills the event lists of `table` (which must be empty) from the store at `path`; returns the layouts of its
// rows events. A store that ends inside a record is said to the host; the records before it are kept.
std::shared_ptr<const EventLayouts> LoadTableStatements(const std::string& path, BinLogInfo* table,
                                                        ReaderHost& host, const std::atomic<int>& stop);
// One logged event of a table, as its working store (or the position store of a listed table) records it.
struct TableEvent {
    std::size_t index = 0;     // its place among the events read, from 0 (a table's first is its CREATE TABLE)
    std::uint64_t offset = 0;  // rows event: its first byte (a listed row: its row image); statement: its text
    int size = 0;              // rows event: its event_size; statement: its text's length
    std::string file;          // its binary log
    std::string time;          // "YYYY-MM-DD  HH:MM:SS"
    std::string format;        // "ROW" or "STATEMENT"
    // A statement: what the log holds beside it for a replica (binlog::EncodeContext's text), or ""
    std::string context;
    bool suspect = false;      // its checksum (or its Table_map's) did not match its bytes
    // What the log shows of its transaction's end: kCommitted, or kRolledBack (a ROLLBACK, an XA ROLLBACK) or
    // kNotCommitted (an XA transaction only prepared, a transaction the logs end inside): work the server did
    // not keep, which is listed as such and never exported or saved as done.
    std::uint8_t fate = 0;
    static constexpr std::uint8_t kCommitted = 0, kRolledBack = 1, kNotCommitted = 2;
    bool Undone() const { return fate != kCommitted; }
};

// A table's events read from its working store one at a time, in log order, through a small buffer: a pass over
// a table of millions of events holds one of them, never the table's lists.
class TableEventReader {
public:
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    TableEventReader();
    ~TableEventReader();
    TableEventReader(const TableEventReader&) = delete;
    TableEventReader& operator=(const TableEventReader&) = delete;

    // The events of `table` of `database` in the store at `path`; false when it cannot be opened.
    bool Open(const std::string& path, const std::string& database, const std::string& table);
    // The next event into `out` (its texts keep their room); false at the end, at a stop, or at a record cut
    // short (Problem() then says so; the events before it were given).
    bool Next(TableEvent& out, const std::atomic<int>& stop);
    // Why the reader stopped before the store's end (a record cut short; "" when it did not), as a line of the
    // log pane.
    const std::string& Problem() const;
    void Close();

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};

// The position store of a listed table read one record at a time: a click finds its entry without loading the
// records of the others.
class PositionStoreReader {
public:
    bool Open(const std::string& path);
    // The next record: its event into `out`, its record number into `number`; false at the end or a cut record.
    bool Next(TableEvent& out, int& number, const std::atomic<int>& stop);
    // Reads on to the record numbered `recordNumber`; false when the store does not hold it where its number
    // says (the store numbers its records from 0 without a gap).
    bool Find(int recordNumber, TableEvent& out, const std::atomic<int>& stop);

private:
    ReadOnlyFile m_file{TableEventReader::kBufferBytes};
    std::uint64_t m_left = 0;
    std::size_t m_next = 0;
};

// What a pass needs of a table's store before it reads its events: the layouts of its rows events, how many
// events it has (the progress bar's length) and the format of the last one.
struct TableStoreSummary {
    std::shared_ptr<const EventLayouts> layouts;
    std::size_t events = 0;
    std::string lastFormat;
};
// Reads the store at `path` through for the events of `table` of `database`, keeping none of them. A store that
// ends inside a record is said to the host.
TableStoreSummary ReadTableLayouts(const std::string& path, const std::string& database, const std::string& table,
                                   ReaderHost& host, const std::atomic<int>& stop);
// Appends to the event lists of `table` the events of the position store at `path` up to the record numbered
// `recordNumber`; with no table it only reads the store through.
void LoadTransactions(const std::string& path, BinLogInfo* table, int recordNumber, const std::atomic<int>& stop);

// ---- rows events ----

// The listed text of an update whose row image after it changes no column: a comment, not a statement without
// a SET that would change nothing or fail where it is run.
inline constexpr const char* kUnchangedUpdateText =
    "/* an update whose new row image changes no column value: nothing to run */ ";

// What the list, the Data View and the exported cells show for a column that a partial row image
// (binlog_row_image=MINIMAL or NOBLOB) leaves out: no value of the row, neither NULL nor empty.
inline constexpr const char* kAbsentText = "(not in the row image)";

// One statement the rows decoder made of one row of a rows event: what the list shows of it, where the row is
// found again, its shown texts and its values in full.
struct DecodedStatement {
    std::string kind;                 // "insert", "delete" or "update"
    std::string text;                 // its statement text ("" where none is wanted)
    // An update's row before it as an INSERT of the columns its image holds ("" for the other kinds, or where no
    // text is wanted)
    std::string previousText;
    std::uint64_t position = 0;       // the position recorded for the row
    int size = 0;                     // event_size of its rows event
    std::string time;                 // the event's time text ("" when only the shown texts are read)
    int rowCount = 1;
    // An image of the row leaves out columns of its event (a partial row image): those show kAbsentText, its
    // statement texts do not name them, and a save into a server leaves them to their defaults
    bool partial = false;
    // The shown texts in the table's column order (the event's own columns mapped onto the table's where they
    // differ, an empty text for a column it lacks).
    std::vector<std::string> values;  // an insert's or delete's row; an update's row after it
    std::vector<std::string> before;  // an update's row before it; empty for an insert or a delete
    std::optional<BinDecodedRow> full;  // the values in every form; not kept when only the shown texts are read
};

// Where a table's decoded rows go, owned by the caller (the passes read them after each event).
struct RowLists {
    std::vector<DecodedStatement>& statements;  // one per decoded row, in the event's order
    std::vector<std::string>& columnNames;      // the columns of the event being decoded
};

// The table whose rows are decoded, and the run they are decoded for.
struct RowsContext {
    const BinLogInfo* table = nullptr;
    // The table the window shows: rows of any other table are not kept.
    const std::string& currentDatabase;
    const std::string& currentTable;
    bool statementTexts = true;  // whether the rows' statement texts are wanted
    const std::atomic<int>& stop;
    // Only the rows' shown texts are read (a file export of the records alone): no SQL literals are made, the
    // texts move into the statements' shown values, and neither the full values nor the rows' times are kept.
    // Never with statementTexts.
    bool shownTextsOnly = false;
    // With statementTexts: an update's PREVIOUS VALUE text is made too (DecodedStatement::previousText)
    bool previousTexts = false;
};

// Where a rows event is read and what of it is wanted.
struct RowsEventAt {
    ReadOnlyFile& file;          // the binary log, open
    const std::string& path;     // its path
    std::uint64_t position = 0;  // the event's first byte, or (single row) the position recorded for the row
    bool singleRow = false;      // only the row recorded at `position`
};

// How far the decoder read the file.
struct RowsEventEnd {
    std::string timeText;  // the event's time text ("" when no rows event is there)
    std::uint64_t position = 0, bytesLeft = 0;
    bool moved = false;   // position and bytesLeft say where the read stopped (else it read nothing)
    bool passed = false;  // the event was read through (its end is `position`); else the file was given up
};

class RowsDecoder {
public:
    RowsDecoder();
    ~RowsDecoder();
    RowsDecoder(const RowsDecoder&) = delete;
    RowsDecoder& operator=(const RowsDecoder&) = delete;

    // Forgets the files and events met (the logs of a new scan).
    void Reset();
    // The table about to be decoded: its rows events' layouts from its store. Forgets the events of the table
    // decoded before.
    void UseLayouts(std::shared_ptr<const EventLayouts> layouts);

    // Decodes the rows event at `at` for `table`: every row of it, or the one row recorded at the position.
    RowsEventEnd DecodeRowsEvent(const RowsEventAt& at, const RowsContext& context, RowLists& out,
                                 ReaderHost& host);

    // Takes back the rows of `statements` once their reader is done with them (and empties it): the rows of the
    // next events are built in their storage.
    void GiveBackStatements(std::vector<DecodedStatement>& statements);

    // The row handlers, also used on their own: a row of the context's table into `out`.
    void InsertRow(const RowsContext& context, RowLists& out, ReaderHost& host, const std::string& timeText,
                   std::vector<BinValue> row);
    void DeleteRow(const RowsContext& context, RowLists& out, ReaderHost& host, const std::string& timeText,
                   std::vector<BinValue> row);
    // pass 2: the before image; pass 1: the after image that completes the row.
    void UpdateRow(const RowsContext& context, RowLists& out, ReaderHost& host, const std::string& timeText, int pass,
                   std::vector<BinValue> image);
    // The statement text of the row in the work lists ("insert", "delete", "update") for table `tableName`.
    std::string BuildStatementText(const std::string& kind, const std::string& tableName,
                                   const std::vector<std::string>& columnNames, const std::atomic<int>& stop) const;
    // Decodes the value of column `ordinal` at the cursor (NULL when its null flag is set), with the display
    // placeholders of WRITE_ROWS values.
    bool FormatRowValue(int ordinal, const ColumnLayout& layout, ByteCursor& cursor, BinValue& out,
                        std::string& error) const;

    // What a value of a statement text's row is: one to compare, a NULL, or one the row image does not hold.
    static constexpr std::uint8_t kStmtValue = 0, kStmtNull = 1, kStmtAbsent = 2;
    // The places among a rows event's columns of the table's primary-key columns (toTable: per table column its
    // event column, empty when they are the same); empty when the table has no primary key or the event's shape
    // lacks a column of it.
    static std::vector<int> EventKeyColumns(const BinLogInfo& table, const std::vector<int>& toTable,
                                            std::size_t eventColumns);

private:
    struct Work;
    bool StartRow(const RowsContext& context, RowLists& out, ReaderHost& host);
    void FinishRow(const RowsContext& context, RowLists& out, const std::string& kind, const std::string& timeText,
                   std::vector<BinValue>&& values, std::vector<BinValue>* before);
    void GiveBackImage(std::vector<BinValue>& image);
    void TakeStatementValues(const std::vector<BinValue>& row);
    std::unique_ptr<Work> m_work;

    std::uint8_t m_byNextRowsType = 0;  // type of the rows event being decoded
    std::uint64_t m_ullRowsEventPos = 0;  // position recorded for the row being decoded
    int m_nRowsEventSize = 0;             // event_size of the rows event
    int m_nRowsBytesRead = 0;             // bytes of it consumed
    int m_nBinRowSkipLen = 0;             // null-bitmap bytes of the row recorded
    std::vector<std::uint8_t> m_abyBinNullFlags;  // per column of the image being decoded: 1 when NULL
    // Work lists of the row handlers.
    std::vector<std::string> m_arrBinStmtValues;
    std::vector<std::uint8_t> m_arrBinStmtStates;  // per m_arrBinStmtValues entry: kStmtValue, kStmtNull, kStmtAbsent
    std::vector<std::string> m_arrBinRowValues;
    std::vector<std::string> m_arrBinRowBefore;
    std::vector<std::string> m_arrBinUpdBefore;
    std::vector<std::string> m_arrBinSetColumns;
    std::vector<std::string> m_arrBinSetValues;
};

}  // namespace binlog
}  // namespace velquor

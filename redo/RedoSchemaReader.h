// The schema reader of the redo log: the scan that finds the tables the log names (their dictionary name
// records, the SYS_TABLES rows with their ids, their definitions) and, once a table is known, the undo record
// scan that files every row operation of the known tables under its table; with the search of the log for the
// name of a table whose .frm file is missing, and the definitions rebuilt from the log's own dictionary rows.
//
// The two scans are one walk of the stream: the schema scan hands over to the undo record scan at its first
// table, and the undo record scan registers the further tables where it meets their name records. So one
// reader owns the state of both: the table registry (tables by the stored form of their id, the table being
// built), the name records, the undo counter and the record-start snapshot the filed operations keep.
//
// It reads through a cursor its owner shares with the row readers, and asks its owner, through
// RedoSchemaHost, for what only the owner has: the table list, the current table, the definition loaders, the
// log pane, the progress and the stop flag.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "redo/RedoLogCursor.h"
#include "redo/RedoStreamWalk.h"

namespace velquor {

struct TableInfo;
struct RedoDictRows;

// The result of the redo-log name search of the .frm loader.
enum class RedoNameSearch {
    NotFound,      // the log ended (or the stop flag) before a dictionary name record qualified
    Loaded,        // a qualifying record named a table: the load callback was called for it, the cursor restored
    Cleared,       // a record qualified but named another database: nothing loaded
    MissingAgain,  // a record named the missing table itself: the name record text was emptied
    NewTable,      // the next table creation came first: the cursor restored, nothing loaded
};

// The row operations the scan filed, by kind.
struct RedoScanCounts {
    int inserts = 0;
    int deletes = 0;
    int updates = 0;
};

// The columns of a table as a binary log's Table_map event gives them: each column's type and metadata (for a
// DECIMAL its precision and scale, which the InnoDB dictionary does not keep). A shape from a definition text or
// a .frm file also names its columns (a DECIMAL is then matched by name, not by place) and says where it is from.
struct RedoBinlogTableShape {
    std::vector<std::uint8_t> types;
    std::vector<std::uint16_t> meta;
    std::vector<std::string> names;  // empty for a Table_map, which names no column
    std::string source;              // "" for a Table_map; else what it was read from, as the log pane says it
    bool operator==(const RedoBinlogTableShape&) const = default;
};

// What the schema reader asks of its owner.
class RedoSchemaHost {
public:
    virtual bool Stopped() const = 0;
    // The tables found so far (the reader appends to them; the owner keeps them).
    virtual std::vector<std::unique_ptr<TableInfo>>& Tables() = 0;
    // A row operation was filed under a table that is not the current one.
    virtual void MatchedTable(TableInfo* table) = 0;
    // Loads the definition of a table the log names into `into` (the table the reader builds, may be null); ""
    // when nothing defines it.
    virtual std::string LoadTableDefinition(TableInfo* into, const std::string& database, const std::string& table) = 0;
    // The table got its definition from the log's dictionary rows: its key order is to be built.
    virtual void DictionaryDefinitionLoaded(TableInfo& table) = 0;
    virtual void Log(const std::string& line) = 0;
    virtual void ProgressBegin(std::uint64_t range) = 0;
    virtual void ProgressStep() = 0;
    virtual void ProgressFinish() = 0;
    // The log file being read, as the owner last noted it ("" none).
    virtual std::string RedoLogPath() const = 0;
    // A delete-marked SYS_TABLES row named a dropped table.
    virtual void DroppedTableNamed(const std::string& table) = 0;
    // The shapes the folder's binary log gives the table of these names (each different one once; none when the
    // folder has no binary log or it never maps the table).
    virtual std::vector<RedoBinlogTableShape> BinlogTableShapes(const std::string& /*database*/,
                                                                const std::string& /*table*/) {
        return {};
    }
    // Why the table's .frm file could not be looked at ("" when nothing stood in the way, the file being absent
    // or read): its database's folder or the file itself refused reading, with the system's reason.
    virtual std::string DefinitionFileProblem(const std::string& /*database*/, const std::string& /*table*/) {
        return {};
    }
    // The shapes the folder's other definitions of these names give the table (the CREATE TABLE texts of its
    // binary and general logs): asked only when those of the binary log's Table_map events leave a DECIMAL
    // without its precision and scale.
    virtual std::vector<RedoBinlogTableShape> DefinitionTextShapes(const std::string& /*database*/,
                                                                   const std::string& /*table*/) {
        return {};
    }

    // ---- the scan's steps that are the owner's ----
    // A scan begins: what is learnt of the previous log no longer holds.
    virtual void ScanStarting() = 0;
    // The scan opened its first log file (of `bytes` bytes); `path` is also the file selected now.
    virtual void ScanOpened(const std::string& path, std::uint64_t bytes) = 0;
    virtual void SelectLogFile(const std::string& path) = 0;
    // The counts of a pass over the log; firstPass: the scan of the log's own names (its time is noted).
    virtual void PassCounted(const RedoScanCounts& counts, bool firstPass) = 0;
    // The log named no table: the tables of the system tablespace when the user chose a data folder (false when
    // none was chosen); the scan then matches them by id over the whole log.
    virtual bool ReadIbdataTables() = 0;
    // After the passes: the operations of known tables the undo record scan passed over, from the record walk.
    virtual void FileWalkedUndoRecords(const std::string& firstRedoLog) = 0;
    // The row operations of a table id the record walk counted (every undo record of it), once the walk was
    // filed; none when it was not.
    virtual std::optional<std::uint64_t> WalkedOperationsOf(std::uint64_t /*tableId*/) const { return std::nullopt; }
    virtual void ScanFinished() = 0;

protected:
    ~RedoSchemaHost() = default;
};

// What a scan leaves for its owner to take over.
struct RedoSchemaScanResult {
    TableInfo* currentTable = nullptr;  // the table the scan worked on last (in the owner's list, or null)
    bool frmMissing = false;            // the .frm file of that table was missing (the log was searched for its name)
    bool ibdataPass = false;            // the tables were those of the system tablespace, matched by id
};

class RedoSchemaReader {
public:
    // The stored id of a current table whose id is not known: it matches no table id of the log.
    static constexpr std::uint64_t kNoTableId = ~0ull;

    RedoSchemaReader(RedoLogCursor& cursor, RedoSchemaHost& host) : m_cursor(cursor), m_host(host) {}
    RedoSchemaReader(const RedoSchemaReader&) = delete;
    RedoSchemaReader& operator=(const RedoSchemaReader&) = delete;
    ~RedoSchemaReader();

    // Scans the redo logs from `firstRedoLog` for table definitions and row operations: the tables go to the
    // host's list, their row operations into each table's per-operation arrays.
    // Nothing when the first log file cannot be opened (nothing was scanned).
    std::optional<RedoSchemaScanResult> ScanRedoLogForSchema(const std::string& firstRedoLog);

    // The redo-log name search of the .frm loader for a table whose .frm file is missing. It reads the log
    // onwards from the cursor for the dictionary records of a rename (or the table's next creation) and, when
    // one qualifies, calls load(database, table) for the table it names. recoveredPrefix selects the search
    // for a database named after a recovered copy; dataFolder is the folder the missing path lies in. The
    // cursor is restored where the rules say so.
    RedoNameSearch SearchRedoLogForTableName(const std::string& database, const std::string& missingFrmPath,
                                             bool recoveredPrefix, const std::string& dataFolder,
                                             const std::function<void(const std::string&, const std::string&)>& load);

    // ---- the table registry ----
    // The table the readers work on: the one a definition is loaded into, the one the scan files under first.
    TableInfo* CurrentTable() const { return m_pCurrentTable; }
    TableInfo* FindTableByEncodedId(std::uint64_t encodedId) const;
    // Files a table under its id (the first table of an id keeps it) and makes its id the current one.
    void RegisterTableId(TableInfo* table, std::uint64_t tableId);
    // A new table to build, owned by the reader until AddPendingTable; it is made the current table.
    TableInfo* StartPendingTable();
    // Moves the table being built into the host's list; returns it (null when none is pending).
    TableInfo* AddPendingTable();
    // Loads the definition of a table the log names into the current table; the cursor is kept for the scan.
    std::string LoadRedoTableDefinition(const std::string& database, const std::string& table);

    // The delete-marked SYS_TABLES record the update path meets: 1 when its header leads to the dropped table's
    // name (which is then noted), 0 otherwise.
    int ReadDeleteMarkRecordHeader(std::uint16_t tag, std::uint16_t columns);

    // The cursor entered a log file from its start: the row stamps of the file before no longer order the new ones.
    void LogFileRestarted() { m_ullPrevRowStamp = 0; }

    // What the scans found.
    RedoScanCounts& Counts() { return m_counts; }
    std::uint64_t EncodedTableId() const { return m_ullEncodedTableId; }
    const std::string& NameRecordTable() const { return m_strNameRecTable; }
    const std::string& NameRecordDatabase() const { return m_strNameRecDatabase; }
    bool NameRecordFound() const { return m_bNameRecFound != 0; }
    bool NameLookupActive() const { return m_bRedoNameLookup != 0; }
    // The log's dictionary rows, read on first use; a caller may set them beforehand.
    const RedoDictRows* DictionaryRows() const { return m_pRedoDictRows.get(); }
    // The same, read now when they were not yet.
    const RedoDictRows& LogDictionaryRows() { return DictRows(); }
    void SetDictionaryRows(std::shared_ptr<RedoDictRows> rows) { m_pRedoDictRows = std::move(rows); }
    // The ids of the tables a copying ALTER TABLE built, each with the user's name it was renamed into.
    const std::map<std::uint64_t, std::string>& AlterCopies() const { return m_mapAlterCopies; }

private:
    bool Stopped() const { return m_host.Stopped(); }
    void ResetRedoScanState();
    // The undo-insert redo record header after its type byte (space id 0, a page, a 2-byte length), read through
    // the walk; undoScan: the form of the undo record scan, which moves its record-start snapshot to each 0x94
    // met inside it. ReadSpaceZeroHeader and ScanUndoInsertRecords read it from where the cursor stands when the
    // walk has not taken the place over.
    int ReadUndoInsertHeader(bool undoScan);

    // ---- the schema scan (the walk holds the place) ----
    void ProbeUndoHeaderRecord();
    void ProbeUndoInsertRecord();
    int ReadSpaceZeroHeader();
    void ProbeTableNameRecord();
    void RegisterTableFromNameRecord();
    // The name of a new table's name record; false when the end of the log cuts it (then it gives no name).
    bool ReadNameField(std::string& name);
    void FindTableRowStamp();
    void ReadTableIdAndColumnCount();
    // The definition of a table nothing else defines, from the dictionary rows the log holds (read once per
    // scan); "" when they do not define it, and the table is then counted among those left undefined.
    std::string LoadRedoDictionaryDefinition(const std::string& database, const std::string& table);
    // A copying ALTER TABLE builds the new table under a name "#sql-..." and renames it into the user's name: such
    // a table whose id the dictionary rows later name otherwise takes that name, so that it is listed as the later
    // generation of the table it replaced.
    void NameAlterCopies();
    // One line for the tables the log names that stayed without a definition, and their row operations.
    void LogUndefinedRedoTables();
    // A name the log holds more than one table of (dropped and created again): each table id whose own
    // dictionary rows in the log give other columns than the definition its name found (the later table's .frm
    // file) takes those, so that no row is read with another table's columns.
    void SeparateTableGenerations();
    // Fills `table` from the dictionary rows of table `id`: its DECIMALs' precision and scale from the binary
    // log's table maps, else from the folder's other definitions (`more` first: the .frm file of a later table
    // of the name), else their stored bytes, with a line saying where they came from or that they are bytes.
    // The lines go to `lines`, for the caller to log after its own.
    bool DefineFromDictRows(std::uint64_t id, TableInfo& table, const std::string& database, const std::string& name,
                            std::string& why, std::vector<std::string>& lines,
                            const std::vector<RedoBinlogTableShape>& more = {});
    // The line for the DECIMAL columns of a table rebuilt from the dictionary rows that are read as stored bytes.
    static std::string DecimalsAsStoredBytesLine(const std::string& database, const std::string& table,
                                                 const std::vector<std::string>& columns);
    // The dictionary rows of the scanned log, read on first use.
    const RedoDictRows& DictRows();

    // ---- the undo record scan ----
    // From where the walk stands (it holds the place) to the end of the stream.
    void ScanUndoRecords();
    int DispatchUndoInsertRecord();
    int ScanUndoInsertRecords();
    void ReadBlockFirstRecord();
    // Over the bytes of the current block up to the next of these type bytes (all of them when none is left):
    // true when the walk stands on one, or when the bytes could not be looked at and are to be read one by one.
    // noteStart: the record start moves as it would over each byte read.
    bool SkipToRecordType(std::string_view types, bool noteStart);
    void FollowUndoHeaderRecord();
    // Steps back onto the 0x94 just read, moves the snapshot there and reads it again: false when the stream
    // does not allow it.
    bool RestartAtUndoInsert();
    void TakeRecordStartSnapshot() {
        if (!m_walk.Blocks() || m_walk.Position() >= m_walk.Blocks()->Size()) return;
        m_bRecStartNoted = true;
        m_ullRecStart = m_walk.Position();
        m_nRecStartBlock = m_walk.Block();
    }
    // Where the noted record start lies in its log file; false before one was noted.
    bool RecordStartPlace(RedoPlace& place, std::size_t* block = nullptr) const;
    // Takes the next byte as a record's type, its snapshot taken first, and reads the undo insert record it
    // starts: true when the search ends there (such a record read, a multi-record group's end, the stream's end).
    bool UndoInsertEndsSearch();

    // ---- undo records at scan time ----
    int ScanInsertUpdateUndoRecord();
    int RegisterRowOperation();
    int ScanDeleteMarkUndoRecord();
    void ReadDeleteMarkNameRecord();
    // The dropped table's name after the header: false (nothing noted) when the log ends inside it.
    bool ReadDroppedTableName(std::uint8_t length, std::uint16_t tag, std::uint16_t columns);
    // The log ended inside the delete-marked SYS_TABLES record of a dropped or renamed table: no name is taken
    // from it, and the log pane is told once per scan.
    void DictionaryRecordCut();
    void AdvanceUndoCounter();
    // The walk's reads the registrations are written in: a big-endian field of at most 8 bytes (counted steps),
    // the log file offset of the next byte and the digits of its ib_logfileN, and the byte at an offset of
    // that file (-1 when it is no byte of the log).
    bool WalkField(int width, std::uint64_t& value);
    std::uint64_t WalkFileOffset() const;
    std::string WalkLogSuffix() const;
    int WalkFileByte(std::uint64_t offset) const;
    // The log ended inside the undo record being registered: nothing is filed, and the log pane is told once per
    // scan. Returns 0, the registrations' result for a record not filed.
    int PassedOver();
    // Files the row operation just read under `table`: the record-start snapshot and the positions noted.
    void FileRowOperation(TableInfo& table);
    // The search after a dictionary record for the insert undo record of the next name (undo number 1, table
    // id 1): 1 with m_byNameLen set and the cursor on the name, 2 when an undo record of type 13 ended it,
    // 0 when it ended without one (or the log ended inside a record). counted: its steps; undoCounted: how a step
    // undone is undone; stepAfter: a step right after each byte that uses the block up (the search then goes on
    // over blocks).
    int SearchNextNameInsert(bool counted, bool undoCounted, bool stepAfter);
    // A SYS_TABLES row update that gives a known table a new id (TRUNCATE): the new definition, or false.
    bool StartTableRedefinition(const std::string& name, bool nameIsCurrent);
    // Looks just after a SYS_TABLES undo record for the row update that writes the new ID; 0 when none.
    std::uint64_t FindUpdatedTableId();
    // Reads the update vector after a SYS_TABLES update's name: whether it changes the ID column.
    bool ReadSysTablesUpdateChangesId();

    // ---- name records for the .frm loader ----
    // The name records of a rename: false when the log ended inside one (its new name was not read).
    bool ReadRedoNameRecord();
    bool ReadRedoNameRecordCounted();
    std::string ReadRedoString();
    // The old name of a renamed table and what follows it in the delete-marked record; false when the log ends
    // inside it.
    bool ReadOldNameRecord(std::string& name);
    // The delete-marked record of a renamed table up to its old name and past what follows it (counted: the steps
    // between its fields); false when the log ends inside it.
    bool ReadRenamedRecord(bool counted, std::string& old);
    // The skip over a field of three or four bytes, told by the flag byte between them.
    bool SkipFlaggedField();
    // Whether the log ended inside the name record being read: the log pane is told so, once per search.
    bool EndedInside();
    bool IsKnownTableName(const std::string& name);

    RedoLogCursor& m_cursor;
    RedoSchemaHost& m_host;
    // The scans and the name records read the stream in the cursor's steps, from where the cursor stands; the
    // cursor holds the place only for the definition loader and the callers that go on through it.
    RedoStreamWalk m_walk;
    bool m_bCutNoted = false;
    bool m_bUndoCutNoted = false;  // a row operation's undo record cut by the end of the log was told of
    bool m_bNameCutNoted = false;  // a new table's name record cut by the end of the log was told of
    bool m_bDictCutNoted = false;  // a dropped or renamed table's dictionary record cut by the end of the log was told of
    RedoScanCounts m_counts;
    TableInfo* m_pCurrentTable = nullptr;  // not owned
    bool m_bIbdataPass = false;  // the second pass, over the tables of the system tablespace
    bool m_bFrmMissing = false;  // the current table's .frm file was missing

    // ---- the record start: the stream position of the byte that may be a record's type byte ----
    // Noted before every byte the scan may take as a type byte, so only the position and the walk's block are
    // kept; the file and offset it stands for are worked out when a record is filed.
    bool m_bRecStartNoted = false;
    std::uint64_t m_ullRecStart = 0;
    std::size_t m_nRecStartBlock = 0;
    std::uint64_t m_ullPrevRowStamp = 0;

    // ---- the schema scan, the name records and the table registry ----
    std::uint64_t m_ullEncodedTableId = 0;  // stored form of the current table's id
    std::string m_strNameRecord;
    std::string m_strNameRecTable;
    std::string m_strNameRecDatabase;
    std::string m_strPrevDatabase;
    std::string m_strPrevNameRecord;
    int m_nDbTableOrdinal = 0;
    int m_nNameRecords = 0;
    int m_bTableRegistered = 0;
    int m_bUndoScanStop = 0;
    int m_nLastTableIndex = 0;
    std::uint64_t m_ullRowStamp = 0;
    std::uint64_t m_ullNextTableId = 0;
    std::uint8_t m_byCompressedLen = 0;
    // Tables by the stored form of their InnoDB table id (not owning: the host's list owns them).
    std::map<std::uint64_t, TableInfo*> m_mapTablesByEncodedId;
    std::uint16_t m_nRecordSeq = 0;
    int m_bLookupNameRead = 0;
    std::uint64_t m_ullUndoCounter = 0;
    std::uint8_t m_byUndoNoLen = 0;
    std::uint64_t m_ullRegTableId = 0;
    std::uint64_t m_ullPrevRegTableId = 0;
    int m_bTableMatched = 0;
    int m_nTrxStartCount = 0;
    int m_bNameRecFound = 0;
    int m_bNameRecMatched = 0;
    std::uint64_t m_ullUndoTypeEndPos = 0;
    std::uint8_t m_byUndoType = 0;
    int m_bRedoNameLookup = 0;
    std::uint8_t m_byNameLen = 0;
    int m_bNewNameDone = 0;
    std::uint64_t m_ullUndoPageNo = 0;  // page of the undo-insert record being read
    std::uint64_t m_ullTableIdPos = 0;
    int m_bScanInsideUndoWalk = 0;  // the undo record scan runs: name records are taken where it meets them
    int m_bUndoWalkDone = 0;        // the undo record scan ran to the end of the stream
    std::uint64_t m_ullLastDispatchKey = 0;  // where the last undo-insert record was dispatched (file, position)
    int m_bDispatchedAny = 0;
    // The table a name record is building until it is added to the host's list (owned meanwhile).
    std::unique_ptr<TableInfo> m_pPendingTable;
    std::shared_ptr<RedoDictRows> m_pRedoDictRows;                     // the log's dictionary rows, once read
    std::vector<std::string> m_arrUndefinedRedoTables;                 // "database/table", as the log names them
    std::map<std::string, std::uint64_t> m_mapUndefinedRedoTableIds;  // their ids, where the log has them
    std::string m_strFoundNameDatabase;  // the database part of the new name the first name reader found
    std::map<std::uint64_t, std::string> m_mapAlterCopies;
    // The lines of definitions loaded under a copy's temporary name "#sql-...", held until it is renamed.
    std::vector<std::pair<const TableInfo*, std::vector<std::string>>> m_arrCopyLines;
    // "database.table" of the tables listed without columns: their .frm file gives none, nor do the log's rows.
    std::vector<std::string> m_arrUnusableFrmTables;
};

}  // namespace velquor

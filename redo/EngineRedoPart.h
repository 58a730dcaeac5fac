// The engine's redo part: the members and operations that live in redo/.
//
// The redo cursor is a RedoLogCursor (redo/RedoLogCursor.h) the part holds; its operations below forward to it,
// and whoever needs its place or counts asks m_redoCursor (its fields are its own). The
// record reader (redo/RedoRecordReader.h) reads through that cursor; the part's record operations forward to it,
// and the passes reach its outcome and the state they drive through Reader().
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "redo/RedoExternalValues.h"
#include "redo/RedoInsertRecord.h"
#include "redo/RedoLogBlocks.h"
#include "redo/RedoLogCursor.h"
#include "redo/RedoReadContext.h"
#include "redo/RedoRecordReader.h"
#include "redo/RedoRecordWalk.h"
#include "redo/RedoScanContext.h"
#include "redo/RedoSchemaReader.h"
#include "redo/RedoUpdateRecord.h"
#include "schema/SysTables.h"
#include "schema/TableInfo.h"

namespace velquor {

struct TableInfo;
struct RedoDictRows;
struct EngineCorePart;
struct EngineSchemaPart;

// Sends progress steps at most a few dozen times a second, however much work is reported: through `send`, which
// takes what the progress message carries (create with its step count, step, finish).
class ThrottledProgress {
public:
    using Send = std::function<void(std::uintptr_t what, std::intptr_t steps)>;
    void Begin(Send send, std::uint64_t range);
    void Step(std::uint64_t units = 1);
    void Finish();

private:
    Send m_send;
    std::uint64_t m_nUnitsPerStep = 1;
    std::uint64_t m_nPending = 0;
    std::uint64_t m_nSteps = 0;
    std::uint64_t m_nMaxSteps = 0;
    std::int64_t m_lastSendNs = 0;
};

struct EngineRedoPart {
    // The stored id of a current table whose id is not known: it matches no table id of the log.
    static constexpr std::uint64_t kNoTableId = RedoSchemaReader::kNoTableId;

    // ---- the scan of the redo log for tables and row operations (m_schemaReader's) ----
    // Scans the redo logs of the selection for table definitions and row operations (fills the table list of
    // ScanContext() and every table's per-operation arrays).
    void ScanRedoLogForSchema(const std::string& firstRedoLog);
    // The same scan with what a caller hands it: the tables go to its list, what the window would show to its
    // reports, and the readers read with its folder, log file and stop flag while it runs. Its outcome (none when
    // it did not run) is also left in the linked parts: the current table and the .frm and ibdata1 flags.
    std::optional<RedoSchemaScanResult> ScanRedoLogForSchema(const std::string& firstRedoLog,
                                                             const RedoScanContext& context);

    // ---- the cursor ----
    // The cursor reads the engine's log file (the engine binds it once, when it is made).
    void BindRedoCursor(ReadOnlyFile& file, std::uint64_t& filePos);
    // The cursor's operations, each the one of m_redoCursor of the same name (RedoLogCursor.h says what they do);
    // the cursor's opening of another file also sets the application's paths of the log being read.
    bool OpenRedoLogFile(const std::string& path);
    void NextRedoLogBlock();
    bool PrevRedoLogBlock();
    void SetRedoPosition(std::uint64_t pos);  // also notes m_ullFilePos
    void RecomputeBlockOffset();
    RedoCursorState SaveRedoCursor() const;
    void RestoreRedoCursor(const RedoCursorState& state);
    bool SwitchRedoLogFile(const std::string& path, bool toEnd);
    const RedoLogBlocks* RedoBlocksOfLog();
    int RedoFileNumber() const;
    std::int64_t RedoBlockOrder();
    bool OpenRedoBlockFile(int file);
    bool PlaceRedoCursorOnBlock(const RedoBlockPlace& block, bool atEnd);
    // Puts the cursor on the undo-insert record of a filed row operation (entry index of the table's
    // per-operation arrays), in its ib_logfileN of the log folder of ReadContext() (told to its report of the
    // file in use), with the recorded state in m_ullRecState1, m_nRecState2 and m_byRecCompressedLen: where the
    // record decoders start.
    bool SeekRedoOperation(const TableInfo& table, std::size_t index);

    // The stored form of an InnoDB compressed number: the number written as InnoDB writes it, read back as
    // one big-endian value; and its length in bytes. Table ids and undo numbers are compared in this form.
    static std::uint64_t EncodeCompressed(std::uint64_t value, std::uint8_t* length = nullptr);
    static std::uint64_t DecodeCompressed(std::uint64_t stored, std::uint8_t length);
    static std::uint8_t CompressedLength(std::uint8_t firstByte);
    // A compressed number at `i` of `s` (then `i` after it); false when `s` ends inside it.
    static bool ParseCompressed(std::string_view s, std::size_t& i, std::uint64_t& value);
    // "48 MB", or "1.50 GB" above 900 MB.
    static std::string RedoLogSizeText(std::uint64_t bytes);

    // ---- the schema reader's operations the engine's callers use ----
    // Loads the definition of a table the log names into the schema reader's current table (the one it builds);
    // the cursor is kept for the scan.
    std::string LoadRedoTableDefinition(const std::string& database, const std::string& table);
    // Files a table under its id (the first table of an id keeps it) and makes it the current one.
    void RegisterTableId(TableInfo* table, std::uint64_t tableId);
    TableInfo* FindTableByEncodedId(std::uint64_t encodedId) const;
    // Moves the table being built into the application's list; returns it (null when none is pending).
    TableInfo* AddPendingTable();
    int ReadDeleteMarkRecordHeader(std::uint16_t tag, std::uint16_t columns);
    // The redo-log name search of the .frm loader for a table whose .frm file is missing (the loader calls it
    // only when the path is not empty, the file does not exist and m_bIbdataPass is 0), in the application's
    // data folder (RedoSchemaReader.h says what it does).
    RedoNameSearch SearchRedoLogForTableName(const std::string& database, const std::string& missingFrmPath,
                                             bool recoveredPrefix,
                                             const std::function<void(const std::string&, const std::string&)>& load);

    // ---- the dictionary of the system tablespace ----
    void CollectChildPageNumbers();
    // Reads the table list of the InnoDB system tablespace at path and adds one TableInfo per user table.
    int ReadSysTablesFromIbdata(const std::string& path);
    // Every record of SYS_TABLES in the system tablespace at path (opened read-only), in index order.
    std::vector<SysTablesEntry> ListSysTablesEntries(const std::string& path);

    // ---- the record reader: re-reading a filed row operation (redo/RedoRecordReader.h) ----
    // Reads the filed operation the cursor stands on (SeekRedoOperation) for the current table m_pCurTable, whose
    // columns BuildKeyInfo has put in m_arrRedoTempCols: an insert into Reader().InsertRow() (and m_pRowValues when
    // one is allocated), an update or a delete mark into Reader().ModifyRow(). wTableTag is handed on to that path unchanged.
    void DecodeUndoInsertRecord(std::uint16_t wTableTag);
    // The steps of the insert path, each the record reader's of the same name.
    void ParseInsertUndoRecord();
    void SkipInsertRecordAddress();
    bool ReadInsertRecordAtCursor();
    void ReadRecordLengthHeader();
    void SkipInsertRecordPrefix();
    void ParseCompactInsertRecordBody();
    void DecodeRecordColumns();
    RedoValue DecodeRedoColumnValue(const tempColInfo& column, int nColumn, std::string_view stored, bool isNull,
                                    bool external);
    RedoValue DecodeRedoColumnValue(const tempColInfo& column, int nColumn, const RedoColumnType& type,
                                    std::string_view stored, bool isNull, bool external, std::string& err);
    std::string RedoValueText(const RedoValue& value);
    void ReadFollowingInsertRecords();
    static constexpr std::uint64_t kFollowingSearchLimit = RedoRecordReader::kFollowingSearchLimit;
    std::pair<int, std::uint64_t> RedoRecordPlace() const;
    // The update and delete path (undo types 14, 28 and 12), called by DecodeUndoInsertRecord.
    void ProcessDeleteMarkRecord(std::uint16_t wTableTag, std::uint16_t columns);
    void ParseUndoUpdateRecordCmpl();
    void ParseUndoUpdateRecord();
    // An insert onto a delete-marked record (undo type 13): the row put back, handed on as an inserted row.
    void ReadReinsertedRow();
    bool ParseModifyUndo(RedoModifyUndo& out, std::string& err);
    void DecodeModifyRecord();
    void ForgetRowVersions(int recordIndex);
    bool DecodeRowFields(const std::vector<RedoStoredField>& fields, std::vector<RedoValue>& out);
    // Forgets what the insert path learnt of a table's records (the per-table pass calls it for each table).
    void ResetInsertPathState();

    // Whether the filed row operation `index` of the table was undone by a rollback: its undo record is one the
    // record walk of the log's folder saw truncated off its undo page. The walk runs once per scanned log.
    bool RedoOperationRolledBack(const TableInfo& table, std::size_t index);
    // The record walk that answers for a filed operation (the one kept of its log's folder, else the whole walk),
    // and the operation's place; null when the operation names no log file of the group.
    const RedoRecordWalk* WalkOfOperation(const TableInfo& table, std::size_t index, RedoPlace& place);
    // Whether the filed row operation was read from a log block whose checksum fails (read as it stands: its row
    // may not be what the server logged); `where` then names the block.
    bool RedoOperationDamaged(const TableInfo& table, std::size_t index, std::string* where = nullptr);
    // Whether the filed row operation belongs to a transaction the log does not end and which the server rolls
    // back when it starts again (open at the log's end, or prepared with no commit in the folder's binary logs);
    // with the words that say which rule decided.
    bool RedoOperationNotCommitted(const TableInfo& table, std::size_t index, std::string* rule = nullptr);
    // Whether the binary logs of the data folder commit the transaction of this Xid (their Xid events, read once
    // per folder); false when the folder has none.
    bool BinlogCommitsXid(std::uint64_t xid);
    bool HasBinlogXids();
    // "REDUNDANT" or "COMPRESSED" when the log's dictionary rows give the table that row format, whose records
    // the row readers do not decode; "" otherwise or when the log holds no dictionary row of the table.
    std::string RedoRowFormatOf(const TableInfo& table);
    // The shapes the folder's binary logs give a table (read with their Xids).
    std::vector<RedoBinlogTableShape> BinlogTableShapes(const std::string& database, const std::string& table);
    using BinlogShapes = std::map<std::pair<std::string, std::string>, std::vector<RedoBinlogTableShape>>;
    BinlogShapes m_mapBinlogShapes;
    // The shapes the CREATE TABLE texts of the folder's binary logs (read with their Xids) and of its general log
    // (read once per log, when first asked) give a table of these names, each naming its columns.
    std::vector<RedoBinlogTableShape> DefinitionTextShapes(const std::string& database, const std::string& table);
    BinlogShapes m_mapBinlogCreateShapes;
    BinlogShapes m_mapGeneralCreateShapes;
    std::string m_strGeneralShapesLog;  // the general log they were read from ("" none read)
    // The whole record walk of a folder (walked again when only its rollbacks were kept).
    const RedoRecordWalk& RecordWalkOfLog();
    const RedoRecordWalk& RecordWalkOf(const std::string& folder);
    // Files the row operations of known tables that the undo record scan passed over, from the record walk of
    // the log's folder, in log order; counts per table, in the log pane, those no row reader rebuilds. The walk
    // is then kept without its undo records, which nothing reads after the filing.
    void FileWalkedUndoRecords(const std::string& firstRedoLog);
    // One line per log file cut short or with blocks whose checksum fails, one for blocks missing in between;
    // each counted as passed over for the scan's closing message.
    void LogDamagedLogFiles(const RedoRecordWalk& walk);
    std::shared_ptr<const RedoRecordWalk> m_pRecordWalk;
    std::string m_strRecordWalkFolder;
    // How tables' generations ended in the log (dropped or truncated), by table id: the filing's findings.
    std::map<std::uint64_t, RedoTableEnd> m_mapRedoTableEnds;
    // The tables a copying ALTER TABLE built, by id: where the ALTER ended the table it replaced (its operations
    // before that place are the ALTER's copy of the old rows).
    std::map<std::uint64_t, RedoPlace> m_mapAlterCopyEnds;
    std::map<std::uint64_t, std::uint64_t> m_mapWalkedOperations;  // the filing's count per table id
    bool m_bWalkFiled = false;                                      // the filing ran to its end this scan
    std::set<std::uint64_t> m_setBinlogXids;
    std::string m_strBinlogXidsFolder;  // the folder they were read for
    bool m_bBinlogXidsRead = false;
    bool m_bBinlogFound = false;        // a binary log was read
    bool m_bRecordWalkWhole = false;  // m_pRecordWalk still holds its undo records

    // ---- the cursor's fields ----
    // The cursor tells the engine of the log file it moves into: the report of ReadContext(), the row stamp order.
    struct CursorOwner final : RedoCursorHost {
        explicit CursorOwner(EngineRedoPart& part) : m_part(part) {}
        void LogFileInUse(const std::string& path) override;
        void LogFileRestarted() override;
        EngineRedoPart& m_part;
    };
    CursorOwner m_cursorOwner{*this};
    RedoLogCursor m_redoCursor;

    // ---- the schema reader: the schema scan, the undo record scan and the name records ----
    // It asks the engine, through its owner, for the tables, the definitions, the log pane and the progress.
    struct SchemaOwner final : RedoSchemaHost {
        explicit SchemaOwner(EngineRedoPart& part) : m_part(part) {}
        bool Stopped() const override;
        std::vector<std::unique_ptr<TableInfo>>& Tables() override;
        void MatchedTable(TableInfo* table) override;
        std::string LoadTableDefinition(TableInfo* into, const std::string& database, const std::string& table) override;
        void DictionaryDefinitionLoaded(TableInfo& table) override;
        void Log(const std::string& line) override;
        void ProgressBegin(std::uint64_t range) override;
        void ProgressStep() override;
        void ProgressFinish() override;
        std::string RedoLogPath() const override;
        void DroppedTableNamed(const std::string& table) override;
        std::vector<RedoBinlogTableShape> BinlogTableShapes(const std::string& database,
                                                            const std::string& table) override {
            return m_part.BinlogTableShapes(database, table);
        }
        std::vector<RedoBinlogTableShape> DefinitionTextShapes(const std::string& database,
                                                               const std::string& table) override {
            return m_part.DefinitionTextShapes(database, table);
        }
        std::string DefinitionFileProblem(const std::string& database, const std::string& table) override;
        void ScanStarting() override;
        void ScanOpened(const std::string& path, std::uint64_t bytes) override;
        void SelectLogFile(const std::string& path) override;
        void PassCounted(const RedoScanCounts& counts, bool firstPass) override;
        bool ReadIbdataTables() override;
        void FileWalkedUndoRecords(const std::string& firstRedoLog) override;
        std::optional<std::uint64_t> WalkedOperationsOf(std::uint64_t tableId) const override {
            if (!m_part.m_bWalkFiled) return std::nullopt;
            const auto n = m_part.m_mapWalkedOperations.find(tableId);
            return n != m_part.m_mapWalkedOperations.end() ? n->second : 0;
        }
        void ScanFinished() override;
        EngineRedoPart& m_part;
    };
    SchemaOwner m_schemaOwner{*this};
    // What the scan reads with and reports to: the engine's own (filled once when the engine is made), or while a
    // scan of a caller's own runs, the one it was handed.
    RedoScanContext m_scanContext;
    const RedoScanContext* m_pRunScanContext = nullptr;
    const RedoScanContext& ScanContext() const { return m_pRunScanContext ? *m_pRunScanContext : m_scanContext; }
    RedoSchemaReader m_schemaReader{m_redoCursor, m_schemaOwner};
    // The scan's counts of filed row operations are m_schemaReader.Counts() (the walk's filing adds to them).

    // The record reader reads through the cursor and asks its owner for the table, the run and the row's holder:
    // the owner answers from the context a redo pass hands it while the pass lives, else from the engine's own.
    struct RecordOwner final : RedoRecordHost {
        explicit RecordOwner(EngineRedoPart& part) : m_part(part) {}
        TableInfo* RecordTable() override;
        const std::vector<tempColInfo>& RecordColumns() override;
        std::string LogFilePath() override;
        std::string DataFolderPath() override;
        const std::atomic<int>* StopFlag() override;
        bool ServerIsMySql8() override;
        bool Saving() override;
        bool SavingToServer() override;
        RowValues* RowHolder() override;
        std::span<std::uint8_t> NullFlags() override;
        std::vector<std::string>& DeletedKeyTexts() override;
        std::vector<std::string>& UpdatedKeyTexts() override;
        void TableDropped(const std::string& name) override;
        void ClearRecordBuffers() override;
        void Log(const std::string& line) override;
        const RedoRecordPrefixes* RecordPrefixes() override;
        EngineRedoPart& m_part;
    };
    RecordOwner m_recordOwner{*this};
    // What the record reader reads with: the engine's own fields (filled once when the engine is made), or while
    // a redo pass runs, the context that pass hands it.
    RedoReadContext m_readContext;
    const RedoReadContext* m_pPassReadContext = nullptr;
    const RedoReadContext& ReadContext() const { return m_pPassReadContext ? *m_pPassReadContext : m_readContext; }
    RedoRecordReader m_recordReader{m_redoCursor, m_recordOwner};
    // The record reader's outcome and state, through its own accessors.
    RedoRecordReader& Reader() { return m_recordReader; }
    const RedoRecordReader& Reader() const { return m_recordReader; }
    int m_nRecHeapNo = 0;
    std::uint64_t m_ullRecState1 = 0;
    int m_nRecState2 = 0;
    std::uint8_t m_byRecCompressedLen = 0;
    std::vector<std::string> m_arrDroppedTableNames;  // the names of dropped tables the log's dictionary records give
    ThrottledProgress m_redoProgress;
    // The loader the scan calls for each table it names: the .frm loader unless replaced (a test's loader).
    std::function<std::string(const std::string&, const std::string&)> m_fnLoadTableDefinition;

    // ---- the dictionary of the system tablespace ----
    std::vector<std::uint64_t> m_arrLevelPages;
    std::vector<std::uint64_t> m_arrChildPages;
    std::uint64_t m_ullDictPageCount = 0;  // pages in the open dictionary file
    std::set<std::uint64_t> m_setVisitedDictPages;  // pages a walk has read, so that a damaged tree cannot loop

    // The parts the scan and the readers read with beside this one: the shared context (the log and dictionary
    // files, the current table, the row's holder, the working folder) and the table definitions (the .frm loader,
    // the key order). Linked once, when the parts are made (LinkRedoReaders, app/redo/RedoReaderParts.h).
    EngineCorePart* m_pCore = nullptr;
    EngineSchemaPart* m_pSchema = nullptr;

    EngineRedoPart();
    ~EngineRedoPart();
};

}  // namespace velquor

// The engine's redo part: the members and operations that live in redo/.
//
// The redo cursor is a RedoLogCursor (redo/RedoLogCursor.h) the part holds; its operations below forward to it,
// and the readers reach its state by the names of the fields below, which refer to the cursor's own.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "redo/RedoExternalValues.h"
#include "redo/RedoInsertRecord.h"
#include "redo/RedoLogBlocks.h"
#include "redo/RedoLogCursor.h"
#include "redo/RedoRecordWalk.h"
#include "redo/RedoSchemaReader.h"
#include "redo/RedoUpdateRecord.h"
#include "schema/SysTables.h"
#include "schema/TableInfo.h"

namespace velquor {

class CRecoveryEngine;
struct TableInfo;
struct RedoDictRows;

// Sends WM_PROGRESS_UPDATE steps at most a few dozen times a second, however much work is reported.
class ThrottledProgress {
public:
    void Begin(CRecoveryEngine& engine, std::uint64_t range);
    void Step(std::uint64_t units = 1);
    void Finish();

private:
    CRecoveryEngine* m_engine = nullptr;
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
    // Scans the redo logs of the selection for table definitions and row operations (fills
    // CVelquorApp::m_arrTables and every table's per-operation arrays).
    void ScanRedoLogForSchema(const std::string& firstRedoLog);

    // ---- the cursor ----
    // The cursor reads the engine's log file (the engine binds it once, when it is made).
    void BindRedoCursor(ReadOnlyFile& file, std::uint64_t& filePos);
    // The cursor's operations, each the one of m_redoCursor of the same name (RedoLogCursor.h says what they do);
    // the cursor's opening of another file also sets the application's paths of the log being read.
    bool OpenRedoLogFile(const std::string& path);
    void NextRedoLogBlock();
    bool PrevRedoLogBlock();
    void SkipRedoByte();
    void UnreadRedoByte();
    void SkipThreeRedoBytes();
    void SkipFourRedoBytes();
    void SkipEightRedoBytes();
    void SkipFourRedoBytesUncounted();
    void SkipFlaggedRedoField();
    std::uint8_t ReadRedoByte();
    std::uint64_t ReadRedoField(int width, bool counted);
    void SkipRedoBytes(int width, bool counted);
    void UnreadRedoBytes(int width, bool counted);
    std::string ReadRedoText(int width);
    std::string ReadRedoBytes(int width, bool counted);
    bool RedoBytesLeft() const { return m_ullBlockBytesLeft > 0; }
    void CountedRedoStep();
    std::uint8_t ConsumeRedoByte();
    std::uint8_t ConsumeRedoByteCounted();
    void StepIfUsedUp(bool counted);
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
    // per-operation arrays), in ib_logfile0 or ib_logfile1 of the folder of CVelquorApp::m_strLogFile, with the
    // recorded state in m_ullRecState1, m_nRecState2 and m_byRecCompressedLen: where the record decoders start.
    bool SeekRedoOperation(const TableInfo& table, std::size_t index);

    // The stored form of an InnoDB compressed number: the number written as InnoDB writes it, read back as
    // one big-endian value; and its length in bytes. Table ids and undo numbers are compared in this form.
    static std::uint64_t EncodeCompressed(std::uint64_t value, std::uint8_t* length = nullptr);
    static std::uint64_t DecodeCompressed(std::uint64_t stored, std::uint8_t length);
    static std::uint8_t CompressedLength(std::uint8_t firstByte);
    // A compressed number at `i` of `s` (then `i` after it); false when `s` ends inside it.
    static bool ParseCompressed(std::string_view s, std::size_t& i, std::uint64_t& value);
    // A compressed number read through the cursor (its first byte in `firstByte` when asked).
    std::uint64_t ReadRedoCompressed(std::uint8_t* firstByte = nullptr);
    // "48 MB", or "1.50 GB" above 900 MB.
    static std::string RedoLogSizeText(std::uint64_t bytes);

    // ---- the schema reader's operations the engine's callers use ----
    // Loads the definition of a table the log names into m_pCurTable; the cursor is kept for the scan.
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

    // ---- the insert path: re-reading a filed row operation ----
    // Reads the filed operation the cursor stands on (SeekRedoOperation) for the current table m_pCurTable, whose
    // columns BuildKeyInfo has put in m_arrRedoTempCols. An insert (undo type 11) of the table goes on to its
    // insert record and decodes the row into m_insertRow (and m_pRowValues when one is allocated); an update or a
    // delete mark goes to the update and delete path when the table's first filed operation is an insert.
    // wTableTag is handed on to that path unchanged.
    void DecodeUndoInsertRecord(std::uint16_t wTableTag);
    // The key fields of the insert undo record into the key stores; then the record that follows: a compact
    // insert record goes to SkipInsertRecordAddress; anything else, or an insert record that is not the row's
    // (another index's, another row's), to ReadFollowingInsertRecords.
    void ParseInsertUndoRecord();
    // With the cursor just after a compact insert record's type byte (m_insertRecord.m_byType): its space id and
    // page number, then ReadRecordLengthHeader.
    void SkipInsertRecordAddress();
    // For the readers of the records that follow an undo record: with the cursor on a record's type byte and the
    // insert undo record read (m_insertUndo), reads that record as the row's insert record when it is a compact
    // insert record. True when the row is decoded (m_insertRow); false, with the cursor after the type byte and
    // m_insertRow.m_strError set, when it is not the row's record. Nothing is bound for a record not taken.
    bool ReadInsertRecordAtCursor();
    // The index description: the number of fields and of unique fields (which must be the undo record's key
    // fields), each field's length and NOT NULL flag; then SkipInsertRecordPrefix.
    void ReadRecordLengthHeader();
    // The cursor record's offset, the length of the logged end of the record and, when written, the info bits,
    // the header size and the mismatch index; then ParseCompactInsertRecordBody.
    void SkipInsertRecordPrefix();
    // Reads the logged end of the record, rebuilds the whole record and calls DecodeRecordColumns.
    void ParseCompactInsertRecordBody();
    // Cuts the rebuilt record (m_recordImage) into its fields by its null flags and lengths, checks them against
    // the table's definition and the undo record's key, and decodes every column.
    void DecodeRecordColumns();
    // One column's value from its stored bytes: the NULL rule, the type's decoder, and while saving the update
    // value placement and the save form (binary and text values bound as parameters of m_pCommand when saving
    // into a server). nColumn: its position in m_arrRedoTempCols.
    RedoValue DecodeRedoColumnValue(const tempColInfo& column, int nColumn, std::string_view stored, bool isNull,
                                    bool external);
    // The same with the column's decoder chosen (ClassifyRedoColumn); err says why the bytes are not a value.
    RedoValue DecodeRedoColumnValue(const tempColInfo& column, int nColumn, const RedoColumnType& type,
                                    std::string_view stored, bool isNull, bool external, std::string& err);
    // The whole bytes of an externally stored field (its local part and reference in `stored`) from the BLOB
    // pages the log holds; false when they are not in the log. Counts the record's external fields, so that a
    // record logged with zero references (m_ullExternalPageKey set) takes the chains written after it in turn.
    bool RebuildExternalField(std::string_view stored, std::string& out);
    // The BLOB chains of the folder's log files, read on first use (again when the files change).
    const RedoBlobIndex& RedoBlobs();
    // The value's text for the current output: the display text, the export files' form, or the statement's.
    std::string RedoValueText(const RedoValue& value) const;
    // The search for the insert record when it does not follow its undo record (a page split, or another
    // mini-transaction, lies between them): called with the cursor on the record that follows the undo record.
    // It walks on, one byte position at a time, up to the table's next filed operation of the same transaction
    // (OperationAtCursorOfThisTransaction; another transaction's is passed over), at most
    // kFollowingSearchLimit payload bytes with the stop flag polled, and reads the first compact insert record there
    // that is the row's (see RedoFollowingRecords.cpp); the cursor is then after it. When none is, m_insertRow
    // says why and the cursor is back where the search began.
    void ReadFollowingInsertRecords();
    static constexpr std::uint64_t kFollowingSearchLimit = 1ull << 20;
    // Whether the filed operation whose record the cursor stands on is of the transaction of the undo record read
    // (m_insertUndo): its undo record lies in the same undo page or carries the next undo number (true too for
    // what is not an undo-insert record); the cursor is left where it is.
    bool OperationAtCursorOfThisTransaction();
    // Where the type byte of the record at the cursor lies: the log file's digit and the offset in it.
    std::pair<int, std::uint64_t> RedoRecordPlace() const;
    // The insert records the row readers have taken, by place, with the filed operation that took each: a record
    // is the row of one operation only (read again for that operation, it is still its row).
    bool InsertRecordTakenByOther(const std::pair<int, std::uint64_t>& place) const;
    void TakeInsertRecord(const std::pair<int, std::uint64_t>& place);
    // The update and delete path (undo types 14, 28 and 12), called by DecodeUndoInsertRecord.
    void ProcessDeleteMarkRecord(std::uint16_t wTableTag, std::uint16_t columns);
    void ParseUndoUpdateRecordCmpl();
    void ParseUndoUpdateRecord();
    // An insert onto a delete-marked record (undo type 13, app/EngineRedo.cpp): the row put back, read as the
    // update of the deleted version it is on the page, handed on as an inserted row (m_insertRow and the holder).
    void ReadReinsertedRow();
    // ---- the update and delete path (RedoUpdatePath.cpp) ----
    // A version of a row: the clustered index fields the row had after operation m_nRecordIndex (its insert, an
    // update), or its delete mark; with the record's image when the log gave the whole record.
    struct RowVersion {
        int m_nRecordIndex = -1;
        bool m_bDeleted = false;
        std::vector<RedoStoredField> m_arrFields;
        RedoRecordImage m_image;
    };
    // Cuts m_insertUndo as a modify undo record (types 12, 13 and 14).
    bool ParseModifyUndo(RedoModifyUndo& out, std::string& err);
    // The update or delete mark of m_insertUndo, with the cursor after its undo-insert record: its key, its page
    // change and the row before and after, into m_modifyRow; then TakeModifyRow hands them to the builder.
    void DecodeModifyRecord();
    void TakeModifyRow();
    // The first page change of the row after the cursor (see RedoUpdatePath.cpp); the cursor is left behind the
    // bytes searched.
    bool FindPageChange(RedoPageChange& out);
    bool ParsePageChangeAt(std::string_view window, std::size_t at, RedoPageChange& out);
    void IndexRowVersions();
    void FileRowVersion(const std::string& key, RowVersion version);
    // Operation `recordIndex` was undone by a rollback: the versions it gave its row are dropped, and none is
    // filed for it later.
    void ForgetRowVersions(int recordIndex);
    // The row's last version before operation `before` (none when it was deleted since); pastDelete: the last
    // version it had before its delete, which the page still holds as the delete-marked record.
    const RowVersion* LatestRowVersion(const std::string& key, int before, bool pastDelete = false) const;
    std::vector<std::string> ModifyKeyTexts(const std::vector<std::string>& fields) const;
    // A key field's text as both paths render it: a string key's text, a number in lower-case hexadecimal.
    std::string RedoKeyText(const tempColInfo* column, const std::string& field) const;
    bool DecodeRowFields(const std::vector<RedoStoredField>& fields, std::vector<RedoValue>& out);
    bool DecodeOneField(std::size_t column, const RedoStoredField& field, RedoValue& out);
    // The old values of the undo record's changed columns into row.m_arrOldValues; columnOf: a field's column or -1.
    void DecodeOldValues(RedoModifyRow& row, const std::function<int(std::uint32_t)>& columnOf);
    RedoColumnType RedoColumnTypeOf(std::size_t column);
    void ResetUpdatePathState();
    RedoModifyUndo m_modifyUndo;
    RedoModifyRow m_modifyRow;  // the outcome of the last update or delete mark read
    std::map<std::string, std::vector<RowVersion>> m_mapRowVersions;  // by key, in operation order
    std::set<int> m_setUndoneRecords;                 // the operations a rollback undid
    std::size_t m_nImagesIndexed = 0;                 // m_arrRecordImages filed as versions so far
    std::vector<RedoIndexField> m_arrClusteredIndex;  // the table's clustered index, as its page changes describe it
    const RowVersion* m_pBeforeVersion = nullptr;     // while a page change is looked for
    RedoRecordImage m_newVersionImage;
    int m_nModifyRowsDecoded = 0;
    int m_nModifyRowsNotRead = 0;
    std::string m_strModifyFirstNotRead;

    // Whether the filed row operation `index` of the table was undone by a rollback: its undo record is one the
    // record walk of the log's folder saw truncated off its undo page. The walk runs once per scanned log.
    bool RedoOperationRolledBack(const TableInfo& table, std::size_t index);
    // Adds `step` (1 when filed, -1 when taken out) to the scan's insert, update or delete count of an
    // operation of this undo type byte.
    void CountRedoOperation(int type, int step);
    const RedoRecordWalk& RecordWalkOfLog();
    const RedoRecordWalk& RecordWalkOf(const std::string& folder);
    // Files the row operations of known tables that the undo record scan passed over, from the record walk of
    // the log's folder, in log order; counts per table, in the log pane, those no row reader rebuilds.
    void FileWalkedUndoRecords(const std::string& firstRedoLog);
    std::shared_ptr<const RedoRecordWalk> m_pRecordWalk;
    std::string m_strRecordWalkFolder;

    // Forgets what the insert path learnt of a table's records (the per-table pass calls it for each table).
    void ResetInsertPathState();
    // Whether the table's first filed operation is an insert (its undo type byte read from its log file).
    bool FirstRedoOperationIsInsert(const TableInfo& table);

    // ---- the insert path's fields ----
    RedoInsertUndo m_insertUndo;      // the undo record being read
    RedoCompactInsert m_insertRecord;  // its insert record
    RedoRecordImage m_recordImage;    // the record rebuilt
    RedoInsertRow m_insertRow;        // the outcome of the last operation read
    int m_nRecordIndex = 0;           // the operation's index in the table's filed order
    int m_bNewTransaction = 0;
    int m_bApplyUpdValues = 0;
    int m_bSeenUndoType28 = 0;
    int m_bKeepPrevVarLens = 0;
    int m_bRecordPass = 0;       // one selected operation is read again (not the pass over all of a table's)
    int m_bMultiRecUndo = 0;     // the undo-insert record was not alone in its mini-transaction (0x14)
    int m_bRecHeaderRead = 0;
    int m_bUndoInsertSeen = 0;
    std::uint64_t m_ullUndoNo = 0;
    std::uint64_t m_ullPrevUndoNo = 0;
    std::uint64_t m_ullRollPtr = 0;
    std::uint64_t m_ullTrxIdOfRow = 0;
    std::uint8_t m_byInsertRecType = 0;  // the first byte of the insert record's space id
    int m_nNullBitmapBytes = 0;
    int m_nKeyFieldCount = 0;
    // The key stores of the insert undo record, against which the readers of following records recognise the
    // inserted row: one entry per key field in key order (texts for the string and binary kinds, numbers for the
    // others), some of them growing per record until the per-table pass empties them.
    std::uint8_t m_byRecFieldCount = 0;
    std::vector<std::uint8_t> m_arrInsKeyLens;
    std::vector<std::uint8_t> m_arrKeyColOrdinals;
    std::vector<std::uint8_t> m_arrInsStrKeyLens;
    std::vector<std::uint8_t> m_arrInsNumKeyLens;
    int m_nKeyValueLen = 0;
    std::vector<int> m_arrKeyValueLens;
    std::string m_strKeyText;
    std::vector<std::string> m_lstInsKeyTexts;
    std::uint64_t m_ullKeyValue = 0;
    std::vector<std::uint64_t> m_lstInsKeyValues;
    std::vector<std::uint64_t> m_arrUndoKeyValues;
    std::vector<std::uint8_t> m_arrKeyValueBytes;
    std::vector<std::uint64_t> m_arrUndoKeyNumbers;
    std::vector<std::string> m_arrUndoKeyTexts;
    std::vector<std::string> m_arrUndoKeyValueTexts;
    std::vector<std::string> m_arrRowKeyTexts;  // the row's key texts (hexadecimal for numbers), per record
    std::vector<std::string> m_arrRowOpKinds;   // "Update" for an update of a table whose first operation is an insert
    // The update vector the update path hands in while it has an updated row's insert read again.
    std::vector<int> m_arrUpdFieldNos;
    int m_nUpdFieldIndex = 0;
    int m_nUpdFieldsMatched = 0;
    int m_nUpdFieldsLeft = 0;
    int m_nCurUpdFieldNo = 0;
    int m_nUpdValuesLeft = 0;
    std::vector<std::string> m_arrUpdValueTexts;
    int m_bValueAsLiteral = 0;  // the byte value being finished is empty: a quoted empty literal, no parameter
    // The following-record search: while it probes a record, the undo page its DB_ROLL_PTR must name (-1: the
    // record at the undo record, which is taken by its key alone); set by the body reader once a record is known
    // to be the row's (its index, status, key and roll pointer), whether it then decodes or not.
    std::int64_t m_nFollowUndoPage = -1;
    bool m_bRowRecordIdentified = false;
    std::map<std::pair<int, std::uint64_t>, int> m_mapTakenInsertRecords;
    // The records rebuilt so far for the current table, to rebuild the records inserted after them.
    std::vector<RedoRecordImage> m_arrRecordImages;
    std::map<std::pair<std::uint64_t, int>, std::size_t> m_mapImageByOrigin;  // (page, offset) -> image
    std::map<std::uint64_t, std::size_t> m_mapUnplacedImage;  // page -> the last image whose offset is not known
    std::map<int, std::size_t> m_mapImageByRecord;            // operation index -> image

    // ---- externally stored values ----
    std::shared_ptr<const RedoBlobIndex> m_pRedoBlobIndex;
    std::string m_strRedoBlobIndexKey;        // the files it was read from: paths, sizes and times
    std::uint64_t m_ullExternalPageKey = 0;   // the index page of the inserted record being decoded (0: none)
    RedoLogSpot m_externalRecordSpot;         // where the log holds that record
    std::size_t m_nExternalFieldsSeen = 0;    // its external fields decoded so far

    // ---- the cursor's fields ----
    // The cursor tells the engine of the log file it moves into: the application's paths, the row stamp order.
    struct CursorOwner final : RedoCursorHost {
        explicit CursorOwner(EngineRedoPart& part) : m_part(part) {}
        void LogFileInUse(const std::string& path) override;
        void LogFileRestarted() override;
        EngineRedoPart& m_part;
    };
    CursorOwner m_cursorOwner{*this};
    RedoLogCursor m_redoCursor;
    std::uint64_t& m_ullBlockBase = m_redoCursor.m_ullBlockBase;
    std::uint64_t& m_ullBlockCount = m_redoCursor.m_ullBlockCount;
    std::uint64_t& m_ullEndPos = m_redoCursor.m_ullEndPos;
    int& m_nBlockIndex = m_redoCursor.m_nBlockIndex;
    int& m_nBlockSteps = m_redoCursor.m_nBlockSteps;
    std::uint64_t& m_ullBlockOrigin = m_redoCursor.m_ullBlockOrigin;
    std::uint64_t& m_ullStepPos = m_redoCursor.m_ullStepPos;
    std::int64_t& m_ullBlockOffset = m_redoCursor.m_ullBlockOffset;
    std::int64_t& m_ullBlockBytesLeft = m_redoCursor.m_ullBlockBytesLeft;
    std::int64_t& m_ullBlockRoom = m_redoCursor.m_ullBlockRoom;
    int& m_nSplitBytes = m_redoCursor.m_nSplitBytes;
    int& m_nLogSwitches = m_redoCursor.m_nLogSwitches;
    std::string& m_strLogSuffix = m_redoCursor.m_strLogSuffix;
    int& m_nRedoFileOrdinal = m_redoCursor.m_nRedoFileOrdinal;
    bool& m_bRedoStreamEnd = m_redoCursor.m_bRedoStreamEnd;
    std::shared_ptr<RedoLogBlocks>& m_pRedoBlocks = m_redoCursor.m_pRedoBlocks;
    std::string& m_strRedoBlocksFolder = m_redoCursor.m_strRedoBlocksFolder;
    std::string& m_strRedoBlocksKey = m_redoCursor.m_strRedoBlocksKey;
    std::int64_t& m_nBlockFloor = m_redoCursor.m_nBlockFloor;

    // ---- the schema reader: the schema scan, the undo record scan and the name records ----
    // It asks the engine, through its owner, for the tables, the definitions, the log pane and the progress.
    struct SchemaOwner final : RedoSchemaHost {
        explicit SchemaOwner(EngineRedoPart& part) : m_part(part) {}
        bool Stopped() const override;
        std::vector<std::unique_ptr<TableInfo>>& Tables() override;
        TableInfo* CurrentTable() const override;
        void SetCurrentTable(TableInfo* table) override;
        void MatchedTable(TableInfo* table) override;
        std::string LoadTableDefinition(const std::string& database, const std::string& table) override;
        void DictionaryDefinitionLoaded(TableInfo& table) override;
        bool IbdataPass() const override;
        void SetIbdataPass(bool on) override;
        void SetFrmMissing(bool missing) override;
        void Log(const std::string& line) override;
        void ProgressBegin(std::uint64_t range) override;
        void ProgressStep() override;
        void ProgressFinish() override;
        std::string RedoLogPath() const override;
        void DroppedTableNamed(const std::string& table) override;
        void ScanStarting() override;
        void ScanOpened(const std::string& path, std::uint64_t bytes) override;
        void SelectLogFile(const std::string& path) override;
        void PassCounted(const RedoScanCounts& counts, bool firstPass) override;
        bool ReadIbdataTables() override;
        void FileWalkedUndoRecords(const std::string& firstRedoLog) override;
        void ScanFinished() override;
        EngineRedoPart& m_part;
    };
    SchemaOwner m_schemaOwner{*this};
    RedoSchemaReader m_schemaReader{m_redoCursor, m_schemaOwner};
    // The scan's counts of filed row operations (the walk's filing adds to them).
    int& m_nRedoInsertOps = m_schemaReader.Counts().inserts;
    int& m_nRedoDeleteOps = m_schemaReader.Counts().deletes;
    int& m_nRedoUpdateOps = m_schemaReader.Counts().updates;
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

    EngineRedoPart();
    ~EngineRedoPart();
};

}  // namespace velquor

// The redo record reader: a filed row operation read again from the place the redo cursor was put on, from its
// undo-insert record on (through windows of the log's stream of record bytes) to the row it inserted, updated or delete-marked (RedoInsertRecord.h and RedoUpdateRecord.h describe the
// records). The reader keeps what it learns of the current table's records between operations (the records
// rebuilt, the row versions, the insert records taken, the key stores) and hands the rows on through its host.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FlatHashMap.h"
#include "platform/Odbc.h"
#include "redo/RedoExternalValues.h"
#include "redo/RedoInsertRecord.h"
#include "redo/RedoLogCursor.h"
#include "redo/RedoOperation.h"
#include "redo/RedoPageModel.h"
#include "redo/RedoRecordImages.h"
#include "redo/RedoRecordWalk.h"
#include "redo/RedoRowValues.h"
#include "redo/RedoStreamWindow.h"
#include "redo/RedoUpdateRecord.h"
#include "schema/TableInfo.h"

namespace velquor {

// Where an insert record lies (the log file's number, the offset in it) as the taken-records map keys it: twelve
// bytes on four-byte alignment, so that an entry with its operation takes sixteen bytes, not twenty-four.
#pragma pack(push, 4)
struct RedoTakenPlace {
    int first = 0;
    std::uint64_t second = 0;
    RedoTakenPlace() = default;
    RedoTakenPlace(int file, std::uint64_t offset) : first(file), second(offset) {}
    RedoTakenPlace(const std::pair<int, std::uint64_t>& p) : first(p.first), second(p.second) {}  // NOLINT
    bool operator==(const RedoTakenPlace& o) const { return first == o.first && second == o.second; }
};
#pragma pack(pop)
static_assert(sizeof(std::pair<RedoTakenPlace, int>) == 16);

struct RedoTakenPlaceHash {
    std::uint64_t operator()(const RedoTakenPlace& k) const {
        // The packed fields are copied out first: a reference to them would be misaligned.
        const int file = k.first;
        const std::uint64_t offset = k.second;
        return FlatKeyHash()(std::pair<int, std::uint64_t>(file, offset));
    }
};

// What the record reader needs of the run that uses it.
class RedoRecordHost {
public:
    // The table whose filed operations are read, and its columns as the key layout orders them (key columns first).
    virtual TableInfo* RecordTable() = 0;
    virtual const std::vector<tempColInfo>& RecordColumns() = 0;
    // The log file the run reads (its folder holds ib_logfile0, ib_logfile1, ...) and the data folder, where the
    // logs are looked for when that path names no folder.
    virtual std::string LogFilePath() = 0;
    virtual std::string DataFolderPath() = 0;
    virtual const std::atomic<int>* StopFlag() = 0;
    virtual bool ServerIsMySql8() = 0;
    // Whether the run saves the rows, and whether into a server (whose values then go as parameters).
    virtual bool Saving() = 0;
    virtual bool SavingToServer() = 0;
    // Where the rows go: the value texts of the row being read (null when nobody collects them), the null flags
    // of its columns by their ordinals, the key texts of the rows deleted and of the row updated.
    virtual RowValues* RowHolder() = 0;
    virtual std::span<std::uint8_t> NullFlags() = 0;
    virtual std::vector<std::string>& DeletedKeyTexts() = 0;
    virtual std::vector<std::string>& UpdatedKeyTexts() = 0;
    // A SYS_TABLES row was delete-marked: the table of this name was dropped.
    virtual void TableDropped(const std::string& name) = 0;
    virtual void ClearRecordBuffers() = 0;
    virtual void Log(const std::string& line) = 0;
    // The leading bytes of the log's insert records that are tails of the record before them, as the record walk
    // of the log rebuilt their pages (null when there is none).
    virtual const RedoRecordPrefixes* RecordPrefixes() = 0;

protected:
    ~RedoRecordHost() = default;
};

class RedoRecordReader {
public:
    RedoRecordReader(RedoLogCursor& cursor, RedoRecordHost& host) : m_cursor(cursor), m_host(host) {}
    RedoRecordReader(const RedoRecordReader&) = delete;
    RedoRecordReader& operator=(const RedoRecordReader&) = delete;

    // Reads the filed operation at `place` for the host's table (the cursor is put there, the log file opened in
    // the host's log folder) and answers it whole. What the reader keeps across operations (the records rebuilt,
    // the row versions, the insert records taken) stays inside it; operations are read in the table's filed order.
    RedoOperation ReadOperation(const RedoOperationPlace& place);
    // The operation just read (DecodeUndoInsertRecord) as one value.
    RedoOperation LastOperation() const;

    // Reads the filed operation the cursor stands on for the host's table. An insert (undo type 11) of the table
    // goes on to its insert record and decodes the row into InsertRow() (and the host's row holder); an update, a
    // delete mark or an insert onto a delete-marked record goes to the update and delete path (ModifyRow()).
    void DecodeUndoInsertRecord(std::uint16_t wTableTag);
    // With the reader on a record's type byte and the insert undo record read, reads that record as the row's
    // insert record when it is a compact insert record. True when the row is decoded; false, with the reader
    // after the type byte and the error set, when it is not the row's record.
    bool ReadInsertRecordAtCursor();
    // Forgets what was learnt of a table's records (the per-table pass calls it for each table).
    void ResetInsertPathState();
    // Whether the table's first filed operation is an insert (its undo type byte read from its log file).
    bool FirstRedoOperationIsInsert(const TableInfo& table);
    // Cuts the undo record read as a modify undo record (types 12, 13 and 14).
    bool ParseModifyUndo(RedoModifyUndo& out, std::string& err);
    // The update or delete mark of the undo record read, with the reader after it, into ModifyRow().
    void DecodeModifyRecord();
    // An insert onto a delete-marked record (undo type 13): the row put back, handed on as an inserted row.
    void ReadReinsertedRow();
    // Operation `recordIndex` was undone by a rollback: the versions it gave its row are dropped.
    void ForgetRowVersions(int recordIndex);
    // The clustered index fields of a whole row decoded as the table's columns.
    bool DecodeRowFields(const std::vector<RedoStoredField>& fields, std::vector<RedoValue>& out);
    // One column's value from its stored bytes: the NULL rule, the type's decoder, and while saving the update
    // value placement and the save form (into a server, a parameter carried with its bytes).
    RedoValue DecodeRedoColumnValue(const tempColInfo& column, int nColumn, std::string_view stored, bool isNull,
                                    bool external);
    RedoValue DecodeRedoColumnValue(const tempColInfo& column, int nColumn, const RedoColumnType& type,
                                    std::string_view stored, bool isNull, bool external, std::string& err);
    // The value's text for the current output: the display text, the export files' form, or the statement's.
    std::string RedoValueText(const RedoValue& value);
    // The whole bytes of an externally stored field from the BLOB pages the log holds; false when not in the log.
    bool RebuildExternalField(std::string_view stored, std::string& out);
    // The record about to be decoded: its fields' stored lengths, and the order the columns' decoders read them.
    void SetExternalFields(const std::vector<RedoFieldExtent>& fields, const std::vector<std::size_t>& order);
    static void StampRebuiltRefs(std::vector<RedoStoredField>& fields,
                                 const std::vector<std::pair<std::size_t, std::string>>& refs);
    // How many bytes of the stream after an undo record at `from` are searched for the row's page change.
    std::uint64_t PageChangeWindow(std::uint64_t from);
    // The BLOB chains of the folder's log files, read on first use (again when the files change).
    const RedoBlobIndex& RedoBlobs();
    // Where the type byte of the record the reader stands on lies: the log file's number and the offset in it.
    std::pair<int, std::uint64_t> RedoRecordPlace() const;

    // The steps of the insert path (DecodeUndoInsertRecord runs them in this order), and the search for insert
    // records that do not follow their undo record.
    void ParseInsertUndoRecord();
    void SkipInsertRecordAddress();
    void ReadRecordLengthHeader();
    void SkipInsertRecordPrefix();
    void ParseCompactInsertRecordBody();
    void DecodeRecordColumns();
    void ReadFollowingInsertRecords();
    // The steps of the update and delete path (undo types 14, 28 and 12).
    void ProcessDeleteMarkRecord(std::uint16_t wTableTag, std::uint16_t columns);
    void ParseUndoUpdateRecordCmpl();
    void ParseUndoUpdateRecord();

    // The outcome of the last operation read.
    const RedoInsertRow& InsertRow() const { return m_insertRow; }
    const RedoModifyRow& ModifyRow() const { return m_modifyRow; }
    const RedoInsertUndo& InsertUndo() const { return m_insertUndo; }
    const RedoCompactInsert& InsertRecord() const { return m_insertRecord; }
    const RedoRecordImage& RecordImage() const { return m_recordImage; }
    bool MultiRecordUndo() const { return m_bMultiRecUndo != 0; }
    // A caller that reads operations one by one starts each without the last one's update or delete mark.
    void ClearModifyRow() { m_modifyRow = RedoModifyRow(); }
    // The builder of a statement is given a row read beforehand (a test's row).
    void SetModifyRow(RedoModifyRow row) { m_modifyRow = std::move(row); }
    // A row version decoded again (DecodeRowFields) becomes the row the save checks for off-page values.
    void SetInsertRowValues(std::vector<RedoValue> values) { m_insertRow.m_arrValues = std::move(values); }
    // The operation's index in the table's filed order, set before each operation.
    void SetRecordIndex(int index) { m_nRecordIndex = index; }
    // Whether one selected operation is read again, rather than the pass over all of a table's.
    int RecordPass() const { return m_bRecordPass; }
    void SetRecordPass(int on) { m_bRecordPass = on; }

    // What the reader learnt of the current table's records: the records rebuilt and the insert records taken.
    const RedoRecordImages& RecordImages() const { return m_arrRecordImages; }
    const FlatHashMap<RedoTakenPlace, int, RedoTakenPlaceHash>& TakenInsertRecords() const {
        return m_mapTakenInsertRecords;
    }

    // The key stores of the insert undo record (see the fields below).
    int KeyFieldCount() const { return m_nKeyFieldCount; }
    void SetKeyFieldCount(int count) { m_nKeyFieldCount = count; }
    const std::vector<std::uint8_t>& KeyColumnOrdinals() const { return m_arrKeyColOrdinals; }
    void SetKeyColumnOrdinals(std::vector<std::uint8_t> ordinals) { m_arrKeyColOrdinals = std::move(ordinals); }
    const std::vector<std::uint8_t>& InsertKeyLengths() const { return m_arrInsKeyLens; }
    const std::vector<std::uint8_t>& InsertNumberKeyLengths() const { return m_arrInsNumKeyLens; }
    int KeyValueLength() const { return m_nKeyValueLen; }
    std::uint64_t KeyValue() const { return m_ullKeyValue; }
    const std::vector<std::uint64_t>& UndoKeyNumbers() const { return m_arrUndoKeyNumbers; }
    const std::vector<std::string>& UndoKeyTexts() const { return m_arrUndoKeyTexts; }
    const std::vector<std::string>& UndoKeyValueTexts() const { return m_arrUndoKeyValueTexts; }
    const std::vector<std::string>& RowOperationKinds() const { return m_arrRowOpKinds; }
    int NullBitmapBytes() const { return m_nNullBitmapBytes; }
    // Empties the key lists that grow per record.
    void ClearKeyLists();
    // Forgets the key value of the last insert undo record read and its record's null bitmap size.
    void ForgetKeyValue();
    // Forgets the type byte of the last insert record read, and the undo number the next one continues from.
    void ForgetInsertRecordType() { m_byInsertRecType = 0; }
    void ForgetPreviousUndoNo() { m_ullPrevUndoNo = 0; }
    // Forgets the marks the last operation left (a new transaction, an undo type 28 or an insert undo seen).
    void ForgetOperationMarks();

    // The update vector of an updated row whose insert is read again: its field numbers (the update path also
    // sets them) and the new values put in place of the stored ones.
    const std::vector<int>& UpdateFieldNos() const { return m_arrUpdFieldNos; }
    void SetUpdateFieldNos(std::vector<int> fieldNos) { m_arrUpdFieldNos = std::move(fieldNos); }
    void ClearUpdateFieldNos() { m_arrUpdFieldNos.clear(); }
    void ApplyUpdateValues(std::vector<int> fieldNos, std::vector<std::string> texts);
    void ResetUpdateValues();
    int UpdateFieldsLeft() const { return m_nUpdFieldsLeft; }

    // The search for an insert record that does not follow its undo record goes at most this far.
    static constexpr std::uint64_t kFollowingSearchLimit = 1ull << 20;

private:
    // A version of a row: the clustered index fields the row had after operation m_nRecordIndex (its insert, an
    // update), or its delete mark; with the record's image when the log gave the whole record.
    struct RowVersion {
        int m_nRecordIndex = -1;
        bool m_bDeleted = false;
        std::vector<RedoStoredField> m_arrFields;
        RedoRecordImage m_image;
    };

    bool Stopped() const;
    bool SavingNow() { return m_bSavingHeld == 0 && m_host.Saving(); }
    RedoColumnType ColumnTypeOf(const tempColInfo& column);
    void AddRowValues(const std::vector<RedoValue>& values);

    // ---- where the reader stands in the log's stream of record bytes ----
    // Takes the block layer of the cursor's log and the stream position of the byte the cursor stands on; false
    // when the cursor does not stand in a block of the log.
    bool StartAtCursor();
    // The place of stream byte pos (the log file's number and the offset in it); past the stream's last byte, the
    // place just after it.
    std::pair<int, std::uint64_t> PlaceAt(std::uint64_t pos) const;
    // The place just after the bytes read up to pos: where the cursor stood once it had read them.
    RedoLogSpot SpotAfter(std::uint64_t pos) const;

    // ---- the following-record search ----
    bool OperationOfThisTransactionAt(std::uint64_t pos);
    void InsertRecordCutByEnd(bool indexRead);  // says so for the insert record being read
    bool InsertRecordTakenByOther(const std::pair<int, std::uint64_t>& place) const;
    void TakeInsertRecord(const std::pair<int, std::uint64_t>& place);
    // ---- the update and delete path ----
    void TakeModifyRow();
    // Where the bytes after the undo record read begin in the log's stream of record bytes (past the
    // mini-transaction's end when the undo-insert record was not alone in it); none when the operation does not
    // lie in a block of the log.
    std::optional<std::uint64_t> StreamAfterUndoRecord();
    // The change of the row on its page in the window of the stream from `from` on: the window ends at the
    // stream's end, so that a change cut short there does not parse (no byte past the end is read).
    bool FindPageChange(const std::optional<std::uint64_t>& from, RedoPageChange& out);
    // Where the search's window ended: the place the values stored outside the row are looked up from when no
    // inserted record gives theirs.
    std::optional<RedoLogSpot> m_pageChangeSearchEnd;
    std::string m_strPageChangeMiss;  // why the row's new record, found, could not be rebuilt (empty: not found)
    // The new records a moved row may have whose leading bytes the log leaves to a record it does not hold: the
    // header made again from the fields' lengths, the key's first bytes from the undo record (see
    // ParsePageChangeAt). Each is checked there like any other.
    std::vector<RedoRecordImage> KeyedNewRecords(const std::vector<RedoIndexField>& index, std::size_t unique,
                                                 bool extra, std::uint64_t extraSize, std::uint64_t mismatch,
                                                 std::uint64_t infoBits, const std::string& tail) const;
    // place: where window[at] lies in the log (none when it is not known).
    bool ParsePageChangeAt(std::string_view window, std::size_t at, RedoPageChange& out,
                           const std::optional<RedoPlace>& place = std::nullopt);
    void IndexRowVersions();
    void FileRowVersion(const std::string& key, RowVersion version);
    const RowVersion* LatestRowVersion(const std::string& key, int before, bool pastDelete = false) const;
    std::vector<std::string> ModifyKeyTexts(const std::vector<std::string>& fields);
    std::string RedoKeyText(const tempColInfo* column, const std::string& field);
    // The text of a key field of a character or binary column: a binary column's bytes as shown, a character
    // column's in its character set. nullopt for a column of another type, or none.
    std::optional<std::string> TextKeyField(const tempColInfo* column, const std::string& field);
    bool DecodeOneField(std::size_t column, const RedoStoredField& field, RedoValue& out);
    void DecodeOldValues(RedoModifyRow& row, const std::function<int(std::uint32_t)>& columnOf);
    RedoColumnType RedoColumnTypeOf(std::size_t column);
    void ResetUpdatePathState();

    RedoLogCursor& m_cursor;
    RedoStreamWindow m_window;       // the stream the insert path reads
    std::uint64_t m_ullReadPos = 0;  // the stream position of the next byte the insert path reads
    bool m_bReadPlaced = false;      // whether m_ullReadPos was taken from the cursor (the first record read)
    bool m_bInsertRecordCut = false;  // the insert record read last runs past the end of the log
    RedoRecordHost& m_host;
    int m_bSavingHeld = 0;  // values decoded now are never saved (old values, a version compared)

    // ---- the insert path's state ----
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
    int m_nRecHeapNo = 0;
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
    FlatHashMap<RedoTakenPlace, int, RedoTakenPlaceHash> m_mapTakenInsertRecords;  // (file, offset) -> operation
    // The records rebuilt so far for the current table, to rebuild the records inserted after them.
    RedoRecordImages m_arrRecordImages;
    FlatHashMap<std::pair<std::uint64_t, int>, std::size_t> m_mapImageByOrigin;  // (page, offset) -> image
    std::map<std::uint64_t, std::size_t> m_mapUnplacedImage;  // page -> the last image whose offset is not known
    RedoImageByRecord m_mapImageByRecord;                     // operation index -> image

    // ---- the update and delete path's state ----
    RedoModifyUndo m_modifyUndo;
    RedoModifyRow m_modifyRow;  // the outcome of the last update or delete mark read
    std::string m_strDroppedTable;  // the table whose SYS_TABLES row the last operation delete-marked
    std::map<std::string, std::vector<RowVersion>> m_mapRowVersions;  // by key, in operation order
    std::set<int> m_setUndoneRecords;                 // the operations a rollback undid
    std::size_t m_nImagesIndexed = 0;                 // m_arrRecordImages filed as versions so far
    std::vector<RedoIndexField> m_arrClusteredIndex;  // the table's clustered index, as its page changes describe it
    const RowVersion* m_pBeforeVersion = nullptr;     // while a page change is looked for
    RedoRecordImage m_newVersionImage;
    int m_nModifyRowsDecoded = 0;
    int m_nModifyRowsNotRead = 0;
    std::string m_strModifyFirstNotRead;

    // ---- externally stored values ----
    std::shared_ptr<const RedoBlobIndex> m_pRedoBlobIndex;
    std::string m_strRedoBlobIndexKey;        // the files it was read from: paths, sizes and times
    std::uint64_t m_ullExternalPageKey = 0;   // the index page of the inserted record being decoded (0: none)
    RedoLogSpot m_externalRecordSpot;         // where the log holds that record
    std::size_t m_nExternalFieldsSeen = 0;    // its external fields decoded so far
    std::vector<std::uint32_t> m_arrExternalPlaces;  // where its external fields' references lie from its origin
    std::vector<std::size_t> m_arrExternalFieldNos;  // their field numbers, in the order they are decoded
    // The references its zero ones stand for (field number, 20 bytes), and those of each inserted record by its
    // operation index, put into its versions.
    std::vector<std::pair<std::size_t, std::string>> m_arrRebuiltRefs;
    std::map<int, std::vector<std::pair<std::size_t, std::string>>> m_mapRebuiltRefs;
};

// What filing the row operations of a record walk did: the change of the scan's insert, update and delete counts,
// the operations a rollback undid, the lines for the log pane, and whether it ran to its end (not stopped).
// How a table's generation (one InnoDB table id) ended in the log: dropped, truncated (the server gives the
// table a new id and keeps its name), or replaced by a copying ALTER TABLE (which drops the old id once its rows
// are copied into the new table and that is renamed into the name), at the place of the dictionary's undo record
// that says so.
struct RedoTableEnd {
    enum class Kind : std::uint8_t { Dropped, Truncated, Altered } kind = Kind::Dropped;
    RedoPlace place;
};

struct RedoWalkFiling {
    std::map<std::uint64_t, RedoTableEnd> tableEnds;  // by table id
    std::map<std::uint64_t, std::uint64_t> operationsByTable;  // the row operations' undo records, by user table id
    int inserts = 0;
    int deletes = 0;
    int updates = 0;
    int rolledBack = 0;  // undone by a rollback, or by the server's recovery (never committed)
    std::vector<std::string> logLines;
    int notRebuilt = 0;  // the logged row operations that cannot be rebuilt (each table's count is in logLines)
    bool finished = false;
};

// Files the row operations of known tables that the undo record scan passed over, from the record walk of the
// folder of firstRedoLog, in log order; tableOf finds a table by its InnoDB id (null for one not known). What the
// scan filed a few bytes off an undo-insert record the walk read is taken out again; what the row readers cannot
// rebuild is counted per table in the log lines.
// An operation of a transaction the log does not end is no insert, update or delete done either: counted with the
// rolled-back ones, each table's said in a line (binlogCommits: whether the folder's binary logs hold the commit of
// a prepared transaction's Xid; null when there is no binary log).
RedoWalkFiling FileWalkedUndoRecords(const RedoRecordWalk& walk, const std::vector<TableInfo*>& tables,
                                     const std::function<TableInfo*(std::uint64_t)>& tableOf,
                                     const std::string& firstRedoLog, const std::atomic<int>* stop,
                                     const std::function<bool(std::uint64_t)>& binlogCommits = {});

// Whether an operation of a transaction the log does not end counts as committed: only a prepared one whose Xid
// the binary log commits (the server commits it from there when it starts again). And the words that say why.
bool RedoTrxEndCommits(const RedoTrxEnd& end, const std::function<bool(std::uint64_t)>& binlogCommits);
std::string RedoTrxEndRule(const RedoTrxEnd& end, const std::function<bool(std::uint64_t)>& binlogCommits);

}  // namespace velquor

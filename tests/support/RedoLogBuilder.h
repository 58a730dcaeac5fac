// Builds InnoDB redo log files as MySQL 5.7 writes them: a 2048-byte file header (the header block and the two
// checkpoint blocks), then 512-byte blocks, each with its 12-byte header (block number with the flush bit, data
// length, first-record-group offset, checkpoint number), 496 bytes of payload and a CRC-32C trailer. Records
// are appended to one stream of payload bytes, which the blocks cut wherever they end, so a record crosses a
// block boundary (or the boundary between ib_logfile0 and ib_logfile1) wherever it happens to lie.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velquor::test {

// CRC-32C (Castagnoli), InnoDB's block checksum.
std::uint32_t Crc32c(const void* data, std::size_t size);

// The block number InnoDB gives the block that starts at lsn.
std::uint32_t RedoBlockNumber(std::uint64_t lsn);

// The file header block: format, start LSN, creator text, checksum.
std::string RedoFileHeaderBlock(std::uint32_t format, std::uint64_t startLsn, const std::string& creator);
// A checkpoint block: number, LSN, file offset of the LSN, log buffer size, checksum.
std::string RedoCheckpointBlock(std::uint64_t number, std::uint64_t lsn, std::uint64_t offset, std::uint64_t bufferSize);
// One log block; hdrNo carries the flush bit when wanted; payload is at most 496 bytes (the rest is zero).
std::string RedoBlock(std::uint32_t hdrNo, std::uint16_t dataLen, std::uint16_t firstRecGroup, std::uint32_t checkpointNo,
                      const std::string& payload);

class RedoLogBuilder {
public:
    // fileSize: the size of each log file (2048 + a multiple of 512); startLsn: the LSN of the first block of
    // ib_logfile0 (a multiple of 512).
    explicit RedoLogBuilder(std::uint64_t fileSize = 2048 + 512 * 64, std::uint64_t startLsn = 0x2200);

    // Appends bytes that begin a record group (a mini-transaction), or that go on without beginning one.
    RedoLogBuilder& AddGroup(const std::string& bytes);
    RedoLogBuilder& AddBytes(const std::string& bytes);
    // Appends filler records until the next byte lies at byte `blockByte` (12..507) of a block.
    RedoLogBuilder& PadToBlockByte(int blockByte);

    // Where stream byte i lies in a log of `files` files: the file (0, 1, ...) and the offset in it; in a log that
    // has wrapped, where it lies in the lap that wrote it.
    struct Place {
        int file = 0;
        std::uint64_t offset = 0;
    };
    Place PlaceOf(std::uint64_t streamIndex, int files = 2) const;
    // The first stream byte a log of `files` files still holds (0 unless the stream has wrapped round them); the
    // bytes before it were written over.
    std::uint64_t FirstKeptByte(int files = 2) const;
    // The LSN of stream byte i.
    std::uint64_t LsnOf(std::uint64_t streamIndex) const;
    std::uint64_t Size() const { return m_stream.size(); }
    const std::string& Stream() const { return m_stream; }
    std::uint64_t BlocksPerFile() const { return (m_fileSize - 2048) / 512; }

    // The files' bytes (count files; the stream must fit in them).
    std::vector<std::string> Files(int count = 2) const;
    void WriteTo(const std::filesystem::path& folder, int count = 2) const;

    // What the file header and checkpoints say; blocks with the flush bit; checkpoint numbers by first block.
    std::string creator = "MySQL 5.7.17";
    std::uint32_t format = 1;
    std::uint64_t checkpointNo = 0;
    std::uint64_t checkpointLsn = 0;  // 0: the end of the stream
    std::uint64_t logBufferSize = 16 * 1024 * 1024;
    std::set<std::uint64_t> flushBlocks = {0};
    std::map<std::uint64_t, std::uint32_t> blockCheckpointNo = {{0, 1}};
    std::uint64_t sealedEmptyBlocks = 0;  // empty blocks with a checksum right after the stream
    // The stream may be longer than the files: the server then wrote round them, each block at its LSN's place in
    // the ring, the newest lap over the older ones (the checkpoint and each file's header as it leaves them).
    bool wraps = false;

    // ---- record makers (InnoDB 5.7 forms) ----
    static std::string Compressed(std::uint64_t n);      // mach_write_compressed
    static std::string MuchCompressed(std::uint64_t n);  // mach_u64_write_much_compressed
    static std::string U64Compressed(std::uint64_t n);   // mach_u64_write_compressed
    static std::string BigEndian(std::uint64_t v, int bytes);
    // MLOG_UNDO_INSERT with the single-record flag (0x94): space, page, the undo record's length and bytes.
    static std::string UndoInsertRecord(std::uint64_t page, const std::string& undoRecord, std::uint32_t space = 0);
    // An insert undo record (type 11): undo number, table id, the unique key fields.
    static std::string InsertUndo(std::uint64_t undoNo, std::uint64_t tableId, const std::vector<std::string>& keys);
    // An update (12) or delete-mark (14) undo record: undo number, table id, info bits, DB_TRX_ID, DB_ROLL_PTR,
    // the unique key fields, the update vector (field number, old value) and, for a delete-mark or an update of
    // an ordering field, the ordering fields (field number, value).
    struct Field {
        std::uint32_t no;
        std::string value;
    };
    static std::string ModifyUndo(std::uint8_t type, std::uint64_t undoNo, std::uint64_t tableId, std::uint64_t trxId,
                                  std::uint64_t rollPtr, const std::vector<std::string>& keys,
                                  const std::vector<Field>& updated, const std::vector<Field>& ordering = {});
    // A roll pointer: insert flag, rollback segment, undo page, offset.
    static std::uint64_t RollPtr(bool insert, std::uint32_t rseg, std::uint32_t page, std::uint16_t offset);
    // The MLOG_REC_INSERT of a SYS_TABLES row (redundant format) into page 8: NAME, DB_TRX_ID, DB_ROLL_PTR, ID,
    // N_COLS, TYPE, MIX_ID, MIX_LEN, CLUSTER_NAME (NULL), SPACE.
    static std::string SysTablesRowInsert(const std::string& name, std::uint64_t trxId, std::uint64_t rollPtr,
                                          std::uint64_t tableId, std::uint32_t nCols, std::uint32_t space);
    // The MLOG_REC_INSERT of any dictionary row (redundant format) into a page after the record at cursorOffset,
    // logged whole: SYS_COLUMNS (TABLE_ID, POS, DB_TRX_ID, DB_ROLL_PTR, NAME, MTYPE, PRTYPE, LEN, PREC),
    // SYS_INDEXES (TABLE_ID, ID, DB_TRX_ID, DB_ROLL_PTR, NAME, N_FIELDS, TYPE, SPACE, PAGE_NO), SYS_FIELDS
    // (INDEX_ID, POS, DB_TRX_ID, DB_ROLL_PTR, COL_NAME). Numbers big-endian, as the dictionary stores them.
    // With cursor (the bytes of the record at cursorOffset), only what differs from it is logged, as the server
    // logs it: the leading bytes they share are left out, and so are the header size and the mismatch index when
    // both records have the same header size and record size.
    struct Value;
    struct CompactRec;
    static std::string DictRowInsert(std::uint32_t page, std::uint16_t cursorOffset, const std::vector<Value>& fields,
                                     const CompactRec* cursor = nullptr, std::uint16_t heapNo = 2);
    // A redundant-format (dictionary) record: the end offsets, last field first, the 6-byte header, the data.
    static CompactRec RedundantRecord(const std::vector<Value>& fields, std::uint16_t heapNo = 2);
    // The MLOG_REC_UPDATE_IN_PLACE of a SYS_TABLES row that writes new values (a TRUNCATE writes the new ID).
    static std::string SysTablesRowUpdate(std::uint64_t trxId, std::uint64_t rollPtr, const std::vector<Field>& fields);
    // ---- compact records and their insert records ----
    // A field of an index as the log describes it: 0x8000 for NOT NULL, plus the fixed length, or 0 for a
    // variable-length field, or 0x7FFF for one whose length may take two bytes (longer than 255 bytes, a BLOB).
    static constexpr std::uint16_t kNotNull = 0x8000;
    static constexpr std::uint16_t kLongVar = 0x7FFF;
    // A field's value in a compact record: its bytes, or NULL; `external` marks a value kept outside the record
    // (its bytes are then the local part and the 20-byte reference).
    struct Value {
        std::string bytes;
        bool isNull = false;
        bool external = false;
        static Value Null() { return {std::string(), true, false}; }
    };
    struct CompactRec {
        std::string bytes;        // the header (lengths, null flags, 5 bytes) and the data
        std::uint32_t extraSize;  // the bytes before the origin
    };
    // A compact record of an index with these fields: the lengths of the variable fields backwards, the null flags
    // backwards, the 5-byte header (info bits, heap number, status 0, next-record offset), then the fields' bytes.
    static CompactRec CompactRecord(const std::vector<std::uint16_t>& fields, const std::vector<Value>& values,
                                    std::uint16_t heapNo = 2, std::uint8_t infoBits = 0, std::int16_t next = 0);
    // MLOG_COMP_REC_INSERT (0xA6 with single, else 0x26): space, page, the index description (field count, unique
    // fields, each field's length word), the cursor record's offset, and the record from byte `mismatch` on. With
    // extra, the info and status bits, the header size and the mismatch index are written (the end segment's low bit);
    // without, the reader must know them from the cursor record.
    static std::string CompactInsert(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                     std::uint16_t unique, std::uint16_t cursorOffset, const CompactRec& rec,
                                     std::uint32_t mismatch = 0, bool extra = true, bool single = true);
    // MLOG_COMP_LIST_END_COPY_CREATED, which a page split logs when it copies records on to a new page: space,
    // page, the index description, the length of what follows, then each record as a short insert (no cursor
    // offset: the end segment, when needed the info bits, the header size and the mismatch index against the
    // record copied before it, then the record from that index on).
    static std::string ListEndCopyCreated(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                          std::uint16_t unique, const std::vector<CompactRec>& records);
    // A node pointer record of a page that is not a leaf: the key fields' bytes and the child page number,
    // behind a 5-byte header of status 1 (the null flags and lengths of its key fields before it, as given).
    static CompactRec NodePointerRecord(const std::string& lengthsAndNulls, const std::string& keyBytes,
                                        std::uint32_t childPage, std::uint16_t heapNo = 2);
    // The bytes at the start of `a` that equal those of `b`, as the server finds the mismatch index: a difference
    // inside the base header (5 bytes, 6 in the redundant format) of records with the same header size skips to
    // the origin.
    static std::uint32_t MismatchIndex(const CompactRec& a, const CompactRec& b, std::uint32_t baseHeader = 5);

    // ---- updates and delete marks of compact records ----
    // A field of an update vector or of a modify undo record that may be NULL: its number in the clustered index.
    struct UpdField {
        std::uint32_t no;
        Value value;
    };
    // A modify undo record as trx_undo_page_report_modify writes it: type (12 update, 13 update of a delete-marked
    // record, 14 delete mark, plus 16 times the compilation info), undo number, table id, info bits, the record's
    // DB_TRX_ID and DB_ROLL_PTR, the unique key fields, then for an update the count and the old values of the
    // changed fields, and the ordering fields behind their 2-byte length when given (a delete mark has no update
    // vector, not even its count).
    static std::string UpdateUndo(std::uint8_t type, std::uint64_t undoNo, std::uint64_t tableId, std::uint64_t trxId,
                                  std::uint64_t rollPtr, const std::vector<std::string>& keys,
                                  const std::vector<UpdField>& oldValues, const std::vector<Field>& ordering = {},
                                  std::uint8_t infoBits = 0);
    // MLOG_COMP_REC_UPDATE_IN_PLACE (0xA9 with single, else 0x29): space, page, the index description, flags, the
    // position of DB_TRX_ID (the unique fields' count), the new DB_ROLL_PTR and DB_TRX_ID, the record's page
    // offset, then the update vector: info bits, count, and per field its number, length and new value.
    static std::string CompactUpdateInPlace(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                            std::uint16_t unique, std::uint64_t rollPtr, std::uint64_t trxId,
                                            std::uint16_t offset, const std::vector<UpdField>& newValues,
                                            std::uint8_t infoBits = 0, bool single = true);
    // MLOG_COMP_REC_CLUST_DELETE_MARK (0xA7 / 0x27): the index description, flags, the mark, the system values and
    // the record's page offset.
    static std::string CompactDeleteMark(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                         std::uint16_t unique, std::uint64_t rollPtr, std::uint64_t trxId,
                                         std::uint16_t offset, bool single = true);
    // MLOG_COMP_REC_DELETE (0x2A): the index description and the record's page offset.
    static std::string CompactDelete(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                     std::uint16_t unique, std::uint16_t offset);
    // MLOG_COMP_LIST_END_DELETE (0x2B), which a split logs on the page it leaves: the index description and the
    // page offset of the first record it takes off, with every record after it.
    static std::string CompactListEndDelete(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                            std::uint16_t unique, std::uint16_t offset);
    // MLOG_COMP_PAGE_CREATE (0x25): space and page, nothing else.
    static std::string CompactPageCreate(std::uint32_t space, std::uint32_t page);
    // MLOG_COMP_PAGE_REORGANIZE (0x2E): space, page and the index description.
    static std::string CompactPageReorganize(std::uint32_t space, std::uint32_t page,
                                             const std::vector<std::uint16_t>& fields, std::uint16_t unique);
    // One BLOB page of an off-page value as btr_store_big_rec_extern_fields logs it in its mini-transaction: the
    // page before it (prevPage) given it as its next page, the page's type, its part at 46, the part's length and
    // an end of chain, then the record's reference on the index page (at refOffset): the length stored so far,
    // and with the first page the reference's space, page and offset 38.
    static std::string BlobPage(std::uint32_t space, std::uint32_t indexPage, std::uint16_t refOffset, std::uint32_t page,
                                const std::string& part, std::uint64_t stored, bool first, std::uint32_t prevPage = 0);
    // A compressed field length as the update records write it: SQL NULL as 0xFFFFFFFF.
    static std::string FieldLength(const Value& v);

    // Records that mean nothing to the readers: MLOG_2BYTES on some page, the last few bytes one-byte dummy records.
    static std::string Filler(int length);

    // ---- writes to pages, and the undo logs of transactions ----
    // MLOG_1BYTE, MLOG_2BYTES or MLOG_4BYTES (type 1, 2 or 4, no single-record flag): space, page, the 2-byte page
    // offset, the value compressed.
    static std::string PageWrite(std::uint8_t type, std::uint32_t space, std::uint32_t page, std::uint16_t offset,
                                 std::uint32_t value);
    // MLOG_WRITE_STRING: space, page, the page offset, the 2-byte length, the bytes.
    static std::string WriteString(std::uint32_t space, std::uint32_t page, std::uint16_t offset, const std::string& bytes);
    // A transaction's first undo page, as trx_undo_seg_create and trx_undo_header_create log it in one
    // mini-transaction: MLOG_UNDO_INIT (type 1 insert, 2 update), the free offset, the segment's page list
    // (its length at 70 written 0, then 1), MLOG_UNDO_HDR_CREATE with the transaction id; then the group's end.
    static std::string UndoLogStart(std::uint32_t space, std::uint32_t page, std::uint64_t trxId, std::uint8_t undoType = 1);
    // The state of an undo log's segment (2 bytes at 56 of its first page): 5 prepared, 2 cached, 3 to free, 4 to
    // purge; with the group's end.
    static std::string UndoState(std::uint32_t space, std::uint32_t page, std::uint16_t state);
    // A prepare as trx_undo_set_state_at_prepare logs it: the state 5, the XID-exists flag, the XA identifier of the
    // server's own transaction (format 1, a 24-byte transaction part: "MySQLXid", the server id and the Xid, 8
    // bytes each, little-endian; no branch part) at the log header's offset; then the group's end.
    static std::string UndoPrepare(std::uint32_t space, std::uint32_t page, std::uint64_t xid, std::uint64_t serverId = 1,
                                   std::uint16_t logHeader = 86);

private:
    std::uint64_t m_fileSize;
    std::uint64_t m_startLsn;
    std::string m_stream;
    std::set<std::uint64_t> m_groupStarts;
};

}  // namespace velquor::test

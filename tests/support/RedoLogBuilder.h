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

    // Where stream byte i lies: the file (0, 1, ...) and the offset in it.
    struct Place {
        int file = 0;
        std::uint64_t offset = 0;
    };
    Place PlaceOf(std::uint64_t streamIndex) const;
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
    // The MLOG_REC_UPDATE_IN_PLACE of a SYS_TABLES row that writes new values (a TRUNCATE writes the new ID).
    static std::string SysTablesRowUpdate(std::uint64_t trxId, std::uint64_t rollPtr, const std::vector<Field>& fields);
    // A record that means nothing to the readers (MLOG_2BYTES on some page).
    static std::string Filler(int length);

private:
    std::uint64_t m_fileSize;
    std::uint64_t m_startLsn;
    std::string m_stream;
    std::set<std::uint64_t> m_groupStarts;
};

}  // namespace velquor::test

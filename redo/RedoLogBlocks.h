// The block layer of the redo log. The files ib_logfile0, ib_logfile1, ... of a data folder are one ring of
// 512-byte blocks behind a 2048-byte header in each file; the server writes round the ring, so once the log has
// wrapped its newest blocks lie before its oldest ones. This layer reads the files' headers and checkpoints, gives
// each block the LSN it was written for and puts the blocks that still belong to the log in LSN order, from the
// oldest to the newest written one. Their payloads (a block's bytes after its 12-byte header, up to its data
// length) are offered as one stream of record bytes, with the way back from a stream position to the file, the
// block and the byte offset in the file. Only the list of blocks is kept; the bytes are read on demand.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "redo/RedoRecordWalk.h"

namespace velquor {

class ReadOnlyFile;

// One block of the log, where it lies and what its header says.
struct RedoBlockPlace {
    int file = 0;               // ib_logfileN
    std::uint64_t index = 0;    // the block's index in its file (0: the block at offset 2048)
    std::uint64_t lsn = 0;      // the LSN of the block's first byte
    std::uint16_t dataLen = 0;  // the bytes of the block written, its header included (12 to 512)
    std::uint16_t firstGroup = 0;  // where the first record group that begins in the block begins (0: none)
    std::uint64_t payloadStart = 0;  // the stream position of its first payload byte

    std::uint64_t FileOffset() const { return 2048 + 512 * index; }
    std::uint32_t PayloadSize() const;
};

// How the blocks were given their LSNs.
enum class RedoBlockAnchor {
    None,        // no block of the log was found
    Checkpoint,  // the newest checkpoint whose block the log holds
    FileHeader,  // the start LSN in the header of ib_logfile0
    Numbering,   // neither fits: the blocks' own numbers, from the one after the ring's step back
};

class RedoLogBlocks {
public:
    static constexpr std::uint64_t kFileHeaderSize = 2048;
    static constexpr std::uint64_t kBlockSize = 512;
    static constexpr std::uint32_t kBlockHeaderSize = 12;
    static constexpr std::uint32_t kBlockTrailerSize = 4;

    RedoLogBlocks();
    ~RedoLogBlocks();
    RedoLogBlocks(RedoLogBlocks&&) noexcept;
    RedoLogBlocks& operator=(RedoLogBlocks&&) noexcept;

    // Opens ib_logfile0, ib_logfile1, ... of `folder` (with or without its trailing "/") read-only and orders their
    // blocks. False when the folder has no ib_logfile0 or stop (polled once per file) was set.
    bool Open(const std::string& folder, const std::atomic<int>* stop = nullptr);

    std::size_t FileCount() const { return m_files.size(); }
    // The data blocks file `file` holds, and those each file of the group holds when none is cut short (the
    // server makes the files of a group of one size: the largest one's).
    std::uint64_t FileBlocks(int file) const;
    std::uint64_t GroupFileBlocks() const { return m_groupBlocks; }
    // Whether a whole block (512 bytes) carries the checksum InnoDB writes in its last 4 bytes: CRC-32C, the
    // older InnoDB sum of 5.6, or the mark of a log written without checksums.
    static bool ChecksumHolds(const std::string& block);
    const std::string& FilePath(int file) const;
    RedoBlockAnchor Anchor() const { return m_anchor; }
    std::uint64_t CheckpointLsn() const { return m_checkpointLsn; }  // 0 when no checkpoint was used

    // The blocks in LSN order.
    std::size_t BlockCount() const { return m_blocks.size(); }
    const RedoBlockPlace& Block(std::size_t k) const { return m_blocks[k]; }
    // The order index of the block that holds byte `offset` of log file `file`; -1 when that block is not part of
    // the log (a header block, one never written, one of a lap written over since).
    std::int64_t OrderOf(int file, std::uint64_t offset) const;
    // The whole 512 bytes of block k; false when they cannot be read.
    bool ReadBlock(std::size_t k, std::string& out) const;

    // ---- the payload stream ----
    std::uint64_t Size() const { return m_size; }
    // n bytes of the stream from pos appended to out; false, with nothing appended, when the stream ends before.
    bool Read(std::uint64_t pos, std::size_t n, std::string& out) const;
    // Where stream byte pos lies: the file and the byte offset in it, and the block's order index; false past the end.
    bool PlaceOf(std::uint64_t pos, RedoPlace& place, std::size_t* block = nullptr) const;
    // The same found from block `near` outwards, for a caller that knows a block at or next to pos: a step or two
    // instead of the search over every block.
    bool PlaceNear(std::uint64_t pos, std::size_t near, RedoPlace& place, std::size_t* block = nullptr) const;
    // The stream position of byte `offset` of log file `file`; false when it is not a payload byte of the log.
    bool PositionOf(const RedoPlace& place, std::uint64_t& pos) const;

private:
    void Order(const std::vector<std::vector<std::uint8_t>>& headers);

    std::vector<std::unique_ptr<ReadOnlyFile>> m_files;
    std::vector<std::string> m_paths;
    std::vector<std::uint64_t> m_fileBlocks;               // data blocks per file
    std::uint64_t m_groupBlocks = 0;                       // the largest of them: the ring's step per file
    std::vector<std::vector<std::int32_t>> m_orderOf;      // per file and block index: the order index or -1
    std::vector<RedoBlockPlace> m_blocks;
    std::uint64_t m_size = 0;
    RedoBlockAnchor m_anchor = RedoBlockAnchor::None;
    std::uint64_t m_checkpointLsn = 0;
};

}  // namespace velquor

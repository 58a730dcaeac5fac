// The redo cursor: the place where the log is being read. The log files ib_logfile0, ib_logfile1, ... (2 to 100
// of them) are one stream of record bytes: 512-byte blocks from file offset 2048 on, each with a 12-byte header,
// 496 bytes of payload and a 4-byte checksum trailer, in the order of their LSNs as the block layer (RedoLogBlocks)
// resolves it. The cursor reads no record bytes itself: the readers read them through a RedoStreamWalk, which
// takes the cursor's place over and hands it back, so that the readers of the engine share one place, save it and
// come back to it. The place is the open log file with its position, the block offset (the position minus byte 6
// of the current block: 6 at the first payload byte, 502 past the last), the payload bytes left in the block, the
// counts of the block steps and whether the stream has ended.
//
// The cursor opens the log files, puts itself on a block of the layer, on a byte of one (as a walk hands its
// place back) or on a filed row operation, and steps from block to block: where the block layer orders the ring,
// a step follows it (from the last file on into ib_logfile0 in a log that has wrapped); outside its blocks a file
// goes on in the next one of the group, and the stream ends at the end of the last file.
//
// Counts: m_nBlockSteps and m_nBlockIndex are those of a walk that came to the current block step by step (the
// places filed for row operations keep them); a placement on a block sets them from the block's place.
//
// The cursor reads its own file unless Bind gives it another one (the engine's log file, which other readers
// of the engine share); it tells its host when it moves into another log file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "redo/RedoLogBlocks.h"

namespace velquor {

// Everything that locates the cursor, to come back to it after a look ahead (the file included).
struct RedoCursorState {
    std::string path;
    int ordinal = 0;
    std::uint64_t pos = 0;
    std::int64_t offset = 0;
    std::int64_t bytesLeft = 0;
    int blockSteps = 0;
    int blockIndex = 0;
    std::uint64_t blockOrigin = 0;
    std::uint64_t stepPos = 0;
    int logSwitches = 0;
    bool streamEnd = false;
    std::string suffix;
};

// What the cursor tells its owner.
class RedoCursorHost {
public:
    // The cursor reads another log file now (opened for a block of the ring, a switch or a restore).
    virtual void LogFileInUse(const std::string& path) = 0;
    // The cursor entered a log file from its start (or a block of the ring in another file): what was learnt
    // of the rows of the file before no longer orders the rows read next.
    virtual void LogFileRestarted() = 0;

protected:
    ~RedoCursorHost() = default;
};

class RedoLogCursor {
public:
    RedoLogCursor() = default;
    RedoLogCursor(const RedoLogCursor&) = delete;
    RedoLogCursor& operator=(const RedoLogCursor&) = delete;

    // Reads through `file`, noting its position in `filePos`, and tells `host` (may be null) of file changes.
    void Bind(ReadOnlyFile& file, std::uint64_t& filePos, RedoCursorHost* host);
    ReadOnlyFile& File() { return *m_pFile; }
    const ReadOnlyFile& File() const { return *m_pFile; }
    std::uint64_t FilePosition() const { return *m_pFilePos; }

    // Opens a log file read-only and sets the file's block facts (base, count, end); the position is left at 0.
    bool OpenRedoLogFile(const std::string& path);
    void NextRedoLogBlock();
    bool PrevRedoLogBlock();                  // false when no block lies before the cursor's (it then stays)
    void SetRedoPosition(std::uint64_t pos);  // seeks the log and notes the position
    void RecomputeBlockOffset();
    RedoCursorState SaveRedoCursor() const;
    void RestoreRedoCursor(const RedoCursorState& state);
    // The next log file at the end of this one, or at the start of ib_logfileN back into the end of ib_logfileN-1.
    bool SwitchRedoLogFile(const std::string& path, bool toEnd);
    // The block layer of the open log file's folder (read on first use, again for another folder or once its
    // files changed); null when the open file is not an ib_logfileN or its folder holds no log blocks.
    const RedoLogBlocks* RedoBlocksOfLog();
    // The number N of the open ib_logfileN; -1 for a file of another name.
    int RedoFileNumber() const;
    // The order index, in the block layer, of the block the cursor is in; -1 when it is not a block of the log.
    std::int64_t RedoBlockOrder();
    // Opens ib_logfile<file> of the open file's folder unless it is the open one (the block facts with it);
    // false when it cannot be opened.
    bool OpenRedoBlockFile(int file);
    // Puts the cursor on a block of the layer: on its first payload byte, or just past its last one (atEnd).
    bool PlaceRedoCursorOnBlock(const RedoBlockPlace& block, bool atEnd);
    // Puts the cursor on byte `at` of the block's payload (its payload size: just past its last byte written) with
    // these counts, as a reader of the stream that took the cursor's place over leaves it.
    bool PlaceInBlock(const RedoBlockPlace& block, std::uint64_t at, int steps, int index, bool streamEnd);

    // ---- the block walks of the schema and undo record scans ----
    // Forgets the block layer and the place and counts of a walk: a scan starts again.
    void ResetRedoWalk();
    // Puts the cursor on a filed row operation in ib_logfile<digits> (open): its file position, block offset
    // and bytes left as the scan noted them; false (nothing placed) when they do not describe a place of a block.
    bool PlaceOnFiledRecord(const std::string& digit, std::uint64_t pos, std::int64_t offset, std::int64_t bytesLeft);
    // The walk's counts: the counted steps, the block index (the current block's plus one), the switches
    // between files, and the number N of the ib_logfileN the cursor is in.
    int BlockSteps() const { return m_nBlockSteps; }
    int BlockIndex() const { return m_nBlockIndex; }
    int LogSwitches() const { return m_nLogSwitches; }
    int FileOrdinal() const { return m_nRedoFileOrdinal; }
    void SetBlockCounts(int steps, int index) {
        m_nBlockSteps = steps;
        m_nBlockIndex = index;
    }
    void SetLogSwitches(int switches) { m_nLogSwitches = switches; }
    void SetFileOrdinal(int ordinal) { m_nRedoFileOrdinal = ordinal; }
    // The open file's block facts: its first block, its length in blocks (the header counts as four), and the
    // position past the last payload byte of its last block; and byte 6 of the current block.
    std::uint64_t BlockBase() const { return m_ullBlockBase; }
    std::uint64_t FileBlockCount() const { return m_ullBlockCount; }
    std::uint64_t EndPosition() const { return m_ullEndPos; }
    std::uint64_t BlockOrigin() const { return m_ullBlockOrigin; }

    bool AtStreamEnd() const { return m_bRedoStreamEnd; }
    std::int64_t BlockOffset() const { return m_ullBlockOffset; }
    std::int64_t BlockBytesLeft() const { return m_ullBlockBytesLeft; }
    // The digits N of the open ib_logfileN ("0", "1", ...; for a file of another name its path's last character).
    const std::string& LogSuffix() const { return m_strLogSuffix; }
    void NameLogSuffix(const std::string& suffix) { m_strLogSuffix = suffix; }

private:
    std::uint64_t& FilePos() { return *m_pFilePos; }
    // The block facts of the file just opened as `path` (its length gives them), its suffix, and no stream end.
    void NoteFileFacts(const std::string& path);

    ReadOnlyFile m_ownFile;
    std::uint64_t m_ownFilePos = 0;
    ReadOnlyFile* m_pFile = &m_ownFile;
    std::uint64_t* m_pFilePos = &m_ownFilePos;
    RedoCursorHost* m_pHost = nullptr;

    std::uint64_t m_ullBlockBase = 0;   // 2048: the first block of a log file
    std::uint64_t m_ullBlockCount = 0;  // file length / 512 (the header counts as four)
    std::uint64_t m_ullEndPos = 0;      // file length - 4: past the last payload byte of the last block
    int m_nBlockIndex = 0;
    int m_nBlockSteps = 0;
    std::uint64_t m_ullBlockOrigin = 0;  // byte 6 of the current block
    std::uint64_t m_ullStepPos = 0;
    // Offset, bytes left and room in the current block, signed as the stored states of filed operations give them.
    std::int64_t m_ullBlockOffset = 0;
    std::int64_t m_ullBlockBytesLeft = 0;
    std::int64_t m_ullBlockRoom = 0;
    int m_nLogSwitches = 0;
    std::string m_strLogSuffix;     // the digits of the open ib_logfileN
    int m_nRedoFileOrdinal = 0;     // N of the open ib_logfileN
    bool m_bRedoStreamEnd = false;  // the cursor reached the end of the stream (the newest block, or the last file)
    std::shared_ptr<RedoLogBlocks> m_pRedoBlocks;  // the block layer of m_strRedoBlocksFolder
    std::string m_strRedoBlocksFolder;
    std::string m_strRedoBlocksKey;  // the sizes and times of its files when it was read
};

}  // namespace velquor

// The redo cursor: the names of the log files ib_logfile0, ib_logfile1, ..., their opening, the cursor's steps
// over their blocks, its placement on a block, a byte of one or a filed operation, and its saved place.
#include "redo/RedoLogCursor.h"

#include <algorithm>
#include <filesystem>

#include "redo/RedoText.h"

namespace velquor {

// Only "/" separates here; a path without one is already a bare name and comes back whole.
std::string RedoFileName(const std::string& path) {
    auto k = path.find_last_of('/');
    return k == std::string::npos ? path : path.substr(k + 1);
}

// The trailing "/" stays on, so a file name can be appended directly. A bare name gives an empty
// folder, and appending to that yields a path relative to the working directory.
std::string RedoFolderOf(const std::string& path) {
    auto k = path.find_last_of('/');
    return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

// Being a regular file is not enough: the path must also open for reading. The error_code overload
// turns a failing status query into false instead of an exception.
bool RedoFileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    ReadOnlyFile probe(1);
    return probe.Open(path);
}

// Returns -1 for whatever it refuses: "7" gives 7 and "42" gives 42, while "07", "100", "4x" and
// the empty string give -1.
int RedoFileNumberOf(const std::string& digits) {
    // Only the form RedoFileDigits writes: one or two digits, no leading zero.
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n < kMaxRedoLogFiles ? n : -1;
}

std::string RedoFileDigits(int file) { return std::to_string(file); }

// "data/ib_logfile12" gives "12". A name whose tail RedoFileNumberOf refuses falls back to the
// path's last character, so "ib_logfile07" gives "7" by that route; an empty path gives an empty
// suffix.
std::string RedoLogSuffixOf(const std::string& path) {
    constexpr std::string_view kStem = "ib_logfile";
    const std::string name = RedoFileName(path);
    if (name.size() > kStem.size() && name.compare(0, kStem.size(), kStem) == 0 &&
        RedoFileNumberOf(name.substr(kStem.size())) >= 0)
        return name.substr(kStem.size());
    return path.empty() ? std::string() : path.substr(path.size() - 1);
}

// The list ends at the first missing number: with files 0, 1 and 3 present only 0 and 1 are
// returned. The folder is put straight before the name, so it has to end in "/" or be empty.
std::vector<std::string> RedoLogFilesOf(const std::string& folder) {
    std::vector<std::string> files;
    for (int i = 0; i < kMaxRedoLogFiles; ++i) {
        const std::string path = folder + "ib_logfile" + RedoFileDigits(i);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) break;
        files.push_back(path);
    }
    return files;
}
// Only the addresses are kept, so the file, the position variable and the host must outlive the
// cursor's use of them. The block place and counts are not reset.
void RedoLogCursor::Bind(ReadOnlyFile& file, std::uint64_t& filePos, RedoCursorHost* host) {
    m_pFile = &file;
    m_pFilePos = &filePos;
    m_pHost = host;
}

// The sizes and modification times of a folder's log files: the block layer read from them is read again when
// they change.
static std::string RedoFilesKey(const std::string& folder) {
    // Each file adds "size:time;" in number order up to the first one whose size cannot be read,
    // so a file added at the end or removed changes the key as well as a rewritten one.
    std::string key;
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        const std::string path = folder + "ib_logfile" + std::to_string(i);
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) break;
        const auto time = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
        key += std::to_string(size) + ":" + std::to_string(time) + ";";
    }
    return key;
}

// The old file is closed first, so after a failure no log is open. On success only the facts of
// the file are set; block origin, offset and counts still describe the earlier place until the
// caller positions the cursor.
bool RedoLogCursor::OpenRedoLogFile(const std::string& path) {
    File().Close();
    if (!File().Open(path)) return false;
    // The key is compared here, on opening a file, and not at each use of the layer. A stale layer
    // is only dropped; RedoBlocksOfLog reads it again when it is next asked for. A layer of
    // another folder is left to the folder check there.
    if (m_pRedoBlocks && RedoFolderOf(path) == m_strRedoBlocksFolder && RedoFilesKey(m_strRedoBlocksFolder) != m_strRedoBlocksKey) {
        m_pRedoBlocks.reset();
        m_strRedoBlocksFolder.clear();
    }
    NoteFileFacts(path);
    return true;
}

// A file of 4096 bytes gives a block count of 8, four of them the header, and an end position of
// 4092, which is byte 508 of the last block at 3584. The subtraction is guarded because the length
// is unsigned.
void RedoLogCursor::NoteFileFacts(const std::string& path) {
    const std::uint64_t length = File().Size();
    m_ullBlockBase = RedoLogBlocks::kFileHeaderSize;
    m_ullBlockCount = length / RedoLogBlocks::kBlockSize;
    m_ullEndPos = length >= RedoLogBlocks::kBlockTrailerSize ? length - RedoLogBlocks::kBlockTrailerSize : 0;
    m_bRedoStreamEnd = false;
    m_strLogSuffix = RedoLogSuffixOf(path);
}

// Seek and noted position change together, since the block arithmetic works on the noted one. Code
// that moves the file directly leaves the note behind, which is why the block steps first refresh
// it from Tell.
void RedoLogCursor::SetRedoPosition(std::uint64_t pos) {
    File().Seek(pos);
    FilePos() = pos;
}

// Offsets count from byte 6 of the block, so the block ends at 506 and its trailer begins at 502.
// At the first payload byte the offset is 6, the room 500 and the bytes left 496; at 502 the room
// is 4 and nothing is left. An offset of 506 or more lies beyond the block and is given a full
// payload of 496, with the room unchanged.
void RedoLogCursor::RecomputeBlockOffset() {
    m_ullBlockOffset = m_ullStepPos >= m_ullBlockOrigin ? static_cast<std::int64_t>(m_ullStepPos - m_ullBlockOrigin) : 6;
    if (m_ullBlockOffset >= 506) {
        m_ullBlockBytesLeft = 496;
    } else {
        m_ullBlockRoom = 506 - m_ullBlockOffset;
        m_ullBlockBytesLeft = m_ullBlockRoom - 4;
    }
}

// The step to an adjacent block is relative, so the cursor must stand just past the full payload,
// at byte 508 of its block. That step leaves the block counts alone; a jump elsewhere in the ring
// or into another file sets them.
void RedoLogCursor::NextRedoLogBlock() {
    if (m_bRedoStreamEnd) return;
    FilePos() = File().Tell();
    const std::int64_t k = RedoBlockOrder();
    // Without an order index the file's own length decides: before the end position another block
    // follows in the same file, at it the next file is tried.
    bool adjacent = k < 0 && FilePos() < m_ullEndPos;
    if (k >= 0) {
        // The block of the next LSN: the next one in the file, or one in another file once the ring goes on there.
        const RedoLogBlocks& blocks = *m_pRedoBlocks;
        if (static_cast<std::size_t>(k) + 1 >= blocks.BlockCount()) {
            m_bRedoStreamEnd = true;  // past the newest block written
            return;
        }
        const RedoBlockPlace& next = blocks.Block(static_cast<std::size_t>(k) + 1);
        const RedoBlockPlace& here = blocks.Block(static_cast<std::size_t>(k));
        // Neighbours in LSN order need not be neighbours on disk, as where the ring passes from
        // one file to another. Such a step needs an absolute placement.
        adjacent = next.file == here.file && next.index == here.index + 1;
        if (!adjacent) {
            if (!PlaceRedoCursorOnBlock(next, false)) m_bRedoStreamEnd = true;
            return;
        }
    }
    if (adjacent) {
        // From the end of the block at 2048 this goes from 2556 to 2566, byte 6 of the block at
        // 2560; the next move ends on its first payload byte, 2572.
        SetRedoPosition(FilePos() + 10);  // over the trailer and bytes 0 to 5 of the next block
        m_ullBlockOrigin = FilePos();
        SetRedoPosition(FilePos() + 6);  // over bytes 6 to 11
        m_ullStepPos = FilePos();
        RecomputeBlockOffset();
        return;
    }
    // Outside the log's blocks the current file is used up: ib_logfileN goes on in the next file of the group,
    // once per file and never back round into ib_logfile0; the end of the last file (or of a file of another
    // name) is the end of the stream.
    const std::string current = File().Path().string();
    const int number = RedoFileNumber();
    // The switch count bounds the walk: file 0 is left with a count of 0, file 1 with at most 1,
    // and so on. The count rises only after the switch has succeeded.
    if (k < 0 && number >= 0 && number + 1 < kMaxRedoLogFiles && m_nLogSwitches <= number) {
        const std::string other = RedoFolderOf(current) + "ib_logfile" + RedoFileDigits(number + 1);
        if (RedoFileExists(other) && SwitchRedoLogFile(other, false)) {
            ++m_nLogSwitches;
            return;
        }
    }
    m_bRedoStreamEnd = true;
}

// The test on n comes before the multiplication, so a long run of digits is refused before it can
// overflow; the largest result is 999.
int RedoLogCursor::RedoFileNumber() const {
    if (!File().IsOpen()) return -1;
    const std::string name = RedoFileName(File().Path().string());
    constexpr std::string_view kStem = "ib_logfile";
    if (name.size() <= kStem.size() || name.compare(0, kStem.size(), kStem) != 0) return -1;
    int n = 0;
    for (std::size_t i = kStem.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 99) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// A layer that could not be opened is stored as null and tried again at the next call. One that
// opened without blocks is kept but also reported as null, so callers need a single test.
const RedoLogBlocks* RedoLogCursor::RedoBlocksOfLog() {
    if (RedoFileNumber() < 0) return nullptr;
    const std::string folder = RedoFolderOf(File().Path().string());
    if (!m_pRedoBlocks || folder != m_strRedoBlocksFolder) {
        auto blocks = std::make_shared<RedoLogBlocks>();
        // The empty folder is opened as "./" but remembered as empty, so the comparison with the
        // next path's folder still matches.
        if (!blocks->Open(folder.empty() ? std::string("./") : folder)) blocks.reset();
        m_pRedoBlocks = std::move(blocks);
        m_strRedoBlocksFolder = folder;
        m_strRedoBlocksKey = RedoFilesKey(folder);
    }
    return m_pRedoBlocks && m_pRedoBlocks->BlockCount() > 0 ? m_pRedoBlocks.get() : nullptr;
}

// The origin is byte 6 of the block, so 6 less is its first byte. A smaller origin, such as the 0
// left by ResetRedoWalk, means no block and would wrap round in the unsigned subtraction.
std::int64_t RedoLogCursor::RedoBlockOrder() {
    const RedoLogBlocks* blocks = RedoBlocksOfLog();
    if (!blocks || m_ullBlockOrigin < 6) return -1;
    return blocks->OrderOf(RedoFileNumber(), m_ullBlockOrigin - 6);
}

// When the file is already open nothing changes and the host hears nothing. Otherwise only the
// file is changed, and the caller still has to place the cursor in it.
bool RedoLogCursor::OpenRedoBlockFile(int file) {
    if (file == RedoFileNumber()) return true;
    const RedoLogBlocks* blocks = RedoBlocksOfLog();
    if (!blocks) return false;
    // The path is copied because opening the file may drop the layer that holds the original
    // string.
    const std::string path = blocks->FilePath(file);
    if (path.empty()) return false;
    if (!OpenRedoLogFile(path)) return false;
    if (m_pHost) m_pHost->LogFileInUse(path);
    m_nRedoFileOrdinal = file;
    // One switch stands for any file but the first. That is never above the file's number, so a
    // later step outside the ordered blocks can still go on to the next file.
    m_nLogSwitches = file == 0 ? 0 : 1;
    if (m_pHost) m_pHost->LogFileRestarted();
    return true;
}

// Block index 3 starts at 3584: the origin becomes 3590 and the position 3596, or 4092 with atEnd,
// where no bytes are left. The counts become 3 steps and index 4, as if the file had been walked
// from its first block.
bool RedoLogCursor::PlaceRedoCursorOnBlock(const RedoBlockPlace& block, bool atEnd) {
    if (!OpenRedoBlockFile(block.file)) return false;
    const std::uint64_t start = block.FileOffset();
    m_ullBlockOrigin = start + 6;
    SetRedoPosition(atEnd ? start + 508 : start + 12);
    m_ullStepPos = FilePos();
    m_bRedoStreamEnd = false;
    RecomputeBlockOffset();
    m_nBlockSteps = static_cast<int>(block.index);
    m_nBlockIndex = static_cast<int>(block.index) + 1;
    return true;
}

bool RedoLogCursor::PlaceInBlock(const RedoBlockPlace& block, std::uint64_t at, int steps, int index, bool streamEnd) {
    if (!OpenRedoBlockFile(block.file)) return false;
    const std::uint64_t start = block.FileOffset();
    m_ullBlockOrigin = start + 6;
    SetRedoPosition(start + 12 + at);
    m_ullStepPos = FilePos();
    // This has to run before the bytes left are set, since it derives them from a full block. With
    // 200 payload bytes and the cursor on byte 100 it gives 396, which is then replaced by 100.
    RecomputeBlockOffset();
    // A block written in part ends at its last byte written.
    m_ullBlockBytesLeft = static_cast<std::int64_t>(block.PayloadSize()) - static_cast<std::int64_t>(at);
    m_nBlockSteps = steps;
    m_nBlockIndex = index;
    m_bRedoStreamEnd = streamEnd;
    return true;
}

// The new file is opened in a local object first, so a failure leaves the current file and place
// untouched. The switch count is the callers' business, as it rises going forward and falls going
// back.
bool RedoLogCursor::SwitchRedoLogFile(const std::string& path, bool toEnd) {
    ReadOnlyFile next;
    if (!next.Open(path)) return false;
    File() = std::move(next);
    if (m_pHost) m_pHost->LogFileInUse(path);
    NoteFileFacts(path);
    const std::uint64_t length = File().Size();
    if (!toEnd) {
        m_nBlockSteps = 0;
        m_nBlockIndex = 0;
        // With index 0 this is 2054, byte 6 of the first block; the later move ends at 2060, its
        // first payload byte. The index is raised in between because it holds the current block's
        // index plus one.
        SetRedoPosition(m_ullBlockBase + 512ull * static_cast<std::uint64_t>(m_nBlockIndex) + 6);
        m_ullBlockOrigin = FilePos();
        ++m_nBlockIndex;
        SetRedoPosition(FilePos() + 6);
        m_ullStepPos = FilePos();
        RecomputeBlockOffset();
        if (m_pHost) m_pHost->LogFileRestarted();
        const int number = RedoFileNumber();
        m_nRedoFileOrdinal = number >= 0 ? number : m_nRedoFileOrdinal + 1;
    } else {
        // Back to just past the last payload byte of the last block of the earlier file.
        const std::uint64_t blocks = length > m_ullBlockBase ? std::max<std::uint64_t>(1, (length - m_ullBlockBase) / 512) : 1;
        // For a file of 4096 bytes there are 4 blocks and the last starts at 3584, so the cursor
        // goes to 4092 with index 4 and 3 steps. The minimum of one block keeps the subtraction
        // from wrapping in a file too short for any.
        const std::uint64_t lastBlock = m_ullBlockBase + 512 * (blocks - 1);
        m_ullBlockOrigin = lastBlock + 6;
        SetRedoPosition(lastBlock + 508);
        m_ullStepPos = FilePos();
        RecomputeBlockOffset();
        m_nBlockIndex = static_cast<int>(blocks);
        m_nBlockSteps = static_cast<int>(blocks) - 1;
        const int number = RedoFileNumber();
        m_nRedoFileOrdinal = number >= 0 ? number : m_nRedoFileOrdinal - 1;
    }
    return true;
}

// On success the cursor stands just past the full payload of the earlier block, ready to be read
// backwards. The adjacent step is relative and expects the cursor on the first payload byte of its
// block.
bool RedoLogCursor::PrevRedoLogBlock() {
    FilePos() = File().Tell();
    const std::int64_t k = RedoBlockOrder();
    if (k == 0) return false;  // the oldest block of the log: nothing before it, the cursor stays
    if (k > 0) {
        const RedoBlockPlace& prev = m_pRedoBlocks->Block(static_cast<std::size_t>(k) - 1);
        const RedoBlockPlace& here = m_pRedoBlocks->Block(static_cast<std::size_t>(k));
        if (prev.file != here.file || prev.index + 1 != here.index) return PlaceRedoCursorOnBlock(prev, true);
    } else if (m_ullBlockOrigin < m_ullBlockBase + 512 + 6) {
        // The first block of its file: the block before it is the last one of the file before in the group, when
        // the stream came from there.
        const std::string current = File().Path().string();
        const int number = RedoFileNumber();
        // The ordinal must be above 0 as well as the file's number, so a walk that counts its file
        // as the first does not go back. Lowering the switch count afterwards lets a forward step
        // enter the later file again.
        if (m_nRedoFileOrdinal > 0 && number > 0) {
            if (SwitchRedoLogFile(RedoFolderOf(current) + "ib_logfile" + RedoFileDigits(number - 1), true)) {
                m_nLogSwitches = std::max(0, m_nLogSwitches - 1);
                return true;
            }
        }
        return false;  // nothing before it: the cursor stays
    }
    // The two moves cross the 12 header bytes and the 4-byte trailer before them: from 2572 over
    // 2566 to 2556, byte 508 of the block at 2048. The offset is then 502 with nothing left.
    SetRedoPosition(FilePos() - 6);
    SetRedoPosition(FilePos() - 10);
    m_ullStepPos = FilePos();
    m_ullBlockOrigin -= 512;
    RecomputeBlockOffset();
    return true;
}

// Dropping the layer makes the next use read the log files anew. The open file, its position, the
// block offset and the stream end flag stay as they are.
void RedoLogCursor::ResetRedoWalk() {
    m_pRedoBlocks.reset();
    m_strRedoBlocksFolder.clear();
    m_ullBlockOrigin = 0;
    m_ullStepPos = 0;
    m_nBlockIndex = 0;
    m_nBlockSteps = 0;
    m_nLogSwitches = 0;
    m_nRedoFileOrdinal = 0;
}

// The log file must already be open, since the check and the index use its block base. Suffix,
// switch count, ordinal and stream end are set even when the place is refused; position and block
// fields are not.
bool RedoLogCursor::PlaceOnFiledRecord(const std::string& digit, std::uint64_t pos, std::int64_t offset,
                                       std::int64_t bytesLeft) {
    m_strLogSuffix = digit;
    m_nLogSwitches = 0;
    m_nRedoFileOrdinal = std::max(0, RedoFileNumberOf(digit));
    m_bRedoStreamEnd = false;
    if (pos < m_ullBlockBase || offset < 0 || offset > 502 || pos < static_cast<std::uint64_t>(offset)) return false;
    SetRedoPosition(pos);
    m_ullBlockOffset = offset;
    // The noted value is taken over rather than recomputed, so a block written only in part keeps
    // its shorter rest.
    m_ullBlockBytesLeft = bytesLeft;
    m_ullBlockOrigin = pos - static_cast<std::uint64_t>(offset);
    m_ullStepPos = pos;
    // Position 3000 with offset 434 gives origin 2566, so the index is 518 / 512 + 1 = 2 and the
    // steps are 1: the second block of the file.
    m_nBlockIndex = static_cast<int>((m_ullBlockOrigin - m_ullBlockBase) / 512) + 1;
    m_nBlockSteps = m_nBlockIndex - 1;
    return true;
}

RedoCursorState RedoLogCursor::SaveRedoCursor() const {
    RedoCursorState s;
    if (File().IsOpen()) s.path = File().Path().string();
    s.ordinal = m_nRedoFileOrdinal;
    // Taken from the file itself, because a reader may have moved it since the position was last
    // noted.
    s.pos = File().Tell();
    s.offset = m_ullBlockOffset;
    s.bytesLeft = m_ullBlockBytesLeft;
    s.blockSteps = m_nBlockSteps;
    s.blockIndex = m_nBlockIndex;
    s.blockOrigin = m_ullBlockOrigin;
    s.stepPos = m_ullStepPos;
    s.logSwitches = m_nLogSwitches;
    s.streamEnd = m_bRedoStreamEnd;
    s.suffix = m_strLogSuffix;
    return s;
}

// A state saved with no file open has an empty path and changes nothing. A file that is still the
// open one is not opened again, and the host is told only when the file changes.
void RedoLogCursor::RestoreRedoCursor(const RedoCursorState& s) {
    if (s.path.empty()) return;  // no log was open
    if (File().Path().string() != s.path || !File().IsOpen()) {
        OpenRedoLogFile(s.path);
        if (m_pHost) m_pHost->LogFileInUse(s.path);
    }
    // The saved fields are put back after the opening, which resets the suffix and the stream end
    // flag and leaves the position at 0.
    m_nRedoFileOrdinal = s.ordinal;
    SetRedoPosition(s.pos);
    m_ullBlockOffset = s.offset;
    m_ullBlockBytesLeft = s.bytesLeft;
    m_nBlockSteps = s.blockSteps;
    m_nBlockIndex = s.blockIndex;
    m_ullBlockOrigin = s.blockOrigin;
    m_ullStepPos = s.stepPos;
    m_nLogSwitches = s.logSwitches;
    m_bRedoStreamEnd = s.streamEnd;
    m_strLogSuffix = s.suffix;
}

}  // namespace velquor

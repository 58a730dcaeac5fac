// The redo cursor: stepping over the blocks of ib_logfile0 and ib_logfile1, and the field operations that read,
// skip and step back over bytes across a block boundary.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

// Offsets are counted from byte 6 of a 512-byte block (m_ullBlockOrigin). The 12-byte header
// therefore ends at offset 6, the 496 payload bytes fill offsets 6 to 501, and the 4-byte trailer
// starts at 502.
constexpr std::int64_t kPayloadEnd = 502;  // the block offset just past the last payload byte

}  // namespace

std::string RedoFileName(const std::string& path) {
    auto k = path.find_last_of('/');
    return k == std::string::npos ? path : path.substr(k + 1);
}

// The slash is kept, so a file name can be appended directly; a path without one gives an empty
// folder.
std::string RedoFolderOf(const std::string& path) {
    auto k = path.find_last_of('/');
    return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

// A file that exists but cannot be opened counts as missing, hence the trial open.
bool RedoFileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    ReadOnlyFile probe(1);
    return probe.Open(path);
}

EngineRedoPart::EngineRedoPart() = default;
EngineRedoPart::~EngineRedoPart() = default;

// The sizes and modification times of a folder's log files: the block layer read from them is read again when
// they change.
static std::string RedoFilesKey(const std::string& folder) {
    // The files are taken in number order up to the first one missing, so the key also changes
    // when a file is added at the end.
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

// Opens the file and sets its limits but does not place the cursor: the caller must still set the
// position, the block origin and the offsets. The old log is closed first, so after a failure no
// log is open.
bool EngineRedoPart::OpenRedoLogFile(const std::string& path) {
    auto& e = SelfOf(this);
    e.m_fileLog.Close();
    if (!e.m_fileLog.Open(path)) return false;
    if (m_pRedoBlocks && RedoFolderOf(path) == m_strRedoBlocksFolder && RedoFilesKey(m_strRedoBlocksFolder) != m_strRedoBlocksKey) {
        m_pRedoBlocks.reset();
        m_strRedoBlocksFolder.clear();
    }
    const std::uint64_t length = e.m_fileLog.Size();
    // The first four 512-byte blocks of a log file hold its header and checkpoints; log records
    // start at 2048.
    m_ullBlockBase = 2048;
    m_ullBlockCount = length / 512;
    // This is where the last block's trailer begins. A cursor that has used up the last payload
    // stands exactly here, which is how NextRedoLogBlock knows that no block follows in the file.
    m_ullEndPos = length >= 4 ? length - 4 : 0;
    m_bRedoStreamEnd = false;
    m_nBlockFloor = 6;
    m_strLogSuffix = path.empty() ? std::string() : path.substr(path.size() - 1);
    return true;
}

// Keeps the file and m_ullFilePos in step. The byte reads move only the file, which is why the
// block steps fetch the position with Tell() first.
void EngineRedoPart::SetRedoPosition(std::uint64_t pos) {
    auto& e = SelfOf(this);
    e.m_fileLog.Seek(pos);
    e.m_ullFilePos = pos;
}

// Derives the offset and the bytes left from the file position of the last step. At the first
// payload byte of a block the offset is 6, the room 500 and the bytes left 496; just past the last
// payload byte they are 502, 4 and 0.
void EngineRedoPart::RecomputeBlockOffset() {
    m_ullBlockOffset = m_ullStepPos >= m_ullBlockOrigin ? static_cast<std::int64_t>(m_ullStepPos - m_ullBlockOrigin) : 6;
    if (m_ullBlockOffset >= 506) {
        m_ullBlockBytesLeft = 496;
    } else {
        m_ullBlockRoom = 506 - m_ullBlockOffset;
        m_ullBlockBytesLeft = m_ullBlockRoom - 4;
    }
}

// Moves from the end of one block's payload to the first payload byte of the next. The cursor must
// stand just past the last payload byte, because the move is relative to it. The block counters
// are left to the caller unless the step lands in another place of the ring or another file, where
// they are set anew.
void EngineRedoPart::NextRedoLogBlock() {
    auto& e = SelfOf(this);
    if (m_bRedoStreamEnd) return;
    e.m_ullFilePos = e.m_fileLog.Tell();
    // With a known LSN order that order decides the next block; a negative k leaves only the file
    // position to go by.
    const std::int64_t k = RedoBlockOrder();
    bool adjacent = k < 0 && e.m_ullFilePos < m_ullEndPos;
    if (k >= 0) {
        // The block of the next LSN: the next one in the file, or one in another file once the ring goes on there.
        const RedoLogBlocks& blocks = *m_pRedoBlocks;
        if (static_cast<std::size_t>(k) + 1 >= blocks.BlockCount()) {
            m_bRedoStreamEnd = true;  // past the newest block written
            return;
        }
        const RedoBlockPlace& next = blocks.Block(static_cast<std::size_t>(k) + 1);
        const RedoBlockPlace& here = blocks.Block(static_cast<std::size_t>(k));
        adjacent = next.file == here.file && next.index == here.index + 1;
        if (!adjacent) {
            if (!PlaceRedoCursorOnBlock(next, false)) m_bRedoStreamEnd = true;
            return;
        }
    }
    if (adjacent) {
        // From 2556, the end of the first block's payload, this goes to 2566, the origin of the
        // block at 2560, and then to 2572, its first payload byte.
        SetRedoPosition(e.m_ullFilePos + 10);  // over the trailer and bytes 0 to 5 of the next block
        m_ullBlockOrigin = e.m_ullFilePos;
        SetRedoPosition(e.m_ullFilePos + 6);  // over bytes 6 to 11
        m_ullStepPos = e.m_ullFilePos;
        m_nBlockFloor = 6;
        RecomputeBlockOffset();
        return;
    }
    // Outside the log's blocks the current file is used up: ib_logfile0 goes on in ib_logfile1, once; the end of
    // any other file is the end of the stream.
    const std::string current = e.m_fileLog.Path().string();
    // m_nLogSwitches lets this happen once. The switch itself does not count, so the counter goes
    // up here and only after it succeeded.
    if (k < 0 && RedoFileName(current) == "ib_logfile0" && m_nLogSwitches == 0) {
        const std::string other = RedoFolderOf(current) + "ib_logfile1";
        if (RedoFileExists(other) && SwitchRedoLogFile(other, false)) {
            ++m_nLogSwitches;
            return;
        }
    }
    m_bRedoStreamEnd = true;
}

// The number after the stem, or -1 when no log is open or the name is not the stem followed by
// digits alone: ib_logfile10 gives 10, ib_logfile1.bak gives -1. The test of n before each
// multiplication keeps the result below 1000.
int EngineRedoPart::RedoFileNumber() const {
    const auto& e = static_cast<const CRecoveryEngine&>(*this);
    if (!e.m_fileLog.IsOpen()) return -1;
    const std::string name = RedoFileName(e.m_fileLog.Path().string());
    constexpr std::string_view kStem = "ib_logfile";
    if (name.size() <= kStem.size() || name.compare(0, kStem.size(), kStem) != 0) return -1;
    int n = 0;
    for (std::size_t i = kStem.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 99) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Reads the folder's blocks on first use and keeps them until the log moves to another folder or
// OpenRedoLogFile finds the files changed. The pointer belongs to m_pRedoBlocks and must not be
// kept past that. It is null for a log not named ib_logfileN and for a folder without blocks, and
// callers then step by file position.
const RedoLogBlocks* EngineRedoPart::RedoBlocksOfLog() {
    auto& e = SelfOf(this);
    if (RedoFileNumber() < 0) return nullptr;
    const std::string folder = RedoFolderOf(e.m_fileLog.Path().string());
    if (!m_pRedoBlocks || folder != m_strRedoBlocksFolder) {
        auto blocks = std::make_shared<RedoLogBlocks>();
        if (!blocks->Open(folder.empty() ? std::string("./") : folder)) blocks.reset();
        m_pRedoBlocks = std::move(blocks);
        m_strRedoBlocksFolder = folder;
        m_strRedoBlocksKey = RedoFilesKey(folder);
    }
    return m_pRedoBlocks && m_pRedoBlocks->BlockCount() > 0 ? m_pRedoBlocks.get() : nullptr;
}

// The origin lies 6 bytes into the block, so an origin below 6 means that no block has been
// entered yet.
std::int64_t EngineRedoPart::RedoBlockOrder() {
    const RedoLogBlocks* blocks = RedoBlocksOfLog();
    if (!blocks || m_ullBlockOrigin < 6) return -1;
    return blocks->OrderOf(RedoFileNumber(), m_ullBlockOrigin - 6);
}

// Does nothing when the file is already the open one. Otherwise it opens it and makes the
// application's paths follow, but leaves the cursor unplaced; PlaceRedoCursorOnBlock does that
// next.
bool EngineRedoPart::OpenRedoBlockFile(int file) {
    if (file == RedoFileNumber()) return true;
    const RedoLogBlocks* blocks = RedoBlocksOfLog();
    if (!blocks) return false;
    const std::string path = blocks->FilePath(file);
    if (path.empty()) return false;
    if (!OpenRedoLogFile(path)) return false;
    CVelquorApp& app = TheApp();
    app.m_strRedoLog0Path = path;
    app.m_strSelectedFile = path;
    app.m_strRedoLogCurrent = path;
    m_nRedoFileOrdinal = file;
    // A file other than number 0 counts as already switched to, so the fallback in
    // NextRedoLogBlock does not switch again.
    m_nLogSwitches = file == 0 ? 0 : 1;
    m_ullPrevRowStamp = 0;
    return true;
}

// Enters a block from either side: at byte 12, its first payload byte, when reading on, or at byte
// 508, just past its last, when stepping back. The counters are set from the block's own index,
// with m_nBlockIndex one above m_nBlockSteps as everywhere else in the cursor.
bool EngineRedoPart::PlaceRedoCursorOnBlock(const RedoBlockPlace& block, bool atEnd) {
    if (!OpenRedoBlockFile(block.file)) return false;
    const std::uint64_t start = block.FileOffset();
    m_ullBlockOrigin = start + 6;
    SetRedoPosition(atEnd ? start + 508 : start + 12);
    m_ullStepPos = SelfOf(this).m_ullFilePos;
    m_nBlockFloor = 6;
    m_bRedoStreamEnd = false;
    RecomputeBlockOffset();
    m_nBlockSteps = static_cast<int>(block.index);
    m_nBlockIndex = static_cast<int>(block.index) + 1;
    return true;
}

// Goes on in the other log file, at its first block or, with toEnd, behind the payload of its
// last. The new file is opened before the old one is given up, so a failure leaves the cursor as
// it was. Callers keep m_nLogSwitches themselves.
bool EngineRedoPart::SwitchRedoLogFile(const std::string& path, bool toEnd) {
    auto& e = SelfOf(this);
    ReadOnlyFile next;
    if (!next.Open(path)) return false;
    e.m_fileLog = std::move(next);
    CVelquorApp& app = TheApp();
    app.m_strRedoLog0Path = path;
    app.m_strSelectedFile = path;
    app.m_strRedoLogCurrent = path;
    m_strLogSuffix = path.substr(path.size() - 1);
    const std::uint64_t length = e.m_fileLog.Size();
    m_ullBlockBase = 2048;
    m_ullBlockCount = length / 512;
    m_ullEndPos = length >= 4 ? length - 4 : 0;
    m_bRedoStreamEnd = false;
    m_nBlockFloor = 6;
    if (!toEnd) {
        m_nBlockSteps = 0;
        m_nBlockIndex = 0;
        // Origin 2054, then the first payload byte at 2060.
        SetRedoPosition(m_ullBlockBase + 512ull * static_cast<std::uint64_t>(m_nBlockIndex) + 6);
        m_ullBlockOrigin = e.m_ullFilePos;
        ++m_nBlockIndex;
        SetRedoPosition(e.m_ullFilePos + 6);
        m_ullStepPos = e.m_ullFilePos;
        RecomputeBlockOffset();
        m_ullPrevRowStamp = 0;
        ++m_nRedoFileOrdinal;
    } else {
        // Back to just past the last payload byte of the last block of the earlier file.
        const std::uint64_t blocks = length > m_ullBlockBase ? std::max<std::uint64_t>(1, (length - m_ullBlockBase) / 512) : 1;
        // A file of 4096 bytes has 4 blocks after its header; the last starts at 3584 and the
        // cursor goes to 4092, which equals m_ullEndPos. A file too short for one block is treated
        // as having one.
        const std::uint64_t lastBlock = m_ullBlockBase + 512 * (blocks - 1);
        m_ullBlockOrigin = lastBlock + 6;
        SetRedoPosition(lastBlock + 508);
        m_ullStepPos = e.m_ullFilePos;
        RecomputeBlockOffset();
        m_nBlockIndex = static_cast<int>(blocks);
        m_nBlockSteps = static_cast<int>(blocks) - 1;
        --m_nRedoFileOrdinal;
    }
    return true;
}

// The reverse of NextRedoLogBlock: from the first payload byte of a block to just past the last
// one of the block before, leaving 0 bytes left and offset 502. The cursor must stand on the first
// payload byte. When it returns false the cursor has not moved.
bool EngineRedoPart::PrevRedoLogBlock() {
    auto& e = SelfOf(this);
    e.m_ullFilePos = e.m_fileLog.Tell();
    const std::int64_t k = RedoBlockOrder();
    if (k == 0) return false;  // the oldest block of the log: nothing before it, the cursor stays
    if (k > 0) {
        // m_pRedoBlocks can be used directly here: a k above 0 can only have come from it.
        const RedoBlockPlace& prev = m_pRedoBlocks->Block(static_cast<std::size_t>(k) - 1);
        const RedoBlockPlace& here = m_pRedoBlocks->Block(static_cast<std::size_t>(k));
        if (prev.file != here.file || prev.index + 1 != here.index) return PlaceRedoCursorOnBlock(prev, true);
    } else if (m_ullBlockOrigin < m_ullBlockBase + 512 + 6) {
        // The first block of its file: the block before it is the last one of ib_logfile0, when the stream came
        // from there.
        const std::string current = e.m_fileLog.Path().string();
        if (m_nRedoFileOrdinal > 0 && RedoFileName(current) == "ib_logfile1") {
            if (SwitchRedoLogFile(RedoFolderOf(current) + "ib_logfile0", true)) {
                // Lets a later forward step switch to ib_logfile1 again.
                m_nLogSwitches = 0;
                return true;
            }
        }
        return false;  // nothing before it: the cursor stays
    }
    // The two moves add up to 16 bytes: from 2572 over the header and the earlier trailer to 2556.
    SetRedoPosition(e.m_ullFilePos - 6);
    SetRedoPosition(e.m_ullFilePos - 10);
    m_ullStepPos = e.m_ullFilePos;
    m_ullBlockOrigin -= 512;
    m_nBlockFloor = 6;
    RecomputeBlockOffset();
    return true;
}

// The counters go up before the step because a step into another file or a distant block sets them
// itself; counting afterwards would make them one too high.
void EngineRedoPart::CountedRedoStep() {
    ++m_nBlockSteps;
    ++m_nBlockIndex;
    NextRedoLogBlock();
}

void EngineRedoPart::StepIfUsedUp(bool counted) {
    if (RedoBytesLeft()) return;
    if (counted)
        CountedRedoStep();
    else
        NextRedoLogBlock();
}

// Takes one byte without looking for the block's end, so the caller must have stepped first when
// none was left. At the end of the stream it returns 0 and still counts: the bytes left go below
// zero, and UnreadRedoBytes relies on that to tell how many bytes were never there.
std::uint8_t EngineRedoPart::ConsumeRedoByte() {
    auto& e = SelfOf(this);
    std::uint8_t b = 0;
    if (!m_bRedoStreamEnd) {
        int v = e.m_fileLog.ReadByte();
        if (v >= 0)
            b = static_cast<std::uint8_t>(v);
        else
            e.m_fileLog.Seek(e.m_fileLog.Tell() + 1);  // past the end of the file: a 0 that still moves on
    }
    ++m_ullBlockOffset;
    --m_ullBlockBytesLeft;
    return b;
}

std::uint8_t EngineRedoPart::ConsumeRedoByteCounted() {
    if (!RedoBytesLeft()) CountedRedoStep();
    return ConsumeRedoByte();
}

std::uint8_t EngineRedoPart::ReadRedoByte() {
    if (!RedoBytesLeft()) NextRedoLogBlock();
    return ConsumeRedoByte();
}

// Moves the file on by n bytes (it stays where it is at the end of the stream) and notes the position.
static void AdvanceLog(CRecoveryEngine& e, std::uint64_t n) {
    if (!e.m_bRedoStreamEnd) e.m_fileLog.Seek(e.m_fileLog.Tell() + n);
    e.m_ullFilePos = e.m_fileLog.Tell();
}

// Reads a big-endian number of up to 8 bytes, even when a block boundary cuts it. With 1 byte
// left, a 4-byte field takes that byte, steps over trailer and header, and takes 3 more from the
// next block. Past the end of the stream the missing low bytes are 0. A width of 0 or less reads
// nothing; counted tells whether the step moves the block counters.
std::uint64_t EngineRedoPart::ReadRedoField(int width, bool counted) {
    auto& e = SelfOf(this);
    if (width <= 0) return 0;
    width = std::min(width, 8);
    if (m_ullBlockBytesLeft >= width && !m_bRedoStreamEnd) {
        std::uint64_t v = e.ReadBigEndian(width, 1);
        m_ullBlockOffset += width;
        m_ullBlockBytesLeft -= width;
        return v;
    }
    std::uint64_t v = 0;
    int remaining = width;
    while (remaining > 0) {
        std::int64_t here = std::max<std::int64_t>(0, m_ullBlockBytesLeft);
        // At the end of the stream the rest is taken in one go, as no further step could bring
        // bytes; this also ends the loop.
        if (here >= remaining || m_bRedoStreamEnd) here = remaining;
        for (std::int64_t i = 0; i < here; ++i) v = (v << 8) | ConsumeRedoByte();
        remaining -= static_cast<int>(here);
        if (remaining == 0) break;
        // While the step runs, m_nSplitBytes holds how many bytes of the field are still to come;
        // it is 0 again once the field is complete.
        m_nSplitBytes = remaining;
        m_ullBlockBytesLeft = 0;
        if (counted) {
            ++m_nBlockSteps;
            ++m_nBlockIndex;
        }
        NextRedoLogBlock();
        e.m_ullFilePos = e.m_fileLog.Tell();
    }
    m_nSplitBytes = 0;
    return v;
}

// Works like ReadRedoField without the limit of 8 bytes. The result has exactly width bytes,
// filled up with zeros when the stream ends early, so its size does not show that data ran out.
std::string EngineRedoPart::ReadRedoBytes(int width, bool counted) {
    auto& e = SelfOf(this);
    std::string out;
    if (width <= 0) return out;
    out.reserve(static_cast<std::size_t>(width));
    int remaining = width;
    while (remaining > 0) {
        std::int64_t here = std::max<std::int64_t>(0, m_ullBlockBytesLeft);
        if (here >= remaining || m_bRedoStreamEnd) here = remaining;
        for (std::int64_t i = 0; i < here; ++i) out.push_back(static_cast<char>(ConsumeRedoByte()));
        remaining -= static_cast<int>(here);
        if (remaining == 0) break;
        m_nSplitBytes = remaining;
        m_ullBlockBytesLeft = 0;
        if (counted) {
            ++m_nBlockSteps;
            ++m_nBlockIndex;
        }
        NextRedoLogBlock();
        e.m_ullFilePos = e.m_fileLog.Tell();
    }
    m_nSplitBytes = 0;
    return out;
}

// Uses up width bytes however short the text turns out, so the cursor ends up behind the whole
// field. Its block steps are not counted.
std::string EngineRedoPart::ReadRedoText(int width) {
    // Each piece on either side of a boundary becomes text by itself, up to its first zero byte.
    std::string out;
    if (width <= 0) return out;
    int remaining = width;
    while (remaining > 0) {
        std::int64_t here = std::max<std::int64_t>(0, m_ullBlockBytesLeft);
        if (here >= remaining || m_bRedoStreamEnd) here = remaining;
        std::string piece;
        for (std::int64_t i = 0; i < here; ++i) piece.push_back(static_cast<char>(ConsumeRedoByte()));
        out += RedoBytesToText(piece);
        remaining -= static_cast<int>(here);
        if (remaining == 0) break;
        m_ullBlockBytesLeft = 0;
        NextRedoLogBlock();
        SelfOf(this).m_ullFilePos = SelfOf(this).m_fileLog.Tell();
    }
    return out;
}

// Moves the cursor as a read of the same width would. Skipping 600 bytes from the start of a block
// uses its 496, steps, and skips 104 more, which leaves the cursor at offset 110 with 392 bytes
// left. Past the end of the stream the file stays put while the counts go on.
void EngineRedoPart::SkipRedoBytes(int width, bool counted) {
    auto& e = SelfOf(this);
    if (width <= 0) return;
    if (m_ullBlockBytesLeft >= width) {
        AdvanceLog(e, static_cast<std::uint64_t>(width));
        m_ullBlockOffset += width;
        m_ullBlockBytesLeft -= width;
        return;
    }
    int remaining = width;
    while (remaining > 0) {
        std::int64_t here = std::max<std::int64_t>(0, m_ullBlockBytesLeft);
        if (here >= remaining || m_bRedoStreamEnd) here = remaining;
        AdvanceLog(e, static_cast<std::uint64_t>(here));
        m_ullBlockOffset += here;
        m_ullBlockBytesLeft -= here;
        remaining -= static_cast<int>(here);
        if (remaining == 0) break;
        m_nSplitBytes = remaining;
        m_ullBlockBytesLeft = 0;
        if (counted) {
            ++m_nBlockSteps;
            ++m_nBlockIndex;
        }
        NextRedoLogBlock();
    }
    m_nSplitBytes = 0;
}

// Puts bytes back, across block boundaries too. With 2 bytes read in a block, putting 5 back goes
// 2 back to offset 6, steps to the end of the block before, and then 3 back to offset 499. Pass
// the same counted as the read being undone, or the block counters drift.
void EngineRedoPart::UnreadRedoBytes(int width, bool counted) {
    auto& e = SelfOf(this);
    int remaining = width;
    while (remaining > 0) {
        const std::int64_t here = std::max<std::int64_t>(0, m_ullBlockOffset - m_nBlockFloor);
        if (m_bRedoStreamEnd) {
            // Nothing was read past the end: only the counts go back.
            m_ullBlockOffset -= remaining;
            m_ullBlockBytesLeft += remaining;
            // If 4 bytes were read past the end, the count stands at -4. Putting 6 back makes it
            // 2: the cursor is on real bytes again, and only those 2 are taken back in the file,
            // which had stayed at the end of the payload.
            if (m_ullBlockBytesLeft > 0) {
                m_bRedoStreamEnd = false;  // back inside the last block
                const std::int64_t over = m_ullBlockBytesLeft;
                e.m_fileLog.Seek(e.m_fileLog.Tell() - static_cast<std::uint64_t>(over));
                e.m_ullFilePos = e.m_fileLog.Tell();
            }
            break;
        }
        if (here >= remaining) {
            e.m_fileLog.Seek(e.m_fileLog.Tell() - static_cast<std::uint64_t>(remaining));
            e.m_ullFilePos = e.m_fileLog.Tell();
            m_ullBlockOffset -= remaining;
            m_ullBlockBytesLeft += remaining;
            break;
        }
        // The bytes in this block, then the rest from the end of the previous block.
        e.m_fileLog.Seek(e.m_fileLog.Tell() - static_cast<std::uint64_t>(here));
        e.m_ullFilePos = e.m_fileLog.Tell();
        m_ullBlockOffset -= here;
        m_ullBlockBytesLeft += here;
        remaining -= static_cast<int>(here);
        m_nSplitBytes = remaining;
        if (counted) {
            // Counted down before the step, since a step into another file sets the counters
            // itself, and counted up again below when there is no block to go to.
            --m_nBlockSteps;
            --m_nBlockIndex;
        }
        if (!PrevRedoLogBlock()) {
            if (counted) {
                ++m_nBlockSteps;
                ++m_nBlockIndex;
            }
            break;  // the start of the stream: the cursor stays on its first byte
        }
    }
    m_nSplitBytes = 0;
}

void EngineRedoPart::UnreadRedoByte() { UnreadRedoBytes(1, true); }

void EngineRedoPart::SkipRedoByte() {
    if (!RedoBytesLeft()) CountedRedoStep();
    AdvanceLog(SelfOf(this), 1);
    ++m_ullBlockOffset;
    --m_ullBlockBytesLeft;
}

// n bytes one at a time: a step first when no byte is left (when stepFirst), a step after each byte but the
// last when it used the block up.
static void SkipOneByOne(CRecoveryEngine& e, int n, bool counted, bool stepFirst) {
    // No step follows the last byte, so the cursor may rest at the end of a used-up block and the
    // next read makes the step.
    if (stepFirst && !e.RedoBytesLeft()) e.StepIfUsedUp(counted);
    for (int i = 0; i < n; ++i) {
        AdvanceLog(e, 1);
        ++e.m_ullBlockOffset;
        --e.m_ullBlockBytesLeft;
        if (i + 1 < n) e.StepIfUsedUp(counted);
    }
}

void EngineRedoPart::SkipThreeRedoBytes() { SkipOneByOne(SelfOf(this), 3, true, true); }
void EngineRedoPart::SkipFourRedoBytes() { SkipOneByOne(SelfOf(this), 4, true, true); }
void EngineRedoPart::SkipEightRedoBytes() { SkipOneByOne(SelfOf(this), 8, true, true); }
// This one does not step first: the caller must have at least one byte left in the block, or the
// skip would run into the trailer.
void EngineRedoPart::SkipFourRedoBytesUncounted() { SkipOneByOne(SelfOf(this), 4, false, false); }

// Three bytes, a flag byte, then four bytes when the flag is set and three when it is 0: 8 or 7
// bytes in all.
void EngineRedoPart::SkipFlaggedRedoField() {
    SkipThreeRedoBytes();
    std::uint8_t flag = ConsumeRedoByteCounted();
    StepIfUsedUp(true);
    if (flag != 0)
        SkipFourRedoBytes();
    else
        SkipThreeRedoBytes();
}

// The position comes from the file itself, as m_ullFilePos can lag behind after single-byte reads.
// With no log open the path stays empty, and restoring such a state does nothing.
RedoCursorState EngineRedoPart::SaveRedoCursor() const {
    const auto& e = static_cast<const CRecoveryEngine&>(*this);
    RedoCursorState s;
    if (e.m_fileLog.IsOpen()) s.path = e.m_fileLog.Path().string();
    s.ordinal = m_nRedoFileOrdinal;
    s.pos = e.m_fileLog.Tell();
    s.offset = m_ullBlockOffset;
    s.bytesLeft = m_ullBlockBytesLeft;
    s.blockSteps = m_nBlockSteps;
    s.blockIndex = m_nBlockIndex;
    s.blockOrigin = m_ullBlockOrigin;
    s.stepPos = m_ullStepPos;
    s.logSwitches = m_nLogSwitches;
    s.streamEnd = m_bRedoStreamEnd;
    s.blockFloor = m_nBlockFloor;
    s.suffix = m_strLogSuffix;
    return s;
}

void EngineRedoPart::RestoreRedoCursor(const RedoCursorState& s) {
    auto& e = SelfOf(this);
    if (s.path.empty()) return;  // no log was open
    if (e.m_fileLog.Path().string() != s.path || !e.m_fileLog.IsOpen()) {
        // The file must be opened before the fields below are put back, because opening resets the
        // stream end, the block floor and the suffix.
        OpenRedoLogFile(s.path);
        CVelquorApp& app = TheApp();
        app.m_strRedoLog0Path = s.path;
        app.m_strSelectedFile = s.path;
        app.m_strRedoLogCurrent = s.path;
    }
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
    m_nBlockFloor = s.blockFloor;
    m_strLogSuffix = s.suffix;
}

// Places the cursor on operation i of the table from the place noted when it was found. The arrays
// run in parallel, so i must be inside each of them. A false may come after the log file has been
// changed, so a caller that needs its old place should save the cursor first.
bool EngineRedoPart::SeekRedoOperation(const TableInfo& table, std::size_t i) {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (i >= table.m_arrRecOffset.size() || i >= table.m_arrRecLogFile.size() || i >= table.m_arrRecState1.size() ||
        i >= table.m_arrRecState2.size() || i >= table.m_arrRecState3.size() || i >= table.m_arrRecState4.size() ||
        i >= table.m_arrRecCompressedLen.size())
        return false;
    const std::string& digit = table.m_arrRecLogFile[i];
    if (digit != "0" && digit != "1") return false;
    std::string folder = RedoFolderOf(app.m_strLogFile);
    // The file name is appended as it is, so the data folder has to end in a slash.
    if (folder.empty()) folder = app.m_strDataDir;
    const std::string path = folder + "ib_logfile" + digit;
    if (e.m_fileLog.Path().string() != path || !e.m_fileLog.IsOpen()) {
        if (!OpenRedoLogFile(path)) return false;
    }
    app.m_strSelectedFile = app.m_strRedoLog0Path = app.m_strRedoLogCurrent = path;
    m_strLogSuffix = digit;
    m_nLogSwitches = 0;
    m_nRedoFileOrdinal = digit == "1" ? 1 : 0;
    m_bRedoStreamEnd = false;
    const std::uint64_t pos = table.m_arrRecOffset[i];
    const auto offset = static_cast<std::int64_t>(table.m_arrRecState4[i]);
    if (pos < m_ullBlockBase || offset < 0 || offset > 502 || pos < static_cast<std::uint64_t>(offset)) return false;
    SetRedoPosition(pos);
    m_ullBlockOffset = offset;
    m_ullBlockBytesLeft = static_cast<std::int64_t>(table.m_arrRecState3[i]);
    // With pos 3000 and offset 434 the origin is 2566, the block at 2560; that gives m_nBlockIndex
    // 2 and m_nBlockSteps 1.
    m_ullBlockOrigin = pos - static_cast<std::uint64_t>(offset);
    m_ullStepPos = pos;
    // An offset below 6 lies before the payload, and the lower floor lets bytes be put back down
    // to the origin.
    m_nBlockFloor = offset < 6 ? 0 : 6;
    m_nBlockIndex = static_cast<int>((m_ullBlockOrigin - m_ullBlockBase) / 512) + 1;
    m_nBlockSteps = m_nBlockIndex - 1;
    m_ullRecState1 = table.m_arrRecState1[i];
    m_nRecState2 = static_cast<int>(table.m_arrRecState2[i] & 0xFFFFFFFFu);
    m_byRecCompressedLen = table.m_arrRecCompressedLen[i];
    return true;
}

const RedoRecordWalk& EngineRedoPart::RecordWalkOfLog() {
    CVelquorApp& app = TheApp();
    std::string folder = RedoFolderOf(app.m_strLogFile);
    if (folder.empty()) folder = app.m_strDataDir;
    return RecordWalkOf(folder);
}

// The walk over the folder's records is made once and kept until another folder is asked for, so
// the first call can be slow. The returned reference is good only until then.
const RedoRecordWalk& EngineRedoPart::RecordWalkOf(const std::string& folder) {
    CVelquorApp& app = TheApp();
    if (!m_pRecordWalk || folder != m_strRecordWalkFolder) {
        m_pRecordWalk = std::make_shared<const RedoRecordWalk>(WalkRedoRecords(folder, &app.m_bStop));
        m_strRecordWalkFolder = folder;
    }
    return *m_pRecordWalk;
}

// Looks the operation up by file number and file offset among the places the walk found rolled
// back. An index out of range or a file other than 0 or 1 gives false.
bool EngineRedoPart::RedoOperationRolledBack(const TableInfo& table, std::size_t i) {
    if (i >= table.m_arrRecOffset.size() || i >= table.m_arrRecLogFile.size()) return false;
    const std::string& digit = table.m_arrRecLogFile[i];
    if (digit != "0" && digit != "1") return false;
    const RedoRecordWalk& walk = RecordWalkOfLog();
    return walk.rolledBack.count(RedoPlace{digit == "1" ? 1 : 0, table.m_arrRecOffset[i]}) > 0;
}

std::uint8_t EngineRedoPart::CompressedLength(std::uint8_t b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return 2;
    if (b < 0xE0) return 3;
    if (b < 0xF0) return 4;
    return 5;
}

// The length marker sits in the top bits of the first byte: 300 becomes 0x812C with length 2. Five
// bytes carry only the low 32 bits of n.
std::uint64_t EngineRedoPart::EncodeCompressed(std::uint64_t n, std::uint8_t* length) {
    std::uint8_t len;
    std::uint64_t stored;
    if (n < 0x80) {
        len = 1;
        stored = n;
    } else if (n < 0x4000) {
        len = 2;
        stored = 0x8000 + n;
    } else if (n < 0x200000) {
        len = 3;
        stored = 0xC00000 + n;
    } else if (n < 0x10000000) {
        len = 4;
        stored = 0xE0000000ull + n;
    } else {
        len = 5;
        stored = 0xF000000000ull + (n & 0xFFFFFFFFull);
    }
    if (length) *length = len;
    return stored;
}

// Reads from a string instead of the log; on false both i and value are unchanged.
bool EngineRedoPart::ParseCompressed(std::string_view s, std::size_t& i, std::uint64_t& value) {
    if (i >= s.size()) return false;
    const std::uint8_t len = CompressedLength(static_cast<std::uint8_t>(s[i]));
    if (len > s.size() - i) return false;
    std::uint64_t v = 0;
    for (std::uint8_t k = 0; k < len; ++k) v = (v << 8) | static_cast<std::uint8_t>(s[i + k]);
    value = DecodeCompressed(v, len);
    i += len;
    return true;
}

// The first byte gives the length and the rest follows as one field, so the number may be cut by a
// block boundary at either read: 0x81, then 0x2C, gives 0x812C and so 300. Its steps are not
// counted.
std::uint64_t EngineRedoPart::ReadRedoCompressed(std::uint8_t* firstByte) {
    const std::uint8_t b = ReadRedoByte();
    if (firstByte) *firstByte = b;
    const std::uint8_t len = CompressedLength(b);
    std::uint64_t stored = b;
    if (len > 1) stored = (stored << (8 * (len - 1))) | ReadRedoField(len - 1, false);
    return DecodeCompressed(stored, len);
}

// Masks off the length marker; for five bytes the whole first byte goes.
std::uint64_t EngineRedoPart::DecodeCompressed(std::uint64_t stored, std::uint8_t length) {
    switch (length) {
        case 1: return stored & 0xFF;
        case 2: return stored & 0x3FFF;
        case 3: return stored & 0x1FFFFF;
        case 4: return stored & 0x0FFFFFFF;
        default: return stored & 0xFFFFFFFFull;
    }
}

std::string EngineRedoPart::RedoLogSizeText(std::uint64_t bytes) {
    const std::uint64_t mb = bytes / 1024 / 1024;
    char buf[64];
    // Whole megabytes up to 900, then gigabytes: 48 MB stays as it is, while 901 MB becomes 0.88
    // GB.
    if (mb <= 900) {
        std::snprintf(buf, sizeof buf, "%d MB", static_cast<int>(mb));
    } else {
        float gb = static_cast<float>(mb) / 1024.0f;
        std::snprintf(buf, sizeof buf, "%2.2f GB", static_cast<double>(gb));
    }
    return buf;
}

// ---- throttled progress ----

static std::int64_t NowNs() {
    // A steady clock, so a change of the system time cannot stall or flood the updates.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ThrottledProgress::Begin(CRecoveryEngine& engine, std::uint64_t range) {
    // At most 1000 steps for any range; each step stands for range / 1000 units or more.
    m_engine = &engine;
    m_nMaxSteps = std::min<std::uint64_t>(range, 1000);
    // Rounded up: a range of 2500 gives 3 units a step. A range of 0 gives no steps at all.
    m_nUnitsPerStep = m_nMaxSteps ? (range + m_nMaxSteps - 1) / m_nMaxSteps : 1;
    m_nPending = 0;
    m_nSteps = 0;
    m_lastSendNs = 0;
    engine.Notify(WM_PROGRESS_UPDATE, kProgressCreate, static_cast<std::intptr_t>(m_nMaxSteps));
}

// Units add up until a step is due. When the time limit holds a step back they stay pending, so a
// later call sends it; sending clears them all, and the bar may get fewer steps than announced.
void ThrottledProgress::Step(std::uint64_t units) {
    if (!m_engine) return;
    m_nPending += units;
    if (m_nPending < m_nUnitsPerStep || m_nSteps >= m_nMaxSteps) return;
    const std::int64_t now = NowNs();
    if (m_lastSendNs != 0 && now - m_lastSendNs < 40'000'000) return;  // 25 a second at most
    m_lastSendNs = now;
    m_nPending = 0;
    ++m_nSteps;
    m_engine->Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
}

void ThrottledProgress::Finish() {
    if (!m_engine) return;
    m_engine->Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    // After this, further calls to Step or Finish do nothing until the next Begin.
    m_engine = nullptr;
}

}  // namespace velquor

// The redo cursor: stepping over the blocks of ib_logfile0 and ib_logfile1, and the field operations that read,
// skip and step back over bytes across a block boundary.
#include "redo/RedoLogCursor.h"

#include <algorithm>
#include <filesystem>

#include "redo/RedoText.h"

namespace velquor {

std::string RedoFileName(const std::string& path) {
    auto k = path.find_last_of('/');
    return k == std::string::npos ? path : path.substr(k + 1);
}

std::string RedoFolderOf(const std::string& path) {
    auto k = path.find_last_of('/');
    return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

bool RedoFileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    ReadOnlyFile probe(1);
    return probe.Open(path);
}
void RedoLogCursor::Bind(ReadOnlyFile& file, std::uint64_t& filePos, RedoCursorHost* host) {
    m_pFile = &file;
    m_pFilePos = &filePos;
    m_pHost = host;
}

// width bytes (at most 8) at the file's position as one big-endian number; bytes past the end of the file read 0.
std::uint64_t RedoLogCursor::ReadBigEndianHere(int width) {
    unsigned char buf[8] = {};
    File().Read(buf, static_cast<std::size_t>(width));
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | buf[i];
    return v;
}

// The sizes and modification times of a folder's log files: the block layer read from them is read again when
// they change.
static std::string RedoFilesKey(const std::string& folder) {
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

bool RedoLogCursor::OpenRedoLogFile(const std::string& path) {
    File().Close();
    if (!File().Open(path)) return false;
    if (m_pRedoBlocks && RedoFolderOf(path) == m_strRedoBlocksFolder && RedoFilesKey(m_strRedoBlocksFolder) != m_strRedoBlocksKey) {
        m_pRedoBlocks.reset();
        m_strRedoBlocksFolder.clear();
    }
    const std::uint64_t length = File().Size();
    m_ullBlockBase = 2048;
    m_ullBlockCount = length / 512;
    m_ullEndPos = length >= 4 ? length - 4 : 0;
    m_bRedoStreamEnd = false;
    m_nBlockFloor = 6;
    m_strLogSuffix = path.empty() ? std::string() : path.substr(path.size() - 1);
    return true;
}

void RedoLogCursor::SetRedoPosition(std::uint64_t pos) {
    File().Seek(pos);
    FilePos() = pos;
}

void RedoLogCursor::RecomputeBlockOffset() {
    m_ullBlockOffset = m_ullStepPos >= m_ullBlockOrigin ? static_cast<std::int64_t>(m_ullStepPos - m_ullBlockOrigin) : 6;
    if (m_ullBlockOffset >= 506) {
        m_ullBlockBytesLeft = 496;
    } else {
        m_ullBlockRoom = 506 - m_ullBlockOffset;
        m_ullBlockBytesLeft = m_ullBlockRoom - 4;
    }
}

void RedoLogCursor::NextRedoLogBlock() {
    if (m_bRedoStreamEnd) return;
    FilePos() = File().Tell();
    const std::int64_t k = RedoBlockOrder();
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
        adjacent = next.file == here.file && next.index == here.index + 1;
        if (!adjacent) {
            if (!PlaceRedoCursorOnBlock(next, false)) m_bRedoStreamEnd = true;
            return;
        }
    }
    if (adjacent) {
        SetRedoPosition(FilePos() + 10);  // over the trailer and bytes 0 to 5 of the next block
        m_ullBlockOrigin = FilePos();
        SetRedoPosition(FilePos() + 6);  // over bytes 6 to 11
        m_ullStepPos = FilePos();
        m_nBlockFloor = 6;
        RecomputeBlockOffset();
        return;
    }
    // Outside the log's blocks the current file is used up: ib_logfile0 goes on in ib_logfile1, once; the end of
    // any other file is the end of the stream.
    const std::string current = File().Path().string();
    if (k < 0 && RedoFileName(current) == "ib_logfile0" && m_nLogSwitches == 0) {
        const std::string other = RedoFolderOf(current) + "ib_logfile1";
        if (RedoFileExists(other) && SwitchRedoLogFile(other, false)) {
            ++m_nLogSwitches;
            return;
        }
    }
    m_bRedoStreamEnd = true;
}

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

const RedoLogBlocks* RedoLogCursor::RedoBlocksOfLog() {
    if (RedoFileNumber() < 0) return nullptr;
    const std::string folder = RedoFolderOf(File().Path().string());
    if (!m_pRedoBlocks || folder != m_strRedoBlocksFolder) {
        auto blocks = std::make_shared<RedoLogBlocks>();
        if (!blocks->Open(folder.empty() ? std::string("./") : folder)) blocks.reset();
        m_pRedoBlocks = std::move(blocks);
        m_strRedoBlocksFolder = folder;
        m_strRedoBlocksKey = RedoFilesKey(folder);
    }
    return m_pRedoBlocks && m_pRedoBlocks->BlockCount() > 0 ? m_pRedoBlocks.get() : nullptr;
}

std::int64_t RedoLogCursor::RedoBlockOrder() {
    const RedoLogBlocks* blocks = RedoBlocksOfLog();
    if (!blocks || m_ullBlockOrigin < 6) return -1;
    return blocks->OrderOf(RedoFileNumber(), m_ullBlockOrigin - 6);
}

bool RedoLogCursor::OpenRedoBlockFile(int file) {
    if (file == RedoFileNumber()) return true;
    const RedoLogBlocks* blocks = RedoBlocksOfLog();
    if (!blocks) return false;
    const std::string path = blocks->FilePath(file);
    if (path.empty()) return false;
    if (!OpenRedoLogFile(path)) return false;
    if (m_pHost) m_pHost->LogFileInUse(path);
    m_nRedoFileOrdinal = file;
    m_nLogSwitches = file == 0 ? 0 : 1;
    if (m_pHost) m_pHost->LogFileRestarted();
    return true;
}

bool RedoLogCursor::PlaceRedoCursorOnBlock(const RedoBlockPlace& block, bool atEnd) {
    if (!OpenRedoBlockFile(block.file)) return false;
    const std::uint64_t start = block.FileOffset();
    m_ullBlockOrigin = start + 6;
    SetRedoPosition(atEnd ? start + 508 : start + 12);
    m_ullStepPos = FilePos();
    m_nBlockFloor = 6;
    m_bRedoStreamEnd = false;
    RecomputeBlockOffset();
    m_nBlockSteps = static_cast<int>(block.index);
    m_nBlockIndex = static_cast<int>(block.index) + 1;
    return true;
}

bool RedoLogCursor::SwitchRedoLogFile(const std::string& path, bool toEnd) {
    ReadOnlyFile next;
    if (!next.Open(path)) return false;
    File() = std::move(next);
    if (m_pHost) m_pHost->LogFileInUse(path);
    m_strLogSuffix = path.substr(path.size() - 1);
    const std::uint64_t length = File().Size();
    m_ullBlockBase = 2048;
    m_ullBlockCount = length / 512;
    m_ullEndPos = length >= 4 ? length - 4 : 0;
    m_bRedoStreamEnd = false;
    m_nBlockFloor = 6;
    if (!toEnd) {
        m_nBlockSteps = 0;
        m_nBlockIndex = 0;
        SetRedoPosition(m_ullBlockBase + 512ull * static_cast<std::uint64_t>(m_nBlockIndex) + 6);
        m_ullBlockOrigin = FilePos();
        ++m_nBlockIndex;
        SetRedoPosition(FilePos() + 6);
        m_ullStepPos = FilePos();
        RecomputeBlockOffset();
        if (m_pHost) m_pHost->LogFileRestarted();
        ++m_nRedoFileOrdinal;
    } else {
        // Back to just past the last payload byte of the last block of the earlier file.
        const std::uint64_t blocks = length > m_ullBlockBase ? std::max<std::uint64_t>(1, (length - m_ullBlockBase) / 512) : 1;
        const std::uint64_t lastBlock = m_ullBlockBase + 512 * (blocks - 1);
        m_ullBlockOrigin = lastBlock + 6;
        SetRedoPosition(lastBlock + 508);
        m_ullStepPos = FilePos();
        RecomputeBlockOffset();
        m_nBlockIndex = static_cast<int>(blocks);
        m_nBlockSteps = static_cast<int>(blocks) - 1;
        --m_nRedoFileOrdinal;
    }
    return true;
}

bool RedoLogCursor::PrevRedoLogBlock() {
    FilePos() = File().Tell();
    const std::int64_t k = RedoBlockOrder();
    if (k == 0) return false;  // the oldest block of the log: nothing before it, the cursor stays
    if (k > 0) {
        const RedoBlockPlace& prev = m_pRedoBlocks->Block(static_cast<std::size_t>(k) - 1);
        const RedoBlockPlace& here = m_pRedoBlocks->Block(static_cast<std::size_t>(k));
        if (prev.file != here.file || prev.index + 1 != here.index) return PlaceRedoCursorOnBlock(prev, true);
    } else if (m_ullBlockOrigin < m_ullBlockBase + 512 + 6) {
        // The first block of its file: the block before it is the last one of ib_logfile0, when the stream came
        // from there.
        const std::string current = File().Path().string();
        if (m_nRedoFileOrdinal > 0 && RedoFileName(current) == "ib_logfile1") {
            if (SwitchRedoLogFile(RedoFolderOf(current) + "ib_logfile0", true)) {
                m_nLogSwitches = 0;
                return true;
            }
        }
        return false;  // nothing before it: the cursor stays
    }
    SetRedoPosition(FilePos() - 6);
    SetRedoPosition(FilePos() - 10);
    m_ullStepPos = FilePos();
    m_ullBlockOrigin -= 512;
    m_nBlockFloor = 6;
    RecomputeBlockOffset();
    return true;
}

void RedoLogCursor::CountedRedoStep() {
    ++m_nBlockSteps;
    ++m_nBlockIndex;
    NextRedoLogBlock();
}

void RedoLogCursor::StepIfUsedUp(bool counted) {
    if (RedoBytesLeft()) return;
    if (counted)
        CountedRedoStep();
    else
        NextRedoLogBlock();
}

std::uint8_t RedoLogCursor::ConsumeRedoByte() {
    std::uint8_t b = 0;
    if (!m_bRedoStreamEnd) {
        int v = File().ReadByte();
        if (v >= 0)
            b = static_cast<std::uint8_t>(v);
        else
            File().Seek(File().Tell() + 1);  // past the end of the file: a 0 that still moves on
    }
    ++m_ullBlockOffset;
    --m_ullBlockBytesLeft;
    return b;
}

std::uint8_t RedoLogCursor::ConsumeRedoByteCounted() {
    if (!RedoBytesLeft()) CountedRedoStep();
    return ConsumeRedoByte();
}

std::uint8_t RedoLogCursor::ReadRedoByte() {
    if (!RedoBytesLeft()) NextRedoLogBlock();
    return ConsumeRedoByte();
}

// Moves the file on by n bytes (it stays where it is at the end of the stream) and notes the position.
void RedoLogCursor::AdvanceLog(std::uint64_t n) {
    if (!m_bRedoStreamEnd) File().Seek(File().Tell() + n);
    FilePos() = File().Tell();
}

std::uint64_t RedoLogCursor::ReadRedoField(int width, bool counted) {
    if (width <= 0) return 0;
    width = std::min(width, 8);
    if (m_ullBlockBytesLeft >= width && !m_bRedoStreamEnd) {
        std::uint64_t v = ReadBigEndianHere(width);
        m_ullBlockOffset += width;
        m_ullBlockBytesLeft -= width;
        return v;
    }
    unsigned char buf[8];
    ReadAcrossBlocks(buf, width, counted);
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | buf[i];
    return v;
}

std::string RedoLogCursor::ReadRedoBytes(int width, bool counted) {
    std::string out;
    if (width <= 0) return out;
    out.resize(static_cast<std::size_t>(width));
    ReadAcrossBlocks(reinterpret_cast<unsigned char*>(out.data()), width, counted);
    return out;
}

// width bytes into out, the field going on in the next block when this one ends inside it (past the end of the
// stream the bytes read 0 and the counts move on as if they were read).
void RedoLogCursor::ReadAcrossBlocks(unsigned char* out, int width, bool counted) {
    int remaining = width;
    while (remaining > 0) {
        std::int64_t here = std::max<std::int64_t>(0, m_ullBlockBytesLeft);
        if (here >= remaining || m_bRedoStreamEnd) here = remaining;
        for (std::int64_t i = 0; i < here; ++i) *out++ = ConsumeRedoByte();
        remaining -= static_cast<int>(here);
        if (remaining == 0) break;
        m_nSplitBytes = remaining;
        m_ullBlockBytesLeft = 0;
        if (counted) {
            ++m_nBlockSteps;
            ++m_nBlockIndex;
        }
        NextRedoLogBlock();
        FilePos() = File().Tell();
    }
    m_nSplitBytes = 0;
}

std::string RedoLogCursor::ReadRedoText(int width) {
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
        FilePos() = File().Tell();
    }
    return out;
}

void RedoLogCursor::SkipRedoBytes(int width, bool counted) {
    if (width <= 0) return;
    if (m_ullBlockBytesLeft >= width) {
        AdvanceLog(static_cast<std::uint64_t>(width));
        m_ullBlockOffset += width;
        m_ullBlockBytesLeft -= width;
        return;
    }
    int remaining = width;
    while (remaining > 0) {
        std::int64_t here = std::max<std::int64_t>(0, m_ullBlockBytesLeft);
        if (here >= remaining || m_bRedoStreamEnd) here = remaining;
        AdvanceLog(static_cast<std::uint64_t>(here));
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

void RedoLogCursor::UnreadRedoBytes(int width, bool counted) {
    int remaining = width;
    while (remaining > 0) {
        const std::int64_t here = std::max<std::int64_t>(0, m_ullBlockOffset - m_nBlockFloor);
        if (m_bRedoStreamEnd) {
            // Nothing was read past the end: only the counts go back.
            m_ullBlockOffset -= remaining;
            m_ullBlockBytesLeft += remaining;
            if (m_ullBlockBytesLeft > 0) {
                m_bRedoStreamEnd = false;  // back inside the last block
                const std::int64_t over = m_ullBlockBytesLeft;
                File().Seek(File().Tell() - static_cast<std::uint64_t>(over));
                FilePos() = File().Tell();
            }
            break;
        }
        if (here >= remaining) {
            File().Seek(File().Tell() - static_cast<std::uint64_t>(remaining));
            FilePos() = File().Tell();
            m_ullBlockOffset -= remaining;
            m_ullBlockBytesLeft += remaining;
            break;
        }
        // The bytes in this block, then the rest from the end of the previous block.
        File().Seek(File().Tell() - static_cast<std::uint64_t>(here));
        FilePos() = File().Tell();
        m_ullBlockOffset -= here;
        m_ullBlockBytesLeft += here;
        remaining -= static_cast<int>(here);
        m_nSplitBytes = remaining;
        if (counted) {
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

void RedoLogCursor::UnreadRedoByte() { UnreadRedoBytes(1, true); }

void RedoLogCursor::SkipRedoByte() {
    if (!RedoBytesLeft()) CountedRedoStep();
    AdvanceLog(1);
    ++m_ullBlockOffset;
    --m_ullBlockBytesLeft;
}

// n bytes one at a time: a step first when no byte is left (when stepFirst), a step after each byte but the
// last when it used the block up.
void RedoLogCursor::SkipOneByOne(int n, bool counted, bool stepFirst) {
    if (stepFirst && !RedoBytesLeft()) StepIfUsedUp(counted);
    for (int i = 0; i < n; ++i) {
        AdvanceLog(1);
        ++m_ullBlockOffset;
        --m_ullBlockBytesLeft;
        if (i + 1 < n) StepIfUsedUp(counted);
    }
}

void RedoLogCursor::SkipThreeRedoBytes() { SkipOneByOne(3, true, true); }
void RedoLogCursor::SkipFourRedoBytes() { SkipOneByOne(4, true, true); }
void RedoLogCursor::SkipEightRedoBytes() { SkipOneByOne(8, true, true); }
void RedoLogCursor::SkipFourRedoBytesUncounted() { SkipOneByOne(4, false, false); }

void RedoLogCursor::SkipFlaggedRedoField() {
    SkipThreeRedoBytes();
    std::uint8_t flag = ConsumeRedoByteCounted();
    StepIfUsedUp(true);
    if (flag != 0)
        SkipFourRedoBytes();
    else
        SkipThreeRedoBytes();
}

RedoCursorState RedoLogCursor::SaveRedoCursor() const {
    RedoCursorState s;
    if (File().IsOpen()) s.path = File().Path().string();
    s.ordinal = m_nRedoFileOrdinal;
    s.pos = File().Tell();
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

void RedoLogCursor::RestoreRedoCursor(const RedoCursorState& s) {
    if (s.path.empty()) return;  // no log was open
    if (File().Path().string() != s.path || !File().IsOpen()) {
        OpenRedoLogFile(s.path);
        if (m_pHost) m_pHost->LogFileInUse(s.path);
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
std::uint8_t RedoCompressedLength(std::uint8_t b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return 2;
    if (b < 0xE0) return 3;
    if (b < 0xF0) return 4;
    return 5;
}

std::uint64_t EncodeRedoCompressed(std::uint64_t n, std::uint8_t* length) {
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

bool ParseRedoCompressed(std::string_view s, std::size_t& i, std::uint64_t& value) {
    if (i >= s.size()) return false;
    const std::uint8_t len = RedoCompressedLength(static_cast<std::uint8_t>(s[i]));
    if (len > s.size() - i) return false;
    std::uint64_t v = 0;
    for (std::uint8_t k = 0; k < len; ++k) v = (v << 8) | static_cast<std::uint8_t>(s[i + k]);
    value = DecodeRedoCompressed(v, len);
    i += len;
    return true;
}

std::uint64_t RedoLogCursor::ReadRedoCompressed(std::uint8_t* firstByte) {
    const std::uint8_t b = ReadRedoByte();
    if (firstByte) *firstByte = b;
    const std::uint8_t len = RedoCompressedLength(b);
    std::uint64_t stored = b;
    if (len > 1) stored = (stored << (8 * (len - 1))) | ReadRedoField(len - 1, false);
    return DecodeRedoCompressed(stored, len);
}

std::uint64_t DecodeRedoCompressed(std::uint64_t stored, std::uint8_t length) {
    switch (length) {
        case 1: return stored & 0xFF;
        case 2: return stored & 0x3FFF;
        case 3: return stored & 0x1FFFFF;
        case 4: return stored & 0x0FFFFFFF;
        default: return stored & 0xFFFFFFFFull;
    }
}

}  // namespace velquor

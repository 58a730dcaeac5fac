// The block layer (RedoLogBlocks.h). A block's header holds its number: the low 30 bits of LSN / 512, plus one,
// with the flush flag in the top bit. The number alone cannot tell a lap of the ring from the next, so the LSNs
// are resolved as the server's recovery resolves them: from the newest checkpoint, which says which LSN lies at
// which offset of the ring. A block at ring distance d after the checkpoint's block was written either for the
// checkpoint's LSN plus d blocks (after the checkpoint, in the lap being written) or for that LSN minus one ring
// (before it); its number says which, and a block that matches neither (never written, or left of an older lap) is
// not part of the log. Without a usable checkpoint the start LSN of ib_logfile0's header (the LSN of its first
// block in the newest lap) anchors the ring the same way.
#include "redo/RedoLogBlocks.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/ByteCursor.h"
#include "platform/File.h"

namespace velquor {

namespace {

constexpr std::uint32_t kFlushBit = 0x80000000u;
constexpr std::uint32_t kNoChecksumMark = 0xDEADBEEFu;  // LOG_NO_CHECKSUM_MAGIC

// CRC-32C (Castagnoli, reflected), bit by bit through a table made once.
std::uint32_t Crc32c(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0x82F63B78u : 0u);
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = ~0u;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The log block sum of InnoDB before CRC-32C (log_block_calc_checksum_innodb).
std::uint32_t InnodbBlockSum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 1, shift = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum &= 0x7FFFFFFFu;
        sum += p[i];
        sum += static_cast<std::uint32_t>(p[i]) << shift;
        if (++shift > 24) shift = 0;
    }
    return sum;
}
constexpr std::uint32_t kNumberMask = 0x3FFFFFFFu;
constexpr std::uint64_t kFirstCheckpoint = 512;
constexpr std::uint64_t kSecondCheckpoint = 1536;

// The header formats (the 4-byte number at offset 0 of the header block).
constexpr std::uint32_t kFormat56 = 0;
constexpr std::uint32_t kFormat579 = 1;
constexpr std::uint32_t kFormatMariaDb103 = 103;

std::uint32_t NumberOf(std::uint64_t lsn) {
    return static_cast<std::uint32_t>(((lsn / RedoLogBlocks::kBlockSize) & kNumberMask) + 1);
}

struct Header {
    std::uint32_t number = 0;  // without the flush flag
    std::uint16_t dataLen = 0;
    std::uint16_t firstGroup = 0;
};

struct Checkpoint {
    std::uint64_t number = 0, lsn = 0, offset = 0;
};

}  // namespace

std::uint32_t RedoBlockPlace::PayloadSize() const {
    const std::uint32_t end = std::min<std::uint32_t>(dataLen, RedoLogBlocks::kBlockSize - RedoLogBlocks::kBlockTrailerSize);
    return end > RedoLogBlocks::kBlockHeaderSize ? end - RedoLogBlocks::kBlockHeaderSize : 0;
}

RedoLogBlocks::RedoLogBlocks() = default;
RedoLogBlocks::~RedoLogBlocks() = default;
RedoLogBlocks::RedoLogBlocks(RedoLogBlocks&&) noexcept = default;
RedoLogBlocks& RedoLogBlocks::operator=(RedoLogBlocks&&) noexcept = default;

std::uint64_t RedoLogBlocks::FileBlocks(int file) const {
    return file >= 0 && static_cast<std::size_t>(file) < m_fileBlocks.size() ? m_fileBlocks[static_cast<std::size_t>(file)] : 0;
}

bool RedoLogBlocks::ChecksumHolds(const std::string& block) {
    if (block.size() != kBlockSize) return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(block.data());
    const std::size_t n = kBlockSize - kBlockTrailerSize;
    const auto stored = static_cast<std::uint32_t>(LoadBE(p + n, 4));
    return stored == Crc32c(p, n) || stored == InnodbBlockSum(p, n) || stored == kNoChecksumMark;
}

const std::string& RedoLogBlocks::FilePath(int file) const {
    static const std::string none;
    return file >= 0 && static_cast<std::size_t>(file) < m_paths.size() ? m_paths[static_cast<std::size_t>(file)] : none;
}

bool RedoLogBlocks::Open(const std::string& folderIn, const std::atomic<int>* stop) {
    *this = RedoLogBlocks();
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::vector<std::vector<std::uint8_t>> headers;  // per file: 8 bytes per data block (number, length, first)
    for (int i = 0; i < 100; ++i) {
        if (stop && stop->load()) return false;
        const std::string path = folder + "ib_logfile" + std::to_string(i);
        std::error_code ec;
        auto f = std::make_unique<ReadOnlyFile>(256 * 1024);
        if (!std::filesystem::is_regular_file(path, ec) || !f->Open(path)) break;
        const std::uint64_t size = f->Size();
        const std::uint64_t blocks = size > kFileHeaderSize ? (size - kFileHeaderSize) / kBlockSize : 0;
        std::vector<std::uint8_t> h(8 * blocks);
        std::uint64_t read = 0;
        for (; read < blocks; ++read) {
            if (!f->Seek(kFileHeaderSize + read * kBlockSize) || !f->ReadExact(&h[8 * read], 8)) break;
        }
        h.resize(8 * read);
        m_fileBlocks.push_back(read);
        headers.push_back(std::move(h));
        m_files.push_back(std::move(f));
        m_paths.push_back(path);
    }
    if (m_files.empty()) return false;
    Order(headers);
    return true;
}

void RedoLogBlocks::Order(const std::vector<std::vector<std::uint8_t>>& raw) {
    // The ring: every data block of every file, in file order. Each file takes the group's size in it: the blocks
    // a file cut short no longer holds are places of the ring that hold nothing, so that the blocks of the files
    // after it keep their places (and their LSNs).
    m_groupBlocks = m_fileBlocks.empty() ? 0 : *std::max_element(m_fileBlocks.begin(), m_fileBlocks.end());
    std::vector<std::pair<int, std::uint64_t>> ring;
    std::vector<Header> hdr;
    for (std::size_t f = 0; f < raw.size(); ++f)
        for (std::uint64_t b = 0; b < m_groupBlocks; ++b) {
            Header h;
            if (b >= m_fileBlocks[f]) {
                ring.emplace_back(static_cast<int>(f), b);
                hdr.push_back(h);  // number 0: no block
                continue;
            }
            const std::uint8_t* p = &raw[f][8 * b];
            h.number = static_cast<std::uint32_t>(LoadBE(p, 4)) & ~kFlushBit;
            h.dataLen = static_cast<std::uint16_t>(LoadBE(p + 4, 2));
            h.firstGroup = static_cast<std::uint16_t>(LoadBE(p + 6, 2));
            ring.emplace_back(static_cast<int>(f), b);
            hdr.push_back(h);
        }
    m_orderOf.assign(raw.size(), {});
    for (std::size_t f = 0; f < raw.size(); ++f) m_orderOf[f].assign(m_fileBlocks[f], -1);
    const std::uint64_t n = ring.size();
    if (n == 0) return;
    std::vector<std::uint64_t> fileFirst(m_files.size(), 0);  // the ring position of each file's first block
    for (std::size_t f = 1; f < m_files.size(); ++f) fileFirst[f] = fileFirst[f - 1] + m_groupBlocks;

    // The anchor: a ring position and the LSN of the block there.
    std::uint64_t anchorPos = 0, anchorLsn = 0;
    auto fits = [&](std::uint64_t pos, std::uint64_t lsn) { return pos < n && lsn >= kBlockSize && hdr[pos].number == NumberOf(lsn); };
    std::uint8_t head[kFileHeaderSize];
    ReadOnlyFile& first = *m_files[0];
    const bool headRead = first.Seek(0) && first.ReadExact(head, sizeof head);
    const std::uint32_t format = headRead ? static_cast<std::uint32_t>(LoadBE(head, 4)) : ~0u;
    const bool known = format == kFormat56 || format == kFormat579 || format == kFormatMariaDb103;
    if (known) {
        std::vector<Checkpoint> cps;
        for (std::uint64_t at : {kFirstCheckpoint, kSecondCheckpoint}) {
            const std::uint8_t* c = head + at;
            Checkpoint cp{LoadBE(c, 8), LoadBE(c + 8, 8), 0};
            // 5.6 keeps the offset in two 32-bit halves, the high one after its group array; later formats in 8 bytes.
            cp.offset = format == kFormat56 ? (LoadBE(c + 304, 4) << 32) | LoadBE(c + 16, 4) : LoadBE(c + 16, 8);
            cps.push_back(cp);
        }
        std::sort(cps.begin(), cps.end(), [](const Checkpoint& a, const Checkpoint& b) { return a.number > b.number; });
        for (const Checkpoint& cp : cps) {
            if (cp.lsn == 0) continue;
            // The offset counts every file's header before it: file, then the data offset inside the file.
            const std::uint64_t fileSize = kFileHeaderSize + m_groupBlocks * kBlockSize;
            if (fileSize <= kFileHeaderSize) break;
            const std::uint64_t file = cp.offset / fileSize, inFile = cp.offset % fileSize;
            if (file >= m_files.size() || inFile < kFileHeaderSize) continue;
            const std::uint64_t pos = fileFirst[file] + (inFile - kFileHeaderSize) / kBlockSize;
            const std::uint64_t lsn = cp.lsn - cp.lsn % kBlockSize;
            if ((inFile - kFileHeaderSize) / kBlockSize < m_fileBlocks[file] && fits(pos, lsn) &&
                cp.lsn % kBlockSize == (inFile - kFileHeaderSize) % kBlockSize) {
                anchorPos = pos;
                anchorLsn = lsn;
                m_anchor = RedoBlockAnchor::Checkpoint;
                m_checkpointLsn = cp.lsn;
                break;
            }
        }
        if (m_anchor == RedoBlockAnchor::None) {
            const std::uint64_t start = LoadBE(head + (format == kFormat56 ? 4 : 8), 8);
            if (start % kBlockSize == 0 && fits(0, start)) {
                anchorPos = 0;
                anchorLsn = start;
                m_anchor = RedoBlockAnchor::FileHeader;
            }
        }
    }
    if (m_anchor == RedoBlockAnchor::None) {
        // The blocks' own numbers: the oldest block is the one after the ring's only step back in numbering.
        std::uint64_t start = 0;
        for (std::uint64_t i = 1; i < n; ++i)
            if (hdr[i].number != 0 && hdr[i - 1].number != 0 && hdr[i].number < hdr[i - 1].number) {
                start = i;
                break;
            }
        if (hdr[start].number == 0) return;
        // An LSN far above any ring, a whole number of block-number laps, keeps the arithmetic below unsigned.
        anchorPos = start;
        anchorLsn = (std::uint64_t{1} << 42) + (std::uint64_t{hdr[start].number} - 1) * kBlockSize;
        m_anchor = RedoBlockAnchor::Numbering;
    }

    struct Found {
        std::uint64_t lsn, pos;
    };
    std::vector<Found> found;
    const std::uint64_t ringBytes = n * kBlockSize;
    for (std::uint64_t pos = 0; pos < n; ++pos) {
        const Header& h = hdr[pos];
        if (h.number == 0 || h.dataLen < kBlockHeaderSize || h.dataLen > kBlockSize) continue;
        const std::uint64_t ahead = anchorLsn + kBlockSize * ((pos + n - anchorPos) % n);
        if (h.number == NumberOf(ahead)) {
            found.push_back({ahead, pos});
        } else if (ahead >= ringBytes + kBlockSize && h.number == NumberOf(ahead - ringBytes)) {
            found.push_back({ahead - ringBytes, pos});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.lsn < b.lsn; });
    m_blocks.reserve(found.size());
    for (const Found& fb : found) {
        const auto& [file, index] = ring[fb.pos];
        RedoBlockPlace b;
        b.file = file;
        b.index = index;
        b.lsn = fb.lsn;
        b.dataLen = hdr[fb.pos].dataLen;
        b.firstGroup = hdr[fb.pos].firstGroup;
        b.payloadStart = m_size;
        m_size += b.PayloadSize();
        m_orderOf[static_cast<std::size_t>(file)][index] = static_cast<std::int32_t>(m_blocks.size());
        m_blocks.push_back(b);
    }
}

std::int64_t RedoLogBlocks::OrderOf(int file, std::uint64_t offset) const {
    if (file < 0 || static_cast<std::size_t>(file) >= m_orderOf.size() || offset < kFileHeaderSize) return -1;
    const std::uint64_t index = (offset - kFileHeaderSize) / kBlockSize;
    const auto& of = m_orderOf[static_cast<std::size_t>(file)];
    return index < of.size() ? of[index] : -1;
}

bool RedoLogBlocks::ReadBlock(std::size_t k, std::string& out) const {
    if (k >= m_blocks.size()) return false;
    ReadOnlyFile& f = *m_files[static_cast<std::size_t>(m_blocks[k].file)];
    out.resize(kBlockSize);
    return f.Seek(m_blocks[k].FileOffset()) && f.ReadExact(out.data(), kBlockSize);
}

bool RedoLogBlocks::Read(std::uint64_t pos, std::size_t n, std::string& out) const {
    if (pos > m_size || m_size - pos < n) return false;
    if (n == 0) return true;
    std::size_t k = 0;
    RedoPlace first;
    if (!PlaceOf(pos, first, &k)) return false;
    const std::size_t before = out.size();
    out.reserve(before + n);
    std::uint64_t at = pos;
    for (; n > 0 && k < m_blocks.size(); ++k) {
        const RedoBlockPlace& b = m_blocks[k];
        if (at >= b.payloadStart + b.PayloadSize()) continue;
        const std::uint64_t from = at - b.payloadStart;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, b.PayloadSize() - from));
        ReadOnlyFile& f = *m_files[static_cast<std::size_t>(b.file)];
        const std::size_t was = out.size();
        out.resize(was + take);
        if (!f.Seek(b.FileOffset() + kBlockHeaderSize + from) || !f.ReadExact(out.data() + was, take)) {
            out.resize(before);
            return false;
        }
        at += take;
        n -= take;
    }
    if (n > 0) {
        out.resize(before);
        return false;
    }
    return true;
}

bool RedoLogBlocks::PlaceOf(std::uint64_t pos, RedoPlace& place, std::size_t* block) const {
    if (pos >= m_size) return false;
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
                               [](std::uint64_t v, const RedoBlockPlace& b) { return v < b.payloadStart; });
    if (it == m_blocks.begin()) return false;
    --it;
    place.file = it->file;
    place.offset = it->FileOffset() + kBlockHeaderSize + (pos - it->payloadStart);
    if (block) *block = static_cast<std::size_t>(it - m_blocks.begin());
    return true;
}

bool RedoLogBlocks::PlaceNear(std::uint64_t pos, std::size_t near, RedoPlace& place, std::size_t* block) const {
    if (pos >= m_size || near >= m_blocks.size()) return false;
    // The last block whose payload starts at or before pos, as PlaceOf finds it (a block with no payload yields
    // to the one after it).
    std::size_t k = near;
    while (k > 0 && m_blocks[k].payloadStart > pos) --k;
    while (k + 1 < m_blocks.size() && m_blocks[k + 1].payloadStart <= pos) ++k;
    if (m_blocks[k].payloadStart > pos) return false;
    const RedoBlockPlace& b = m_blocks[k];
    place.file = b.file;
    place.offset = b.FileOffset() + kBlockHeaderSize + (pos - b.payloadStart);
    if (block) *block = k;
    return true;
}

bool RedoLogBlocks::PositionOf(const RedoPlace& place, std::uint64_t& pos) const {
    const std::int64_t k = OrderOf(place.file, place.offset);
    if (k < 0) return false;
    const RedoBlockPlace& b = m_blocks[static_cast<std::size_t>(k)];
    const std::uint64_t inBlock = place.offset - b.FileOffset();
    if (inBlock < kBlockHeaderSize || inBlock - kBlockHeaderSize >= b.PayloadSize()) return false;
    pos = b.payloadStart + inBlock - kBlockHeaderSize;
    return true;
}

}  // namespace velquor

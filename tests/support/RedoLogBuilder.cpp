/*
 * Builds InnoDB redo log files for tests from one run of log record bytes. The static encoders
 * turn values into record bytes and keep no state; AddGroup, AddBytes and PadToBlockByte append
 * such bytes to the stream, and AddGroup also notes where a group starts. Files cuts the stream
 * into 496-byte payloads, wraps each in a sealed 512-byte block and lays the blocks over the files
 * as a ring; WriteTo saves the result. PlaceOf, LsnOf and FirstKeptByte answer for a stream index
 * with the same block arithmetic as Files, so a change to the layout has to be made in all four.
 */
#include "RedoLogBuilder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

namespace velquor::test {

namespace {

// Entry i is the remainder of the single byte i after eight shifts with the reflected CRC-32C
// polynomial, which lets Crc32c take a whole byte per step.
std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> t {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        t[i] = c;
    }
    return t;
}

// Writes v big-endian by filling from the last byte backwards: 0x0102 in two bytes at 4 puts 01 at
// 4 and 02 at 5. The string must already reach at + bytes, and bits of v above the width are
// dropped.
void Put(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
}

// The checksum covers bytes 0 to 507 and sits in the last four, so sealing has to be the last
// change to a block; a later write would leave the checksum stale.
void SealBlock(std::string& block) { Put(block, 508, Crc32c(block.data(), 508), 4); }

}  // namespace

// Starts from all ones and inverts the result, as CRC-32C requires; the text "123456789" gives
// 0xE3069283, and no bytes at all give 0.
std::uint32_t Crc32c(const void* data, std::size_t size) {
    static const auto table = MakeCrcTable();
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The number is the block's index by LSN, kept to 30 bits, plus one, so it is never 0 and leaves
// the top bit free for the flush flag that Files sets. LSN 8704 gives 17 + 1 = 18.
std::uint32_t RedoBlockNumber(std::uint64_t lsn) { return static_cast<std::uint32_t>(((lsn / 512) & 0x3FFFFFFFu) + 1); }

// The creator text is cut to 32 bytes, and the replaced range has exactly the length of what
// replaces it, so the block stays 512 bytes long.
std::string RedoFileHeaderBlock(std::uint32_t format, std::uint64_t startLsn, const std::string& creator) {
    std::string b(512, '\0');
    Put(b, 0, format, 4);
    Put(b, 8, startLsn, 8);
    b.replace(16, std::min<std::size_t>(creator.size(), 32), creator.substr(0, 32));
    SealBlock(b);
    return b;
}

std::string RedoCheckpointBlock(std::uint64_t number, std::uint64_t lsn, std::uint64_t offset, std::uint64_t bufferSize) {
    std::string b(512, '\0');
    Put(b, 0, number, 8);
    Put(b, 8, lsn, 8);
    Put(b, 16, offset, 8);
    Put(b, 24, bufferSize, 8);
    SealBlock(b);
    return b;
}

// A block is 12 header bytes, 496 payload bytes and a 4-byte checksum. A shorter payload leaves
// zeros after it, and dataLen is written as given, without being compared with the payload.
std::string RedoBlock(std::uint32_t hdrNo, std::uint16_t dataLen, std::uint16_t firstRecGroup, std::uint32_t checkpointNo,
                      const std::string& payload) {
    if (payload.size() > 496) throw std::invalid_argument("a block holds 496 payload bytes");
    std::string b(512, '\0');
    Put(b, 0, hdrNo, 4);
    Put(b, 4, dataLen, 2);
    Put(b, 6, firstRecGroup, 2);
    Put(b, 8, checkpointNo, 4);
    b.replace(12, payload.size(), payload);
    SealBlock(b);
    return b;
}

// The smallest file is 2560 bytes: the 2048-byte head and one block. The start LSN has to lie on a
// block boundary because block b is taken to begin at m_startLsn + b * 512.
RedoLogBuilder::RedoLogBuilder(std::uint64_t fileSize, std::uint64_t startLsn) : m_fileSize(fileSize), m_startLsn(startLsn) {
    if (fileSize < 2048 + 512 || (fileSize - 2048) % 512 != 0) throw std::invalid_argument("log file size");
    if (startLsn % 512 != 0) throw std::invalid_argument("start LSN");
}

// The start is noted before the bytes are appended, since Files derives a block's first-group
// field from it.
RedoLogBuilder& RedoLogBuilder::AddGroup(const std::string& bytes) {
    m_groupStarts.insert(m_stream.size());
    m_stream += bytes;
    return *this;
}

// Appends without noting a group start, so a block that holds only such bytes gets 0 in its
// first-group field.
RedoLogBuilder& RedoLogBuilder::AddBytes(const std::string& bytes) {
    m_stream += bytes;
    return *this;
}

// Makes the next byte appended land at blockByte of a block, where 12 is the first payload byte
// and 507 the last. With 500 bytes in the stream and blockByte 12, the position in the block is 4
// and 492 bytes are added; if the place is already right, nothing is. The filler counts as a group
// of its own.
RedoLogBuilder& RedoLogBuilder::PadToBlockByte(int blockByte) {
    if (blockByte < 12 || blockByte > 507) throw std::invalid_argument("block byte");
    const std::uint64_t target = static_cast<std::uint64_t>(blockByte - 12);
    std::uint64_t at = m_stream.size() % 496;
    std::uint64_t need = (target + 496 - at) % 496;
    if (need > 0) AddGroup(Filler(static_cast<int>(need)));
    return *this;
}

// Finds where stream byte i lies on disk, the ring's wrap included. With two files of two blocks
// each, byte 1000 is in block 2 at payload byte 8, so it is in file 1 at 2048 + 12 + 8 = 2068.
RedoLogBuilder::Place RedoLogBuilder::PlaceOf(std::uint64_t i, int files) const {
    const std::uint64_t block = (i / 496) % (BlocksPerFile() * static_cast<std::uint64_t>(files));
    Place p;
    p.file = static_cast<int>(block / BlocksPerFile());
    p.offset = 2048 + (block % BlocksPerFile()) * 512 + 12 + i % 496;
    return p;
}

// Gives the first stream byte that later laps have not written over, always at a block's start.
// Five blocks in a ring of four lose the first one, so the answer is 496; a stream that fits gives
// 0.
std::uint64_t RedoLogBuilder::FirstKeptByte(int files) const {
    const std::uint64_t ring = BlocksPerFile() * static_cast<std::uint64_t>(files);
    const std::uint64_t blocks = (m_stream.size() + 495) / 496;
    return blocks > ring ? (blocks - ring) * 496 : 0;
}

// LSNs count block headers and checksums, which the stream does not hold: byte 495 is at start +
// 507, but byte 496 at start + 512 + 12.
std::uint64_t RedoLogBuilder::LsnOf(std::uint64_t i) const { return m_startLsn + (i / 496) * 512 + 12 + i % 496; }

// Lays the stream out over count files and returns their contents. Each ring position gets the
// newest stream block that falls on it, and the fields of that block come from its number in the
// stream, not from its position in the ring.
std::vector<std::string> RedoLogBuilder::Files(int count) const {
    const std::uint64_t perFile = BlocksPerFile();
    const std::uint64_t ring = perFile * static_cast<std::uint64_t>(count);
    const std::uint64_t blocks = (m_stream.size() + 495) / 496;
    // Wrapping loses the oldest blocks, so it has to be asked for through wraps; otherwise a
    // stream that is too long is an error.
    if (blocks > ring && !wraps) throw std::length_error("the stream does not fit the files");
    // Past the end of the stream: sealedEmptyBlocks empty blocks with their checksum (InnoDB writes ahead
    // that far), then zeros as the file was created. In a log that has wrapped, what lies past the end is the
    // oldest lap's blocks, which the server has not written over yet.
    std::string sealed(512, '\0');
    SealBlock(sealed);
    const std::string zeros(512, '\0');
    // The stream block the server wrote last at ring position r, or blocks when it never wrote there.
    auto latest = [&](std::uint64_t r) { return r < blocks ? r + ring * ((blocks - 1 - r) / ring) : blocks; };
    std::vector<std::string> files(static_cast<std::size_t>(count));
    for (int f = 0; f < count; ++f) {
        std::string& out = files[static_cast<std::size_t>(f)];
        out.assign(2048, '\0');
        const std::uint64_t firstBlock = perFile * static_cast<std::uint64_t>(f);
        // The server writes a file's header whenever its writes reach the file's first block: the start LSN is
        // that block's in its newest lap. A file it never reached keeps a header of zeros.
        if (f == 0 || firstBlock < blocks) {
            // With two files of two blocks and five stream blocks, file 0 starts with block 4 and
            // its header says start + 2048, while file 1 still starts with block 2.
            const std::uint64_t b = f == 0 && blocks == 0 ? 0 : latest(firstBlock);
            out.replace(0, 512, RedoFileHeaderBlock(format, m_startLsn + b * 512, creator));
        }
        if (f == 0) {
            // This is the LSN just past the last stream byte. It serves as the checkpoint when
            // checkpointLsn is 0.
            const std::uint64_t endLsn = LsnOf(m_stream.size());
            const std::uint64_t lsn = checkpointLsn ? checkpointLsn : endLsn;
            // The offset counts the headers of the files before the LSN's, and its own.
            const std::uint64_t inRing = (lsn - m_startLsn) % (ring * 512);
            // With files of 3072 bytes (two blocks each), an LSN 1036 past the start gives 1 *
            // 3072 + 2048 + 12 = 5132. The LSN must not lie below the start LSN, as the
            // subtraction above is unsigned.
            const std::uint64_t offset = (inRing / (perFile * 512)) * m_fileSize + 2048 + inRing % (perFile * 512);
            // Only the first file carries checkpoints. The two copies name the same LSN and
            // offset, and the second has the higher number, so a reader reaches the same place
            // from either.
            out.replace(512, 512, RedoCheckpointBlock(checkpointNo, lsn, offset, logBufferSize));
            out.replace(1536, 512, RedoCheckpointBlock(checkpointNo + 1, lsn, offset, logBufferSize));
        }
        for (std::uint64_t k = 0; k < perFile; ++k) {
            const std::uint64_t r = firstBlock + k;
            // In a ring of four with ten blocks written, position 1 holds block 9 and position 2
            // holds block 6.
            const std::uint64_t b = latest(r);
            // A result equal to blocks means that the stream never reached this position, which
            // cannot happen once it has filled the ring.
            if (b >= blocks) {
                out += r >= blocks && r < blocks + sealedEmptyBlocks ? sealed : zeros;
                continue;
            }
            const std::uint64_t from = b * 496;
            // The stream's last block may come out shorter than 496 bytes here; its data length
            // below follows from that.
            const std::string payload = m_stream.substr(from, 496);
            std::uint16_t first = 0;
            // The field is the block byte of the first group that starts in this block: for a
            // start at stream byte 500, block 1 begins at 496 and gets 12 + 4 = 16. It stays 0
            // when a group from an earlier block runs through the whole block.
            auto g = m_groupStarts.lower_bound(from);
            if (g != m_groupStarts.end() && *g < from + 496) first = static_cast<std::uint16_t>(12 + (*g - from));
            // The number comes from the LSN, so it goes on rising from lap to lap; a reader can
            // tell a new block from one left over from an older lap.
            std::uint32_t hdr = RedoBlockNumber(m_startLsn + b * 512);
            // flushBlocks is keyed by stream block, so a mark on a block that was written over has
            // no effect.
            if (flushBlocks.count(b)) hdr |= 0x80000000u;
            std::uint32_t cp = 0;
            // An entry holds from its block up to the next entry's, hence the step back from the
            // first key above b. Blocks before the first entry keep 0.
            auto c = blockCheckpointNo.upper_bound(b);
            if (c != blockCheckpointNo.begin()) cp = std::prev(c)->second;
            // A full block says 512; the last one the bytes it holds, header included.
            const std::uint16_t dataLen = static_cast<std::uint16_t>(payload.size() == 496 ? 512 : 12 + payload.size());
            out += RedoBlock(hdr, dataLen, first, cp, payload);
        }
    }
    return files;
}

// The contents are built before a file is opened, so an exception from Files leaves the disk
// untouched. The folder has to exist already, and older files of the same names are replaced.
void RedoLogBuilder::WriteTo(const std::filesystem::path& folder, int count) const {
    const auto files = Files(count);
    for (int f = 0; f < count; ++f) {
        std::ofstream out(folder / ("ib_logfile" + std::to_string(f)), std::ios::binary | std::ios::trunc);
        out.write(files[static_cast<std::size_t>(f)].data(), static_cast<std::streamsize>(files[static_cast<std::size_t>(f)].size()));
    }
}

// Keeps only the low bytes of v, so the width has to be chosen to fit: 0x1234 in one byte is 34.
std::string RedoLogBuilder::BigEndian(std::uint64_t v, int bytes) {
    std::string s(static_cast<std::size_t>(bytes), '\0');
    Put(s, 0, v, bytes);
    return s;
}

// The leading one bits of the first byte tell the reader how many bytes follow: 0x7F is 7F, and
// 300 (0x12C) is 81 2C. Only the low 32 bits survive in the longest form, so wider values go
// through MuchCompressed or U64Compressed.
std::string RedoLogBuilder::Compressed(std::uint64_t n) {
    if (n < 0x80) return BigEndian(n, 1);
    if (n < 0x4000) return BigEndian(0x8000 | n, 2);
    if (n < 0x200000) return BigEndian(0xC00000 | n, 3);
    if (n < 0x10000000) return BigEndian(0xE0000000u | n, 4);
    return std::string(1, '\xF0') + BigEndian(n & 0xFFFFFFFFu, 4);
}

// A first byte of FF announces a high half. Compressed never starts with more than F0, so the two
// forms cannot be confused: 0x100000005 is FF 01 05.
std::string RedoLogBuilder::MuchCompressed(std::uint64_t n) {
    if ((n >> 32) == 0) return Compressed(n);
    return std::string(1, '\xFF') + Compressed(n >> 32) + Compressed(n & 0xFFFFFFFFu);
}

// Only the high half is compressed; the low half takes four bytes even when small, so 5 is written
// as 00 00 00 00 05.
std::string RedoLogBuilder::U64Compressed(std::uint64_t n) { return Compressed(n >> 32) + BigEndian(n & 0xFFFFFFFFu, 4); }

// The undo record's length is written in two bytes, so it has to stay below 65536.
std::string RedoLogBuilder::UndoInsertRecord(std::uint64_t page, const std::string& undoRecord, std::uint32_t space) {
    return std::string(1, '\x94') + Compressed(space) + Compressed(page) + BigEndian(undoRecord.size(), 2) + undoRecord;
}

// The keys follow in the given order, each as its length and bytes, with no count before them; a
// reader has to know the number of key fields from the table.
std::string RedoLogBuilder::InsertUndo(std::uint64_t undoNo, std::uint64_t tableId, const std::vector<std::string>& keys) {
    std::string r(1, '\x0b');
    r += MuchCompressed(undoNo) + MuchCompressed(tableId);
    for (const auto& k : keys) r += Compressed(k.size()) + k;
    return r;
}

// The roll pointer and transaction id given here are the ones stored in the undo record as the
// row's earlier version. Values are plain strings, so a NULL cannot be expressed; UpdateUndo takes
// values that can be NULL.
std::string RedoLogBuilder::ModifyUndo(std::uint8_t type, std::uint64_t undoNo, std::uint64_t tableId, std::uint64_t trxId,
                                       std::uint64_t rollPtr, const std::vector<std::string>& keys,
                                       const std::vector<Field>& updated, const std::vector<Field>& ordering) {
    std::string r(1, static_cast<char>(type));
    r += MuchCompressed(undoNo) + MuchCompressed(tableId);
    r += '\0';  // info bits
    r += U64Compressed(trxId) + U64Compressed(rollPtr);
    for (const auto& k : keys) r += Compressed(k.size()) + k;
    // The low four bits hold the record type and the upper ones flags. For type 14 the values in
    // updated are left out and a count of 0 stands in their place.
    if ((type & 0x0F) != 14) {
        r += Compressed(updated.size());
        for (const auto& f : updated) r += Compressed(f.no) + Compressed(f.value.size()) + f.value;
    } else {
        r += Compressed(0);
    }
    if (!ordering.empty()) {
        std::string fields;
        for (const auto& f : ordering) fields += Compressed(f.no) + Compressed(f.value.size()) + f.value;
        // The length includes its own two bytes: one field with a 2-byte value takes 1 + 1 + 2 = 4
        // bytes and the length says 6.
        r += BigEndian(fields.size() + 2, 2) + fields;
    }
    return r;
}

// Packs 56 bits, which is why roll pointers are written in 7 bytes: the insert flag at bit 55,
// seven bits of rseg, 32 of page and 16 of offset. RollPtr(true, 1, 2, 3) is 81 00 00 00 02 00 03.
std::uint64_t RedoLogBuilder::RollPtr(bool insert, std::uint32_t rseg, std::uint32_t page, std::uint16_t offset) {
    return (static_cast<std::uint64_t>(insert ? 1 : 0) << 55) | (static_cast<std::uint64_t>(rseg & 0x7F) << 48) |
           (static_cast<std::uint64_t>(page) << 16) | offset;
}

std::string RedoLogBuilder::SysTablesRowInsert(const std::string& name, std::uint64_t trxId, std::uint64_t rollPtr,
                                               std::uint64_t tableId, std::uint32_t nCols, std::uint32_t space) {
    // The fields after the name add up to 45 bytes, the NULL taking none, so RedundantRecord uses
    // one-byte offsets while the name is at most 82 bytes long.
    return DictRowInsert(8, 0x65, {{name},
                                   {BigEndian(trxId, 6)},
                                   {BigEndian(rollPtr, 7)},
                                   {BigEndian(tableId, 8)},
                                   {BigEndian(0x80000000u | nCols, 4)},
                                   {BigEndian(1, 4)},
                                   {BigEndian(0, 8)},
                                   {BigEndian(0, 4)},
                                   Value::Null(),
                                   {BigEndian(space, 4)}});
}

RedoLogBuilder::CompactRec RedoLogBuilder::RedundantRecord(const std::vector<Value>& fields, std::uint16_t heapNo) {
    // The fields' end offsets, last field first, one byte each while the row is short, then the 6-byte header:
    // info bits and records owned, the heap number and the field count (with the one-byte flag), the next pointer.
    std::string data;
    for (const Value& f : fields) data += f.bytes;
    // The top bit of an offset is the NULL flag, which leaves seven bits for the offset itself in
    // the one-byte form.
    const bool oneByte = data.size() < 128;
    std::string ends;
    std::uint32_t end = 0;
    for (const Value& f : fields) {
        end += static_cast<std::uint32_t>(f.bytes.size());
        // Inserting at the front puts the last field first. The values "ab", NULL and "c" end at
        // 2, 2 and 3 and are stored as 03 82 02: a NULL repeats the previous end with its flag
        // set.
        ends.insert(0, oneByte ? BigEndian((f.isNull ? 0x80 : 0) | end, 1) : BigEndian((f.isNull ? 0x8000 : 0) | end, 2));
    }
    const std::uint32_t nFields = static_cast<std::uint32_t>(fields.size());
    // The heap number takes 13 bits and the field count 10, packed across three bytes: heap number
    // 2 with ten fields and short offsets gives 00 10 15. A field count above 1023 would spill
    // into the heap number's bits.
    const std::string header = ends + std::string(1, '\0') + BigEndian(heapNo >> 5, 1) +
                               BigEndian(((heapNo & 0x1F) << 3) | (nFields >> 7), 1) +
                               BigEndian(((nFields & 0x7F) << 1) | (oneByte ? 1 : 0), 1) + std::string(2, '\0');
    return {header + data, static_cast<std::uint32_t>(header.size())};
}

std::string RedoLogBuilder::DictRowInsert(std::uint32_t page, std::uint16_t cursorOffset, const std::vector<Value>& fields,
                                          const CompactRec* cursor, std::uint16_t heapNo) {
    const CompactRec rec = RedundantRecord(fields, heapNo);
    // As page_cur_insert_rec_write_log: the bytes equal to the cursor record's are left out; the info bits, the
    // header size and the mismatch index are written unless both records have the same header and record size.
    const std::uint32_t mismatch = cursor ? MismatchIndex(rec, *cursor, 6) : 0;
    // When both sizes agree, the reader can work out the mismatch index itself as the record size
    // less the logged tail.
    const bool extra = !cursor || cursor->extraSize != rec.extraSize || cursor->bytes.size() != rec.bytes.size();
    std::string r("\x09");
    r += Compressed(0) + Compressed(page);
    r += BigEndian(cursorOffset, 2);
    // The tail's length is doubled to make room for the flag in the lowest bit: 31 bytes are
    // written as 62, or as 63 when the extra fields follow.
    r += Compressed(((rec.bytes.size() - mismatch) << 1) | (extra ? 1 : 0));
    if (extra) {
        r += '\0';  // info bits
        r += Compressed(rec.extraSize) + Compressed(mismatch);
    }
    r += rec.bytes.substr(mismatch);
    return r;
}

// The update is aimed at one fixed place, offset 0x0293 of page 8, whichever row the fields belong
// to. The roll pointer comes before the transaction id here, the reverse of the order in the undo
// records.
std::string RedoLogBuilder::SysTablesRowUpdate(std::uint64_t trxId, std::uint64_t rollPtr, const std::vector<Field>& fields) {
    std::string r("\x8d");
    r += Compressed(0) + Compressed(8);
    r += '\x02';  // flags
    r += Compressed(1);  // the position of DB_TRX_ID
    r += BigEndian(rollPtr, 7);
    r += U64Compressed(trxId);
    r += BigEndian(0x0293, 2);
    r += '\0';  // info bits
    r += Compressed(fields.size());
    for (const auto& f : fields) r += Compressed(f.no) + Compressed(f.value.size()) + f.value;
    return r;
}

// Builds a record as it lies on a page: lengths and NULL bits backwards, the 5-byte header, then
// the data. The low 15 bits of a field's definition are its fixed length, 0 for a short variable
// field or 0x7FFF for a long one.
RedoLogBuilder::CompactRec RedoLogBuilder::CompactRecord(const std::vector<std::uint16_t>& fields,
                                                        const std::vector<Value>& values, std::uint16_t heapNo,
                                                        std::uint8_t infoBits, std::int16_t next) {
    if (fields.size() != values.size()) throw std::invalid_argument("one value per field");
    std::string lengthsInReadOrder, nullBits, data;
    int nullable = 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const bool notNull = fields[k] & kNotNull;
        const unsigned len = fields[k] & 0x7FFF;
        const Value& v = values[k];
        if (!notNull) {
            // A new byte starts with every eighth nullable field. If the third nullable field is
            // NULL, bit 2 is set and the byte is 04.
            if (nullable % 8 == 0) nullBits += '\0';
            if (v.isNull) nullBits.back() = static_cast<char>(nullBits.back() | (1 << (nullable % 8)));
            ++nullable;
            // A NULL has neither a length nor data; its bit alone stands for it.
            if (v.isNull) continue;
        } else if (v.isNull) {
            throw std::invalid_argument("NULL in a NOT NULL field");
        }
        if (len != 0 && len != 0x7FFF) {
            if (v.bytes.size() != len) throw std::invalid_argument("a fixed field of another length");
        } else if (len == 0x7FFF && (v.bytes.size() >= 128 || v.external)) {
            // The top bit marks a two-byte length and the next one an externally stored value,
            // leaving 14 bits for the size. 300 bytes give 81 2C in read order, so the page holds
            // 2C 81.
            const unsigned word = 0x8000 | (v.external ? 0x4000 : 0) | static_cast<unsigned>(v.bytes.size());
            lengthsInReadOrder += static_cast<char>(word >> 8);
            lengthsInReadOrder += static_cast<char>(word & 0xFF);
        } else {
            // A short field uses one byte up to 255, whereas a long field turns to two bytes at
            // 128, so a 200-byte value is C8 in the first and 80 C8 in the second.
            if (v.bytes.size() > 255 || (len == 0 && v.bytes.size() >= 256)) throw std::invalid_argument("a short field too long");
            lengthsInReadOrder += static_cast<char>(v.bytes.size());
        }
        data += v.bytes;
    }
    // A reader walks backwards from the header, first over the NULL bits and then over the
    // lengths, so both are reversed and the NULL bits are put next to the header.
    std::string extra(lengthsInReadOrder.rbegin(), lengthsInReadOrder.rend());
    extra.append(nullBits.rbegin(), nullBits.rend());
    extra += static_cast<char>(infoBits & 0xF0);
    // The shift leaves the low three bits, the record's status, at 0 for an ordinary record.
    extra += BigEndian(static_cast<std::uint64_t>(heapNo) << 3, 2);
    // The next pointer is relative and may be negative; the cast keeps its two's complement, so
    // -16 is stored as FF F0.
    extra += BigEndian(static_cast<std::uint16_t>(next), 2);
    return {extra + data, static_cast<std::uint32_t>(extra.size())};
}

// The caller supplies mismatch and extra, normally found by comparing rec with the record at
// cursorOffset. They have to agree with that record, because the reader copies the omitted bytes
// from it.
std::string RedoLogBuilder::CompactInsert(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                          std::uint16_t unique, std::uint16_t cursorOffset, const CompactRec& rec,
                                          std::uint32_t mismatch, bool extra, bool single) {
    std::string r(1, static_cast<char>(single ? 0xA6 : 0x26));
    r += Compressed(space) + Compressed(page);
    r += BigEndian(fields.size(), 2) + BigEndian(unique, 2);
    for (std::uint16_t f : fields) r += BigEndian(f, 2);
    r += BigEndian(cursorOffset, 2);
    const std::uint64_t tail = rec.bytes.size() - mismatch;
    r += Compressed(2 * tail + (extra ? 1 : 0));
    if (extra) {
        // The info bits and the status bits (0 for an ordinary record, 1 for a node pointer).
        r += static_cast<char>((static_cast<std::uint8_t>(rec.bytes[rec.extraSize - 5]) & 0xF0) |
                               (static_cast<std::uint8_t>(rec.bytes[rec.extraSize - 3]) & 7));
        r += Compressed(rec.extraSize) + Compressed(mismatch);
    }
    r += rec.bytes.substr(mismatch);
    return r;
}

// Logs several records of one new page in a single entry. There is no cursor offset, as each
// record simply follows the previous one, and the body's length goes before it in four bytes.
std::string RedoLogBuilder::ListEndCopyCreated(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                               std::uint16_t unique, const std::vector<CompactRec>& records) {
    std::string r(1, '\x2d');
    r += Compressed(space) + Compressed(page);
    r += BigEndian(fields.size(), 2) + BigEndian(unique, 2);
    for (std::uint16_t f : fields) r += BigEndian(f, 2);
    // Each record is compared with the one before it on the new page, the first with the page's infimum; the
    // info bits, header size and mismatch index are written only when the info and status bits, the header size
    // or the record size differ from that record's.
    static const CompactRec infimum{std::string("\x01\x00\x02\x00\x0d", 5) + std::string("infimum\0", 8), 5};
    // The info bits are five bytes before the data and the status bits three bytes before it. The
    // infimum's status is 2, so a first record made by CompactRecord or NodePointerRecord always
    // gets the extra fields.
    auto infoStatus = [](const CompactRec& r) {
        return (static_cast<std::uint8_t>(r.bytes[r.extraSize - 5]) & 0xF0) | (static_cast<std::uint8_t>(r.bytes[r.extraSize - 3]) & 7);
    };
    std::string body;
    const CompactRec* before = &infimum;
    for (const CompactRec& rec : records) {
        const std::uint32_t mismatch = MismatchIndex(rec, *before);
        const bool extra = infoStatus(rec) != infoStatus(*before) || rec.extraSize != before->extraSize ||
                           rec.bytes.size() != before->bytes.size();
        body += Compressed(2 * (rec.bytes.size() - mismatch) + (extra ? 1 : 0));
        if (extra) {
            body += static_cast<char>(infoStatus(rec));
            body += Compressed(rec.extraSize) + Compressed(mismatch);
        }
        body += rec.bytes.substr(mismatch);
        // The pointer refers to an element of records, which does not change during the loop, so
        // no copy is needed.
        before = &rec;
    }
    return r + BigEndian(body.size(), 4) + body;
}

// The header has status 1, which marks a node pointer: heap number 2 gives 00 11. The child page
// number is the last four data bytes. lengthsAndNulls is copied as it is, so it must already be in
// the reversed order used on the page.
RedoLogBuilder::CompactRec RedoLogBuilder::NodePointerRecord(const std::string& lengthsAndNulls, const std::string& keyBytes,
                                                            std::uint32_t childPage, std::uint16_t heapNo) {
    std::string extra = lengthsAndNulls;
    extra += '\0';
    extra += BigEndian((static_cast<std::uint64_t>(heapNo) << 3) | 1, 2);
    extra += BigEndian(0, 2);
    return {extra + keyBytes + BigEndian(childPage, 4), static_cast<std::uint32_t>(extra.size())};
}

// Counts the leading bytes a reader can take from b. Records whose headers differ in size share
// nothing, so the whole of a is logged.
std::uint32_t RedoLogBuilder::MismatchIndex(const CompactRec& a, const CompactRec& b, std::uint32_t baseHeader) {
    if (a.extraSize != b.extraSize) return 0;
    const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
    std::size_t i = 0;
    while (i < n) {
        if (a.bytes[i] == b.bytes[i]) {
            ++i;
        } else if (i < a.extraSize && i >= a.extraSize - baseHeader) {
            // The fixed header holds the heap number and next pointer, which differ between
            // neighbours and which the reader sets itself, so a difference there skips to the
            // data. With a 7-byte header and baseHeader 5, a difference in bytes 2 to 6 is passed
            // over, but one in byte 0 or 1, among the lengths and NULL bits, ends the match.
            i = a.extraSize;
        } else {
            break;
        }
    }
    return static_cast<std::uint32_t>(i);
}

// Returns exactly length bytes: 15 gives two 6-byte records and three one-byte ones.
std::string RedoLogBuilder::Filler(int length) {
    static const std::string record("\x02\x00\x05\x00\x26\x01", 6);  // MLOG_2BYTES on page 5
    std::string s;
    while (static_cast<int>(s.size()) + 6 <= length) s += record;
    // The rest in one-byte MLOG_DUMMY_RECORDs, so that the filler is whole records to a reader that parses them
    // and the record after it is read from its first byte.
    s.append(static_cast<std::size_t>(length) - s.size(), '\x20');
    return s;
}

// The value is compressed, not stored at the width it has on the page: a write of 86 to offset 42
// of page 5 in space 0 with type 2 is 02 00 05 00 2A 56. Nothing closes the group here; the
// callers below add the final 1F.
std::string RedoLogBuilder::PageWrite(std::uint8_t type, std::uint32_t space, std::uint32_t page, std::uint16_t offset,
                                      std::uint32_t value) {
    return std::string(1, static_cast<char>(type)) + Compressed(space) + Compressed(page) + BigEndian(offset, 2) +
           Compressed(value);
}

// Unlike PageWrite, this carries the bytes as they are, with a two-byte length before them.
std::string RedoLogBuilder::WriteString(std::uint32_t space, std::uint32_t page, std::uint16_t offset,
                                        const std::string& bytes) {
    return std::string(1, '\x1e') + Compressed(space) + Compressed(page) + BigEndian(offset, 2) +
           BigEndian(bytes.size(), 2) + bytes;
}

// Returns a complete group, ending in 1F, to be passed to AddGroup in one piece. Offset 70 is
// written twice, and a reader that applies the records in order ends with 1 there.
std::string RedoLogBuilder::UndoLogStart(std::uint32_t space, std::uint32_t page, std::uint64_t trxId,
                                         std::uint8_t undoType) {
    const std::string at = Compressed(space) + Compressed(page);
    return std::string(1, '\x16') + at + Compressed(undoType) + PageWrite(2, space, page, 42, 86) +
           PageWrite(4, space, page, 70, 0) + PageWrite(4, space, page, 70, 1) + std::string(1, '\x19') + at +
           U64Compressed(trxId) + std::string(1, '\x1f');
}

std::string RedoLogBuilder::UndoState(std::uint32_t space, std::uint32_t page, std::uint16_t state) {
    return PageWrite(2, space, page, 56, state) + std::string(1, '\x1f');
}

// Writes state 5 at the page offset UndoState uses, then the XA identifier into the undo log
// header, as one closed group.
std::string RedoLogBuilder::UndoPrepare(std::uint32_t space, std::uint32_t page, std::uint64_t xid,
                                        std::uint64_t serverId, std::uint16_t logHeader) {
    // The prefix and the two numbers take 8 + 8 + 8 = 24 bytes, the length written at field 50.
    // The numbers go in with the low byte first, unlike the big-endian fields around them.
    std::string data = "MySQLXid";
    for (std::uint64_t v : {serverId, xid})
        for (int i = 0; i < 8; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
    data.resize(128, '\0');
    // These offsets count from the log header, not from the page: with logHeader 86, field 58 is
    // at page offset 144.
    const auto field = [&](std::uint16_t at) { return static_cast<std::uint16_t>(logHeader + at); };
    return PageWrite(2, space, page, 56, 5) + PageWrite(1, space, page, field(20), 1) +
           PageWrite(4, space, page, field(46), 1) + PageWrite(4, space, page, field(50), 24) +
           PageWrite(4, space, page, field(54), 0) + WriteString(space, page, field(58), data) + std::string(1, '\x1f');
}

// NULL is told from an empty value by its length: F0 FF FF FF FF against 00. Callers append the
// value's bytes right after, so a NULL value must hold none.
std::string RedoLogBuilder::FieldLength(const Value& v) {
    return v.isNull ? Compressed(0xFFFFFFFFu) : Compressed(v.bytes.size());
}

// Like ModifyUndo, but the old values may be NULL and the info bits are the caller's, so the undo
// of a delete-marked row can be made.
std::string RedoLogBuilder::UpdateUndo(std::uint8_t type, std::uint64_t undoNo, std::uint64_t tableId,
                                       std::uint64_t trxId, std::uint64_t rollPtr, const std::vector<std::string>& keys,
                                       const std::vector<UpdField>& oldValues, const std::vector<Field>& ordering,
                                       std::uint8_t infoBits) {
    std::string r(1, static_cast<char>(type));
    r += MuchCompressed(undoNo) + MuchCompressed(tableId);
    r += static_cast<char>(infoBits);
    r += U64Compressed(trxId) + U64Compressed(rollPtr);
    for (const auto& k : keys) r += Compressed(k.size()) + k;
    if ((type & 0x0F) != 14) {
        r += Compressed(oldValues.size());
        for (const auto& f : oldValues) r += Compressed(f.no) + FieldLength(f.value) + f.value.bytes;
    }
    // Type 14 has no update count and always gets this part; with no ordering fields it is just
    // the length 2, which counts itself.
    if (!ordering.empty() || (type & 0x0F) == 14) {
        std::string fields;
        for (const auto& f : ordering) fields += Compressed(f.no) + Compressed(f.value.size()) + f.value;
        r += BigEndian(fields.size() + 2, 2) + fields;
    }
    return r;
}

namespace {
// The compact records carry their index's description, so that a reader can split the page's
// records into fields without the dictionary: the field count, the number of unique fields and one
// two-byte definition per field.
std::string IndexHead(std::uint8_t type, std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                      std::uint16_t unique) {
    std::string r(1, static_cast<char>(type));
    r += RedoLogBuilder::Compressed(space) + RedoLogBuilder::Compressed(page);
    r += RedoLogBuilder::BigEndian(fields.size(), 2) + RedoLogBuilder::BigEndian(unique, 2);
    for (std::uint16_t f : fields) r += RedoLogBuilder::BigEndian(f, 2);
    return r;
}
}  // namespace

std::string RedoLogBuilder::CompactUpdateInPlace(std::uint32_t space, std::uint32_t page,
                                                 const std::vector<std::uint16_t>& fields, std::uint16_t unique,
                                                 std::uint64_t rollPtr, std::uint64_t trxId, std::uint16_t offset,
                                                 const std::vector<UpdField>& newValues, std::uint8_t infoBits, bool single) {
    std::string r = IndexHead(single ? 0xA9 : 0x29, space, page, fields, unique);
    r += '\0';  // flags
    // The transaction id column comes right after the key fields, so its position equals unique.
    r += Compressed(unique) + BigEndian(rollPtr, 7) + U64Compressed(trxId);
    r += BigEndian(offset, 2);
    r += static_cast<char>(infoBits);
    r += Compressed(newValues.size());
    for (const auto& f : newValues) r += Compressed(f.no) + FieldLength(f.value) + f.value.bytes;
    return r;
}

// Only the mark and the system columns are logged, no column values; a reader has to take the
// deleted row's contents from the page or from the undo record.
std::string RedoLogBuilder::CompactDeleteMark(std::uint32_t space, std::uint32_t page,
                                              const std::vector<std::uint16_t>& fields, std::uint16_t unique,
                                              std::uint64_t rollPtr, std::uint64_t trxId, std::uint16_t offset, bool single) {
    std::string r = IndexHead(single ? 0xA7 : 0x27, space, page, fields, unique);
    r += '\0';  // flags
    r += '\x01';  // the mark
    r += Compressed(unique) + BigEndian(rollPtr, 7) + U64Compressed(trxId);
    r += BigEndian(offset, 2);
    return r;
}

// The type is written without the single-record bit 0x80, so the caller has to place the record in
// a group that is closed by other bytes.
std::string RedoLogBuilder::CompactDelete(std::uint32_t space, std::uint32_t page, const std::vector<std::uint16_t>& fields,
                                          std::uint16_t unique, std::uint16_t offset) {
    return IndexHead(0x2A, space, page, fields, unique) + BigEndian(offset, 2);
}

// Laid out like CompactDelete; only the type tells the reader that the offset starts a run to the
// end of the list instead of naming one record.
std::string RedoLogBuilder::CompactListEndDelete(std::uint32_t space, std::uint32_t page,
                                                 const std::vector<std::uint16_t>& fields, std::uint16_t unique,
                                                 std::uint16_t offset) {
    return IndexHead(0x2B, space, page, fields, unique) + BigEndian(offset, 2);
}

std::string RedoLogBuilder::CompactPageCreate(std::uint32_t space, std::uint32_t page) {
    return std::string(1, '\x25') + Compressed(space) + Compressed(page);
}

std::string RedoLogBuilder::CompactPageReorganize(std::uint32_t space, std::uint32_t page,
                                                  const std::vector<std::uint16_t>& fields, std::uint16_t unique) {
    return IndexHead(0x2E, space, page, fields, unique);
}

// Writes one page of an externally stored value and brings the reference in the index page up to
// date, as one closed group. For a value of several pages, call it once per page in order, with
// first set on the first call and prevPage naming the page before on the later ones.
std::string RedoLogBuilder::BlobPage(std::uint32_t space, std::uint32_t indexPage, std::uint16_t refOffset,
                                     std::uint32_t page, const std::string& part, std::uint64_t stored, bool first,
                                     std::uint32_t prevPage) {
    std::string s;
    // The previous page was written with 0xFFFFFFFF as its next page; this write replaces that end
    // mark with the new page. A prevPage of 0 means there is none.
    if (prevPage) s += PageWrite(4, space, prevPage, 42, page);
    s += PageWrite(2, space, page, 24, 10);  // FIL_PAGE_TYPE_BLOB
    s += WriteString(space, page, 46, part);
    s += PageWrite(4, space, page, 38, static_cast<std::uint32_t>(part.size())) + PageWrite(4, space, page, 42, 0xFFFFFFFF);
    // The stored length is eight bytes in the reference, its high half at 12 being 0 here. The
    // space, page and offset before it are written only with the first page, as they keep pointing
    // to the chain's start.
    s += PageWrite(4, space, indexPage, static_cast<std::uint16_t>(refOffset + 12), 0) +
         PageWrite(4, space, indexPage, static_cast<std::uint16_t>(refOffset + 16), static_cast<std::uint32_t>(stored));
    if (first)
        s += PageWrite(4, space, indexPage, refOffset, space) +
             PageWrite(4, space, indexPage, static_cast<std::uint16_t>(refOffset + 4), page) +
             PageWrite(4, space, indexPage, static_cast<std::uint16_t>(refOffset + 8), 38);
    return s + std::string(1, '\x1f');
}

}  // namespace velquor::test

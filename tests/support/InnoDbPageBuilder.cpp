/*
 * Encodes compact InnoDB records and lays them out on a 16 KB index page. Callers turn column
 * values into a CompactRecord and pass it to Insert() with a sort key, which updates the record
 * list, the owned counts and the insert hints in memory without writing page bytes. Build() then
 * derives the whole page from that state, and SealInnoDbPage() adds the checksum and trailer as
 * the last step. Insertion order fixes a record's heap number and place on the page, while key
 * order fixes the links and the directory.
 */
#include "InnoDbPageBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "RedoLogBuilder.h"

namespace velquor::test {

namespace {

// Writes big-endian, starting from the last byte, and drops the bits of v that do not fit. The
// target bytes must already exist.
void Put(std::string& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
}

// The headers before the records end at 94. Five bytes of record header put the infimum at 99, and
// its 8 bytes plus another header put the supremum at 112, which ends at 120, where the heap of
// inserted records begins.
constexpr std::uint32_t kInfimumOrigin = 99;
constexpr std::uint32_t kSupremumOrigin = 112;
constexpr int kMaxOwned = 8;

}  // namespace

std::string InnoDbUInt(std::uint64_t v, int bytes) {
    std::string s(static_cast<std::size_t>(bytes), '\0');
    Put(s, 0, v, bytes);
    return s;
}

// Flipping the sign bit makes byte order match numeric order: in 4 bytes, -1 becomes 7F FF FF FF
// and 1 becomes 80 00 00 01.
std::string InnoDbInt(std::int64_t v, int bytes) {
    std::uint64_t u = static_cast<std::uint64_t>(v);
    u ^= 1ull << (bytes * 8 - 1);
    return InnoDbUInt(u, bytes);
}

// With a nullable "abc", a nullable NULL and a NOT NULL "z", all of variable length, the bitmap is
// 02 and the lengths are 03 01. Reversed, extra is 01 03 02, and data is "abcz".
CompactRecord EncodeCompactRecord(const std::vector<InnoDbColumn>& columns, const std::vector<InnoDbValue>& values) {
    if (columns.size() != values.size()) throw std::invalid_argument("one value per column");
    // In the order the server reads them going down from the header: the null bitmap (first nullable column in
    // bit 0 of the byte next to the header), then the lengths of the variable fields.
    std::size_t nullable = 0;
    for (const auto& c : columns) nullable += c.nullable;
    std::string bitmap((nullable + 7) / 8, '\0');
    std::string lens;
    CompactRecord r;
    std::size_t bit = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const InnoDbColumn& c = columns[i];
        const InnoDbValue& v = values[i];
        if (c.nullable) {
            if (v.null) bitmap[bit / 8] = static_cast<char>(bitmap[bit / 8] | (1 << (bit % 8)));
            // The bit advances for a nullable column that has a value too, so that bit numbers
            // depend on the columns alone.
            ++bit;
        }
        if (v.null) {
            if (!c.nullable) throw std::invalid_argument("NULL in a NOT NULL column");
            // A NULL leaves neither a length nor data, even in a fixed column; its bitmap bit is
            // the sole trace.
            continue;
        }
        if (c.fixed) {
            if (v.bytes.size() != c.fixed) throw std::invalid_argument("a fixed field of the wrong size");
        } else {
            const std::size_t len = v.bytes.size();
            // The first byte of a two-byte length carries 0x80 as its mark, 0x40 for external
            // storage and the top 6 bits of the length, hence the limit of 0x3FFF. A length of 300
            // gives 81 2C, and an external 20-byte reference gives C0 14.
            if (v.external || (c.big && len > 127)) {
                if (!c.big || len > 0x3FFF) throw std::invalid_argument("a length that cannot be stored");
                lens += static_cast<char>(0x80 | (v.external ? 0x40 : 0) | (len >> 8));
                lens += static_cast<char>(len & 0xFF);
            } else {
                if (len > 255) throw std::invalid_argument("a length that cannot be stored");
                lens += static_cast<char>(len);
            }
        }
        r.data += v.bytes;
    }
    // The server reads this part downwards from the record header, so the bytes are stored back to
    // front.
    std::string down = bitmap + lens;
    r.extra.assign(down.rbegin(), down.rend());
    return r;
}

CompactRecord EncodeNodePointer(const std::string& key, std::uint32_t child, std::size_t nullBitmapBytes) {
    CompactRecord r;
    r.extra.assign(nullBitmapBytes, '\0');
    r.data = key + InnoDbUInt(child, 4);
    return r;
}

// An empty page lists just the infimum and supremum, each owning itself and so having a directory
// slot.
InnoDbPageBuilder::InnoDbPageBuilder(std::uint32_t pageNo_, std::uint32_t spaceId_, std::uint64_t indexId_,
                                     std::uint16_t level_)
    : pageNo(pageNo_), spaceId(spaceId_), indexId(indexId_), level(level_), m_list{-1, -2}, m_owned{1, 1} {}

std::size_t InnoDbPageBuilder::FreeBytes() const {
    std::size_t slots = 0;
    for (int o : m_owned) slots += o > 0;
    // An insert may split a group and need another slot, so its 2 bytes are held back. An empty
    // page has 16384 - 8 - 6 - 120 = 16250 bytes free.
    const std::size_t end = kInnoDbPageSize - 8 - 2 * (slots + 1);  // room for one more slot
    return end > m_heapTop ? end - m_heapTop : 0;
}

bool InnoDbPageBuilder::Insert(const CompactRecord& record, const std::string& key, std::uint8_t infoBits) {
    const std::size_t size = record.extra.size() + 5 + record.data.size();
    // Must stay ahead of the changes below, so that a refused record leaves the page as it was.
    if (size > FreeBytes()) return false;
    Rec r;
    r.bytes = record;
    r.key = key;
    r.info = infoBits;
    r.status = level > 0 ? 1 : 0;
    r.origin = static_cast<std::uint32_t>(m_heapTop + record.extra.size() + 5);
    // Heap numbers 0 and 1 belong to the infimum and supremum.
    r.heapNo = static_cast<std::uint16_t>(2 + m_recs.size());
    m_heapTop = static_cast<std::uint32_t>(m_heapTop + size);
    const int index = static_cast<int>(m_recs.size());
    m_recs.push_back(r);

    auto originOf = [&](int e) { return e == -1 ? kInfimumOrigin : e == -2 ? kSupremumOrigin : m_recs[e].origin; };
    // The search starts behind the infimum and passes equal keys, so a duplicate lands after the
    // ones already there.
    std::size_t k = 1;
    while (m_list[k] != -2 && m_recs[static_cast<std::size_t>(m_list[k])].key <= key) ++k;
    const std::uint32_t current = originOf(m_list[k - 1]);
    m_list.insert(m_list.begin() + static_cast<long>(k), index);
    m_owned.insert(m_owned.begin() + static_cast<long>(k), 0);
    // The new record joins the group of the next element that owns any. The search ends at the
    // supremum at the latest, whose count is never 0.
    std::size_t owner = k + 1;
    while (m_owned[owner] == 0) ++owner;
    if (++m_owned[owner] > kMaxOwned) {
        const int n = m_owned[owner];
        // Nine records split into 4 and 5: the fourth of the group becomes an owner with 4, and
        // the old owner keeps 5. This works because a group lies together in the list with its
        // owner last.
        const std::size_t start = owner - static_cast<std::size_t>(n) + 1;
        m_owned[start + static_cast<std::size_t>(n / 2) - 1] = n / 2;
        m_owned[owner] = n - n / 2;
    }
    // The insert hints, as the server keeps them.
    const std::uint32_t after = originOf(m_list[k + 1]);
    // Direction 2 means inserts going up, 1 going down and 5 neither. Three ascending inserts give
    // 5/0, 2/1 and 2/2 as direction and count; a turn goes through 5/0 before the other direction
    // starts counting.
    if (m_lastInsert == 0) {
        m_direction = 5, m_nDirection = 0;
    } else if (m_lastInsert == current && m_direction != 1) {
        m_direction = 2, ++m_nDirection;
    } else if (after == m_lastInsert && m_direction != 2) {
        m_direction = 1, ++m_nDirection;
    } else {
        m_direction = 5, m_nDirection = 0;
    }
    m_lastInsert = static_cast<std::uint16_t>(r.origin);
    return true;
}

std::string InnoDbPageBuilder::Build() const {
    std::string p(kInnoDbPageSize, '\0');
    Put(p, 4, pageNo, 4);
    Put(p, 8, prev, 4);
    Put(p, 12, next, 4);
    Put(p, 16, lsn, 8);
    Put(p, 24, pageType, 2);
    Put(p, 34, spaceId, 4);

    std::vector<std::uint32_t> slots;
    auto originOf = [&](int e) { return e == -1 ? kInfimumOrigin : e == -2 ? kSupremumOrigin : m_recs[e].origin; };
    // Elements that own records get a slot, in list order, so the infimum comes first and the
    // supremum last.
    for (std::size_t i = 0; i < m_list.size(); ++i)
        if (m_owned[i] > 0) slots.push_back(originOf(m_list[i]));

    Put(p, 38, slots.size(), 2);
    Put(p, 40, m_heapTop, 2);
    // The top bit marks the compact format; the count includes the infimum and supremum.
    Put(p, 42, 0x8000u | (2 + m_recs.size()), 2);
    // The optional members replace the tracked hints in the output alone, so later inserts still
    // go by the tracked values.
    Put(p, 48, lastInsert.value_or(m_lastInsert), 2);
    Put(p, 50, direction.value_or(m_direction), 2);
    Put(p, 52, nDirection.value_or(m_nDirection), 2);
    Put(p, 54, m_recs.size(), 2);
    Put(p, 56, maxTrxId, 8);
    Put(p, 64, level, 2);
    Put(p, 66, indexId, 8);
    // Longer segment headers are cut to 10 bytes. Shorter ones would shrink the page and shift
    // what follows, so both strings need at least 10.
    p.replace(74, 10, segLeaf.substr(0, 10));
    p.replace(84, 10, segTop.substr(0, 10));

    for (std::size_t i = 0; i < m_list.size(); ++i) {
        const int e = m_list[i];
        const std::uint32_t origin = originOf(e);
        std::uint32_t nextOffset = 0;
        // Offsets are relative and wrap at 16 bits: from origin 200 back to 120 is -80, stored as
        // 0xFFB0. The supremum keeps 0 as the end of the list.
        if (e != -2) nextOffset = (originOf(m_list[i + 1]) - origin) & 0xFFFF;
        std::uint8_t info = 0;
        std::uint16_t heapStatus;
        if (e == -1) {
            heapStatus = (0 << 3) | 2;
        } else if (e == -2) {
            heapStatus = (1 << 3) | 3;
        } else {
            const Rec& r = m_recs[static_cast<std::size_t>(e)];
            info = r.info;
            // The heap number sits above the 3 status bits: the first record of a leaf page,
            // number 2, gives 16.
            heapStatus = static_cast<std::uint16_t>((r.heapNo << 3) | r.status);
            if (r.nextOverride) nextOffset = *r.nextOverride;
            p.replace(origin - 5 - r.bytes.extra.size(), r.bytes.extra.size(), r.bytes.extra);
            p.replace(origin, r.bytes.data.size(), r.bytes.data);
        }
        // Info bits and owned count share one byte, four bits each; the split in Insert() keeps
        // the count at 8 or less.
        p[origin - 5] = static_cast<char>((info & 0xF0) | (m_owned[i] & 0x0F));
        Put(p, origin - 4, heapStatus, 2);
        Put(p, origin - 2, nextOffset, 2);
    }
    // The explicit length keeps the closing zero byte of the infimum, while "supremum" fills its 8
    // bytes by itself.
    p.replace(kInfimumOrigin, 8, std::string("infimum\0", 8));
    p.replace(kSupremumOrigin, 8, "supremum");
    // The directory grows downwards from the trailer: slot 0 lies at 16374 and slot 1 at 16372.
    for (std::size_t i = 0; i < slots.size(); ++i) Put(p, kInnoDbPageSize - 8 - 2 * (i + 1), slots[i], 2);
    SealInnoDbPage(p);
    return p;
}

// Needs a full-size page, and has to run again after a change to checksummed bytes or the LSN. The
// ranges leave out the checksum fields themselves, so sealing twice gives the same result.
void SealInnoDbPage(std::string& page) {
    const auto* b = reinterpret_cast<const unsigned char*>(page.data());
    // CRC-32C over 4..25 and 38..16375, combined by xor, in the header and in the trailer.
    const std::uint32_t crc = Crc32c(b + 4, 22) ^ Crc32c(b + 38, kInnoDbPageSize - 8 - 38);
    Put(page, 0, crc, 4);
    Put(page, kInnoDbPageSize - 8, crc, 4);
    // The LSN is read back from the page header, so its low 32 bits in the trailer match the page
    // even if that was edited after Build().
    std::uint64_t lsn = 0;
    for (int i = 0; i < 8; ++i) lsn = (lsn << 8) | static_cast<unsigned char>(page[16 + static_cast<std::size_t>(i)]);
    Put(page, kInnoDbPageSize - 4, lsn & 0xFFFFFFFFu, 4);
}

}  // namespace velquor::test

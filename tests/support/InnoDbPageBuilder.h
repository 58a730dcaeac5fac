// Builds 16 KB InnoDB index pages with compact records as a MySQL 8.0 server writes them: the FIL header and
// trailer with the CRC-32C page checksum, the index page header, the infimum and supremum, records with their
// header (info bits, owned count, heap number, kind, next-record offset), the null bitmap and the field
// lengths, and the page directory the server keeps while it inserts. Checked byte for byte against pages of
// the real single-table tablespaces in ../shared/fixtures/ibd80.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velquor::test {

constexpr std::uint32_t kInnoDbPageSize = 16384;
constexpr std::uint32_t kInnoDbNoPage = 0xFFFFFFFFu;

// How a column is stored: a fixed number of bytes, or a variable length (big: its length may take two bytes,
// as for a column longer than 255 bytes or a BLOB/TEXT).
struct InnoDbColumn {
    std::uint16_t fixed = 0;
    bool nullable = false;
    bool big = false;
};

// One stored field value: the bytes as the record holds them.
struct InnoDbValue {
    std::string bytes;
    bool null = false;
    bool external = false;  // stored outside the record; `bytes` is the 20-byte reference
    InnoDbValue() = default;
    InnoDbValue(std::string b) : bytes(std::move(b)) {}  // NOLINT: a value is its bytes
    InnoDbValue(const char* b) : bytes(b) {}             // NOLINT
    static InnoDbValue Null() {
        InnoDbValue v;
        v.null = true;
        return v;
    }
};

// Stored forms of numbers: unsigned big-endian, and signed with the sign bit flipped.
std::string InnoDbUInt(std::uint64_t v, int bytes);
std::string InnoDbInt(std::int64_t v, int bytes);

// A compact record without its 5 header bytes: the bytes before the header (field lengths in reverse order,
// then the null bitmap) and the fields.
struct CompactRecord {
    std::string extra;
    std::string data;
};
CompactRecord EncodeCompactRecord(const std::vector<InnoDbColumn>& columns, const std::vector<InnoDbValue>& values);
// A node pointer record: the key fields (already stored forms) and the child page number. Its null bitmap has
// as many bytes as the leaf records' (the index's nullable columns), all zero, since key fields are NOT NULL.
CompactRecord EncodeNodePointer(const std::string& key, std::uint32_t child, std::size_t nullBitmapBytes);

class InnoDbPageBuilder {
public:
    InnoDbPageBuilder(std::uint32_t pageNo, std::uint32_t spaceId, std::uint64_t indexId, std::uint16_t level = 0);

    // Inserts a record as the server does: at the heap top, linked in key order (keys compare as bytes), the
    // owning directory slot raised and split at 9 records. False (nothing changed) when it does not fit.
    bool Insert(const CompactRecord& record, const std::string& key, std::uint8_t infoBits = 0);
    std::size_t Count() const { return m_recs.size(); }
    std::size_t FreeBytes() const;
    // The origin of the n-th inserted record.
    std::uint32_t Origin(std::size_t n) const { return m_recs[n].origin; }
    // Changes a record's next-record offset (and nothing else) when the page is built: for damaged pages.
    void OverrideNext(std::size_t n, std::uint16_t next) { m_recs[n].nextOverride = next; }

    std::string Build() const;

    std::uint32_t pageNo, spaceId;
    std::uint64_t indexId;
    std::uint16_t level;
    std::uint32_t prev = kInnoDbNoPage, next = kInnoDbNoPage;
    std::uint64_t lsn = 0;
    std::uint16_t pageType = 17855;
    std::uint64_t maxTrxId = 0;
    std::string segLeaf = std::string(10, '\0'), segTop = std::string(10, '\0');  // set on a root page
    // Insert hints the server's split path may leave otherwise than plain inserts do.
    std::optional<std::uint16_t> lastInsert, direction, nDirection;

private:
    struct Rec {
        CompactRecord bytes;
        std::string key;
        std::uint8_t info = 0;
        std::uint8_t status = 0;
        std::uint32_t origin = 0;
        std::uint16_t heapNo = 0;
        std::optional<std::uint16_t> nextOverride;
    };
    std::vector<Rec> m_recs;
    // The list from infimum (-1) to supremum (-2) as indices into m_recs, and the owned count of each element.
    std::vector<int> m_list;
    std::vector<int> m_owned;
    std::uint32_t m_heapTop = 120;
    std::uint16_t m_lastInsert = 0, m_direction = 5, m_nDirection = 0;
};

// Writes the checksum and the trailer of a finished page (CRC-32C of bytes 4..25 and 38..16375).
void SealInnoDbPage(std::string& page);

}  // namespace velquor::test

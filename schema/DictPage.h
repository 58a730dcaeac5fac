// The pages of InnoDB's tablespaces as the dictionary readers need them: one 16 KB page in memory, read from its
// file and its numbers read from it (the system tablespace's dictionary and the MySQL 8.0 data dictionary both
// read their pages through it), and the records of the old (redundant) row format of the system tablespace.
// Every offset is checked against the page.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/File.h"

namespace velquor {

constexpr std::uint64_t kDictPageSize = 16384;
constexpr std::size_t kMaxDictPages = 100000;  // pages one walk reads at most

// One page in memory: its numbers big-endian, as InnoDB writes them; a read outside the page gives 0.
class InnoDbPage {
public:
    std::array<std::uint8_t, kDictPageSize> bytes {};

    // Page pageNo of the file; false when the file ends before it or the read fails.
    bool Load(ReadOnlyFile& file, std::uint64_t pageNo) {
        if (!file.IsOpen() || pageNo >= file.Size() / kDictPageSize) return false;
        return file.Seek(pageNo * kDictPageSize) && file.ReadExact(bytes.data(), bytes.size());
    }
    std::uint32_t U8(std::uint64_t at) const { return at < kDictPageSize ? bytes[at] : 0; }
    std::uint32_t U16(std::uint64_t at) const { return (U8(at) << 8) | U8(at + 1); }
    std::uint32_t U32(std::uint64_t at) const { return (U16(at) << 16) | U16(at + 2); }
    std::uint64_t U64(std::uint64_t at) const { return (static_cast<std::uint64_t>(U32(at)) << 32) | U32(at + 4); }
    // A big-endian unsigned number of 1 to 8 bytes.
    std::uint64_t UInt(std::uint64_t at, std::uint32_t len) const {
        std::uint64_t v = 0;
        for (std::uint32_t i = 0; i < len && i < 8; ++i) v = (v << 8) | U8(at + i);
        return v;
    }
    std::string Bytes(std::uint64_t at, std::uint64_t n) const {
        if (at >= kDictPageSize) return {};
        if (n > kDictPageSize - at) n = kDictPageSize - at;
        return std::string(reinterpret_cast<const char*>(bytes.data() + at), n);
    }

    // The FIL header's fields and those of an index page's header.
    std::uint32_t PageNumber() const { return U32(4); }
    std::uint32_t Prev() const { return U32(8); }
    std::uint32_t Next() const { return U32(12); }
    std::uint16_t Type() const { return static_cast<std::uint16_t>(U16(24)); }
    std::uint32_t SpaceId() const { return U32(34); }
    std::uint32_t HeapTop() const { return U16(40); }       // PAGE_HEAP_TOP
    bool Compact() const { return (U16(42) & 0x8000u) != 0; }  // PAGE_N_HEAP's top bit: compact records
    std::uint32_t RecordCount() const { return U16(54); }   // PAGE_N_RECS
    std::uint32_t Level() const { return U16(64); }         // PAGE_LEVEL
    std::uint64_t IndexId() const { return U64(66); }       // PAGE_INDEX_ID
};

struct DictRecord {
    std::uint32_t origin = 0;           // page offset of the record's first field
    std::vector<std::uint32_t> ends;    // end offset of each field, relative to the origin
    std::vector<bool> nulls;            // whether the field is SQL NULL
    bool deleted = false;
};

// A page of the system tablespace's dictionary, whose records have the old (redundant) row format.
class DictPage : public InnoDbPage {
public:
    bool Load(ReadOnlyFile& file, std::uint64_t pageNo) { return m_ok = InnoDbPage::Load(file, pageNo); }

    // The user records in list order from the infimum: at most the page's record count, ended at the supremum,
    // at an offset outside the page or at an offset met before.
    std::vector<DictRecord> Records(const std::atomic<int>& stop) const {
        std::vector<DictRecord> out;
        if (!m_ok) return out;
        std::uint32_t count = RecordCount();
        std::uint32_t origin = U16(99);  // the infimum's next-record pointer
        std::set<std::uint32_t> seen;
        while (count > 0 && !stop) {
            if (origin == kSupremum || origin < 120 || origin >= kDictPageSize - 8) break;
            if (!seen.insert(origin).second) break;
            DictRecord r;
            r.origin = origin;
            const std::uint32_t infoBits = U8(origin - 6) >> 4;
            r.deleted = (infoBits & 0x2) != 0;
            const std::uint32_t nFields = (U16(origin - 4) >> 1) & 0x3FF;
            const bool shortOffsets = (U8(origin - 3) & 1) != 0;  // one byte per field end offset
            for (std::uint32_t i = 0; i < nFields && i < 64; ++i) {
                std::uint32_t end;
                bool isNull;
                if (shortOffsets) {
                    const std::uint32_t b = U8(origin - 7 - i);
                    end = b & 0x7F;
                    isNull = (b & 0x80) != 0;
                } else {
                    const std::uint32_t w = U16(origin - 8 - 2 * i);
                    end = w & 0x3FFF;
                    isNull = (w & 0x8000) != 0;
                }
                if (origin + end > kDictPageSize) break;
                r.ends.push_back(end);
                r.nulls.push_back(isNull);
            }
            const std::uint32_t next = U16(origin - 2);
            out.push_back(std::move(r));
            origin = next;
            --count;
        }
        return out;
    }

    static constexpr std::uint32_t kSupremum = 116;  // origin of the supremum in the old format

private:
    bool m_ok = false;
};

}  // namespace velquor

// Externally stored values (BLOB and TEXT columns, long VARCHARs) rebuilt from the BLOB pages the redo log holds.
//
// A record keeps such a column as its local part (768 bytes in the COMPACT format, none in DYNAMIC) and a
// 20-byte reference: the space id, the first BLOB page, the offset of its header (38) and the 8-byte length
// of the part stored outside (its top bits are flags). Each BLOB page holds, at 38, the length of the part it
// stores and the next page of the chain (0xFFFFFFFF on the last), and the part from 46 on. The server writes a
// value one page per mini-transaction: the part with MLOG_WRITE_STRING at 46, its length and the next page with
// MLOG_4BYTES, and the reference in the record with MLOG_4BYTES on the index page (space, page and offset with
// the first page, the length stored so far with every page); the previous page's next-page field gets the new
// page's number in the new page's mini-transaction. An inserted record is logged with a zero reference, which
// those writes fill in afterwards; an undo record or a record copied later holds the reference itself.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// A place in the log files, in the order the redo cursor reads them (file 0 is ib_logfile0).
struct RedoLogSpot {
    int file = 0;
    std::uint64_t pos = 0;
    auto operator<=>(const RedoLogSpot&) const = default;
};

// The external reference at the end of a stored field.
struct RedoExternalRef {
    std::uint32_t space = 0;
    std::uint32_t page = 0;
    std::uint32_t offset = 0;
    std::uint64_t length = 0;  // the length of the part outside the record, flags removed
    bool IsZero() const { return space == 0 && page == 0 && offset == 0 && length == 0; }
};

// The reference of a field's stored bytes (its last 20); false when the field is shorter.
bool ParseRedoExternalRef(std::string_view field, RedoExternalRef& ref);

// One value's chain of BLOB pages as the log wrote it.
struct RedoBlobChain {
    std::uint64_t indexPageKey = 0;  // (space << 32) | page of the record that refers to it
    std::uint32_t refOffset = 0;     // the reference's offset on that page
    std::uint32_t space = 0;
    std::uint32_t firstPage = 0;
    RedoLogSpot start;               // the write of the reference's place
    RedoLogSpot pagesFrom;           // the first page's write (5.6 places the reference after the last page)
    std::uint64_t length = 0;        // the length the reference was last given
    std::string data;                // the parts of the pages, in chain order
    bool broken = false;             // a page's next-page field names another page than the one written next
    bool Whole() const { return !broken && data.size() == length; }
};

// The BLOB chains a redo log holds, read once for a folder.
class RedoBlobIndex {
public:
    // Reads the log files in order (each opened read-only); stops early when *stop is set.
    static RedoBlobIndex Read(const std::vector<std::filesystem::path>& logFiles, const std::atomic<int>* stop);

    // The chain a reference read at `at` names: of those that start at its space and page with its length,
    // the last one written before `at`, else the first one after. Null when the log holds none whole.
    const RedoBlobChain* ByReference(const RedoExternalRef& ref, RedoLogSpot at) const;
    // The chain of the nth (from 0) externally stored field of a record logged on a page before `after` with
    // zero references. `places` holds where each external field's reference lies from the record's origin, in
    // field order: the server stores the longest value first, so the chains after the record come in another
    // order than the fields, and each field's chain is the one whose reference lies at its own place. The
    // record's origin on the page is the one that gives every field a chain written after the record. Null
    // when the log holds no such chain whole.
    const RedoBlobChain* AfterRecord(std::uint64_t indexPageKey, RedoLogSpot after,
                                     const std::vector<std::uint32_t>& places, std::size_t nth) const;

    const std::vector<RedoBlobChain>& Chains() const { return m_chains; }

private:
    std::vector<RedoBlobChain> m_chains;  // in log order of their first page
};

// Where each externally stored field's 20-byte reference lies from the record's origin, from the stored lengths of
// the record's fields (a NULL field stores none), in the order `order` (field numbers) visits the fields; the
// external fields' numbers in that order go to `fieldNos` when it is given.
struct RedoFieldExtent {
    std::size_t length = 0;
    bool external = false;
};
std::vector<std::uint32_t> RedoExternalPlaces(const std::vector<RedoFieldExtent>& fields,
                                              const std::vector<std::size_t>& order,
                                              std::vector<std::size_t>* fieldNos = nullptr);

// The 20-byte reference the server gives a chain once its pages are written: space, first page, header offset
// and the length stored outside.
std::string RedoChainReference(const RedoBlobChain& chain);

// The whole value of an externally stored field: its local part followed by the chain's parts. False (out
// untouched) when the log does not hold the chain whole, or its length is not the reference's.
// A zero reference resolved names its chain in *zeroRefChain (null otherwise).
bool RebuildRedoExternalValue(const RedoBlobIndex& index, std::string_view field, std::uint64_t indexPageKey,
                              RedoLogSpot at, const std::vector<std::uint32_t>& places, std::size_t nth,
                              std::string& out, const RedoBlobChain** zeroRefChain = nullptr);

}  // namespace velquor

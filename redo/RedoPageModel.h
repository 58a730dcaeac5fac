// The compact index pages as the redo log rebuilds them. InnoDB logs a new record as the bytes in which it differs
// from the record it is inserted after (the cursor record): its first bytes are that record's as the page held it
// then, which may have come onto the page by a list copy of a split, by a reorganise that moved every record, or
// by an insert long before. The model follows every page the log creates through the changes the server's own
// recovery applies to it (record inserts, list copies, deletes, the free list they leave, reorganises, in-place
// updates, delete marks and byte writes), so that every record on it is known byte for byte, and keeps the
// leading bytes each tail takes from its cursor record. A page the log does not create (its records predate the
// log) is not followed; nor is one in a format the model does not know (the redundant and compressed ones).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "redo/RedoByteReader.h"
#include "redo/RedoCompactRecord.h"
#include "redo/RedoRecordWalk.h"

namespace velquor {

// The leading bytes of the compact insert records logged as tails, by the place of each record's type byte.
class RedoRecordPrefixes {
public:
    // extra: the new record's bytes before its origin.
    void Add(const RedoPlace& place, std::string_view prefix, std::uint32_t extra);
    // The prefix and header size of the insert record at `place`; false when the log does not rebuild the
    // record's page there.
    bool Find(const RedoPlace& place, std::string& prefix, std::uint32_t& extra) const;
    std::size_t Size() const { return m_entries.size(); }

private:
    static std::uint64_t Key(const RedoPlace& p) { return (static_cast<std::uint64_t>(p.file) << 56) | p.offset; }
    struct Entry {
        std::uint64_t key;
        std::uint32_t at;
        std::uint16_t length;
        std::uint16_t extra;
    };
    mutable std::vector<Entry> m_entries;  // sorted by key on the first look after an addition
    mutable bool m_sorted = true;
    std::string m_bytes;
};

class RedoPageModel {
public:
    // The pages followed at once: beyond it the page changed longest ago is forgotten (and counted).
    static constexpr std::size_t kMaxPages = 16384;

    explicit RedoPageModel(std::size_t maxPages = kMaxPages) : m_maxPages(maxPages) {}

    // One record of the log, in log order: its type (without the single-record flag), its page, its bytes after the
    // page number, and the place of its type byte.
    void Apply(std::uint8_t type, std::uint64_t space, std::uint64_t page, std::string_view body, const RedoPlace& place);

    RedoRecordPrefixes& Prefixes() { return m_prefixes; }
    // Every page is let go: the log goes on after a part that could not be read.
    void ForgetAll() {
        m_nForgotten += m_pages.size();
        m_pages.clear();
    }
    // Pages forgotten: evicted, or left because a change did not fit what the model held of them.
    std::uint64_t PagesForgotten() const { return m_nForgotten; }

private:
    struct Index {
        std::vector<RedoIndexField> fields;
        std::uint16_t unique = 0;
        bool Clustered() const;  // DB_TRX_ID and DB_ROLL_PTR follow the unique fields
    };
    struct Rec {
        std::uint16_t extra = 0;  // bytes before the origin
        std::string bytes;        // from the record's first byte to its end
        std::uint16_t next = 0;   // the next record's origin, in the record list or the free list
        bool free = false;
    };
    struct Page {
        std::uint16_t heapTop = 0;
        std::uint16_t freeHead = 0;  // 0: the free list is empty
        std::uint16_t infimumNext = 0;
        std::map<std::uint16_t, Rec> recs;  // by origin: the records of the list and of the free list
        std::uint64_t touched = 0;
    };

    Page* Known(std::uint64_t key);
    void Forget(std::uint64_t key);
    void Create(std::uint64_t key);
    // The record at origin `at` of the list (the infimum at 99), or null.
    const Rec* ListRecord(const Page& p, std::uint16_t at) const;
    std::uint16_t NextOf(const Page& p, std::uint16_t at) const;
    void SetNext(Page& p, std::uint16_t at, std::uint16_t next);
    // The origins of the list's records in order (not the infimum and supremum).
    std::vector<std::uint16_t> List(const Page& p) const;
    bool Insert(Page& p, std::uint16_t cursor, Rec rec, std::uint16_t* origin = nullptr);
    bool Delete(Page& p, std::uint16_t at);
    void Reorganize(Page& p);
    // A record as an insert record logs it, from its end segment on, against the cursor record; false when the
    // bytes or the cursor do not fit.
    bool ParseInsert(RedoByteReader& r, const Rec& cursor, Rec& out, std::uint32_t& mismatch);
    // Where the fields of a leaf record lie in its bytes (offset, length); false when the index does not cut it.
    static bool FieldSpans(const Rec& r, const Index& ix, std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans);
    static bool ParseIndex(RedoByteReader& r, Index& ix);
    void Patch(Page& p, std::uint32_t offset, std::string_view bytes);

    std::unordered_map<std::uint64_t, Page> m_pages;
    std::size_t m_maxPages;
    std::uint64_t m_nTouch = 0;
    std::uint64_t m_nForgotten = 0;
    RedoRecordPrefixes m_prefixes;
};

}  // namespace velquor

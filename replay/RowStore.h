// Where a replayed table's live rows are kept: off memory, in unnamed scratch files of the program's private
// folder, so that a long log's replay holds about the same memory whatever its size.
//
// RowStore: each row written once as bytes (a changed row is written again, its old bytes left behind until the
// store is compacted), found by its slot through a table of slots (where its bytes lie, its tag, whether it is
// live) in pages of a file of its own; a bounded cache keeps the rows used last, a row larger than the cache
// never in it. KeyTree: an ordered map of 64-bit keys to 64-bit values (a B+ tree) in pages of a file of its own,
// for the unique keys' indexes. Both read and write their pages through a bounded cache.
//
// A write or read of a scratch file that fails leaves the store failed: Failed() and Error() say so from then
// on, and what it returns is no longer the rows it was given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/File.h"
#include "replay/SqlValues.h"

namespace velquor::replay {

// Pages of a scratch file read and written through a cache of at most a given number of pages.
class PagedFile {
public:
    static constexpr std::size_t kPage = 4096;
    explicit PagedFile(std::size_t cachePages) : m_limit(cachePages < 4 ? 4 : cachePages) {}
    bool Open(const std::filesystem::path& folder);
    // Copies page n into `out` (kPage bytes; a page never written reads as zeros).
    void Read(std::uint64_t n, void* out);
    // Sets page n to `in` (kPage bytes); written to the file when it leaves the cache.
    void Write(std::uint64_t n, const void* in);
    // Page n's bytes in the cache, valid until the next call on the file; Edit marks the page changed.
    const unsigned char* View(std::uint64_t n) { return Fetch(n).bytes.get(); }
    unsigned char* Edit(std::uint64_t n);
    // Forgets every page (the file is emptied).
    void Clear();
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    struct Cached {
        std::list<std::uint64_t>::iterator use;
        std::unique_ptr<unsigned char[]> bytes;
        bool dirty = false;
    };
    Cached& Fetch(std::uint64_t n);
    void Fail(const std::string& what);
    ScratchFile m_file;
    std::size_t m_limit;
    std::unordered_map<std::uint64_t, Cached> m_pages;
    std::list<std::uint64_t> m_lru;  // the most recently used first
    std::string m_error;
};

// An ordered map of int64 keys to uint64 values in pages of a scratch file.
class KeyTree {
public:
    explicit KeyTree(std::size_t cachePages = 512) : m_pages(cachePages) {}
    bool Open(const std::filesystem::path& folder);
    std::optional<std::uint64_t> Find(std::int64_t key);
    void Set(std::int64_t key, std::uint64_t value);
    // Removes the key when it maps to `value`.
    void Erase(std::int64_t key, std::uint64_t value);
    // Each key from lo to hi (both included) in order with its value; `take` returns false to stop.
    void Range(std::int64_t lo, std::int64_t hi, const std::function<bool(std::int64_t, std::uint64_t)>& take);
    std::size_t Size() const { return m_count; }
    void Clear();
    bool Failed() const { return m_pages.Failed(); }
    const std::string& Error() const { return m_pages.Error(); }

private:
    struct Node;
    std::uint64_t Leaf(std::int64_t key, std::vector<std::uint64_t>* path);
    PagedFile m_pages;
    std::uint64_t m_root = 0;
    std::uint64_t m_nextPage = 1;
    std::size_t m_count = 0;
};

// The rows of one table by slot.
class RowStore {
public:
    // `rowCacheBytes`: the most the cache of rows holds.
    explicit RowStore(std::size_t rowCacheBytes = 4u << 20);
    ~RowStore();
    // Opens the store's files in `folder` (the process's private folder when empty); false when they cannot be made.
    bool Open(const std::filesystem::path& folder);

    std::size_t Size() const { return m_slots; }
    std::size_t Dead() const { return m_dead; }
    // Appends a row (written from where its values lie) and returns its slot.
    std::size_t Push(const std::vector<Cell>& row, std::size_t tag);
    // The row of a slot, as it was last written (empty when the store has failed).
    std::vector<Cell> Get(std::size_t slot);
    // Writes the slot's row anew.
    void Put(std::size_t slot, const std::vector<Cell>& row);
    bool Live(std::size_t slot);
    std::size_t Tag(std::size_t slot);
    void SetLive(std::size_t slot, bool live);
    // Drops the slots from `slots` on (the rows a statement appended and took back).
    void Shrink(std::size_t slots);
    void Clear();
    // The bytes of rows no slot holds any more, against all written: a store worth compacting has many.
    std::uint64_t DeadBytes() const { return m_deadBytes; }
    std::uint64_t Bytes() const { return m_rows.Size(); }
    // Bytes the store keeps in memory (caches included), for the benchmark's figures.
    std::size_t MemoryBytes() const { return m_cacheBytes; }

    bool Failed() const { return !m_error.empty() || m_slotPages.Failed(); }
    std::string Error() const { return m_error.empty() ? m_slotPages.Error() : m_error; }

private:
    struct SlotEntry {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::uint64_t tagLive = 0;  // tag << 1 | live
    };
    SlotEntry Entry(std::size_t slot);
    void SetEntry(std::size_t slot, const SlotEntry& e);
    SlotEntry Write(const std::vector<Cell>& row);
    bool ReadRow(const SlotEntry& e, std::vector<Cell>& out);
    void Fail(const std::string& what);
    // The cache of rows: slot -> row, the most recently used first
    void CacheDrop(std::size_t slot);
    void CacheKeep(std::size_t slot, const std::vector<Cell>& row, std::size_t bytes);
    struct CachedRow {
        std::list<std::size_t>::iterator use;
        std::vector<Cell> row;
        std::size_t bytes = 0;
    };

    ScratchFile m_rows;
    PagedFile m_slotPages;
    std::size_t m_slots = 0;
    std::size_t m_dead = 0;
    std::uint64_t m_deadBytes = 0;
    std::string m_error;
    std::size_t m_cacheLimit;
    std::size_t m_cacheBytes = 0;
    std::unordered_map<std::size_t, CachedRow> m_cache;
    std::list<std::size_t> m_cacheUse;
};

}  // namespace velquor::replay

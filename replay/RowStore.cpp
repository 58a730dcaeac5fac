/*
 * Keeps rows and ordered integer maps in scratch files, with bounded caches in memory. PagedFile
 * caches pages of fixed size, and both KeyTree and RowStore's slot table are built on it. A row
 * passes from Push through Write to the end of the rows file, and its offset and length go into
 * its slot's entry; Get goes back through Entry and ReadRow unless the row is cached. Open must
 * succeed before anything is stored. Failures are not thrown but recorded, so a caller has to ask
 * Failed() before relying on results.
 */
#include "replay/RowStore.h"

#include <algorithm>
#include <cstring>

#include "platform/WorkFolder.h"

namespace velquor::replay {

// ---------------------------------------------------------------- pages

bool PagedFile::Open(const std::filesystem::path& folder) {
    m_pages.clear();
    m_lru.clear();
    m_error.clear();
    if (!m_file.Create(folder)) {
        Fail("cannot be made (" + m_file.LastError() + ")");
        return false;
    }
    return true;
}

// The first error is kept, since later ones are often only its consequences.
void PagedFile::Fail(const std::string& what) {
    if (m_error.empty()) m_error = what;
}

// Every access to a page comes through here. The reference, and the bytes behind it, last only
// until the next fetch, which may evict this page.
PagedFile::Cached& PagedFile::Fetch(std::uint64_t n) {
    if (auto it = m_pages.find(n); it != m_pages.end()) {
        // splice moves the list node without invalidating iterators, so the stored `use` stays
        // right.
        m_lru.splice(m_lru.begin(), m_lru, it->second.use);
        return it->second;
    }
    std::unique_ptr<unsigned char[]> bytes;
    if (m_pages.size() >= m_limit) {
        // The page used longest ago leaves the cache, written out when it changed
        const std::uint64_t old = m_lru.back();
        auto it = m_pages.find(old);
        // A clean page is dropped without a write. When the write fails, the page leaves the cache
        // all the same and its changes are lost; the recorded error is what tells.
        if (it->second.dirty && !m_file.WriteAt(old * kPage, it->second.bytes.get(), kPage))
            Fail("cannot be written (" + m_file.LastError() + ")");
        // The evicted page's buffer is reused for the new page, so a full cache allocates no more
        // buffers.
        bytes = std::move(it->second.bytes);
        m_pages.erase(it);
        m_lru.pop_back();
    } else {
        bytes = std::make_unique<unsigned char[]>(kPage);
    }
    // Only a page that lies wholly inside the file can be read. One beyond its end has not been
    // written out yet and starts as zeros.
    if ((n + 1) * kPage <= m_file.Size()) {
        if (!m_file.ReadAt(n * kPage, bytes.get(), kPage)) {
            Fail("cannot be read (" + m_file.LastError() + ")");
            // The buffer may still hold another page's bytes, so it is zeroed rather than shown as
            // page n.
            std::memset(bytes.get(), 0, kPage);
        }
    } else {
        std::memset(bytes.get(), 0, kPage);
    }
    m_lru.push_front(n);
    Cached& c = m_pages[n];
    c.use = m_lru.begin();
    c.bytes = std::move(bytes);
    c.dirty = false;
    return c;
}

void PagedFile::Read(std::uint64_t n, void* out) { std::memcpy(out, Fetch(n).bytes.get(), kPage); }

void PagedFile::Write(std::uint64_t n, const void* in) {
    Cached& c = Fetch(n);
    std::memcpy(c.bytes.get(), in, kPage);
    c.dirty = true;
}

unsigned char* PagedFile::Edit(std::uint64_t n) {
    Cached& c = Fetch(n);
    c.dirty = true;
    return c.bytes.get();
}

// Changed pages are discarded, not written out. An earlier error survives this; only Open resets
// it.
void PagedFile::Clear() {
    m_pages.clear();
    m_lru.clear();
    if (m_file.IsOpen() && !m_file.Clear()) Fail("cannot be emptied (" + m_file.LastError() + ")");
}

// ---------------------------------------------------------------- the key tree

// A page of the tree. A leaf holds its keys in order with their values; an inner node holds its children with
// the least key each can hold (the first child's standing for every key below the second's).
struct KeyTree::Node {
    // 16 bytes of header and 255 pairs of 16 bytes make 4096, exactly a page. Read and Write copy
    // a whole kPage to and from a Node, so a change to its fields has to keep that size.
    static constexpr std::uint32_t kMax = 255;
    std::uint32_t leaf = 1;
    std::uint32_t count = 0;
    std::uint64_t next = 0;  // a leaf's right neighbour (0: none; page 0 is the leftmost leaf)
    // In a leaf `value` is what the caller stored; in an inner node it is the number of the
    // child's page.
    struct Pair {
        std::int64_t key;
        std::uint64_t value;
    } e[kMax];
    // Inner node: the child that holds `key`
    std::uint32_t Child(std::int64_t key) const {
        // The search starts at the second pair, so a key below every bound falls to child 0. With
        // bounds 0, 10, 20, the key 5 gives child 0, 10 and 15 give child 1, and 20 gives child 2.
        // The node must not be empty.
        const Pair* at = std::upper_bound(e + 1, e + count, key, [](std::int64_t k, const Pair& p) { return k < p.key; });
        return static_cast<std::uint32_t>(at - e) - 1;
    }
    // Leaf: the first position whose key is not below `key`
    std::uint32_t Lower(std::int64_t key) const {
        const Pair* at = std::lower_bound(e, e + count, key, [](const Pair& p, std::int64_t k) { return p.key < k; });
        return static_cast<std::uint32_t>(at - e);
    }
    // The caller makes sure that count is below kMax; the pairs from i on move one place right.
    void InsertAt(std::uint32_t i, Pair p) {
        std::memmove(e + i + 1, e + i, (count - i) * sizeof(Pair));
        e[i] = p;
        ++count;
    }
};


bool KeyTree::Open(const std::filesystem::path& folder) {
    static_assert(sizeof(Node) <= PagedFile::kPage);
    if (!m_pages.Open(folder)) return false;
    Clear();
    return true;
}

// Page 0 is written as an empty leaf, because a page of zeros would read as an inner node. Splits
// put the right half on a new page, so page 0 stays the leftmost leaf and is nobody's right
// neighbour, which frees 0 to mean "none" in `next`.
void KeyTree::Clear() {
    m_pages.Clear();
    Node root;
    m_pages.Write(0, &root);
    m_root = 0;
    m_nextPage = 1;
    m_count = 0;
}

// Goes down from the root to the leaf whose range takes `key`. `path`, when given, receives the
// inner pages passed, root first, so that Set can climb back by popping them.
std::uint64_t KeyTree::Leaf(std::int64_t key, std::vector<std::uint64_t>* path) {
    std::uint64_t page = m_root;
    // The bound on depth ends the descent even if damaged pages point at each other.
    for (int depth = 0; depth < 64; ++depth) {
        const Node& n = *reinterpret_cast<const Node*>(m_pages.View(page));
        // A page zeroed after a failed read has leaf 0 and count 0; it is returned here, since
        // Child() needs at least one pair.
        if (n.leaf || n.count == 0) return page;
        if (path) path->push_back(page);
        page = n.e[n.Child(key)].value;
    }
    return page;
}

std::optional<std::uint64_t> KeyTree::Find(std::int64_t key) {
    const std::uint64_t page = Leaf(key, nullptr);
    const Node& n = *reinterpret_cast<const Node*>(m_pages.View(page));
    const std::uint32_t i = n.Lower(key);
    if (i < n.count && n.e[i].key == key) return n.e[i].value;
    return std::nullopt;
}

void KeyTree::Set(std::int64_t key, std::uint64_t value) {
    std::vector<std::uint64_t> path;
    std::uint64_t page = Leaf(key, &path);
    // A copy, not a view: the writes of a split may evict the page from the cache.
    Node n;
    m_pages.Read(page, &n);
    std::uint32_t i = n.Lower(key);
    // An existing key changes its value in place, and m_count stays as it is.
    if (i < n.count && n.e[i].key == key) {
        n.e[i].value = value;
        m_pages.Write(page, &n);
        return;
    }
    ++m_count;
    Node::Pair up{key, value};
    // Insert into the node at `page`; a full one splits and its new right half goes one level up
    for (;;) {
        // Above the leaves, `up` is the new right half of a child, and its place is straight after
        // the child that split.
        if (!n.leaf) i = n.Child(up.key) + 1;
        if (n.count < Node::kMax) {
            n.InsertAt(i, up);
            m_pages.Write(page, &n);
            return;
        }
        Node right;
        right.leaf = n.leaf;
        // Keys that come in order (an auto-increment column) fill each leaf: the new key alone starts the next
        const std::uint32_t half = (n.leaf && i == n.count && n.next == 0) ? n.count : n.count / 2;
        right.count = n.count - half;
        std::memcpy(right.e, n.e + half, right.count * sizeof(Node::Pair));
        n.count = half;
        if (i >= half) right.InsertAt(i - half, up);
        else n.InsertAt(i, up);
        const std::uint64_t rightPage = m_nextPage++;
        // Only leaves are chained; the new page goes between this leaf and its old neighbour so
        // that Range still meets the keys in order.
        if (n.leaf) {
            right.next = n.next;
            n.next = rightPage;
        }
        m_pages.Write(page, &n);
        m_pages.Write(rightPage, &right);
        // The right half's least key becomes its bound in the parent, and the pair itself also
        // stays in the right half.
        up = {right.e[0].key, rightPage};
        if (path.empty()) {
            // The root split: a new root above both halves
            Node root;
            root.leaf = 0;
            root.count = 2;
            root.e[0] = {n.e[0].key, page};
            root.e[1] = up;
            // The left half keeps its page number, so page 0 remains a leaf and only m_root moves.
            m_root = m_nextPage++;
            m_pages.Write(m_root, &root);
            return;
        }
        page = path.back();
        path.pop_back();
        m_pages.Read(page, &n);
    }
}

// The value must match as well, so a key that has since been set to another value is left alone.
void KeyTree::Erase(std::int64_t key, std::uint64_t value) {
    const std::uint64_t page = Leaf(key, nullptr);
    Node n;
    m_pages.Read(page, &n);
    const std::uint32_t i = n.Lower(key);
    if (i >= n.count || n.e[i].key != key || n.e[i].value != value) return;
    // An emptied leaf stays where it is: a later key of its range fills it again
    std::memmove(n.e + i, n.e + i + 1, (n.count - i - 1) * sizeof(Node::Pair));
    --n.count;
    --m_count;
    m_pages.Write(page, &n);
}

// Finds the leaf for lo, then follows the chain of neighbours until a key exceeds hi, `take`
// returns false or the chain ends. Emptied leaves are simply passed through.
void KeyTree::Range(std::int64_t lo, std::int64_t hi, const std::function<bool(std::int64_t, std::uint64_t)>& take) {
    if (lo > hi) return;
    std::uint64_t page = Leaf(lo, nullptr);
    // Working on a copy lets `take` look things up in this tree without pulling the page from
    // under the loop; changes it makes to this leaf are not seen.
    Node n;
    m_pages.Read(page, &n);
    std::uint32_t i = n.Lower(lo);
    // The chain cannot be longer than the number of pages handed out, so the guard ends a walk
    // whose links run in a circle.
    for (std::size_t guard = 0; guard <= m_nextPage; ++guard) {
        for (; i < n.count; ++i) {
            if (n.e[i].key > hi) return;
            if (!take(n.e[i].key, n.e[i].value)) return;
        }
        if (n.next == 0) return;
        m_pages.Read(n.next, &n);
        i = 0;
    }
}

// ---------------------------------------------------------------- the rows

namespace {

constexpr std::size_t kSlotBytes = 24;
// 4096 / 24 gives 170 entries, and the 16 bytes left over stay unused, so no entry crosses a page.
// Slot 400 is on page 2 at position 60, byte 1440.
constexpr std::size_t kSlotsPerPage = PagedFile::kPage / kSlotBytes;
constexpr std::size_t kDirectText = 64 * 1024;  // a text this long is written from where it lies

// Seven bits a byte, lowest first, with the high bit set when more follow: 300 is written as 0xAC
// 0x02.
void PutVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Writes the value's bytes as they lie in memory, so T must be trivially copyable and ReadRow must
// read the same type back.
template <class T>
void PutRaw(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// An estimate for the cache's limit; it counts a text's capacity, not its length, because that is
// the memory held.
std::size_t RowBytes(const std::vector<Cell>& row) {
    std::size_t b = sizeof(std::vector<Cell>) + 64;
    for (const Cell& c : row) b += sizeof(Cell) + c.text.capacity();
    return b;
}

// Reads a row's bytes in pieces; a long text goes straight into its cell.
class RowReader {
public:
    RowReader(ScratchFile& f, std::uint64_t at, std::uint64_t length) : m_file(f), m_pos(at), m_end(at + length) {}
    bool Bytes(void* out, std::size_t n) {
        if (!Fill(n)) return false;
        std::memcpy(out, m_buf.data() + m_at, n);
        m_at += n;
        return true;
    }
    // Reads what PutVarint wrote. Ten bytes are enough for 64 bits; a tenth that still announces
    // another means damaged data and gives false.
    bool Varint(std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            unsigned char b = 0;
            if (!Bytes(&b, 1)) return false;
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Text(std::string& s, std::uint64_t n) {
        // The length is compared with what remains of the row, in the file and in the buffer,
        // before it is used to size the string.
        if (n > m_end - m_pos + (m_have - m_at)) return false;
        s.resize(static_cast<std::size_t>(n));
        const std::size_t buffered = std::min<std::size_t>(static_cast<std::size_t>(n), m_have - m_at);
        std::memcpy(s.data(), m_buf.data() + m_at, buffered);
        m_at += buffered;
        const std::size_t rest = static_cast<std::size_t>(n) - buffered;
        if (rest == 0) return true;
        // Here the buffer has been used up, so m_pos is exactly where the rest of the text begins
        // and it can be read without a second copy.
        if (rest >= kDirectText) {
            if (!m_file.ReadAt(m_pos, s.data() + buffered, rest)) return false;
            m_pos += rest;
            return true;
        }
        return Bytes(s.data() + buffered, rest);
    }

private:
    // Makes n unread bytes lie together at m_at: moves the leftover to the front, then refills
    // behind it. False when the row ends before n bytes.
    bool Fill(std::size_t n) {
        if (m_have - m_at >= n) return true;
        // A short row is read whole at once
        if (m_buf.empty()) m_buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kDirectText, m_end - m_pos + n)));
        if (m_buf.size() < n) m_buf.resize(n);
        const std::size_t left = m_have - m_at;
        std::memmove(m_buf.data(), m_buf.data() + m_at, left);
        m_at = 0;
        m_have = left;
        // Stops at m_end, so the bytes of the next row are not read into this one.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_buf.size() - left, m_end - m_pos));
        if (want > 0) {
            if (!m_file.ReadAt(m_pos, m_buf.data() + left, want)) return false;
            m_pos += want;
            m_have += want;
        }
        return m_have >= n;
    }
    ScratchFile& m_file;
    // m_pos is the next byte to take from the file and m_end the end of the row. The bytes between
    // m_at and m_have are already taken from the file but not yet handed out.
    std::uint64_t m_pos, m_end;
    std::vector<char> m_buf;
    std::size_t m_at = 0, m_have = 0;
};

}  // namespace

// 256 cached pages are 1 MiB of slot table, enough for the entries of 43520 slots.
RowStore::RowStore(std::size_t rowCacheBytes) : m_slotPages(256), m_cacheLimit(rowCacheBytes) {}
RowStore::~RowStore() = default;

bool RowStore::Open(const std::filesystem::path& folder) {
    const std::filesystem::path where = folder.empty() ? ProcessWorkFolder().Path() : folder;
    m_error.clear();
    if (where.empty()) {
        Fail("no private folder could be made for it");
        return false;
    }
    if (!m_rows.Create(where)) {
        Fail("cannot be made in " + where.string() + " (" + m_rows.LastError() + ")");
        return false;
    }
    // The reason of this failure is held by m_slotPages, and Error() passes it on because m_error
    // is empty.
    if (!m_slotPages.Open(where)) return false;
    Clear();
    return true;
}

void RowStore::Fail(const std::string& what) {
    if (m_error.empty()) m_error = what;
}

// Returns a copy, so the entry stays usable after later page accesses. The caller checks the
// slot's range.
RowStore::SlotEntry RowStore::Entry(std::size_t slot) {
    SlotEntry e;
    std::memcpy(&e, m_slotPages.View(slot / kSlotsPerPage) + (slot % kSlotsPerPage) * kSlotBytes, kSlotBytes);
    return e;
}

void RowStore::SetEntry(std::size_t slot, const SlotEntry& e) {
    std::memcpy(m_slotPages.Edit(slot / kSlotsPerPage) + (slot % kSlotsPerPage) * kSlotBytes, &e, kSlotBytes);
}
// Entry and SetEntry copy kSlotBytes between a page and a SlotEntry of three 64-bit fields; a
// further field needs this constant changed with it.
static_assert(sizeof(std::uint64_t) * 3 == kSlotBytes);

// Appends the row: the number of cells, then for each cell a byte of flags, the scale, the number
// if its form has one, and the text with its length before it. ReadRow must follow the same order.
// Only offset and length are set; the tag and the live bit are left to the caller.
RowStore::SlotEntry RowStore::Write(const std::vector<Cell>& row) {
    SlotEntry e;
    e.offset = m_rows.Size();
    std::string head;
    PutVarint(head, row.size());
    bool ok = true;
    for (const Cell& c : row) {
        // Bit 0 is the null mark and the form lies above it: a null cell of form 2 gives 1 | 4 =
        // 5. ReadRow keeps two bits of the form, so there is room for four.
        head.push_back(static_cast<char>((c.null ? 1 : 0) | (static_cast<unsigned>(c.form) << 1)));
        head.push_back(static_cast<char>(c.scale));
        if (c.form == Cell::Form::Exact || c.form == Cell::Form::Temporal) PutRaw(head, c.exact);
        if (c.form == Cell::Form::Real) PutRaw(head, c.real);
        PutVarint(head, c.text.size());
        if (c.text.size() >= kDirectText) {
            // What has been gathered goes out before the long text, so the bytes keep the order of
            // the cells.
            ok = ok && m_rows.Append(head) && m_rows.Append(c.text);
            head.clear();
        } else {
            head += c.text;
        }
    }
    ok = ok && m_rows.Append(head);
    if (!ok) Fail("cannot be written (" + m_rows.LastError() + ")");
    e.length = m_rows.Size() - e.offset;
    return e;
}

bool RowStore::ReadRow(const SlotEntry& e, std::vector<Cell>& out) {
    out.clear();
    RowReader r(m_rows, e.offset, e.length);
    std::uint64_t n = 0;
    // Each cell takes at least three bytes (flags, scale, text length), so a count above the row's
    // length can only be damage and must not size the vector.
    if (!r.Varint(n) || n > e.length) return false;
    out.resize(static_cast<std::size_t>(n));
    for (Cell& c : out) {
        unsigned char flags = 0;
        std::uint64_t len = 0;
        if (!r.Bytes(&flags, 1) || !r.Bytes(&c.scale, 1)) return false;
        c.null = flags & 1;
        c.form = static_cast<Cell::Form>((flags >> 1) & 3);
        if ((c.form == Cell::Form::Exact || c.form == Cell::Form::Temporal) && !r.Bytes(&c.exact, sizeof c.exact))
            return false;
        if (c.form == Cell::Form::Real && !r.Bytes(&c.real, sizeof c.real)) return false;
        if (!r.Varint(len) || !r.Text(c.text, len)) return false;
    }
    return true;
}

std::size_t RowStore::Push(const std::vector<Cell>& row, std::size_t tag) {
    SlotEntry e = Write(row);
    // The tag is shifted to make room for the live bit: tag 5 is stored as 11. Its highest bit
    // would be lost, so a 64-bit tag must stay below 2^63.
    e.tagLive = (static_cast<std::uint64_t>(tag) << 1) | 1;
    const std::size_t slot = m_slots++;
    SetEntry(slot, e);
    CacheKeep(slot, row, RowBytes(row));
    return slot;
}

// Does not look at the live bit: a dead slot's bytes are still in the file, and its row can still
// be read. A slot out of range gives an empty row.
std::vector<Cell> RowStore::Get(std::size_t slot) {
    if (auto it = m_cache.find(slot); it != m_cache.end()) {
        m_cacheUse.splice(m_cacheUse.begin(), m_cacheUse, it->second.use);
        return it->second.row;
    }
    std::vector<Cell> row;
    if (slot >= m_slots || Failed()) return row;
    if (!ReadRow(Entry(slot), row)) {
        Fail("cannot be read (" + m_rows.LastError() + ")");
        row.clear();
        return row;
    }
    CacheKeep(slot, row, RowBytes(row));
    return row;
}

void RowStore::Put(std::size_t slot, const std::vector<Cell>& row) {
    if (slot >= m_slots) return;
    SlotEntry e = Entry(slot);
    m_deadBytes += e.length;
    // The new bytes go to the end of the file, and only offset and length are taken over, so the
    // slot keeps its tag and live bit.
    const SlotEntry w = Write(row);
    e.offset = w.offset;
    e.length = w.length;
    SetEntry(slot, e);
    CacheDrop(slot);
    CacheKeep(slot, row, RowBytes(row));
}

bool RowStore::Live(std::size_t slot) { return slot < m_slots && (Entry(slot).tagLive & 1); }

std::size_t RowStore::Tag(std::size_t slot) {
    return slot < m_slots ? static_cast<std::size_t>(Entry(slot).tagLive >> 1) : 0;
}

void RowStore::SetLive(std::size_t slot, bool live) {
    if (slot >= m_slots) return;
    SlotEntry e = Entry(slot);
    const bool was = e.tagLive & 1;
    // Setting the same state again must not change the counts of dead rows and bytes.
    if (was == live) return;
    e.tagLive = (e.tagLive & ~std::uint64_t{1}) | (live ? 1 : 0);
    SetEntry(slot, e);
    if (live) {
        --m_dead;
        // The minimum keeps the unsigned counter from wrapping below zero.
        m_deadBytes -= std::min(m_deadBytes, e.length);
    } else {
        ++m_dead;
        m_deadBytes += e.length;
        CacheDrop(slot);
    }
}

// A dead slot's bytes were counted when it died, so dropping it only lowers m_dead; a live slot's
// bytes become dead now. Shrink(7) on ten slots drops 7, 8 and 9, and the next Push gets slot 7
// again. A number above the present size changes nothing.
void RowStore::Shrink(std::size_t slots) {
    for (std::size_t s = slots; s < m_slots; ++s) {
        const SlotEntry e = Entry(s);
        if (!(e.tagLive & 1)) --m_dead;
        else m_deadBytes += e.length;
        CacheDrop(s);
    }
    m_slots = std::min(m_slots, slots);
}

// Empties the store for reuse, but a recorded error stays. The files are emptied rather than made
// anew.
void RowStore::Clear() {
    m_slots = 0;
    m_dead = 0;
    m_deadBytes = 0;
    m_cache.clear();
    m_cacheUse.clear();
    m_cacheBytes = 0;
    m_slotPages.Clear();
    if (m_rows.IsOpen() && !m_rows.Clear()) Fail("cannot be emptied (" + m_rows.LastError() + ")");
}

void RowStore::CacheDrop(std::size_t slot) {
    auto it = m_cache.find(slot);
    if (it == m_cache.end()) return;
    m_cacheBytes -= it->second.bytes;
    // The list node goes first, because the iterator to it is stored in the map entry erased next.
    m_cacheUse.erase(it->second.use);
    m_cache.erase(it);
}

void RowStore::CacheKeep(std::size_t slot, const std::vector<Cell>& row, std::size_t bytes) {
    // The old copy must go even when the new row is too large to cache; otherwise Get would return
    // the row as it was before. It also takes the old size out of m_cacheBytes.
    CacheDrop(slot);
    // A row larger than a quarter of the cache is read from its file each time: the cache never holds it
    if (bytes > m_cacheLimit / 4) return;
    while (m_cacheBytes + bytes > m_cacheLimit && !m_cacheUse.empty()) CacheDrop(m_cacheUse.back());
    m_cacheUse.push_front(slot);
    CachedRow& c = m_cache[slot];
    c.use = m_cacheUse.begin();
    c.row = row;
    c.bytes = bytes;
    m_cacheBytes += bytes;
}

}  // namespace velquor::replay

// The history of the redo table being read: the records with which the redo transaction builder finds, for a
// DELETE or an UPDATE (whose undo record names its row only by its key), the row an earlier INSERT of the same
// table created, and knows whether it is still there.
//
// A key text is a key field as the undo-record readers render it: a number in lower-case hexadecimal, a string as
// its text. Records match a key when their first K texts equal the key's K texts, position by position, exactly;
// a missing text counts as empty.
//
// A table of a million rows keeps a million records, so the history is kept flat: each distinct key once in one
// store of texts, and per operation, inserted row and row image a few integers that name it. The lookups (the
// first INSERT of a key, the last one before an operation, the rows of a key still present) follow per-key chains
// instead of scanning the whole history.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor {

// One operation of the history as a reader sees it: "INSERT" (its key texts), "DELETE" or "UPDATE" (K empty texts,
// so that a search for a key over the operations finds the INSERT of that key).
struct STATEMENT_Type {
    std::string m_strKind;
    std::vector<std::string> m_arrValues;
    // The operation's index in the table's recorded operations, for the re-read of its record.
    int m_nRecordIndex = -1;
};

// A row still present: its key texts (m_strKind stays empty).
struct STATEMENT {
    std::string m_strKind;
    std::vector<std::string> m_arrValues;
};

// A row inserted in the table: its key texts.
struct INSERT_STATEMENT_Type {
    std::vector<std::string> m_arrValues;
};

// The end offsets of texts kept end to end in one buffer, four bytes each: the high part of an offset past 4 GiB
// is found from the few places where it steps up.
class RedoTextEnds {
public:
    std::size_t size() const { return m_low.size(); }
    bool empty() const { return m_low.empty(); }
    std::uint64_t operator[](std::size_t i) const {
        if (m_steps.empty()) return m_low[i];
        std::uint64_t high = 0;
        while (high < m_steps.size() && m_steps[high] <= i) ++high;
        return (high << 32) | m_low[i];
    }
    void push_back(std::uint64_t end) {
        while ((end >> 32) > m_steps.size()) m_steps.push_back(m_low.size());
        m_low.push_back(static_cast<std::uint32_t>(end));
    }
    void clear() {
        std::vector<std::uint32_t>().swap(m_low);
        m_steps.clear();
    }

private:
    std::vector<std::uint32_t> m_low;    // each end's low 32 bits
    std::vector<std::size_t> m_steps;    // m_steps[k]: the first end at or past (k + 1) * 4 GiB
};

// Texts kept end to end in one buffer, each named by a 4-byte id (0: the empty text). A text equal to the one added
// just before takes that one's id, so that a row's text and its SQL form, when they are the same, are kept once.
// Several lists may keep their texts in one pool: each holds it while it has texts there, and the texts go when
// the last of them lets go.
class RedoTextPool {
public:
    std::uint32_t Add(std::string_view text);
    std::string_view View(std::uint32_t id) const;
    void Clear();
    void Hold() { ++m_nHolders; }
    void Release() {
        if (m_nHolders > 0 && --m_nHolders == 0) Clear();
    }

private:
    std::string m_chars;
    RedoTextEnds m_ends;  // text id i ends here in m_chars
    int m_nHolders = 0;
};

// What the per-row lists below share: a pool of their own, or one they are given (the lists of one table then keep
// a text once, however many of them name it).
class RedoPooledTexts {
public:
    RedoPooledTexts() = default;
    explicit RedoPooledTexts(RedoTextPool* shared) : m_pool(shared ? shared : &m_own) {}
    RedoPooledTexts(const RedoPooledTexts&) = delete;
    RedoPooledTexts& operator=(const RedoPooledTexts&) = delete;
    ~RedoPooledTexts() { LetGo(); }

protected:
    std::uint32_t Add(std::string_view text) {
        if (text.empty()) return 0;
        if (!m_bHolding) {
            m_pool->Hold();
            m_bHolding = true;
        }
        return m_pool->Add(text);
    }
    std::string_view View(std::uint32_t id) const { return m_pool->View(id); }
    void LetGo() {
        if (!m_bHolding) return;
        m_bHolding = false;
        m_pool->Release();
    }

private:
    RedoTextPool m_own;
    RedoTextPool* m_pool = &m_own;
    bool m_bHolding = false;
};

// A list of texts, one per inserted row, as a pool and an id per row.
class RedoTextList : public RedoPooledTexts {
public:
    RedoTextList() = default;
    explicit RedoTextList(RedoTextPool* shared) : RedoPooledTexts(shared) {}
    RedoTextList(std::initializer_list<std::string_view> texts) { *this = texts; }
    RedoTextList& operator=(std::initializer_list<std::string_view> texts);
    std::size_t size() const { return m_ids.size(); }
    bool empty() const { return m_ids.empty(); }
    void push_back(std::string_view text) { m_ids.push_back(Add(text)); }
    void resize(std::size_t n) { m_ids.resize(n, 0); }
    void clear();
    std::string operator[](std::size_t i) const { return std::string(View(m_ids[i])); }
    std::string_view back() const { return View(m_ids.back()); }
    void Set(std::size_t i, std::string_view text) { m_ids[i] = Add(text); }

private:
    std::vector<std::uint32_t> m_ids;
};

// Per inserted row, the value text of its first column when it was inserted and that column's SQL form.
class RedoKeySqlList : public RedoPooledTexts {
public:
    RedoKeySqlList() = default;
    explicit RedoKeySqlList(RedoTextPool* shared) : RedoPooledTexts(shared) {}
    std::size_t size() const { return m_rows.size(); }
    void resize(std::size_t n) { m_rows.resize(n); }
    void clear();
    void Set(std::size_t row, std::string_view text, std::string_view sql);
    std::string_view Text(std::size_t row) const { return View(m_rows[row].first); }
    std::string_view Sql(std::size_t row) const { return View(m_rows[row].second); }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_rows;
};

// Per inserted row, a short list of texts (the SQL forms of the columns that name it).
class RedoTextRows : public RedoPooledTexts {
public:
    RedoTextRows() = default;
    explicit RedoTextRows(RedoTextPool* shared) : RedoPooledTexts(shared) {}
    std::size_t size() const { return m_rows.size(); }
    void resize(std::size_t n) { m_rows.resize(n); }
    void clear();
    void Assign(std::size_t row, std::vector<std::string>::const_iterator from,
                std::vector<std::string>::const_iterator to);
    std::size_t Count(std::size_t row) const { return m_rows[row].count; }
    void Set(std::size_t row, std::size_t i, std::string_view text);
    std::vector<std::string> Row(std::size_t row) const;

private:
    struct Span {
        std::uint32_t first = 0, count = 0;
    };
    std::vector<std::uint32_t> m_texts;
    std::vector<Span> m_rows;
};

// The operations, inserted rows and row images of one table, in log order.
class RedoHistory {
public:
    enum class Kind : std::uint8_t { Insert, Delete, Update };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    void Clear();  // keeps whether row images are kept
    // Whether the rows still present (the row images) are kept: nothing of a pass reads them, so they are kept
    // only for a reader that asks for them (off: AddRowImage and RemoveRowImages do nothing).
    void KeepRowImages(bool on) { m_bKeepImages = on; }
    // An INSERT: an operation, an inserted row and a row image, all of this key.
    void AddInsert(const std::vector<std::string>& key, int record);
    // A DELETE or UPDATE operation, listed under `key` (K empty texts).
    void AddOperation(Kind kind, const std::vector<std::string>& key, int record);
    // A row image of this key (an UPDATE's row).
    void AddRowImage(const std::vector<std::string>& key);
    // Forgets every row image that matches the key.
    void RemoveRowImages(const std::vector<std::string>& key);

    // The record of the last operation (in history order) whose key matches and whose record lies before
    // `before`; -1 when none does.
    int LastOperationBefore(const std::vector<std::string>& key, int before) const;
    // The first inserted row of the key; kNone when none is.
    std::uint32_t FirstInserted(const std::vector<std::string>& key) const;
    // The last inserted row of the key whose index is below `limit`; kNone when none is.
    std::uint32_t LastInsertedBelow(const std::vector<std::string>& key, std::size_t limit) const;

    std::size_t OperationCount() const { return m_ops.size(); }
    std::size_t InsertedCount() const { return m_inserted.size(); }
    std::size_t RowImageSlots() const { return m_images.size(); }  // forgotten images included
    std::size_t RowImageCount() const { return m_nLiveImages; }
    Kind OperationKind(std::size_t i) const { return static_cast<Kind>(m_opKinds[i]); }
    int OperationRecord(std::size_t i) const { return m_ops[i].record; }
    std::vector<std::string> OperationKey(std::size_t i) const { return KeyTexts(m_ops[i].key); }
    std::vector<std::string> InsertedKey(std::size_t i) const { return KeyTexts(m_inserted[i].key); }
    bool RowImagePresent(std::size_t i) const { return m_images[i].key != kNone; }
    std::vector<std::string> RowImageKey(std::size_t i) const { return KeyTexts(m_images[i].key); }

private:
    struct Link {
        std::uint32_t key = kNone;   // the key's id in the store
        std::uint32_t prev = kNone;  // the entry before it with the same key
    };
    struct Op {
        std::int32_t record = -1;
        std::uint32_t key = kNone;
        std::uint32_t prev = kNone;
    };
    struct KeyChains {
        std::uint32_t lastOp = kNone, firstInserted = kNone, lastInserted = kNone;
    };

    // The key's texts end to end, each after its length, as the store holds them.
    static std::string Encode(const std::vector<std::string>& key);
    std::string_view Blob(std::uint32_t id) const;
    std::vector<std::string> KeyTexts(std::uint32_t id) const;
    std::uint32_t Find(std::string_view blob) const;
    std::uint32_t Intern(const std::vector<std::string>& key);
    void Grow();
    // Whether every key of the store has as many texts as `key`: a match is then an equal key.
    bool ExactFor(const std::vector<std::string>& key) const;
    static bool Matches(const std::vector<std::string>& values, const std::vector<std::string>& key);

    std::string m_chars;                // the keys' blobs
    RedoTextEnds m_ends;                // key i's blob ends here in m_chars
    std::vector<std::uint32_t> m_slots;  // open-addressed table of key ids + 1 (0: empty)
    // The per-entry stores grow by pieces, never copied whole nor kept at twice their size.
    std::deque<KeyChains> m_chains;     // per key
    std::size_t m_nTexts = 0;           // the number of texts of the keys
    bool m_bMixed = false;              // keys of different numbers of texts were stored

    std::deque<Op> m_ops;
    std::deque<std::uint8_t> m_opKinds;
    std::deque<Link> m_inserted;
    bool m_bKeepImages = false;
    std::deque<Link> m_images;
    std::deque<std::uint32_t> m_lastImage;  // per key: its last row image
    std::size_t m_nLiveImages = 0;
};

// What a reader of the history sees of one entry: the entry built on demand.
template <class T>
struct RedoHeld {
    T value;
    const T* operator->() const { return &value; }
    const T& operator*() const { return value; }
};

// A read-only list over one part of a history: entry i built by `at`, entries `skip` says are gone left out.
template <class Item>
class RedoHistoryView {
public:
    using At = Item (*)(const RedoHistory&, std::size_t);
    using Slots = std::size_t (*)(const RedoHistory&);
    using Skip = bool (*)(const RedoHistory&, std::size_t);

    RedoHistoryView(const RedoHistory* h, At at, Slots slots, Skip skip = nullptr)
        : m_h(h), m_at(at), m_slots(slots), m_skip(skip) {}
    RedoHistoryView(const RedoHistoryView&) = delete;
    RedoHistoryView& operator=(const RedoHistoryView&) = delete;

    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using reference = Item;
        using pointer = void;
        using iterator_category = std::input_iterator_tag;
        iterator(const RedoHistoryView* v, std::size_t i) : m_v(v), m_i(i) { Settle(); }
        Item operator*() const { return m_v->m_at(*m_v->m_h, m_i); }
        iterator& operator++() {
            ++m_i;
            Settle();
            return *this;
        }
        bool operator==(const iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const iterator& o) const { return m_i != o.m_i; }

    private:
        void Settle() {
            const std::size_t n = m_v->m_slots(*m_v->m_h);
            while (m_i < n && m_v->m_skip && m_v->m_skip(*m_v->m_h, m_i)) ++m_i;
        }
        const RedoHistoryView* m_v;
        std::size_t m_i;
    };
    using const_iterator = iterator;

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, m_slots(*m_h)); }
    std::size_t size() const {
        if (!m_skip) return m_slots(*m_h);
        std::size_t n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }
    bool empty() const { return begin() == end(); }
    // Entry i counted over the entries that are there.
    Item operator[](std::size_t i) const {
        if (!m_skip) return m_at(*m_h, i);
        auto it = begin();
        for (; i > 0; --i) ++it;
        return *it;
    }
    std::vector<Item> ToVector() const { return std::vector<Item>(begin(), end()); }
    friend bool operator==(const RedoHistoryView& v, const std::vector<Item>& list) { return v.ToVector() == list; }

private:
    const RedoHistory* m_h;
    At m_at;
    Slots m_slots;
    Skip m_skip;
};

// The lists readers of the history see (EnginePassPart's m_arrOperations and the others): entries built from the
// flat stores.
struct RedoHistoryEntries {
    static const char* KindName(RedoHistory::Kind k) {
        return k == RedoHistory::Kind::Insert ? "INSERT" : k == RedoHistory::Kind::Delete ? "DELETE" : "UPDATE";
    }
    static std::size_t Operations(const RedoHistory& h) { return h.OperationCount(); }
    static std::size_t Inserted(const RedoHistory& h) { return h.InsertedCount(); }
    static std::size_t Images(const RedoHistory& h) { return h.RowImageSlots(); }
    static bool ImageGone(const RedoHistory& h, std::size_t i) { return !h.RowImagePresent(i); }
    static RedoHeld<STATEMENT_Type> Operation(const RedoHistory& h, std::size_t i) {
        return {{KindName(h.OperationKind(i)), h.OperationKey(i), h.OperationRecord(i)}};
    }
    static RedoHeld<INSERT_STATEMENT_Type> InsertedRow(const RedoHistory& h, std::size_t i) {
        return {{h.InsertedKey(i)}};
    }
    static RedoHeld<STATEMENT> RowImage(const RedoHistory& h, std::size_t i) { return {{std::string(), h.RowImageKey(i)}}; }
    // A history of one text per record (a table without key fields).
    static std::string OperationText(const RedoHistory& h, std::size_t i) { return First(h.OperationKey(i)); }
    static int OperationRecord(const RedoHistory& h, std::size_t i) { return h.OperationRecord(i); }
    static std::string InsertedText(const RedoHistory& h, std::size_t i) { return First(h.InsertedKey(i)); }
    static std::string RowImageText(const RedoHistory& h, std::size_t i) { return First(h.RowImageKey(i)); }
    static std::string First(const std::vector<std::string>& texts) { return texts.empty() ? std::string() : texts.front(); }
};

}  // namespace velquor

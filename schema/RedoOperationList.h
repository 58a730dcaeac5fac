// The row operations the redo scan files for a table: for each one, the log file (its suffix) and offset of its
// undo-insert record and the redo cursor's state there. They are kept as one small entry per operation, the
// suffix an index into the table's few distinct suffixes; each of the seven facts is also read and appended as a
// column of its own (RedoOperationColumn), as the scan, the passes and the tree have always used them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {

class RedoOperationList {
public:
    enum Column : std::uint8_t { kLogFile, kOffset, kState1, kState2, kState3, kState4, kCompressedLen, kColumns };

    RedoOperationList() = default;
    RedoOperationList(const RedoOperationList&) = delete;
    RedoOperationList& operator=(const RedoOperationList&) = delete;

    // Operations with at least one fact appended.
    std::size_t Entries() const { return m_entries.size(); }
    // Operations with this column's fact appended.
    std::size_t Count(Column c) const { return m_counts[c]; }
    // Whether every column holds as many facts as the others.
    bool Even() const {
        return std::all_of(std::begin(m_counts), std::end(m_counts), [&](std::size_t n) { return n == m_entries.size(); });
    }

    const std::string& LogFile(std::size_t i) const { return m_suffixes[m_entries[i].suffix]; }
    std::uint64_t Fact(Column c, std::size_t i) const {
        const Entry& e = m_entries[i];
        switch (c) {
        case kOffset: return e.offset;
        case kState1: return e.state1;
        case kState2: return e.state2;
        case kState3: return e.wide ? m_wide[e.small].state3 : Widen(static_cast<std::uint16_t>(e.small));
        case kState4: return e.wide ? m_wide[e.small].state4 : Widen(static_cast<std::uint16_t>(e.small >> 16));
        case kCompressedLen: return e.compressedLen;
        default: return 0;
        }
    }

    void SetLogFile(std::size_t i, const std::string& suffix) { m_entries[i].suffix = SuffixIndex(suffix); }
    void SetFact(Column c, std::size_t i, std::uint64_t v) {
        Entry& e = m_entries[i];
        switch (c) {
        case kOffset: e.offset = v; break;
        case kState1: e.state1 = v; break;
        case kState2: e.state2 = v; break;
        case kState3:
        case kState4: SetSmall(e, c == kState4, v); break;
        case kCompressedLen: e.compressedLen = static_cast<std::uint8_t>(v); break;
        default: break;
        }
    }
    // The index at which column c's next fact goes (a new operation when the column is the longest).
    std::size_t Append(Column c) {
        if (m_counts[c] == m_entries.size()) m_entries.emplace_back();
        return m_counts[c]++;
    }
    void Resize(Column c, std::size_t n) {
        if (n > m_entries.size()) m_entries.resize(n);
        m_counts[c] = n;
        Trim();
    }

    // Puts the operations in this order (order[k]: the operation that comes k-th), every column along; the
    // columns must be even. Done in place where it can be: a rising order (some operations dropped) moves the
    // kept ones down, a permutation follows its cycles; a million operations are not copied whole for either.
    void Reorder(const std::vector<std::size_t>& order) {
        if (std::adjacent_find(order.begin(), order.end(), std::greater_equal<>()) == order.end() &&
            (order.empty() || order.back() < m_entries.size())) {
            for (std::size_t k = 0; k < order.size(); ++k)
                if (order[k] != k) m_entries[k] = m_entries[order[k]];
            m_entries.resize(order.size());
            m_entries.shrink_to_fit();
        } else if (!Permute(order)) {
            std::deque<Entry> ordered;
            for (std::size_t i : order) ordered.push_back(m_entries[i]);
            m_entries.swap(ordered);
        }
        std::fill(std::begin(m_counts), std::end(m_counts), m_entries.size());
    }

private:
    struct Entry {
        std::uint64_t offset = 0;
        std::uint64_t state1 = 0;
        std::uint64_t state2 = 0;
        // States 3 and 4 (the block offset and the bytes left in it, a few hundred) as two 16-bit numbers; a value
        // that does not fit is kept in m_wide, at the index this holds then.
        std::uint32_t small = 0;
        std::uint16_t suffix = 0;
        std::uint8_t compressedLen = 0;
        std::uint8_t wide = 0;
    };
    struct Wide {
        std::uint64_t state3 = 0;
        std::uint64_t state4 = 0;
    };

    // A 16-bit number back as the 64-bit one it was (it held a small signed number).
    static std::uint64_t Widen(std::uint16_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(v))); }
    static bool Narrow(std::uint64_t v) {
        const auto s = static_cast<std::int64_t>(v);
        return s >= INT16_MIN && s <= INT16_MAX;
    }
    void SetSmall(Entry& e, bool high, std::uint64_t v) {
        if (!e.wide && Narrow(v)) {
            const std::uint32_t part = static_cast<std::uint16_t>(v);
            e.small = high ? ((e.small & 0xFFFFu) | (part << 16)) : ((e.small & 0xFFFF0000u) | part);
            return;
        }
        if (!e.wide) {
            Wide w{Widen(static_cast<std::uint16_t>(e.small)), Widen(static_cast<std::uint16_t>(e.small >> 16))};
            if (m_wide.size() >= 0xFFFFFFFFu) throw std::length_error("too many filed operations");
            m_wide.push_back(w);
            e.small = static_cast<std::uint32_t>(m_wide.size() - 1);
            e.wide = 1;
        }
        (high ? m_wide[e.small].state4 : m_wide[e.small].state3) = v;
    }
    std::uint16_t SuffixIndex(const std::string& suffix) {
        for (std::size_t k = 0; k < m_suffixes.size(); ++k)
            if (m_suffixes[k] == suffix) return static_cast<std::uint16_t>(k);
        if (m_suffixes.size() > 0xFFFF) throw std::length_error("too many log files");
        m_suffixes.push_back(suffix);
        return static_cast<std::uint16_t>(m_suffixes.size() - 1);
    }
    // Puts the entries in `order` when it names each of them once; false (nothing moved) when it does not.
    bool Permute(const std::vector<std::size_t>& order) {
        const std::size_t n = m_entries.size();
        if (order.size() != n) return false;
        std::vector<bool> seen(n);
        for (std::size_t i : order) {
            if (i >= n || seen[i]) return false;
            seen[i] = true;
        }
        std::vector<bool> placed(n);
        for (std::size_t start = 0; start < n; ++start) {
            if (placed[start]) continue;
            // Slot k takes the entry at order[k]: walk the cycle from start, keeping start's entry for its end.
            const Entry first = m_entries[start];
            std::size_t k = start;
            while (order[k] != start) {
                m_entries[k] = m_entries[order[k]];
                placed[k] = true;
                k = order[k];
            }
            m_entries[k] = first;
            placed[k] = true;
        }
        return true;
    }
    // Drops the operations no column reaches any more.
    void Trim() {
        const std::size_t longest = *std::max_element(std::begin(m_counts), std::end(m_counts));
        if (longest < m_entries.size()) m_entries.resize(longest);
        if (longest == 0) {
            std::deque<Entry>().swap(m_entries);
            m_wide.clear();
        }
    }

    std::deque<Entry> m_entries;
    std::size_t m_counts[kColumns] = {};
    std::deque<std::string> m_suffixes{std::string()};  // index 0: the empty suffix of an entry not yet given one
    std::vector<Wide> m_wide;
};

// One fact of every filed operation, read and appended like a vector of it.
template <RedoOperationList::Column C, typename T>
class RedoOperationColumn {
public:
    explicit RedoOperationColumn(RedoOperationList& list) : m_list(list) {}
    RedoOperationColumn(const RedoOperationColumn&) = delete;
    RedoOperationColumn& operator=(const RedoOperationColumn&) = delete;

    std::size_t size() const { return m_list.Count(C); }
    bool empty() const { return size() == 0; }
    T operator[](std::size_t i) const { return static_cast<T>(m_list.Fact(C, i)); }
    T front() const { return (*this)[0]; }
    T back() const { return (*this)[size() - 1]; }
    void push_back(T v) { m_list.SetFact(C, m_list.Append(C), v); }
    void clear() { m_list.Resize(C, 0); }
    void assign(std::size_t n, T v) {
        m_list.Resize(C, 0);
        for (std::size_t i = 0; i < n; ++i) push_back(v);
    }

private:
    RedoOperationList& m_list;
};

template <>
class RedoOperationColumn<RedoOperationList::kLogFile, std::string> {
public:
    explicit RedoOperationColumn(RedoOperationList& list) : m_list(list) {}
    RedoOperationColumn(const RedoOperationColumn&) = delete;
    RedoOperationColumn& operator=(const RedoOperationColumn&) = delete;

    std::size_t size() const { return m_list.Count(RedoOperationList::kLogFile); }
    bool empty() const { return size() == 0; }
    const std::string& operator[](std::size_t i) const { return m_list.LogFile(i); }
    const std::string& front() const { return (*this)[0]; }
    const std::string& back() const { return (*this)[size() - 1]; }
    void push_back(const std::string& suffix) { m_list.SetLogFile(m_list.Append(RedoOperationList::kLogFile), suffix); }
    void clear() { m_list.Resize(RedoOperationList::kLogFile, 0); }
    void assign(std::size_t n, const std::string& suffix) {
        clear();
        for (std::size_t i = 0; i < n; ++i) push_back(suffix);
    }

private:
    RedoOperationList& m_list;
};

}  // namespace velquor

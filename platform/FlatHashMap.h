// A hash map for many small entries: the entries lie in insertion order in a deque (no node per entry, no copy
// when it grows) and an open-addressing table of 32-bit slots finds them. It answers what the few std::map calls
// its users make answer (find, emplace, operator[], count, iteration), iteration in insertion order; entries are
// never erased one by one, only all at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velquor {

// Mixes the bits of a 64-bit number so that nearby keys spread over the table.
inline std::uint64_t MixHashBits(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// The hash of a key of integers and pairs of integers.
struct FlatKeyHash {
    template <typename A, typename B>
    std::uint64_t operator()(const std::pair<A, B>& k) const {
        return MixHashBits(static_cast<std::uint64_t>(k.first) * 0x9e3779b97f4a7c15ULL ^
                           MixHashBits(static_cast<std::uint64_t>(k.second)));
    }
    template <typename T>
    std::uint64_t operator()(const T& k) const {
        return MixHashBits(static_cast<std::uint64_t>(k));
    }
};

template <typename Key, typename Value, typename Hash = FlatKeyHash>
class FlatHashMap {
public:
    using value_type = std::pair<Key, Value>;
    using Entries = std::deque<value_type>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() {
        m_entries.clear();
        std::vector<std::uint32_t>().swap(m_slots);
    }

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    iterator find(const Key& key) {
        const std::size_t at = Lookup(key);
        return at == kNone ? m_entries.end() : m_entries.begin() + static_cast<std::ptrdiff_t>(at);
    }
    const_iterator find(const Key& key) const {
        const std::size_t at = Lookup(key);
        return at == kNone ? m_entries.end() : m_entries.begin() + static_cast<std::ptrdiff_t>(at);
    }
    std::size_t count(const Key& key) const { return Lookup(key) == kNone ? 0 : 1; }

    // Adds the entry unless the key has one (which is kept, as std::map::emplace keeps it).
    std::pair<iterator, bool> emplace(const Key& key, const Value& value) {
        const std::size_t at = Lookup(key);
        if (at != kNone) return {m_entries.begin() + static_cast<std::ptrdiff_t>(at), false};
        Add(key, value);
        return {std::prev(m_entries.end()), true};
    }
    Value& operator[](const Key& key) {
        const std::size_t at = Lookup(key);
        if (at != kNone) return m_entries[at].second;
        Add(key, Value());
        return m_entries.back().second;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::uint32_t kEmpty = 0;  // a slot holds the entry's index plus one

    std::size_t Lookup(const Key& key) const {
        if (m_slots.empty()) return kNone;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t s = Hash()(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = m_slots[s];
            if (slot == kEmpty) return kNone;
            if (m_entries[slot - 1].first == key) return slot - 1;
        }
    }
    void Add(const Key& key, const Value& value) {
        if (m_entries.size() >= 0xFFFFFFFEu) throw std::length_error("FlatHashMap: too many entries");
        m_entries.emplace_back(key, value);
        // At most half the slots in use: the probes stay short.
        if (m_entries.size() * 2 > m_slots.size()) Grow();
        else Place(m_entries.size() - 1);
    }
    void Place(std::size_t index) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t s = Hash()(m_entries[index].first) & mask;
        while (m_slots[s] != kEmpty) s = (s + 1) & mask;
        m_slots[s] = static_cast<std::uint32_t>(index + 1);
    }
    void Grow() {
        std::size_t n = m_slots.empty() ? 16 : m_slots.size() * 2;
        while (m_entries.size() * 2 > n) n *= 2;
        std::vector<std::uint32_t>(n, kEmpty).swap(m_slots);
        for (std::size_t i = 0; i < m_entries.size(); ++i) Place(i);
    }

    Entries m_entries;
    std::vector<std::uint32_t> m_slots;
};

}  // namespace velquor

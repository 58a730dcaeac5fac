// The flat stores of the redo table's history (RedoOperations.h).
#include "output/RedoOperations.h"

#include <functional>

namespace velquor {

// Stores texts end to end in character buffers and names them by small integers instead of keeping
// a string per entry. The per-row lists hold ids from a pool that numbers texts from 1 and folds a
// text only into the one added just before. The history stores each distinct key once as a blob,
// numbers keys from 0, finds them by hash and links a key's entries backwards by index. Its
// lookups use hash and links while all keys have equally many texts; otherwise they scan every
// entry.
std::uint32_t RedoTextPool::Add(std::string_view text) {
    if (text.empty()) return 0;
    if (!m_ends.empty() && View(static_cast<std::uint32_t>(m_ends.size())) == text)
        return static_cast<std::uint32_t>(m_ends.size());
    m_chars.append(text);
    m_ends.push_back(m_chars.size());
    return static_cast<std::uint32_t>(m_ends.size());
}

// Id i ends at m_ends[i - 1] and starts where id i - 1 ends: after "ab" and "cde" the ends are 2
// and 5, so id 2 covers 2 to 5. The view points into m_chars, so a later Add may invalidate it.
std::string_view RedoTextPool::View(std::uint32_t id) const {
    if (id == 0 || id > m_ends.size()) return {};
    const std::uint64_t from = id == 1 ? 0 : m_ends[id - 2];
    return std::string_view(m_chars).substr(from, m_ends[id - 1] - from);
}

void RedoTextPool::Clear() {
    m_chars.clear();
    m_chars.shrink_to_fit();
    m_ends.clear();
}

RedoTextList& RedoTextList::operator=(std::initializer_list<std::string_view> texts) {
    clear();
    for (std::string_view t : texts) push_back(t);
    return *this;
}

void RedoTextList::clear() {
    m_ids.clear();
    m_ids.shrink_to_fit();
    LetGo();
}

void RedoKeySqlList::clear() {
    m_rows.clear();
    m_rows.shrink_to_fit();
    LetGo();
}

void RedoKeySqlList::Set(std::size_t row, std::string_view text, std::string_view sql) {
    // A number's SQL form is its text: the pool keeps it once.
    const std::uint32_t t = Add(text);
    // The text goes in first so that an equal SQL form comes right after it and gets the same id.
    // In an empty pool, "5" with "5" gives {1, 1}.
    m_rows[row] = {t, Add(sql)};
}

void RedoTextRows::clear() {
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_texts.clear();
    m_texts.shrink_to_fit();
    LetGo();
}

// The row must exist already, through resize. Its ids are appended as one run; assigning a row
// again leaves its former run unused in m_texts until clear.
void RedoTextRows::Assign(std::size_t row, std::vector<std::string>::const_iterator from,
                          std::vector<std::string>::const_iterator to) {
    Span s;
    s.first = static_cast<std::uint32_t>(m_texts.size());
    for (; from != to; ++from) m_texts.push_back(Add(*from));
    s.count = static_cast<std::uint32_t>(m_texts.size() - s.first);
    m_rows[row] = s;
}

// Precondition: i is below Count(row). The runs lie side by side, so a larger i would reach
// another row's ids.
void RedoTextRows::Set(std::size_t row, std::size_t i, std::string_view text) {
    m_texts[m_rows[row].first + i] = Add(text);
}

std::vector<std::string> RedoTextRows::Row(std::size_t row) const {
    const Span s = m_rows[row];
    std::vector<std::string> out;
    out.reserve(s.count);
    for (std::uint32_t i = 0; i < s.count; ++i) out.emplace_back(View(m_texts[s.first + i]));
    return out;
}

void RedoHistory::Clear() {
    const bool keepImages = m_bKeepImages;
    *this = RedoHistory();
    m_bKeepImages = keepImages;
}

// The lengths keep the borders between texts: {"ab", "c"} and {"a", "bc"} would otherwise give the
// same blob.
std::string RedoHistory::Encode(const std::vector<std::string>& key) {
    std::string blob;
    for (const std::string& t : key) {
        // The length in 7-bit groups, low group first, the top bit set on all but the last.
        std::size_t n = t.size();
        // Length 300 is written as 0xAC, 0x02. The body runs at least once, so an empty text still
        // leaves one zero byte and is counted.
        do {
            const auto low = static_cast<unsigned char>(n & 0x7F);
            n >>= 7;
            blob.push_back(static_cast<char>(n ? low | 0x80 : low));
        } while (n);
        blob += t;
    }
    return blob;
}

std::string_view RedoHistory::Blob(std::uint32_t id) const {
    const std::uint64_t from = id == 0 ? 0 : m_ends[id - 1];
    return std::string_view(m_chars).substr(from, m_ends[id] - from);
}

std::vector<std::string> RedoHistory::KeyTexts(std::uint32_t id) const {
    std::vector<std::string> texts;
    // A forgotten row image carries kNone as its key and so reads back as no texts.
    if (id == kNone || id >= m_ends.size()) return texts;
    const std::string_view blob = Blob(id);
    std::size_t at = 0;
    while (at < blob.size()) {
        std::size_t n = 0;
        unsigned shift = 0;
        unsigned char b = 0;
        // Reverses Encode: 0xAC gives 44, then 0x02 shifted by 7 adds 256, together 300.
        do {
            b = static_cast<unsigned char>(blob[at++]);
            n |= static_cast<std::size_t>(b & 0x7F) << shift;
            shift += 7;
        } while ((b & 0x80) && at < blob.size());
        texts.emplace_back(blob.substr(at, n));
        at += n;
    }
    return texts;
}

std::uint32_t RedoHistory::Find(std::string_view blob) const {
    if (m_slots.empty()) return kNone;
    const std::size_t mask = m_slots.size() - 1;
    // The probing has no other end than a hit or an empty slot; Intern keeps at least half the
    // slots empty, so one is always met.
    for (std::size_t s = std::hash<std::string_view>{}(blob) & mask;; s = (s + 1) & mask) {
        const std::uint32_t v = m_slots[s];
        if (v == 0) return kNone;
        if (Blob(v - 1) == blob) return v - 1;
    }
}

void RedoHistory::Grow() {
    // The size stays a power of two, which masking with size - 1 relies on. Ids are placed anew
    // because their slots depend on the mask.
    std::vector<std::uint32_t> slots(m_slots.empty() ? 64 : m_slots.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < m_ends.size(); ++id) {
        std::size_t s = std::hash<std::string_view>{}(Blob(id)) & mask;
        while (slots[s] != 0) s = (s + 1) & mask;
        slots[s] = id + 1;
    }
    m_slots = std::move(slots);
}

std::uint32_t RedoHistory::Intern(const std::vector<std::string>& key) {
    const std::string blob = Encode(key);
    if (const std::uint32_t id = Find(blob); id != kNone) return id;
    // Must run before the probing below: it creates the first 64 slots and may move every entry.
    // With 64 slots, 32 keys fit and the 33rd doubles the table.
    if ((m_ends.size() + 1) * 2 > m_slots.size()) Grow();
    if (m_ends.empty()) m_nTexts = key.size();
    else if (key.size() != m_nTexts) m_bMixed = true;
    m_chars += blob;
    m_ends.push_back(m_chars.size());
    // One chain entry per key, added in step with m_ends, so that a key id indexes both.
    m_chains.emplace_back();
    const auto id = static_cast<std::uint32_t>(m_ends.size() - 1);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t s = std::hash<std::string_view>{}(blob) & mask;
    while (m_slots[s] != 0) s = (s + 1) & mask;
    m_slots[s] = id + 1;
    return id;
}

bool RedoHistory::ExactFor(const std::vector<std::string>& key) const {
    return !m_bMixed && (m_ends.empty() || key.size() == m_nTexts);
}

// Texts beyond the key's length are ignored: {"5", "x"} matches {"5"}, and {"5"} matches {"5", ""}
// but not {"5", "x"}. One key may thus match several stored keys, which a single hash lookup can't
// find.
bool RedoHistory::Matches(const std::vector<std::string>& values, const std::vector<std::string>& key) {
    for (std::size_t p = 0; p < key.size(); ++p)
        if ((p < values.size() ? values[p] : std::string()) != key[p]) return false;
    return true;
}

void RedoHistory::AddInsert(const std::vector<std::string>& key, int record) {
    AddOperation(Kind::Insert, key, record);
    const std::uint32_t id = m_ops.back().key;
    KeyChains& c = m_chains[id];
    const auto row = static_cast<std::uint32_t>(m_inserted.size());
    // The link takes the old lastInserted before it is moved on to this row; the other order would
    // make the row its own predecessor.
    m_inserted.push_back({id, c.lastInserted});
    if (c.firstInserted == kNone) c.firstInserted = row;
    c.lastInserted = row;
    AddRowImage(key);
}

void RedoHistory::AddOperation(Kind kind, const std::vector<std::string>& key, int record) {
    const std::uint32_t id = Intern(key);
    KeyChains& c = m_chains[id];
    m_ops.push_back({record, id, c.lastOp});
    m_opKinds.push_back(static_cast<std::uint8_t>(kind));
    c.lastOp = static_cast<std::uint32_t>(m_ops.size() - 1);
}

void RedoHistory::AddRowImage(const std::vector<std::string>& key) {
    if (!m_bKeepImages) return;
    const std::uint32_t id = Intern(key);
    // Keys interned by operations alone have no entry here yet, hence the fill with kNone.
    if (m_lastImage.size() <= id) m_lastImage.resize(id + 1, kNone);
    m_images.push_back({id, m_lastImage[id]});
    m_lastImage[id] = static_cast<std::uint32_t>(m_images.size() - 1);
    ++m_nLiveImages;
}

void RedoHistory::RemoveRowImages(const std::vector<std::string>& key) {
    if (!m_bKeepImages) return;
    if (!ExactFor(key)) {
        // Only the key is wiped: the slot and its prev stay, so indexes hold and chains still run
        // through it.
        for (Link& image : m_images)
            if (image.key != kNone && Matches(KeyTexts(image.key), key)) {
                image.key = kNone;
                --m_nLiveImages;
            }
        return;
    }
    const std::uint32_t id = Find(Encode(key));
    if (id == kNone || id >= m_lastImage.size()) return;
    for (std::uint32_t j = m_lastImage[id]; j != kNone; j = m_images[j].prev) {
        // An image forgotten by the scan above may still be on this chain; counting it again would
        // make m_nLiveImages too low.
        if (m_images[j].key == kNone) continue;
        m_images[j].key = kNone;
        --m_nLiveImages;
    }
    // The key's next image starts a new chain, so a later removal doesn't walk the forgotten ones
    // again.
    m_lastImage[id] = kNone;
}

int RedoHistory::LastOperationBefore(const std::vector<std::string>& key, int before) const {
    if (!ExactFor(key)) {
        int found = -1;
        for (const Op& op : m_ops)
            if (op.record >= 0 && op.record < before && Matches(KeyTexts(op.key), key)) found = op.record;
        return found;
    }
    const std::uint32_t id = Find(Encode(key));
    if (id == kNone) return -1;
    // Walks from the newest operation back, so the first hit is the last in history order: for
    // records 2, 7, 9 and before = 9 it returns 7. Negative records are passed over.
    for (std::uint32_t i = m_chains[id].lastOp; i != kNone; i = m_ops[i].prev)
        if (m_ops[i].record >= 0 && m_ops[i].record < before) return m_ops[i].record;
    return -1;
}

std::uint32_t RedoHistory::FirstInserted(const std::vector<std::string>& key) const {
    if (!ExactFor(key)) {
        for (std::size_t i = 0; i < m_inserted.size(); ++i)
            if (Matches(KeyTexts(m_inserted[i].key), key)) return static_cast<std::uint32_t>(i);
        return kNone;
    }
    const std::uint32_t id = Find(Encode(key));
    return id == kNone ? kNone : m_chains[id].firstInserted;
}

std::uint32_t RedoHistory::LastInsertedBelow(const std::vector<std::string>& key, std::size_t limit) const {
    if (!ExactFor(key)) {
        std::uint32_t found = kNone;
        // Runs forward and keeps the latest match, the same row the chain below reaches from its
        // end. With rows 1, 4, 6 and limit 6 both give 4.
        for (std::size_t i = 0; i < m_inserted.size() && i < limit; ++i)
            if (Matches(KeyTexts(m_inserted[i].key), key)) found = static_cast<std::uint32_t>(i);
        return found;
    }
    const std::uint32_t id = Find(Encode(key));
    if (id == kNone) return kNone;
    for (std::uint32_t i = m_chains[id].lastInserted; i != kNone; i = m_inserted[i].prev)
        if (i < limit) return i;
    return kNone;
}

}  // namespace velquor

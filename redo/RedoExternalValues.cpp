// The BLOB page chains of a redo log, and the values rebuilt from them.
//
// The log is read as the stream of its blocks' record bytes (each block's bytes 12 up to its data length), in
// the order the redo cursor reads the files. The reader does not walk every record of every mini-transaction:
// it takes a BLOB page's write where the page's part (MLOG_WRITE_STRING at 46) is followed by the write of that
// page's part length (MLOG_4BYTES at 38) equal to the part's size; a next-page field where a 4-byte write at 42
// names such a page; a reference's place where three 4-byte writes one after the other give a record's space,
// such a page and the header offset 38; its length where two give the high half 0 and the low half. An insert
// logs its pages and then the reference in one mini-transaction per page; an update that stores a new value
// logs the pages first and the reference with the new record after them. A chain is taken only whole: from
// the first page as it stood when the reference was placed, each next page as written after the page before,
// the parts adding up to the reference's last length, the last page's next field the chain's end.
#include "redo/RedoExternalValues.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "platform/ByteCursor.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "redo/RedoRecordReader.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

constexpr std::uint8_t kTypeMask = 0x7F;  // without the flag of a mini-transaction of one record
constexpr std::uint8_t kWrite4 = 4;       // MLOG_4BYTES: space, page, 2-byte offset, compressed value
constexpr std::uint8_t kWriteString = 30; // MLOG_WRITE_STRING: space, page, 2-byte offset, 2-byte length, bytes
constexpr std::uint32_t kBlobHeader = 38;  // FIL_PAGE_DATA: the BLOB page header (part length, next page)
constexpr std::uint32_t kBlobPartLength = 38;
constexpr std::uint32_t kBlobNextPage = 42;
constexpr std::uint32_t kBlobPart = 46;
constexpr std::uint32_t kNoPage = 0xFFFFFFFF;
constexpr std::size_t kMaxPart = 65536;  // a page is at most 64 KiB
constexpr std::size_t kLookahead = kMaxPart + 64;
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kBlockHeader = 12;
constexpr std::size_t kBlockTrailer = 4;
constexpr std::uint64_t kFirstBlock = 2048;

std::uint64_t PageKey(std::uint64_t space, std::uint64_t page) { return (space << 32) | (page & 0xFFFFFFFF); }

// A page write's address and offset: space, page (compressed numbers) and the 2-byte page offset.
struct PageWrite {
    std::uint64_t space = 0, page = 0;
    std::uint32_t offset = 0;
    std::uint64_t value = 0;  // MLOG_4BYTES: the value
    std::size_t end = 0;      // past the record
};

bool ParseAddress(std::string_view s, std::size_t& i, PageWrite& w) {
    if (!ParseRedoCompressed(s, i, w.space) || !ParseRedoCompressed(s, i, w.page)) return false;
    if (s.size() - i < 2) return false;
    w.offset = static_cast<std::uint32_t>(LoadBE(s, i, 2));
    i += 2;
    return true;
}

// An MLOG_4BYTES record at i.
std::optional<PageWrite> ParseWrite4(std::string_view s, std::size_t i) {
    if (i >= s.size() || (static_cast<std::uint8_t>(s[i]) & kTypeMask) != kWrite4) return std::nullopt;
    PageWrite w;
    ++i;
    if (!ParseAddress(s, i, w) || !ParseRedoCompressed(s, i, w.value)) return std::nullopt;
    w.end = i;
    return w;
}

class ChainReader {
public:
    void Append(std::string_view payload, RedoLogSpot spot) {
        m_blocks.push_back({m_base + m_window.size(), spot});
        m_window.append(payload);
    }

    // Takes what lies far enough from the window's end (everything at the end of the stream).
    void Scan(bool atEnd) {
        const std::string_view s(m_window);
        std::size_t i = m_next;
        while (i < s.size() && (atEnd || s.size() - i >= kLookahead)) i = Step(s, i);
        m_next = i;
        // Keep nothing before the next position to look at (dropped in large steps, not for every block).
        if (m_next < kLookahead * 4 && !atEnd) return;
        m_window.erase(0, m_next);
        m_base += m_next;
        m_next = 0;
        while (m_blocks.size() > 1 && m_blocks[1].at <= m_base) m_blocks.pop_front();
    }

    // Every reference's chain, followed through the page versions.
    std::vector<RedoBlobChain> Chains() const {
        std::vector<RedoBlobChain> out;
        for (const Reference& r : m_refs) {
            RedoBlobChain c;
            c.indexPageKey = r.indexPageKey;
            c.refOffset = r.refOffset;
            c.space = r.space;
            c.firstPage = r.firstPage;
            c.start = r.spot;
            c.length = r.length;
            // The first page as it stood when the reference was given its place; each next page as written
            // after the page before.
            const PageVersion* v = Version(PageKey(r.space, r.firstPage), [&](const PageVersion& p) { return p.spot < r.spot; }, true);
            c.pagesFrom = v ? v->spot : r.spot;
            for (std::size_t pages = 0; v && c.data.size() < c.length && pages < kMaxChainPages; ++pages) {
                c.data += v->data;
                if (c.data.size() >= c.length || !v->next || *v->next == kNoPage) break;
                const RedoLogSpot after = v->spot;
                v = Version(PageKey(r.space, *v->next), [&](const PageVersion& p) { return after < p.spot; }, false);
            }
            if (!v || !v->next || *v->next != kNoPage) c.broken = true;
            out.push_back(std::move(c));
        }
        return out;
    }

private:
    static constexpr std::size_t kMaxChainPages = 1u << 20;
    struct Block {
        std::uint64_t at;  // stream offset of its first record byte
        RedoLogSpot spot;  // where that byte is in its file
    };
    struct PageVersion {
        RedoLogSpot spot;
        std::string data;
        std::optional<std::uint64_t> next;  // the last value its next-page field was given
    };
    // A record's reference as the log writes it: its place, then its length with every page.
    struct Reference {
        std::uint64_t indexPageKey = 0;
        std::uint32_t refOffset = 0;
        std::uint32_t space = 0, firstPage = 0;
        RedoLogSpot spot;
        std::uint64_t length = 0;
    };
    struct LengthWrite {
        std::uint64_t key = 0;
        std::uint32_t offset = 0;  // of the length's low half
        std::uint64_t value = 0;
        std::uint64_t end = 0;     // stream offset past it
        std::optional<std::size_t> ref;  // the reference it was taken for, and that one's length before
        std::uint64_t previous = 0;
    };

    template <class Pred>
    const PageVersion* Version(std::uint64_t page, Pred take, bool last) const {
        auto it = m_pages.find(page);
        if (it == m_pages.end()) return nullptr;
        const PageVersion* found = nullptr;
        for (const PageVersion& v : it->second) {
            if (!take(v)) continue;
            found = &v;
            if (!last) break;
        }
        return found;
    }

    RedoLogSpot SpotOf(std::size_t i) const {
        const std::uint64_t at = m_base + i;
        auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), at,
                                   [](std::uint64_t a, const Block& b) { return a < b.at; });
        if (it != m_blocks.begin()) --it;
        return {it->spot.file, it->spot.pos + (at - it->at)};
    }

    // Looks at the record that may start at i; returns where to look next.
    std::size_t Step(std::string_view s, std::size_t i) {
        const std::uint8_t type = static_cast<std::uint8_t>(s[i]) & kTypeMask;
        if (type == kWriteString) {
            if (const std::size_t end = TakeBlobPage(s, i)) return end;
        } else if (type == kWrite4 && !m_pages.empty()) {
            if (const std::size_t end = TakeWrite(s, i)) return end;
        }
        return i + 1;
    }

    // A BLOB page's part, followed by the write of its length; 0 when i holds none.
    std::size_t TakeBlobPage(std::string_view s, std::size_t i) {
        PageWrite part;
        std::size_t k = i + 1;
        if (!ParseAddress(s, k, part) || part.offset != kBlobPart || s.size() - k < 2) return 0;
        const std::size_t length = static_cast<std::size_t>(LoadBE(s, k, 2));
        k += 2;
        if (length == 0 || length > kMaxPart || s.size() - k < length) return 0;
        const std::string_view bytes = s.substr(k, length);
        k += length;
        const auto partLength = ParseWrite4(s, k);
        if (!partLength || partLength->space != part.space || partLength->page != part.page ||
            partLength->offset != kBlobPartLength || partLength->value != length)
            return 0;
        m_pages[PageKey(part.space, part.page)].push_back({SpotOf(i), std::string(bytes), std::nullopt});
        return partLength->end;
    }

    // A BLOB page's next-page field, a reference's place (space, first page, header offset in three writes
    // one after the other) or its length (high and low half); 0 when i holds none of them.
    std::size_t TakeWrite(std::string_view s, std::size_t i) {
        const auto w = ParseWrite4(s, i);
        if (!w) return 0;
        const std::uint64_t key = PageKey(w->space, w->page);
        if (w->offset == kBlobNextPage) {
            if (auto it = m_pages.find(key); it != m_pages.end()) {
                it->second.back().next = w->value;
                return w->end;
            }
        }
        const auto w2 = ParseWrite4(s, w->end);
        if (!w2 || PageKey(w2->space, w2->page) != key || w2->offset != w->offset + 4) return 0;
        const auto w3 = ParseWrite4(s, w2->end);
        if (w3 && PageKey(w3->space, w3->page) == key && w3->offset == w->offset + 8 && w->value == w->space &&
            w3->value == kBlobHeader && m_pages.count(PageKey(w->space, w2->value))) {
            Reference r;
            r.indexPageKey = key;
            r.refOffset = w->offset;
            r.space = static_cast<std::uint32_t>(w->space);
            r.firstPage = static_cast<std::uint32_t>(w2->value);
            r.spot = SpotOf(i);
            // The length may have been written just before the place (as 5.6 orders them).
            if (m_lastLength.end == m_base + i && m_lastLength.key == key && m_lastLength.offset == w->offset + 16) {
                r.length = m_lastLength.value;
                // It was the new value's, not that of the reference placed here before.
                if (m_lastLength.ref) m_refs[*m_lastLength.ref].length = m_lastLength.previous;
            }
            m_refs.push_back(r);
            m_refAt[{key, r.refOffset}] = m_refs.size() - 1;
            return w3->end;
        }
        // A length: the high half (the flags; 0 while the value is written) and the low half.
        if (w->value != 0 || w->offset < 12) return 0;
        const std::uint32_t place = w->offset - 12;
        m_lastLength = {key, w2->offset, w2->value, m_base + w2->end, std::nullopt, 0};
        if (auto it = m_refAt.find({key, place}); it != m_refAt.end()) {
            m_lastLength.ref = it->second;
            m_lastLength.previous = m_refs[it->second].length;
            m_refs[it->second].length = w2->value;
        }
        return w2->end;
    }

    std::string m_window;
    std::uint64_t m_base = 0;  // stream offset of m_window[0]
    std::size_t m_next = 0;
    std::deque<Block> m_blocks;
    std::map<std::uint64_t, std::vector<PageVersion>> m_pages;  // page -> its versions in log order
    std::vector<Reference> m_refs;
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::size_t> m_refAt;  // (index page, offset) -> last
    LengthWrite m_lastLength;
};

}  // namespace

bool ParseRedoExternalRef(std::string_view field, RedoExternalRef& ref) {
    if (field.size() < 20) return false;
    const std::string_view r = field.substr(field.size() - 20);
    ref.space = static_cast<std::uint32_t>(LoadBE(r, 0, 4));
    ref.page = static_cast<std::uint32_t>(LoadBE(r, 4, 4));
    ref.offset = static_cast<std::uint32_t>(LoadBE(r, 8, 4));
    // The top two bits of the length are the owner and inherited flags.
    ref.length = LoadBE(r, 12, 8) & 0x3FFFFFFFFFFFFFFFull;
    return true;
}

RedoBlobIndex RedoBlobIndex::Read(const std::vector<std::filesystem::path>& logFiles, const std::atomic<int>* stop) {
    RedoBlobIndex index;
    ChainReader reader;
    std::string block(kBlockSize, '\0');
    for (std::size_t f = 0; f < logFiles.size(); ++f) {
        ReadOnlyFile file;
        if (!file.Open(logFiles[f]) || !file.Seek(kFirstBlock)) continue;
        for (std::uint64_t pos = kFirstBlock; file.ReadExact(block.data(), kBlockSize); pos += kBlockSize) {
            if (stop && stop->load()) return index;
            // The data length counts the header; a block not written to its end holds fewer record bytes.
            const std::size_t dataLength = static_cast<std::size_t>(LoadBE(block, 4, 2) & 0x7FFF);
            if (dataLength <= kBlockHeader) continue;
            const std::size_t end = std::min(dataLength, kBlockSize - kBlockTrailer);
            reader.Append(std::string_view(block).substr(kBlockHeader, end - kBlockHeader),
                          {static_cast<int>(f), pos + kBlockHeader});
            reader.Scan(false);
        }
    }
    reader.Scan(true);
    index.m_chains = reader.Chains();
    return index;
}

const RedoBlobChain* RedoBlobIndex::ByReference(const RedoExternalRef& ref, RedoLogSpot at) const {
    const RedoBlobChain* before = nullptr;
    for (const RedoBlobChain& c : m_chains) {
        if (c.space != ref.space || c.firstPage != ref.page || ref.offset != kBlobHeader || c.length != ref.length ||
            !c.Whole())
            continue;
        if (c.start < at)
            before = &c;
        else
            return before ? before : &c;
    }
    return before;
}

const RedoBlobChain* RedoBlobIndex::AfterRecord(std::uint64_t indexPageKey, RedoLogSpot after,
                                                const std::vector<std::uint32_t>& places, std::size_t nth) const {
    if (nth >= places.size()) return nullptr;
    // The chains written for the record's page after it, in log order.
    std::vector<const RedoBlobChain*> onPage;
    for (const RedoBlobChain& c : m_chains)
        if (c.indexPageKey == indexPageKey && after < c.start) onPage.push_back(&c);
    if (onPage.empty()) return nullptr;
    // The first chain after the record is one of its fields' (the server stores them right after it): each field
    // in turn gives the origin that chain's reference would have, and the first origin at which every field finds
    // a chain is the record's.
    const auto chainAt = [&](std::uint64_t offset) -> const RedoBlobChain* {
        for (const RedoBlobChain* c : onPage)
            if (c->refOffset == offset) return c;
        return nullptr;
    };
    for (const std::uint32_t first : places) {
        if (onPage.front()->refOffset < first) continue;
        const std::uint64_t origin = onPage.front()->refOffset - first;
        const bool all = std::all_of(places.begin(), places.end(), [&](std::uint32_t p) { return chainAt(origin + p); });
        if (!all) continue;
        const RedoBlobChain* c = chainAt(origin + places[nth]);
        return c && c->Whole() ? c : nullptr;
    }
    return nullptr;
}

std::vector<std::uint32_t> RedoExternalPlaces(const std::vector<RedoFieldExtent>& fields,
                                              const std::vector<std::size_t>& order, std::vector<std::size_t>* fieldNos) {
    std::vector<std::size_t> end(fields.size());
    for (std::size_t k = 0, at = 0; k < fields.size(); ++k) end[k] = at += fields[k].length;
    std::vector<std::uint32_t> places;
    if (fieldNos) fieldNos->clear();
    for (const std::size_t k : order) {
        if (k >= fields.size() || !fields[k].external || fields[k].length < 20) continue;
        places.push_back(static_cast<std::uint32_t>(end[k] - 20));
        if (fieldNos) fieldNos->push_back(k);
    }
    return places;
}

std::string RedoChainReference(const RedoBlobChain& chain) {
    std::string ref;
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int b = bytes - 1; b >= 0; --b) ref.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    put(chain.space, 4);
    put(chain.firstPage, 4);
    put(kBlobHeader, 4);
    put(chain.length, 8);
    return ref;
}

bool RebuildRedoExternalValue(const RedoBlobIndex& index, std::string_view field, std::uint64_t indexPageKey,
                              RedoLogSpot at, const std::vector<std::uint32_t>& places, std::size_t nth,
                              std::string& out, const RedoBlobChain** zeroRefChain) {
    if (zeroRefChain) *zeroRefChain = nullptr;
    RedoExternalRef ref;
    if (!ParseRedoExternalRef(field, ref)) return false;
    const RedoBlobChain* c = nullptr;
    if (ref.IsZero()) {
        // A record logged before its value was stored: the chain written for it on its page after it.
        if (indexPageKey != 0) c = index.AfterRecord(indexPageKey, at, places, nth);
        if (zeroRefChain) *zeroRefChain = c;
    } else {
        c = index.ByReference(ref, at);
    }
    if (!c) return false;
    out.assign(field.substr(0, field.size() - 20));
    out += c->data;
    return true;
}

const RedoBlobIndex& RedoRecordReader::RedoBlobs() {
    const std::string folder = RedoFolderOf(m_host.LogFilePath());
    std::vector<std::filesystem::path> files;
    std::string key;
    // Every file of the group, in order: a reference's place counts files as the list does.
    for (const std::string& name : RedoLogFilesOf(folder)) {
        const std::filesystem::path path = name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        const auto size = std::filesystem::file_size(path, ec);
        const auto time = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
        key += Format("%s|%llu|%lld;", path.c_str(), static_cast<unsigned long long>(size), static_cast<long long>(time));
        files.push_back(path);
    }
    if (!m_pRedoBlobIndex || key != m_strRedoBlobIndexKey) {
        m_pRedoBlobIndex = std::make_shared<const RedoBlobIndex>(RedoBlobIndex::Read(files, m_host.StopFlag()));
        m_strRedoBlobIndexKey = key;
    }
    return *m_pRedoBlobIndex;
}

bool RedoRecordReader::RebuildExternalField(std::string_view stored, std::string& out) {
    const std::size_t nth = m_nExternalFieldsSeen++;
    // The record being decoded is the one the cursor just read, unless no inserted record is; the update path's
    // rows are looked up from where its search of the page change ended.
    const RedoLogSpot at = m_ullExternalPageKey != 0 ? m_externalRecordSpot
                           : m_pageChangeSearchEnd   ? *m_pageChangeSearchEnd
                                                     : SpotAfter(m_ullReadPos);
    const RedoBlobChain* chain = nullptr;
    if (!RebuildRedoExternalValue(RedoBlobs(), stored, m_ullExternalPageKey, at, m_arrExternalPlaces, nth, out, &chain))
        return false;
    // The reference the record holds once the pages are written: a later reading of this version finds the value
    // by it, without the record's place in the log.
    if (chain && nth < m_arrExternalFieldNos.size())
        m_arrRebuiltRefs.emplace_back(m_arrExternalFieldNos[nth], RedoChainReference(*chain));
    return true;
}

void RedoRecordReader::SetExternalFields(const std::vector<RedoFieldExtent>& fields, const std::vector<std::size_t>& order) {
    m_nExternalFieldsSeen = 0;
    m_arrExternalPlaces = RedoExternalPlaces(fields, order, &m_arrExternalFieldNos);
    m_arrRebuiltRefs.clear();
}

void RedoRecordReader::StampRebuiltRefs(std::vector<RedoStoredField>& fields,
                                        const std::vector<std::pair<std::size_t, std::string>>& refs) {
    for (const auto& [k, ref] : refs)
        if (k < fields.size() && fields[k].m_bExternal && fields[k].m_strBytes.size() >= ref.size())
            fields[k].m_strBytes.replace(fields[k].m_strBytes.size() - ref.size(), ref.size(), ref);
}

}  // namespace velquor

// The compact pages as the log rebuilds them (RedoPageModel.h). Each change is applied as InnoDB's recovery applies
// it (page_cur_parse_insert_rec, page_parse_copy_rec_list_to_created_page, page_cur_delete_rec,
// page_delete_rec_list_end and _start, btr_page_reorganize_low, btr_cur_parse_update_in_place and
// _del_mark_set_clust_rec, mlog_parse_nbytes and _string): a new record goes into the first record of the free
// list when it fits there, else on top of the heap; a deleted one goes to the head of the free list; a reorganise
// lays the records out again from the top of the page header on, in list order. The record directory and the
// counts of the page header are not kept: no record's bytes depend on them.
#include "redo/RedoPageModel.h"

#include <algorithm>

namespace velquor {

namespace {

// Records are addressed by their origin, the offset in the page where the header ends and the data
// begins. Infimum's 8 data bytes and the supremum's 5 header bytes lead from 99 to 112, and the
// supremum's own 8 data bytes lead to 120, where the first user record starts.
constexpr std::uint16_t kInfimum = 99;    // PAGE_NEW_INFIMUM
constexpr std::uint16_t kSupremum = 112;  // PAGE_NEW_SUPREMUM
constexpr std::uint16_t kHeapStart = 120;  // PAGE_NEW_SUPREMUM_END
constexpr std::uint32_t kBaseExtra = 5;   // REC_N_NEW_EXTRA_BYTES
constexpr std::uint8_t kDeletedFlag = 0x20;  // REC_INFO_DELETED_FLAG, in the info bits' byte
constexpr std::uint64_t kKeepSysFlag = 1;    // BTR_KEEP_SYS_FLAG
// The length that an update record gives for a NULL field.
constexpr std::uint64_t kSqlNull = 0xFFFFFFFF;
constexpr std::uint32_t kPageMax = 65536;

// Apply compares these with the type byte of the log record, so the values are fixed by the log
// format. The first four also serve as the number of bytes to write.
enum : std::uint8_t {
    k1Byte = 1, k2Bytes = 2, k4Bytes = 4, k8Bytes = 8,
    kRecInsert = 9, kRecClustDeleteMark = 10, kRecSecDeleteMark = 11, kRecUpdateInPlace = 13, kRecDelete = 14,
    kListEndDelete = 15, kListStartDelete = 16, kListEndCopyCreated = 17, kPageReorganize = 18, kPageCreate = 19,
    kRecMinMark = 26, kInitFilePage = 29, kWriteString = 30, kFileDelete = 35,
    kCompRecMinMark = 36, kCompPageCreate = 37, kCompRecInsert = 38, kCompRecClustDeleteMark = 39,
    kCompRecSecDeleteMark = 40, kCompRecUpdateInPlace = 41, kCompRecDelete = 42, kCompListEndDelete = 43,
    kCompListStartDelete = 44, kCompListEndCopyCreated = 45, kCompPageReorganize = 46,
    kZipWriteNodePtr = 48, kZipPageReorganize = 53, kPageCreateRtree = 57, kCompPageCreateRtree = 58,
    kInitFilePage2 = 59, kTruncate = 60,
};

// The space fills the upper 32 bits, which lets Apply find all pages of a space with a shift:
// space 5, page 3 gives 0x500000003.
std::uint64_t PageKeyOf(std::uint64_t space, std::uint64_t page) { return (space << 32) | (page & 0xFFFFFFFF); }

// Gives the low n bytes of the value, highest first: 0x0102 in 4 bytes becomes 00 00 01 02. Higher
// bytes that don't fit are dropped.
std::string BigEndianBytes(std::uint64_t v, int n) {
    std::string out(static_cast<std::size_t>(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
    return out;
}

}  // namespace

// ---- the prefixes ----

void RedoRecordPrefixes::Add(const RedoPlace& place, std::string_view prefix, std::uint32_t extra) {
    // An entry holds a 32-bit start and 16-bit lengths; a prefix that would overflow them is not
    // stored, and Find then knows nothing of that place.
    if (m_bytes.size() + prefix.size() > UINT32_MAX || prefix.size() > UINT16_MAX || extra > UINT16_MAX) return;
    m_entries.push_back({Key(place), static_cast<std::uint32_t>(m_bytes.size()), static_cast<std::uint16_t>(prefix.size()),
                         static_cast<std::uint16_t>(extra)});
    m_bytes.append(prefix);
    m_sorted = false;
}

// Looks up the prefix kept for a record's place. Sorting is put off until the first search after
// an Add, so this const method does reorder m_entries; m_bytes stays as it is, since the entries
// refer to it by offset.
bool RedoRecordPrefixes::Find(const RedoPlace& place, std::string& out, std::uint32_t& extra) const {
    if (!m_sorted) {
        // Stable, so entries of equal key keep the order they were added in. With keys 5, 7, 5 the
        // second 5 ends up right before 7, and the step back from upper_bound lands on it.
        std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        m_sorted = true;
    }
    const std::uint64_t key = Key(place);
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), key, [](std::uint64_t k, const Entry& e) { return k < e.key; });
    if (it == m_entries.begin() || std::prev(it)->key != key) return false;
    --it;  // the last record written at the place (a log that wrapped writes a place twice)
    out.assign(m_bytes, it->at, it->length);
    extra = it->extra;
    return true;
}

// ---- the model ----

bool RedoPageModel::Index::Clustered() const {
    // Recognises a clustered index by the 6-byte transaction id and 7-byte roll pointer right
    // behind the unique key. With one key column that takes at least three fields, the second of 6
    // bytes and the third of 7.
    return unique > 0 && fields.size() >= static_cast<std::size_t>(unique) + 2 && fields[unique].m_nFixedLength == 6 &&
           fields[unique + 1].m_nFixedLength == 7;
}

bool RedoPageModel::ParseIndex(RedoByteReader& r, Index& ix) { return ReadRedoIndex(r, ix.fields, ix.unique); }

// Finds a held page and marks it as the one used last, which is what Create goes by when it has to
// make room. Null means that the model does not follow the page.
RedoPageModel::Page* RedoPageModel::Known(std::uint64_t key) {
    const auto it = m_pages.find(key);
    if (it == m_pages.end()) return nullptr;
    it->second.touched = ++m_nTouch;
    return &it->second;
}

// Counts the pages given up for lack of room or because a change did not fit. Pages that Apply
// erases by itself are not counted.
void RedoPageModel::Forget(std::uint64_t key) {
    if (m_pages.erase(key)) ++m_nForgotten;
}

// Starts a page with an empty record list, replacing whatever was held under the key. Room is made
// when a new key would exceed the limit, not when a held page is made anew.
void RedoPageModel::Create(std::uint64_t key) {
    if (m_pages.size() >= m_maxPages && !m_pages.count(key)) {
        // The pages changed longest ago go, an eighth of them at a time.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> byAge;
        for (const auto& [k, p] : m_pages) byAge.emplace_back(p.touched, k);
        // With 1000 pages held 125 go, with fewer than 8 one goes. Dropping several at once spares
        // the scan over all pages at the next creations.
        const std::size_t drop = std::max<std::size_t>(1, byAge.size() / 8);
        // Brings the pages with the smallest touch counts to the front without sorting the rest;
        // the loop then drops exactly that front part.
        std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop - 1), byAge.end());
        for (std::size_t i = 0; i < drop; ++i) Forget(byAge[i].second);
    }
    Page& p = m_pages[key];
    p = Page();
    p.heapTop = kHeapStart;
    p.infimumNext = kSupremum;
    p.touched = ++m_nTouch;
}

// Gives a record that may serve as cursor or list member; null for a free one, an unknown offset
// or the supremum. The infimum is not in recs, so a constant stands in for it: 5 header bytes and
// 8 data bytes, from which ParseInsert can copy like from any other record.
const RedoPageModel::Rec* RedoPageModel::ListRecord(const Page& p, std::uint16_t at) const {
    static const Rec infimum{5, std::string("\x01\x00\x02\x00\x0d", 5) + std::string("infimum\0", 8), 0, false};
    if (at == kInfimum) return &infimum;
    const auto it = p.recs.find(at);
    return it == p.recs.end() || it->second.free ? nullptr : &it->second;
}

// Follows the link kept in Rec::next, for list and free records alike. An offset not held gives 0,
// which can't be a record's origin because the heap starts at 120.
std::uint16_t RedoPageModel::NextOf(const Page& p, std::uint16_t at) const {
    if (at == kInfimum) return p.infimumNext;
    const auto it = p.recs.find(at);
    return it == p.recs.end() ? 0 : it->second.next;
}

void RedoPageModel::SetNext(Page& p, std::uint16_t at, std::uint16_t next) {
    if (at == kInfimum) p.infimumNext = next;
    else if (auto it = p.recs.find(at); it != p.recs.end()) it->second.next = next;
}

// Collects the origins in list order, without infimum and supremum. A link to a record not held
// gives an empty result, and the size test ends the walk should the links run in a circle.
std::vector<std::uint16_t> RedoPageModel::List(const Page& p) const {
    std::vector<std::uint16_t> out;
    for (std::uint16_t at = p.infimumNext; at != kSupremum && out.size() <= p.recs.size(); at = NextOf(p, at)) {
        if (!ListRecord(p, at)) return {};
        out.push_back(at);
    }
    return out;
}

// Places a record behind the cursor as InnoDB would, so that later offsets in the log meet the
// right record. On false the page may already be changed (free list or heap top moved), so it must
// not be used further.
bool RedoPageModel::Insert(Page& p, std::uint16_t cursor, Rec rec, std::uint16_t* placed) {
    if (!ListRecord(p, cursor) || rec.bytes.size() < rec.extra) return false;
    const std::size_t size = rec.bytes.size();
    std::uint32_t origin = 0;
    // A link of the free list can name a place whose free record was written over since. The tests
    // below notice this, and the new record then goes on top of the heap.
    const auto free = p.freeHead ? p.recs.find(p.freeHead) : p.recs.end();
    // Just the head is tried, even if a larger record stands further back. The new one starts
    // where the old one started, so the origin shifts with the header size: a free record at 200
    // with 7 extra bytes starts at 193, and a new one with 5 extra bytes gets origin 198.
    if (free != p.recs.end() && free->second.free && free->second.bytes.size() >= size) {
        // The first record of the free list, when the new one fits in it.
        origin = static_cast<std::uint32_t>(p.freeHead - free->second.extra + rec.extra);
        p.freeHead = free->second.next;
        p.recs.erase(free);
    } else {
        // On an empty page a record of 30 bytes, 6 of them extra, gets origin 126 and moves the
        // heap top from 120 to 150.
        origin = p.heapTop + rec.extra;
        if (p.heapTop + size >= kPageMax) return false;
        p.heapTop = static_cast<std::uint16_t>(p.heapTop + size);
    }
    if (origin >= kPageMax) return false;
    const auto at = static_cast<std::uint16_t>(origin);
    // Nothing held of the page may lie where the new record goes: a free record there was written over.
    const std::uint32_t start = origin - rec.extra, end = start + static_cast<std::uint32_t>(size);
    for (auto it = p.recs.begin(); it != p.recs.end();) {
        const std::uint32_t s = it->first - it->second.extra, e = s + static_cast<std::uint32_t>(it->second.bytes.size());
        // Both ranges exclude their end, so a record ending at 150 does not collide with one
        // starting there. A collision with a record still in the list shows that the model no
        // longer matches the page.
        if (s < end && start < e) {
            if (!it->second.free) return false;
            if (p.freeHead == it->first) p.freeHead = it->second.next;
            it = p.recs.erase(it);
        } else {
            ++it;
        }
    }
    // The cursor's old successor must be read before SetNext overwrites it. The link lives in
    // Rec::next; the link bytes inside the record's own header are not updated here.
    rec.next = NextOf(p, cursor);
    rec.free = false;
    p.recs[at] = std::move(rec);
    SetNext(p, cursor, at);
    if (placed) *placed = at;
    return true;
}

// Walks from the infimum to the record's predecessor, unlinks the record and puts it at the head
// of the free list. Its bytes stay, because their size decides whether a later insert fits. The
// offset has to be that of a held record, which the callers check first.
bool RedoPageModel::Delete(Page& p, std::uint16_t at) {
    std::uint16_t prev = kInfimum;
    for (std::size_t steps = 0; NextOf(p, prev) != at; ++steps) {
        prev = NextOf(p, prev);
        if (prev == kSupremum || !ListRecord(p, prev) || steps > p.recs.size()) return false;
    }
    Rec& r = p.recs.at(at);
    SetNext(p, prev, r.next);
    r.free = true;
    r.next = p.freeHead;
    p.freeHead = at;
    return true;
}

// Takes the records out in list order, empties the page and inserts them again one behind the
// other, which drops the free records and closes the gaps. Records of 30 and 20 bytes then start
// at 120 and 150, with the heap top at 170. The touch count is kept, as this is no new page.
void RedoPageModel::Reorganize(Page& p) {
    std::vector<Rec> order;
    for (std::uint16_t at : List(p)) order.push_back(std::move(p.recs.at(at)));
    const std::uint64_t touched = p.touched;
    p = Page();
    p.heapTop = kHeapStart;
    p.infimumNext = kSupremum;
    p.touched = touched;
    std::uint16_t cursor = kInfimum;
    for (Rec& r : order) {
        std::uint16_t at = 0;
        if (!Insert(p, cursor, std::move(r), &at)) return;
        cursor = at;
    }
}

// Rebuilds an inserted record from the bytes it shares with the cursor record and the tail that
// the log holds. The low bit of the first number tells whether header data follows, the rest is
// the tail's length: 21 means a tail of 10 bytes with info bits, extra size and mismatch given.
bool RedoPageModel::ParseInsert(RedoByteReader& r, const Rec& cursor, Rec& out, std::uint32_t& mismatch) {
    std::uint64_t endSegment = 0, info = 0, extra = 0, mis = 0;
    if (!r.Compressed(endSegment)) return false;
    const std::uint64_t tail = endSegment >> 1;
    if (endSegment & 1) {
        if (!r.Fixed(1, info) || !r.Compressed(extra) || !r.Compressed(mis)) return false;
    } else {
        // Without header data the record has the cursor's sizes, so the shared part is what the
        // tail leaves: 30 bytes with a tail of 10 share the first 20. The size test keeps that
        // subtraction from wrapping.
        if (cursor.extra < kBaseExtra || cursor.bytes.size() < tail) return false;
        info = (static_cast<std::uint8_t>(cursor.bytes[cursor.extra - 5]) & 0xF0) |
               (static_cast<std::uint8_t>(cursor.bytes[cursor.extra - 3]) & 0x07);
        extra = cursor.extra;
        mis = cursor.bytes.size() - tail;
    }
    // Bounds the numbers read from the log before they serve as lengths and indexes; the smallest
    // header of 5 bytes keeps extra - 5 valid below.
    if (mis > cursor.bytes.size() || tail > kPageMax || extra < kBaseExtra || extra >= kPageMax) return false;
    std::string_view bytes;
    if (r.Data().size() - r.At() < tail) return false;
    bytes = r.Data().substr(r.At(), static_cast<std::size_t>(tail));
    r.Skip(static_cast<std::size_t>(tail));
    out = Rec();
    out.extra = static_cast<std::uint16_t>(extra);
    out.bytes.assign(cursor.bytes, 0, static_cast<std::size_t>(mis));
    out.bytes += bytes;
    if (out.bytes.size() < extra) return false;
    // These two bytes may have come with the shared prefix and then describe the cursor record, so
    // the info bits and the status are set afterwards. The other bits of both bytes stay as
    // copied.
    char& infoByte = out.bytes[extra - 5];
    infoByte = static_cast<char>((infoByte & 0x0F) | (info & 0xF0));
    char& status = out.bytes[extra - 3];
    status = static_cast<char>((status & ~7) | (info & 7));
    mismatch = static_cast<std::uint32_t>(mis);
    return true;
}

// Gives offset and length of each field, counted from the start of the record's bytes and in the
// index's field order, so that a logged field number can be used directly. Fails for a record that
// is no leaf record or can't be cut by this index.
bool RedoPageModel::FieldSpans(const Rec& r, const Index& ix, std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans) {
    const std::uint32_t extra = r.extra;
    if (extra < kBaseExtra || (static_cast<std::uint8_t>(r.bytes[extra - 3]) & 7) != 0) return false;  // a leaf's
    std::vector<RedoFieldSpan> cut;
    if (!CutRedoCompactRecord(r.bytes, extra, ix.fields, RedoCut::Fields, cut)) return false;
    spans.clear();
    for (const RedoFieldSpan& f : cut) spans.emplace_back(f.offset, f.length);
    return true;
}

// Writes bytes at a page offset into the records held there, free ones included, and leaves out
// what falls between them. Four bytes at 130 against a record at 120 to 132 change its last two
// bytes. Lengths stay the same, since as many bytes go in as come out.
void RedoPageModel::Patch(Page& p, std::uint32_t offset, std::string_view bytes) {
    if (offset < kHeapStart) return;  // the page's header and its infimum and supremum
    const std::uint32_t end = offset + static_cast<std::uint32_t>(bytes.size());
    for (auto& [origin, r] : p.recs) {
        const std::uint32_t s = origin - r.extra, e = s + static_cast<std::uint32_t>(r.bytes.size());
        const std::uint32_t from = std::max(s, offset), to = std::min(e, end);
        if (from < to) r.bytes.replace(from - s, to - from, bytes.substr(from - offset, to - from));
    }
}

// Applies one log record to the model. Types that make a page or end its tracking are settled
// first, whether or not the page is held; the others need a held page. A change that can't be
// applied makes the page unknown until the log creates it again, so that no wrong bytes are handed
// on.
void RedoPageModel::Apply(std::uint8_t type, std::uint64_t space, std::uint64_t page, std::string_view body,
                          const RedoPlace& place) {
    const std::uint64_t key = PageKeyOf(space, page);
    RedoByteReader r(body, 0);
    switch (type) {
    case kCompPageCreate:
        Create(key);
        return;
    case kFileDelete: case kTruncate:
        // The space's pages are gone (a file deleted, or truncated to be made again).
        for (auto it = m_pages.begin(); it != m_pages.end();)
            it = (it->first >> 32) == space ? m_pages.erase(it) : std::next(it);
        return;
    case kRecInsert: case kRecClustDeleteMark: case kRecSecDeleteMark: case kRecUpdateInPlace: case kRecDelete:
    case kListEndDelete: case kListStartDelete: case kListEndCopyCreated: case kPageReorganize: case kPageCreate:
    case kRecMinMark: case kInitFilePage: case kInitFilePage2: case kPageCreateRtree: case kCompPageCreateRtree:
        // A page in the redundant format, or made anew as another kind of page: no longer one the model follows.
        m_pages.erase(key);
        return;
    default:
        break;
    }
    if (type >= kZipWriteNodePtr && type <= kZipPageReorganize) {
        m_pages.erase(key);  // a compressed page
        return;
    }
    // The model begins a page at its creation record, so changes to a page created before the
    // log's start, or given up since, have nothing to work on.
    Page* p = Known(key);
    if (!p) return;
    bool fits = true;
    switch (type) {
    // The value is packed in the log but fills a fixed width in the page: the type is that width,
    // so 258 under type 2 writes 01 02.
    case k1Byte: case k2Bytes: case k4Bytes: case k8Bytes: {
        std::uint64_t offset = 0, value = 0;
        if (!r.Fixed(2, offset)) break;
        if (type == k8Bytes ? !r.U64Compressed(value) : !r.Compressed(value)) break;
        Patch(*p, static_cast<std::uint32_t>(offset), BigEndianBytes(value, type));
        break;
    }
    case kWriteString: {
        std::uint64_t offset = 0, len = 0;
        if (r.Fixed(2, offset) && r.Fixed(2, len) && body.size() - r.At() >= len)
            Patch(*p, static_cast<std::uint32_t>(offset), body.substr(r.At(), static_cast<std::size_t>(len)));
        break;
    }
    case kCompRecInsert: {
        Index ix;
        std::uint64_t cursor = 0;
        // The index has to be parsed even though Insert does not use it: it stands ahead of the
        // cursor offset, and its fields tell below whether the index is clustered.
        if (!ParseIndex(r, ix) || !r.Fixed(2, cursor)) {
            fits = false;
            break;
        }
        const Rec* c = ListRecord(*p, static_cast<std::uint16_t>(cursor));
        Rec rec;
        std::uint32_t mismatch = 0;
        if (!c || !ParseInsert(r, *c, rec, mismatch)) {
            fits = false;
            break;
        }
        // The shared bytes are not in the log record itself, so they are stored under its place
        // for a reader that meets the record alone. Nothing is stored for the infimum, whose bytes
        // are constant. This must come before Insert, which takes the record's contents away.
        if (mismatch > 0 && cursor != kInfimum && ix.Clustered())
            m_prefixes.Add(place, std::string_view(rec.bytes).substr(0, mismatch), rec.extra);
        fits = Insert(*p, static_cast<std::uint16_t>(cursor), std::move(rec));
        break;
    }
    case kCompListEndCopyCreated: {
        Index ix;
        std::uint64_t len = 0;
        if (!ParseIndex(r, ix) || !r.Fixed(4, len) || body.size() - r.At() < len) {
            fits = false;
            break;
        }
        // Each record is logged against the one copied before it, the first against the list's last record.
        RedoByteReader copies(body.substr(0, r.At() + static_cast<std::size_t>(len)), r.At());
        const std::vector<std::uint16_t> list = List(*p);
        std::uint16_t cursor = list.empty() ? kInfimum : list.back();
        while (fits && copies.At() < copies.Data().size()) {
            const Rec* c = ListRecord(*p, cursor);
            Rec rec;
            std::uint32_t mismatch = 0;
            // Insert writes the new origin back into cursor, which makes this record the base for
            // the next one. The first failure ends the loop and the page is given up.
            fits = c && ParseInsert(copies, *c, rec, mismatch) && Insert(*p, cursor, std::move(rec), &cursor);
        }
        break;
    }
    case kCompRecDelete: case kCompListEndDelete: case kCompListStartDelete: {
        Index ix;
        std::uint64_t offset = 0;
        if (!ParseIndex(r, ix) || !r.Fixed(2, offset)) {
            fits = false;
            break;
        }
        const auto at = static_cast<std::uint16_t>(offset);
        if (type == kCompRecDelete) {
            // ListRecord also accepts the infimum, which can't be deleted, hence the extra test.
            fits = ListRecord(*p, at) && at != kInfimum && Delete(*p, at);
        } else if (type == kCompListStartDelete) {
            // Each record before it, from the first, deleted on its own.
            std::uint16_t first = p->infimumNext;
            // Each deletion puts its record at the head of the free list. With 130, 160, 190 in
            // the list and 190 as the offset, the free list then starts with 160, followed by 130.
            while (fits && first != at && first != kSupremum) {
                fits = Delete(*p, first);
                first = p->infimumNext;
            }
            fits = fits && first == at;
        } else {
            // It and every record after it go to the free list in their order, ahead of what it held.
            std::uint16_t prev = kInfimum;
            // Looks for the record ahead of the offset, whose link has to be cut. Reaching the
            // supremum first means that the offset is not in the list.
            while (fits && NextOf(*p, prev) != at) {
                prev = NextOf(*p, prev);
                fits = prev != kSupremum && ListRecord(*p, prev);
            }
            if (!fits) break;
            if (prev == kInfimum) {
                Create(key);  // every record: the page is made empty
                break;
            }
            std::uint16_t last = at;
            // Finds the end of the part to cut off and checks that all its records are held,
            // before anything is changed.
            while (fits && NextOf(*p, last) != kSupremum) {
                last = NextOf(*p, last);
                fits = ListRecord(*p, last) != nullptr;
            }
            if (!fits || !ListRecord(*p, at)) {
                fits = false;
                break;
            }
            SetNext(*p, prev, kSupremum);
            // The links among the cut records stay and serve as free list links. With 130, 160,
            // 190 in the list, 220 as free head and 160 as the offset, 130 becomes the last record
            // and the free list reads 160, 190, 220. The last link is set after the loop, which
            // still follows the old ones.
            for (std::uint16_t k = at;; k = p->recs.at(k).next) {
                p->recs.at(k).free = true;
                if (k == last) break;
            }
            p->recs.at(last).next = p->freeHead;
            p->freeHead = at;
        }
        break;
    }
    case kCompPageReorganize: {
        Index ix;
        if (ParseIndex(r, ix)) Reorganize(*p);
        else fits = false;
        break;
    }
    case kCompRecUpdateInPlace: case kCompRecClustDeleteMark: {
        Index ix;
        std::uint64_t flags = 0, mark = 0, pos = 0, roll = 0, trx = 0, offset = 0;
        // Both types share this layout, except that the delete mark has its mark byte after the
        // flags. The roll pointer stands before the transaction id here, the reverse of their
        // order in the record.
        fits = ParseIndex(r, ix) && r.Fixed(1, flags) && (type != kCompRecClustDeleteMark || r.Fixed(1, mark)) &&
               r.Compressed(pos) && r.Fixed(7, roll) && r.U64Compressed(trx) && r.Fixed(2, offset);
        if (!fits) break;
        auto it = p->recs.find(static_cast<std::uint16_t>(offset));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
        // pos is the field number of the transaction id and the roll pointer is the next field, so
        // both numbers must lie within the record's fields.
        if (it == p->recs.end() || !FieldSpans(it->second, ix, spans) || pos + 1 >= spans.size()) {
            fits = false;
            break;
        }
        Rec& rec = it->second;
        char& infoByte = rec.bytes[rec.extra - 5];
        if (type == kCompRecClustDeleteMark) {
            infoByte = static_cast<char>(mark ? (infoByte | kDeletedFlag) : (infoByte & ~kDeletedFlag));
        } else {
            std::uint64_t info = 0, n = 0;
            fits = r.Fixed(1, info) && r.Compressed(n);
            if (!fits) break;
            // The upper four bits come from the log and the lower four stay: 0x04 with info 0x20
            // becomes 0x24.
            infoByte = static_cast<char>((infoByte & 0x0F) | (info & 0xF0));
            for (std::uint64_t k = 0; fits && k < n; ++k) {
                std::uint64_t no = 0, len = 0;
                fits = r.Compressed(no) && r.Compressed(len) && no < spans.size();
                if (!fits) break;
                // In place, a field keeps its length: one that would not is no change of this page as held.
                const bool isNull = len == kSqlNull;
                fits = !isNull && len == spans[no].second && body.size() - r.At() >= len;
                if (!fits) break;
                // Because the lengths are equal, the spans computed before the loop stay right for
                // the fields still to come.
                rec.bytes.replace(spans[no].first, len, body.substr(r.At(), static_cast<std::size_t>(len)));
                r.Skip(static_cast<std::size_t>(len));
            }
        }
        // Unless the flag says to keep them, the system fields take the values logged ahead of the
        // changed fields. The length test guards the fixed 6 and 7 byte writes against a position
        // that names other fields.
        if (fits && !(flags & kKeepSysFlag) && spans[pos].second == 6 && spans[pos + 1].second == 7) {
            rec.bytes.replace(spans[pos].first, 6, BigEndianBytes(trx, 6));
            rec.bytes.replace(spans[pos + 1].first, 7, BigEndianBytes(roll, 7));
        }
        break;
    }
    default:
        break;
    }
    // A change may have been half applied when it failed; dropping the whole page makes undoing it
    // unnecessary.
    if (!fits) Forget(key);
}

}  // namespace velquor


/*
 * Walks an index in two phases: Run goes down from the root to the leftmost leaf, then follows the
 * next-page links. Pages come in through Read and, below the root, must pass Belongs before use;
 * Records then hands a leaf's rows to the caller's step. A fault in the tree's pages ends the
 * walk, while one inside a leaf goes through RecordFault, which allows a limited number.
 * FindIndexRoots stands apart and scans the file for pages that can serve as roots.
 */
#include "schema/Dict80Walk.h"

#include <algorithm>
#include <set>

#include "platform/Text.h"

namespace velquor::dict80 {

// The file, the layout, the stop flag and the index name are kept by reference or pointer, so they
// must outlive the walk.
IndexWalk::IndexWalk(ReadOnlyFile& file, const char* index, const Layout& layout, std::size_t upTo,
                     std::uint32_t keyBytes, const std::atomic<int>& stop, Report report)
    : m_file(file),
      m_index(index),
      m_layout(layout),
      m_upTo(upTo),
      m_keyBytes(keyBytes),
      m_stop(stop),
      m_report(std::move(report)) {}

// The page lists start afresh, but damaged, recordFaulted and the fault count carry over from an
// earlier Run. One page buffer serves the whole walk, so the step must copy what it wants to keep.
void IndexWalk::Run(std::uint32_t root, const Step& step) {
    leaves.clear();
    inner.clear();
    Page page;
    std::string why;
    if (!Read(root, page, why)) return Fault(Format("the root page of the %s index: %s", m_index, why.c_str()));
    if (page.Type() != kPageTypeIndex || !page.Compact() || page.Prev() != kNoPage || page.Next() != kNoPage ||
        page.Level() > kMaxLevels)
        return Fault(
            Format("page %u is not the root of the %s index of this release (was the data folder upgraded "
                   "from an earlier release?)",
                   root, m_index));
    m_indexId = page.IndexId();
    // Shared by the descent and the leaf chain, so a leaf that links back to a node-pointer page
    // is caught too.
    std::set<std::uint32_t> seen{root};
    std::uint32_t current = root;
    for (std::uint32_t level = page.Level(); level > 0; --level) {
        if (m_stop) return;
        inner.push_back(current);
        // The leftmost node pointer: its key fields, then the child's page number.
        const std::uint32_t first = page.NextOrigin(kInfimum);
        // The record needs its header before the origin and the key plus a 4-byte page number
        // after it: with an 8-byte key, the child's number lies at bytes 8 to 11.
        if (first < kPageData + kRecExtraBytes || first + m_keyBytes + 4 > page.HeapTop() ||
            page.Status(first) != kRecNodePtr)
            return Fault(Format("page %u of the %s index holds no node pointer", current, m_index));
        const std::uint32_t child = page.U32(first + m_keyBytes);
        if (!seen.insert(child).second)
            return Fault(Format("the node pointers of the %s index lead back to page %u", m_index, child));
        if (!Read(child, page, why))
            return Fault(Format("below page %u of the %s index: %s", current, m_index, why.c_str()));
        if (!Belongs(page, level - 1))
            return Fault(Format("page %u, below page %u, is not a page of the %s index at level %u", child, current,
                                m_index, level - 1));
        current = child;
    }
    for (;;) {
        if (m_stop) return;
        // Listed before its records are read, so a leaf with a record fault still counts towards
        // leafLimit.
        leaves.push_back(current);
        // False means the stop flag or too many faults; a tolerated fault returns true and the
        // chain goes on.
        if (!Records(current, page, step)) return;
        if (leafLimit && leaves.size() >= leafLimit) return;
        const std::uint32_t next = page.Next();
        if (next == kNoPage) return;
        if (!seen.insert(next).second)
            return Fault(Format("the leaf pages of the %s index loop back to page %u", m_index, next));
        if (!Read(next, page, why))
            return Fault(Format("after page %u of the %s index: %s", current, m_index, why.c_str()));
        if (!Belongs(page, 0))
            return Fault(Format("page %u, after page %u, is not a leaf page of the %s index", next, current, m_index));
        current = next;
    }
}

bool IndexWalk::Read(std::uint32_t no, Page& page, std::string& why) {
    const std::uint64_t pages = m_file.Size() / kPageSize;
    if (no >= pages) {
        why = Format("page %u lies past the end of the file (%llu pages): the file is cut short", no,
                     static_cast<unsigned long long>(pages));
        return false;
    }
    // Widened before the multiplication, which would overflow 32 bits in files over 4 GB. Set
    // before the load, so it also locates a page that fails to load.
    position = static_cast<std::uint64_t>(no) * kPageSize;
    if (!page.Load(m_file, no)) {
        why = Format("page %u cannot be read (%s)", no, m_file.LastError().c_str());
        return false;
    }
    if (page.PageNumber() != no) {
        why = Format("page %u carries the page number %u", no, page.PageNumber());
        return false;
    }
    return true;
}

bool IndexWalk::Belongs(const Page& page, std::uint32_t level) const {
    return page.Type() == kPageTypeIndex && page.Compact() && page.IndexId() == m_indexId && page.Level() == level;
}

// The result tells whether the walk goes on, not whether the page was sound.
bool IndexWalk::Records(std::uint32_t no, const Page& page, const Step& step) {
    const std::uint32_t limit = page.HeapTop();
    if (limit < kPageData || limit > kFilTrailer)
        return RecordFault(Format("page %u of the %s index has a record heap ending at offset %u", no, m_index, limit));
    // Each record takes at least its 5 header bytes and one byte of key; a longer chain runs in a circle.
    const std::uint32_t maxRecords = (limit - kPageData) / (kRecExtraBytes + 1);
    std::uint32_t count = 0;
    std::vector<Field> fields;
    std::string why;
    for (std::uint32_t origin = page.NextOrigin(kInfimum); origin != kSupremum; origin = page.NextOrigin(origin)) {
        if (m_stop) return false;
        // With 600 heap bytes the bound is 600 / 6 = 100, and the 101st record is the fault.
        // Deleted rows count as well.
        if (++count > maxRecords)
            return RecordFault(Format("the records of page %u of the %s index run in a circle", no, m_index));
        // Must come before the status and info bits are read, since these lie in the bytes before
        // the origin.
        if (origin < kPageData + kRecExtraBytes || origin >= limit)
            return RecordFault(
                Format("a record pointer of page %u of the %s index leads to offset %u, outside its "
                       "records",
                       no, m_index, origin));
        if (page.Status(origin) != kRecOrdinary)
            return RecordFault(Format("page %u of the %s index holds a record of kind %u among its rows", no, m_index,
                                      page.Status(origin)));
        const std::uint8_t info = page.InfoBits(origin);
        if (info & kRecInfoDeleted) continue;  // a deleted row the server has not purged yet
        if (info & kRecInfoUnknown) {
            // Just this row is skipped, as its link to the next one still holds; the other faults
            // here give up the rest of the page.
            if (!RecordFault(Format("the row at offset %u of page %u of the %s index is stored in a layout this "
                                    "reader does not know; it is left out",
                                    origin, no, m_index)))
                return false;
            continue;
        }
        if (!ParseCompactRecord(page, origin, limit, m_layout, m_upTo, fields, why))
            return RecordFault(Format("page %u of the %s index: %s", no, m_index, why.c_str()));
        step(page, origin, fields);
    }
    return true;
}

// Records and reports the fault but stops nothing; the caller has to return.
void IndexWalk::Fault(const std::string& what) {
    damaged = true;
    if (m_report) m_report(what);
}

// A fault inside one page: the rest of the page (or the one row) is left out and the walk goes on, up to
// kMaxFaults faults. True when the walk goes on.
bool IndexWalk::RecordFault(const std::string& what) {
    recordFaulted = true;
    // Counted over the whole walk, not per page: 20 faults are reported, and the 21st is replaced
    // by the closing line and ends the walk.
    if (++m_faults > kMaxFaults) {
        Fault(Format("more than %u faults in the %s index; its remaining pages are not read", kMaxFaults, m_index));
        return false;
    }
    Fault(what);
    return true;
}

std::vector<std::uint32_t> FindIndexRoots(ReadOnlyFile& file, const std::atomic<int>& stop) {
    std::vector<std::uint32_t> roots;
    // Capped at kNoPage, which marks a missing neighbour and so cannot number a page; this also
    // keeps the narrowing to 32 bits below lossless.
    const std::uint64_t pages = std::min<std::uint64_t>(file.Size() / kPageSize, kNoPage);
    Page page;
    for (std::uint64_t no = 1; no < pages && !stop; ++no) {
        // A failed read ends the scan, as the stop flag does, and the roots found so far are
        // returned.
        if (!page.Load(file, no)) break;
        if (page.PageNumber() != no || page.Type() != kPageTypeIndex || !page.Compact() ||
            page.Prev() != kNoPage || page.Next() != kNoPage)
            continue;
        const std::uint32_t space = page.U32(kFilSpaceId);
        // Space 0 is left out because a zeroed segment header would match it.
        if (space != 0 && page.U32(kPageBtrSegLeaf) == space) roots.push_back(static_cast<std::uint32_t>(no));
    }
    return roots;
}

}  // namespace velquor::dict80

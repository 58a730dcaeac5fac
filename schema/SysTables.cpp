/*
 * Walks a B-tree of dictionary pages from its root to its leaves and turns the leaf records into
 * table entries. Read clears the previous results, opens the file, calls CollectChildPages once
 * per level above the leaves, then decodes the leaf records by their field end offsets. One
 * visited set spans all levels, so no page is queued twice, and the stop flag is polled at each
 * stage.
 */
#include "schema/SysTables.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "schema/DictPage.h"

namespace velquor {

namespace {

constexpr std::uint64_t kSysTablesRoot = 8;
constexpr std::uint32_t kMaxLevel = 5;

}  // namespace

std::vector<std::uint64_t> CollectChildPages(ReadOnlyFile& file, const std::vector<std::uint64_t>& level,
                                             std::set<std::uint64_t>& visited, const std::atomic<int>& stop,
                                             const LevelProgress& progress) {
    std::vector<std::uint64_t> children;
    if (progress.begin) progress.begin(level.size());
    for (const std::uint64_t page : level) {
        // A stopped walk returns nothing, so a partly read level can't pass for a whole one;
        // finish still runs to pair with begin.
        if (stop) {
            children.clear();
            break;
        }
        if (progress.step) progress.step();
        DictPage p;
        if (!p.Load(file, page)) continue;  // a page that cannot be read adds nothing
        for (const DictRecord& r : p.Records(stop)) {
            if (r.ends.empty()) continue;
            // The child page number follows the key, the record's first field: with a 7-byte name,
            // ends[0] is 7 and the number is read at origin + 7.
            const std::uint64_t child = p.U32(r.origin + r.ends[0]);
            if (children.size() >= kMaxDictPages) break;
            // A page already seen (a damaged tree pointing back up) is not walked again.
            if (visited.insert(child).second) children.push_back(child);
        }
    }
    if (progress.finish) progress.finish();
    return children;
}

SysTablesReader::SysTablesReader(const std::atomic<int>& stop, LevelProgress progress)
    : m_stop(stop), m_progress(std::move(progress)) {}

bool SysTablesReader::Open(const std::string& path) {
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_stop) return false;
        if (m_file.Open(path)) return true;
        if (!std::filesystem::exists(path, ec)) return false;
        // The one-second wait is cut into 50 ms naps so that a stop is noticed quickly.
        for (int i = 0; i < 20 && !m_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<SysTablesEntry> SysTablesReader::Read(const std::string& path) {
    std::vector<SysTablesEntry> out;
    // Cleared before opening, so after a failed open the accessors don't show the previous file's
    // pages.
    m_file.Close();
    m_pageCount = 0;
    m_visited.clear();
    m_leafPages.clear();
    m_levelPages.clear();
    if (!Open(path)) return out;
    m_pageCount = m_file.Size() / kDictPageSize;

    DictPage root;
    if (root.Load(m_file, kSysTablesRoot) && root.PageNumber() == kSysTablesRoot) {
        const std::uint32_t level = root.Level();
        m_visited.insert(kSysTablesRoot);
        if (level == 0) {
            m_leafPages = {kSysTablesRoot};
        } else if (level <= kMaxLevel) {
            // For a root at level 2, the first pass collects the level 1 pages and the second
            // moves those to m_levelPages and collects the leaves.
            for (std::uint32_t i = 0; i < level && !m_stop; ++i) {
                m_levelPages = i == 0 ? std::vector<std::uint64_t>{kSysTablesRoot} : m_leafPages;
                m_leafPages = CollectChildPages(m_file, m_levelPages, m_visited, m_stop, m_progress);
            }
        }
        // The leaves: NAME, DB_TRX_ID, DB_ROLL_PTR, ID, N_COLS, ... by their field end offsets.
        for (const std::uint64_t pageNo : m_leafPages) {
            if (m_stop) {
                m_leafPages.clear();
                break;
            }
            DictPage page;
            if (!page.Load(m_file, pageNo) || page.Level() != 0) continue;
            for (const DictRecord& r : page.Records(m_stop)) {
                if (r.ends.size() < 5) continue;
                const std::uint32_t nameLen = r.ends[0];
                // ID needs 8 bytes and N_COLS 4: with ends 7, 13, 20, 28, 32, ID is read at origin
                // + 20 and N_COLS at origin + 28.
                if (r.ends[3] < r.ends[2] + 8 || r.ends[4] < r.ends[3] + 4) continue;
                SysTablesEntry entry;
                entry.name = page.Bytes(r.origin, nameLen);
                // Without a zero byte find gives npos, and min then keeps the whole name.
                entry.name.resize(std::min(entry.name.size(), entry.name.find('\0')));  // text up to a zero byte
                entry.tableId = page.U64(r.origin + r.ends[2]);
                entry.nCols = page.U32(r.origin + r.ends[3]);
                entry.deleteMarked = r.deleted;
                out.push_back(std::move(entry));
            }
        }
    }
    m_file.Close();
    return out;
}

}  // namespace velquor

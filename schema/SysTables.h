// The table list of the InnoDB system tablespace (ibdata1): the records of the dictionary table SYS_TABLES,
// found by walking its clustered index from the root page 8 down to the leaves.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/File.h"

namespace velquor {

// One record of the InnoDB dictionary table SYS_TABLES as the system tablespace holds it.
struct SysTablesEntry {
    std::string name;           // database "/" table in MySQL's file-name encoding; internal tables have no "/"
    std::uint64_t tableId = 0;  // ID
    std::uint32_t nCols = 0;    // N_COLS as stored (the top bit flags the compact row format)
    bool deleteMarked = false;  // a dropped table whose record is not purged yet
};

// Reports the walk of one B-tree level: its page count first, then a step per page, then its end.
struct LevelProgress {
    std::function<void(std::uint64_t pages)> begin;
    std::function<void()> step;
    std::function<void()> finish;
};

// The child page numbers of every node-pointer record of one level's pages, in order. A page already in `visited`
// (a damaged tree pointing back up) is not taken again; the pages taken are added to it. At most kMaxDictPages;
// a page that cannot be read adds nothing; nothing when the stop flag is set.
std::vector<std::uint64_t> CollectChildPages(ReadOnlyFile& file, const std::vector<std::uint64_t>& level,
                                             std::set<std::uint64_t>& visited, const std::atomic<int>& stop,
                                             const LevelProgress& progress = {});

// Reads SYS_TABLES from a system tablespace, read-only.
class SysTablesReader {
public:
    explicit SysTablesReader(const std::atomic<int>& stop, LevelProgress progress = {});

    // Every record of SYS_TABLES in the file at path, in index order; none when the file does not open, its
    // page 8 is not the root or the tree is deeper than any dictionary's. A file that is there but does not
    // open yet is tried again, up to five times a second apart (the wait ends with the stop flag). The file is
    // closed again on return.
    std::vector<SysTablesEntry> Read(const std::string& path);

    // What the last Read walked: the file's page count, the last node-pointer level, the leaves and every page
    // taken.
    std::uint64_t PageCount() const { return m_pageCount; }
    const std::vector<std::uint64_t>& LevelPages() const { return m_levelPages; }
    const std::vector<std::uint64_t>& LeafPages() const { return m_leafPages; }
    const std::set<std::uint64_t>& VisitedPages() const { return m_visited; }

private:
    bool Open(const std::string& path);

    const std::atomic<int>& m_stop;
    LevelProgress m_progress;
    ReadOnlyFile m_file;
    std::uint64_t m_pageCount = 0;
    std::vector<std::uint64_t> m_levelPages;
    std::vector<std::uint64_t> m_leafPages;
    std::set<std::uint64_t> m_visited;
};

}  // namespace velquor

// The walk over one clustered index of an InnoDB tablespace that the dictionary reader uses: from the root
// page down the leftmost node pointers to the first leaf, then along the leaf chain, handing every live
// record to a step. Every page is checked (its own number, its kind, its index, its level), a page met twice
// ends the walk, and a damaged page or record is reported in one line; what was handed over before stays.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "schema/Dict80Format.h"

namespace velquor::dict80 {

class IndexWalk {
public:
    using Step = std::function<void(const Page&, std::uint32_t origin, const std::vector<Field>&)>;
    using Report = std::function<void(const std::string& what)>;

    // keyBytes: the length of the index's (fixed-length) key, which a node pointer holds before its child page.
    // upTo: how many of the layout's fields each record step needs.
    IndexWalk(ReadOnlyFile& file, const char* index, const Layout& layout, std::size_t upTo, std::uint32_t keyBytes,
              const std::atomic<int>& stop, Report report);

    void Run(std::uint32_t root, const Step& step);

    std::size_t leafLimit = 0;          // stop after this many leaf pages (0: walk the whole chain)
    std::vector<std::uint32_t> leaves;  // the leaf pages read, in chain order
    std::vector<std::uint32_t> inner;   // the node-pointer pages gone down through
    std::uint64_t position = 0;         // where the last page read begins in the file
    bool damaged = false;
    bool recordFaulted = false;  // a fault inside a page's records (not of the tree's pages)

    static constexpr std::uint32_t kMaxLevels = 16;
    static constexpr unsigned kMaxFaults = 20;

private:
    bool Read(std::uint32_t no, Page& page, std::string& why);
    bool Belongs(const Page& page, std::uint32_t level) const;
    bool Records(std::uint32_t no, const Page& page, const Step& step);
    void Fault(const std::string& what);
    bool RecordFault(const std::string& what);

    ReadOnlyFile& m_file;
    const char* m_index;
    const Layout& m_layout;
    std::size_t m_upTo;
    std::uint32_t m_keyBytes;
    const std::atomic<int>& m_stop;
    Report m_report;
    std::uint64_t m_indexId = 0;
    unsigned m_faults = 0;
};

// The root pages of every index of the tablespace, in page order: index pages without neighbours whose
// leaf-segment header names their own tablespace (only a root keeps its index's segment headers).
std::vector<std::uint32_t> FindIndexRoots(ReadOnlyFile& file, const std::atomic<int>& stop);

}  // namespace velquor::dict80

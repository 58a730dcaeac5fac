// The node-pointer walk of one level of a B-tree in the system tablespace: the child page numbers of every
// node-pointer record of the level's pages.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "redo/DictPage.h"

namespace velquor {

void EngineRedoPart::CollectChildPageNumbers() {
    auto& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    m_arrChildPages.clear();
    ThrottledProgress progress;
    progress.Begin(e, m_arrLevelPages.size());
    for (const std::uint64_t page : m_arrLevelPages) {
        if (app.m_bStop) {
            m_arrChildPages.clear();
            break;
        }
        progress.Step();
        DictPage p;
        if (!p.Load(e.m_hDictFile, page)) continue;  // a page that cannot be read adds nothing
        for (const DictRecord& r : p.Records(app.m_bStop)) {
            if (r.ends.empty()) continue;
            const std::uint64_t child = p.U32(r.origin + r.ends[0]);
            if (m_arrChildPages.size() >= kMaxDictPages) break;
            // A page already seen (a damaged tree pointing back up) is not walked again.
            if (m_setVisitedDictPages.insert(child).second) m_arrChildPages.push_back(child);
        }
    }
    progress.Finish();
}

}  // namespace velquor

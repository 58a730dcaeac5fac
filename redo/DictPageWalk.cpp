// The node-pointer walk of one level of a B-tree in the system tablespace: the child page numbers of every
// node-pointer record of the level's pages (read by schema/SysTables).
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "schema/SysTables.h"

namespace velquor {

void EngineRedoPart::CollectChildPageNumbers() {
    auto& e = SelfOf(this);
    ThrottledProgress progress;
    m_arrChildPages = CollectChildPages(e.m_hDictFile, m_arrLevelPages, m_setVisitedDictPages, TheApp().m_bStop,
                                        LevelProgress{[&](std::uint64_t pages) { progress.Begin(e, pages); },
                                                      [&] { progress.Step(); }, [&] { progress.Finish(); }});
}

}  // namespace velquor

// The replay of one general-log table's statements in log order, as the per-table pass replays them while
// browsing (what its connection rolled back changing no rows), for the tests that compare the rows it gives
// with the rows a server kept.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GenlogStatement.h"

namespace velquor::test {

// Replays table `index` of the scanned general log (under `columns`, when given, in place of the columns the
// scan found) and hands `rows` the engine while the replay's rows are in hand; returns what `rows` returns.
// Each statement the replay did not apply adds "statement => why" to `problems`.
template <class RowsOf>
auto ReplayGeneralTable(CRecoveryEngine& e, int index, std::vector<std::string>& problems, RowsOf rows,
                        const std::vector<std::string>* columns = nullptr) {
    CVelquorApp& app = TheApp();
    GeneralLogInfo& t = *app.m_arrGeneralTables.at(static_cast<std::size_t>(index));
    e.m_pCurGenTable = &t;
    app.m_nCurTable = index;
    const RunRequest browse = RunRequest::Browse(LogKind::General);  // as the click on the table hands it
    e.GeneralLog().ReadGeneralTableInfo(index);
    e.ClearGeneralLogRows();
    if (columns) t.m_arrColumnNames = *columns;
    e.Binlog().m_arrRowColumnNames = t.m_arrColumnNames;
    EXPECT_TRUE(PassOpenGeneralLog(e));
    PassStartReplay(e, browse, false, PassGeneralServerVersion(e));
    for (std::size_t s = 0; s < t.m_arrStatementOffsets.size(); ++s) {
        std::string raw;
        const std::string text =
            PassReadGeneralStatement(e, t.m_arrStatementOffsets[s], t.m_arrStatementSizes.at(s), &raw);
        const std::string time = s < t.m_arrStatementTimes.size() ? t.m_arrStatementTimes[s] : std::string();
        PassReplay(e, browse, EnginePassPart::PassLoggedBytes(text, raw), genlog::StatementKindWord(text),
                            static_cast<int>(s), time);
        if (!e.Replay().m_strReplayProblem.empty()) problems.push_back(text + " => " + e.Replay().m_strReplayProblem);
    }
    auto out = rows(e);
    e.Replay().ResetReplayState(browse);
    e.m_fileLog.Close();
    return out;
}

}  // namespace velquor::test

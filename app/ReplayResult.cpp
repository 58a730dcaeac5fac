// The replayer's result of one statement as the passes take it (see ReplayResult.h).
#include "app/ReplayResult.h"

#include "replay/StatementReplayer.h"

namespace velquor {

ReplayResult ReplayResultOf(replay::StatementRows&& rows) {
    ReplayResult out;
    out.values = std::move(rows.values);
    out.newValues = std::move(rows.newValues);
    out.nulls = std::move(rows.nulls);
    out.newNulls = std::move(rows.newNulls);
    out.rowCounts = std::move(rows.rowCounts);
    out.problem = std::move(rows.problem);
    out.cannotTell = rows.cannotTell;
    out.uncertain = std::move(rows.uncertain);
    return out;
}

}  // namespace velquor

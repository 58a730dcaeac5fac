// What the replay of one logged statement gave, handed back to the pass that asked for it: the rows it wrote,
// removed or changed, and why it was not applied or why its rows may not be the server's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

namespace replay {
struct StatementRows;
}

struct ReplayResult {
    // The rows inserted, deleted or changed (their values before the change), row after row, one value per
    // column, NULL as the text NULL; `newValues` the changed rows' new images.
    std::vector<std::string> values;
    std::vector<std::string> newValues;
    // One flag per value above: 1 where the value is NULL (a text 'NULL' is 0).
    std::vector<std::uint8_t> nulls;
    std::vector<std::uint8_t> newNulls;
    // One 1 per inserted tuple, or one entry with the number of rows a DELETE or UPDATE matched.
    std::vector<int> rowCounts;
    // Why it was not applied ("" when it was, or changes no rows).
    std::string problem;
    // The problem is the replay's own: the server may have run it, its rows are not known.
    bool cannotTell = false;
    // Why its rows may not be the server's though it was replayed ("" when nothing is known against them).
    std::string uncertain;

    bool Applied() const { return problem.empty(); }
};

// What the statement replayer returned for one statement, its rows moved out of it.
ReplayResult ReplayResultOf(replay::StatementRows&& rows);

}  // namespace velquor

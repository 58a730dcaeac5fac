// Why the rows of a logged statement may not be the ones the replay of the log gives: the codes the scan marks
// statements with (kept in the working store), each with the words the log pane, the record list and the Data
// View say it in.
#pragma once
#include <string>
#include <string_view>

namespace velquor::genlog {

namespace mark {
inline constexpr std::string_view kLoad = "load";        // LOAD DATA: rows from a file
inline constexpr std::string_view kCall = "call";        // CALL: a stored procedure's changes
inline constexpr std::string_view kTrigger = "trigger";  // a trigger of the table ran with it
inline constexpr std::string_view kCascade = "cascade";  // a foreign key passed its change on to another table
inline constexpr std::string_view kChanged = "changed";  // a trigger or foreign key changed the table's rows before it
inline constexpr std::string_view kTime = "time";        // its session set its own time: NOW() is not the entry's
inline constexpr std::string_view kDatabase = "database";  // its session chose its database before the log began
}  // namespace mark

// The reason in words ("" for a code this version does not know).
inline std::string MarkReason(std::string_view code) {
    if (code == mark::kLoad) return "LOAD DATA reads its rows from a file the log does not hold";
    if (code == mark::kCall) return "CALL runs a stored procedure, whose changes the log does not hold";
    if (code == mark::kTrigger) return "a trigger of the table ran with it; what the trigger changed is not in the log";
    if (code == mark::kCascade) return "a foreign key passed the change on to rows of another table";
    if (code == mark::kChanged)
        return "a trigger or foreign key of another table changed this table's rows before it, out of the log's sight";
    if (code == mark::kTime) return "its session set its own time (SET timestamp or time_zone): NOW() is not the entry's time";
    if (code == mark::kDatabase)
        return "its session chose its database before the log began: the database it is listed under is inferred "
               "(the session's later USE, or the only database with a table of the name)";
    return {};
}

// True when the statement's own rows cannot be told (else it is replayed, and its rows may differ).
inline bool MarkStopsReplay(std::string_view code) { return code == mark::kLoad || code == mark::kCall; }

}  // namespace velquor::genlog

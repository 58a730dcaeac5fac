// The replay of logged statements against the rows of their tables, for the two halves whose changes a log
// holds only as SQL text (a binary log in STATEMENT format, the general query log).
//
// A StatementReplayer keeps, per half, a TableReplayer of the current table and the mark of the row list its
// rows were kept beside: when the owner's row list was emptied or changed, the replay of that half starts
// afresh from the table's definition and the rows the list holds. Each call takes the statement and the
// current tables and returns what the statement did, laid out by the columns the passes show; it writes
// nothing of its owner.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "replay/SqlValues.h"
#include "replay/TableReplay.h"
#include "schema/SqlDefinition.h"

namespace velquor {

class ReadOnlyFile;
struct BinColumnInfo;
struct BinLogInfo;
struct GeneralLogInfo;

namespace replay {

// The ENUM or SET members of a column of a general-log table (empty when none are known).
using MembersFn = std::function<std::vector<std::string>(const GeneralLogInfo& table, const std::string& column)>;

// The current table of each half as the owner holds it, and what else the replay's definition of it reads.
struct ReplaySource {
    const BinLogInfo* binTable = nullptr;
    const GeneralLogInfo* genTable = nullptr;
    MembersFn members;
    const std::string* serverVersion = nullptr;                 // of the log's server: "8.0", "10.6", ...
    // The names a binary-log table without columns is given: those of the rows event decoded last.
    const std::vector<std::string>* rowColumnNames = nullptr;
};

// The owner's row list of a half: its first and last node tell whether it was emptied or changed since the
// replay last saw it, and the walk gives each node's row values (taken when the replay starts afresh).
struct RowListView {
    const void* head = nullptr;
    const void* tail = nullptr;
    std::function<void(const std::function<void(const std::vector<std::string>&)>&)> forEachNode;
};

// One statement to replay.
struct LoggedStatement {
    bool binlogHalf = false;
    std::string_view statement;  // the logged text as the caller has it (the caller keeps it while Replay runs)
    std::string kind;        // its first word, any case
    int statementIndex = -1; // in the table's event (binary log) or statement (general log) lists
    std::string time;        // the text NOW() and CURRENT_TIMESTAMP stand for
    ReadOnlyFile* log = nullptr;  // the log the statement is read again from when it is open on it
    bool recordPass = false;      // the binary log's single-record pass (replays up to the statement)
    std::int64_t autoIncrement = 0;  // the last auto-increment value the owner knows
    const std::atomic<int>* stop = nullptr;
    // Its transaction was rolled back: it changes no row, but an INSERT uses up the auto-increment values it took
    bool rolledBack = false;
    AutoIncrementStep step;  // its session's auto_increment_increment and _offset
    std::string mark;        // what the scan marked it with (genlog/StatementMarks.h), or ""
    bool strict = true;      // its sql_mode is strict (else values the column cannot hold are stored clipped)
    // A binary log's statement: what the log holds beside it (EncodeContext's text: user variables, RAND()'s
    // seeds, INSERT_ID, its time, a LOAD DATA's file), "" when nothing
    std::string_view context;
};

// What one statement did. Values are laid out by the shown columns, NULL as the text NULL with its flag 1.
struct StatementRows {
    // a kind the replay applies (CREATE, INSERT, REPLACE, DELETE, UPDATE, ALTER, TRUNCATE, DROP, RENAME, and
    // LOAD DATA, which it says it cannot)
    bool applies = false;
    bool update = false;
    std::vector<std::string> values;       // rows inserted, deleted, or changed (their previous values)
    std::vector<std::string> newValues;    // the new images of the changed rows
    std::vector<std::uint8_t> nulls;
    std::vector<std::uint8_t> newNulls;
    std::vector<int> rowCounts;            // one 1 per inserted tuple, or the rows a DELETE or UPDATE matched
    std::size_t furtherTuples = 0;         // tuples of an INSERT after its first
    // The statement counts as a node of the owner's row list (the rows it wrote live in the replay, which
    // tells the list's nodes apart by their number)
    bool addNode = false;
    std::string problem;                   // why it was not applied ("" when it was)
    // The problem is the replay's, not the server's: the server may well have run it (a function, a subquery,
    // LOAD DATA, several tables), so its rows and those of the table's later statements are not known
    bool cannotTell = false;
    // Why the rows it gives may not be the server's though it was replayed (a trigger ran with it, a statement
    // before it could not be replayed, ...); "" when nothing is known against them
    std::string uncertain;
    // For the log pane: what was not applied, named by table, kind and time ("" when it was applied)
    std::string refusalLine;
    std::int64_t autoIncrement = 0;        // the last auto-increment value given after it
};

class StatementReplayer {
public:
    StatementReplayer() = default;

    // Where the tables' rows are kept: scratch files in `folder` (empty: the process's private folder), from the
    // next table the replay starts on. `failed` is told once per table when one of them cannot be written or
    // read: its rows are then not known, and each later statement of the table is refused with the reason.
    void SetScratch(std::filesystem::path folder, std::function<void(const std::string&)> failed = {});

    // Replays one statement on its half; `list` is the half's row list before the statement. When the
    // result asks for a node, the owner appends it and then tells the new list through ListChanged.
    StatementRows Replay(const LoggedStatement& in, const ReplaySource& source, const RowListView& list);
    // The owner's row list of a half after it took a statement's result.
    void ListChanged(bool binlogHalf, const void* head, const void* tail);

    // The rows the half holds now (deleted and replaced rows left out), laid out by the shown columns; none
    // when the list was emptied since.
    std::vector<std::vector<Cell>> CurrentCells(bool binlogHalf, const ReplaySource& source,
                                                const RowListView& list) const;

    // The file-save rows of the last UPDATE's previous values (see the engine's BuildPreviousValueRows).
    std::vector<std::vector<std::string>> PreviousValueRows(const std::string& time) const;

    // Forgets both halves' rows and returns the run's log lines of rows of a row list it could not take (each
    // statement not applied comes with its own line in its result).
    std::vector<std::string> Reset();

private:
    struct Half {
        TableReplayer table;
        bool defined = false;
        bool dropped = false;   // a DROP TABLE of the list ended the table
        std::string taint;      // why the rows are not all known since a statement the replay could not follow
        std::size_t nodes = 0;  // nodes of the row list
        bool storeReported = false;  // its scratch files' failure was told
        const void* head = nullptr;
        const void* tail = nullptr;
        bool Kept(const RowListView& list) const { return defined && list.head == head && list.tail == tail; }
    };
    Half m_bin, m_gen;
    std::filesystem::path m_scratch;
    std::function<void(const std::string&)> m_scratchFailed;
    // The last UPDATE's previous values and table, for the previous-value rows of a file save
    std::vector<std::vector<Cell>> m_lastPrevious;
    std::vector<std::string> m_lastColumns;
    std::string m_lastTable;
    // Statements (and rows of a row list) not applied in this run, by table and reason, in the order first met
    std::vector<std::pair<std::string, int>> m_refusals;
    void NoteRefusal(const std::string& what);
};

// Why the replay cannot apply an INSERT, REPLACE, UPDATE or DELETE text at all (a function, a subquery, several
// tables, ...: what its parser refuses), or "" when it can read it; other statements give "".
std::string WhyNotReplayable(std::string_view statement);

// The value normaliser: a logged value (without its quotes) in the form the server stores and returns for the
// column's type. The text NULL, and a value the column cannot hold, come back unchanged.
std::string NormaliseBinlogValue(const BinColumnInfo& column, const std::string& value);
// `length`: the text inside the type's parentheses ("10,2", "10" or "").
std::string NormaliseGeneralLogValue(const std::string& type, const std::string& length, const std::string& value);
// For column `index` of a general-log table; an index out of the table's columns leaves the value as it is.
std::string NormaliseGeneralLogColumnValue(const GeneralLogInfo& table, int index, const MembersFn& members,
                                           const std::string& value);

// The ENUM or SET members of a general-log column among the owner's member lists (nodes with m_strDatabase,
// m_strTable, m_strColumn, m_arrMembers, m_pNext): a table created again in the same log carries "_" and a
// number after its name, and its definition's lists may carry the name as created.
template <class Node>
std::vector<std::string> MembersOf(const Node* head, const std::string& database, const std::string& table,
                                   const std::string& column);

// The name a table created again in the same log was created with: "t" of "t_2" (the name itself otherwise).
std::string BareTableName(const std::string& table);

template <class Node>
std::vector<std::string> MembersOf(const Node* head, const std::string& database, const std::string& table,
                                   const std::string& column) {
    const std::string bare = BareTableName(table);
    const std::vector<std::string>* found = nullptr;
    for (const Node* n = head; n; n = n->m_pNext) {
        if (n->m_strDatabase != database || !EqualsNoCase(n->m_strColumn, column)) continue;
        if (n->m_strTable == table) return n->m_arrMembers;
        if (n->m_strTable == bare) found = &n->m_arrMembers;
    }
    return found ? *found : std::vector<std::string>();
}

}  // namespace replay
}  // namespace velquor

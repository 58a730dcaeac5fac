// The replay of one table's logged statements against the rows the earlier statements left. The replayer owns
// its rows and nothing else: it takes a parsed statement and returns what the statement did, so that nothing of
// one statement or run is left for the next one to read by mistake.
//
// Rows are kept in the order they were written, with one hash index per unique key (the PRIMARY KEY first), kept
// current on every insert, update and delete: duplicate keys (REPLACE, INSERT IGNORE, ON DUPLICATE KEY UPDATE, a
// failing INSERT) are found through them, and a condition `key = value` or `key IN (...)` on an integer key
// reads only the rows it names, so a long log replays in time linear in its statements.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay/SqlStatement.h"
#include "replay/SqlValues.h"
#include "schema/SqlDefinition.h"

namespace velquor::replay {

using sql::AlterStep;
using sql::TableDefinition;

using CellRow = std::vector<Cell>;

// What one statement did. `previous` and `newImages` pair up: the rows an UPDATE (or ON DUPLICATE KEY UPDATE)
// changed, before and after. `removed`: rows a DELETE removed or a REPLACE overwrote. `counts`: one entry of 1
// per tuple an INSERT wrote, or one entry with the rows a DELETE or UPDATE matched. `problem`: why the statement
// was not applied ("" when it was); the rows are then as they were.
struct ReplayOutcome {
    std::vector<CellRow> inserted;
    std::vector<CellRow> removed;
    std::vector<CellRow> previous;
    std::vector<CellRow> newImages;
    std::vector<int> counts;
    std::string problem;
};

class TableReplayer {
public:
    // Starts afresh on a definition (no rows, the auto-increment counter where the definition starts it).
    void Define(TableDefinition definition);
    const TableDefinition& Definition() const { return m_def; }

    // Applies an INSERT (REPLACE), UPDATE or DELETE. `now` is the statement's time ("YYYY-MM-DD HH:MM:SS", or
    // "" when unknown); `hideFromTag`: rows written with a tag at or above it are not seen (a caller that replays
    // up to one statement of a list hides the rows of that statement and later ones); `stop` ends a long
    // statement early, leaving the rows as they were.
    ReplayOutcome Apply(const SqlStatement& statement, const std::string& now, std::size_t tag,
                        std::size_t hideFromTag = SIZE_MAX, const std::atomic<int>* stop = nullptr);
    // Applies ALTER TABLE steps: existing rows gain an added column's default and lose a dropped column.
    ReplayOutcome Alter(const std::vector<AlterStep>& steps);
    // Puts a row in as it stands (rows known from elsewhere). A row whose unique key a row already holds is
    // refused, as the server refuses such an INSERT: the reason comes back ("" when the row was taken).
    std::string Load(CellRow row, std::size_t tag);

    // The rows there now, in the order they were written.
    std::vector<CellRow> Rows() const;
    std::int64_t AutoIncrement() const { return m_autoIncrement; }
    void SetAutoIncrement(std::int64_t v) { m_autoIncrement = v; }

private:
    struct Slot {
        CellRow cells;
        std::size_t tag = 0;
        bool live = true;
    };
    TableDefinition m_def;
    std::vector<TypeFamily> m_families;  // of m_def's columns, resolved once per definition
    std::vector<TextRule> m_rules;       // how their texts compare, resolved once per definition
    std::vector<Slot> m_rows;
    std::size_t m_dead = 0;
    std::vector<std::unordered_map<std::string, std::size_t>> m_index;  // per unique key: key text -> slot
    std::int64_t m_autoIncrement = 0;

    bool KeyText(std::size_t key, const CellRow& row, std::string& out) const;
    void IndexAdd(std::size_t slot);
    void IndexRemove(std::size_t slot);
    void Reindex();
    void Compact();
    // The live slot that holds a row with the same value of some unique key as `row` (other than `self`), or
    // SIZE_MAX; `which` gets the key's number.
    std::size_t Conflict(const CellRow& row, std::size_t self, std::size_t* which = nullptr) const;
    std::size_t Append(CellRow row, std::size_t tag);
    // The server's reason for refusing a row whose unique key `key` another row holds.
    std::string DuplicateReason(std::size_t key, const CellRow& row) const;

    ReplayOutcome Insert(const SqlStatement& st, const std::string& now, std::size_t tag,
                         const std::atomic<int>* stop);
    ReplayOutcome Change(const SqlStatement& st, const std::string& now, std::size_t hideFromTag,
                         const std::atomic<int>* stop);
};

}  // namespace velquor::replay

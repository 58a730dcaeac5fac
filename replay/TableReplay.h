// The replay of one table's logged statements against the rows the earlier statements left. The replayer owns
// its rows and nothing else: it takes a parsed statement and returns what the statement did, so that nothing of
// one statement or run is left for the next one to read by mistake.
//
// Rows are kept in the order they were written, with one index per unique key (the PRIMARY KEY first), kept
// current on every insert, update and delete: duplicate keys (REPLACE, INSERT IGNORE, ON DUPLICATE KEY UPDATE, a
// failing INSERT) are found through them. A unique key of one integer column is kept in the order of its values,
// so a condition `key = value`, `key IN (...)`, `key BETWEEN a AND b`, `key < value` (and the other comparisons,
// and AND and OR of them) reads only the rows it names; a condition that gives every column of any other unique
// key (composite, text by its collation) a literal reads only the rows its index holds for them. A long log
// replays in time linear in its statements.
//
// The rows and the indexes live in scratch files of the folder SetScratchFolder names (the process's private
// folder by default; see replay/RowStore.h), so the memory a replay holds does not grow with its table. A
// scratch file that cannot be written or read leaves the replayer failed until its next Define: every statement
// is then refused with StoreError()'s reason, since the rows are no longer known.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay/RowStore.h"
#include "replay/SqlStatement.h"
#include "binlog/StatementContext.h"
#include "replay/SqlValues.h"
#include "schema/SqlDefinition.h"

namespace velquor::replay {

// What the binary log holds beside a statement, read by its scan
using binlog::DecodeContext;
using binlog::DoubleText;
using binlog::ServerRandom;
using binlog::StatementContext;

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

// The session's auto_increment_increment and auto_increment_offset a statement ran under (1 and 1 unless set).
struct AutoIncrementStep {
    std::int64_t increment = 1;
    std::int64_t offset = 1;
    // The value the counter gives after `last`: the next of offset, offset + increment, ... above it (an offset
    // above the increment counts as 1, as the server takes it)
    std::int64_t Next(std::int64_t last) const;
};

class TableReplayer {
public:
    TableReplayer();
    ~TableReplayer();
    TableReplayer(TableReplayer&&) noexcept;
    TableReplayer& operator=(TableReplayer&&) noexcept;

    // Where the rows' scratch files are made from the next Define on (empty: the process's private folder).
    void SetScratchFolder(std::filesystem::path folder) { m_folder = std::move(folder); }
    // Why the rows are no longer known ("" while the scratch files work).
    const std::string& StoreError() const { return m_storeError; }

    // Starts afresh on a definition (no rows, the auto-increment counter where the definition starts it).
    void Define(TableDefinition definition);
    const TableDefinition& Definition() const { return m_def; }

    // Applies an INSERT (REPLACE), UPDATE or DELETE. `now` is the statement's time ("YYYY-MM-DD HH:MM:SS", or
    // "" when unknown); `hideFromTag`: rows written with a tag at or above it are not seen (a caller that replays
    // up to one statement of a list hides the rows of that statement and later ones); `stop` ends a long
    // statement early, leaving the rows as they were.
    ReplayOutcome Apply(const SqlStatement& statement, const std::string& now, std::size_t tag,
                        std::size_t hideFromTag = SIZE_MAX, const std::atomic<int>* stop = nullptr,
                        AutoIncrementStep step = {});
    // The same for a statement the caller is done with: an INSERT's text values move into their cells instead of
    // being copied (a logged value can be as large as the server accepts).
    ReplayOutcome Apply(SqlStatement&& statement, const std::string& now, std::size_t tag,
                        std::size_t hideFromTag = SIZE_MAX, const std::atomic<int>* stop = nullptr,
                        AutoIncrementStep step = {});
    // A statement its transaction rolled back: its rows stay as they were, but an INSERT has used up the
    // auto-increment values it took (the server does not give them again).
    void ApplyRolledBack(const SqlStatement& statement, const std::string& now, AutoIncrementStep step = {});
    // Applies ALTER TABLE steps: existing rows gain an added column's default and lose a dropped column.
    ReplayOutcome Alter(const std::vector<AlterStep>& steps);
    // TRUNCATE TABLE (and DROP TABLE): every row goes (reported as removed), the counter starts again at 1.
    ReplayOutcome Truncate();
    // Puts a row in as it stands (rows known from elsewhere). A row whose unique key a row already holds is
    // refused, as the server refuses such an INSERT: the reason comes back ("" when the row was taken).
    std::string Load(CellRow row, std::size_t tag);

    // The rows there now, in the order they were written.
    std::vector<CellRow> Rows() const;
    std::int64_t AutoIncrement() const { return m_autoIncrement; }
    // How many stored rows UPDATE and DELETE conditions have been tested on since the replayer was made: a
    // statement that names its rows by a unique key reads only those.
    std::size_t RowsVisited() const { return m_rowsVisited; }
    void SetAutoIncrement(std::int64_t v) { m_autoIncrement = v; }
    // What the log holds beside the statements applied next (user variables, RAND()'s seeds, ...), or none:
    // the caller keeps it while it is set.
    void SetContext(const StatementContext* context) { m_context = context; }

private:
    TableDefinition m_def;
    std::vector<TypeFamily> m_families;  // of m_def's columns, resolved once per definition
    std::vector<TextRule> m_rules;       // how their texts compare, resolved once per definition
    std::filesystem::path m_folder;
    std::unique_ptr<RowStore> m_store;
    std::string m_storeError;
    // Per unique key: a key of one integer column keeps its rows in the order of their values (a condition on a
    // range of it reads only the rows in that range); other keys, and values of an integer key that are no
    // 64-bit integer, are found by the hash of their key text, checked against the row found (two texts of one
    // hash: the later one's slot in `collided`)
    struct KeyIndex {
        bool ordered = false;
        std::size_t column = 0;
        std::unique_ptr<KeyTree> values;
        std::unique_ptr<KeyTree> hashes;
        std::unordered_map<std::string, std::size_t> collided;
    };
    std::vector<KeyIndex> m_keys;
    bool OrderedValue(std::size_t key, const CellRow& row, std::int64_t& value) const;
    // The live slot that holds this key value, or SIZE_MAX.
    std::size_t FindKey(std::size_t key, const CellRow& probe) const;
    std::size_t FindText(std::size_t key, const std::string& text) const;
    // The slots a WHERE condition can select, in slot order: those of an integer key's values or range it names
    // (=, IN, <, <=, >, >=, BETWEEN, and AND and OR of them), and those of any unique key whose every column
    // the condition gives literals (`a = 1 AND b = 'x'`, `(a, b) IN ((1, 'x'), ...)`, `code IN ('x', 'y')`);
    // nullopt when it names none (every row is read).
    std::optional<std::vector<std::size_t>> Narrow(const SqlExpr& where, int depth = 0) const;
    // The slots the unique key found for literals that AND-joined conditions give all its columns (nullopt
    // when no key's columns are all given).
    std::optional<std::vector<std::size_t>> ProbeKeys(const std::vector<const SqlExpr*>& conjuncts) const;
    // The cell of column `column` a key probe for literal `v` holds: false when the key's text cannot tell
    // the rows equal to it (a text column against a number, a family compared by its value); `none`: no row
    // can equal it (NULL, a number the column cannot hold).
    bool ProbeCell(std::size_t column, const SqlExpr& v, Cell& out, bool& none) const;
    std::size_t m_rowsVisited = 0;
    std::int64_t m_autoIncrement = 0;
    const StatementContext* m_context = nullptr;

    bool KeyText(std::size_t key, const CellRow& row, std::string& out) const;
    void IndexAdd(std::size_t slot, const CellRow& row);
    void IndexRemove(std::size_t slot, const CellRow& row);
    void Reindex();
    void Compact();
    // A fresh store in the scratch folder (the rows gone); false, with StoreError() set, when it cannot be made.
    bool OpenStore(std::unique_ptr<RowStore>& store);
    // True (StoreError() set) once a scratch file has failed.
    bool StoreFailed();
    // The live slot that holds a row with the same value of some unique key as `row` (other than `self`), or
    // SIZE_MAX; `which` gets the key's number.
    std::size_t Conflict(const CellRow& row, std::size_t self, std::size_t* which = nullptr) const;
    std::size_t Append(const CellRow& row, std::size_t tag);
    // The server's reason for refusing a row whose unique key `key` another row holds.
    std::string DuplicateReason(std::size_t key, const CellRow& row) const;

    // `takeRows`: the statement's own tuples when the caller gives them up (their text values are moved out)
    ReplayOutcome Insert(const SqlStatement& st, const std::string& now, std::size_t tag,
                         const std::atomic<int>* stop, AutoIncrementStep step, bool rolledBack,
                         std::vector<std::vector<SqlExpr>>* takeRows = nullptr);
    // The tuples an INSERT ... SELECT over this table inserts, as literals in `filled` (the statement otherwise
    // as it is); false with the reason when the query cannot be answered from the rows held.
    bool SelectRows(const SqlStatement& st, const std::string& now, std::size_t hideFromTag,
                    const std::atomic<int>* stop, SqlStatement& filled, std::string& why);
    ReplayOutcome Dispatch(const SqlStatement& st, const std::string& now, std::size_t tag, std::size_t hideFromTag,
                           const std::atomic<int>* stop, AutoIncrementStep step,
                           std::vector<std::vector<SqlExpr>>* takeRows);
    ReplayOutcome Change(const SqlStatement& st, const std::string& now, std::size_t hideFromTag,
                         const std::atomic<int>* stop);
};

}  // namespace velquor::replay

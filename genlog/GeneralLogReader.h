// The general-log reader: the scan that cuts the log into entries and sorts its statements, and the working
// store it writes each kept statement's place to.
//
// The scan keeps the current database of every connection, sorts the CREATE TABLE, INSERT, DELETE and UPDATE
// statements by database and table, keeps every other statement as an Other Transaction, follows each
// connection's transactions, and appends each kept statement's place in the log (offset, length, time, kind,
// database, table) to the working store. The table list is read back from the store at the end of the scan;
// a table's statements are read back from it when the table is saved.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "genlog/GeneralLogInfo.h"
#include "genlog/GenlogStatement.h"
#include "platform/File.h"
#include "schema/SqlDefinition.h"

namespace velquor {

struct TableInfo;

namespace genlog {

using LogFn = std::function<void(const std::string&)>;

// The columns of a table as the working store keeps them, one entry per column in definition order.
struct StoredColumns {
    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<std::string> lengths;   // as a .frm gives them: "10,2", "19" for a DATETIME, ...
    std::vector<std::string> nulls;     // "NULL" or "NOT NULL"
    std::vector<int> autoIncrement;     // 1 for the auto-increment column
    std::vector<std::string> attrs;     // ColumnAttrText's words (may be shorter: not said)
    std::vector<std::string> defaults;  // as ColumnInfo::m_strDefault (may be shorter)
    std::vector<std::uint8_t> defaultKinds;  // FrmDefaultKind (may be shorter)
    std::vector<std::vector<int>> uniqueKeys;  // column positions, the PRIMARY KEY first when there is one
    bool hasPrimaryKey = false;
};

// The ENUM or SET members of one column (empty for a column of another type).
struct MemberList {
    std::string column;
    std::vector<std::string> members;
};

// A column's attributes beyond its type, size, nullability and default, as words separated by blanks:
// "unsigned", "zerofill" (as a .frm's attribute text gives them), "collate=NAME" or "charset=NAME", and
// "on_update_now" (ON UPDATE CURRENT_TIMESTAMP).
inline constexpr std::string_view kAttrCollate = "collate=";
inline constexpr std::string_view kAttrCharset = "charset=";
inline constexpr std::string_view kAttrOnUpdateNow = "on_update_now";
std::string ColumnAttrText(const sql::ColumnDefinition& c);
struct ColumnAttrs {
    bool isUnsigned = false, zerofill = false, onUpdateNow = false;
    std::string collation, charset;  // in lower case, "" when not said
};
// The attributes an attribute text says (words it does not know are passed over).
ColumnAttrs ReadColumnAttrs(std::string_view text);

// The columns a CREATE TABLE (or an ALTERed) definition gives, with one member list per column.
StoredColumns ColumnsOfDefinition(const sql::TableDefinition& d, std::vector<MemberList>& members);
// The columns of a table of a MySQL 8 data dictionary (names, types, sizes, nullability, auto-increment).
StoredColumns ColumnsOfDictTable(const TableInfo& t);

// The working store: one record per kept statement, laid end to end, and an index of the records' start
// offsets. A failed write is said once and keeps nothing more.
class GeneralLogStore {
public:
    explicit GeneralLogStore(LogFn log) : m_log(std::move(log)) {}

    bool Create(const std::string& storePath, const std::string& indexPath);
    void Close();
    // A CREATE or ALTER record with `columns`, or a DML record (no columns) whose command is "insert",
    // "delete" or "update".
    // Commands: "CREATE" (a table made by the log), "define" (the columns of a table the log names without
    // making it: no statement of its own), "alter", "insert", "delete", "update", "load", "exists" (a CREATE TABLE
    // of a table that stands), "drop", "trunc", and "rename" (AppendRename, with the table's new name).
    void Append(const std::string& database, const std::string& table, const std::string& command,
                const std::string& time, std::uint64_t offset, std::int32_t length, const StoredColumns* columns);
    void AppendRename(const std::string& database, const std::string& table, const std::string& time,
                      std::uint64_t offset, std::int32_t length, const std::string& newDatabase,
                      const std::string& newTable);
    // "mark": the table's statement at this offset has rows the log does not hold all of, for the reason a
    // code of genlog/StatementMarks.h gives; "taint": the table's rows were changed there out of the log's sight,
    // so its later statements meet rows the replay cannot tell. Neither is a statement of its own.
    void AppendMark(const std::string& database, const std::string& table, const std::string& command,
                    const std::string& code, const std::string& time, std::uint64_t offset, std::int32_t length);

    // Adds the tables the store holds to `tables` (an ALTER record's columns replace those of its table, a
    // RENAME gives it its new name); returns the last table added, or null.
    static GeneralLogInfo* ReadTableList(const std::string& storePath, const std::string& indexPath,
                                         std::vector<std::unique_ptr<GeneralLogInfo>>& tables);
    // The session's auto-increment step of the statement at a log offset ({1, 1} when it set none).
    using StepFn = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint64_t)>;
    // Empties the statement lists of every table and fills those of `tables[index]` from the store.
    static void ReadStatements(const std::string& storePath, const std::string& indexPath,
                               std::vector<std::unique_ptr<GeneralLogInfo>>& tables, int index,
                               const std::function<bool(std::uint64_t)>& rolledBack, const StepFn& step = StepFn());
    // The statements handed to the store that it could not keep (after a failed write or once it was full).
    int NotKept() const { return m_nNotKept; }

private:
    void Put(const std::string& database, const std::string& table, const std::string& command,
             const std::string& time, std::uint64_t offset, std::int32_t length, const StoredColumns* columns,
             const std::string& trailer);

    LogFn m_log;
    OutputFile m_out;       // the store while the scan writes it
    OutputFile m_indexOut;  // its index while the scan writes it
    bool m_failed = false;  // a write failed or the store is full: nothing more is kept
    int m_nNotKept = 0;
};

// A table's statements read back from the working store one at a time, in log order, through the files' small
// buffers: what a pass holds does not grow with the table's statement count. Marks, rolled-back flags and
// auto-increment steps come with each statement. A store cut short or damaged (an index entry past its end, a
// record that cannot be read, an index that ends before the store does) ends the walk there, and Problem() says
// so in one line; everything before the fault is given.
class StatementCursor {
public:
    using RolledBackFn = std::function<bool(std::uint64_t)>;
    StatementCursor(std::string storePath, std::string indexPath, const GeneralLogInfo& table,
                    RolledBackFn rolledBack = {}, GeneralLogStore::StepFn step = {});
    StatementCursor(const StatementCursor&) = delete;
    StatementCursor& operator=(const StatementCursor&) = delete;
    StatementCursor(StatementCursor&&) = default;

    // The table's next statement; false at the end of the store or at a fault.
    bool Next(GeneralStatementEntry& out);
    // The table's statement with this index (walking on from where the cursor is, or again from the store's
    // start when it lies behind); false when the table has no such statement.
    bool Seek(std::uint32_t index, GeneralStatementEntry& out);
    // Back to the table's first statement.
    void Rewind();
    // The line that says why the walk ended before the store's end ("" when it read the store whole).
    std::string Problem() const;
    // The records the store holds (of every table) and how many of them the walk has passed: a pass's
    // progress, which costs no second walk.
    std::uint64_t StoreRecords() const { return m_records; }
    std::uint64_t RecordsWalked() const { return m_walked; }

private:
    bool Open();
    void Damaged(std::uint64_t at);

    std::string m_storePath, m_indexPath;
    std::string m_database, m_table;  // the name the table's records carry
    std::string m_shownName;          // the name it is listed with, for the problem line
    RolledBackFn m_rolledBack;
    GeneralLogStore::StepFn m_step;
    ReadOnlyFile m_store{16 * 1024};
    ReadOnlyFile m_index{4 * 1024};
    bool m_ended = false;
    std::uint64_t m_records = 0;
    std::uint64_t m_walked = 0;
    std::uint32_t m_nextIndex = 0;
    bool m_hasLast = false;
    std::uint64_t m_lastOffset = 0;  // of the statement given last (an ALTER ... RENAME leaves two records)
    std::vector<std::pair<std::uint64_t, std::string>> m_marked;  // marks waiting for their statement
    std::string m_tainted;                                        // a taint waiting for the next statement
    std::uint64_t m_lastEnd = 0;      // where the store's last record ends
    std::uint64_t m_damaged = 0;      // records that could not be read
    std::uint64_t m_firstDamaged = 0;  // the store offset of the first of them
    std::string m_problem;  // the store could not be opened
};

// What the scan asks of its owner.
struct ScanHooks {
    LogFn log;                                                   // a log pane line
    std::function<void(const std::string& sizeText, int steps)> begin;  // the log is open: its size
    std::function<void()> step;                                  // one more of `steps`
    // The data folder's definition of a table whose CREATE TABLE text cannot be read (a .frm file, or the
    // dictionary of a MySQL 8 folder); its member lists go to the owner's lists under the name `stored`.
    std::function<StoredColumns(const std::string& database, const std::string& table, const std::string& stored)>
        folderDefinition;
    // A member list of a table the log defines, under the name it is stored with.
    std::function<void(const std::string& database, const std::string& table, const MemberList& list)> memberList;
    // The data folder's databases that have a table of this name (a .frm file, or the dictionary's tables).
    std::function<std::vector<std::string>(const std::string& table)> databasesWithTable;
};

// The database a table is listed under when its statement came from a session that chose its database before
// the log began and nothing tells which one it was.
inline constexpr std::string_view kUnknownDatabase = "(database unknown)";

// What a scan counted.
struct ScanCounts {
    int creates = 0;
    int others = 0;
    int inserts = 0;
    int deletes = 0;
    int updates = 0;
    // What the scan passed over, each said in the log: statements its store could not keep, statements whose
    // quoted text stayed open (cut where the next entry seems to begin, so they may not be what ran), and the log
    // when it could not be opened.
    int notKept = 0;
    int quotesLeftOpen = 0;
    // Statements cut where the next entry seems to begin that hold bytes that are no text (the log is damaged
    // inside them; counted here, not as quotes left open); and entries whose start was damaged, read from their
    // connection id on with the time of the entry before them (nothing of their statement is lost, so they are
    // not passed over)
    int damagedStatements = 0;
    int damagedEntries = 0;
    int logsNotRead = 0;
    // Statements of sessions that chose their database before the log began (their USE is not in it): those
    // whose database was taken from the session's later USE or Init DB, from the only database that has a
    // table of the name, and those listed under kUnknownDatabase
    int earlyByLaterUse = 0;
    int earlyByOnlyDatabase = 0;
    int earlyUnknown = 0;
};

class GeneralLogReader {
public:
    explicit GeneralLogReader(ScanHooks hooks);

    // Forgets what an earlier scan found (its tables, definitions, counts and Other Transactions).
    void Restart();
    // Reads the log at `logPath` into the store at the two paths (made anew); `stop` ends it where it is.
    // A log that holds statements of sessions that began before it (a log switched on mid-session or rotated)
    // is read twice: the first reading learns what tells their databases (the sessions' later USE, the
    // databases the log names its tables in), the second keeps the statements.
    void Scan(const std::string& logPath, const std::string& storePath, const std::string& indexPath,
              const std::atomic<int>& stop);
    // The tables and definitions a scan followed are needed only while it runs.
    void ForgetTables();

    // One statement of a Query entry of connection `connection`: `text` is (at least the start of) the
    // statement, `offset` and `length` its extent in the log, `time` its entry time text, `currentDatabase`
    // the connection's current database (a USE changes it).
    void Classify(const std::string& text, std::uint64_t offset, std::int32_t length, const std::string& time,
                  std::string& currentDatabase, std::uint64_t connection);
    // A connection ended (its open transaction rolled back when `rolledBack`).
    void EndConnection(std::uint64_t connection, bool rolledBack);
    // True when the statement at this offset of the log was rolled back by its connection.
    bool IsRolledBack(std::uint64_t offset) const;
    // The auto_increment_increment and auto_increment_offset the statement at this offset ran under.
    std::pair<std::uint32_t, std::uint32_t> AutoIncrementStepOf(std::uint64_t offset) const;
    // Whether the statement at this offset ran under a strict sql_mode (STRICT_TRANS_TABLES, STRICT_ALL_TABLES,
    // TRADITIONAL): its session's SET sql_mode, else the default of the server version the log's first header
    // names (MySQL 5.7 and later, MariaDB 10.2 and later; not MySQL 5.6 and older, MariaDB 10.0 and 10.1). A
    // server that is not strict stores a value out of a column's range clipped, with a warning.
    bool StrictAt(std::uint64_t offset) const;
    // The default of a server version ("5.6", "10.11"); strict when the version is not known.
    static bool StrictByDefault(const std::string& majorMinor);

    GeneralLogStore& Store() { return m_store; }
    const ScanCounts& Counts() const { return m_counts; }
    // The Other Transaction of the scan, when it kept any statement as one.
    std::unique_ptr<OtherTransactionGeneral> TakeOthers() { return std::move(m_others); }
    // The major.minor version of the log's last header ("" when it had none).
    const std::string& ServerVersion() const { return m_serverVersion; }
    // The log the last scan that made its store read, which later passes reopen.
    const std::string& LogPath() const { return m_logPath; }

private:
    void ScanOnce(ReadOnlyFile& log, const std::string& path, const std::string& storePath,
                  const std::string& indexPath, const std::atomic<int>& stop);
    // The database of an unqualified table name of a statement of a session that began before the log
    // ("" in the first reading); `how` says how it was found.
    enum class EarlyHow { None, LaterUse, OnlyDatabase, Unknown };
    std::string EarlyDatabase(const std::string& table, EarlyHow& how);
    void EarlyLaterDatabase(std::uint64_t connection, const std::string& database);
    struct Transaction {
        bool m_bExplicit = false;       // BEGIN or START TRANSACTION
        bool m_bAutocommitOff = false;  // SET autocommit=0
        std::vector<std::uint64_t> m_arrOffsets;  // the changing statements of the open transaction
        // SAVEPOINT name: how many of m_arrOffsets came before it (names in lower case, in the order set)
        std::vector<std::pair<std::string, std::size_t>> m_arrSavepoints;
    };
    // One table of the log: the statements of one CREATE TABLE's table (or, for a table the log never
    // creates, of the name before its first CREATE), under the name its store records carry whatever RENAMEs
    // and ALTERs do to it later.
    struct KnownTable {
        std::string storeDatabase, storeName;
        bool defined = false;          // `definition` holds the log's own definition, as its ALTERs left it
        sql::TableDefinition definition;
        bool created = false;          // made by a CREATE TABLE of the log (else by the first statement naming it)
        bool transactional = true;     // its engine takes changes back on ROLLBACK
        bool dropped = false;
        // Its triggers: the event (insert, update, delete) and the tables their bodies change
        struct Trigger {
            std::string name;
            std::string event;
            std::vector<TableName> changes;
        };
        std::vector<Trigger> triggers;
        std::string nameKey;  // the name it stands under now
    };
    // The tables whose foreign keys pass changes of a parent on (CASCADE, SET NULL, SET DEFAULT): by the parent's
    // name as the child's definition names it, the child and whether DELETE, UPDATE passes it on
    struct ChildKey {
        int child = 0;
        bool onDelete = false, onUpdate = false;
    };
    std::unordered_map<std::string, std::vector<ChildKey>> m_childrenOf;
    // Marks a statement of a table (the store's "mark" record before it) and the tables whose later rows it
    // changed out of the log's sight ("taint" records); reasons are codes (StatementMarks.h)
    void MarkChanges(const std::vector<int>& targets, StatementKind kind, const std::string& time, std::uint64_t offset,
                     std::int32_t length, std::uint64_t connection);
    void KeepOther(std::uint64_t offset, std::int32_t length, const std::string& time);
    std::string WholeText(const std::string& text, std::uint64_t offset, std::int32_t length) const;
    static std::string NameKey(const std::string& database, const std::string& table);
    // The table a name stands for now (a dropped one too), or -1.
    int TableOf(const std::string& database, const std::string& table) const;
    // A name no table's store records carry yet: the name itself, else name_2, name_3, ...
    std::string FreeStoreName(const std::string& database, const std::string& table, int from) const;
    // A table the log names without creating it first: the data folder's definition, if it has one.
    int NamedTable(const std::string& database, const std::string& table, const std::string& time,
                   std::uint64_t offset, std::int32_t length);
    void ClassifyCreate(const StatementTarget& t, const std::string& text, std::uint64_t offset, std::int32_t length,
                        const std::string& time, const std::string& database);
    void ClassifyAlter(const StatementTarget& t, const std::string& text, std::uint64_t offset, std::int32_t length,
                       const std::string& time, const std::string& database);
    void Rename(int table, const std::string& database, const std::string& name, const std::string& time,
                std::uint64_t offset, std::int32_t length);
    // `transactional`: the statement changes rows of a table that takes them back when its transaction is rolled
    // back (InnoDB); rows of MyISAM, MEMORY, Aria, ... tables stay whatever becomes of the transaction.
    void FollowTransaction(const std::string& text, std::uint64_t offset, std::uint64_t connection, StatementKind kind,
                           bool transactional);
    void PutMembers(const std::string& database, const std::string& table, const std::vector<MemberList>& lists);

    ScanHooks m_hooks;
    GeneralLogStore m_store;
    ScanCounts m_counts;
    std::unique_ptr<OtherTransactionGeneral> m_others;
    // The scan's tables in the order they were made, the name each stands for now ("database.table" in lower
    // case), the CREATE TABLEs of each name and the store names taken
    std::vector<KnownTable> m_tables;
    std::unordered_map<std::string, int> m_tableOfName;
    std::unordered_map<std::string, int> m_createsOfName;
    std::unordered_map<std::string, int> m_storeNames;
    std::unordered_map<std::uint64_t, Transaction> m_transactions;  // per connection
    std::vector<std::uint64_t> m_rolledBack;  // offsets of the statements rolled back, in log order
    // Each connection's auto_increment_increment and _offset where its session set them
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> m_sessionSteps;
    // The statements that changed rows under such a step: offset, increment, offset; in log order
    struct SteppedStatement {
        std::uint64_t at = 0;
        std::uint32_t increment = 1, offset = 1;
    };
    std::vector<SteppedStatement> m_stepped;
    void FollowSession(const std::string& text, std::uint64_t connection);
    // Connections whose session set its own time (SET timestamp / time_zone): NOW() is not the entry's time
    std::unordered_map<std::uint64_t, bool> m_sessionTime;
    // The sql_mode: strict by the server's default (its version in the log's first header), each connection's
    // own where its session set one, and the statements that changed rows under a mode other than the default
    bool m_strictDefault = true;
    bool m_versionSeen = false;
    std::unordered_map<std::uint64_t, bool> m_sessionStrict;
    std::vector<std::uint64_t> m_otherMode;  // offsets, in log order
    int m_sessionModes = 0;                  // statements that ran under a session's own sql_mode
    // What the scan marked, counted per reason for the summary lines
    std::map<std::string, int> m_markCounts;
public:
    // One line per kind of statement whose rows the log does not hold, for the log pane ("" when none).
    std::vector<std::string> MarkSummary() const;
private:
    std::string m_serverVersion;
    std::string m_logPath;
    // Sessions that chose their database before the log began, by the log's server run (each header that
    // is not a FLUSH LOGS starts one) and connection id: the database of their first later USE or Init DB
    std::map<std::pair<int, std::uint64_t>, std::string> m_early;
    int m_run = 0;                 // the server run of the entry read now
    bool m_earlyNow = false;       // the statement handed to Classify comes from such a session
    std::uint64_t m_earlyConnection = 0;
    bool m_secondReading = false;  // the reading that keeps their statements
    // The log's tables named with a database, by table name in lower case (first reading): their databases
    std::unordered_map<std::string, std::vector<std::string>> m_logDatabasesOf;
    std::set<std::string> m_membersTold;  // the member lists handed to the owner (database.table.column)
};

}  // namespace genlog
}  // namespace velquor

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
#include <string>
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
    std::vector<std::string> attrs;     // "unsigned", ... (may be shorter: not said)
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
    void Append(const std::string& database, const std::string& table, const std::string& command,
                const std::string& time, std::uint64_t offset, std::int32_t length, const StoredColumns* columns);

    // Adds the tables the store holds to `tables` (an ALTER record's columns replace those of its table);
    // returns the last table added, or null.
    static GeneralLogInfo* ReadTableList(const std::string& storePath, const std::string& indexPath,
                                         std::vector<std::unique_ptr<GeneralLogInfo>>& tables);
    // Empties the statement lists of every table and fills those of `tables[index]` from the store.
    static void ReadStatements(const std::string& storePath, const std::string& indexPath,
                               std::vector<std::unique_ptr<GeneralLogInfo>>& tables, int index,
                               const std::function<bool(std::uint64_t)>& rolledBack);

private:
    LogFn m_log;
    OutputFile m_out;       // the store while the scan writes it
    OutputFile m_indexOut;  // its index while the scan writes it
    bool m_failed = false;  // a write failed or the store is full: nothing more is kept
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
};

// What a scan counted.
struct ScanCounts {
    int creates = 0;
    int others = 0;
    int inserts = 0;
    int deletes = 0;
    int updates = 0;
};

class GeneralLogReader {
public:
    explicit GeneralLogReader(ScanHooks hooks);

    // Forgets what an earlier scan found (its tables, definitions, counts and Other Transactions).
    void Restart();
    // Reads the log at `logPath` into the store at the two paths (made anew); `stop` ends it where it is.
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

    GeneralLogStore& Store() { return m_store; }
    const ScanCounts& Counts() const { return m_counts; }
    // The Other Transaction of the scan, when it kept any statement as one.
    std::unique_ptr<OtherTransactionGeneral> TakeOthers() { return std::move(m_others); }
    // The major.minor version of the log's last header ("" when it had none).
    const std::string& ServerVersion() const { return m_serverVersion; }
    // The log the last scan that made its store read, which later passes reopen.
    const std::string& LogPath() const { return m_logPath; }

private:
    struct Transaction {
        bool m_bExplicit = false;       // BEGIN or START TRANSACTION
        bool m_bAutocommitOff = false;  // SET autocommit=0
        std::vector<std::uint64_t> m_arrOffsets;  // the changing statements of the open transaction
        // SAVEPOINT name: how many of m_arrOffsets came before it (names in lower case, in the order set)
        std::vector<std::pair<std::string, std::size_t>> m_arrSavepoints;
    };
    void KeepOther(std::uint64_t offset, std::int32_t length, const std::string& time);
    int CreatedCount(const std::string& database, const std::string& table) const;
    std::string WholeText(const std::string& text, std::uint64_t offset, std::int32_t length) const;
    // `transactional`: the statement changes rows of a table that takes them back when its transaction is rolled
    // back (InnoDB); rows of MyISAM, MEMORY, Aria, ... tables stay whatever becomes of the transaction.
    void FollowTransaction(const std::string& text, std::uint64_t offset, std::uint64_t connection, StatementKind kind,
                           bool transactional);
    void PutMembers(const std::string& database, const std::string& table, const std::vector<MemberList>& lists);

    ScanHooks m_hooks;
    GeneralLogStore m_store;
    ScanCounts m_counts;
    std::unique_ptr<OtherTransactionGeneral> m_others;
    // The scan's tables created by CREATE TABLE, in log order (a table created twice is listed twice).
    std::vector<GenTableInfo> m_created;
    // The definition the log's own CREATE TABLE gave each stored table ("database.table" in lower case), as the
    // ALTER TABLEs after it left it: an ALTER that changes it is stored with the table's new columns.
    std::map<std::string, sql::TableDefinition> m_definitions;
    std::unordered_map<std::uint64_t, Transaction> m_transactions;  // per connection
    std::vector<std::uint64_t> m_rolledBack;  // offsets of the statements rolled back, in log order
    std::string m_serverVersion;
    std::string m_logPath;
};

}  // namespace genlog
}  // namespace velquor

// The rows of one table into the server, over the save's connection (output/ServerConnection.h).
//
// While a batch is open for a table (`db`.`table`, the target every row of it names), the row INSERTs are queued
// and sent as multi-row INSERTs; the rows' statement stays prepared on the connection's command from one
// statement to the next. Into a transactional (InnoDB) table they go inside explicit transactions of a few
// thousand rows, and a row counts as saved once the server has acknowledged its transaction's COMMIT; into a
// table of another engine, which keeps every row at once, a row counts as saved once its statement is
// acknowledged. A statement the server refuses is sent again row by row, so that exactly the refused rows are
// counted and logged. After a lost connection the writer reopens it, counts the table's rows to learn which of
// the rows in doubt the server kept, and sends the rest again: no row is lost and none is saved twice.
//
// A batch that ends early (Stop, or a server that cannot be reached again) settles its rows in doubt before it
// closes: the open transaction is rolled back and the table's rows counted, on the session if it still answers
// (a Stop does not cut these two statements short), else on a new one unless the save was stopped. Rows whose
// fate nobody can tell (a COMMIT, or a statement into a table without transactions, cut off with the server out
// of reach) are counted as unknown and logged as such, never as saved or as not saved.
//
// Without an open batch each row is one statement, run (and retried once after a lost connection) as it comes.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/ServerConnection.h"
#include "platform/Odbc.h"

namespace velquor {

// What the writer needs of whoever saves through it.
class RowWriterHost {
public:
    // `n` rows are in the table for good.
    virtual void RowsSaved(int n) = 0;
    // The count of saved rows changed enough to be shown again.
    virtual void ShowSavedCount() = 0;
    // The table named in the log lines of rows that were not saved.
    virtual const std::string& TableName() = 0;
    virtual void Log(const std::string& line) = 0;
    // The connection was reopened by the writer and is in use again.
    virtual void Reconnected() {}

protected:
    ~RowWriterHost() = default;
};

class RowBatchWriter {
public:
    RowBatchWriter(ServerConnection& server, RowWriterHost& host) : m_server(server), m_host(host) {}
    RowBatchWriter(const RowBatchWriter&) = delete;
    RowBatchWriter& operator=(const RowBatchWriter&) = delete;

    // Opens the batch of the table `database`.`table`; its engine (asked of the server) says whether its rows go
    // in transactions.
    void Begin(const std::string& database, const std::string& table);
    // Sends what is queued and commits; the batch is closed. False when rows of it could not be saved.
    bool End();
    bool BatchOpen() const { return m_batch.has_value(); }

    // One row's INSERT with its parameters (moved from `params`): queued while a batch is open, else run at once.
    // Counts it as saved or refused (logged); a row of an empty text is refused with the connection's last error.
    bool SaveRow(const std::string& sql, std::vector<DbParam>& params);
    // One row's INSERT given as its parts: the statement up to its values list, which every row of a table that
    // names the same columns shares, and its tuple "( ... )" of NULL, '', "?" or bare numbers. Saved as SaveRow
    // saves it, without building the whole text to split it again.
    bool SaveRowParts(const std::shared_ptr<const std::string>& head, std::string tuple,
                      std::vector<DbParam>& params);
    // One row's INSERT whose values the decoders bound on the connection's command, saved as SaveRow saves it.
    // False, with nothing counted, for an empty text or without a command.
    bool SaveBoundRow(const std::string& sql);
    // The log line of a refused row; after the first few, refused rows are only counted.
    void LogRefusedRow(const DbError& error);
    // The host is asked to show the count at most every few dozen milliseconds (always when `now`).
    void NotifyCount(bool now);

    // Rows of the current table saved and refused; the save loop sets them to 0 for each table.
    int Saved() const { return m_nSaved; }
    int Failed() const { return m_nFailed; }
    // Rows sent whose fate could not be learnt: they may or may not be in the table.
    int Unknown() const { return m_nUnknown; }
    void ResetCounts() { m_nSaved = m_nFailed = m_nUnknown = 0; }
    // A row of the table saved another way (a row of an export file): counted with the saved ones; the host
    // is not told.
    void CountSaved() { ++m_nSaved; }

    // At most this many refused rows of a table are logged one by one.
    static constexpr int kLoggedRowFailures = 10;

private:
    struct Row {
        // the statement up to its values list, shared by the rows that have it; a row of another shape: the
        // whole statement
        std::shared_ptr<const std::string> head;
        std::string tuple;  // "( ... )"; empty for a row of another shape, which goes alone
        std::vector<DbParam> params;
    };
    struct Batch {
        std::string target;            // `db`.`table`
        std::vector<Row> queued;       // not sent yet, in order
        std::vector<Row> sent;         // sent in the open transaction, not committed yet
        std::size_t queuedBytes = 0;   // of the queued rows' tuples and parameters
        std::size_t queuedParams = 0;  // of the queued rows
        std::size_t singleLeft = 0;    // rows still to be sent one statement each, after a refused statement
        std::int64_t committed = 0;    // the table's rows at the last commit
        bool transactional = false;    // an InnoDB table: rows go in transactions
        bool inTransaction = false;
        bool commitInFlight = false;   // a COMMIT was sent and its answer not received
        std::size_t inFlight = 0;      // rows at the queue's head whose statement got no answer (no transaction)
        int recoveries = 0;            // reconnects in a row without a statement that went through
        bool givenUp = false;          // the rows cannot be sent any more: later rows are only counted
        std::size_t notSent = 0;       // rows handed over after that
    };

    static void RecountQueue(Batch& b);
    bool QueueRow(Row row);
    static bool SameHead(const Row& a, const Row& b) { return a.head == b.head || *a.head == *b.head; }
    bool SendRows();
    bool CommitRows();
    // After a failure: the rows sent since the last commit that the table holds are kept, the others queued
    // again (after a reconnect when `reconnect`). False when the rows cannot be saved any more.
    bool SettleRows(bool reconnect);
    // A batch that ends early: learns what the server holds of the rows in doubt, else counts them as unknown.
    void SettleEnd();
    // Splits the sent and queued rows by what the table holds beyond the last commit, outside a transaction.
    void TakeHeldRows(std::int64_t held);
    void FailRows();
    // One run of a row statement with `params` moved onto the connection's command and back into `params` after
    // it, or (without params) of a statement of the transaction on a command of its own; no reconnect.
    bool RunStatement(const std::string& sql, std::vector<DbParam>* params);
    // The table's rows; `settling`: also after a Stop, on the session as it is.
    std::optional<std::int64_t> CountTarget(bool settling = false);
    void AddSaved(int n);

    ServerConnection& m_server;
    RowWriterHost& m_host;
    std::optional<Batch> m_batch;
    int m_nSaved = 0;
    int m_nFailed = 0;
    int m_nUnknown = 0;
    std::chrono::steady_clock::time_point m_lastCountNotify{};
};

}  // namespace velquor

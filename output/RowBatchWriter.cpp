// The rows of one table into the server in batches: multi-row INSERTs inside explicit transactions, with the
// exact accounting a lost connection or a refused row needs (see RowBatchWriter.h).
#include "output/RowBatchWriter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace velquor {

namespace {

// One multi-row INSERT: at most this many rows, bytes of text and parameters, and parameters (a server-side
// prepared statement takes at most 65535 markers; the server's packet limit is 16 MiB by default).
constexpr std::size_t kStatementRows = 1000;
constexpr std::size_t kStatementBytes = 1u << 20;
constexpr std::size_t kStatementParams = 30000;
// Rows of one transaction.
constexpr std::size_t kTransactionRows = 5000;
// Reconnects in a row after which a server that keeps dropping the session is given up.
constexpr int kMaxRecoveries = 3;

// The builders of row INSERTs end their statement with "values  ( v , v ... ) ", whose values are NULL, '', "?" or
// a bare number: the tuple starts at the last parenthesis. Anything else is sent as it is, alone.
bool SplitRowInsert(const std::string& sql, std::string& head, std::string& tuple) {
    const std::size_t open = sql.rfind('(');
    static const std::string kValues = " values  ";
    if (open == std::string::npos || open < kValues.size() || sql.compare(open - kValues.size(), kValues.size(), kValues))
        return false;
    if (sql.find(')', open) == std::string::npos || sql.find_first_of("'\"`\\", open) != std::string::npos) {
        // Only an empty string literal may stand in the tuple.
        for (std::size_t q = sql.find('\'', open); q != std::string::npos; q = sql.find('\'', q + 2))
            if (q + 1 >= sql.size() || sql[q + 1] != '\'') return false;
        if (sql.find_first_of("\"`\\", open) != std::string::npos) return false;
    }
    head = sql.substr(0, open);
    tuple = sql.substr(open);
    return true;
}

std::size_t RowBytes(const std::string& tuple, const std::vector<DbParam>& params) {
    std::size_t n = tuple.size() + 1;
    for (const DbParam& p : params) n += p.m_bytes.size();
    return n;
}

}  // namespace

void RowBatchWriter::RecountQueue(Batch& b) {
    b.queuedBytes = 0;
    b.queuedParams = 0;
    for (const Row& r : b.queued) {
        b.queuedBytes += RowBytes(r.tuple, r.params);
        b.queuedParams += r.params.size();
    }
}

void RowBatchWriter::Begin(const std::string& database, const std::string& table) {
    m_batch = Batch();
    m_batch->target = QuoteIdentifier(database) + "." + QuoteIdentifier(table);
    // Rows go in transactions only where the engine has them; where it is not known, each statement's rows count
    // once it is acknowledged, which holds for every engine.
    DbResult r;
    if (m_server.Command()) {
        m_server.Command()->ClearParameters();
        m_server.Command()->AppendParameter(DbParam::Text(database));
        m_server.Command()->AppendParameter(DbParam::Text(table));
    }
    const DbError before = m_server.LastError();
    if (m_server.Execute("select engine from information_schema.tables where table_schema = ? and table_name = ?",
                         &r) &&
        r.m_rows.size() == 1 && r.m_rows[0].size() == 1 && r.m_rows[0][0])
        m_batch->transactional = EqualsNoCase(*r.m_rows[0][0], "InnoDB");
    m_server.SetLastError(before);
    m_batch->committed = CountTarget().value_or(0);
}

bool RowBatchWriter::End() {
    if (!m_batch) return true;
    bool ok = SendRows() && CommitRows();
    if (!ok) {
        SettleEnd();
        FailRows();
    }
    m_batch.reset();
    NotifyCount(true);
    return ok;
}

bool RowBatchWriter::SaveBoundRow(const std::string& sql) {
    if (!m_server.Command()) return false;
    std::vector<DbParam> params = m_server.Command()->Parameters();
    m_server.Command()->ClearParameters();
    if (sql.empty()) return false;
    return SaveRow(sql, params);
}

bool RowBatchWriter::RunStatement(const std::string& sql, std::vector<DbParam>* params) {
    if (!params) {
        // The transaction's own statements run on a handle of their own: the rows' statement stays prepared on
        // the save's command from one transaction to the next.
        DbCommand control(m_server.Connection());
        return m_server.Run(m_server.Command() ? &control : nullptr, sql, nullptr);
    }
    if (!m_server.Command()) return m_server.Run(nullptr, sql, nullptr);
    m_server.Command()->ClearParameters();
    for (DbParam& p : *params) m_server.Command()->AppendParameter(std::move(p));
    const bool ok = m_server.Run(m_server.Command(), sql, nullptr);
    // The values go back to the caller, who keeps them until their transaction is committed.
    *params = m_server.Command()->TakeParameters();
    return ok;
}

std::optional<std::int64_t> RowBatchWriter::CountTarget(bool settling) {
    DbResult r;
    const DbError before = m_server.LastError();
    const std::string sql = "select count(*) from " + m_batch->target;
    if (!(settling ? m_server.RunSettling(sql, &r) : m_server.Execute(sql, &r)) || r.m_rows.size() != 1 ||
        r.m_rows[0].size() != 1 || !r.m_rows[0][0])
        return std::nullopt;
    m_server.SetLastError(before);  // the failure being settled stays the one reported
    return ParseInt64(*r.m_rows[0][0]);
}

bool RowBatchWriter::QueueRow(Row row) {
    Batch& b = *m_batch;
    if (b.givenUp) {
        // Counted with the batch's rows that are not saved, without holding them.
        ++b.notSent;
        return false;
    }
    // A statement holds rows of one shape and as many as the limits let it: each one sent carries all that is
    // queued, so that statements of a table's rows have one text as long as its rows do.
    const bool fits = !b.queued.empty() && !row.tuple.empty() && SameHead(b.queued.back(), row) &&
                      !b.queued.back().tuple.empty() && b.queued.size() < kStatementRows &&
                      b.queuedBytes + RowBytes(row.tuple, row.params) <= kStatementBytes &&
                      b.queuedParams + row.params.size() <= kStatementParams;
    const bool going = b.queued.empty() || fits || SendRows();
    if (!going) b.givenUp = true;
    // Queued even when the rows before it could not be sent: the end of the batch counts it with them.
    b.queuedBytes += RowBytes(row.tuple, row.params);
    b.queuedParams += row.params.size();
    b.queued.push_back(std::move(row));
    return going;
}

bool RowBatchWriter::SendRows() {
    Batch& b = *m_batch;
    while (!b.queued.empty()) {
        if (m_server.Stopped()) return false;
        if (b.transactional && !b.inTransaction) {
            if (!RunStatement("start transaction", nullptr)) {
                if (!SettleRows(true)) return false;
                continue;
            }
            b.inTransaction = true;
        }
        // The longest run of queued rows of one shape that one statement may carry.
        std::size_t n = 1, params = b.queued[0].params.size(), bytes = RowBytes(b.queued[0].tuple, b.queued[0].params);
        if (b.singleLeft == 0 && !b.queued[0].tuple.empty()) {
            while (n < b.queued.size() && n < kStatementRows && SameHead(b.queued[n], b.queued[0]) &&
                   !b.queued[n].tuple.empty()) {
                const std::size_t more = RowBytes(b.queued[n].tuple, b.queued[n].params);
                if (bytes + more > kStatementBytes || params + b.queued[n].params.size() > kStatementParams) break;
                bytes += more;
                params += b.queued[n].params.size();
                ++n;
            }
        }
        std::string sql = *b.queued[0].head;
        std::vector<DbParam> bound;
        bound.reserve(params);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) sql += ",";
            sql += b.queued[i].tuple;
            for (DbParam& p : b.queued[i].params) bound.push_back(std::move(p));
        }
        const bool ran = RunStatement(sql, &bound);
        // Each row takes its values back: they are sent again should the transaction be lost.
        for (std::size_t i = 0, at = 0; i < n; ++i)
            for (DbParam& p : b.queued[i].params) p = std::move(bound[at++]);
        if (ran) {
            b.recoveries = 0;
            if (b.singleLeft) --b.singleLeft;
            if (b.transactional) {
                for (std::size_t i = 0; i < n; ++i) b.sent.push_back(std::move(b.queued[i]));
            } else {
                // Without a transaction the acknowledged statement's rows are in the table for good.
                b.committed += static_cast<std::int64_t>(n);
                AddSaved(static_cast<int>(n));
                NotifyCount(false);
            }
            b.queued.erase(b.queued.begin(), b.queued.begin() + static_cast<std::ptrdiff_t>(n));
            RecountQueue(b);
            if (b.sent.size() >= kTransactionRows && !CommitRows()) return false;
            continue;
        }
        // Without a transaction the rows of a statement that got no answer may be in the table.
        if (!b.transactional) b.inFlight = n;
        // A statement that Stop cut short is settled when the batch ends.
        if (m_server.Stopped()) return false;
        if (ServerConnection::IsLostConnectionError(m_server.LastError())) {
            if (!SettleRows(true)) return false;
            continue;
        }
        b.inFlight = 0;
        if (n == 1) {
            // The server refused this row (a one-row INSERT leaves nothing behind): it is counted and logged, and
            // the others go on.
            if (b.singleLeft) --b.singleLeft;
            b.queued.erase(b.queued.begin());
            RecountQueue(b);
            ++m_nFailed;
            LogRefusedRow(m_server.LastError());
            continue;
        }
        // A row of the statement was refused: the rows it left in the table are kept, the rest go one by one.
        const DbError refused = m_server.LastError();
        if (!SettleRows(false)) return false;
        m_server.SetLastError(refused);
        b.singleLeft = std::min(n, b.queued.size());
    }
    return true;
}

bool RowBatchWriter::CommitRows() {
    Batch& b = *m_batch;
    // Rows sent are always inside the open transaction: a settling outside one counts them at once.
    while (b.inTransaction) {
        b.commitInFlight = true;
        if (RunStatement("commit", nullptr)) {
            b.commitInFlight = false;
            b.inTransaction = false;
            const auto n = static_cast<int>(b.sent.size());
            b.committed += n;
            b.sent.clear();
            AddSaved(n);
            NotifyCount(false);
            break;
        }
        // What the commit did is learnt from the table in a new session; the rows it lost are sent again. A
        // COMMIT that Stop cut short is settled when the batch ends.
        if (m_server.Stopped() || !SettleRows(true) || !SendRows()) return false;
    }
    return true;
}

bool RowBatchWriter::SettleRows(bool reconnect) {
    Batch& b = *m_batch;
    if (reconnect) {
        b.inTransaction = false;
        if (++b.recoveries > kMaxRecoveries || m_server.Stopped()) return false;
        const DbError lost = m_server.LastError();
        m_server.Close();
        if (!m_server.Reopen()) return false;
        m_host.Reconnected();
        m_server.SetLastError(lost);
    }
    const std::optional<std::int64_t> held = CountTarget();
    if (!held) return false;
    // A new session has no transaction: whatever the COMMIT or the statement did is now in the count.
    if (reconnect) {
        b.commitInFlight = false;
        b.inFlight = 0;
    }
    TakeHeldRows(*held);
    return true;
}

void RowBatchWriter::TakeHeldRows(std::int64_t held) {
    Batch& b = *m_batch;
    // The first rows of the sent and queued ones that the table holds beyond its last commit are in it.
    std::vector<Row> pending = std::move(b.sent);
    b.sent.clear();
    for (Row& r : b.queued) pending.push_back(std::move(r));
    b.queued.clear();
    const std::int64_t beyond = held - b.committed;
    const std::size_t in = beyond <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(beyond), pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (i < in) {
            b.sent.push_back(std::move(pending[i]));
        } else {
            b.queued.push_back(std::move(pending[i]));
        }
    }
    RecountQueue(b);
    if (!b.inTransaction) {
        // Outside a transaction every row the table holds is there for good.
        const auto n = static_cast<int>(b.sent.size());
        b.committed += n;
        b.sent.clear();
        AddSaved(n);
    }
}

void RowBatchWriter::SettleEnd() {
    Batch& b = *m_batch;
    const bool inDoubt = b.commitInFlight || b.inFlight > 0;
    if (b.sent.empty() && !inDoubt) return;
    // On the session as it is: the open transaction rolled back, then the count says which rows are in for good.
    if (m_server.RunSettling("rollback")) {
        b.inTransaction = false;
        if (const std::optional<std::int64_t> held = CountTarget(true)) {
            b.commitInFlight = false;
            b.inFlight = 0;
            TakeHeldRows(*held);
            return;
        }
    }
    // The session is gone, and with it its open transaction. A save that was not stopped asks a new one.
    if (!m_server.Stopped()) {
        const DbError lost = m_server.LastError();
        m_server.Close();
        const bool reopened = m_server.Reopen();
        if (reopened) m_host.Reconnected();
        const std::optional<std::int64_t> held = reopened ? CountTarget() : std::nullopt;
        m_server.SetLastError(lost);
        if (held) {
            b.inTransaction = false;
            b.commitInFlight = false;
            b.inFlight = 0;
            TakeHeldRows(*held);
            return;
        }
    }
    if (!inDoubt) return;  // rows of a transaction that was never committed: the server rolled them back
    // Nobody can tell whether these rows are in the table.
    std::size_t unknown = 0;
    if (b.commitInFlight) {
        unknown = b.sent.size();
        b.sent.clear();
    } else {
        unknown = std::min(b.inFlight, b.queued.size());
        b.queued.erase(b.queued.begin(), b.queued.begin() + static_cast<std::ptrdiff_t>(unknown));
    }
    b.commitInFlight = false;
    b.inFlight = 0;
    RecountQueue(b);
    if (unknown == 0) return;
    m_nUnknown += static_cast<int>(unknown);
    m_host.Log(std::to_string(unknown) + " rows of " + m_host.TableName() + " may or may not be in the table: " +
               (b.transactional ? "the connection to the server was lost while their COMMIT was under way"
                                : "the connection to the server was lost while their statement was under way") +
               ". Count the table's rows before saving them again.");
}

void RowBatchWriter::FailRows() {
    Batch& b = *m_batch;
    const std::size_t lost = b.sent.size() + b.queued.size() + b.notSent;
    b.notSent = 0;
    b.sent.clear();
    b.queued.clear();
    RecountQueue(b);
    if (lost == 0) return;
    // Rows sent in a transaction that was never committed are not in the table either.
    m_nFailed += static_cast<int>(lost);
    const std::string why =
        m_server.Stopped() ? "the save was stopped"
        : m_server.Lost() || ServerConnection::IsLostConnectionError(m_server.LastError())
            ? "the connection to the server was lost. " + ServerConnection::ErrorDescription(m_server.LastError())
            : ServerConnection::ErrorDescription(m_server.LastError());
    m_host.Log(std::to_string(lost) + " rows of " + m_host.TableName() + " were not saved: " + why);
}

void RowBatchWriter::AddSaved(int n) {
    m_nSaved += n;
    m_host.RowsSaved(n);
}

void RowBatchWriter::NotifyCount(bool now) {
    auto t = std::chrono::steady_clock::now();
    if (!now && t - m_lastCountNotify < std::chrono::milliseconds(40)) return;
    m_lastCountNotify = t;
    m_host.ShowSavedCount();
}

bool RowBatchWriter::SaveRow(const std::string& sql, std::vector<DbParam>& params) {
    // Inside a batch the row is counted once its transaction is committed.
    if (m_batch && !sql.empty()) {
        Row row;
        std::string head;
        if (!SplitRowInsert(sql, head, row.tuple)) head = sql;
        // (rows of one head share its text)
        if (!m_batch->queued.empty() && *m_batch->queued.back().head == head) row.head = m_batch->queued.back().head;
        else row.head = std::make_shared<const std::string>(std::move(head));
        row.params = std::move(params);
        params.clear();
        return QueueRow(std::move(row));
    }
    bool ok = false;
    if (!sql.empty()) {
        if (m_server.Command())
            for (DbParam& p : params) m_server.Command()->AppendParameter(std::move(p));
        ok = m_server.Execute(sql);  // without a command it fails
    }
    if (ok) {
        AddSaved(1);
        NotifyCount(false);
        return true;
    }
    ++m_nFailed;
    LogRefusedRow(m_server.LastError());
    return false;
}

bool RowBatchWriter::SaveRowParts(const std::shared_ptr<const std::string>& head, std::string tuple,
                                  std::vector<DbParam>& params) {
    if (!m_batch || !head || head->empty() || tuple.empty()) {
        std::string sql = head && !head->empty() ? *head + tuple : std::string();
        return SaveRow(sql, params);
    }
    Row row;
    row.head = head;
    row.tuple = std::move(tuple);
    row.params = std::move(params);
    params.clear();
    return QueueRow(std::move(row));
}

void RowBatchWriter::LogRefusedRow(const DbError& error) {
    if (m_nFailed > kLoggedRowFailures) return;
    m_host.Log("A row of " + m_host.TableName() + " was not saved. " + ServerConnection::ErrorDescription(error));
    if (m_nFailed == kLoggedRowFailures)
        m_host.Log("Further rows of " + m_host.TableName() + " that are not saved are only counted.");
}

}  // namespace velquor

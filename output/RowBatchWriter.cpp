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

void RowBatchWriter::Begin(const std::string& target) {
    m_batch = Batch();
    m_batch->target = target;
    m_batch->committed = CountTarget().value_or(0);
}

bool RowBatchWriter::End() {
    if (!m_batch) return true;
    bool ok = SendRows() && CommitRows();
    if (!ok) FailRows();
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

std::optional<std::int64_t> RowBatchWriter::CountTarget() {
    DbResult r;
    const DbError before = m_server.LastError();
    if (!m_server.Execute("select count(*) from " + m_batch->target, &r) || r.m_rows.size() != 1 ||
        r.m_rows[0].size() != 1 || !r.m_rows[0][0])
        return std::nullopt;
    m_server.SetLastError(before);  // the failure being settled stays the one reported
    return ParseInt64(*r.m_rows[0][0]);
}

bool RowBatchWriter::QueueRow(const std::string& sql, std::vector<DbParam>& params) {
    Batch& b = *m_batch;
    Row row;
    if (!SplitRowInsert(sql, row.head, row.tuple)) row.head = sql;
    row.params = std::move(params);
    params.clear();
    // A statement holds rows of one shape and as many as the limits let it: each one sent carries all that is
    // queued, so that statements of a table's rows have one text as long as its rows do.
    const bool fits = !b.queued.empty() && !row.tuple.empty() && b.queued.back().head == row.head &&
                      !b.queued.back().tuple.empty() && b.queued.size() < kStatementRows &&
                      b.queuedBytes + RowBytes(row.tuple, row.params) <= kStatementBytes &&
                      b.queuedParams + row.params.size() <= kStatementParams;
    if (!b.queued.empty() && !fits && !SendRows()) return false;
    b.queuedBytes += RowBytes(row.tuple, row.params);
    b.queuedParams += row.params.size();
    b.queued.push_back(std::move(row));
    return true;
}

bool RowBatchWriter::SendRows() {
    Batch& b = *m_batch;
    while (!b.queued.empty()) {
        if (m_server.Stopped()) return false;
        if (!b.inTransaction) {
            if (!RunStatement("start transaction", nullptr)) {
                if (!SettleRows(true)) return false;
                continue;
            }
            b.inTransaction = true;
        }
        // The longest run of queued rows of one shape that one statement may carry.
        std::size_t n = 1, params = b.queued[0].params.size(), bytes = RowBytes(b.queued[0].tuple, b.queued[0].params);
        if (b.singleLeft == 0 && !b.queued[0].tuple.empty()) {
            while (n < b.queued.size() && n < kStatementRows && b.queued[n].head == b.queued[0].head &&
                   !b.queued[n].tuple.empty()) {
                const std::size_t more = RowBytes(b.queued[n].tuple, b.queued[n].params);
                if (bytes + more > kStatementBytes || params + b.queued[n].params.size() > kStatementParams) break;
                bytes += more;
                params += b.queued[n].params.size();
                ++n;
            }
        }
        std::string sql = b.queued[0].head;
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
            for (std::size_t i = 0; i < n; ++i) b.sent.push_back(std::move(b.queued[i]));
            b.queued.erase(b.queued.begin(), b.queued.begin() + static_cast<std::ptrdiff_t>(n));
            RecountQueue(b);
            if (b.sent.size() >= kTransactionRows && !CommitRows()) return false;
            continue;
        }
        if (ServerConnection::IsLostConnectionError(m_server.LastError())) {
            if (!SettleRows(true)) return false;
            continue;
        }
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
        if (RunStatement("commit", nullptr)) {
            b.inTransaction = false;
            const auto n = static_cast<int>(b.sent.size());
            b.committed += n;
            b.sent.clear();
            AddSaved(n);
            NotifyCount(false);
            break;
        }
        // What the commit did is learnt from the table in a new session; the rows it lost are sent again.
        if (!SettleRows(true) || !SendRows()) return false;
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
    // The first rows of the sent and queued ones that the table holds beyond its last commit are in it.
    std::vector<Row> pending = std::move(b.sent);
    b.sent.clear();
    for (Row& r : b.queued) pending.push_back(std::move(r));
    b.queued.clear();
    const std::int64_t beyond = *held - b.committed;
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
    return true;
}

void RowBatchWriter::FailRows() {
    Batch& b = *m_batch;
    const std::size_t lost = b.sent.size() + b.queued.size();
    b.sent.clear();
    b.queued.clear();
    RecountQueue(b);
    if (lost == 0) return;
    // Rows sent in a transaction that was never committed are not in the table either.
    m_nFailed += static_cast<int>(lost);
    m_host.Log(std::to_string(lost) + " rows of " + m_host.TableName() + " were not saved. " +
               ServerConnection::ErrorDescription(m_server.LastError()));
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
    if (m_batch && !sql.empty()) return QueueRow(sql, params);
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

void RowBatchWriter::LogRefusedRow(const DbError& error) {
    if (m_nFailed > kLoggedRowFailures) return;
    m_host.Log("A row of " + m_host.TableName() + " was not saved. " + ServerConnection::ErrorDescription(error));
    if (m_nFailed == kLoggedRowFailures)
        m_host.Log("Further rows of " + m_host.TableName() + " that are not saved are only counted.");
}

}  // namespace velquor

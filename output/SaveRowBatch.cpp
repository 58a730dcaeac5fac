// The rows of one table into the server in batches: multi-row INSERTs inside explicit transactions, with the
// exact accounting a lost connection or a refused row needs (see EngineSavePart.h).
#include <string>
#include <vector>

#include "app/Engine.h"
#include "app/VelquorApp.h"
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

void EngineSavePart::RecountQueue(RowBatch& b) {
    b.queuedBytes = 0;
    b.queuedParams = 0;
    for (const RowBatch::Row& r : b.queued) {
        b.queuedBytes += RowBytes(r.tuple, r.params);
        b.queuedParams += r.params.size();
    }
}

void EngineSavePart::BeginRowBatch(const std::string& target) {
    m_rowBatch = RowBatch();
    m_rowBatch->target = target;
    m_rowBatch->committed = CountBatchTarget().value_or(0);
}

bool EngineSavePart::EndRowBatch() {
    if (!m_rowBatch) return true;
    bool ok = SendBatchRows() && CommitBatchRows();
    if (!ok) FailBatchRows();
    m_rowBatch.reset();
    NotifyRecordCount(true);
    return ok;
}

bool EngineSavePart::SaveBoundRow(const std::string& sql) {
    if (!m_pCommand) return false;
    std::vector<DbParam> params = m_pCommand->Parameters();
    m_pCommand->ClearParameters();
    if (sql.empty()) return false;
    return SaveRowStatement(sql, params);
}

bool EngineSavePart::RunBatchStatement(const std::string& sql, std::vector<DbParam>* params) {
    if (!params) {
        // The transaction's own statements run on a handle of their own: the rows' statement stays prepared on
        // the save's command from one transaction to the next.
        DbCommand control(m_pConnection ? m_pConnection.get() : nullptr);
        return RunServerCommand(m_pCommand ? &control : nullptr, sql, nullptr);
    }
    if (!m_pCommand) return RunServerCommand(nullptr, sql, nullptr);
    m_pCommand->ClearParameters();
    for (DbParam& p : *params) m_pCommand->AppendParameter(std::move(p));
    const bool ok = RunServerCommand(m_pCommand.get(), sql, nullptr);
    // The values go back to the caller, who keeps them until their transaction is committed.
    *params = m_pCommand->TakeParameters();
    return ok;
}

std::optional<std::int64_t> EngineSavePart::CountBatchTarget() {
    DbResult r;
    const DbError before = m_lastDbError;
    if (!ExecuteServerStatement("select count(*) from " + m_rowBatch->target, &r) || r.m_rows.size() != 1 ||
        r.m_rows[0].size() != 1 || !r.m_rows[0][0])
        return std::nullopt;
    m_lastDbError = before;  // the failure being settled stays the one reported
    return ParseInt64(*r.m_rows[0][0]);
}

bool EngineSavePart::QueueBatchRow(const std::string& sql, std::vector<DbParam>& params) {
    RowBatch& b = *m_rowBatch;
    RowBatch::Row row;
    if (!SplitRowInsert(sql, row.head, row.tuple)) row.head = sql;
    row.params = std::move(params);
    params.clear();
    // A statement holds rows of one shape and as many as the limits let it: each one sent carries all that is
    // queued, so that statements of a table's rows have one text as long as its rows do.
    const bool fits = !b.queued.empty() && !row.tuple.empty() && b.queued.back().head == row.head &&
                      !b.queued.back().tuple.empty() && b.queued.size() < kStatementRows &&
                      b.queuedBytes + RowBytes(row.tuple, row.params) <= kStatementBytes &&
                      b.queuedParams + row.params.size() <= kStatementParams;
    if (!b.queued.empty() && !fits && !SendBatchRows()) return false;
    b.queuedBytes += RowBytes(row.tuple, row.params);
    b.queuedParams += row.params.size();
    b.queued.push_back(std::move(row));
    return true;
}

bool EngineSavePart::SendBatchRows() {
    CVelquorApp& app = TheApp();
    RowBatch& b = *m_rowBatch;
    while (!b.queued.empty()) {
        if (app.m_bStop) return false;
        if (!b.inTransaction) {
            if (!RunBatchStatement("start transaction", nullptr)) {
                if (!SettleBatchRows(true)) return false;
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
        const bool ran = RunBatchStatement(sql, &bound);
        // Each row takes its values back: they are sent again should the transaction be lost.
        for (std::size_t i = 0, at = 0; i < n; ++i)
            for (DbParam& p : b.queued[i].params) p = std::move(bound[at++]);
        if (ran) {
            b.recoveries = 0;
            if (b.singleLeft) --b.singleLeft;
            for (std::size_t i = 0; i < n; ++i) b.sent.push_back(std::move(b.queued[i]));
            b.queued.erase(b.queued.begin(), b.queued.begin() + static_cast<std::ptrdiff_t>(n));
            RecountQueue(b);
            if (b.sent.size() >= kTransactionRows && !CommitBatchRows()) return false;
            continue;
        }
        if (IsLostConnectionError(m_lastDbError)) {
            if (!SettleBatchRows(true)) return false;
            continue;
        }
        if (n == 1) {
            // The server refused this row (a one-row INSERT leaves nothing behind): it is counted and logged, and
            // the others go on.
            if (b.singleLeft) --b.singleLeft;
            b.queued.erase(b.queued.begin());
            RecountQueue(b);
            ++m_nRecordsFailed;
            LogRefusedRow(m_lastDbError);
            continue;
        }
        // A row of the statement was refused: the rows it left in the table are kept, the rest go one by one.
        const DbError refused = m_lastDbError;
        if (!SettleBatchRows(false)) return false;
        m_lastDbError = refused;
        b.singleLeft = std::min(n, b.queued.size());
    }
    return true;
}

bool EngineSavePart::CommitBatchRows() {
    RowBatch& b = *m_rowBatch;
    // Rows sent are always inside the open transaction: a settling outside one counts them at once.
    while (b.inTransaction) {
        if (RunBatchStatement("commit", nullptr)) {
            b.inTransaction = false;
            const auto n = static_cast<int>(b.sent.size());
            b.committed += n;
            b.sent.clear();
            m_nRecordsSaved += n;
            TheApp().m_nRecordCount += n;
            NotifyRecordCount(false);
            break;
        }
        // What the commit did is learnt from the table in a new session; the rows it lost are sent again.
        if (!SettleBatchRows(true) || !SendBatchRows()) return false;
    }
    return true;
}

bool EngineSavePart::SettleBatchRows(bool reconnect) {
    RowBatch& b = *m_rowBatch;
    if (reconnect) {
        b.inTransaction = false;
        if (++b.recoveries > kMaxRecoveries || TheApp().m_bStop) return false;
        const DbError lost = m_lastDbError;
        CloseConnection();
        if (!OpenConnection()) return false;
        TheApp().m_bServerConnected = 1;
        m_lastDbError = lost;
    }
    const std::optional<std::int64_t> held = CountBatchTarget();
    if (!held) return false;
    // The first rows of the sent and queued ones that the table holds beyond its last commit are in it.
    std::vector<RowBatch::Row> pending = std::move(b.sent);
    b.sent.clear();
    for (RowBatch::Row& r : b.queued) pending.push_back(std::move(r));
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
        m_nRecordsSaved += n;
        TheApp().m_nRecordCount += n;
    }
    return true;
}

void EngineSavePart::FailBatchRows() {
    RowBatch& b = *m_rowBatch;
    const std::size_t lost = b.sent.size() + b.queued.size();
    b.sent.clear();
    b.queued.clear();
    RecountQueue(b);
    if (lost == 0) return;
    // Rows sent in a transaction that was never committed are not in the table either.
    m_nRecordsFailed += static_cast<int>(lost);
    SelfOf(this).AppendLog(std::to_string(lost) + " rows of " + SelfOf(this).m_strSaveTable + " were not saved. " +
                           ErrorDescription(m_lastDbError));
}

}  // namespace velquor

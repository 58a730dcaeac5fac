// The per-table pass over the general query log as an object: built from the run's request, the table (or the
// other transactions' groups), the readers it uses (the open log's statement reader, the store's cursor over
// the table's statements) and the sink it writes through. It reaches neither the window, the application nor
// the engine, so it runs (and is tested) with a recording sink alone.
//
// Browsing lists one entry per statement: a table's entries are numbered as the list's "Record Id" from 0 (its
// CREATE TABLE), so that a click on one finds the statement again; the other transactions are listed in log
// order with their time, first word and text. A statement text is listed as the log holds it and never
// executed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "genlog/GeneralLogInfo.h"
#include "output/RunRequest.h"

namespace velquor {

class ReadOnlyFile;
class TablePassSink;
namespace genlog {
class StatementCursor;
}

// A statement read again from the general log at its recorded place.
struct GeneralStatementText {
    std::string text;  // as logged, made valid UTF-8 for showing; "" when it could not be read
    std::string raw;   // the bytes as logged where they are not valid UTF-8 (else empty: `text` is them)
    std::string head;  // of a statement that could not be read but lies in the log: its first bytes
    const std::string& Logged() const { return raw.empty() ? text : raw; }
};

// Reads statements of the open general log through a read position and the bytes after it. A statement past
// the log's end (a log truncated since the scan), larger than a server accepts, or not read whole is handed to
// `notRead` (offset, size, log path, too large) and gives no text.
class GeneralStatementReader {
public:
    using NotReadFn = std::function<void(std::uint64_t offset, std::uint64_t size, const std::string& file, bool tooLarge)>;
    static constexpr std::int64_t kLargestStatement = 1LL << 30;  // a server accepts no larger packet
    static constexpr std::size_t kHeadBytes = 64;                 // the first bytes of one not read

    GeneralStatementReader(ReadOnlyFile& log, NotReadFn notRead) : m_log(log), m_notRead(std::move(notRead)) {}
    GeneralStatementText Read(std::uint64_t offset, std::int32_t size);
    std::uint64_t Position() const { return m_pos; }
    std::uint64_t BytesLeft() const { return m_bytesLeft; }

private:
    ReadOnlyFile& m_log;
    NotReadFn m_notRead;
    std::uint64_t m_pos = 0;
    std::uint64_t m_bytesLeft = 0;
};

class GeneralTablePass {
public:
    // The pass over one table, its statements walked by `cursor`.
    GeneralTablePass(const RunRequest& request, const GeneralLogInfo& table, GeneralStatementReader& statements,
                     genlog::StatementCursor& cursor, TablePassSink& sink);
    // The pass over the other transactions.
    GeneralTablePass(const RunRequest& request, const std::vector<std::unique_ptr<OtherTransactionGeneral>>& others,
                     GeneralStatementReader& statements, TablePassSink& sink);

    // Lists every statement (until the sink says the user stopped); returns how many it listed.
    std::size_t Browse();
    // The file save of the other transactions: in the "Log Transaction" layout one row each ("Other", time,
    // first word, text) of those in the request's date range (the "Log Record" layout has no rows for
    // statements of no table). Returns how many rows it wrote.
    std::size_t SaveOtherTransactions();

private:
    std::size_t BrowseTable();
    std::size_t BrowseOther();

    const RunRequest& m_request;
    const GeneralLogInfo* m_table = nullptr;
    const std::vector<std::unique_ptr<OtherTransactionGeneral>>* m_others = nullptr;
    GeneralStatementReader& m_statements;
    genlog::StatementCursor* m_cursor = nullptr;
    TablePassSink& m_sink;
};

}  // namespace velquor

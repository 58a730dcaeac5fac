// The per-table pass over the general query log as an object: built from the run's request, the table (or the
// other transactions' groups), the readers it uses (the open log's statement reader, the store's cursor over
// the table's statements), the replay of the table's statements and the sink it writes through. It reaches
// neither the window, the application nor the engine, so it runs (and is tested) with a recording sink and a
// replay of its own alone.
//
// Browsing lists one entry per statement: a table's entries are numbered as the list's "Record Id" from 0 (its
// CREATE TABLE), so that a click on one finds the statement again; the other transactions are listed in log
// order with their time, first word and text. A statement text is listed as the log holds it and never
// executed.
//
// Saving and the click replay every statement of the table in log order from its first one (the rows of one
// depend on those before it), whatever the save's date and kind filters let through, and take the rows of the
// statements they save or show.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ReplayResult.h"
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

// What the general-log passes keep from one pass to the next: where the last statement read left the log, and
// the log that could not be opened (said once until it opens).
struct GeneralPassState {
    std::uint64_t m_ullGenPos = 0;        // the read position after the last statement read
    std::uint64_t m_ullGenBytesLeft = 0;  // and the bytes of the log after it
    // Never filled: each statement is read from the log, used and let go, so that a table of millions of
    // statements is not held in memory
    std::vector<std::string> m_arrGenStmtTexts;
    std::string m_strGenLogFailed;
};

// The replay a table's save and click use, and the server save of a statement's rows: the program's is the
// engine's (its replayer, its log pane, its connection), a test's its own.
class GeneralReplayHost {
public:
    virtual ~GeneralReplayHost() = default;
    // The table's replay starts afresh: none of its rows are known yet.
    virtual void StartReplay(const GeneralLogInfo& table) = 0;
    // Replays one statement (its bytes as logged, its first word); what it gave.
    virtual ReplayResult Replay(const GeneralStatementEntry& statement, const std::string& logged,
                                const std::string& kind) = 0;
    // The "PREVIOUS VALUE" rows of the UPDATE just replayed: one per row it changed, its time in them.
    virtual std::vector<std::vector<std::string>> PreviousValueRows(const std::string& time) = 0;
    // The table's replay ends (what it could not follow is said).
    virtual void EndReplay() = 0;
    // A server save: the rows a statement of this kind gave, into the save's table.
    virtual void SaveRows(const std::string& kind, const GeneralLogInfo& table, const ReplayResult& rows) = 0;
    // A server save: a statement whose rows are not known, so the table is not saved whole.
    virtual void StatementNotSaved() = 0;
    // A file save: the table's rows are not all written (the line says why).
    virtual void ExportFailed(const std::string& line) = 0;
};

// A column of this type holds bytes, not text.
bool IsBinaryColumnType(const std::string& type);
// Values of a replay as the Data View and the export files show them: a value of a binary column (by the
// table's column types) as its text when it is printable, else as 0x and its bytes in hexadecimal.
std::vector<std::string> GeneralShownValues(const std::vector<std::string>& columnTypes,
                                            std::vector<std::string> values);

class GeneralTablePass {
public:
    // The pass over one table, its statements walked by `cursor`.
    GeneralTablePass(const RunRequest& request, const GeneralLogInfo& table, GeneralStatementReader& statements,
                     genlog::StatementCursor& cursor, TablePassSink& sink);
    // The same for a save or a click, which replay the table's statements through `replay`; `tableIndex` is
    // the table's index in the general-log list, which a file save's rows name.
    GeneralTablePass(const RunRequest& request, const GeneralLogInfo& table, GeneralStatementReader& statements,
                     genlog::StatementCursor& cursor, TablePassSink& sink, GeneralReplayHost& replay,
                     int tableIndex = 0);
    // The pass over the other transactions.
    GeneralTablePass(const RunRequest& request, const std::vector<std::unique_ptr<OtherTransactionGeneral>>& others,
                     GeneralStatementReader& statements, TablePassSink& sink);

    // Lists every statement (until the sink says the user stopped); returns how many it listed.
    std::size_t Browse();
    // The file save of the other transactions: in the "Log Transaction" layout one row each ("Other", time,
    // first word, text) of those in the request's date range (the "Log Record" layout has no rows for
    // statements of no table). Returns how many rows it wrote.
    std::size_t SaveOtherTransactions();
    // The save of the table: its statements of the request's date range and kinds, each with the rows its
    // replay gave, into the file ("Log Record": one row per table row, an update's row after the change then
    // before it; "Log Transaction": a CREATE or DELETE its text, an INSERT one INSERT per row it wrote, an
    // UPDATE its text and one "PREVIOUS VALUE" row per row it changed) or through the replay host into the
    // server (a statement the replay could not apply is counted as not saved). A statement whose transaction
    // was rolled back is not saved. A table without a definition has no columns for its rows: nothing is read.
    // Returns the statements saved.
    std::size_t Save();
    // The click on the listed statement of this record id: the table's statements replayed up to it, then its
    // "Data View" rows (what is known against them first) or, while a save runs, its save when it passes the
    // save's filters. Returns the rows it showed (1 when it saved the statement); 0 when no statement has that
    // id.
    std::size_t ShowRecord(std::uint32_t record);

private:
    std::size_t BrowseTable();
    std::size_t BrowseOther();
    // The rows of one statement in the order the Data View and the "Log Record" layout show them (its values
    // move into them: a value can be large).
    std::vector<std::vector<std::string>> ShownRows(ReplayResult& rows) const;
    // The file or server save of one statement's rows (its kind with a REPLACE as an INSERT).
    void SaveStatement(const std::string& kind, const std::string& time, const std::string& text, ReplayResult& rows);
    // Its rows into the files; what the replay could not rebuild or doubts is in the sink's result.
    void SaveStatementToFile(const std::string& kind, const std::string& time, const std::string& text,
                             ReplayResult& rows);
    void ExportRow(std::vector<std::string> cells, int layout);

    const RunRequest& m_request;
    const GeneralLogInfo* m_table = nullptr;
    const std::vector<std::unique_ptr<OtherTransactionGeneral>>* m_others = nullptr;
    GeneralStatementReader& m_statements;
    genlog::StatementCursor* m_cursor = nullptr;
    TablePassSink& m_sink;
    GeneralReplayHost* m_replay = nullptr;
    int m_tableIndex = 0;
    std::int64_t m_written = 0;  // export rows written by this pass
};

}  // namespace velquor

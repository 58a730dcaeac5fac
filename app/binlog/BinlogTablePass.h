// The per-table pass over one binary-log table while it is browsed: built from the run's request, the table's
// record, the readers it reads with and a sink, it lists one entry per statement and writes the position store
// through which a click on an entry finds its event (or its row inside a rows event) again. It reads no window,
// application or engine state and writes only through its sink, so it runs (and is tested) without them.
//
// The table's events come from its working store one at a time, in log order; a rows event is decoded into one
// statement per row, a statement-format event (and the table's first, its CREATE TABLE) is read as text.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/PassProgress.h"
#include "app/Records.h"
#include "app/ReplayResult.h"
#include "app/TablePassSink.h"
#include "binlog/BinlogReader.h"
#include "output/RunRequest.h"
#include "platform/File.h"
#include "platform/NodeList.h"

namespace velquor {

class RowBatchWriter;
class ServerConnection;

// The replay of a table's logged statements, which the pass asks of its owner: the rows a statement gives are
// those its replay gives after every statement of the table before it, in log order. The text is only read,
// never executed.
class BinlogStatementReplay {
public:
    virtual ~BinlogStatementReplay() = default;
    // Starts the table's replay afresh for a log the server of this version ("5.7"; "" when not known) wrote.
    virtual void Start(const std::string& serverVersion) = 0;
    // Replays one statement: its bytes as logged, its kind word, its place among the table's events, its time
    // text. What it gave: the values of its rows (an update's rows before it) and an update's rows after it, one
    // value per column, row after row, as the replay gave them (a binary value as its bytes, which a save into a
    // server writes), which of them are NULL, and why it was not applied.
    // `context`: what the log holds beside the statement (TableEvent::context).
    virtual ReplayResult Replay(const std::string& logged, const std::string& kind, int index,
                                const std::string& time, const std::string& context) = 0;
    // Such values as the Data View shows them.
    virtual std::vector<std::string> Shown(std::vector<std::string> values) = 0;
    // The "Log Transaction" export's rows of the previous values of the UPDATE replayed last, at this time
    // (none when the replay could not apply it).
    virtual std::vector<std::vector<std::string>> PreviousValueRows(const std::string& time) = 0;
};

// What the pass reads with.
struct BinlogPassReaders {
    binlog::TableEventReader& events;  // the table's events, open on its working store
    std::size_t eventCount = 0;        // how many the store holds for it (the progress bar's length)
    binlog::RowsDecoder& rows;         // given the table's row-image layouts
    ReadOnlyFile& log;                 // the binary log being read, kept open from one event to the next of it
    const std::atomic<int>& stop;      // the user's Stop, which the decoder reads inside an event too
    BinlogStatementReplay* replay = nullptr;  // for the entries of logged statements (none: they give no rows)
};

// Where a save into a server writes the table's rows: the save's connection (whose stop flag is the user's Stop)
// and its row writer, which counts the rows saved, refused and of unknown fate; the table made for the rows,
// `database`.`table`.
struct BinlogServerTarget {
    ServerConnection& server;
    RowBatchWriter& rows;
    const std::string& database;
    const std::string& table;
};

// What a save into a server counted besides the writer's rows.
struct BinlogServerSaveResult {
    int statementsNotSaved = 0;  // ticked logged statements whose rows the replay could not give
    // entries of transactions the log shows rolled back or never committed, left out (BinlogTablePass::Undone)
    int undoneLeftOut = 0;
    bool stopped = false;        // the user's Stop ended the save before the table's last event
    // Rows saved without some of their values, left to the column's default: a partial row image's absent
    // columns, or ENUM and SET numbers whose members are not known. Saved (they are what the log holds), but not
    // the server's rows for sure.
    int rowsDoubtful = 0;
};

// Where an event is, for the log pane: its offset and its binary log's file name.
std::string BinlogEventPlace(const binlog::TableEvent& ev);

class BinlogTablePass {
public:
    BinlogTablePass(const RunRequest& request, BinLogInfo& table, BinlogPassReaders readers, TablePassSink& sink);

    // Lists the table's entries and writes the position store at `positionStorePath`, created anew. False when
    // the store could not be made (said in the log pane; nothing is listed then).
    bool Browse(const std::string& positionStorePath);

    // The file save of the table (the request's target is a file): every row of its rows events and every
    // logged statement that passes the request's kind and date filters, written through the sink in the
    // request's layout as export rows of the table of index `tableIndex` in its kind's list, each counted. Every
    // logged statement is replayed, whatever the filters let through: the rows of the ones saved depend on those
    // before them.
    void SaveToFile(int tableIndex);

    // The save of the table into a server: in one batch of the target's row writer, each decoded row of its rows
    // events that passes the request's kind and date filters as one INSERT of the target table (an update two:
    // its row after, then its row before), and the rows the replay of each such logged statement gives. Every
    // logged statement is replayed, in log order; one the replay could not apply is counted, not saved.
    BinlogServerSaveResult SaveToServer(const BinlogServerTarget& target);

    // The click on the listed entry numbered `number`: the entry found again in the position store at
    // `positionStorePath` (the one the browse wrote), its rows shown as "Data View" rows. A row of a rows event
    // is decoded again where the store recorded it; an update shows its row after the update, then its row
    // before. A logged statement has the rows its replay gives, once the table's entries before it have been
    // replayed in their order. False when the store does not hold the entry or its log is gone (nothing shown).
    bool ShowRecord(const std::string& positionStorePath, int number);

    // The logged statements the pass could not read again from its log (listed without their text), and the
    // first of them in words.
    int StatementsNotRead() const { return m_notRead; }
    // The entries of transactions the log shows rolled back or never committed that the last pass met: listed
    // with their mark by a browse, left out by a save (never written or saved as done).
    struct UndoneCounts {
        int rolledBack = 0, notCommitted = 0;
        void Count(std::uint8_t fate) {
            if (fate == binlog::TableEvent::kRolledBack) ++rolledBack;
            else if (fate == binlog::TableEvent::kNotCommitted) ++notCommitted;
        }
        int Total() const { return rolledBack + notCommitted; }
    };
    const UndoneCounts& Undone() const { return m_undone; }
    const std::string& FirstNotRead() const { return m_firstNotRead; }

    // The rows the pass listed or saved whose images leave out columns of their event (partial row images).
    int PartialRows() const { return m_partialRows; }

private:
    // Puts the read position at the event (its binary log opened when it is not the open one).
    bool OpenEvent(const binlog::TableEvent& event);
    // The statement text of `size` bytes at the read position ("" when the log no longer holds it), made valid
    // UTF-8 for showing; `raw`, when given, receives the bytes as logged where they are not valid UTF-8 (else it
    // stays empty and the text is those bytes).
    std::string ReadStatementText(std::uint64_t size, std::string* raw = nullptr);
    // The rows of the entry at the read position shown (ShowRecord).
    bool ShowRowsEventRow(std::uint64_t position);
    bool ShowReplayedStatement(const std::string& positionStorePath, const binlog::TableEvent& entry);
    // The Data View rows of values V (an update's rows before it) and N (an update's rows after it), of the
    // table's columns each: an update's row after, then its row before.
    void ShowRows(const std::vector<std::string>& V, const std::vector<std::string>& N);
    // The save's rows of one decoded row, and of one logged statement just replayed.
    void SaveRow(binlog::DecodedStatement& row, const std::string& time, bool suspect);
    void SaveStatement(const std::string& kind, const std::string& time, const std::string& text, bool suspect,
                       ReplayResult rows);
    void ExportRow(int layout, const std::vector<std::string>& cells);
    // The "Log Transaction" rows of an insert text built for each row of the table's columns in `cells`.
    void ExportRebuiltInserts(const std::vector<std::string>& cells, const std::string& type, const std::string& name,
                              const std::string& time);
    // The save into a server of one image of a decoded row; false when it was not saved.
    bool SaveImageToServer(const BinlogServerTarget& target, const std::vector<BinValue>& values);
    // The head of the row INSERTs, "insert into ...( names )  values  ", of the named columns whose values a row
    // holds: the rows of the table share it, so that it is built again only when a row holds other columns than
    // the row before. Also whether each of those columns binds its numbers as text.
    struct RowHead {
        std::vector<const BinColumnInfo*> columns;
        std::vector<std::uint8_t> numbersAsText;
        std::shared_ptr<const std::string> text;
    };
    const RowHead& RowHeadOf(const BinlogServerTarget& target, const std::vector<BinValue>& values);
    void DeclareLeftOutColumnsNull(const BinlogServerTarget& target, const std::vector<BinValue>& values);
    void NoteNotRead(std::uint64_t offset, std::uint64_t size, bool tooLarge);
    // Decodes every row of the rows event at the read position into m_statements; returns its time text.
    std::string DecodeRowsEvent(const binlog::RowsContext& context);
    void ClearDecodedRows();
    // `notReplayed`: a statement whose rows the replay cannot rebuild, marked so in the list.
    void ListEntry(const std::string& time, const std::string& kind, std::string text, int number, bool counted,
                   bool suspect, std::uint8_t fate, bool notReplayed = false);
    // A save's event of work the server did not keep: its entries counted (a rows event's rows one by one);
    // true. The log pane's lines of those counts.
    bool CountUndone(const binlog::TableEvent& ev);
    void LogUndone(bool saving);
    // The table's one line on its partial row images, when the pass met any; `after` ends it.
    void SayPartialRows(const char* after);

    const RunRequest& m_request;
    BinLogInfo& m_table;
    BinlogPassReaders m_readers;
    TablePassSink& m_sink;
    PassProgress m_progress;

    // The binary log being read: its path, the bytes of it consumed and those left.
    std::string m_logPath;
    std::uint64_t m_pos = 0, m_bytesLeft = 0;

    // The statements of the rows event just decoded, one per row, and the columns of the event decoded last.
    std::vector<binlog::DecodedStatement> m_statements;
    std::vector<std::string> m_columnNames;

    structQueryListAll m_entry;  // the entry in hand, filled again for each
    std::int64_t m_recordCount = 0;
    int m_tableIndex = 0;  // the saved table's index in its kind's list
    int m_notRead = 0;
    int m_partialRows = 0;
    int m_notReplayed = 0;  // statements the listing replayed and could not rebuild the rows of
    std::string m_firstNotRead;
    std::string m_notReadHead;  // the first bytes of the last statement not read, which tell its kind
    RowHead m_rowHead;
    std::set<const BinColumnInfo*> m_columnsDeclaredNull;  // NOT NULL columns the saved table declares NULL
    UndoneCounts m_undone;
};

}  // namespace velquor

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
#include <string>
#include <vector>

#include "app/PassProgress.h"
#include "app/Records.h"
#include "app/TablePassSink.h"
#include "binlog/BinlogReader.h"
#include "output/RunRequest.h"
#include "platform/File.h"
#include "platform/NodeList.h"

namespace velquor {

// What the pass reads with.
struct BinlogPassReaders {
    binlog::TableEventReader& events;  // the table's events, open on its working store
    std::size_t eventCount = 0;        // how many the store holds for it (the progress bar's length)
    binlog::RowsDecoder& rows;         // given the table's row-image layouts
    ReadOnlyFile& log;                 // the binary log being read, kept open from one event to the next of it
    const std::atomic<int>& stop;      // the user's Stop, which the decoder reads inside an event too
};

class BinlogTablePass {
public:
    BinlogTablePass(const RunRequest& request, BinLogInfo& table, BinlogPassReaders readers, TablePassSink& sink);

    // Lists the table's entries and writes the position store at `positionStorePath`, created anew. False when
    // the store could not be made (said in the log pane; nothing is listed then).
    bool Browse(const std::string& positionStorePath);

    // The logged statements the pass could not read again from its log (listed without their text), and the
    // first of them in words.
    int StatementsNotRead() const { return m_notRead; }
    const std::string& FirstNotRead() const { return m_firstNotRead; }

private:
    // Puts the read position at the event (its binary log opened when it is not the open one).
    bool OpenEvent(const binlog::TableEvent& event);
    // The statement text of `size` bytes at the read position ("" when the log no longer holds it), made valid
    // UTF-8 for showing.
    std::string ReadStatementText(std::uint64_t size);
    void NoteNotRead(std::uint64_t offset, std::uint64_t size, bool tooLarge);
    // Decodes every row of the rows event at the read position into m_statements; returns its time text.
    std::string DecodeRowsEvent();
    void ClearDecodedRows();
    void ListEntry(const std::string& time, const std::string& kind, std::string text, int number, bool counted,
                   bool suspect);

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
    int m_notRead = 0;
    std::string m_firstNotRead;
    std::string m_notReadHead;  // the first bytes of the last statement not read, which tell its kind
};

}  // namespace velquor

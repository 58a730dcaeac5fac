// The browse pass over one binary-log table (see BinlogTablePass.h).
//
// The position store holds one record per listed entry, numbered as the list's "Record Id" from 0 (the CREATE
// TABLE): the event's binary log, its position (for a row of a rows event, the row's own), format, size and time.
#include "app/BinlogTablePass.h"

#include <algorithm>

#include "app/EnginePassPart.h"
#include "output/ExportWriter.h"
#include "platform/Text.h"

namespace velquor {

namespace {

void PutLE(std::string& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& b, const std::string& s) {
    PutLE(b, s.size(), 4);
    b += s;
}

// The position store while a table is browsed: created anew, one record per listed entry.
class PositionStore {
public:
    bool Create(const std::string& path) { return !path.empty() && m_file.Create(path); }
    bool Write(int number, std::uint64_t position, const std::string& file, const std::string& format,
               std::uint64_t size, const std::string& time) {
        std::string rec;
        PutLE(rec, static_cast<std::uint32_t>(number), 4);
        PutLE(rec, position, 8);
        PutText(rec, file);
        PutText(rec, format);
        PutLE(rec, size & 0xFFFFFFFFu, 8);
        PutText(rec, time);
        return m_file.Write(rec);
    }
    bool Close() { return m_file.Close(); }
    const std::string& LastError() const { return m_file.LastError(); }

private:
    OutputFile m_file;
};

std::uint8_t EntryType(const std::string& kind) {
    if (EqualsNoCase(kind, "insert")) return 1;
    if (EqualsNoCase(kind, "delete")) return 2;
    if (EqualsNoCase(kind, "update")) return 3;
    return 0;  // the CREATE TABLE and any other statement
}

// The mark of what comes of an event whose checksum does not match its bytes: read as it stands, it may not be
// what the server logged.
constexpr const char* kSuspectMark = " (checksum failed)";

// The most room a listed entry's statement text keeps from one entry to the next.
constexpr std::size_t kKeptQueryRoom = 1u << 20;

// A server sends no larger packet.
constexpr std::uint64_t kLargestEvent = 1u << 30;

// What the rows decoder tells its owner goes to the pass's log pane.
class SinkHost final : public binlog::ReaderHost {
public:
    explicit SinkHost(TablePassSink& sink) : m_sink(sink) {}
    void Log(const std::string& line) override { m_sink.Log(line); }
    void Progress(std::uintptr_t, std::intptr_t) override {}

private:
    TablePassSink& m_sink;
};

}  // namespace

BinlogTablePass::BinlogTablePass(const RunRequest& request, BinLogInfo& table, BinlogPassReaders readers,
                                 TablePassSink& sink)
    : m_request(request), m_table(table), m_readers(readers), m_sink(sink) {
    for (const BinColumnInfo* c : table.m_arrColumns) m_columnNames.push_back(c ? c->m_strName : std::string());
}

bool BinlogTablePass::OpenEvent(const binlog::TableEvent& event) {
    ReadOnlyFile& log = m_readers.log;
    m_logPath = event.file;
    if (!log.IsOpen() || log.Path() != event.file) {
        log.Close();
        if (event.file.empty() || !log.Open(event.file)) return false;
    }
    const std::uint64_t size = log.Size();
    m_pos = event.offset;
    m_bytesLeft = event.offset < size ? size - event.offset : 0;
    log.Seek(event.offset);
    return true;
}

void BinlogTablePass::NoteNotRead(std::uint64_t offset, std::uint64_t size, bool tooLarge) {
    if (++m_notRead > 1) return;
    m_firstNotRead = Format("%llu bytes at offset %llu of %s, ", static_cast<unsigned long long>(size),
                            static_cast<unsigned long long>(offset), m_logPath.c_str()) +
                     (tooLarge ? "more than the 1 GiB a server accepts in one statement"
                               : "which the log no longer holds");
}

std::string BinlogTablePass::ReadStatementText(std::uint64_t size) {
    ReadOnlyFile& log = m_readers.log;
    m_notReadHead.clear();
    if (m_bytesLeft < size || size > kLargestEvent) {
        NoteNotRead(m_pos, size, size > kLargestEvent);
        // Its first word still tells what it is
        if (m_bytesLeft >= size) m_notReadHead = log.ReadString(EnginePassPart::kNotReadHead);
        m_pos += m_bytesLeft;
        m_bytesLeft = 0;
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size && !log.ReadExact(text.data(), text.size())) {
        NoteNotRead(m_pos, size, false);
        m_pos += m_bytesLeft;
        m_bytesLeft = 0;
        return {};
    }
    m_pos += size;
    m_bytesLeft -= size;
    if (IsValidUtf8(text)) return text;
    return ExportWriter::ValidUtf8(text);
}

std::string BinlogTablePass::DecodeRowsEvent() {
    SinkHost host(m_sink);
    binlog::RowLists lists{m_statements, m_columnNames};
    // The entries show the rows' statement texts; the rows of another table than this one are not kept
    const binlog::RowsContext context{&m_table, m_table.m_strDatabase, m_table.m_strTable, true, m_readers.stop,
                                      false};
    const binlog::RowsEventEnd end =
        m_readers.rows.DecodeRowsEvent({m_readers.log, m_logPath, m_pos, false}, context, lists, host);
    if (end.moved) {
        m_pos = end.position;
        m_bytesLeft = end.bytesLeft;
    }
    return end.timeText;
}

void BinlogTablePass::ClearDecodedRows() { m_statements.clear(); }

void BinlogTablePass::ListEntry(const std::string& time, const std::string& kind, std::string text, int number,
                                bool counted, bool suspect) {
    structQueryListAll& entry = m_entry;
    entry.m_strTime = time;
    entry.m_strTransactionName = suspect ? kind + kSuspectMark : kind;
    entry.m_strQuery = std::move(text);
    entry.m_strRecordId = Format("%d", number);
    entry.m_nType = EntryType(kind);
    if (counted) ++m_recordCount;
    m_sink.RecordCount(m_recordCount, true);
    m_sink.ListEntry(entry);
    // The list has its own copy: the room of a large statement is given back now, not at the next entry
    if (entry.m_strQuery.capacity() > kKeptQueryRoom) std::string().swap(entry.m_strQuery);
}

bool BinlogTablePass::Browse(const std::string& positionStorePath) {
    const BinLogInfo& t = m_table;
    m_entry = structQueryListAll();
    m_entry.m_strTableName = t.m_strTable;
    m_sink.TableShown(t.m_strDatabase, t.m_strTable);
    ClearDecodedRows();
    // A table without a definition is still listed: its statements stand as the log holds them, and its rows
    // events name their columns @1, @2, ... themselves.
    m_recordCount = 0;
    m_sink.RecordCount(0, false);
    m_progress.Begin(m_sink, m_readers.eventCount);
    PositionStore store;
    if (!store.Create(positionStorePath)) {
        m_sink.Log(Format("The position store of the table %s.%s could not be made (%s); its entries are not listed",
                          t.m_strDatabase.c_str(), t.m_strTable.c_str(), store.LastError().c_str()));
        ClearDecodedRows();
        m_readers.log.Close();
        return false;
    }
    int number = 0;  // the next entry's record number
    bool storeFailed = false;
    auto record = [&](std::uint64_t position, const std::string& format, std::uint64_t size, const std::string& time) {
        if (!store.Write(number, position, m_logPath, format, size, time) && !storeFailed) {
            storeFailed = true;
            m_sink.Log(Format("The position store %s could not be written (%s); entries listed from here on cannot "
                              "be shown in the Data View", positionStorePath.c_str(), store.LastError().c_str()));
        }
        return number++;
    };
    int suspectEntries = 0;
    binlog::TableEvent ev;
    while (m_readers.events.Next(ev, m_readers.stop)) {
        m_progress.Step();
        if (m_sink.Stopped()) break;
        if (!OpenEvent(ev)) continue;
        const bool suspect = ev.suspect;
        if (EqualsNoCase(ev.format, "ROW")) {
            ClearDecodedRows();
            const std::string time = DecodeRowsEvent();
            for (binlog::DecodedStatement& row : m_statements) {
                const int r = record(row.position, "ROW", static_cast<std::uint64_t>(row.size), time);
                ListEntry(time, row.kind, std::move(row.text), r, true, suspect);
                suspectEntries += suspect;
            }
            // The entries are listed and the store holds what finds them again: the rows are not kept
            ClearDecodedRows();
        } else if (EqualsNoCase(ev.format, "STATEMENT")) {
            const std::uint64_t size = static_cast<std::uint64_t>(std::max(ev.size, 0));
            std::string text = ReadStatementText(size);
            const std::string k = EnginePassPart::PassKindWord(text.empty() ? m_notReadHead : text);
            const int r = record(ev.offset, "STATEMENT", size, ev.time);
            // Every listed change is counted, as the row-format ones are; the table's CREATE TABLE is none. The
            // text goes into the entry as it was read (a statement can be large: it is held once here).
            ListEntry(ev.time, k, std::move(text), r, !EqualsNoCase(k, "create"), suspect);
            suspectEntries += suspect;
        }
    }
    if (suspectEntries)
        m_sink.Log(Format("%d entries of the table %s.%s come from events whose checksum does not match their "
                          "bytes; they are marked \"(checksum failed)\"", suspectEntries, t.m_strDatabase.c_str(),
                          t.m_strTable.c_str()));
    if (!store.Close() && !storeFailed)
        m_sink.Log(Format("The position store %s could not be written (%s)", positionStorePath.c_str(),
                          store.LastError().c_str()));
    ClearDecodedRows();
    m_readers.log.Close();
    m_sink.ProgressFinish();
    return true;
}

}  // namespace velquor

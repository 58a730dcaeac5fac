// The browse pass over one binary-log table (see BinlogTablePass.h).
//
// The position store holds one record per listed entry, numbered as the list's "Record Id" from 0 (the CREATE
// TABLE): the event's binary log, its position (for a row of a rows event, the row's own), format, size and time.
#include "app/binlog/BinlogTablePass.h"

#include <algorithm>

#include "app/EnginePassPart.h"
#include "output/ExportWriter.h"
#include "platform/Odbc.h"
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
               std::uint64_t size, const std::string& time, std::uint8_t fate, const std::string& context) {
        std::string rec;
        PutLE(rec, static_cast<std::uint32_t>(number), 4);
        PutLE(rec, position, 8);
        PutText(rec, file);
        PutText(rec, format);
        // the upper half of the size field holds the entry's transaction fate
        PutLE(rec, (size & 0xFFFFFFFFu) | static_cast<std::uint64_t>(fate) << 32, 8);
        PutText(rec, time);
        PutText(rec, context);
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

// The mark of a statement whose rows the replay cannot rebuild (a function it does not know, a table it does not
// hold, ...): the server may well have run it, so its rows and the table's after it are not known.
constexpr const char* kNotReplayedMark = "NOT REPLAYED ";

// The mark of an entry whose transaction the log shows rolled back or never committed: the server did not keep
// it, so it is listed so and never exported or saved.
const char* FateMark(std::uint8_t fate) {
    return fate == binlog::TableEvent::kRolledBack     ? "ROLLED BACK "
           : fate == binlog::TableEvent::kNotCommitted ? "NOT COMMITTED "
                                                       : "";
}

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

std::string BinlogTablePass::ReadStatementText(std::uint64_t size, std::string* raw) {
    ReadOnlyFile& log = m_readers.log;
    if (raw) raw->clear();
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
    std::string shown = ExportWriter::ValidUtf8(text);
    if (raw) *raw = std::move(text);
    return shown;
}

std::string BinlogTablePass::DecodeRowsEvent(const binlog::RowsContext& context) {
    SinkHost host(m_sink);
    binlog::RowLists lists{m_statements, m_columnNames};
    const binlog::RowsEventEnd end =
        m_readers.rows.DecodeRowsEvent({m_readers.log, m_logPath, m_pos, false}, context, lists, host);
    if (end.moved) {
        m_pos = end.position;
        m_bytesLeft = end.bytesLeft;
    }
    return end.timeText;
}

// The rows go back to the decoder, which builds the next event's rows in their storage
void BinlogTablePass::ClearDecodedRows() { m_readers.rows.GiveBackStatements(m_statements); }

void BinlogTablePass::ListEntry(const std::string& time, const std::string& kind, std::string text, int number,
                                bool counted, bool suspect, std::uint8_t fate, bool notReplayed) {
    structQueryListAll& entry = m_entry;
    entry.m_strTime = time;
    entry.m_strTransactionName = FateMark(fate) + (notReplayed ? kNotReplayedMark : std::string()) +
                                 (suspect ? kind + kChecksumFailedMark : kind);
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
    binlog::TableEvent ev;
    // (a statement's entry keeps what the log holds beside it, which its replay reads)
    auto record = [&](std::uint64_t position, const std::string& format, std::uint64_t size, const std::string& time,
                      std::uint8_t fate) {
        static const std::string none;
        const std::string& context = EqualsNoCase(format, "STATEMENT") ? ev.context : none;
        if (!store.Write(number, position, m_logPath, format, size, time, fate, context) && !storeFailed) {
            storeFailed = true;
            m_sink.Log(Format("The position store %s could not be written (%s); entries listed from here on cannot "
                              "be shown in the Data View", positionStorePath.c_str(), store.LastError().c_str()));
        }
        return number++;
    };
    int suspectEntries = 0;
    m_undone = UndoneCounts();
    m_notReplayed = 0;
    BinlogStatementReplay* replay = m_readers.replay;
    bool replaying = false;
    const binlog::RowsContext listing{&t, t.m_strDatabase, t.m_strTable, true, m_readers.stop, false, false};
    while (m_readers.events.Next(ev, m_readers.stop)) {
        m_progress.Step();
        if (m_sink.Stopped()) break;
        if (!OpenEvent(ev)) continue;
        const bool suspect = ev.suspect;
        if (EqualsNoCase(ev.format, "ROW")) {
            ClearDecodedRows();
            // The entries show the rows' statement texts
            const std::string time = DecodeRowsEvent(listing);
            for (binlog::DecodedStatement& row : m_statements) {
                m_partialRows += row.partial;
                const int r = record(row.position, "ROW", static_cast<std::uint64_t>(row.size), time, ev.fate);
                // Work the server did not keep is listed, marked, and not counted among the changes
                ListEntry(time, row.kind, std::move(row.text), r, !ev.Undone(), suspect, ev.fate);
                suspectEntries += suspect;
                m_undone.Count(ev.fate);
            }
            // The entries are listed and the store holds what finds them again: the rows are not kept
            ClearDecodedRows();
        } else if (EqualsNoCase(ev.format, "STATEMENT")) {
            const std::uint64_t size = static_cast<std::uint64_t>(std::max(ev.size, 0));
            std::string raw;
            std::string text = ReadStatementText(size, &raw);
            const std::string k = EnginePassPart::PassKindWord(text.empty() ? m_notReadHead : text);
            const int r = record(ev.offset, "STATEMENT", size, ev.time, ev.fate);
            // The statements are replayed in log order as they are listed, so that one whose rows cannot be
            // rebuilt is marked in the list (the saves leave it out and say so)
            bool notReplayed = false;
            if (replay && !text.empty() && !ev.Undone()) {
                if (!replaying) {
                    replay->Start(EnginePassPart::PassBinlogServerVersion(ev.file));
                    replaying = true;
                }
                const ReplayResult rows =
                    replay->Replay(EnginePassPart::PassLoggedBytes(text, raw), k, static_cast<int>(ev.index), ev.time,
                                   ev.context);
                notReplayed = rows.cannotTell;
                m_notReplayed += notReplayed;
            }
            // Every listed change is counted, as the row-format ones are; the table's CREATE TABLE is none. The
            // text goes into the entry as it was read (a statement can be large: it is held once here).
            ListEntry(ev.time, k, std::move(text), r, !EqualsNoCase(k, "create") && !ev.Undone(), suspect, ev.fate,
                      notReplayed);
            suspectEntries += suspect;
            m_undone.Count(ev.fate);
        }
    }
    LogUndone(false);
    if (m_notReplayed)
        m_sink.Log(Format("Binary log: %d statements of %s.%s cannot be replayed; they are listed as \"NOT "
                          "REPLAYED\", their rows are not rebuilt, and the table's rows after them may not be the "
                          "server's.", m_notReplayed, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    if (suspectEntries)
        m_sink.Log(Format("%d entries of the table %s.%s come from events whose checksum does not match their "
                          "bytes; they are marked \"(checksum failed)\"", suspectEntries, t.m_strDatabase.c_str(),
                          t.m_strTable.c_str()));
    SayPartialRows("their texts name only the columns the images hold");
    if (!store.Close() && !storeFailed)
        m_sink.Log(Format("The position store %s could not be written (%s)", positionStorePath.c_str(),
                          store.LastError().c_str()));
    ClearDecodedRows();
    m_readers.log.Close();
    m_sink.ProgressFinish();
    return true;
}

namespace {

// Each row of values V (an update's rows before it) and N (an update's rows after it), of c cells: an update's
// row after, then its row before; whole rows of c values otherwise (fewer values than a row give none).
template <class Each>
void EachRow(const std::vector<std::string>& V, const std::vector<std::string>& N, std::size_t c,
             const TablePassSink& sink, Each each) {
    if (c == 0) return;
    auto row = [&](const std::vector<std::string>& from, std::size_t at) {
        std::vector<std::string> cells;
        cells.reserve(c);
        for (std::size_t i = 0; i < c; ++i) cells.push_back(at + i < from.size() ? from[at + i] : std::string());
        each(std::move(cells));
    };
    if (!N.empty()) {
        for (std::size_t n = 0, v = 0; n < N.size() && !sink.Stopped(); n += c, v += c) {
            row(N, n);
            if (v < V.size()) row(V, v);
        }
        return;
    }
    if (V.size() < c) return;
    for (std::size_t at = 0; at < V.size() && !sink.Stopped(); at += c) row(V, at);
}

}  // namespace

void BinlogTablePass::ShowRows(const std::vector<std::string>& V, const std::vector<std::string>& N) {
    EachRow(V, N, m_table.m_arrColumns.size(), m_sink, [&](std::vector<std::string> cells) {
        m_sink.DataRow(std::move(cells));
    });
}

bool BinlogTablePass::ShowRowsEventRow(std::uint64_t position) {
    SinkHost host(m_sink);
    binlog::RowLists lists{m_statements, m_columnNames};
    const binlog::RowsContext context{&m_table, m_table.m_strDatabase, m_table.m_strTable, true, m_readers.stop,
                                      false, false};
    ClearDecodedRows();
    m_readers.rows.DecodeRowsEvent({m_readers.log, m_logPath, position, true}, context, lists, host);
    if (m_statements.empty()) return false;
    binlog::DecodedStatement& row = m_statements.front();
    // Each row is shown once: its values move into the Data View's rows
    if (EqualsNoCase(row.kind, "update"))
        ShowRows(row.before, row.values);
    else
        ShowRows(row.values, {});
    ClearDecodedRows();
    return true;
}

bool BinlogTablePass::ShowReplayedStatement(const std::string& positionStorePath, const binlog::TableEvent& entry) {
    BinlogStatementReplay* replay = m_readers.replay;
    if (!replay) return false;
    binlog::PositionStoreReader listed;
    if (!listed.Open(positionStorePath)) return false;
    binlog::TableEvent s;
    int number = 0;
    bool started = false, own = false;  // own: the entry's own statement was read and replayed
    ReplayResult rows;
    while (!m_readers.stop.load() && listed.Next(s, number, m_readers.stop) && s.index <= entry.index) {
        if (!started) {
            replay->Start(EnginePassPart::PassBinlogServerVersion(s.file));
            started = true;
        }
        if (!EqualsNoCase(s.format, "STATEMENT") || !OpenEvent(s)) continue;
        // A statement the server did not keep changed no rows the later ones see (the entry's own is shown)
        if (s.Undone() && s.index != entry.index) continue;
        std::string raw;
        const std::string text = ReadStatementText(static_cast<std::uint64_t>(std::max(s.size, 0)), &raw);
        const std::string kind = EnginePassPart::PassKindWord(text);
        // A statement that cannot be read again gives no rows (not those of the statement before it)
        if (text.empty()) continue;
        rows = replay->Replay(EnginePassPart::PassLoggedBytes(text, raw), kind, static_cast<int>(s.index), s.time,
                              s.context);
        own = s.index == entry.index;
    }
    if (!own || m_readers.stop.load()) return false;
    ShowRows(replay->Shown(std::move(rows.values)), replay->Shown(std::move(rows.newValues)));
    return true;
}

bool BinlogTablePass::ShowRecord(const std::string& positionStorePath, int number) {
    m_progress.Begin(m_sink, 1);
    bool shown = false;
    binlog::PositionStoreReader store;
    binlog::TableEvent entry;
    if (number >= 0 && store.Open(positionStorePath) && store.Find(number, entry, m_readers.stop) &&
        OpenEvent(entry)) {
        m_progress.Step();
        if (EqualsNoCase(entry.format, "ROW"))
            shown = ShowRowsEventRow(entry.offset);
        else if (EqualsNoCase(entry.format, "STATEMENT"))
            shown = ShowReplayedStatement(positionStorePath, entry);
    }
    ClearDecodedRows();
    m_readers.log.Close();
    m_sink.ProgressFinish();
    return shown;
}

void BinlogTablePass::SayPartialRows(const char* after) {
    if (m_partialRows == 0) return;
    m_sink.Log(Format("The row images of the table %s.%s are partial (the server logged them with "
                      "binlog_row_image=MINIMAL or NOBLOB): %d of its rows leave out columns, shown as \"%s\"; %s",
                      m_table.m_strDatabase.c_str(), m_table.m_strTable.c_str(), m_partialRows, binlog::kAbsentText,
                      after));
}

void BinlogTablePass::ExportRow(int layout, const std::vector<std::string>& cells) {
    m_sink.ExportRow(cells, layout, m_tableIndex);
    m_sink.RecordCount(++m_recordCount, false);
}

void BinlogTablePass::ExportRebuiltInserts(const std::vector<std::string>& cells, const std::string& type,
                                           const std::string& name, const std::string& time) {
    const std::size_t c = m_table.m_arrColumns.size();
    if (c == 0 || cells.size() < c) return;
    const std::string& table = m_table.m_strTable;
    // The cells are the replay's, one per column of the table (not those of the rows event decoded last)
    std::string head = "insert into " + QuoteIdentifier(table) + "( ";
    for (std::size_t i = 0; i < c; ++i)
        head += (i ? " , " : "") + QuoteIdentifier(m_table.m_arrColumns[i] ? m_table.m_arrColumns[i]->m_strName : std::string());
    head += " ) ";
    for (std::size_t at = 0; at < cells.size() && !m_sink.Stopped(); at += c) {
        std::string built = head + " values " + " ( ";
        for (std::size_t i = 0; i < c; ++i) built += (i ? " , " : "") + (at + i < cells.size() ? cells[at + i] : "");
        built += " ) ";
        ExportRow(kLayoutTransaction, {type, time, name, table, std::move(built)});
    }
}

void BinlogTablePass::SaveRow(binlog::DecodedStatement& row, const std::string& time, bool suspect) {
    const std::string& kind = row.kind;
    const bool update = EqualsNoCase(kind, "update");
    if (m_request.layout == kLayoutRecord) {
        // An update's row after it, then its row before, written from where they lie
        if (update && row.values.size() == m_table.m_arrColumns.size() && row.before.size() == row.values.size()) {
            ExportRow(kLayoutRecord, row.values);
            ExportRow(kLayoutRecord, row.before);
        } else if (!update && row.values.size() == m_table.m_arrColumns.size()) {
            ExportRow(kLayoutRecord, row.values);
        } else {
            EachRow(update ? row.before : row.values, update ? row.values : std::vector<std::string>(),
                    m_table.m_arrColumns.size(), m_sink,
                    [&](std::vector<std::string> cells) { ExportRow(kLayoutRecord, std::move(cells)); });
        }
        return;
    }
    if (m_request.layout != kLayoutTransaction) return;
    // the transaction's name carries the list's mark of an event that failed its checksum
    const std::string name = suspect ? kind + kChecksumFailedMark : kind;
    // The texts are the decoder's: each names the columns of the row's own event (the table as it was when the
    // row was written, not every column it ever had) and those of them its image holds, with their values as SQL
    // literals, so that it runs on a server that has the table as it was then
    if (EqualsNoCase(kind, "delete") || EqualsNoCase(kind, "insert")) {
        ExportRow(kLayoutTransaction, {kind, time, name, m_table.m_strTable, std::move(row.text)});
    } else if (update) {
        ExportRow(kLayoutTransaction, {kind, time, name, m_table.m_strTable, std::move(row.text)});
        ExportRow(kLayoutTransaction, {"PREVIOUS VALUE", time, "insert", m_table.m_strTable, std::move(row.previousText)});
    }
}

void BinlogTablePass::SaveStatement(const std::string& kind, const std::string& time, const std::string& text,
                                    bool suspect, ReplayResult rows) {
    BinlogStatementReplay* replay = m_readers.replay;
    const std::vector<std::string> V = replay ? replay->Shown(std::move(rows.values)) : std::vector<std::string>();
    const std::vector<std::string> N = replay ? replay->Shown(std::move(rows.newValues)) : std::vector<std::string>();
    const std::size_t c = m_table.m_arrColumns.size();
    if (m_request.layout == kLayoutRecord) {
        EachRow(V, N, c, m_sink, [&](std::vector<std::string> cells) { ExportRow(kLayoutRecord, std::move(cells)); });
        return;
    }
    if (m_request.layout != kLayoutTransaction) return;
    const std::string name = suspect ? kind + kChecksumFailedMark : kind;
    if (EqualsNoCase(kind, "create") || EqualsNoCase(kind, "delete")) {
        ExportRow(kLayoutTransaction, {kind, time, name, m_table.m_strTable, text});
    } else if (EqualsNoCase(kind, "update")) {
        // its previous values come from its replay
        ExportRow(kLayoutTransaction, {kind, time, kind, m_table.m_strTable, text});
        if (replay)
            for (std::vector<std::string>& row : replay->PreviousValueRows(time)) {
                if (m_sink.Stopped()) break;
                ExportRow(kLayoutTransaction, std::move(row));
            }
    } else if (EqualsNoCase(kind, "insert")) {
        std::vector<std::string> cells;
        EachRow(V, N, c, m_sink, [&](std::vector<std::string> row) {
            cells.insert(cells.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
        });
        ExportRebuiltInserts(cells, kind, name, time);
    }
}

void BinlogTablePass::SaveToFile(int tableIndex) {
    const BinLogInfo& t = m_table;
    m_tableIndex = tableIndex;
    m_recordCount = 0;
    m_sink.RecordCount(0, false);
    ClearDecodedRows();
    if (t.m_arrColumns.empty()) {
        m_readers.log.Close();
        return;
    }
    m_progress.Begin(m_sink, m_readers.eventCount);
    // The rows' statement texts are read only for the layout that writes them; the record layout reads the
    // rows' shown texts and nothing else
    const bool transaction = m_request.layout == kLayoutTransaction;
    const binlog::RowsContext context{&t, t.m_strDatabase, t.m_strTable, transaction, m_readers.stop, !transaction,
                                      transaction};
    BinlogStatementReplay* replay = m_readers.replay;
    bool replaying = false;
    int suspectRows = 0;
    m_undone = UndoneCounts();
    std::size_t seen = 0;  // events taken from the store and handled
    bool stoppedAtEvent = false;
    TableResult& result = m_sink.Result();
    binlog::TableEvent ev;
    while (m_readers.events.Next(ev, m_readers.stop)) {
        m_progress.Step();
        if (m_sink.Stopped()) {
            stoppedAtEvent = true;
            break;
        }
        ++seen;
        // Work the server did not keep is neither written nor replayed
        if (ev.Undone() && CountUndone(ev)) continue;
        if (!OpenEvent(ev)) continue;
        const std::int64_t writtenBefore = m_recordCount;
        if (EqualsNoCase(ev.format, "ROW")) {
            ClearDecodedRows();
            const std::string time = DecodeRowsEvent(context);
            const bool inRange = EnginePassPart::PassInDateRange(m_request, time);
            // The rows of an event are of one kind: its filter is looked up again only when the kind changes
            std::string lastKind;
            int selected = 0;
            for (std::size_t k = 0; k < m_statements.size(); ++k) {
                binlog::DecodedStatement& row = m_statements[k];
                if (m_sink.Stopped()) {
                    result.LeaveOut(static_cast<std::int64_t>(m_statements.size() - k),
                                    "rows the save was stopped before", BinlogEventPlace(ev));
                    break;
                }
                if (lastKind.empty() || row.kind != lastKind) {
                    selected = EnginePassPart::PassKindSelected(m_request, row.kind, true);
                    lastKind = row.kind;
                }
                if (selected != 1 || !inRange) continue;
                suspectRows += ev.suspect;
                m_partialRows += row.partial;
                SaveRow(row, time, ev.suspect);
            }
            ClearDecodedRows();
        } else if (EqualsNoCase(ev.format, "STATEMENT")) {
            const std::string& time = ev.time;
            const bool inRange = EnginePassPart::PassInDateRange(m_request, time);
            std::string raw;
            const std::string text = ReadStatementText(static_cast<std::uint64_t>(std::max(ev.size, 0)), &raw);
            const std::string k = EnginePassPart::PassKindWord(text);
            // A REPLACE writes its rows as an INSERT does (the rows it removed go with them)
            const std::string rowKind = k == "replace" || k == "load" ? std::string("insert") : k;
            const int selected = EnginePassPart::PassKindSelected(m_request, rowKind, true);
            if (replay && !replaying) {
                replay->Start(EnginePassPart::PassBinlogServerVersion(ev.file));
                replaying = true;
            }
            // (a LOAD DATA is replayed from its file's bytes, which the log holds beside it)
            ReplayResult rows;
            const bool replayed = replay && !text.empty();
            if (replayed)
                rows = replay->Replay(EnginePassPart::PassLoggedBytes(text, raw), k, static_cast<int>(ev.index), time,
                                      ev.context);
            if (selected != 1 || text.empty() || !inRange) continue;
            // A statement whose rows the replay could not rebuild gives the files none: the table lacks them.
            if (!replayed || !rows.Applied()) {
                result.LeaveOut(1, "logged statements whose rows could not be rebuilt",
                                BinlogEventPlace(ev) + ": " + (rows.problem.empty() ? std::string("not replayed") : rows.problem));
                if (m_request.layout == kLayoutRecord) continue;
            }
            const std::string uncertain = rows.uncertain;
            suspectRows += ev.suspect;
            SaveStatement(rowKind, time, text, ev.suspect, std::move(rows));
            if (!uncertain.empty())
                result.Doubt(m_recordCount - writtenBefore, "rows of replayed statements that may not be the server's",
                             BinlogEventPlace(ev) + ": " + uncertain);
        }
        if (ev.suspect && m_recordCount > writtenBefore)
            result.Doubt(m_recordCount - writtenBefore, "rows from events whose checksum does not match their bytes",
                         BinlogEventPlace(ev));
    }
    // What a Stop kept the save from: every event of the table not taken yet.
    if ((stoppedAtEvent || m_sink.Stopped() || m_readers.stop.load()) && seen < m_readers.eventCount)
        result.LeaveOut(static_cast<std::int64_t>(m_readers.eventCount - seen), "logged events the save was stopped before");
    if (suspectRows)
        m_sink.Log(Format("%d of the records saved of the table %s.%s come from events whose checksum does not "
                          "match their bytes (marked \"(checksum failed)\" in the list)", suspectRows,
                          t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    LogUndone(true);
    SayPartialRows("they are not the rows the server held for sure");
    ClearDecodedRows();
    m_readers.log.Close();
}

bool BinlogTablePass::CountUndone(const binlog::TableEvent& ev) {
    // A rows event's rows are counted one by one, as they are listed
    if (EqualsNoCase(ev.format, "ROW") && OpenEvent(ev)) {
        ClearDecodedRows();
        const binlog::RowsContext shown{&m_table, m_table.m_strDatabase, m_table.m_strTable, false, m_readers.stop,
                                        true};
        DecodeRowsEvent(shown);
        for (std::size_t i = 0; i < m_statements.size(); ++i) m_undone.Count(ev.fate);
        ClearDecodedRows();
    } else {
        m_undone.Count(ev.fate);
    }
    return true;
}

void BinlogTablePass::LogUndone(bool saving) {
    const BinLogInfo& t = m_table;
    if (m_undone.rolledBack)
        m_sink.Log(Format(saving ? "Binary log: %d entries of %s.%s belong to transactions the log shows rolled back; "
                                   "they are not saved."
                                 : "Binary log: %d entries of %s.%s belong to transactions the log shows rolled back; "
                                   "they are listed as \"ROLLED BACK\".",
                          m_undone.rolledBack, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
    if (m_undone.notCommitted)
        m_sink.Log(Format(saving ? "Binary log: %d entries of %s.%s belong to transactions never committed in the "
                                   "logs (prepared and not committed, or cut off by a log's end); they are not saved."
                                 : "Binary log: %d entries of %s.%s belong to transactions never committed in the "
                                   "logs (prepared and not committed, or cut off by a log's end); they are listed as "
                                   "\"NOT COMMITTED\".",
                          m_undone.notCommitted, t.m_strDatabase.c_str(), t.m_strTable.c_str()));
}

std::string BinlogEventPlace(const binlog::TableEvent& ev) {
    const std::size_t slash = ev.file.find_last_of('/');
    return Format("offset %llu of %s", static_cast<unsigned long long>(ev.offset),
                  (slash == std::string::npos ? ev.file : ev.file.substr(slash + 1)).c_str());
}

}  // namespace velquor

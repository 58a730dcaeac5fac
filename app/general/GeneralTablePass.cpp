// The general-log per-table pass object and its statement reader (see GeneralTablePass.h).
#include "app/general/GeneralTablePass.h"

#include "app/EnginePassPart.h"
#include "app/PassProgress.h"
#include "app/TablePassSink.h"
#include "genlog/GeneralLogReader.h"
#include "genlog/GenlogStatement.h"
#include "genlog/StatementMarks.h"
#include "output/ExportWriter.h"
#include "output/SaveSqlWords.h"
#include "platform/File.h"
#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "replay/StatementReplayer.h"

namespace velquor {

namespace {

std::uint8_t EntryType(const std::string& kind) {
    if (EqualsNoCase(kind, "insert") || EqualsNoCase(kind, "replace")) return 1;
    if (EqualsNoCase(kind, "delete")) return 2;
    if (EqualsNoCase(kind, "update")) return 3;
    return 0;  // the CREATE TABLE, and any other statement
}

// The mark of a listed statement: rolled back, not replayed (the replay cannot give its rows), or rows uncertain
// (replayed, but something the log does not hold changed them or the rows before them).
std::string ListMark(const GeneralStatementEntry& s, const std::string& text) {
    if (s.rolledBack) return " (rolled back)";
    if (genlog::MarkStopsReplay(s.mark) || !replay::WhyNotReplayable(text).empty()) return " (not replayed)";
    if (!s.mark.empty()) return " (rows uncertain)";
    return {};
}

// c values from `from` at `at`, moved out (empty cells past its end).
std::vector<std::string> TakeRow(std::vector<std::string>& from, std::size_t at, std::size_t c) {
    std::vector<std::string> row;
    row.reserve(c);
    for (std::size_t i = 0; i < c; ++i) row.push_back(at + i < from.size() ? std::move(from[at + i]) : std::string());
    return row;
}

// The value of a number column is written bare in an INSERT text, every other one as a quoted literal.
bool NumberType(const std::string& type) {
    return savesql::OneOf(ToLowerAscii(type), {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "decimal",
                                               "numeric", "float", "double", "real", "bit", "year", "bool", "boolean"});
}

// The bar of a walk over a table's statements: it counts the store's records walked (of every table), so that
// the table's count is not needed beforehand.
class WalkProgress {
public:
    WalkProgress(TablePassSink& sink, const genlog::StatementCursor& cursor) : m_cursor(cursor) {
        m_progress.Begin(sink, cursor.StoreRecords());
    }
    void Update() {
        for (; m_stepped < m_cursor.RecordsWalked(); ++m_stepped) m_progress.Step();
    }
    void Finish() { m_progress.Finish(); }

private:
    const genlog::StatementCursor& m_cursor;
    PassProgress m_progress;
    std::uint64_t m_stepped = 0;
};

}  // namespace

bool IsBinaryColumnType(const std::string& type) {
    const std::string t = ToLowerAscii(type);
    return t == "binary" || t == "varbinary" || t == "tinyblob" || t == "blob" || t == "mediumblob" ||
           t == "longblob";
}

std::vector<std::string> GeneralShownValues(const std::vector<std::string>& columnTypes,
                                            std::vector<std::string> values) {
    if (columnTypes.empty()) return values;
    std::vector<bool> binary;
    for (const std::string& t : columnTypes) binary.push_back(IsBinaryColumnType(t));
    for (std::size_t i = 0; i < values.size(); ++i)
        if (binary[i % binary.size()] && values[i] != "NULL") values[i] = BytesToDisplay(values[i]);
    return values;
}

GeneralStatementText GeneralStatementReader::Read(std::uint64_t offset, std::int32_t size) {
    GeneralStatementText out;
    const std::uint64_t length = m_log.Size();
    m_pos = offset;
    m_bytesLeft = offset < length ? length - offset : 0;
    const std::string path = m_log.Path().string();
    if (!m_log.IsOpen() || size < 0 || size > kLargestStatement || m_bytesLeft < static_cast<std::uint64_t>(size) ||
        !m_log.Seek(offset)) {
        if (m_notRead) m_notRead(offset, size < 0 ? 0 : static_cast<std::uint64_t>(size), path, size > kLargestStatement);
        // Its first word still tells what it is
        if (size > 0 && m_bytesLeft >= static_cast<std::uint64_t>(size) && m_log.Seek(offset))
            out.head = m_log.ReadString(kHeadBytes);
        m_pos += m_bytesLeft;
        m_bytesLeft = 0;
        return out;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !m_log.ReadExact(text.data(), text.size())) {
        if (m_notRead) m_notRead(offset, static_cast<std::uint64_t>(size), path, false);
        m_pos += m_bytesLeft;
        m_bytesLeft = 0;
        return out;
    }
    m_pos += static_cast<std::uint64_t>(size);
    m_bytesLeft -= static_cast<std::uint64_t>(size);
    if (IsValidUtf8(text)) {
        out.text = std::move(text);
    } else {
        out.text = ExportWriter::ValidUtf8(text);
        out.raw = std::move(text);
    }
    return out;
}

GeneralTablePass::GeneralTablePass(const RunRequest& request, const GeneralLogInfo& table,
                                   GeneralStatementReader& statements, genlog::StatementCursor& cursor,
                                   TablePassSink& sink)
    : m_request(request), m_table(&table), m_statements(statements), m_cursor(&cursor), m_sink(sink) {}

GeneralTablePass::GeneralTablePass(const RunRequest& request, const GeneralLogInfo& table,
                                   GeneralStatementReader& statements, genlog::StatementCursor& cursor,
                                   TablePassSink& sink, GeneralReplayHost& replay, int tableIndex)
    : m_request(request),
      m_table(&table),
      m_statements(statements),
      m_cursor(&cursor),
      m_sink(sink),
      m_replay(&replay),
      m_tableIndex(tableIndex) {}

GeneralTablePass::GeneralTablePass(const RunRequest& request,
                                   const std::vector<std::unique_ptr<OtherTransactionGeneral>>& others,
                                   GeneralStatementReader& statements, TablePassSink& sink)
    : m_request(request), m_others(&others), m_statements(statements), m_sink(sink) {}

std::size_t GeneralTablePass::Browse() { return m_table ? BrowseTable() : BrowseOther(); }

std::size_t GeneralTablePass::BrowseTable() {
    const GeneralLogInfo& t = *m_table;
    genlog::StatementCursor& cursor = *m_cursor;
    m_sink.TableShown(t.m_strDatabase, t.m_strTable);
    WalkProgress progress(m_sink, cursor);
    std::int64_t counted = 0;
    std::size_t listed = 0;
    m_sink.RecordCount(0, false);
    structQueryListAll entry;
    entry.m_strTableName = t.m_strTable;
    for (GeneralStatementEntry s; !m_sink.Stopped() && cursor.Next(s);) {
        progress.Update();
        const GeneralStatementText statement = m_statements.Read(s.offset, s.size);
        const std::string kind =
            genlog::StatementKindWord(statement.text.empty() ? statement.head : statement.text);
        entry.m_strTime = s.time;
        entry.m_strQuery = statement.text;
        // A statement whose transaction was rolled back is listed as such, and so is one whose rows the replay
        // cannot give (or whose rows may not be the server's)
        entry.m_strTransactionName = kind + ListMark(s, statement.text);
        entry.m_strRecordId = std::to_string(s.index);
        entry.m_nType = EntryType(kind);
        if (!EqualsNoCase(kind, "create")) m_sink.RecordCount(++counted, true);  // the CREATE is not counted
        m_sink.ListEntry(entry);
        ++listed;
    }
    // The records after the table's last statement are walked too
    progress.Update();
    if (const std::string problem = cursor.Problem(); !problem.empty()) m_sink.Log(problem);
    progress.Finish();
    return listed;
}

std::size_t GeneralTablePass::BrowseOther() {
    std::size_t total = 0;
    for (const auto& g : *m_others)
        if (g) total += g->m_arrOffsets.size();
    PassProgress progress;
    progress.Begin(m_sink, total);
    std::int64_t counted = 0;
    m_sink.RecordCount(0, false);
    structQueryListAll entry;
    for (const auto& g : *m_others) {
        if (m_sink.Stopped()) break;
        if (!g) continue;
        for (std::size_t s = 0; s < g->m_arrOffsets.size(); ++s) {
            progress.Step();
            if (m_sink.Stopped()) break;
            const GeneralStatementText statement =
                m_statements.Read(g->m_arrOffsets[s], s < g->m_arrSizes.size() ? g->m_arrSizes[s] : 0);
            entry.m_strTime = s < g->m_arrTexts.size() ? g->m_arrTexts[s] : std::string();
            entry.m_strQuery = statement.text;
            entry.m_strTransactionName = genlog::StatementKindWord(statement.text);
            // A stored procedure's changes are not in the log
            if (entry.m_strTransactionName == "call") entry.m_strTransactionName += " (not replayed)";
            entry.m_nType = 0;
            m_sink.RecordCount(++counted, true);
            m_sink.ListEntry(entry);
        }
    }
    return static_cast<std::size_t>(counted);
}

std::size_t GeneralTablePass::SaveOtherTransactions() {
    if (!m_others) return 0;
    const bool rows = IsFileTarget(m_request.target) && m_request.layout == kLayoutTransaction;
    std::int64_t written = 0;
    m_sink.RecordCount(0, false);
    for (const auto& g : *m_others) {
        if (m_sink.Stopped()) break;
        if (!g) continue;
        for (std::size_t s = 0; s < g->m_arrOffsets.size() && !m_sink.Stopped(); ++s) {
            const std::string time = s < g->m_arrTexts.size() ? g->m_arrTexts[s] : std::string();
            if (!EnginePassPart::PassInDateRange(m_request, time)) continue;
            const GeneralStatementText statement =
                m_statements.Read(g->m_arrOffsets[s], s < g->m_arrSizes.size() ? g->m_arrSizes[s] : 0);
            if (!rows) continue;
            // Counted before the row is written, so that the part change sees a count that includes it.
            m_sink.RecordCount(++written, false);
            m_sink.ExportRow({"Other", time, genlog::StatementKindWord(statement.text), statement.text},
                             kLayoutTransaction, 0);
        }
    }
    return static_cast<std::size_t>(written);
}

void GeneralTablePass::ExportRow(std::vector<std::string> cells, int layout) {
    // Counted before the row is written, so that the part change sees a count that includes it.
    m_sink.RecordCount(++m_written, false);
    m_sink.ExportRow(cells, layout, m_tableIndex);
}

std::vector<std::vector<std::string>> GeneralTablePass::ShownRows(ReplayResult& rows) const {
    const std::size_t c = m_table->m_arrColumnNames.size();
    std::vector<std::vector<std::string>> out;
    if (c == 0) return out;
    std::vector<std::string> values = GeneralShownValues(m_table->m_arrColumnTypes, std::move(rows.values));
    std::vector<std::string> changed = GeneralShownValues(m_table->m_arrColumnTypes, std::move(rows.newValues));
    if (!changed.empty()) {
        // An update: each row after the change, then the same row before it
        for (std::size_t n = 0, v = 0; n < changed.size() && !m_sink.Stopped(); n += c) {
            out.push_back(TakeRow(changed, n, c));
            if (v < values.size()) {
                out.push_back(TakeRow(values, v, c));
                v += c;
            }
        }
        return out;
    }
    // Whole rows of c values; fewer values than a row show nothing
    if (values.size() < c) return out;
    for (std::size_t at = 0; at < values.size() && !m_sink.Stopped(); at += c) out.push_back(TakeRow(values, at, c));
    return out;
}

void GeneralTablePass::SaveStatement(const std::string& kind, const std::string& time, const std::string& text,
                                     ReplayResult& rows) {
    const GeneralLogInfo& t = *m_table;
    if (m_request.ServerTarget()) {
        // The rows its replay gave are what a server save inserts; the logged text is never run.
        if (m_request.layout != kLayoutRecord) return;
        if (!rows.Applied()) {
            m_replay->StatementNotSaved();
            return;
        }
        m_replay->SaveRows(kind, t, rows);
        if (const std::size_t c = t.m_arrColumnNames.size(); c > 0 && !rows.uncertain.empty())
            m_sink.Result().Doubt(static_cast<std::int64_t>((rows.values.size() + rows.newValues.size()) / c),
                                  "rows of replayed statements that may not be the server's",
                                  "the statement at " + time + ": " + rows.uncertain);
        return;
    }
    if (!m_request.FileTarget()) return;
    // A statement whose rows the replay could not rebuild gives the files none: the table lacks them. (Its text
    // still stands in the "Log Transaction" file.)
    const std::int64_t before = m_written;
    const std::string uncertain = rows.uncertain;
    if (!rows.Applied())
        m_sink.Result().LeaveOut(1, "logged statements whose rows could not be rebuilt",
                                 "the statement at " + time + ": " + rows.problem);
    SaveStatementToFile(kind, time, text, rows);
    if (rows.Applied() && !uncertain.empty())
        m_sink.Result().Doubt(m_written - before, "rows of replayed statements that may not be the server's",
                              "the statement at " + time + ": " + uncertain);
}

void GeneralTablePass::SaveStatementToFile(const std::string& kind, const std::string& time, const std::string& text,
                                           ReplayResult& rows) {
    const GeneralLogInfo& t = *m_table;
    const std::size_t c = t.m_arrColumnNames.size();
    if (m_request.layout == kLayoutRecord) {
        for (std::vector<std::string>& row : ShownRows(rows)) {
            if (m_sink.Stopped()) break;
            ExportRow(std::move(row), kLayoutRecord);
        }
        return;
    }
    if (m_request.layout != kLayoutTransaction) return;
    if (EqualsNoCase(kind, "create") || EqualsNoCase(kind, "delete")) {
        ExportRow({kind, time, kind, t.m_strTable, text}, kLayoutTransaction);
    } else if (EqualsNoCase(kind, "update")) {
        ExportRow({kind, time, kind, t.m_strTable, text}, kLayoutTransaction);
        // The replay keeps the previous values of the last UPDATE it applied: of this one only when it applied it
        if (!rows.Applied()) return;
        for (std::vector<std::string>& row : m_replay->PreviousValueRows(time)) {
            if (m_sink.Stopped()) break;
            ExportRow(std::move(row), kLayoutTransaction);
        }
    } else if (EqualsNoCase(kind, "insert")) {
        // An INSERT of each row it wrote, its values as literals (texts quoted, bytes that are no text as
        // hexadecimal, numbers of number columns bare, NULL where the value is NULL), so that the file reads
        // back as the statements it shows.
        if (c == 0 || rows.values.size() < c) return;
        std::string head = "insert into " + QuoteIdentifier(t.m_strTable) + "( ";
        for (std::size_t i = 0; i < c; ++i) head += (i ? " , " : "") + QuoteIdentifier(t.m_arrColumnNames[i]);
        head += " ) ";
        for (std::size_t at = 0; at + c <= rows.values.size() && !m_sink.Stopped(); at += c) {
            std::string built = head + " values " + " ( ";
            for (std::size_t i = 0; i < c; ++i) {
                const std::string& v = rows.values[at + i];
                const bool isNull = at + i < rows.nulls.size() ? rows.nulls[at + i] != 0 : v == "NULL";
                const bool number = i < t.m_arrColumnTypes.size() && NumberType(t.m_arrColumnTypes[i]) &&
                                    savesql::IsNumberLiteral(v);
                built += (i ? " , " : "") + (isNull ? std::string("NULL") : number ? v : savesql::Literal(v));
            }
            built += " ) ";
            ExportRow({kind, time, kind, t.m_strTable, std::move(built)}, kLayoutTransaction);
        }
    }
}

std::size_t GeneralTablePass::Save() {
    const GeneralLogInfo& t = *m_table;
    genlog::StatementCursor& cursor = *m_cursor;
    m_sink.TableShown(t.m_strDatabase, t.m_strTable);
    WalkProgress progress(m_sink, cursor);
    m_written = 0;
    m_sink.RecordCount(0, false);
    // A table without a definition has no columns to give its rows: its statements are not read.
    if (t.m_arrColumnNames.empty() || !m_replay) return 0;
    std::size_t saved = 0;
    std::size_t seen = 0;  // statements taken from the store
    bool replaying = false;
    for (GeneralStatementEntry s; !m_sink.Stopped() && cursor.Next(s);) {
        ++seen;
        progress.Update();
        const bool inRange = EnginePassPart::PassInDateRange(m_request, s.time) != 0;
        if (!replaying) {
            m_replay->StartReplay(t);
            replaying = true;
        }
        // Every statement is replayed, in or out of the save's range and kinds: the rows of the ones saved
        // depend on those before them.
        const GeneralStatementText statement = m_statements.Read(s.offset, s.size);
        const std::string word = genlog::StatementKindWord(statement.text);
        // A REPLACE writes rows as an INSERT does
        const std::string kind = EqualsNoCase(word, "replace") ? std::string("insert") : word;
        // A statement its connection rolled back is not saved; its replay changes no rows (an INSERT's
        // auto-increment values stay used)
        ReplayResult rows = m_replay->Replay(s, statement.Logged(), word);
        if (s.rolledBack || !inRange || EnginePassPart::PassKindSelected(m_request, kind, true) != 1) continue;
        SaveStatement(kind, s.time, statement.text, rows);
        ++saved;
    }
    progress.Update();
    // What a Stop kept the save from: the table's statements not taken yet (the CREATE TABLE is none to save).
    if (m_sink.Stopped()) {
        const std::size_t total = t.m_arrStatementOffsets.size();
        if (total > seen)
            m_sink.Result().LeaveOut(static_cast<std::int64_t>(total - seen), "logged statements the save was stopped before");
        else if (total == 0)
            m_sink.Result().LeaveOut(1, "the save was stopped: the table's statements from there on are not saved");
    }
    // What the store could not give back: the save lacks those statements' rows, so a file save's table fails and
    // a server save counts a statement not saved, and the closing message does not say the table was saved whole.
    if (const std::string problem = cursor.Problem(); !problem.empty()) {
        if (m_request.FileTarget()) {
            m_replay->ExportFailed(problem);
        } else {
            m_sink.Log(problem);
            if (m_request.ServerTarget()) m_replay->StatementNotSaved();
        }
    }
    m_replay->EndReplay();
    return saved;
}

std::size_t GeneralTablePass::ShowRecord(std::uint32_t record) {
    const GeneralLogInfo& t = *m_table;
    genlog::StatementCursor& cursor = *m_cursor;
    const bool previewing = !m_request.saving;
    m_sink.TableShown(t.m_strDatabase, t.m_strTable);
    if (previewing) m_sink.RecordCount(0, false);
    PassProgress progress;
    if (previewing) progress.Begin(m_sink, static_cast<std::uint64_t>(record) + 1);
    std::size_t shown = 0;
    if (m_replay) {
        m_replay->StartReplay(t);
        // The table's statements up to this one, read from the store as they are replayed
        GeneralStatementEntry s;
        GeneralStatementText statement;
        std::string word;
        ReplayResult rows;
        bool found = false;
        while (!found && !m_sink.Stopped() && cursor.Next(s)) {
            found = s.index == record;
            if (previewing) progress.Step();
            statement = m_statements.Read(s.offset, s.size);
            word = genlog::StatementKindWord(statement.text);
            rows = {};
            // A statement its connection rolled back changed no rows and gives none; its replay only uses up the
            // auto-increment values an INSERT took. One that cannot be read again gives no rows (not those of the
            // statement before it).
            if (s.rolledBack) {
                if (!statement.text.empty()) m_replay->Replay(s, statement.Logged(), word);
            } else if (!statement.text.empty()) {
                rows = m_replay->Replay(s, statement.Logged(), word);
            }
        }
        // A store that could not give the statements before this one says so: the rows are not known
        if (const std::string problem = cursor.Problem(); !problem.empty()) m_sink.Log(problem);
        if (found && !m_sink.Stopped() && previewing) {
            // The Data View says first what is known against the rows it shows
            std::string note;
            if (s.rolledBack)
                note = "Rolled back: its transaction was rolled back, so it changed no rows.";
            else if (!rows.Applied() && rows.cannotTell)
                note = "Not replayed: " + rows.problem + ". The server's rows are not known.";
            else if (!rows.Applied())
                note = "Not applied: " + rows.problem + ", as the server refused it.";
            else if (!rows.uncertain.empty())
                note = "Rows uncertain: " + rows.uncertain + ".";
            if (!note.empty()) m_sink.DataRow({note});
        }
        if (found && !m_sink.Stopped() && !(m_request.saving && s.rolledBack)) {
            if (previewing) {
                for (std::vector<std::string>& row : ShownRows(rows)) {
                    if (m_sink.Stopped()) break;
                    m_sink.DataRow(std::move(row));
                    ++shown;
                }
            } else if (EnginePassPart::PassInDateRange(m_request, s.time) &&
                       EnginePassPart::PassKindSelected(m_request, word, true) == 1) {
                // A REPLACE writes rows as an INSERT does
                SaveStatement(EqualsNoCase(word, "replace") ? std::string("insert") : word, s.time, statement.text,
                              rows);
                ++shown;
            }
        }
        m_replay->EndReplay();
    }
    if (previewing) progress.Finish();
    return shown;
}

}  // namespace velquor

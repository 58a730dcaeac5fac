// The general-log per-table pass object and its statement reader (see GeneralTablePass.h).
#include "app/GeneralTablePass.h"

#include "app/EnginePassPart.h"
#include "app/PassProgress.h"
#include "app/TablePassSink.h"
#include "genlog/GeneralLogReader.h"
#include "genlog/GenlogStatement.h"
#include "genlog/StatementMarks.h"
#include "output/ExportWriter.h"
#include "platform/File.h"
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

}  // namespace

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

GeneralTablePass::GeneralTablePass(const RunRequest& request,
                                   const std::vector<std::unique_ptr<OtherTransactionGeneral>>& others,
                                   GeneralStatementReader& statements, TablePassSink& sink)
    : m_request(request), m_others(&others), m_statements(statements), m_sink(sink) {}

std::size_t GeneralTablePass::Browse() { return m_table ? BrowseTable() : BrowseOther(); }

std::size_t GeneralTablePass::BrowseTable() {
    const GeneralLogInfo& t = *m_table;
    genlog::StatementCursor& cursor = *m_cursor;
    m_sink.TableShown(t.m_strDatabase, t.m_strTable);
    // The bar counts the store's records walked (of every table): the table's count is not known beforehand
    PassProgress progress;
    progress.Begin(m_sink, cursor.StoreRecords());
    std::uint64_t stepped = 0;
    std::int64_t counted = 0;
    std::size_t listed = 0;
    m_sink.RecordCount(0, false);
    structQueryListAll entry;
    entry.m_strTableName = t.m_strTable;
    for (GeneralStatementEntry s; !m_sink.Stopped() && cursor.Next(s);) {
        for (; stepped < cursor.RecordsWalked(); ++stepped) progress.Step();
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
    for (; stepped < cursor.RecordsWalked(); ++stepped) progress.Step();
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

}  // namespace velquor

// The engine's replay operations: each hands the statement replayer of replay/ the current tables and the
// half's row list, and lays out what it returns in the engine's fields for the passes.
#include <utility>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "replay/StatementReplayer.h"

namespace velquor {

EngineReplayPart::EngineReplayPart() = default;
EngineReplayPart::~EngineReplayPart() = default;

replay::ReplaySource EngineReplayPart::ReplaySourceNow() const {
    const EngineCorePart& e = *m_pCore;
    replay::ReplaySource s;
    s.binTable = e.m_pCurBinTable;
    s.genTable = e.m_pCurGenTable;
    s.members = [&e](const GeneralLogInfo& t, const std::string& column) {
        return replay::MembersOf(e.m_lstEnumLists.m_pHead, t.StoreDatabase(), t.StoreTable(), column);
    };
    s.serverVersion = &e.m_strServerVersion;
    s.rowColumnNames = &m_pBinlog->m_arrRowColumnNames;
    return s;
}

replay::RowListView EngineReplayPart::RowListOf(bool binlogHalf) const {
    const EngineCorePart& e = *m_pCore;
    const NodeList<StatementRowNode>& list = binlogHalf ? e.m_lstBinlogRows : e.m_lstGenlogRows;
    replay::RowListView v;
    v.head = list.m_pHead;
    v.tail = list.m_pTail;
    v.forEachNode = [&list](const std::function<void(const std::vector<std::string>&)>& take) {
        for (const StatementRowNode* node = list.m_pHead; node; node = node->m_pNext)
            take(node->m_arrValues.empty() ? node->m_arrNewValues : node->m_arrValues);
    };
    return v;
}

void EngineReplayPart::ResetReplayState() { ResetReplayState(RunRequest{}); }

void EngineReplayPart::ResetReplayState(const RunRequest& request) {
    EngineCorePart& e = *m_pCore;
    for (const std::string& line : m_replayer.Reset()) e.AppendLog(line);
    // A save says per table and reason how many statements it could not replay (a click named each already)
    if (request.saving)
        for (const auto& [what, n] : m_notReplayed)
            e.AppendLog("Statement replay of " + what.first + ": " + std::to_string(n) +
                        (n == 1 ? " statement" : " statements") + " not replayed (" + what.second +
                        "); the rows after them may not be the server's.");
    m_notReplayed.clear();
    m_strReplayUncertain.clear();
    m_bReplayCannotTell = false;
    m_nAutoIncrement = 0;
}

std::vector<std::vector<std::string>> EngineReplayPart::ReplayCurrentRows(bool binlogHalf) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : ReplayCurrentCells(binlogHalf)) {
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (const replay::Cell& c : row) texts.push_back(c.null ? std::string("NULL") : c.text);
        out.push_back(std::move(texts));
    }
    return out;
}

std::vector<std::vector<replay::Cell>> EngineReplayPart::ReplayCurrentCells(bool binlogHalf) const {
    return m_replayer.CurrentCells(binlogHalf, ReplaySourceNow(), RowListOf(binlogHalf));
}

std::vector<std::vector<std::string>> EngineReplayPart::BuildPreviousValueRows(const std::string& time) const {
    return m_replayer.PreviousValueRows(time);
}

ReplayResult EngineReplayPart::ReplayLoggedStatement(const RunRequest& request, const std::string& statement,
                                                     std::string kind, int columnCount, int statementIndex,
                                                     std::string time, int tableIndex) {
    (void)tableIndex;
    (void)columnCount;  // the table's own columns decide a row's width
    return ReplayStatement(request, statement, std::move(kind), statementIndex, std::move(time));
}

ReplayResult EngineReplayPart::ReplayStatement(const RunRequest& request, const std::string& statement,
                                               std::string kind, int statementIndex, std::string time,
                                               const std::string& context) {
    EngineCorePart& e = *m_pCore;
    CVelquorApp& app = TheApp();
    m_strReplayProblem.clear();
    m_strReplayUncertain.clear();
    m_bReplayCannotTell = false;
    const bool bin = !app.m_arrBinLogTables.empty() && request.IsBinary();
    const bool gen = !bin && !app.m_arrGeneralTables.empty() && request.IsGeneral();
    if (!bin && !gen) return {};

    replay::LoggedStatement in;
    in.binlogHalf = bin;
    in.statement = statement;
    in.kind = std::move(kind);
    in.statementIndex = statementIndex;
    in.time = time;
    in.log = &e.m_fileLog;
    in.recordPass = m_pBinlog->m_bBinRecordPass != 0;
    in.autoIncrement = m_nAutoIncrement;
    in.stop = &app.m_bStop;
    if (bin) in.context = context;
    // What the scan knows of a general-log statement: its transaction rolled back, its session's auto-increment
    if (!bin && m_pGenStatement) {
        const GeneralStatementEntry& s = *m_pGenStatement;
        in.rolledBack = s.rolledBack;
        if (s.increment != 1 || s.autoOffset != 1) in.step = {s.increment, s.autoOffset};
        in.mark = s.mark;
        if (app.m_pEngine) in.strict = app.m_pEngine->GeneralLog().IsGeneralStatementStrict(s.offset);
    } else if (!bin && e.m_pCurGenTable && statementIndex >= 0) {
        const GeneralLogInfo& t = *e.m_pCurGenTable;
        const std::size_t i = static_cast<std::size_t>(statementIndex);
        in.rolledBack = i < t.m_arrStatementRolledBack.size() && t.m_arrStatementRolledBack[i] != 0;
        for (const GeneralLogInfo::StatementStep& s : t.m_arrStatementSteps)
            if (s.statement == i) in.step = {s.increment, s.offset};
        for (const GeneralLogInfo::StatementMark& m : t.m_arrStatementMarks)
            if (m.statement == i) in.mark = m.code;
    }
    // The replayed rows live in scratch files of the engine's private folder; one that fails fails the export
    m_replayer.SetScratch(e.TempFolder(),
                          [this](const std::string& line) { m_pExport->Exporter().ReportFailure(line); });
    replay::StatementRows r = m_replayer.Replay(in, ReplaySourceNow(), RowListOf(bin));

    NodeList<StatementRowNode>& list = bin ? e.m_lstBinlogRows : e.m_lstGenlogRows;
    EngineBinlogPart& binPart = *m_pBinlog;
    m_strReplayProblem = r.problem;
    m_bReplayCannotTell = r.cannotTell;
    m_strReplayUncertain = r.uncertain;
    m_nAutoIncrement = r.autoIncrement;
    if (!r.refusalLine.empty()) {
        // Said once per statement, however often a click replays it again
        std::string key = bin ? "b" : "g";
        std::string table;
        if (bin && e.m_pCurBinTable) {
            const BinLogInfo& t = *e.m_pCurBinTable;
            const std::size_t i = static_cast<std::size_t>(std::max(statementIndex, 0));
            table = t.m_strDatabase + "." + t.m_strTable;
            // A pass that reads the table's events one at a time keeps no lists: the statement is named by
            // where it was just read
            key += table + "#" + std::to_string(i) + "#" +
                   (i < t.m_arrEventOffsets.size()
                        ? t.EventFile(i) + "@" + std::to_string(t.m_arrEventOffsets[i])
                        : binPart.m_strBinLogPath + "@" + std::to_string(binPart.m_ullBinPos));
        } else if (!bin && e.m_pCurGenTable) {
            const GeneralLogInfo& t = *e.m_pCurGenTable;
            const std::size_t i = static_cast<std::size_t>(std::max(statementIndex, 0));
            table = t.m_strDatabase + "." + t.m_strTable;
            const std::uint64_t at = m_pGenStatement ? m_pGenStatement->offset
                                     : i < t.m_arrStatementOffsets.size() ? t.m_arrStatementOffsets[i] : 0;
            key += t.StoreDatabase() + "." + t.StoreTable() + "#" + std::to_string(i) + "@" + std::to_string(at);
        }
        if (m_reportedRefusals.insert(key).second) e.AppendLog(r.refusalLine);
        if (r.cannotTell) ++m_notReplayed[{table, r.problem}];
    }


    if (r.addNode && list.Empty()) {
        // A half's rows live in the replay alone (nothing reads them from the list, and an export of a long log
        // would hold every statement's rows to its end, a large value once more): one node without values
        // marks the list as the one the replay's rows belong to, so that emptying it still starts the replay
        // afresh
        list.Append();
    }
    m_replayer.ListChanged(bin, list.m_pHead, list.m_pTail);

    return ReplayResultOf(std::move(r));
}

// ---------------------------------------------------------------- the value normaliser

std::string EngineReplayPart::NormaliseBinlogValue(const BinColumnInfo& column, std::string value) {
    return replay::NormaliseBinlogValue(column, value);
}

std::string EngineReplayPart::NormaliseBinlogInsertValue(const BinColumnInfo& column, StructColumnDataINfo data) {
    return replay::NormaliseBinlogValue(column, data.m_strThird);
}

std::string EngineReplayPart::NormaliseGeneralLogValue(std::string type, std::string length, std::string value) {
    return replay::NormaliseGeneralLogValue(type, length, value);
}

std::string EngineReplayPart::NormaliseGeneralLogInsertValue(const GeneralLogInfo& table, StructColumnDataINfo data,
                                                             int index) {
    return replay::NormaliseGeneralLogColumnValue(table, index, ReplaySourceNow().members, data.m_strThird);
}

std::string EngineReplayPart::NormalizeBinlogCompareValue(const BinColumnInfo& column, std::string value) {
    return NormaliseBinlogValue(column, std::move(value));
}
std::string EngineReplayPart::NormalizeGenlogCompareValue(std::string type, std::string, std::string length,
                                                          std::string value) {
    return NormaliseGeneralLogValue(std::move(type), std::move(length), std::move(value));
}
std::string EngineReplayPart::NormalizeBinlogInsertValue(const BinColumnInfo& column, StructColumnDataINfo data) {
    return NormaliseBinlogInsertValue(column, std::move(data));
}
std::string EngineReplayPart::NormalizeGenlogInsertValue(const GeneralLogInfo& table, StructColumnDataINfo data,
                                                         int index) {
    return NormaliseGeneralLogInsertValue(table, std::move(data), index);
}

}  // namespace velquor

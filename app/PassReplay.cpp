// The passes' use of the statement replay: a table's logged statements replayed from its first one, in log
// order, so that each statement meets the rows the server held when it ran it.
#include <algorithm>

#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "binlog/BinlogFormat.h"
#include "binlog/BinlogValues.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GenlogFormat.h"
#include "platform/Text.h"

namespace velquor {

namespace {

// The general log's header is its first line; a log the server reopened repeats it further on. This much of
// the file is searched for it.
constexpr std::size_t kHeaderSearchBytes = 64 * 1024;

}  // namespace

void PassStartReplay(CRecoveryEngine& e, const RunRequest& request, bool binlogHalf, const std::string& serverVersion) {
    if (binlogHalf)
        e.ClearBinlogRows();
    else
        e.ClearGeneralLogRows();
    e.Replay().ResetReplayState(request);
    if (!serverVersion.empty()) e.m_strServerVersion = serverVersion;
}

namespace {

// The replay hides the rows of later statements from a single-record pass; a pass hands it the statements in
// log order, each meeting exactly the rows of those before it, so they are replayed as no such pass.
class NoRecordPass {
public:
    explicit NoRecordPass(EngineBinlogPart& binlog) : m_binlog(binlog), m_was(binlog.m_bBinRecordPass) {
        binlog.m_bBinRecordPass = 0;
    }
    ~NoRecordPass() { m_binlog.m_bBinRecordPass = m_was; }
    NoRecordPass(const NoRecordPass&) = delete;
    NoRecordPass& operator=(const NoRecordPass&) = delete;

private:
    EngineBinlogPart& m_binlog;
    int m_was;
};

}  // namespace

ReplayResult PassReplay(CRecoveryEngine& e, const RunRequest& request, const std::string& text,
                        const std::string& kind, int index, const std::string& time, const std::string& context) {
    NoRecordPass all(e.Binlog());
    return e.Replay().ReplayStatement(request, text, kind, index, time, context);
}

ReplayResult PassReplayGeneral(CRecoveryEngine& e, const RunRequest& request, const GeneralStatementEntry& statement,
                               const std::string& text, const std::string& kind) {
    NoRecordPass all(e.Binlog());
    e.Replay().m_pGenStatement = &statement;
    ReplayResult r = e.Replay().ReplayStatement(request, text, kind, static_cast<int>(statement.index), statement.time);
    e.Replay().m_pGenStatement = nullptr;
    return r;
}

std::vector<std::string> PassShownValues(const CRecoveryEngine& e, std::vector<std::string> values, bool binlogHalf) {
    if (!binlogHalf) return GeneralShownValues(e.m_pCurGenTable ? e.m_pCurGenTable->m_arrColumnTypes
                                                                : std::vector<std::string>{},
                                               std::move(values));
    std::vector<bool> binary;
    std::vector<std::string> types;  // each column's type, for the form a rows event gives it
    if (e.m_pCurBinTable)
        for (const BinColumnInfo* c : e.m_pCurBinTable->m_arrColumns) {
            binary.push_back(c && IsBinaryColumnType(c->m_strType));
            types.push_back(c ? c->m_strType : std::string());
        }
    std::vector<std::string> out = std::move(values);
    if (binary.empty()) return out;
    // Which columns' cells are shown other than as replayed (a temporal one in quotes): only those are made
    // again, so that a large text is not copied on its way out
    std::vector<bool> reshown;
    for (const std::string& t : types) reshown.push_back(binlog::ReplayedCellText(t, "0") != "0");
    for (std::size_t i = 0; i < out.size(); ++i)
        if (binary[i % binary.size()] && out[i] != "NULL") out[i] = binlog::BytesToDisplay(out[i]);
        else if (reshown[i % types.size()]) out[i] = binlog::ReplayedCellText(types[i % types.size()], out[i]);
    return out;
}

std::string EnginePassPart::PassBinlogServerVersion(const std::string& path) {
    ReadOnlyFile f;
    if (path.empty() || !f.Open(path)) return {};
    const binlog::FileFormat fmt = binlog::ReadFileFormat(f);
    return fmt.valid ? fmt.majorMinor : std::string();
}

std::string PassGeneralServerVersion(const CRecoveryEngine& e) {
    const CVelquorApp& app = e.App();
    ReadOnlyFile f;
    if (app.m_arrGeneralLogs.empty() || !f.Open(app.m_arrGeneralLogs.front())) return {};
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(f.Size(), kHeaderSearchBytes)), '\0');
    head.resize(f.Read(head.data(), head.size()));
    for (std::size_t at = 0; at < head.size();) {
        std::size_t end = head.find('\n', at);
        if (end == std::string::npos) end = head.size();
        std::string_view line(head.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto v = genlog::ParseHeaderVersion(line)) return genlog::MajorMinorVersion(*v);
        at = end + 1;
    }
    return {};
}

// ---- the program's replay of a general-log table's save and click ----

void EngineGeneralReplay::StartReplay(const GeneralLogInfo& table) {
    CRecoveryEngine& e = m_engine;
    // The replay's source of the table's definition (its columns are the table's own)
    e.m_pCurGenTable = const_cast<GeneralLogInfo*>(&table);
    PassStartReplay(e, m_request, false, PassGeneralServerVersion(e));
}

ReplayResult EngineGeneralReplay::Replay(const GeneralStatementEntry& statement, const std::string& logged,
                                         const std::string& kind) {
    return PassReplayGeneral(m_engine, m_request, statement, logged, kind);
}

std::vector<std::vector<std::string>> EngineGeneralReplay::PreviousValueRows(const std::string& time) {
    return m_engine.Replay().BuildPreviousValueRows(time);
}

void EngineGeneralReplay::EndReplay() { m_engine.Replay().ResetReplayState(m_request); }

void EngineGeneralReplay::SaveRows(const std::string& kind, const GeneralLogInfo& table, const ReplayResult& rows) {
    m_engine.Save().SaveReplayedRows(kind, table.m_arrColumnNames, table.m_arrColumnTypes, rows.values,
                                           rows.newValues, &rows.nulls, &rows.newNulls);
}

void EngineGeneralReplay::StatementNotSaved() { ++m_engine.Save().m_nStatementsNotSaved; }

void EngineGeneralReplay::ExportFailed(const std::string& line) {
    m_engine.Export().Exporter().ReportFailure(line);
}

}  // namespace velquor

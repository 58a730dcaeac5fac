// The kinds' pass adapters: engine-level operations that build each log kind's pass objects from the engine's
// readers and the session's lists, and the replay and record helpers they share. They take the engine they work
// for; no part of the engine reaches back to it or to the application.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Records.h"
#include "app/ReplayResult.h"
#include "app/general/GeneralTablePass.h"
#include "app/redo/RedoStatement.h"
#include "output/RunRequest.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;
struct TableInfo;

// The engine a kind's adapter works for, and the session it reads the selection's lists from.
struct PassEngineParts {
    CRecoveryEngine& engine;
    CVelquorApp& app;
};
PassEngineParts PassPartsOf(CRecoveryEngine& engine);

// ---- the kinds' branches of the per-table pass and of the per-record driver ----
void RecoverRedoTable(CRecoveryEngine& engine, const RunRequest& request, int nIndex);
void RecoverBinlogTable(CRecoveryEngine& engine, const RunRequest& request, int nIndex);
void RecoverGeneralTable(CRecoveryEngine& engine, const RunRequest& request, int nIndex);
void ProcessRedoRecord(CRecoveryEngine& engine, const RunRequest& request, int nRecord,
                       const std::string& strLogSuffix);
void ProcessBinlogRecord(CRecoveryEngine& engine, const RunRequest& request, int nRecord);
void ProcessGeneralRecord(CRecoveryEngine& engine, const RunRequest& request, int nRecord);

// ---- the general log ----
// Opens the general query log of the selection (the first of CVelquorApp::m_arrGeneralLogs) into the engine's open
// log; false when it is not there (after a log line naming the file, written once for a log that
// stays away).
bool PassOpenGeneralLog(CRecoveryEngine& engine);
// The statement of `size` bytes at `offset` of the open general log, the read position it leaves kept in the
// pass state: "" (and the rest of the file consumed) when the log ends before it, as a log truncated since the
// scan does. The text is kept as logged, made valid UTF-8 for showing; it is never executed. `raw` as for
// EnginePassPart::PassLoggedBytes.
std::string PassReadGeneralStatement(CRecoveryEngine& engine, std::uint64_t offset, std::int32_t size,
                                     std::string* raw = nullptr);
// The statement reader of the engine's open general log, counting the statements it cannot read for the run's
// line; and where the last statement it read left the log, kept for the next pass.
GeneralStatementReader GeneralStatementReaderOf(CRecoveryEngine& engine);
void KeepGeneralReadPosition(CRecoveryEngine& engine, const GeneralStatementReader& reader);

// ---- the binary log ----
// Empties the decoder's statements of the rows event decoded last.
void PassClearDecodedRows(CRecoveryEngine& engine);

// ---- replaying a table's logged statements ----
// A table whose log holds its changes as SQL text (a binary log in STATEMENT format, the general log) has the
// rows its statements' replay gives. The replay of a statement needs every statement before it (the rows a
// DELETE or UPDATE finds, the next AUTO_INCREMENT value), so the passes replay a table's statements from its
// first one in log order, whatever the save's filters let through, and take the rows of the statements they show
// or save. The statement text is only read, never executed.
// Starts a table's replay in one half: its row list emptied, what the replay knew forgotten, and the version of
// the server that wrote the log (when known: it decides how fractional seconds are stored). The request is the
// pass's: its kind picks the half the replay works in, and a save's says what it left out.
void PassStartReplay(CRecoveryEngine& engine, const RunRequest& request, bool binlogHalf,
                     const std::string& serverVersion);
// Replays one statement of the current table (index: its place in the table's statement or event lists, where
// the replay finds it again in the open log), in the half the request's kind picks: what it gave, as a value.
// Applied() when the replay applied it (or it is a statement that changes no rows); else its problem says why.
// `context`: what a binary log holds beside the statement (TableEvent::context).
ReplayResult PassReplay(CRecoveryEngine& engine, const RunRequest& request, const std::string& text,
                        const std::string& kind, int index, const std::string& time, const std::string& context = {});
// The same for a general-log statement as the store's cursor gave it (what the scan knew of it goes with it).
ReplayResult PassReplayGeneral(CRecoveryEngine& engine, const RunRequest& request,
                               const GeneralStatementEntry& statement, const std::string& text,
                               const std::string& kind);
// Values of the replay as the Data View and the export files show them: a value of a binary column as its text
// when it is printable, else as 0x and its bytes in hexadecimal.
std::vector<std::string> PassShownValues(const CRecoveryEngine& engine, std::vector<std::string> values,
                                         bool binlogHalf);
// The version ("5.7", "10.11") of the server that wrote the general log of the selection (its first header
// line); "" when the file does not say.
std::string PassGeneralServerVersion(const CRecoveryEngine& engine);

// ---- the redo branch ----
// The transaction of the recorded operation just decoded into CRecoveryEngine::m_pRowValues: its statement
// (empty when it gives none; RedoStatement.h says what it holds). Keeps the table's history up to date. While
// saving, a DELETE or UPDATE has its row re-read, and an UPDATE saves its row after the update itself; the
// statement's text is then the re-read row's INSERT. Without a request: outside a run, neither listed nor saved.
RedoStatement BuildRedoStatement(CRecoveryEngine& engine, const RunRequest& request = RunRequest{});
// The same outside a run as a text and the entry in `listedEntry`, and as the text alone.
std::string BuildRedoTransaction(CRecoveryEngine& engine, std::optional<structQueryListAll>& listedEntry);
std::string BuildRedoTransaction(CRecoveryEngine& engine);
// The per-record driver's rows of the redo record just decoded: its "Data View" rows and, for a DELETE or UPDATE,
// the row before the operation (the version its own reading found, else re-read from the INSERT that the history
// names for its key), with that row's INSERT text while saving.
RedoRowRead ReadRedoRecordRows(CRecoveryEngine& engine);
// The same, its rows appended to the pass's Data View row.
void BuildRedoRowStatement(CRecoveryEngine& engine);
// The save's re-read of the row before the DELETE or UPDATE of operation nRecord (in ib_logfile `suffix`) of the
// pass's table, the operation's own reading in hand.
RedoRowRead RereadRedoRow(CRecoveryEngine& engine, const RunRequest& request, int nRecord, const std::string& suffix);
// Reads the table's recorded operations before `upTo` as the pass does, without listing or saving them: the rows
// and the history that the re-read of operation upTo needs.
void ReadRedoContext(CRecoveryEngine& engine, TableInfo& table, int upTo);
// The index in the history of the last operation before `before` whose key matches (K key texts, or the one text
// when K is 0); -1 when none does.
int FindRedoOperation(CRecoveryEngine& engine, const std::vector<std::string>& key, const std::string& oneText,
                      int before);

// ---- the kinds of a save into a server ----
bool SaveRedoTablesToServer(CRecoveryEngine& engine, const RunRequest& request);
bool SaveGeneralTablesToServer(CRecoveryEngine& engine, const RunRequest& request);
void SaveBinlogTableRows(CRecoveryEngine& engine, const RunRequest& request, int index);

// The replay a general-log table's save and click use in the program: the engine's statement replayer (its rows
// in the engine's private folder, its log pane, the version of the log's server) and its save into a server,
// under the request of the pass that builds it (which outlives it).
class EngineGeneralReplay final : public GeneralReplayHost {
public:
    EngineGeneralReplay(CRecoveryEngine& engine, const RunRequest& request) : m_engine(engine), m_request(request) {}
    void StartReplay(const GeneralLogInfo& table) override;
    ReplayResult Replay(const GeneralStatementEntry& statement, const std::string& logged,
                        const std::string& kind) override;
    std::vector<std::vector<std::string>> PreviousValueRows(const std::string& time) override;
    void EndReplay() override;
    void SaveRows(const std::string& kind, const GeneralLogInfo& table, const ReplayResult& rows) override;
    void StatementNotSaved() override;
    void ExportFailed(const std::string& line) override;

private:
    CRecoveryEngine& m_engine;
    const RunRequest& m_request;
};

}  // namespace velquor

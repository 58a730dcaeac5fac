// The engine's output part (pass): the per-table pass and the per-record driver that lie between the log readers
// and the outputs.
//
// The per-table pass (RecoverSelectedTable) re-reads the logged records of one table of one log kind. While
// browsing it lists one transaction entry per logged change (in the batches of WM_ADD_QUERY_ROWS)
// and, for a binary-log table, writes the position store through which a click on an entry finds its change
// again; while a file save runs it hands every change that passes the save's kind and date filters to the output
// stage, which hands each row to WriteExportRow. The per-record driver (ProcessTableRecords) reads one
// logged change again and shows its rows in the "Data View" (WM_ADD_DATA_ROW, each row in its message).
//
// The binary-log branches live here; the redo-log and general-log branches are reached through RecoverRedoTable,
// RecoverGeneralTable, ProcessRedoRecord and ProcessGeneralRecord, each in a file of its own.
//
// Texts: a listed statement read from the log keeps its own text (only its kind word is put in lower case); it is
// shown and exported, never executed. What a save into a server executes is built from the decoded values of the
// current record alone.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/general/GeneralTablePass.h"
#include "app/PassProgress.h"
#include "app/Records.h"
#include "app/ReplayResult.h"
#include "app/redo/RedoStatement.h"
#include "app/redo/RedoTablePass.h"
#include "output/RedoOperations.h"
#include "output/RunRequest.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;
class TablePassSink;
struct EngineCorePart;
struct EngineSavePart;
struct GeneralStatementEntry;
struct OtherTransactionGeneral;
struct TableInfo;

struct EnginePassPart {
    // ---- the per-table pass ----
    // nIndex: the table's index in the array of the request's kind (CVelquorApp::m_arrTables,
    // m_arrBinLogTables or m_arrGeneralTables; the other transactions for LogKind::Other). Browse mode unless
    // the request is a save (then the caller has set m_strSaveDatabase and m_strSaveTable, and for a file target
    // opened the part and written its header); the request's target, layout and filters say how. The request lasts for the pass only. Always ends with WM_PROGRESS_UPDATE kProgressFinish;
    // returns early when CVelquorApp::m_bStop is set.
    void RecoverSelectedTable(const RunRequest& request, int nIndex);
    // The per-record driver: shows (browse) the logged change with this record number of the current table
    // (CVelquorApp::m_nCurTable) of the request's kind. strLogSuffix is the ib_logfile suffix of a redo record;
    // the other kinds ignore it.
    void ProcessTableRecords(const RunRequest& request, int nRecord, std::string strLogSuffix);

    // The save's filters. Kind: the kind word ("insert", "delete", "update"; for the binary and general logs
    // also "create" in the "Log Transaction" layout) is one the user ticked, compared without regard to case.
    // Date: the date of a time text ("YYYY-MM-DD  HH:MM:SS", or the text before its first blank) lies in the
    // request's range dateFrom..dateTo (MM/DD/YYYY, both ends inside) while its dateFilter is on; a text without
    // a blank or without a date passes.
    static int PassKindSelected(const RunRequest& request, const std::string& kindWord, bool statementLog);
    static int PassInDateRange(const RunRequest& request, const std::string& timeText);
    // "MM/DD/YYYY" of a time text's date part, "" when the text has no blank.
    static std::string PassDateKey(const std::string& timeText);
    // The store through which a listed binary-log entry is found again: in the engine's private folder, named
    // after the first binary log's file name up to its ".00000" followed by "Position_binary". "" without a
    // private folder.
    std::string PositionStorePath();

    // ---- the branches ----
    void RecoverRedoTable(const RunRequest& request, int nIndex);
    void RecoverBinlogTable(const RunRequest& request, int nIndex);
    void RecoverGeneralTable(const RunRequest& request, int nIndex);
    void ProcessRedoRecord(const RunRequest& request, int nRecord, const std::string& strLogSuffix);
    void ProcessBinlogRecord(const RunRequest& request, int nRecord);
    void ProcessGeneralRecord(const RunRequest& request, int nRecord);

    // ---- helpers of the binary-log branches ----
    // A statement's kind word: its first word in lower case ("" when the text has no blank after it).
    static std::string PassKindWord(const std::string& text);
    // The bytes the replay reads of a statement read with a `raw` (the bytes as logged where they are not valid
    // UTF-8, else empty, the text being those bytes).
    static const std::string& PassLoggedBytes(const std::string& text, const std::string& raw) {
        return raw.empty() ? text : raw;
    }
    // Empties the decoder's statements of the rows event decoded last.
    void PassClearDecodedRows();

    // ---- helpers of the general-log branches ----
    // Opens the general query log of the selection (the first of CVelquorApp::m_arrGeneralLogs) into m_fileLog;
    // false when it is not there (after a log line naming the file, written once for a log that stays away).
    bool PassOpenGeneralLog();
    // The statement of `size` bytes at `offset` of the open general log, the read position it leaves kept in
    // m_ullGenPos and m_ullGenBytesLeft: "" (and the rest of the file consumed) when the log ends before it, as a
    // log truncated since the scan does. The text is kept as logged, made valid UTF-8 for showing; it is never
    // executed.
    // `raw` as for PassLoggedBytes.
    std::string PassReadGeneralStatement(std::uint64_t offset, std::int32_t size, std::string* raw = nullptr);
    // ---- replaying a table's logged statements ----
    // A table whose log holds its changes as SQL text (a binary log in STATEMENT format, the general log) has
    // the rows its statements' replay gives. The replay of a statement needs every statement before it (the
    // rows a DELETE or UPDATE finds, the next AUTO_INCREMENT value), so the passes replay a table's statements
    // from its first one in log order, whatever the save's filters let through, and take the rows of the
    // statements they show or save. The statement text is only read, never executed.
    // Starts a table's replay in one half: its row list emptied, what the replay knew forgotten, and the
    // version of the server that wrote the log (when known: it decides how fractional seconds are stored). The
    // request is the pass's: its kind picks the half the replay works in, and a save's says what it left out.
    void PassStartReplay(const RunRequest& request, bool binlogHalf, const std::string& serverVersion);
    // Replays one statement of the current table (index: its place in the table's statement or event lists,
    // where the replay finds it again in the open m_fileLog), in the half the request's kind picks: what it gave,
    // as a value. Applied() when the replay applied it (or it is a statement that changes no rows); else its
    // problem says why (m_strReplayProblem too).
    // `context`: what a binary log holds beside the statement (TableEvent::context).
    ReplayResult PassReplay(const RunRequest& request, const std::string& text, const std::string& kind, int index,
                            const std::string& time, const std::string& context = {});
    // The same for a general-log statement as the store's cursor gave it (what the scan knew of it goes with it):
    // what it gave, as a value.
    ReplayResult PassReplayGeneral(const RunRequest& request, const GeneralStatementEntry& statement,
                                   const std::string& text, const std::string& kind);
    // Values of the replay as the Data View and the export files show them: a value of a binary column as
    // its text when it is printable, else as 0x and its bytes in hexadecimal.
    std::vector<std::string> PassShownValues(const std::vector<std::string>& values, bool binlogHalf) const;
    // The same, made of values the caller is done with (changed where they lie, not copied).
    std::vector<std::string> PassShownValues(std::vector<std::string>&& values, bool binlogHalf) const;
    // The version ("5.7", "10.11") of the server that wrote a binary log (its format description event) or
    // the general log of the selection (its first header line); "" when the file does not say.
    static std::string PassBinlogServerVersion(const std::string& path);
    std::string PassGeneralServerVersion() const;

    // ---- the redo branch ----
    // The transaction of the recorded operation just decoded into CRecoveryEngine::m_pRowValues: its statement
    // (empty when it gives none; RedoStatement.h says what it holds). Keeps the table's history up to date. While
    // saving, a DELETE or UPDATE has its row re-read, and an UPDATE saves its row after the update itself; the
    // statement's text is then the re-read row's INSERT.
    RedoStatement BuildRedoStatement(const RunRequest& request);
    RedoStatement BuildRedoStatement();  // outside a run: neither listed for a save nor saved
    // The same as a text and the entry in `listedEntry`, and as the text alone.
    std::string BuildRedoTransaction(std::optional<structQueryListAll>& listedEntry);
    std::string BuildRedoTransaction();
    // The per-record driver's rows of the redo record just decoded: its "Data View" rows and, for a DELETE or
    // UPDATE, the row before the operation (the version its own reading found, else re-read from the INSERT
    // that the history names for its key), with that row's INSERT text while saving.
    RedoRowRead ReadRedoRecordRows();
    // The same, its rows appended to m_arrDataViewRow.
    void BuildRedoRowStatement();
    // The save's re-read of the row before the DELETE or UPDATE of operation nRecord (in ib_logfile `suffix`) of
    // the pass's table, the operation's own reading in hand.
    RedoRowRead RereadRedoRow(const RunRequest& request, int nRecord, const std::string& suffix);
    // "insert into `T`( `c1` , ... ) " " values " " ( v1 , ... ) " of the current redo table; `T` is named in the
    // save's new database while a save into a server runs.
    std::string RedoInsertText(const std::vector<std::string>& values) const;
    // The SQL form of the key text of inserted row `row` (m_arrRecKeyTexts), for a WHERE clause.
    std::string RedoKeySql(std::size_t row, const std::string& text) const;
    // "`k1` = v1 and `k2` IS NULL ..." naming inserted row `row` (m_arrRecWhereSql); empty when it is not known.
    std::string RedoWhereClause(std::size_t row) const;
    // Reads the table's recorded operations before `upTo` as the pass does, without listing or saving them: the
    // rows and the history that the re-read of operation upTo needs (a click on a record of a table that was not
    // the last one read).
    void ReadRedoContext(TableInfo& table, int upTo);
    // Destroys the history of the redo table and empties its lists.
    void ClearRedoHistory();
    // Runs a statement of the redo save on the server with the parameters bound to the command; a saved row
    // raises RowWriter().Saved() and CVelquorApp::m_nRecordCount, a refused one RowWriter().Failed() (logged).
    bool ExecuteRedoRow(const std::string& sql);
    // WM_UPDATE_RECORD_COUNT at most every few dozen milliseconds (always when `now`).
    void NotifyRedoRecordCount(bool now);
    // The index in the history of the last operation before `before` whose key matches (K key texts, or the one
    // text when K is 0); -1 when none does.
    int FindRedoOperation(const std::vector<std::string>& key, const std::string& oneText, int before) const;

    // The pass's progress bar over the program's pass sink (PassProgress): Begin creates it for n items (at most
    // kPassProgressUnits steps, so that a long table does not flood the window), Step counts one item.
    static constexpr std::uint64_t kPassProgressUnits = PassProgress::kUnits;
    void PassProgressBegin(std::uint64_t n);
    void PassProgressStep();

    // ---- state of the pass (read by the per-record driver and the export row writer) ----
    int m_nPassTableIndex = 0;     // index of the pass's table in its kind's array; WriteExportRow's table index
    // The "Data View" cells of the record in hand: browsing sends them as one row (the row goes with its
    // message); saving gathers the record's rows in them for the save. Emptied after every record.
    std::vector<std::string> m_arrDataViewRow;
    int m_bKindSelected = 0;       // the current record's kind is one the user ticked
    int m_bInDateRange = 0;        // the current record's date lies in the range (or no range applies)
    int m_nBinInsertCount = 0;     // insert rows of the current table counted by the per-record driver
    std::vector<std::string> m_arrRowColumnTypes;  // type names of the pass's table (names: m_arrRowColumnNames)
    // General log: what its passes keep from one pass to the next (GeneralTablePass.h).
    GeneralPassState m_genPassState;

    // ---- state of the redo branch ----
    // What the redo pass keeps from one pass to the next (RedoTablePass.h), handed to each pass.
    RedoPassState m_redoState;
    // Logged statements of the table a pass could not read again from its log (larger than a server accepts,
    // or past the log's end now): listed without their text, giving no rows. RecoverSelectedTable and
    // ProcessTableRecords count them from 0 and say in one line how many there were and which came first; a
    // file save then counts the table as not saved completely.
    void PassNoteStatementNotRead(std::uint64_t offset, std::uint64_t size, const std::string& file, bool tooLarge);
    static constexpr std::size_t kNotReadHead = 64;
    void PassReportStatementsNotRead(const RunRequest& request);
    int m_nStatementsNotRead = 0;
    std::string m_strFirstNotRead;
    // The save run's binary-log entries of transactions the logs show rolled back or never committed, left out
    int m_nUndoneLeftOut = 0;
    std::string m_strNotReadHead;  // the first bytes of the last statement not read, which tell its kind
    // Inserts of the last redo table read whose row could not be read (RecoverRedoTable keeps its pass's count
    // here for the file save).
    int m_nRedoRowsNotRead = 0;
    // Rows of the last binary-log table a file save wrote whose images leave out columns (partial row images):
    // their cells are marked, and they count as doubtful in the table's result.
    int m_nBinlogPartialRows = 0;

    // What the per-table dispatch is handed, linked when the engine is made: the shared context (its private
    // folder), the save part (which counts the statements not read as not saved), the program's pass sink (the
    // log pane and the progress bar) and the session whose current table and selection lists it reads.
    EngineCorePart* m_pCore = nullptr;
    EngineSavePart* m_pSave = nullptr;
    TablePassSink* m_pSink = nullptr;
    CVelquorApp* m_pApp = nullptr;
    // The engine that holds the part, for the kinds' adapters alone (EnginePassAdapter.h): they build the kinds'
    // pass objects from its readers.
    CRecoveryEngine* m_pEngine = nullptr;

private:
    std::chrono::steady_clock::time_point m_lastRedoCountNotify{};
    PassProgress m_progress;
};

}  // namespace velquor

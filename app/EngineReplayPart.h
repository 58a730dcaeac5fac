// The engine's replay part: the engine's operations on replay/'s statement replayer, which it holds.
//
// A table whose changes a log holds only as SQL text (a binary log in STATEMENT format, the general query log)
// gets its rows back by replaying its statements in log order against an in-memory store of the rows that the
// earlier statements left. The rows live in the statement replayer (replay/StatementReplayer.h) that this part
// holds; ReplayLoggedStatement hands it one statement with the current tables and lays out what it returns
// for the passes. CREATE TABLE
// defines the columns (the log's own text, else the table's definition), ALTER TABLE changes them, INSERT and
// REPLACE add rows, DELETE removes the rows its WHERE condition selects, UPDATE replaces them by their new
// images. The statement text is read by a tokenizer and a small parser, never executed; a statement the replay
// cannot interpret (or one the server would have refused) leaves the rows as they were; the log pane says so once
// per statement however often it is replayed, and a save says per table and reason how many statements the
// replay could not follow (when the replay state is reset at the run's end).
//
// Row lists: both halves keep their rows in the replay alone: the row list of a half (m_lstBinlogRows,
// m_lstGenlogRows) holds one node without values once a statement of it was replayed, so that a long log is not
// held row image by row image, nor a large value twice. Rows a list made elsewhere holds are taken as they stand
// when the replay starts on it. The lists are emptied by their owners (ClearBinlogRows, ClearGeneralLogRows),
// and the replay starts afresh when it finds them emptied.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/Records.h"
#include "app/ReplayResult.h"
#include "output/RunRequest.h"
#include "replay/SqlValues.h"
#include "replay/StatementReplayer.h"

namespace velquor {

struct EngineCorePart;
struct EngineBinlogPart;
struct EngineExportPart;
struct BinColumnInfo;
struct GeneralLogInfo;
struct GeneralStatementEntry;

struct EngineReplayPart {
    EngineReplayPart();
    ~EngineReplayPart();
    EngineReplayPart(const EngineReplayPart&) = delete;
    EngineReplayPart& operator=(const EngineReplayPart&) = delete;

    // Replays one logged statement of the current table: the binary-log half (m_pCurBinTable) when the
    // application holds binary-log tables and their view is on, else the general-log half (m_pCurGenTable) when
    // it holds general-log tables and that view is on; otherwise nothing happens. `statement` is the logged text
    // (when the log file is open on it, the text is taken again from the log at the statement's recorded place,
    // so that values keep their case even when the caller lowered the text); `kind` its first word (any case);
    // `statementIndex` the statement's index in the table's event (binary log) or statement (general log)
    // lists; `time` its time text, which NOW() and CURRENT_TIMESTAMP stand for. The statement is read where it
    // lies, never copied (one can be as large as a server accepts).
    //
    // What it gave comes back as a value: the values of the rows the statement inserted, deleted, or changed
    // (their values before the change), row after row, one value per column; the new images of the changed
    // rows; which values are NULL; the row counts (one entry of 1 per inserted tuple, or one entry with the
    // number of rows a DELETE or UPDATE matched); and why it was not applied (ReplayResult.h). What the replay
    // knows between statements stays here, and the last statement's problem is kept in m_strReplayProblem,
    // m_bReplayCannotTell and m_strReplayUncertain as well. The request's kind says the half: a binary-log
    // request replays into the binary-log half, a general-log one into the general-log half; a request of
    // neither replays nothing (and gives an empty result).
    ReplayResult ReplayLoggedStatement(const RunRequest& request, const std::string& statement, std::string kind,
                                       int columnCount, int statementIndex, std::string time, int tableIndex);
    // The same without the caller's column count and table index, which the replay does not need (the table's own
    // columns decide a row's width).
    // `context`: what a binary log holds beside the statement (TableEvent::context), "" when nothing.
    ReplayResult ReplayStatement(const RunRequest& request, const std::string& statement, std::string kind,
                                 int statementIndex, std::string time, const std::string& context = {});

    // The value normaliser: a logged value (without its quotes) in the form the server stores and returns for
    // the column's type (dates completed, numbers to the column's scale, ENUM and SET members as defined, ...).
    // The text NULL comes back unchanged; a value the column cannot hold comes back unchanged as well.
    std::string NormaliseBinlogValue(const BinColumnInfo& column, std::string value);
    std::string NormaliseBinlogInsertValue(const BinColumnInfo& column, StructColumnDataINfo data);
    // `length`: the text inside the type's parentheses ("10,2", "10" or "").
    std::string NormaliseGeneralLogValue(std::string type, std::string length, std::string value);
    std::string NormaliseGeneralLogInsertValue(const GeneralLogInfo& table, StructColumnDataINfo data, int index);
    // The same under the names the condition matchers use (the scratch text is not used).
    std::string NormalizeBinlogCompareValue(const BinColumnInfo& column, std::string value);
    std::string NormalizeGenlogCompareValue(std::string type, std::string scratch, std::string length, std::string value);
    std::string NormalizeBinlogInsertValue(const BinColumnInfo& column, StructColumnDataINfo data);
    std::string NormalizeGenlogInsertValue(const GeneralLogInfo& table, StructColumnDataINfo data, int index);

    // The rows the replay of the current table holds now (deleted and replaced rows left out), in store order,
    // each a value per column (NULL as the text NULL); binlogHalf chooses the half.
    std::vector<std::vector<std::string>> ReplayCurrentRows(bool binlogHalf) const;
    // The same with their null flags.
    std::vector<std::vector<replay::Cell>> ReplayCurrentCells(bool binlogHalf) const;
    // Says what the run could not apply, then forgets what the replay knew of both halves' rows and sets
    // m_nAutoIncrement to 0 (the per-table set-up
    // calls it with the clear of the row lists; the replay also starts afresh by itself when it finds a row
    // list emptied). Only a save's request has the statements not applied said.
    void ResetReplayState(const RunRequest& request);
    void ResetReplayState();  // outside a run

    // The rows an UPDATE saved to a file in the "Log Transaction" layout adds after its own row: one per changed
    // row, "PREVIOUS VALUE", the time, "insert", the table name and an INSERT of the row's previous values
    // (identifiers in backquotes, values as quoted literals), from the last replayed UPDATE. The caller writes
    // them through WriteExportRow(2, table index).
    std::vector<std::vector<std::string>> BuildPreviousValueRows(const std::string& time) const;

    // ---- what the last replayed statement left to know ----
    // Why the last statement was not applied ("" when it was, or was not one the replay applies).
    std::string m_strReplayProblem;
    // The problem is the replay's own: the server may have run the statement, its rows are not known.
    bool m_bReplayCannotTell = false;
    // Why the rows the last statement gave may not be the server's though it was replayed ("" when nothing is
    // known against them).
    std::string m_strReplayUncertain;
    // Statements the log pane has named as not replayed in this session of scans (each is said once).
    void ForgetReportedRefusals() { m_reportedRefusals.clear(); }

    // The last auto-increment value given; an omitted (or NULL or 0) auto-increment value becomes one more.
    // The per-record driver sets it before a table's statements are replayed.
    std::int64_t m_nAutoIncrement = 0;
    // The general-log statement being replayed as the store's cursor gave it: its rolled-back flag, the
    // session's auto-increment step, the scan's mark and its place in the log. Null: the current table's
    // statement lists say them.
    const GeneralStatementEntry* m_pGenStatement = nullptr;

    // What the replay reads with: the shared context (the current tables, the kinds' row lists, the open log,
    // the private folder, the log pane), the binary-log part (its column names and record pass) and the export
    // part (whose writer is told of a scratch file's failure). Linked once, when the engine is made.
    EngineCorePart* m_pCore = nullptr;
    EngineBinlogPart* m_pBinlog = nullptr;
    EngineExportPart* m_pExport = nullptr;

private:
    replay::ReplaySource ReplaySourceNow() const;
    replay::RowListView RowListOf(bool binlogHalf) const;
    replay::StatementReplayer m_replayer;
    std::unordered_set<std::string> m_reportedRefusals;
    // Of the run: the statements not replayed per table and reason, for the save's closing lines
    std::map<std::pair<std::string, std::string>, int> m_notReplayed;
};

}  // namespace velquor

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

class TablePassSink;
struct EngineCorePart;
struct EngineSavePart;
struct GeneralStatementEntry;
struct OtherTransactionGeneral;
struct TableInfo;

struct EnginePassPart {
    // ---- the per-table pass ----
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
    // after the first binary log's file name (binlogPath) up to its ".00000" followed by "Position_binary". ""
    // without a private folder.
    std::string PositionStorePath(const std::string& binlogPath) const;

    // ---- helpers of the binary-log branches ----
    // A statement's kind word: its first word in lower case ("" when the text has no blank after it).
    static std::string PassKindWord(const std::string& text);
    // The bytes the replay reads of a statement read with a `raw` (the bytes as logged where they are not valid
    // UTF-8, else empty, the text being those bytes).
    static const std::string& PassLoggedBytes(const std::string& text, const std::string& raw) {
        return raw.empty() ? text : raw;
    }
    // The version ("5.7", "10.11") of the server that wrote a binary log (its format description event); "" when
    // the file does not say.
    static std::string PassBinlogServerVersion(const std::string& path);

    // The pass's progress bar over the program's pass sink (PassProgress): Begin creates it for n items (at most
    // kPassProgressUnits steps, so that a long table does not flood the window), Step counts one item.
    static constexpr std::uint64_t kPassProgressUnits = PassProgress::kUnits;
    void PassProgressBegin(std::uint64_t n);
    void PassProgressStep();

    // ---- state of the pass (read by the per-record driver and the export row writer) ----
    int m_nPassTableIndex = 0;     // index of the redo pass's table in the selection's redo tables
    // The "Data View" cells of the record in hand: browsing sends them as one row (the row goes with its
    // message); saving gathers the record's rows in them for the save. Emptied after every record.
    std::vector<std::string> m_arrDataViewRow;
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

    // What the part's own operations use, linked when the engine is made: the shared context (its private
    // folder) and the program's pass sink (the progress bar).
    EngineCorePart* m_pCore = nullptr;
    TablePassSink* m_pSink = nullptr;

private:
    PassProgress m_progress;
};

}  // namespace velquor

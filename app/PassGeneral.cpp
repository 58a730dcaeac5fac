// The per-table pass over the general query log. The scan kept no statement text: a table has, per statement,
// its offset, size and time in the log (read back from the working store), and the other transactions keep the
// same for the statements that belong to no table. The pass reads each statement again from the log.
//
// Browsing lists one entry per statement: a table's entries are numbered as the list's "Record Id" from 0 (its
// CREATE TABLE), so that a click on one finds the statement again; the other transactions are listed in log
// order with their time, first word and text. Saving replays every statement of a table in log order (the rows
// of one depend on those before it) and hands the rows of each statement that passes the save's date and kind
// filters to the output stage; the other transactions are written by the pass itself (the "Log Transaction"
// layout gives each its row "Other", time, first word, text). A statement text is shown and exported as the
// log holds it and never executed.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GenlogStatement.h"
#include "genlog/StatementMarks.h"
#include "replay/StatementReplayer.h"
#include "platform/Text.h"

namespace velquor {

namespace {

// The largest statement the pass reads back (a server accepts no larger packet).
constexpr std::int64_t kLargestStatement = 1LL << 30;

std::uint8_t EntryType(const std::string& kind) {
    if (EqualsNoCase(kind, "insert") || EqualsNoCase(kind, "replace")) return 1;
    if (EqualsNoCase(kind, "delete")) return 2;
    if (EqualsNoCase(kind, "update")) return 3;
    return 0;  // the CREATE TABLE, and any other statement
}

template <class T>
const T* At(const std::vector<T>& v, std::size_t i) {
    return i < v.size() ? &v[i] : nullptr;
}
const std::string* At(const RunTexts& v, std::size_t i) { return i < v.size() ? &v[i] : nullptr; }

void CopyColumns(CRecoveryEngine& e, const GeneralLogInfo& t) {
    e.m_arrRowColumnNames = t.m_arrColumnNames;
    e.m_arrRowColumnTypes = t.m_arrColumnTypes;
}

void EndOfTable(CRecoveryEngine& e) {
    e.ClearGeneralLogRows();
    e.ClearGeneralLogAffectedRows();
    e.m_arrGenStmtTexts.clear();
    e.m_arrGenStmtKinds.clear();
    e.m_fileLog.Close();
}

// The mark of a listed statement: rolled back, not replayed (the replay cannot give its rows), or rows uncertain
// (replayed, but something the log does not hold changed them or the rows before them).
std::string ListMark(const GeneralStatementEntry& s, const std::string& text) {
    if (s.rolledBack) return " (rolled back)";
    if (genlog::MarkStopsReplay(s.mark) || !replay::WhyNotReplayable(text).empty()) return " (not replayed)";
    if (!s.mark.empty()) return " (rows uncertain)";
    return {};
}

// The progress of a walk over the table's statements: the store's records it has passed (the records of
// every table), so that the bar needs no count of the table's statements beforehand.
class WalkProgress {
public:
    WalkProgress(CRecoveryEngine& e, const genlog::StatementCursor& cursor) : m_e(e), m_cursor(cursor) {
        e.PassProgressBegin(cursor.StoreRecords());
    }
    void Update() {
        for (; m_stepped < m_cursor.RecordsWalked(); ++m_stepped) m_e.PassProgressStep();
    }

private:
    CRecoveryEngine& m_e;
    const genlog::StatementCursor& m_cursor;
    std::uint64_t m_stepped = 0;
};

// The line about what the store could not give back, when it could not give all.
void SayStoreProblem(CRecoveryEngine& e, const genlog::StatementCursor& cursor) {
    const std::string problem = cursor.Problem();
    if (!problem.empty()) e.AppendLog(problem);
}

void BrowseTable(CRecoveryEngine& e, GeneralLogInfo& t) {
    CVelquorApp& app = TheApp();
    structQueryListAll entry;
    e.m_pCurGenTable = &t;
    e.m_strGenLogName = app.m_strGeneralLabel;
    app.m_strCurTableName = t.m_strTable;
    app.m_strCurDatabase = t.m_strDatabase;
    entry.m_strTableName = t.m_strTable;
    e.ClearGeneralLogRows();
    e.m_bKindSelected = 0;
    CopyColumns(e, t);
    e.m_nBinInsertCount = 0;

    genlog::StatementCursor cursor = e.GeneralStatementCursor(t);
    WalkProgress progress(e, cursor);
    app.m_nRecordCount = 0;
    for (GeneralStatementEntry s; !app.m_bStop && cursor.Next(s);) {
        progress.Update();
        const std::string text = e.PassReadGeneralStatement(s.offset, s.size);
        const std::string kind = genlog::StatementKindWord(text.empty() ? e.m_strNotReadHead : text);
        entry.m_strTime = s.time;
        entry.m_strQuery = text;
        // A statement whose transaction was rolled back is listed as such, and so is one whose rows the replay
        // cannot give (or whose rows may not be the server's)
        entry.m_strTransactionName = kind + ListMark(s, text);
        entry.m_strRecordId = Format("%u", s.index);
        entry.m_nType = EntryType(kind);
        if (!EqualsNoCase(kind, "create")) {
            ++app.m_nRecordCount;
            e.ShowRecordCount();
        }
        e.ListQueryRows(entry);
    }
    SayStoreProblem(e, cursor);
    e.ClearGeneralLogRows();
    e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    EndOfTable(e);
}

void SaveTable(CRecoveryEngine& e, GeneralLogInfo& t, int nIndex) {
    CVelquorApp& app = TheApp();
    app.m_nCurTable = nIndex;
    e.m_nPassTableIndex = nIndex;
    e.m_pCurGenTable = &t;
    app.m_strCurTableName = t.m_strTable;
    app.m_strCurDatabase = t.m_strDatabase;
    e.m_strGenLogName = app.m_strGeneralLabel;
    CopyColumns(e, t);
    e.m_nBinInsertCount = 0;

    genlog::StatementCursor cursor = e.GeneralStatementCursor(t);
    WalkProgress progress(e, cursor);
    app.m_nRecordCount = 0;
    e.m_fileLog.Close();
    // A table without a definition has no columns to give its rows: its statements are not read.
    if (!t.m_arrColumnNames.empty()) {
        const std::size_t c = t.m_arrColumnNames.size();
        bool replaying = false;
        for (GeneralStatementEntry s; !app.m_bStop && cursor.Next(s);) {
            progress.Update();
            e.m_bKindSelected = 0;
            const std::string& timeText = s.time;
            e.m_bInDateRange = EnginePassPart::PassInDateRange(e.Run(), timeText);
            if (!e.PassOpenGeneralLog()) continue;
            if (!replaying) {
                e.PassStartReplay(false, e.PassGeneralServerVersion());
                replaying = true;
            }
            // Every statement is replayed, in or out of the save's range and kinds: the rows of the ones saved
            // depend on those before them.
            std::string raw;
            const std::string text = e.PassReadGeneralStatement(s.offset, s.size, &raw);
            const std::string word = genlog::StatementKindWord(text);
            // A REPLACE writes rows as an INSERT does
            const std::string kind = EqualsNoCase(word, "replace") ? std::string("insert") : word;
            // A statement its connection rolled back is not saved; its replay changes no rows (an INSERT's
            // auto-increment values stay used)
            if (s.rolledBack) {
                e.PassReplayGeneral(s, EnginePassPart::PassLoggedBytes(text, raw), word);
                continue;
            }
            if (e.m_bInDateRange) e.m_bKindSelected = EnginePassPart::PassKindSelected(e.Run(), kind, true);
            e.PassReplayGeneral(s, EnginePassPart::PassLoggedBytes(text, raw), word);
            if (!e.m_bInDateRange) continue;
            // The affected rows of the statement being saved (one node at a time: a long table must not pile
            // up every statement's rows)
            // A file save of the rows writes the values and is done with them: they move into its rows, and its
            // affected rows (which nothing reads back) do not hold them once more (a value can be large). The
            // transaction layout reads them again.
            const bool file = e.Run().FileTarget() && e.Run().layout == kLayoutRecord;
            e.ClearGeneralLogAffectedRows();
            StatementRowNode* node = e.m_lstGenlogAffected.Append();
            if (!file) {
                node->m_arrNewValues = e.m_arrGenReplayNewValues;
                node->m_arrValues = e.m_arrGenReplayValues;
            }
            if (e.m_bKindSelected == 1) {
                e.m_arrDataViewRow.clear();
                e.EmitDataViewRows(file ? e.PassShownValues(std::move(e.m_arrGenReplayValues), false)
                                        : e.PassShownValues(e.m_arrGenReplayValues, false),
                                   file ? e.PassShownValues(std::move(e.m_arrGenReplayNewValues), false)
                                        : e.PassShownValues(e.m_arrGenReplayNewValues, false), c);
                e.SaveGeneralRecord(kind, timeText, text, c);
                e.m_arrDataViewRow.clear();
            }
        }
        SayStoreProblem(e, cursor);
        e.ResetReplayState();
    }
    EndOfTable(e);
}

void BrowseOther(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    std::size_t total = 0;
    for (const auto& g : app.m_arrOtherTransactions)
        if (g) total += g->m_arrOffsets.size();
    e.PassProgressBegin(total);
    app.m_nRecordCount = 0;
    structQueryListAll entry;
    for (const auto& g : app.m_arrOtherTransactions) {
        if (app.m_bStop) break;
        if (!g) continue;
        e.m_pCurOtherGroup = g.get();
        for (std::size_t s = 0; s < g->m_arrOffsets.size(); ++s) {
            e.PassProgressStep();
            if (app.m_bStop) break;
            const std::string* time = At(g->m_arrTexts, s);
            const std::int32_t* size = At(g->m_arrSizes, s);
            const std::string text = e.PassReadGeneralStatement(g->m_arrOffsets[s], size ? *size : 0);
            entry.m_strTime = time ? *time : std::string();
            entry.m_strQuery = text;
            entry.m_strTransactionName = genlog::StatementKindWord(text);
            // A stored procedure's changes are not in the log
            if (entry.m_strTransactionName == "call") entry.m_strTransactionName += " (not replayed)";
            entry.m_nType = 0;
            ++app.m_nRecordCount;
            e.ShowRecordCount();
            e.ListQueryRows(entry);
        }
    }
    e.m_pCurOtherGroup = nullptr;
}

void SaveOther(CRecoveryEngine& e) {
    CVelquorApp& app = TheApp();
    e.m_nPassTableIndex = 0;
    app.m_nRecordCount = 0;
    const int target = e.Run().target, layout = e.Run().layout;
    const bool file = IsFileTarget(target);
    for (const auto& g : app.m_arrOtherTransactions) {
        if (app.m_bStop) break;
        if (!g) continue;
        e.m_pCurOtherGroup = g.get();
        for (std::size_t s = 0; s < g->m_arrOffsets.size() && !app.m_bStop; ++s) {
            const std::string* time = At(g->m_arrTexts, s);
            const std::string t = time ? *time : std::string();
            e.m_bInDateRange = EnginePassPart::PassInDateRange(e.Run(), t);
            if (!e.m_bInDateRange) continue;
            const std::int32_t* size = At(g->m_arrSizes, s);
            const std::string text = e.PassReadGeneralStatement(g->m_arrOffsets[s], size ? *size : 0);
            const std::string kind = genlog::StatementKindWord(text);
            // A statement of no table has no rows: the "Log Record" layout has nothing to write for it (what a
            // replay of another table left behind is not this statement's).
            if (file && layout == kLayoutTransaction) {
                // Counted before the row is written, so that the part change sees a count that includes it.
                ++app.m_nRecordCount;
                e.WriteExportRow({"Other", t, kind, text}, 2, e.m_nPassTableIndex);
            }
        }
    }
    e.m_pCurOtherGroup = nullptr;
}

}  // namespace

void EnginePassPart::RecoverGeneralTable(int nIndex) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (!e.Run().IsGeneral()) return;
    m_bInDateRange = 0;
    m_nPassTableIndex = 0;

    if (e.Run().IsOther()) {
        if (!PassOpenGeneralLog()) return;
        if (!e.Run().saving)
            BrowseOther(e);
        else
            SaveOther(e);
        e.m_fileLog.Close();
        return;
    }

    const std::size_t count = app.m_arrGeneralTables.size();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= count) return;
    PassProgressBegin(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (app.m_bStop) break;
        PassProgressStep();
        if (k != static_cast<std::size_t>(nIndex)) continue;
        GeneralLogInfo* t = app.m_arrGeneralTables[k].get();
        if (!t) break;
        if (!e.Run().saving) {
            if (PassOpenGeneralLog()) BrowseTable(e, *t);
        } else if (EqualsNoCase(t->m_strDatabase, e.m_strSaveDatabase) &&
                   EqualsNoCase(t->m_strTable, e.m_strSaveTable)) {
            SaveTable(e, *t, nIndex);
        }
        break;
    }
    e.m_fileLog.Close();
}

// ---- helpers ----

bool EnginePassPart::PassOpenGeneralLog() {
    CRecoveryEngine& e = SelfOf(this);
    const CVelquorApp& app = TheApp();
    const std::string path = app.m_arrGeneralLogs.empty() ? std::string() : app.m_arrGeneralLogs.front();
    if (e.m_fileLog.IsOpen() && e.m_fileLog.Path() == path) return true;
    e.m_fileLog.Close();
    if (path.empty()) return false;
    if (e.m_fileLog.Open(path)) {
        m_strGenLogFailed.clear();
        return true;
    }
    // A save tries each statement: one line says it, not one per statement.
    if (m_strGenLogFailed != path)
        e.AppendLog("The general query log " + path + " could not be opened: " + e.m_fileLog.LastError());
    m_strGenLogFailed = path;
    return false;
}

std::string EnginePassPart::PassReadGeneralStatement(std::uint64_t offset, std::int32_t size, std::string* raw) {
    CRecoveryEngine& e = SelfOf(this);
    if (raw) raw->clear();
    m_strNotReadHead.clear();
    const std::uint64_t length = e.m_fileLog.Size();
    m_ullGenPos = offset;
    m_ullGenBytesLeft = offset < length ? length - offset : 0;
    if (!e.m_fileLog.IsOpen() || size < 0 || size > kLargestStatement ||
        m_ullGenBytesLeft < static_cast<std::uint64_t>(size) || !e.m_fileLog.Seek(offset)) {
        PassNoteStatementNotRead(offset, size < 0 ? 0 : static_cast<std::uint64_t>(size), e.m_fileLog.Path().string(),
                                 size > kLargestStatement);
        // Its first word still tells what it is
        if (size > 0 && m_ullGenBytesLeft >= static_cast<std::uint64_t>(size) && e.m_fileLog.Seek(offset))
            m_strNotReadHead = e.m_fileLog.ReadString(kNotReadHead);
        m_ullGenPos += m_ullGenBytesLeft;
        m_ullGenBytesLeft = 0;
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !e.m_fileLog.ReadExact(text.data(), text.size())) {
        PassNoteStatementNotRead(offset, static_cast<std::uint64_t>(size), e.m_fileLog.Path().string(), false);
        m_ullGenPos += m_ullGenBytesLeft;
        m_ullGenBytesLeft = 0;
        return {};
    }
    m_ullGenPos += static_cast<std::uint64_t>(size);
    m_ullGenBytesLeft -= static_cast<std::uint64_t>(size);
    if (IsValidUtf8(text)) return text;
    std::string shown = EngineExportPart::ExportValidUtf8(text);
    if (raw) *raw = std::move(text);
    return shown;
}

}  // namespace velquor

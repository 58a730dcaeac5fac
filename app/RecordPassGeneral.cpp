// The per-record driver for a general-log statement: the statement with this index of the current table read
// again from the log, its rows shown in the "Data View" and, while a save runs, written or saved.
//
// The rows of a logged statement are those its replay gives: the rows an INSERT wrote, the rows a DELETE
// removed, the rows an UPDATE changed after and before the change. To meet the rows the server held when it
// ran the statement, the table's statements are replayed from its first one up to this one. The logged text
// is shown and written to the "Log Transaction" layout as it stands; it is never executed.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "genlog/GenlogStatement.h"
#include "output/SaveSqlWords.h"
#include "platform/Text.h"

namespace velquor {

namespace {

// The "Log Transaction" rows of the rows an INSERT wrote: an INSERT of each, its values as literals (texts
// quoted, bytes that are no text as hexadecimal, numbers of number columns bare, NULL where the value is NULL),
// so that the file reads back as the statements it shows.
void WriteGeneralInsertRows(EnginePassPart& pass, const CRecoveryEngine& e, const std::string& kind,
                            const std::string& time, std::size_t c, const ReplayResult& rows) {
    const CVelquorApp& app = TheApp();
    const std::vector<std::string>& values = rows.values;
    const std::vector<std::uint8_t>& nulls = rows.nulls;
    if (c == 0 || values.size() < c) return;
    const std::string& table = app.m_strCurTableName;
    std::string head = "insert into " + QuoteIdentifier(table) + "( ";
    for (std::size_t i = 0; i < c; ++i)
        head += (i ? " , " : "") +
                QuoteIdentifier(i < e.m_arrRowColumnNames.size() ? e.m_arrRowColumnNames[i] : std::string());
    head += " ) ";
    for (std::size_t at = 0; at + c <= values.size() && !app.m_bStop; at += c) {
        std::string built = head + " values " + " ( ";
        for (std::size_t i = 0; i < c; ++i) {
            const std::string& v = values[at + i];
            const bool isNull = at + i < nulls.size() ? nulls[at + i] != 0 : v == "NULL";
            const std::string type = i < e.m_arrRowColumnTypes.size() ? ToLowerAscii(e.m_arrRowColumnTypes[i]) : "";
            const bool number = savesql::OneOf(type, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint",
                                                      "decimal", "numeric", "float", "double", "real", "bit", "year",
                                                      "bool", "boolean"}) &&
                                savesql::IsNumberLiteral(v);
            built += (i ? " , " : "") + (isNull ? std::string("NULL") : number ? v : savesql::Literal(v));
        }
        built += " ) ";
        pass.WritePassExportRow(2, {kind, time, kind, table, built});
    }
}

}  // namespace

void EnginePassPart::ProcessGeneralRecord(int nRecord) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    const bool previewing = !e.Run().saving;
    m_bGenRecordPass = 1;
    m_nGenRecord = nRecord;
    // Other transactions belong to no table: their entries have no record to read again.
    if (e.Run().IsOther() || !PassOpenGeneralLog()) {
        m_bGenRecordPass = 0;
        return;
    }
    if (app.m_nCurTable >= 0 && static_cast<std::size_t>(app.m_nCurTable) < app.m_arrGeneralTables.size())
        e.m_pCurGenTable = app.m_arrGeneralTables[static_cast<std::size_t>(app.m_nCurTable)].get();
    GeneralLogInfo* t = e.m_pCurGenTable;
    if (t) {
        app.m_strCurDatabase = t->m_strDatabase;
        app.m_strCurTableName = t->m_strTable;
        e.m_strGenLogName = app.m_strGeneralLabel;
    }
    e.ClearGeneralLogRows();
    e.ClearGeneralLogAffectedRows();
    e.m_arrDataViewRow.clear();
    if (previewing) app.m_nRecordCount = 0;

    if (t && nRecord >= 0) {
        e.m_arrRowColumnNames = t->m_arrColumnNames;
        m_arrRowColumnTypes = t->m_arrColumnTypes;
        const std::size_t c = t->m_arrColumnNames.size();
        const auto r = static_cast<std::uint32_t>(nRecord);
        // The table's statements up to this one, read from the store as they are replayed
        genlog::StatementCursor cursor = e.GeneralStatementCursor(*t);
        if (previewing) PassProgressBegin(static_cast<std::uint64_t>(r) + 1);
        PassStartReplay(false, PassGeneralServerVersion());
        std::string text, kind;
        GeneralStatementEntry s;
        ReplayResult rows;
        bool found = false;
        while (!found && !app.m_bStop && cursor.Next(s)) {
            found = s.index == r;
            if (previewing) PassProgressStep();
            std::string raw;
            text = PassReadGeneralStatement(s.offset, s.size, &raw);
            kind = genlog::StatementKindWord(text);
            // A statement its connection rolled back changed no rows and gives none; its replay only uses up
            // the auto-increment values an INSERT took
            if (s.rolledBack) {
                if (!text.empty()) PassReplayGeneral(s, PassLoggedBytes(text, raw), kind);
                rows = {};
                continue;
            }
            // A statement that cannot be read again gives no rows (not those of the statement before it)
            if (text.empty()) {
                rows = {};
                continue;
            }
            rows = PassReplayGeneral(s, PassLoggedBytes(text, raw), kind);
        }
        // A store that could not give the statements before this one says so: the rows are not known
        if (const std::string problem = cursor.Problem(); !problem.empty()) e.AppendLog(problem);
        if (found && !app.m_bStop && previewing) {
            // The Data View says first what is known against the rows it shows
            std::string note;
            if (s.rolledBack)
                note = "Rolled back: its transaction was rolled back, so it changed no rows.";
            else if (!rows.problem.empty() && rows.cannotTell)
                note = "Not replayed: " + rows.problem + ". The server's rows are not known.";
            else if (!rows.problem.empty())
                note = "Not applied: " + rows.problem + ", as the server refused it.";
            else if (!rows.uncertain.empty())
                note = "Rows uncertain: " + rows.uncertain + ".";
            if (!note.empty()) e.ListDataRow({note});
        }
        if (found && !app.m_bStop && !(e.Run().saving && s.rolledBack)) {
            StatementRowNode* node = e.m_lstGenlogAffected.Append();
            node->m_arrNewValues = rows.newValues;
            node->m_arrValues = rows.values;
            EmitDataViewRows(PassShownValues(rows.values, false), PassShownValues(rows.newValues, false), c);
            if (e.Run().saving)
                SaveGeneralRecord(EqualsNoCase(kind, "replace") ? std::string("insert") : kind, s.time, text, c, rows);
        }
    }

    if (previewing) e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    e.ClearGeneralLogRows();
    e.ClearGeneralLogAffectedRows();
    e.ResetReplayState();
    e.m_arrDataViewRow.clear();
    e.m_fileLog.Close();
    m_bGenRecordPass = 0;
}

void EnginePassPart::SaveGeneralRecord(const std::string& kind, const std::string& time, const std::string& text,
                                       std::size_t c, const ReplayResult& rows) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    if (!e.Run().saving) return;

    const int target = e.Run().target, layout = e.Run().layout;
    const bool file = IsFileTarget(target);
    if (m_bKindSelected == 1) {
        if (target == kTargetServer && layout == kLayoutRecord) {
            // The rows its replay gave are what a server save inserts; the logged text is never run.
            if (!rows.problem.empty())
                ++e.m_nStatementsNotSaved;
            else
                e.SaveReplayedRows(kind, e.m_arrRowColumnNames, m_arrRowColumnTypes, rows.values, rows.newValues,
                                   &rows.nulls, &rows.newNulls);
        } else if (file && layout == kLayoutRecord) {
            // The cells are not read again (the pass empties the array after): they move into the export rows
            std::vector<std::string>& cells = e.m_arrDataViewRow;
            const std::size_t total = cells.size();
            if (c > 0 && total >= c)
                for (std::size_t at = 0; at < total && !app.m_bStop; at += c)
                    WritePassExportRow(1, PassTakeCells(cells, at, c));
            e.m_arrBeforeRow.clear();
        } else if (file && layout == kLayoutTransaction) {
            const std::string& table = app.m_strCurTableName;
            if (EqualsNoCase(kind, "create") || EqualsNoCase(kind, "delete")) {
                WritePassExportRow(2, {kind, time, kind, table, text});
            } else {
                const bool update = EqualsNoCase(kind, "update"), insert = EqualsNoCase(kind, "insert");
                if (update) WriteReplayedUpdateRows(kind, time, text);
                if (insert) WriteGeneralInsertRows(*this, e, kind, time, c, rows);
            }
        }
    }
    e.m_arrDataViewRow.clear();
}

void EnginePassPart::WriteReplayedUpdateRows(const std::string& kind, const std::string& time, const std::string& text) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    WritePassExportRow(2, {kind, time, kind, app.m_strCurTableName, text});
    // The replay keeps the previous values of the last UPDATE it applied: of this one only when it applied it
    if (!e.m_strReplayProblem.empty()) return;
    for (std::vector<std::string>& row : e.BuildPreviousValueRows(time)) {
        if (app.m_bStop) break;
        WritePassExportRow(2, std::move(row));
    }
}

}  // namespace velquor

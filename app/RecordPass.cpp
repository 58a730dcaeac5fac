// The per-record driver: one logged change of the current table read again and shown in the "Data View".
//
// A binary-log entry is found again through the position store that the listing wrote: its record gives the
// event's binary log, position (for a later row of a rows event, the first byte of its row image), size, time
// and format. A rows event is decoded again at that position, which yields exactly the row listed; an update
// shows its values after the update, then its values before. A statement-format entry has the rows its replay
// gives, once the table's statements listed before it have been replayed in their order; its text is kept for
// showing only.
#include <algorithm>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"

namespace velquor {

void EnginePassPart::ProcessTableRecords(const RunRequest& request, int nRecord, std::string strLogSuffix) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    RunScope run(e, request);
    const RunRequest& r = e.Run();
    if (!e.Run().saving) app.m_nRecordCount = 0;
    m_nStatementsNotRead = 0;
    m_strFirstNotRead.clear();
    if (!app.m_arrTables.empty() && r.IsRedo())
        ProcessRedoRecord(nRecord, strLogSuffix);
    else if (!app.m_arrBinLogTables.empty() && r.IsBinary())
        ProcessBinlogRecord(nRecord);
    else if (!app.m_arrGeneralTables.empty() && r.IsGeneral())
        ProcessGeneralRecord(nRecord);
    PassReportStatementsNotRead();
}

void EnginePassPart::PassHandOverRow(binlog::DecodedStatement& row, const std::string& time) {
    CRecoveryEngine& e = SelfOf(this);
    const BinLogInfo* t = e.m_pCurBinTable;
    const std::size_t c = t ? t->m_arrColumns.size() : 0;
    const std::string& kind = row.kind;
    m_strStmtText = row.text;

    e.m_arrBinRowValues.clear();
    m_arrBinRowNewValues.clear();
    const RunRequest& run = e.Run();
    const bool transactionFile = run.saving && run.TransactionFile();
    if (EqualsNoCase(kind, "update")) {
        // The row after the update and the row before it
        m_arrBinRowNewValues = std::move(row.values);
        if (transactionFile) e.m_arrBeforeRow = row.before;
        e.m_arrBinRowValues = std::move(row.before);
    } else if (EqualsNoCase(kind, "insert") || EqualsNoCase(kind, "delete")) {
        e.m_arrBinRowValues = std::move(row.values);
    }
    e.m_arrDataViewRow.clear();
    EmitDataViewRows(std::move(e.m_arrBinRowValues), std::move(m_arrBinRowNewValues), c);
    if (run.saving && m_bInDateRange) SaveBinlogRecord(kind, time, m_strStmtText, c, row.full ? &*row.full : nullptr);
    e.m_arrDataViewRow.clear();
}

void EnginePassPart::ProcessBinlogRecord(int nRecord) {
    CRecoveryEngine& e = SelfOf(this);
    CVelquorApp& app = TheApp();
    const bool previewing = !e.Run().saving;
    m_strStmtText.clear();
    e.m_arrDataViewRow.clear();
    if (previewing) PassProgressBegin(1);

    BinLogInfo* t = app.m_nCurTable >= 0 && static_cast<std::size_t>(app.m_nCurTable) < app.m_arrBinLogTables.size()
                        ? app.m_arrBinLogTables[static_cast<std::size_t>(app.m_nCurTable)].get()
                        : nullptr;
    if (t && nRecord >= 0) {
        e.m_pCurBinTable = t;
        e.m_arrRowColumnNames.clear();
        m_arrRowColumnTypes.clear();
        for (const BinColumnInfo* col : t->m_arrColumns) {
            e.m_arrRowColumnNames.push_back(col ? col->m_strName : std::string());
            m_arrRowColumnTypes.push_back(col ? col->m_strType : std::string());
        }
        // The row handlers decode rows of the application's current table only
        app.m_strCurDatabase = t->m_strDatabase;
        app.m_strCurTableName = t->m_strTable;
        e.m_bBinRecordPass = 1;
        e.m_nBinKindIndex = nRecord;
        e.m_nBinRowSkipLen = 0;
        t->ClearEvents();
        // The entry is found in the position store by its number, read one record at a time
        binlog::PositionStoreReader store;
        binlog::TableEvent ev;
        const bool found = nRecord >= 0 && store.Open(e.m_strPositionStorePath) && store.Find(nRecord, ev, app.m_bStop);
        if (found && e.PassOpenEvent(ev)) {
            if (previewing) PassProgressStep();
            const std::string& format = ev.format;
            const std::size_t c = t->m_arrColumns.size();
            if (EqualsNoCase(format, "ROW")) {
                PassClearDecodedRows();
                const std::string time = e.DecodeBinlogRowsEvent();
                if (!e.m_arrBinStatements.empty()) {
                    if (e.Run().saving) {
                        m_bInDateRange = PassInDateRange(e.Run(), time);
                        m_bKindSelected = PassKindSelected(e.Run(), e.m_arrBinStatements[0].kind, true);
                    }
                    PassHandOverRow(e.m_arrBinStatements[0], time);
                }
            } else if (EqualsNoCase(format, "STATEMENT")) {
                // The rows of a logged statement are those its replay gives, after the table's statements
                // before it (the listed entries up to this one) have been replayed in their order
                binlog::PositionStoreReader listed;
                listed.Open(e.m_strPositionStorePath);
                binlog::TableEvent s;
                int number = 0;
                std::string time, kind;
                bool started = false, own = false;  // own: the record's own statement was read and replayed
                while (!app.m_bStop && listed.Next(s, number, app.m_bStop) && s.index <= ev.index) {
                    if (!started) {
                        PassStartReplay(true, PassBinlogServerVersion(s.file));
                        started = true;
                    }
                    if (!EqualsNoCase(s.format, "STATEMENT") || !e.PassOpenEvent(s)) continue;
                    time = s.time;
                    std::string raw;
                    m_strStmtText = PassReadStatementText(static_cast<std::uint64_t>(std::max(s.size, 0)), &raw);
                    kind = PassKindWord(m_strStmtText);
                    // A statement that cannot be read again gives no rows (not those of the statement before it),
                    // nor does a LOAD DATA, whose rows are not in the log
                    if (m_strStmtText.empty() || kind == "load") continue;
                    PassReplay(true, PassLoggedBytes(m_strStmtText, raw), kind, static_cast<int>(s.index), time);
                    own = s.index == ev.index;
                }
                if (!own) m_strStmtText.clear();
                if (own && !app.m_bStop) {
                    const std::vector<std::string> before = e.m_arrBinReplayValues, after = e.m_arrBinReplayNewValues;
                    EmitDataViewRows(PassShownValues(before, true), PassShownValues(after, true), c);
                    if (e.Run().saving) {
                        m_bInDateRange = PassInDateRange(e.Run(), time);
                        m_bKindSelected = PassKindSelected(e.Run(), kind, true);
                        if (m_bInDateRange) SaveBinlogRecord(kind, time, m_strStmtText, c, nullptr, true);
                    }
                }
                e.m_arrDataViewRow.clear();
            }
        }
    }

    if (previewing) e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
    e.ClearBinlogAffectedRows();
    PassClearDecodedRows();
    e.ClearBinlogRows();
    e.m_fileLog.Close();
    e.m_bBinRecordPass = 0;
}

}  // namespace velquor

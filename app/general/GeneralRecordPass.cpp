// The per-record driver for a general-log statement: the statement with this index of the current table read
// again from the log, its rows shown in the "Data View" and, while a save runs, written or saved.
//
// The rows of a logged statement are those its replay gives: the rows an INSERT wrote, the rows a DELETE
// removed, the rows an UPDATE changed after and before the change. To meet the rows the server held when it
// ran the statement, the table's statements are replayed from its first one up to this one, by the pass object
// (app/general/GeneralTablePass.h) built here. The logged text is shown and written to the "Log Transaction" layout as
// it stands; it is never executed.
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/general/GeneralTablePass.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"

namespace velquor {

void ProcessGeneralRecord(CRecoveryEngine& e, const RunRequest& request, int nRecord) {
    CVelquorApp& app = e.App();
    // Other transactions belong to no table: their entries have no record to read again.
    if (request.IsOther() || !PassOpenGeneralLog(e)) return;
    if (app.m_nCurTable >= 0 && static_cast<std::size_t>(app.m_nCurTable) < app.m_arrGeneralTables.size())
        e.m_pCurGenTable = app.m_arrGeneralTables[static_cast<std::size_t>(app.m_nCurTable)].get();
    GeneralLogInfo* t = e.m_pCurGenTable;
    if (t) e.m_strGenLogName = app.m_strGeneralLabel;
    e.ClearGeneralLogRows();
    e.ClearGeneralLogAffectedRows();
    e.Pass().m_arrDataViewRow.clear();

    if (t && nRecord >= 0) {
        genlog::StatementCursor cursor = e.GeneralLog().GeneralStatementCursor(*t);
        GeneralStatementReader statements = GeneralStatementReaderOf(e);
        EngineGeneralReplay replay(e, request);
        GeneralTablePass(request, *t, statements, cursor, e.PassSink(), replay, app.m_nCurTable)
            .ShowRecord(static_cast<std::uint32_t>(nRecord));
        KeepGeneralReadPosition(e, statements);
    } else {
        if (!request.saving) {
            e.PassSink().RecordCount(0, false);
            e.PassSink().ProgressFinish();
        }
        e.Replay().ResetReplayState(request);
    }
    e.ClearGeneralLogRows();
    e.ClearGeneralLogAffectedRows();
    e.Pass().m_arrDataViewRow.clear();
    e.m_fileLog.Close();
}

}  // namespace velquor

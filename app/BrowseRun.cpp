// The browse run: what the worker does after a click while the selection has results and no save is pending.
// A click on a row of the record list decodes that one record (the per-record driver); a click on a table loads
// the table's entries (the per-table pass), after rebuilding a binary-log table's record from its working store
// and giving the "Data View" its columns. The click hands the run its request (the kind clicked); the run records
// which kind it listed, for the row details of the list. It writes no log line of its own.
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"

namespace velquor {

void CRecoverThread::RunBrowse(CVelquorApp& app, const RunRequest& request) {
    CRecoveryEngine* engine = app.m_pEngine;
    if (!engine) return;
    engine->m_hNotifyWnd = m_hNotifyWnd;
    // The click's request (the kind of the tree's branch it was made on) is the run's argument.

    if (app.m_bLoadTableRecords == 0 && m_bLoadRow == 1) {
        if (m_nRow >= 0) engine->ProcessTableRecords(request, m_nRow, m_strRowKey);
        m_bLoadRow = 0;
        return;
    }
    if (app.m_bLoadTableRecords != 0) return;

    // The record list shows this kind's entries now; the row details and a later click read it.
    app.m_bLastRedo = request.IsRedo();
    app.m_bLastBinary = request.IsBinary();
    app.m_bLastGeneral = request.IsGeneral();
    app.m_bLastOther = request.IsOther();

    if (app.m_bBinlogResults && !m_strSourceDatabase.empty() && !m_strSourceTable.empty()) {
        // The array is a work array of the binary-log side: it holds the one table being browsed
        engine->m_pCurBinTable = nullptr;
        app.m_arrBinLogTables.clear();
        engine->Binlog().LoadBinlogTableColumns(engine->Binlog().BinlogStorePath(m_strSourceDatabase, m_strSourceTable),
                                       m_strSourceTable, m_strSourceDatabase);
        if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_SET_DATA_VIEW_COLUMNS, 0, 0);
    }
    engine->BeginListing();  // the click emptied the record list
    engine->RecoverSelectedTable(request, m_nTableIndex);
    if (m_hNotifyWnd) m_hNotifyWnd->Send(WM_PROGRESS_UPDATE, kProgressFinish, 0);
}

}  // namespace velquor

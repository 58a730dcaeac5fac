#include "app/SelectionReset.h"

#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor {

void ResetForNewSelection(CVelquorApp& app) {
    app.m_bScanBinary = app.m_bScanRedo = app.m_bScanGeneral = 0;
    app.m_bViewBinary = app.m_bViewGeneral = app.m_bViewRedo = 0;
    app.m_arrRedoTableSel.clear();
    app.m_arrBinaryTableSel.clear();
    app.m_arrGeneralTableSel.clear();
    app.m_arrOtherSel.clear();
    // The previous folder's results go with its engine, which removes its own working files.
    if (CRecoveryEngine* old = app.m_pEngine) {
        app.ReleaseScanResults();
        app.m_pEngine = nullptr;
        delete old;
    }
    app.m_nRedoTables = 0;
    app.m_pRecoverThread = nullptr;
    app.m_pEngine = new CRecoveryEngine();
    app.m_bSearchActive = 0;
    app.m_nSaveTarget = kTargetNone;
}

}  // namespace velquor

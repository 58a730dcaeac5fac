#include "ui/SaveAsDlgCommand.h"

#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"

namespace velquor {

namespace {

constexpr const char* kNothingTicked = "Please select at least one table from left view.";

// The kind marker of a branch label: its text from the last "(" on, compared with case.
bool IsKind(const std::string& label, const char* marker) {
    const std::size_t at = label.rfind('(');
    return at != std::string::npos && label.compare(at, std::string::npos, marker) == 0;
}

}  // namespace

bool StartSaveCommand(MessageTarget* notify, const SaveCommandTree& tree) {
    CVelquorApp& app = TheApp();

    // The selection of the previous save goes.
    if (app.m_bBinlogResults) app.m_arrBinLogTables.clear();
    app.m_arrRedoTableSel.clear();
    for (auto& t : app.m_arrTables) {
        t->m_bSelected = 0;
        t->m_bCreated = 0;
        t->m_bDone = 0;
    }
    app.m_arrBinaryTableSel.clear();
    app.m_arrGeneralTableSel.clear();
    app.m_arrOtherSel.clear();

    if (tree.m_nRootState != 2 && tree.m_nRootState != 3) {
        app.m_strMessage = kNothingTicked;
        app.m_dlgMessage.DoModal();  // the caption of its last showing stays
        return false;
    }

    app.m_bSaving = 1;
    app.m_bViewRedo = app.m_bViewBinary = app.m_bViewGeneral = 0;
    app.m_bOtherTransactions = 0;
    for (const SaveCommandTree::Branch& b : tree.m_arrBranches) {
        const bool ticked = b.m_nState == 2 || (tree.m_nRootState == 3 && b.m_nState == 3);
        if (!ticked) continue;
        if (IsKind(b.m_strLabel, "(REDO LOGS)")) app.m_bViewRedo = 1;
        else if (IsKind(b.m_strLabel, "(BINARY LOGS)")) app.m_bViewBinary = 1;
        else if (IsKind(b.m_strLabel, "(GENERAL LOGS)")) app.m_bViewGeneral = 1;
    }

    auto collect = [&](int kind) {
        if (tree.m_fnCollectCheckedTables) tree.m_fnCollectCheckedTables(kind);
    };
    if (tree.m_nRootState == 2) {
        // Everything ticked: every record of a kind is part of the save.
        if (app.m_bViewRedo) {
            app.m_bBinlogResults = 0;
            collect(0);
            for (auto& t : app.m_arrTables) t->m_bSelected = 1;
        }
        if (app.m_bViewGeneral) {
            app.m_bBinlogResults = 0;
            collect(2);
        }
        if (app.m_bViewBinary) {
            collect(1);
            app.m_bBinlogResults = 1;
        }
    } else {
        if (app.m_bViewRedo) collect(0);
        if (app.m_bViewBinary) collect(1);
        if (app.m_bViewGeneral) collect(2);
    }

    app.m_bConnectFailed = 0;
    CRecoverThread* thread = CRecoverThread::Begin();
    thread->m_hNotifyWnd = notify;
    app.m_bIdle = 0;
    app.m_bStop = 0;
    thread->Resume();
    return true;
}

}  // namespace velquor

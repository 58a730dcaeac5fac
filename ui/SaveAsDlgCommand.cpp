#include "ui/SaveAsDlgCommand.h"

#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"

namespace velquor {

namespace {

constexpr const char* kNothingTicked = "Please select at least one table from left view.";
constexpr const char* kNothingTickedCaption = "Save";

// The kind marker of a branch label: its text from the last "(" on, compared with case.
bool IsKind(const std::string& label, const char* marker) {
    const std::size_t at = label.rfind('(');
    return at != std::string::npos && label.compare(at, std::string::npos, marker) == 0;
}

}  // namespace

bool StartSaveCommand(MessageTarget* notify, const SaveCommandTree& tree, PerTablePass pass) {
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
        // A caption of its own: the box keeps whatever caption its last showing had otherwise.
        app.m_dlgMessage.m_strCaption = kNothingTickedCaption;
        app.m_dlgMessage.DoModal(kNothingTicked);
        return false;
    }

    app.m_bSaving = 1;
    // The ticked kinds go with the run; the tree keeps showing the kind the user looks at.
    RunRequest request;
    request.saving = true;
    for (const SaveCommandTree::Branch& b : tree.m_arrBranches) {
        const bool ticked = b.m_nState == 2 || (tree.m_nRootState == 3 && b.m_nState == 3);
        if (!ticked) continue;
        if (IsKind(b.m_strLabel, "(REDO LOGS)")) request.tickedRedo = true;
        else if (IsKind(b.m_strLabel, "(BINARY LOGS)")) request.tickedBinary = true;
        else if (IsKind(b.m_strLabel, "(GENERAL LOGS)")) request.tickedGeneral = true;
    }

    auto collect = [&](int kind) {
        if (tree.m_fnCollectCheckedTables) tree.m_fnCollectCheckedTables(kind);
    };
    if (tree.m_nRootState == 2) {
        // Everything ticked: every record of a kind is part of the save.
        if (request.tickedRedo) {
            app.m_bBinlogResults = 0;
            collect(0);
            for (auto& t : app.m_arrTables) t->m_bSelected = 1;
        }
        if (request.tickedGeneral) {
            app.m_bBinlogResults = 0;
            collect(2);
        }
        if (request.tickedBinary) {
            collect(1);
            app.m_bBinlogResults = 1;
        }
    } else {
        if (request.tickedRedo) collect(0);
        if (request.tickedBinary) collect(1);
        if (request.tickedGeneral) collect(2);
    }
    request.redoTables = app.m_arrRedoTableSel;
    request.binaryTables = app.m_arrBinaryTableSel;
    request.generalTables = app.m_arrGeneralTableSel;
    request.otherEntries = app.m_arrOtherSel;

    app.m_bConnectFailed = 0;
    CRecoverThread* thread = CRecoverThread::Begin();
    thread->m_hNotifyWnd = notify;
    app.m_bIdle = 0;
    app.m_bStop = 0;
    thread->Resume(std::move(request), std::move(pass));
    return true;
}

}  // namespace velquor

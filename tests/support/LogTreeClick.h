// The log tree as the main window keeps it over a scan, and the user's click on an item's label as the tree view
// runs it: the tests reach the view flags and the browse run through these, never by setting them.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "app/RecoverThread.h"
#include "app/TreeModel.h"
#include "app/VelquorApp.h"

namespace velquor::test {

// The item of the table (database, table) under a kind branch of the tree: the branch whose label has `marker`
// ("(BINARY LOGS)" ...), or the first that has the table when no marker is given; null when there is none.
inline TreeItem TableItemOf(const LogTreeControl& tree, const std::string& database, const std::string& table,
                            const std::string& marker = {}) {
    const TreeItem root = tree.Root();
    if (!root) return nullptr;
    for (TreeItem branch : Children(tree, root)) {
        if (!marker.empty() && KindMarker(tree.Text(branch)) != marker) continue;
        if (TreeItem folder = FindChild(tree, branch, kTreeDatabases))
            if (TreeItem db = FindChild(tree, folder, database))
                if (TreeItem list = FindChild(tree, db, kTreeTables))
                    if (TreeItem item = FindChild(tree, list, table)) return item;
    }
    return nullptr;
}

// The window's log tree of a new selection: the kind branches named as discovery names them for the logs of
// `folder` (a trailing "/" included), nothing built yet. The window builds it on each WM_BUILD_LOG_TREE a reader
// sends: a message target of the scan calls Build() there, so that the items are what the readers gave.
struct ScannedLogTree {
    MemoryTree tree;
    CLogTree model{tree};
    explicit ScannedLogTree(const std::string& folder) {
        CVelquorApp& app = TheApp();
        app.m_strRedoLog = folder + "ib_logfile(REDO LOGS)";
        app.m_strBinlogPath = folder + "mysql-bin.00000(BINARY LOGS)";
        app.m_strGeneralLabel = folder + "general.log(GENERAL LOGS)";
        app.m_bTreeReset = app.m_bTreeRedoAdded = app.m_bTreeBinaryAdded = 0;
    }
    void Build() { model.BuildLogTree(TheApp()); }
    TreeItem Table(const std::string& marker, const std::string& database, const std::string& table) const {
        return TableItemOf(tree, database, table, marker);
    }
    // The general log's "Other Transaction" item, or null.
    TreeItem OtherTransactions() const {
        const TreeItem root = tree.Root();
        if (!root) return nullptr;
        for (TreeItem branch : Children(tree, root))
            if (KindMarker(tree.Text(branch)) == kMarkerGeneral) return FindChild(tree, branch, kTreeOther);
        return nullptr;
    }
};

// The user's click on an item's label, as the tree view runs it: the plan (which sets the view flags), then the
// browse run it asks for, its messages to `window` (which may have heard earlier runs), waited for and its
// completion handled as the main window handles it. The plan is returned.
inline TableClickPlan ClickLabel(const LogTreeControl& tree, TreeItem item, RecordingTarget& window) {
    CVelquorApp& app = TheApp();
    EXPECT_NE(item, nullptr) << "the clicked item is not in the log tree";
    if (!item) return {};
    const TableClickPlan plan = PlanLabelClick(app, tree, item);
    if (plan.startRun) {
        const int before = window.Count(WM_PROCESS_COMPLETE);
        StartTableBrowse(app, plan, &window);
        for (int i = 0; i < 12000 && window.Count(WM_PROCESS_COMPLETE) == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (CRecoverThread::ActiveRuns() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(window.Count(WM_PROCESS_COMPLETE), before + 1) << "the click's browse run did not end";
        EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Browse);
        app.m_pRecoverThread = nullptr;
        app.m_bSaving = 0;
        app.m_bIdle = 1;
    }
    return plan;
}

}  // namespace velquor::test

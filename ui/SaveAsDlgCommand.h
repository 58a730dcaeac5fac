// The Save command (ID_FILE_REPAIR; the Select command is beside it, ui/SelectCommand.h): collects what is
// ticked in the log tree and starts the save run, whose worker then shows the save options. The main frame's handler reads the tree into SaveCommandTree and calls
// StartSaveCommand; when it returns true the frame shows its welcome picture, selects the tree's root, empties
// the "Data View" pane; in every case it then resets the search bar.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/RecoverThread.h"
#include "platform/Messages.h"

namespace velquor {

struct SaveCommandTree {
    // Check states as the tree's state images give them: 1 unchecked, 2 checked, 3 partly checked.
    int m_nRootState = 1;
    struct Branch {
        std::string m_strLabel;  // ends in "(REDO LOGS)", "(BINARY LOGS)" or "(GENERAL LOGS)"
        int m_nState = 1;
    };
    std::vector<Branch> m_arrBranches;  // the root's children, the log-kind branches
    // The tree's collection of the ticked tables of one kind (0 redo, 1 binary, 2 general) into the application's
    // selection arrays (CMainFrame::OnCollectCheckedTables).
    std::function<void(int kind)> m_fnCollectCheckedTables;
};

// The Save command: resets the previous save's selection, refuses an unticked tree with the message "Please
// select at least one table from left view.", else collects the ticked tables and starts the save run on the
// worker with `notify` as its window, handing it the request of the ticked branches and tables (the tree's
// view flags stay those of the kind the user looks at) and the per-table pass a file save runs for each table
// (the program's is the engine's own). True when the run started.
// UI thread only, while no run is active.
bool StartSaveCommand(MessageTarget* notify, const SaveCommandTree& tree, PerTablePass pass = EngineTablePass());

}  // namespace velquor

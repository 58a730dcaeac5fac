// The .frm loader's search of the redo log for a table whose .frm file is gone: the log may still name the
// table under which its definition survives (a rename, or its next creation).
#include "app/Engine.h"

namespace velquor {

void EngineSchemaPart::SearchRedoForMissingFrm(std::string& database, std::string& table, std::string& path) {
    CRecoveryEngine& e = SelfOf(this);
    const std::string missing = path;
    // The missing file itself is never opened.
    path.clear();
    if (!e.m_fileLog.IsOpen()) return;  // only while the redo scan has the log open
    RedoNameSearch r = e.SearchRedoLogForTableName(
        database, missing, m_bRecoveredPrefix != 0,
        [&e](const std::string& d, const std::string& t) { e.LoadFrmTableDefinition(d, t); });
    if (r == RedoNameSearch::Cleared || r == RedoNameSearch::MissingAgain) {
        database.clear();
        table.clear();
    }
}

}  // namespace velquor

// Stands in for the update and delete path of the redo reader, which another reader builds. DecodeUndoInsertRecord
// calls it with the undo record read into m_insertUndo (its bytes after the table id in m_strRest) and the cursor
// just after the undo-insert record.
#include "app/Engine.h"

namespace velquor {

void EngineRedoPart::ProcessDeleteMarkRecord(std::uint16_t, std::uint16_t) {}
void EngineRedoPart::ParseUndoUpdateRecordCmpl() {
    m_bSeenUndoType28 = 1;
    m_bKeepPrevVarLens = 1;
    m_bUndoInsertSeen = 0;
}
void EngineRedoPart::ParseUndoUpdateRecord() {}

}  // namespace velquor

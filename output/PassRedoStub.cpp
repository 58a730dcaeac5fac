// Stands in for the redo-log branches of the per-table pass and of the per-record driver, which come with the
// redo log's own step: a redo table lists nothing and a redo record shows nothing until then.
#include "app/Engine.h"

namespace velquor {

void EnginePassPart::RecoverRedoTable(int) {}

void EnginePassPart::ProcessRedoRecord(int, const std::string&) {}

}  // namespace velquor

// Stands in for the general-log branches of the per-table pass (its tables and its other transactions) and of
// the per-record driver, which come with the general log's own step: nothing is listed or shown until then.
#include "app/Engine.h"

namespace velquor {

void EnginePassPart::RecoverGeneralTable(int) {}

void EnginePassPart::ProcessGeneralRecord(int) {}

}  // namespace velquor

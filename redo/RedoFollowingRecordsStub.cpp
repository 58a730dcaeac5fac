// Stands in for the search of the following records (the insert record that does not come right after its
// undo record), which another reader builds: it finds nothing, so the row stays undecoded with its reason.
#include "app/Engine.h"

namespace velquor {

void EngineRedoPart::ReadFollowingInsertRecords() {}

}  // namespace velquor

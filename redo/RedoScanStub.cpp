// Stand-in until the reader is in place: it reads nothing.
#include "app/Engine.h"

namespace velquor {

void EngineRedoPart::ScanRedoLogForSchema(const std::string&) {}

}  // namespace velquor

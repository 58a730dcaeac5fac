// Stand-in until the redo reader searches the log for the names of a table whose .frm is missing: it finds
// nothing, so the missing file is simply not opened.
#include "app/Engine.h"

namespace velquor {

void EngineSchemaPart::SearchRedoForMissingFrm(std::string&, std::string&, std::string&) {}

}  // namespace velquor

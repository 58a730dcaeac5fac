#include "ui/LogDetail.h"

namespace velquor {

void RegisterLogDetailRunners() {}

}  // namespace velquor

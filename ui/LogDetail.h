// The log-selection dialogs "Log Detail" that the scan run shows on the worker's request.
#pragma once

namespace velquor {

// Installs the dialog-service runners of CLogDetail and LogDetailVer8.
void RegisterLogDetailRunners();

}  // namespace velquor

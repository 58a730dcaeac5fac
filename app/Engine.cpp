#include "app/Engine.h"

namespace velquor {

CRecoveryEngine::CRecoveryEngine() = default;
CRecoveryEngine::~CRecoveryEngine() = default;

}  // namespace velquor

#include "app/Engine.h"

namespace velquor {

CRecoveryEngine::CRecoveryEngine() { BindRedoCursor(m_fileLog, m_ullFilePos); }
CRecoveryEngine::~CRecoveryEngine() = default;

}  // namespace velquor

#include "app/Engine.h"

#include "app/VelquorApp.h"

namespace velquor {

CRecoveryEngine::CRecoveryEngine() : m_passSink(*this, TheApp()) { BindRedoCursor(m_fileLog, m_ullFilePos); }
CRecoveryEngine::~CRecoveryEngine() = default;

}  // namespace velquor

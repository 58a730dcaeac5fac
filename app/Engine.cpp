#include "app/Engine.h"

#include "app/RedoTablePass.h"
#include "app/VelquorApp.h"

namespace velquor {

CRecoveryEngine::CRecoveryEngine()
    : m_passSink(*this, TheApp()), m_export(*this, TheApp()), m_genlog(GeneralScanContextOf(*this, TheApp())) {
    BindRedoCursor(m_fileLog, m_ullFilePos);
    BindEngineReadContext(*this);
    BindEngineScanContext(*this);
}
CRecoveryEngine::~CRecoveryEngine() = default;

}  // namespace velquor

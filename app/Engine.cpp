#include "app/Engine.h"

#include "app/RedoReaderParts.h"
#include "app/RedoTablePass.h"
#include "app/VelquorApp.h"

namespace velquor {

CRecoveryEngine::CRecoveryEngine()
    : EngineSavePart(TheApp().m_bStop),
      m_passSink(*this, TheApp()),
      m_export(*this, TheApp()),
      m_genlog(GeneralScanContextOf(*this, TheApp())) {
    LinkRedoReaders(*this, m_schema, m_redo, *this);
    BindEngineReadContext(*this);
    BindEngineScanContext(*this);
    BindEngineBinlogContext(*this);
    m_replay.m_pCore = this;
    m_replay.m_pBinlog = &m_binlog;
    m_replay.m_pExport = &m_export;
    CVelquorApp& app = TheApp();
    m_pServices = &m_services;
    m_pBinlog = &m_binlog;
    m_pApp = &app;
    m_pPassCore = this;
    m_pPassSave = this;
    m_pPassSink = &m_passSink;
    m_pPassApp = &app;
}
CRecoveryEngine::~CRecoveryEngine() = default;

}  // namespace velquor

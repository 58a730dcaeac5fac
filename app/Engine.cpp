#include "app/Engine.h"

#include "app/redo/RedoReaderParts.h"
#include "app/redo/RedoTablePass.h"
#include "app/VelquorApp.h"

namespace velquor {

CRecoveryEngine::CRecoveryEngine()
    : m_passSink(*this, TheApp()),
      m_export(*this, TheApp()),
      m_genlog(GeneralScanContextOf(*this, TheApp())),
      m_save(TheApp().m_bStop) {
    CVelquorApp& app = TheApp();
    m_save.m_pServices = &m_services;
    m_save.m_pBinlog = &m_binlog;
    m_save.m_pApp = &app;
    m_save.m_pEngine = this;
    m_pass.m_pCore = this;
    m_pass.m_pSave = &m_save;
    m_pass.m_pSink = &m_passSink;
    m_pass.m_pApp = &app;
    m_pass.m_pEngine = this;
    LinkRedoReaders(*this, m_schema, m_redo, m_save);
    BindEngineReadContext(*this);
    BindEngineScanContext(*this);
    BindEngineBinlogContext(*this);
    m_replay.m_pCore = this;
    m_replay.m_pBinlog = &m_binlog;
    m_replay.m_pExport = &m_export;
}
CRecoveryEngine::~CRecoveryEngine() = default;

}  // namespace velquor

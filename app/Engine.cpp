/*
 * Makes the engine in two steps: the initializers build the parts, then the constructor's body
 * links them by address once all exist.
 */
#include "app/Engine.h"

#include "app/redo/RedoReaderParts.h"
#include "app/redo/RedoTablePass.h"
#include "app/VelquorApp.h"

namespace velquor {

CRecoveryEngine::CRecoveryEngine()
    : m_app(TheApp()),
      m_passSink(*this, m_app),
      m_export(*this, m_app),
      m_genlog(GeneralScanContextOf(*this, m_app)),
      m_save(m_app.m_bStop) {
    // The parts given pointers here are declared after the members they point at, so they are
    // destroyed first; keep that order.
    m_save.m_pServices = &m_services;
    m_save.m_pBinlog = &m_binlog;
    m_save.m_pSession = &m_saveSession;
    m_pass.m_pCore = this;
    m_pass.m_pSink = &m_passSink;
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

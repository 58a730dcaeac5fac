// The analysis engine: everything the analysis of one selected data source needs while it runs. One engine
// at a time, held by CVelquorApp::m_pEngine and replaced by every confirmed Select. Its members are grouped by
// the folder that uses them; each folder's part is a base of the engine, and code in a part reaches the whole
// engine through SelfOf(this).
//
// The engine has no lock: it is made and destroyed on the UI thread while no run is active; during a run only
// the worker uses it, apart from the handlers of the messages the worker sends and waits for.
#pragma once
#include "app/EngineCore.h"
#include "app/EngineDiscoveryPart.h"
#include "app/EngineServicesPart.h"
#include "app/EngineBinlogPart.h"
#include "app/EngineGenlogPart.h"
#include "app/EngineExportPart.h"
#include "app/EnginePassPart.h"
#include "app/TablePassSink.h"
#include "output/EngineSavePart.h"
#include "redo/EngineRedoPart.h"
#include "app/EngineReplayPart.h"
#include "app/EngineSchemaPart.h"

namespace velquor {

class CRecoveryEngine : public EngineCorePart,
                        public EngineDiscoveryPart,
                        public EngineServicesPart,
                        public EngineSchemaPart,
                        public EngineRedoPart,
                        public EngineBinlogPart,
                        public EngineGenlogPart,
                        public EngineReplayPart,
                        public EnginePassPart,
                        public EngineSavePart,
                        public EngineExportPart {
public:
    CRecoveryEngine();
    ~CRecoveryEngine();
    CRecoveryEngine(const CRecoveryEngine&) = delete;
    CRecoveryEngine& operator=(const CRecoveryEngine&) = delete;

    // The sink the program's per-table passes write through: the engine's row hand-over, export writer and log
    // pane, and the application's count, current table and stop flag.
    EngineTablePassSink& PassSink() { return m_passSink; }

private:
    EngineTablePassSink m_passSink;
};

// The progress messages of the engine's window, for a throttled progress of one of its readers.
ThrottledProgress::Send ProgressMessages(CRecoveryEngine& engine);

template <class Part>
inline CRecoveryEngine& SelfOf(Part* part) {
    return static_cast<CRecoveryEngine&>(*part);
}

}  // namespace velquor

// The engine's redo part: the members and operations that live in redo/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineRedoPart {
    // Scans the redo logs of the selection for table definitions and row operations (fills CVelquorApp::m_arrTables).
    void ScanRedoLogForSchema(const std::string& firstRedoLog);
};

}  // namespace velquor

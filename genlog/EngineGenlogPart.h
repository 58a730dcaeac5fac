// The engine's genlog part: the members and operations that live in genlog/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineGenlogPart {
    // Reads the general query log of the selection (fills CVelquorApp::m_arrGeneralTables and the counters).
    void ParseGeneralLog();
};

}  // namespace velquor

// The engine's binlog part: the members and operations that live in binlog/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineBinlogPart {
    // Reads every binary log of the selection (fills CVelquorApp::m_arrBinLogTables and the binary counters).
    void ParseBinaryLogs(const std::string& binlogFolder);
};

}  // namespace velquor

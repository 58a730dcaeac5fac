// The engine's binlog part: the members and operations that live in binlog/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineBinlogPart {
};

}  // namespace velquor

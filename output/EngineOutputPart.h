// The engine's output part: the members and operations that live in output/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineOutputPart {
};

}  // namespace velquor

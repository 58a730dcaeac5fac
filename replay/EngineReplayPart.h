// The engine's replay part: the members and operations that live in replay/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineReplayPart {
};

}  // namespace velquor

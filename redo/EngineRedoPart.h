// The engine's redo part: the members and operations that live in redo/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineRedoPart {
};

}  // namespace velquor

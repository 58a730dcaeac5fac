// The engine's output part (pass): members and operations that live in output/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

struct EnginePassPart {
};

}  // namespace velquor

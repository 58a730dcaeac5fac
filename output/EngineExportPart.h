// The engine's output part (export): members and operations that live in output/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

struct EngineExportPart {
};

}  // namespace velquor

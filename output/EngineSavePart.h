// The engine's output part (save): members and operations that live in output/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

struct EngineSavePart {
};

}  // namespace velquor

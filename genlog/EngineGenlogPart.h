// The engine's genlog part: the members and operations that live in genlog/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineGenlogPart {
};

}  // namespace velquor

// The engine's schema part: the members and operations that live in schema/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineSchemaPart {
};

}  // namespace velquor

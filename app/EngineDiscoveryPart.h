// The engine's discovery part: finding the log files of a data folder.
#pragma once
#include <string>

namespace velquor {

struct EngineDiscoveryPart {
};

}  // namespace velquor

// The binary-log .index file: the names of the numbered logs.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    CRecoveryEngine::ReadBinlogIndex(fuzz::WriteInput("mysql-bin.index", data, size).string());
    return 0;
}

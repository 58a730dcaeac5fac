// The binary-log .index file: the names of the numbered logs.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    std::vector<std::string> skipped;
    const auto logs =
        EngineDiscoveryPart::ReadBinlogIndex(fuzz::WriteInput("mysql-bin.index", data, size).string(), &skipped);
    fuzz::Reached("entries read", logs.size() + skipped.size());
    return 0;
}

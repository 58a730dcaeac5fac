// The binary-log scan over one numbered log: events, table maps, statements and the working stores.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    fuzz::ScanBinaryLog(data, size);
    fuzz::Reached("tables shown", fuzz::BinaryTablesShown().size());
    return 0;
}

// The .frm loader: the header, the column records and their defaults, the keys.
#include "FuzzSupport.h"
#include "schema/FrmFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velquor::ParseFrm(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

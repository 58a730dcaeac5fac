// The .frm reader: the header, the column records and their defaults, the keys.
#include "FuzzSupport.h"
#include "schema/FrmFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velquor::FrmDefinition d = velquor::ParseFrm(std::string_view(reinterpret_cast<const char*>(data), size));
    velquor::fuzz::Reached("columns read", d.m_arrFields.size());
    return 0;
}

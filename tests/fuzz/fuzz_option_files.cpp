// The MySQL option-file reader, with its includes (an include of the file itself among them).
#include "FuzzSupport.h"
#include "platform/OptionFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    const std::string path = fuzz::WriteInput("my.cnf", data, size).string();
    OptionFileSet set;
    OptionFileReader().Read(path, set);
    fuzz::Reached("options read", set.m_entries.size());
    return 0;
}

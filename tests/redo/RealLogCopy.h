// A copy of a real data folder whose ib_logfile0 is cut short, as a copy taken while the file was written, or
// one cut short on the way, would be: the log files are copied (the first one cut), everything else is linked.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace velquor::test {

// The copy is made as `into`/data; returns that folder.
inline std::filesystem::path CopyWithFirstLogCut(const std::filesystem::path& data, const std::filesystem::path& into,
                                                 std::uint64_t cutAt) {
    const std::filesystem::path copy = into / "data";
    std::filesystem::create_directory(copy);
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ib_logfile", 0) == 0)
            std::filesystem::copy_file(entry.path(), copy / name);
        else
            std::filesystem::create_symlink(entry.path(), copy / name);
    }
    std::filesystem::resize_file(copy / "ib_logfile0", cutAt);
    return copy;
}

}  // namespace velquor::test

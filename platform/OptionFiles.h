// MySQL option files ("my.cnf"): "[group]" lines, "name" and "name = value" lines, "#" and ";" comment lines,
// a "#" comment after a value outside quotes, quoted values, the escapes \n \t \r \b \s \" \' \\, and the
// directives "!include FILE" and "!includedir FOLDER" (its "*.cnf" files in name order).
//
// The files are not trusted: only regular files are read (a named pipe never blocks the reader), each at most
// kMaxOptionFileBytes, includes at most kMaxIncludeDepth deep and kMaxOptionFiles in all, a file already being
// read is not read again inside itself, and a line that does not parse is noted and skipped.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

inline constexpr std::size_t kMaxOptionFileBytes = 1 << 20;
inline constexpr int kMaxIncludeDepth = 10;
inline constexpr int kMaxOptionFiles = 256;

// One option line: the group it stands in (lower case), its name (NormalOptionName) and its value.
struct OptionEntry {
    std::string m_strGroup;
    std::string m_strName;
    std::optional<std::string> m_value;  // nullopt for a line with no "="
    std::string m_strFile;
    int m_nLine = 0;
};

struct OptionFileSet {
    std::vector<OptionEntry> m_entries;         // in the order the server reads them
    std::vector<std::string> m_arrFilesRead;    // every file read, includes too
    std::vector<std::string> m_arrProblems;     // "file:line: what" for each line or file skipped
};

class OptionFileReader {
public:
    // Maps a path named inside an option file (by !include or !includedir) before it is opened; the identity
    // when unset. Lets a test tree stand in for /etc.
    using PathMap = std::function<std::string(const std::string&)>;
    void SetPathMap(PathMap map) { m_map = std::move(map); }
    // The reader stops at the next line once the flag is set.
    void SetStopFlag(const std::atomic<int>* stop) { m_stop = stop; }

    // Reads one option file and everything it includes into `set`. False when the file itself is not a
    // readable regular file (nothing is then added).
    bool Read(const std::string& path, OptionFileSet& set);

private:
    bool ReadOne(const std::string& path, OptionFileSet& set, int depth, std::vector<std::string>& stack);
    bool Stopped() const { return m_stop && m_stop->load(); }
    PathMap m_map;
    const std::atomic<int>* m_stop = nullptr;
    int m_nFiles = 0;
};

// An option's name as the server matches it: "_" and "-" are the same, and a leading "loose-" only says that
// an unknown option is no error.
std::string NormalOptionName(std::string_view name);
// A boolean option's value: "1", "ON", "TRUE", "YES" and "0", "OFF", "FALSE", "NO" in any letter case; no
// value means on. nullopt for anything else.
std::optional<bool> OptionBool(const std::optional<std::string>& value);

// The bytes of a small file (a regular file only, never blocking on a pipe), at most maxBytes of them; nullopt
// when it cannot be read. Works for the files of /proc, whose size the system reports as 0.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, bool* truncated = nullptr);

}  // namespace velquor

// Small helpers of the redo readers: names and texts read from the log, log file paths.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "schema/MySqlFileName.h"

namespace velquor {

// Bytes read from the log as text: up to the first zero byte.
inline std::string RedoBytesToText(const std::string& bytes) {
    auto k = bytes.find('\0');
    return k == std::string::npos ? bytes : bytes.substr(0, k);
}

// A dictionary name "database/table" split at its first "/": (database, table), decoded from MySQL's file-name
// encoding into the names as the user wrote them; without a "/" the database is empty and the table the whole
// text.
inline std::pair<std::string, std::string> SplitRedoName(const std::string& name) { return SplitInnoDbTableName(name); }

// ASCII comparison without regard to case.
inline bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The file name of a path (after its last "/"), and its folder (up to and with that "/").
std::string RedoFileName(const std::string& path);
std::string RedoFolderOf(const std::string& path);
// Whether the file exists and opens for reading.
bool RedoFileExists(const std::string& path);

// The log of a folder is ib_logfile0 ... ib_logfileN-1, up to 100 files; a filed operation names its file by N's
// decimal digits ("0", "1", ... "99"). RedoFileNumberOf gives N of such a text, -1 for any other text (never a
// name to build a path from); RedoFileDigits the text of N.
constexpr int kMaxRedoLogFiles = 100;
int RedoFileNumberOf(const std::string& digits);
std::string RedoFileDigits(int file);
// The digits of a path's ib_logfileN name; for a file of another name its last character.
std::string RedoLogSuffixOf(const std::string& path);
// The paths of ib_logfile0, ib_logfile1, ... of `folder` (with its trailing "/"), up to the first one missing.
std::vector<std::string> RedoLogFilesOf(const std::string& folder);

}  // namespace velquor

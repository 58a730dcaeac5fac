// A line for the log pane as the window can show it whole.
#pragma once
#include <string>

namespace velquor {

// A NUL byte (a name read from a log may hold one) shown as \0: the window's text ends at a NUL, and the rest of
// the line would be lost.
inline std::string LogLineShown(std::string text) {
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2))
        text.replace(at, 1, "\\0");
    return text;
}

}  // namespace velquor

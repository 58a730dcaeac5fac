// Hands an address or a file to the desktop (the default browser or the application for the file), as the
// shell's "open" did. Tests put a recorder in its place.
#pragma once
#include <functional>
#include <string>

namespace velquor {

// True when the desktop took it. An empty target opens nothing and gives false.
bool ShellOpen(const std::string& target);
// Replaces the opener (null: the desktop's again); returns the one it replaced.
using ShellOpener = std::function<bool(const std::string&)>;
ShellOpener SetShellOpener(ShellOpener opener);

}  // namespace velquor

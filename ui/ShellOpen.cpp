#include "ui/ShellOpen.h"

#include <wx/utils.h>

#include "ui/UiCommon.h"

namespace velquor {

namespace {
ShellOpener& Opener() {
    static ShellOpener opener;
    return opener;
}
}  // namespace

bool ShellOpen(const std::string& target) {
    if (Opener()) return Opener()(target);
    if (target.empty()) return false;
    wxString t = U(target);
    // Addresses go to the browser; anything else is a file for its application (both by argument vector).
    if (t.StartsWith("http://") || t.StartsWith("https://") || t.StartsWith("mailto:") || t.StartsWith("file://"))
        return wxLaunchDefaultBrowser(t);
    return wxLaunchDefaultApplication(t);
}

ShellOpener SetShellOpener(ShellOpener opener) {
    ShellOpener old = std::move(Opener());
    Opener() = std::move(opener);
    return old;
}

}  // namespace velquor

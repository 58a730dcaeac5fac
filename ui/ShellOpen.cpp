#include "ui/ShellOpen.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "output/ExportWriter.h"
#include "platform/WorkFolder.h"
#include "ui/UiCommon.h"

namespace velquor {

namespace {

namespace fs = std::filesystem;

ShellOpener& Opener() {
    static ShellOpener opener;
    return opener;
}

// The desktop hands a file address to the browser as a path, which has no place for the part after "#": the page
// opens at its top. A page of the program's own working folder that sends the browser on to the whole address
// keeps it; its path is what the desktop is given. Empty when it cannot be written.
std::string PageOnTheWayTo(const std::string& address) {
    static int made = 0;
    const std::optional<fs::path> page = ProcessWorkFolder().Child("open-" + std::to_string(++made) + ".html");
    if (!page) return {};
    const std::string attr = ExportWriter::HtmlText(address);
    std::ofstream out(*page, std::ios::binary | std::ios::trunc);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0; url="
        << attr << "\">\n</head><body><a href=\"" << attr << "\">" << attr << "</a></body></html>\n";
    out.close();
    if (!out) return {};
    return std::string(wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(page->string()))).utf8_str());
}

}  // namespace

bool ShellOpen(const std::string& target) {
    if (Opener()) return Opener()(target);
    if (target.empty()) return false;
    wxString t = U(target);
    if (t.StartsWith("file://") && t.Contains("#")) {
        const std::string page = PageOnTheWayTo(target);
        if (!page.empty()) t = U(page);
    }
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

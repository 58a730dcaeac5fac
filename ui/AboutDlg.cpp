/*
 * Fills the about box from the running system and the settings store, and shows the licence
 * agreement in a second modal dialog. The constructor does all the reading once, so the rows do
 * not change while the box is open. Text is worked out by static functions that take plain strings
 * and need no window. Both dialogs use the caller's store, or the updater's when given null; the
 * about box keeps only a pointer, so the store must outlive it.
 */
#include "ui/AboutDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Settings.h"
#include "platform/Text.h"
#include "ui/Controls.h"
#include "ui/ShellOpen.h"
#include "ui/UiCommon.h"
#include "update/AutoUpdater.h"

namespace velquor {

namespace {
// The value of KEY=VALUE in an os-release text, quotes removed.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The key has to begin the line and be followed directly by "=", so looking for NAME does
        // not stop at PRETTY_NAME=.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = line.substr(key.size() + 1);
        // Only a matching pair goes; the size check keeps a lone quote from counting as both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}
}  // namespace

std::string CAboutDlg::SystemName(const std::string& osRelease, bool found) {
    if (!found) return "Error";
    std::string pretty = OsReleaseValue(osRelease, "PRETTY_NAME");
    // Length is in bytes. If NAME is missing too, the result is empty, not "Error".
    if (pretty.size() >= 7) return pretty;
    return OsReleaseValue(osRelease, "NAME");
}

std::string CAboutDlg::SystemVersion(const std::string& release) {
    // Up to three numbers joined by points ("6.1.0-18-amd64"); a missing one is 0.
    long long n[3] = {0, 0, 0};
    std::string_view rest = release;
    for (int i = 0; i < 3; ++i) {
        std::size_t used = 0;
        n[i] = LeadingInt64(rest, &used);
        // The number is stored before this test, so it counts even when no point follows.
        // "6.1.0-18-amd64" gives 6, 1 and 0, stops at "-", and is shown as "6. 1.0".
        if (used == 0 || used >= rest.size() || rest[used] != '.') break;
        rest.remove_prefix(used + 1);
    }
    return Format("%lld. %lld.%lld", n[0], n[1], n[2]);
}

CAboutDlg::CAboutDlg(wxWindow* parent, SettingsStore* store)
    : m_store(store ? store : &TheAutoUpdater().Store()) {
    LoadTemplate(parent, "IDD_ABOUTBOX");
    wxFont heading = UiFont();
    heading.SetWeight(wxFONTWEIGHT_BOLD);
    heading.SetPointSize(heading.GetPointSize() + 1);
    for (const char* name : {"IDC_TITLE", "IDC_PRODUCT_HEADING", "IDC_SYSTEM_HEADING"})
        if (auto* t = Ctrl<wxStaticText>(name)) t->SetFont(heading);

    std::ifstream osr("/etc/os-release");
    if (!osr) osr.open("/usr/lib/os-release");
    std::stringstream text;
    // Reading through rdbuf leaves osr's own state alone, so bool(osr) below still tells whether
    // either file opened, even an empty one.
    if (osr) text << osr.rdbuf();
    if (auto* t = Ctrl<wxStaticText>("IDC_OS_NAME")) t->SetLabel(U(": " + SystemName(text.str(), bool(osr))));
    utsname u{};
    std::string release = ::uname(&u) == 0 ? u.release : "";
    if (auto* t = Ctrl<wxStaticText>("IDC_OS_VERSION")) t->SetLabel(U(": " + SystemVersion(release)));
    std::string version = kProgramVersion;
    // The stored version replaces the built-in one only when it is present, not empty and shorter
    // than 1024 bytes.
    if (auto v = m_store->Get(kProductKey, "Version"); v && !v->empty() && v->size() < 1024) version = *v;
    if (auto* t = Ctrl<wxStaticText>("IDC_VERSION")) t->SetLabel(U(": " + version));

    m_lnkSupport = Ctrl<wxStaticText>("IDC_SUPPORT_LINK");
    if (m_lnkSupport) {
        wxFont f = UiFont();
        f.SetUnderlined(true);
        m_lnkSupport->SetFont(f);
        m_lnkSupport->SetForegroundColour(wxColour(0, 0, 255));
        m_lnkSupport->SetCursor(wxCursor(wxCURSOR_HAND));
        m_lnkSupport->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OnSupportLink(); });
    }
    for (const char* name : {"IDC_BANNER", "IDC_BANNER_ICON"})
        if (auto* banner = FindWindow(wxXmlResource::GetXRCID(name))) banner->SetBackgroundColour(colours::kBand);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnViewLicense(); }, wxXmlResource::GetXRCID("IDC_VIEW_LICENSE"));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, wxID_OK);
    SetDefaultButton(Ctrl<MyMFCButton>("wxID_OK"));
    // Comes after the labels and fonts are set, because the natural size depends on them; centring
    // in turn needs the final size.
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
}

// Gives the label as shown, with its leading ": ", or an empty string when there is no such
// control.
wxString CAboutDlg::RowText(const char* control) const {
    auto* t = Ctrl<wxStaticText>(control);
    return t ? t->GetLabel() : wxString();
}

void CAboutDlg::OnSupportLink() {
    m_bSupportVisited = true;
    if (m_lnkSupport) {
        m_lnkSupport->SetForegroundColour(wxColour(128, 0, 128));
        m_lnkSupport->Refresh();
    }
    ShellOpen(InstallTarget(*m_store, "SupLink", "help.html#support"));
}

void CAboutDlg::OnViewLicense() {
    CEula eula(this, m_store);
    eula.DoModal();
}

std::string CEula::ReadAgreement(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string out, line;
    while (std::getline(in, line)) {
        // Turns CR LF into LF, and a last line without an end gains one: "a\r\nb" becomes
        // "a\nb\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += line;
        out += '\n';
    }
    // The file's bytes are 8-bit text of the installer's code page; shown as Latin-1 when not UTF-8.
    if (!wxString::FromUTF8(out.data(), out.size()).empty() || out.empty()) return out;
    // FromUTF8 gives an empty string for invalid input, which leads here. Latin-1 has a character
    // for every byte, so this conversion cannot fail: byte E9 becomes C3 A9.
    return std::string(wxString(out.data(), wxConvISO8859_1, out.size()).utf8_str());
}

CEula::CEula(wxWindow* parent, SettingsStore* store) {
    LoadTemplate(parent, "IDD_EULA");
    SettingsStore& s = store ? *store : TheAutoUpdater().Store();
    if (auto* t = Ctrl<wxTextCtrl>("IDC_EULA_TEXT")) {
        t->ChangeValue(U(ReadAgreement(InstallFolder(s) + "/eula.dat")));
        // Scrolling and selecting with the mouse only: no keys, no context menu.
        t->Bind(wxEVT_RIGHT_DOWN, [](wxMouseEvent&) {});
        // A handler that does not call Skip ends the event, so the empty body is what suppresses
        // the menu.
        t->Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    }
    // The dialog gets this event before the focused control does. Without Skip no key goes
    // further, so Enter cannot press the button either.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent&) {});
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, wxXmlResource::GetXRCID("IDC_EULA_OK"));
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
}

wxString CEula::Text() const {
    auto* t = Ctrl<wxTextCtrl>("IDC_EULA_TEXT");
    return t ? t->GetValue() : wxString();
}

}  // namespace velquor

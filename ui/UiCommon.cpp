/*
 * Supplies the windows with their font, screen DPI, dialog resources and installed files.
 * LoadUiResources registers ButtonXmlHandler before it reads the templates, so that the program's
 * button classes can be built from them. InstallTarget resolves relative settings against
 * InstallFolder.
 */
#include "ui/UiCommon.h"
#include "platform/Settings.h"
#include <filesystem>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/settings.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>

#include "app/VelquorApp.h"
#include "ui/Controls.h"

namespace velquor {
namespace {

// XRC handler of the program's owner-drawn buttons ("MyMFCButton" and "CMyMFCColorButton" in the templates).
class ButtonXmlHandler : public wxXmlResourceHandler {
public:
    ButtonXmlHandler() { AddWindowStyles(); }

    wxObject* DoCreateResource() override {
        MyMFCButton* button = nullptr;
        if (m_class == "CMyMFCColorButton") {
            // m_instance is set when the caller supplies the object to fill; otherwise a new one
            // is made. Either way the window itself comes into being in Create below.
            auto* b = wxStaticCast(m_instance ? m_instance : new CMyMFCColorButton, CMyMFCColorButton);
            button = b;
        } else {
            auto* b = wxStaticCast(m_instance ? m_instance : new MyMFCButton, MyMFCButton);
            button = b;
        }
        button->Create(m_parentAsWindow, GetID(), GetText("label"), GetPosition(), GetSize(), GetStyle(),
                       GetName());
        SetupWindow(button);
        return button;
    }

    bool CanHandle(wxXmlNode* node) override {
        return IsOfClass(node, "MyMFCButton") || IsOfClass(node, "CMyMFCColorButton");
    }
};

}  // namespace

wxFont UiFont() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT); }

float ScreenDpiX() { return TheApp().m_fDpiX; }

bool LoadUiResources() {
    // A failure is remembered too: later calls return false without trying again.
    static int state = 0;  // 0 not tried, 1 loaded, -1 failed
    if (state != 0) return state > 0;
    wxXmlResource* res = wxXmlResource::Get();
    res->InitAllHandlers();
    // The resource object takes ownership of the handler.
    res->AddHandler(new ButtonXmlHandler);

    wxString dir;
    if (const char* env = std::getenv("VELQUOR_RES_DIR"); env && *env) dir = wxString::FromUTF8(env);
#ifdef VELQUOR_RES_DIR
    // The built-in folder steps in only when the environment names none or one that does not
    // exist.
    if (dir.empty() || !wxDirExists(dir)) dir = wxString::FromUTF8(VELQUOR_RES_DIR);
#endif
    wxArrayString files;
    if (wxDirExists(dir)) wxDir::GetAllFiles(dir, &files, "*.xrc", wxDIR_FILES);
    files.Sort();
    bool ok = !files.empty();
    // LoadFile stands before `ok`, so the remaining files are still loaded after one fails.
    for (const wxString& f : files) ok = res->LoadFile(wxFileName(f)) && ok;
    state = ok ? 1 : -1;
    return ok;
}

std::string InstallFolder(const SettingsStore& store) {
    if (auto v = store.Get(kProductKey, "Path"); v && !v->empty() && v->size() < 260) return *v;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string InstallTarget(const SettingsStore& store, const char* name, const std::string& fallback) {
    std::string value;
    // A value of 260 bytes or more counts as missing.
    if (name)
        if (auto v = store.Get(kProductKey, name); v && v->size() < 260) value = *v;
    if (value.empty()) value = fallback;
    if (value.empty()) return {};
    // An address ("https://...", "mailto:...") or an absolute path stays as it is written.
    const std::size_t colon = value.find(':');
    // "mailto:x" has its colon at 6 and no slash, so it is kept; "C:/x" (colon at 1) and "a/b:c"
    // (slash before the colon) are taken as relative.
    if (value.front() == '/' || (colon != std::string::npos && colon > 1 && value.find('/') > colon)) return value;
    std::string part;
    // "help.htm#top" is split into "help.htm" and "#top", so that the "#" is not converted as part
    // of the file name.
    if (const std::size_t hash = value.find('#'); hash != std::string::npos) {
        part = value.substr(hash);
        value.resize(hash);
    }
    const wxString file = wxString::FromUTF8(InstallFolder(store) + "/" + value);
    return std::string(wxFileName::FileNameToURL(wxFileName(file)).utf8_str()) + part;
}

}  // namespace velquor

#include "ui/UiCommon.h"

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
    static int state = 0;  // 0 not tried, 1 loaded, -1 failed
    if (state != 0) return state > 0;
    wxXmlResource* res = wxXmlResource::Get();
    res->InitAllHandlers();
    res->AddHandler(new ButtonXmlHandler);

    wxString dir;
    if (const char* env = std::getenv("VELQUOR_RES_DIR"); env && *env) dir = wxString::FromUTF8(env);
#ifdef VELQUOR_RES_DIR
    if (dir.empty() || !wxDirExists(dir)) dir = wxString::FromUTF8(VELQUOR_RES_DIR);
#endif
    wxArrayString files;
    if (wxDirExists(dir)) wxDir::GetAllFiles(dir, &files, "*.xrc", wxDIR_FILES);
    files.Sort();
    bool ok = !files.empty();
    for (const wxString& f : files) ok = res->LoadFile(wxFileName(f)) && ok;
    state = ok ? 1 : -1;
    return ok;
}

}  // namespace velquor

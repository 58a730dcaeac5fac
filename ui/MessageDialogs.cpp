/*
 * Builds the program's small message and question boxes and runs them modally. Each constructor
 * hands its template, text and icon to the shared Build, which fills the controls and sizes the
 * box to its text. DoModal then turns the wxWidgets result into the program's own answer codes.
 * RegisterMessageDialogRunners ties dialog numbers to these boxes, so code that holds only a
 * DialogProxy can show them once it has run.
 */
#include "ui/MessageDialogs.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/Dialogs.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "ui/Controls.h"
#include "ui/UiBridge.h"
#include "ui/UiCommon.h"

namespace velquor {
namespace {
constexpr const char* kCantExit = "Can't exit!\n\n\nPlease stop the current process before exiting Velquor.";
}  // namespace

// Fails only when the template cannot be loaded; a control the template lacks is skipped. A null
// caption keeps the template's title. At exactly 120 DPI the picture is still 48 pixels.
bool CMessageBoxBase::Build(wxWindow* parent, const char* templ, const wxString& text, const wxArtID& icon,
                            const wxString* caption) {
    if (!LoadTemplate(parent, templ)) return false;
    if (caption) SetTitle(*caption);
    // The larger pictures above 120 DPI.
    int side = ScreenDpiX() > 120.0f ? 64 : 48;
    if (auto* bmp = Ctrl<wxStaticBitmap>("IDC_ICON"))
        bmp->SetBitmap(wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX, wxSize(side, side)));
    if (auto* label = Ctrl<wxStaticText>("IDC_TEXT")) {
        // The width is fixed and the height grows. With a least size of 300 by 40, text wrapping
        // to 90 high gives 300 by 90, while a single line of 20 keeps 40. The font is set first
        // because Wrap measures with it.
        int width = label->GetMinSize().x > 0 ? label->GetMinSize().x : label->GetSize().x;
        label->SetFont(UiFont());
        label->SetLabel(text);
        label->Wrap(width);
        label->SetMinSize(wxSize(width, std::max(label->GetBestSize().y, label->GetMinSize().y)));
    }
    for (const char* name : {"wxID_OK", "wxID_CANCEL", "IDC_NO"})
        if (auto* b = Ctrl<MyMFCButton>(name)) b->SetFont(UiFont());
    // IDC_NO is not an id that closes a dialog by itself, so it is bound to end as Cancel.
    if (auto* no = Ctrl<MyMFCButton>("IDC_NO")) no->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
    // Comes after the label's least size is set, or longer text would not enlarge the box.
    // Centring follows, as it needs the final size.
    GetSizer()->SetSizeHints(this);
    Layout();
    CentreOnParent();
    return true;
}

// Returns the text as displayed, including the line breaks Wrap put in.
wxString CMessageBoxBase::Text() const {
    auto* label = Ctrl<wxStaticText>("IDC_TEXT");
    return label ? label->GetLabel() : wxString();
}

int CMessageBoxBase::DoModal() {
    int r = ShowModal();
    return r == wxID_OK ? OkResult() : kIdCancel;
}

CUserMessageDlg::CUserMessageDlg(wxWindow* parent, const std::string& text, const std::string& caption) {
    m_bError = EqualsNoCase(caption, "Error");
    wxString c = U(caption);
    Build(parent, "IDD_USER_MESSAGE", U(text), m_bError ? wxART_ERROR : wxART_INFORMATION, &c);
    if (auto* ok = Ctrl<MyMFCButton>("wxID_OK")) {
        SetDefaultButton(ok);
        ok->SetFocus();
    }
}

// The text is taken from the app's m_strNotice at construction, so it must be set beforehand.
CMessage::CMessage(wxWindow* parent) {
    Build(parent, "IDD_NOTICE", U(TheApp().m_strNotice), wxART_INFORMATION);
    if (auto* ok = Ctrl<MyMFCButton>("wxID_OK")) SetDefaultButton(ok);
}

CStop::CStop(wxWindow* parent, const std::string& caption, const std::string& text) {
    wxString c = U(caption);
    Build(parent, "IDD_STOP", U(text), wxART_QUESTION, &c);
    // The refusing button gets the default and the focus, so a stray Enter does not confirm.
    if (auto* no = Ctrl<MyMFCButton>("wxID_CANCEL")) {
        SetDefaultButton(no);
        no->SetFocus();
    }
}

CExitApp::CExitApp(wxWindow* parent) {
    Build(parent, "IDD_EXIT_APP", kCantExit, wxART_INFORMATION);
    if (auto* ok = Ctrl<MyMFCButton>("wxID_OK")) SetDefaultButton(ok);
}

CFileExist::CFileExist(wxWindow* parent) {
    Build(parent, "IDD_FILE_EXIST", "File exists.\n\n\nDo you want to overwrite?", wxART_QUESTION);
}

void RegisterMessageDialogRunners() {
    UiDialogService& service = TheUiDialogService();
    service.SetRunner(IDD_USER_MESSAGE, [](DialogProxy& proxy) {
        auto* msg = dynamic_cast<UserMessage*>(&proxy);
        // A proxy of another type answers as Cancel, without a box.
        if (!msg) return kIdCancel;
        CUserMessageDlg dlg(nullptr, msg->m_strShownText, msg->m_strCaption);
        return dlg.DoModal();
    });
    // One runner serves both IDD_STOP and IDD_NOTICE, so both appear as a CStop box with the
    // proxy's caption and text.
    auto question = [](DialogProxy& proxy) {
        auto* q = dynamic_cast<CQuestionDlg*>(&proxy);
        if (!q) return kIdCancel;
        CStop dlg(nullptr, q->m_strCaption, q->m_strText);
        return dlg.DoModal();
    };
    service.SetRunner(IDD_STOP, question);
    service.SetRunner(IDD_NOTICE, question);
    service.SetRunner(IDD_FILE_EXISTS, [](DialogProxy&) {
        CFileExist dlg(nullptr);
        return dlg.DoModal();
    });
}

}  // namespace velquor

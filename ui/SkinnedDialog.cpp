#include "ui/SkinnedDialog.h"

#include <wx/dcbuffer.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include "ui/Controls.h"
#include "ui/UiCommon.h"

namespace velquor {

// ---- CCaptionBand ----

CCaptionBand::CCaptionBand(wxWindow* parent, const wxString& caption)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_caption(caption) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(UiFont());
    // The window manager's title bar already says the caption: the band is the program's colour only, so the
    // title shows once.
    SetMinSize(wxSize(-1, 6));
    Bind(wxEVT_PAINT, &CCaptionBand::OnPaint, this);
}

void CCaptionBand::SetCaption(const wxString& caption) {
    m_caption = caption;
    Refresh();
}

void CCaptionBand::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(colours::kBand));
    dc.Clear();
}

// ---- CSkinnedDialog ----

int CSkinnedDialog::wxXmlResourceIdOf(const char* name) { return wxXmlResource::GetXRCID(name); }

bool CSkinnedDialog::LoadTemplate(wxWindow* parent, const wxString& name) {
    if (!LoadUiResources() || !wxXmlResource::Get()->LoadDialog(this, parent, name)) return false;
    SetFont(UiFont());
    Whiten(this);

    // The band goes above the template's own layout.
    m_band = new CCaptionBand(this, GetTitle());
    wxSizer* content = GetSizer();
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_band, 0, wxEXPAND);
    SetSizer(outer, false);
    if (content) outer->Add(content, 1, wxEXPAND);
    outer->SetSizeHints(this);
    Layout();
    CentreOnParent();

    Bind(wxEVT_CHAR_HOOK, &CSkinnedDialog::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CSkinnedDialog::OnClose, this);
    return true;
}

void CSkinnedDialog::Whiten(wxWindow* w) {
    // Every control and the dialog itself on white, whatever kind of control it is.
    // Check boxes are drawn by the theme over the white of their parent; a colour of their own hides the mark.
    if (!wxDynamicCast(w, MyMFCButton) && !wxDynamicCast(w, wxCheckBox)) w->SetBackgroundColour(colours::kWhite);
    for (wxWindow* child : w->GetChildren())
        if (!child->IsTopLevel()) Whiten(child);
}

void CSkinnedDialog::SetTitle(const wxString& title) {
    wxDialog::SetTitle(title);
    if (m_band) m_band->SetCaption(title);
}

void CSkinnedDialog::OnCancel() { EndModal(wxID_CANCEL); }

void CSkinnedDialog::OnClose(wxCloseEvent&) {
    if (IsModal()) OnCancel();
    else Hide();
}

void CSkinnedDialog::OnCharHook(wxKeyEvent& e) {
    switch (e.GetKeyCode()) {
    case WXK_ESCAPE:
        if (IsModal()) OnCancel();
        return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
        if (auto* focused = wxDynamicCast(wxWindow::FindFocus(), MyMFCButton)) {
            focused->Click();
            return;
        }
        if (m_pDefault && m_pDefault->IsEnabled()) {
            m_pDefault->Click();
            return;
        }
        // A text field may want its Enter; anything else: Enter does nothing.
        if (wxDynamicCast(wxWindow::FindFocus(), wxTextCtrl)) e.Skip();
        return;
    }
    default:
        e.Skip();
    }
}

}  // namespace velquor

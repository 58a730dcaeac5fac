/*
 * Adds own colours and a hover state to toolkit controls through a mixin, CColorControl, that is
 * not a window itself. Track binds the pointer events that flip m_bHover and then call the
 * control's Repaint. The text controls answer by copying ShownText and ShownBk into their window
 * colours, while the button only asks for a paint and draws itself in OnPaint. Setting colours
 * just stores them; a text control takes them up when Repaint next runs.
 */
#include "ui/ColorControls.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

namespace velquor {

// ---- CColorControl ----

CColorControl::CColorControl() {
    // Only fields are set here: Repaint and Enabled are still pure virtual, so the text controls
    // call Repaint from their own constructors.
    wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    SetDisabledColors(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT), face);
    SetColors(*wxWHITE, face, *wxBLACK, face);
}

void CColorControl::SetColors(const wxColour& text, const wxColour& bk, const wxColour& hoverText,
                              const wxColour& hoverBk) {
    m_clrText = text;
    m_clrBk = bk;
    m_clrHoverText = hoverText;
    m_clrHoverBk = hoverBk;
}

void CColorControl::SetDisabledColors(const wxColour& text, const wxColour& bk) {
    m_clrDisabledText = text;
    m_clrDisabledBk = bk;
}

wxColour CColorControl::ShownText() const {
    // Disabled wins over hover. Hover needs both the pointer and the switch, so turning tracking
    // off brings back the normal colour even with m_bHover still set.
    if (m_bHasDisabled && !Enabled()) return m_clrDisabledText;
    return m_bHover && m_bTrackHover ? m_clrHoverText : m_clrText;
}

wxColour CColorControl::ShownBk() const {
    // Tests in the same order as ShownText; keep the two in step, or text and background would
    // come from different sets.
    if (m_bHasDisabled && !Enabled()) return m_clrDisabledBk;
    return m_bHover && m_bTrackHover ? m_clrHoverBk : m_clrBk;
}

void CColorControl::Track(wxWindow* w, bool needsTracking) {
    w->Bind(wxEVT_ENTER_WINDOW, [this, needsTracking](wxMouseEvent& e) {
        // The switch is read at each event, so SetTrackHover works after binding; needsTracking is
        // fixed when Track is called.
        if (!m_bHover && (!needsTracking || m_bTrackHover)) {
            m_bHover = true;
            Repaint();
        }
        e.Skip();
    });
    w->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        // Leaving ignores the switch, so a hover begun before tracking was turned off still ends.
        if (m_bHover) {
            m_bHover = false;
            Repaint();
        }
        e.Skip();
    });
}

// ---- the text controls ----

CColorStatic::CColorStatic(wxWindow* parent, wxWindowID id, const wxString& label) : wxStaticText(parent, id, label) {
    m_bHasDisabled = false;
    Repaint();
}

void CColorStatic::Repaint() {
    SetForegroundColour(ShownText());
    SetBackgroundColour(ShownBk());
    Refresh();
}

CColorEdit::CColorEdit(wxWindow* parent, wxWindowID id, const wxString& value, long style)
    : wxTextCtrl(parent, id, value, wxDefaultPosition, wxDefaultSize, style) {
    Track(this, true);
    Repaint();
}

bool CColorEdit::Enable(bool enable) {
    // The state changes first, because Repaint picks its colours by IsEnabled.
    bool changed = wxTextCtrl::Enable(enable);
    Repaint();
    return changed;
}

void CColorEdit::Repaint() {
    SetForegroundColour(ShownText());
    SetBackgroundColour(ShownBk());
    Refresh();
}

CColorComboBox::CColorComboBox(wxWindow* parent, wxWindowID id) : wxComboBox(parent, id) {
    m_bHasDisabled = false;
    // Passing false makes hover independent of m_bTrackHover, matching this class's ShownText and
    // ShownBk.
    Track(this, false);
    Repaint();
}

void CColorComboBox::Repaint() {
    SetForegroundColour(ShownText());
    SetBackgroundColour(ShownBk());
    Refresh();
}

// ---- CColorButton ----

CColorButton::CColorButton(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    SetLabel(label);
    m_bTrackHover = true;
    // Tells the toolkit not to erase the background, as wxAutoBufferedPaintDC requires; OnPaint
    // must therefore cover the whole area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Track(this, true);
    Bind(wxEVT_PAINT, &CColorButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        m_bPressed = true;
        // With the capture the button gets the release even when the pointer has left it.
        if (!HasCapture()) CaptureMouse();
        Refresh();
        e.Skip();
    });
    // A double click acts as a second press.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        // The toolkit sends a double click in place of the second press, so without this a quick
        // second click would be lost.
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(e.GetPosition());
        down.SetEventObject(this);
        ProcessWindowEvent(down);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        bool was = m_bPressed;
        m_bPressed = false;
        // The capture is given up before the click is sent, so a handler that opens a dialog does
        // not run with the mouse held.
        if (HasCapture()) ReleaseMouse();
        Refresh();
        // Releasing outside the button cancels the click.
        if (was && wxRect(GetClientSize()).Contains(e.GetPosition())) {
            wxCommandEvent click(wxEVT_BUTTON, GetId());
            click.SetEventObject(this);
            ProcessWindowEvent(click);
        }
    });
    // The capture is already gone here, so it must not be released again.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_bPressed = false; });
}

void CColorButton::SetGradientColors(const wxColour& c1, const wxColour& c2, const wxColour& c3) {
    m_color1 = c1;
    m_color2 = c2;
    m_color3 = c3;
}

std::pair<wxColour, wxColour> CColorButton::GradientEnds() const {
    // With the default colours the button runs from white to (163, 167, 220), or to (183, 186,
    // 227) under the pointer; a press swaps the ends.
    wxColour dark = m_bHover && m_bTrackHover ? m_color3 : m_color2;
    if (!IsEnabled()) return {m_color1, m_clrDisabledBk};
    if (m_bPressed) return {dark, m_color1};
    return {m_color1, dark};
}

wxSize CColorButton::DoGetBestSize() const {
    // An empty label is measured as "M" to keep a line's height. A 50 by 16 text gives 74 by 28.
    wxSize t = GetTextExtent(GetLabel().empty() ? wxString("M") : GetLabel());
    return {t.x + 24, t.y + 12};
}

void CColorButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxRect r(GetClientSize());
    int flags = (m_bPressed ? int(wxCONTROL_PRESSED) : 0) | (IsEnabled() ? 0 : int(wxCONTROL_DISABLED));
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    wxRect content = r;
    if (m_bUseTheme) {
        wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
        // Leaves the native button's rim visible, since the gradient below fills the content area
        // in both modes.
        content.Deflate(3);
    } else {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(r);
        content.Deflate(2);
    }
    auto [top, bottom] = GradientEnds();
    dc.GradientFillLinear(content, top, bottom, wxSOUTH);
    if (!GetLabel().empty()) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(ShownText());
        dc.DrawLabel(GetLabel(), content, wxALIGN_CENTER);
    }
}

}  // namespace velquor

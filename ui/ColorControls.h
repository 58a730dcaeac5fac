// Controls whose text and background colours are their own: a static text, an edit box, a combo box, and a
// push button drawn as a vertical gradient. Each has a normal, a hover and (edit and button) a disabled set of
// colours; the hover colours show while the pointer is over the control, where hover tracking allows it.
// Kept available for the windows that want them; no window of the program shows one.
#pragma once
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace velquor {

class CColorControl {
public:
    virtual ~CColorControl() = default;
    void SetColors(const wxColour& text, const wxColour& bk, const wxColour& hoverText, const wxColour& hoverBk);
    void SetDisabledColors(const wxColour& text, const wxColour& bk);
    void SetTextColor(const wxColour& c) { SetColors(c, m_clrBk, m_clrHoverText, m_clrHoverBk); }
    void SetBkColor(const wxColour& c) { SetColors(m_clrText, c, m_clrHoverText, m_clrHoverBk); }
    void SetHoverTextColor(const wxColour& c) { SetColors(m_clrText, m_clrBk, c, m_clrHoverBk); }
    void SetHoverBkColor(const wxColour& c) { SetColors(m_clrText, m_clrBk, m_clrHoverText, c); }
    void SetDisabledTextColor(const wxColour& c) { SetDisabledColors(c, m_clrDisabledBk); }
    void SetDisabledBkColor(const wxColour& c) { SetDisabledColors(m_clrDisabledText, c); }
    void SetTrackHover(bool track) { m_bTrackHover = track; }
    bool IsHover() const { return m_bHover; }

    // The colours the control shows now: disabled, hover or normal, by the control's own rule.
    virtual wxColour ShownText() const;
    virtual wxColour ShownBk() const;

protected:
    CColorControl();
    // Follows the pointer over `w` (hover on entering, off on leaving) and repaints it with its colours.
    void Track(wxWindow* w, bool needsTracking);
    virtual bool Enabled() const = 0;
    virtual void Repaint() = 0;

    wxColour m_clrText, m_clrBk, m_clrDisabledText, m_clrDisabledBk, m_clrHoverText, m_clrHoverBk;
    bool m_bHover = false;
    bool m_bTrackHover = false;
    bool m_bHasDisabled = true;
};

class CColorStatic : public wxStaticText, public CColorControl {
public:
    CColorStatic(wxWindow* parent, wxWindowID id, const wxString& label);
    wxColour ShownText() const override { return m_clrText; }
    wxColour ShownBk() const override { return m_clrBk; }

private:
    bool Enabled() const override { return IsEnabled(); }
    void Repaint() override;
};

class CColorEdit : public wxTextCtrl, public CColorControl {
public:
    CColorEdit(wxWindow* parent, wxWindowID id, const wxString& value = {}, long style = 0);
    bool Enable(bool enable = true) override;

private:
    bool Enabled() const override { return IsEnabled(); }
    void Repaint() override;
};

class CColorComboBox : public wxComboBox, public CColorControl {
public:
    CColorComboBox(wxWindow* parent, wxWindowID id);
    // No disabled colours and no tracking switch: the hover colours whenever the pointer is over it.
    wxColour ShownText() const override { return m_bHover ? m_clrHoverText : m_clrText; }
    wxColour ShownBk() const override { return m_bHover ? m_clrHoverBk : m_clrBk; }

private:
    bool Enabled() const override { return true; }
    void Repaint() override;
};

class CColorButton : public wxControl, public CColorControl {
public:
    CColorButton(wxWindow* parent, wxWindowID id, const wxString& label);
    void SetGradientColors(const wxColour& c1, const wxColour& c2, const wxColour& c3);
    // The two ends of the gradient as the button draws it now (top, bottom).
    std::pair<wxColour, wxColour> GradientEnds() const;
    bool IsPressed() const { return m_bPressed; }
    bool m_bUseTheme = false;  // the toolkit's own push button in place of the frame

protected:
    wxSize DoGetBestSize() const override;

private:
    bool Enabled() const override { return IsEnabled(); }
    void Repaint() override { Refresh(); }
    void OnPaint(wxPaintEvent&);

    wxColour m_color1{255, 255, 255, 255};
    wxColour m_color2{163, 167, 220, 255};
    wxColour m_color3{183, 186, 227, 255};
    bool m_bPressed = false;
};

}  // namespace velquor

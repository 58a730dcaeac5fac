// The program's own controls: the owner-drawn push buttons of the dialogs (GTK ignores the colours of a stock
// button, so these paint themselves), the tool tip that also shows for disabled controls, the rich edit that
// keeps the user from working with a selection, and the ribbon bar that stays expanded and shows no menu.
#pragma once
#include <wx/control.h>
#include <wx/popupwin.h>
#include <wx/ribbon/bar.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <vector>

namespace velquor {

// A flat push button: white with blue text, blue with white text while it is pressed; a disabled one is white
// with a greyed caption. A click (release over the button, or Space/Enter while it has the focus) sends
// wxEVT_BUTTON with the button's id, as a stock button does.
class MyMFCButton : public wxControl {
public:
    MyMFCButton() = default;
    MyMFCButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "MyMFCButton") {
        Create(parent, id, label, pos, size, style, name);
    }
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "MyMFCButton");

    bool IsPressed() const { return m_bPressed && m_bInside; }
    bool IsHovered() const { return m_bHover; }
    // The colours of the last paint (for tests and for the painting itself).
    virtual wxColour FillColour() const;
    virtual wxColour TextColour() const;
    wxColour FaceColour() const { return m_face; }

    // Sends the click, as a release over the button would.
    void Click();

    bool Enable(bool enable = true) override;
    void SetLabel(const wxString& label) override;
    bool AcceptsFocusFromKeyboard() const override { return IsEnabled(); }
    wxVisualAttributes GetDefaultAttributes() const override { return GetClassDefaultAttributes(); }

protected:
    wxSize DoGetBestClientSize() const override;
    virtual void DrawBorderRing(wxDC& dc, const wxRect& rect);
    virtual void OnPress();
    virtual void OnRelease();
    virtual void OnHover();

    wxColour m_face{255, 255, 255};

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void OnMotion(wxMouseEvent&);
    void OnEnter(wxMouseEvent&);
    void OnLeave(wxMouseEvent&);
    void OnCaptureLost(wxMouseCaptureLostEvent&);
    void OnKeyDown(wxKeyEvent&);
    void OnKeyUp(wxKeyEvent&);

    bool m_bPressed = false;  // the left button went down on us and is not yet released
    bool m_bInside = false;   // the pointer is over the button
    bool m_bHover = false;
    bool m_bKeyDown = false;  // Space held while focused

    wxDECLARE_DYNAMIC_CLASS(MyMFCButton);
};

// The main-action button: blue with white text; its face lightens under the mouse and darkens while pressed;
// a disabled one is white with a greyed caption.
class CMyMFCColorButton : public MyMFCButton {
public:
    CMyMFCColorButton() { m_face = wxColour(2, 121, 255); }
    CMyMFCColorButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0) {
        m_face = wxColour(2, 121, 255);
        Create(parent, id, label, pos, size, style, "CMyMFCColorButton");
    }
    wxColour FillColour() const override;
    wxColour TextColour() const override;

protected:
    void DrawBorderRing(wxDC& dc, const wxRect& rect) override;
    void OnPress() override;
    void OnRelease() override;
    void OnHover() override;

    wxDECLARE_DYNAMIC_CLASS(CMyMFCColorButton);
};

// A tool tip for the controls of one window that also shows over disabled controls. A disabled GTK widget gets
// no pointer events, so the tool tip follows the pointer itself (a short timer) and relays each position to the
// first registered control whose rectangle holds it, whatever that control's state.
class CMyToolTipCtrl : public wxEvtHandler {
public:
    CMyToolTipCtrl() = default;
    ~CMyToolTipCtrl() override;
    // Starts following the pointer over `parent`. Style is kept for the callers' sake; it changes nothing.
    bool Create(wxWindow* parent, long style = 0);
    // Registers a whole-window tool; a window registered twice is listed twice (the first one wins).
    bool AddTool(wxWindow* window, const wxString& text);
    // A pointer position in the parent's client coordinates: the tip of the tool under it is shown after a
    // short rest, or the tip is hidden when no tool holds it.
    void RelayEvent(const wxPoint& clientPos);
    // The registered window whose rectangle holds the point (the first registered one), or null. Enabled state
    // and visibility are not looked at.
    wxWindow* ToolAt(const wxPoint& clientPos) const;
    // Shows the tip of that window at once (used by the rest timer, and by tests).
    void ShowTipFor(wxWindow* window);
    void HideTip();
    bool IsTipShown() const;
    wxString ShownText() const { return m_shownText; }
    // The tip text of a registered window (the latest one given for it).
    wxString TextOf(wxWindow* window) const;

private:
    void OnPoll(wxTimerEvent&);
    void OnRest(wxTimerEvent&);

    wxWindow* m_pParentWnd = nullptr;
    std::vector<std::pair<wxWindow*, wxString>> m_lstTools;
    wxTimer m_poll;
    wxTimer m_rest;
    wxWindow* m_pending = nullptr;
    wxWindow* m_current = nullptr;
    wxPoint m_lastPos{-1, -1};
    wxPopupWindow* m_tip = nullptr;
    wxString m_shownText;
};

// A read-only rich text box in which every key press first puts the caret at the start (nothing selected) and
// every click first drops the selection.
class CMyRichEditCtl : public wxTextCtrl {
public:
    CMyRichEditCtl(wxWindow* parent, wxWindowID id, long style = 0);

private:
    void OnKeyDown(wxKeyEvent&);
    void OnLeftDown(wxMouseEvent&);
};

// The main window's ribbon: it never shows a context menu and stays expanded (a double click on a tab does
// not minimise it).
// The application button at the left of the ribbon's tabs: a menu sign in white on the bar's colour, lighter
// under the mouse. A click sends wxEVT_BUTTON with its id; the main window opens the application menu below it.
class CAppMenuButton : public wxControl {
public:
    CAppMenuButton(wxWindow* parent, wxWindowID id);
    bool IsHovered() const { return m_bHover; }
    bool AcceptsFocus() const override { return false; }

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent&);
    bool m_bHover = false;
};

class CMYRibbonBar : public wxRibbonBar {
public:
    // `appButtonId`: the id of the application button's click.
    CMYRibbonBar(wxWindow* parent, wxWindowID id, wxWindowID appButtonId = wxID_ANY);
    // Shows the panels of the active page (hide false) or hides them, then repaints.
    void ExpandRibbon(bool hide);
    bool ElementsHidden() const { return !ArePanelsShown(); }
    bool Realize() override;

    CAppMenuButton* AppButton() const { return m_appButton; }
    // The height of the row of tabs, the application button's row.
    int TabRowHeight() const { return m_tab_height; }
    // The right edge of the last panel of the active page, in the bar's coordinates (0 without one).
    int LastPanelRight() const;

private:
    void OnContextMenu(wxContextMenuEvent&) {}
    void OnTabDClick(wxRibbonBarEvent&) { ExpandRibbon(false); }
    void PlaceAppButton();

    CAppMenuButton* m_appButton = nullptr;
};

}  // namespace velquor

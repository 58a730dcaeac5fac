/*
 * Paints push buttons and a menu button by hand, polls the pointer for tool tips, and sets fixed
 * habits for a text box and a ribbon bar. A button's mouse and key handlers change its state flags
 * and ask for a repaint; the paint handler reads the flags through virtual colour methods and a
 * ring hook, so a derived button changes its look without touching the input logic. Mouse and
 * keyboard clicks meet in one method that sends the event. The tool tip uses two timers: a
 * repeating one samples the pointer, and a one-shot one shows the pending tip after a delay.
 */
#include "ui/Controls.h"

#include <wx/dcbuffer.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <algorithm>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/UiCommon.h"

namespace velquor {

wxIMPLEMENT_DYNAMIC_CLASS(MyMFCButton, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(CMyMFCColorButton, MyMFCButton);

// ---- MyMFCButton ----

bool MyMFCButton::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size, long style, const wxString& name) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxWANTS_CHARS brings Enter to OnKeyDown instead of the dialog's navigation; there is no
    // native border because DrawBorderRing paints one.
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE | wxWANTS_CHARS, wxDefaultValidator, name))
        return false;
    wxControl::SetLabel(label);
    SetFont(UiFont());
    // Comes after the label and the font, because the best size that fills in a default size is
    // measured from both.
    SetInitialSize(size);
    Bind(wxEVT_PAINT, &MyMFCButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &MyMFCButton::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click; without this binding it would
    // not count as a press.
    Bind(wxEVT_LEFT_DCLICK, &MyMFCButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &MyMFCButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &MyMFCButton::OnMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &MyMFCButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &MyMFCButton::OnLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &MyMFCButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &MyMFCButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &MyMFCButton::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
    return true;
}

// A text of 40 x 15 pixels gives 75 x 27: 40 + 24 = 64 is raised to the minimum width, while 15 +
// 12 = 27 already exceeds the minimum height.
wxSize MyMFCButton::DoGetBestClientSize() const {
    wxClientDC dc(const_cast<MyMFCButton*>(this));
    dc.SetFont(GetFont());
    wxSize text = dc.GetMultiLineTextExtent(GetLabel());
    return wxSize(std::max(text.x + 24, 75), std::max(text.y + 12, 26));
}

// IsPressed also needs the pointer inside, so dragging off a held button turns it white again, and
// a release there sends no click.
wxColour MyMFCButton::FillColour() const {
    return (IsPressed() || m_bKeyDown) ? colours::kButtonBlue : colours::kWhite;
}

wxColour MyMFCButton::TextColour() const {
    if (!IsEnabled()) return colours::kGreyText;
    return (IsPressed() || m_bKeyDown) ? colours::kWhite : colours::kButtonBlue;
}

// OnPaint then covers everything from two pixels inwards, so of this fill a one-pixel ring of
// m_face stays visible inside the outline.
void MyMFCButton::DrawBorderRing(wxDC& dc, const wxRect& rect) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_face));
    dc.DrawRectangle(rect);
    // The one-pixel blue outline.
    dc.SetPen(wxPen(colours::kButtonBlue));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect);
}

void MyMFCButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxRect r(GetClientSize());
    // Outside the button (the parent's white) first, so that the ring's corners are clean.
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : colours::kWhite));
    dc.Clear();
    DrawBorderRing(dc, r);
    wxRect content = r;
    content.Deflate(2);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(FillColour()));
    dc.DrawRectangle(content);
    if (IsPressed() || m_bKeyDown) {
        // A sunken edge: dark at the top and left, light at the bottom and right.
        dc.SetPen(wxPen(wxColour(0, 60, 140)));
        dc.DrawLine(content.GetLeft(), content.GetTop(), content.GetRight(), content.GetTop());
        dc.DrawLine(content.GetLeft(), content.GetTop(), content.GetLeft(), content.GetBottom());
        dc.SetPen(wxPen(wxColour(120, 180, 255)));
        // wxDC::DrawLine leaves out its end point: the + 1 lets the bottom line fill the corner
        // that the right-hand line stops short of.
        dc.DrawLine(content.GetLeft(), content.GetBottom(), content.GetRight() + 1, content.GetBottom());
        dc.DrawLine(content.GetRight(), content.GetTop(), content.GetRight(), content.GetBottom());
    }
    dc.SetFont(GetFont());
    dc.SetTextForeground(TextColour());
    dc.DrawLabel(GetLabel(), content, wxALIGN_CENTER);
    if (HasFocus() && IsEnabled()) {
        wxRect f = content;
        f.Deflate(2);
        dc.SetPen(wxPen(TextColour(), 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(f);
    }
}

bool MyMFCButton::Enable(bool enable) {
    bool changed = wxControl::Enable(enable);
    if (!enable) {
        // A button disabled in mid-press must give the mouse back, or the capture would keep
        // pointer input from the other windows.
        m_bPressed = m_bKeyDown = false;
        if (HasCapture()) ReleaseMouse();
    }
    Refresh();
    return changed;
}

void MyMFCButton::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    InvalidateBestSize();
    Refresh();
}

// The event is processed before this returns, so its handlers run inside the call.
void MyMFCButton::Click() {
    if (!IsEnabled()) return;
    wxCommandEvent ev(wxEVT_BUTTON, GetId());
    ev.SetEventObject(this);
    ProcessWindowEvent(ev);
}

void MyMFCButton::OnPress() {
    m_face = colours::kButtonBlue;
}

void MyMFCButton::OnRelease() {
    m_face = colours::kWhite;
}

void MyMFCButton::OnHover() {}

void MyMFCButton::OnLeftDown(wxMouseEvent&) {
    if (!IsEnabled()) return;
    // With the mouse captured, a release outside the button still reaches OnLeftUp, which ends the
    // press.
    if (!HasCapture()) CaptureMouse();
    m_bPressed = true;
    m_bInside = true;
    OnPress();
    Refresh();
    Update();
}

void MyMFCButton::OnLeftUp(wxMouseEvent& e) {
    // Ignores a release whose press began elsewhere or was cancelled by Enable(false) or a lost
    // capture.
    if (!m_bPressed) return;
    if (HasCapture()) ReleaseMouse();
    bool click = wxRect(GetClientSize()).Contains(e.GetPosition());
    m_bPressed = false;
    m_bInside = click;
    OnRelease();
    Refresh();
    // Comes last because a handler may open or close windows: the flags, the capture and the face
    // are settled by then.
    if (click) Click();
}

void MyMFCButton::OnMotion(wxMouseEvent& e) {
    bool inside = wxRect(GetClientSize()).Contains(e.GetPosition());
    // Motion outside the button arrives too while the mouse is captured; crossing the edge flips
    // m_bInside and with it the pressed look.
    if (inside != m_bInside || !m_bHover) {
        m_bInside = inside;
        m_bHover = inside;
        Refresh();
    }
    OnHover();
}

void MyMFCButton::OnEnter(wxMouseEvent&) {
    m_bHover = true;
    m_bInside = true;
    OnHover();
    Refresh();
}

void MyMFCButton::OnLeave(wxMouseEvent&) {
    m_bHover = false;
    if (!m_bPressed) m_bInside = false;
    Refresh();
}

// The capture is already gone, so there is nothing to release, and the press ends without a click.
void MyMFCButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    m_bPressed = false;
    OnRelease();
    Refresh();
}

void MyMFCButton::OnKeyDown(wxKeyEvent& e) {
    switch (e.GetKeyCode()) {
    case WXK_SPACE:
        // Holding Space repeats the key-down; m_bKeyDown lets the first one through. The click
        // waits for OnKeyUp, while Enter clicks at once.
        if (IsEnabled() && !m_bKeyDown) {
            m_bKeyDown = true;
            Refresh();
        }
        return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        Click();
        return;
    default:
        e.Skip();
    }
}

void MyMFCButton::OnKeyUp(wxKeyEvent& e) {
    // A Space pressed in another control and released here does not click, since m_bKeyDown was
    // not set.
    if (e.GetKeyCode() == WXK_SPACE && m_bKeyDown) {
        m_bKeyDown = false;
        Refresh();
        Click();
        return;
    }
    e.Skip();
}

// ---- CMyMFCColorButton ----

wxColour CMyMFCColorButton::FillColour() const {
    // Pressed and idle share one fill; the difference shows in the ring of m_face and in the
    // sunken edge that OnPaint adds.
    if (IsPressed()) return colours::kButtonBlue;
    if (!IsEnabled()) return colours::kWhite;
    return colours::kButtonBlue;
}

wxColour CMyMFCColorButton::TextColour() const { return IsEnabled() ? colours::kWhite : colours::kGreyText; }

void CMyMFCColorButton::DrawBorderRing(wxDC& dc, const wxRect& rect) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(IsEnabled() ? m_face : colours::kWhite));
    dc.DrawRectangle(rect);
    if (!IsEnabled()) {
        dc.SetPen(wxPen(colours::kGreyText));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(rect);
    }
}

void CMyMFCColorButton::OnPress() { m_face = colours::kPressedBlue; }
void CMyMFCColorButton::OnRelease() { m_face = colours::kButtonBlue; }
void CMyMFCColorButton::OnHover() {
    // OnMotion calls this during a press too; the check keeps the pressed face while the pointer
    // is inside.
    if (!IsPressed()) m_face = colours::kHoverBlue;
}

// ---- CMyToolTipCtrl ----

namespace {
constexpr int kPollTimer = 1;
constexpr int kRestTimer = 2;
}  // namespace

CMyToolTipCtrl::~CMyToolTipCtrl() {
    m_poll.Stop();
    m_rest.Stop();
    if (m_tip) m_tip->Destroy();
}

bool CMyToolTipCtrl::Create(wxWindow* parent, long) {
    if (!parent) return false;
    m_pParentWnd = parent;
    m_poll.SetOwner(this, kPollTimer);
    m_rest.SetOwner(this, kRestTimer);
    Bind(wxEVT_TIMER, &CMyToolTipCtrl::OnPoll, this, kPollTimer);
    Bind(wxEVT_TIMER, &CMyToolTipCtrl::OnRest, this, kRestTimer);
    // A new position is noticed up to about 100 ms late, so with the 500 ms rest a tip appears
    // roughly 500 to 600 ms after the pointer enters.
    m_poll.Start(100);
    return true;
}

bool CMyToolTipCtrl::AddTool(wxWindow* window, const wxString& text) {
    if (!window) return false;
    // The pointer is stored as given and ToolAt calls through it, so the window must stay alive
    // while this object is following the pointer.
    m_lstTools.emplace_back(window, text);
    if (m_current == window && IsTipShown()) ShowTipFor(window);  // a new text for the tip being shown
    return true;
}

wxString CMyToolTipCtrl::TextOf(wxWindow* window) const {
    // A window registered again shows the text it was given last.
    for (auto it = m_lstTools.rbegin(); it != m_lstTools.rend(); ++it)
        if (it->first == window) return it->second;
    return {};
}

wxWindow* CMyToolTipCtrl::ToolAt(const wxPoint& pos) const {
    if (!m_pParentWnd) return nullptr;
    for (const auto& [w, t] : m_lstTools) {
        // Going through screen coordinates lets controls nested in panels be compared with a point
        // in the parent's client area.
        wxRect r = w->GetScreenRect();
        r.SetPosition(m_pParentWnd->ScreenToClient(r.GetPosition()));
        if (r.Contains(pos)) return w;
    }
    return nullptr;
}

void CMyToolTipCtrl::RelayEvent(const wxPoint& pos) {
    wxWindow* w = ToolAt(pos);
    if (!w) {
        m_pending = nullptr;
        m_rest.Stop();
        if (m_current) HideTip();
        return;
    }
    // Moves within one control neither hide its tip nor restart the timer, so the delay counts
    // from entering it.
    if (w == m_current || w == m_pending) return;
    if (m_current) HideTip();
    m_pending = w;
    // Restarts a running timer: leaving A for B after 300 ms gives B its own full 500 ms.
    m_rest.StartOnce(500);
}

void CMyToolTipCtrl::ShowTipFor(wxWindow* window) {
    if (!m_pParentWnd || !window) return;
    wxString text = TextOf(window);
    if (!m_tip) {
        m_tip = new wxPopupWindow(wxGetTopLevelParent(m_pParentWnd), wxBORDER_SIMPLE);
        m_tip->SetBackgroundColour(wxColour(255, 255, 225));
        auto* label = new wxStaticText(m_tip, wxID_ANY, wxEmptyString);
        label->SetForegroundColour(*wxBLACK);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(label, 0, wxALL, 4);
        m_tip->SetSizer(sizer);
    }
    // The label is the popup's first child; putting another child before it would break this cast.
    auto* label = static_cast<wxStaticText*>(m_tip->GetChildren().front());
    label->SetLabel(text);
    m_tip->GetSizer()->Fit(m_tip);
    wxPoint at = wxGetMousePosition();
    wxRect target = window->GetScreenRect();
    // The pointer may be elsewhere when this is called directly; the tip then hangs from the
    // control's lower left corner.
    if (!target.Contains(at)) at = wxPoint(target.GetLeft(), target.GetBottom());
    m_tip->Position(at + wxPoint(0, 18), wxSize(0, 0));
    m_tip->Show();
    m_current = window;
    m_pending = nullptr;
    m_shownText = text;
}

// Leaves m_pending and the rest timer alone; to cancel a waiting tip as well, a caller clears them
// itself, as OnPoll does.
void CMyToolTipCtrl::HideTip() {
    if (m_tip) m_tip->Hide();
    m_current = nullptr;
    m_shownText.clear();
}

bool CMyToolTipCtrl::IsTipShown() const { return m_tip && m_tip->IsShown(); }

void CMyToolTipCtrl::OnPoll(wxTimerEvent&) {
    if (!m_pParentWnd || !m_pParentWnd->IsShownOnScreen()) {
        if (m_current || m_pending) {
            m_rest.Stop();
            m_pending = nullptr;
            HideTip();
        }
        return;
    }
    wxPoint pos = m_pParentWnd->ScreenToClient(wxGetMousePosition());
    // A resting pointer is not relayed again, so a tip hidden by HideTip needs a further move
    // before it can return.
    if (pos == m_lastPos) return;
    m_lastPos = pos;
    RelayEvent(pos);
}

void CMyToolTipCtrl::OnRest(wxTimerEvent&) {
    if (m_pending) ShowTipFor(m_pending);
}

// ---- CMyRichEditCtl ----

CMyRichEditCtl::CMyRichEditCtl(wxWindow* parent, wxWindowID id, long style)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 style | wxTE_MULTILINE | wxTE_RICH2 | wxTE_READONLY) {
    SetFont(UiFont());
    Bind(wxEVT_KEY_DOWN, &CMyRichEditCtl::OnKeyDown, this);
    Bind(wxEVT_LEFT_DOWN, &CMyRichEditCtl::OnLeftDown, this);
}

void CMyRichEditCtl::OnKeyDown(wxKeyEvent& e) {
    // Runs before the native handling, so a copy shortcut finds nothing selected and an arrow key
    // starts from the top of the text.
    SetSelection(0, 0);
    e.Skip();
}

void CMyRichEditCtl::OnLeftDown(wxMouseEvent& e) {
    long at = GetInsertionPoint();
    SetSelection(at, at);
    e.Skip();
}

// ---- CMYRibbonBar ----

// ---- CAppMenuButton ----

CAppMenuButton::CAppMenuButton(wxWindow* parent, wxWindowID id)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetToolTip("Application menu (F10)");
    Bind(wxEVT_PAINT, &CAppMenuButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
        m_bHover = true;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        m_bHover = false;
        Refresh();
        e.Skip();
    });
    // Sends the click on the press, unlike MyMFCButton, which waits for the release.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    });
}

wxSize CAppMenuButton::DoGetBestClientSize() const { return FromDIP(wxSize(40, 22)); }

void CAppMenuButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect r(GetClientSize());
    dc.SetBackground(wxBrush(colours::kBand));
    dc.Clear();
    if (m_bHover) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(63, 108, 186)));
        dc.DrawRoundedRectangle(wxRect(r).Deflate(2), 3);
    }
    // Three bars, the desktop's sign of a menu.
    const int w = std::min(r.width - 16, FromDIP(16));
    // In a 40 x 24 button at normal scale, w = 16, x = 12, gap = 4 and y = 8, so the two-pixel
    // bars start at 7, 11 and 15, centred on the middle.
    const int x = (r.width - w) / 2;
    const int gap = std::max(3, FromDIP(4));
    const int y = r.height / 2 - gap;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    for (int i = 0; i < 3; ++i) dc.DrawRectangle(x, y + i * gap - 1, w, 2);
}

// ---- CMYRibbonBar ----

CMYRibbonBar::CMYRibbonBar(wxWindow* parent, wxWindowID id, wxWindowID appButtonId)
    : wxRibbonBar(parent, id, wxDefaultPosition, wxDefaultSize,
                  wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_ALWAYS_SHOW_TABS) {
    m_appButton = new CAppMenuButton(this, appButtonId);
    // The tabs begin to the right of the application button.
    SetTabCtrlMargins(m_appButton->GetBestSize().x + 4, m_tab_margin_right);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        PlaceAppButton();
    });
    Bind(wxEVT_CONTEXT_MENU, &CMYRibbonBar::OnContextMenu, this);
    Bind(wxEVT_RIGHT_UP, [](wxMouseEvent&) {});
    // A double click on a tab would minimise the ribbon; it is swallowed before the ribbon sees it.
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    // If a tab double click is reported all the same, the handler shows the panels instead of
    // toggling them.
    Bind(wxEVT_RIBBONBAR_TAB_LEFT_DCLICK, &CMYRibbonBar::OnTabDClick, this);
}

bool CMYRibbonBar::Realize() {
    const bool ok = wxRibbonBar::Realize();
    // Placed after the base call, which works out the tab row's height that the button takes.
    PlaceAppButton();
    return ok;
}

void CMYRibbonBar::PlaceAppButton() {
    if (!m_appButton) return;
    const int height = m_tab_height > 4 ? m_tab_height : m_appButton->GetBestSize().y;
    // With a best width of 40 the button covers 2 to 41 and the tabs' margin is 44, which leaves
    // two free pixels on either side.
    m_appButton->SetSize(2, 0, m_appButton->GetBestSize().x, height);
    m_appButton->Raise();
}

int CMYRibbonBar::LastPanelRight() const {
    const int active = GetActivePage();
    wxRibbonPage* page = active >= 0 ? const_cast<CMYRibbonBar*>(this)->GetPage(active) : nullptr;
    if (!page) return 0;
    int right = 0;
    for (wxWindow* child : page->GetChildren())
        if (dynamic_cast<wxRibbonPanel*>(child) && child->IsShown()) right = std::max(right, child->GetRect().GetRight());
    // Panel positions are relative to the page, so the page's own offset is added: a panel ending
    // at 249 on a page at x = 2 gives 251.
    return right > 0 ? page->GetPosition().x + right : 0;
}

void CMYRibbonBar::ExpandRibbon(bool hide) {
    if (GetActivePage() < 0) return;
    ShowPanels(!hide);
    Refresh(true);
    Update();
}

}  // namespace velquor

/*
 * Lets the user move a dialog by dragging its own surface, with an optional cursor, fading and
 * limits at the screen's edges. A press captures the mouse and records the pointer, each motion
 * moves the window by the pointer's step since the last one, and the release undoes the cursor and
 * the fading. Positions are handled in screen coordinates, because client coordinates shift as the
 * window moves.
 */
#include "ui/DragDialog.h"

#include <wx/display.h>

namespace velquor {

CDragDialog::CDragDialog(wxWindow* parent, wxWindowID id, const wxString& title)
    : wxDialog(parent, id, title) {
    UpdateScreenSize();
    // Only presses on the dialog's own surface count: a press on a control goes to that control.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnButtonDown(e, true); });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { OnButtonDown(e, false); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnButtonUp(e, true); });
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) { OnButtonUp(e, false); });
    Bind(wxEVT_MOTION, &CDragDialog::OnMouseMove, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_bDragging = false; });
}

bool CDragDialog::SetDragCursor(const wxCursor& cursor) {
    m_dragCursor = cursor;
    // A bad cursor leaves m_bUseDragCursor as it was, and BeginDrag checks the cursor again before
    // using it.
    if (!m_dragCursor.IsOk()) return false;
    m_bUseDragCursor = true;
    return true;
}

bool CDragDialog::SetTransparency(int alpha) {
    if (alpha < 0 || alpha > 255) return false;
    m_nAlpha = alpha;
    return true;
}

void CDragDialog::UpdateScreenSize() {
    int d = wxDisplay::GetFromWindow(this);
    m_screen = wxDisplay(d == wxNOT_FOUND ? 0u : static_cast<unsigned>(d)).GetGeometry().GetSize();
}

void CDragDialog::Reposition() {
    UpdateScreenSize();
    wxRect r = GetRect();
    // A zero step leaves the position alone except for the clamping.
    Move(StepPosition(r, wxPoint(0, 0), true, m_screen));
}

void CDragDialog::ApplyTransparency(bool on) {
    int a = on ? m_nAlpha : 255;
    // Without a compositor the window stays opaque.
    if (a < 255 || m_nApplied != 255) {
        if (CanSetTransparent()) SetTransparent(static_cast<wxByte>(a));
        m_nApplied = a;
    }
}

bool CDragDialog::BeginDrag(const wxPoint& pos) {
    if (m_bKeepOnScreen) UpdateScreenSize();
    // wxDefaultPosition stands for no position, so no drag starts from it.
    if (pos == wxDefaultPosition) return false;
    m_last = pos;
    if (!HasCapture()) CaptureMouse();
    if (m_bUseDragCursor && m_dragCursor.IsOk()) SetCursor(m_dragCursor);
    if (m_nAlpha != 255) ApplyTransparency(true);
    m_bDragging = true;
    return true;
}

// A window 300 wide at x = 700, moved by 100 on a screen 1000 wide, would end at 1100, so left
// becomes 1000 - 300 = 700. GetRight is the last pixel inside, hence the + 1.
wxPoint CDragDialog::StepPosition(const wxRect& w, const wxPoint& delta, bool keep, const wxSize& screen) {
    wxRect r = w;
    r.Offset(delta);
    int left = r.x, top = r.y;
    if (keep) {
        if (left < 0) left = 0;
        if (r.GetRight() + 1 > screen.x) left = screen.x - r.width;
        if (top < 0) top = 0;
        if (r.GetBottom() + 1 > screen.y) top = screen.y - r.height;
    }
    return {left, top};
}

void CDragDialog::DragTo(const wxPoint& pos) {
    if (!m_bDragging) return;
    wxPoint at = StepPosition(GetRect(), pos - m_last, m_bKeepOnScreen, m_screen);
    // Updated even when the move was clamped, so the window leaves the edge as soon as the pointer
    // turns back.
    m_last = pos;
    Move(at);
}

bool CDragDialog::EndDrag() {
    m_bDragging = false;
    if (m_nAlpha != 255) ApplyTransparency(false);
    if (m_bUseDragCursor) SetCursor(wxNullCursor);
    // False tells the caller that the mouse was no longer captured; the drag has ended either way.
    if (!HasCapture()) return false;
    ReleaseMouse();
    return true;
}

void CDragDialog::OnButtonDown(wxMouseEvent& e, bool left) {
    if (left ? m_bDragLeft : m_bDragRight) BeginDrag(ClientToScreen(e.GetPosition()));
    e.Skip();
}

void CDragDialog::OnButtonUp(wxMouseEvent& e, bool left) {
    if (m_bDragging && (left ? m_bDragLeft : m_bDragRight)) EndDrag();
    e.Skip();
}

void CDragDialog::OnMouseMove(wxMouseEvent& e) {
    if (m_bDragging) DragTo(ClientToScreen(e.GetPosition()));
    e.Skip();
}

}  // namespace velquor

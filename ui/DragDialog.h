// A dialog the user moves by pressing a mouse button anywhere on its own surface and dragging; it can turn
// translucent while it is dragged and can be kept inside the screen. Kept available for a dialog that wants it;
// no dialog of the program is one.
#pragma once
#include <wx/dialog.h>

namespace velquor {

class CDragDialog : public wxDialog {
public:
    CDragDialog(wxWindow* parent, wxWindowID id, const wxString& title);

    void SetDragButtons(bool left, bool right) {
        m_bDragLeft = left;
        m_bDragRight = right;
    }
    void SetKeepOnScreen(bool keep) { m_bKeepOnScreen = keep; }
    void SetUseDragCursor(bool use) { m_bUseDragCursor = use; }
    // The cursor of a drag (shown when one starts).
    bool SetDragCursor(const wxCursor& cursor);
    // The opacity while dragging, 0 to 255; false (and the previous value kept) outside that range.
    bool SetTransparency(int alpha);
    void UpdateScreenSize();
    // Moves the dialog back inside the screen.
    void Reposition();

    // Starts a drag at the pointer's screen position; false when it cannot be read.
    bool BeginDrag(const wxPoint& screenPos);
    // The pointer moved to the screen position during a drag: the window follows.
    void DragTo(const wxPoint& screenPos);
    bool EndDrag();
    // The top-left corner a drag step moves the window to (the keep-on-screen clamps included).
    static wxPoint StepPosition(const wxRect& window, const wxPoint& delta, bool keepOnScreen, const wxSize& screen);

    bool IsDragging() const { return m_bDragging; }
    int Alpha() const { return m_nAlpha; }
    int AppliedAlpha() const { return m_nApplied; }
    const wxSize& ScreenSize() const { return m_screen; }

private:
    void ApplyTransparency(bool on);
    void OnButtonDown(wxMouseEvent& e, bool left);
    void OnButtonUp(wxMouseEvent& e, bool left);
    void OnMouseMove(wxMouseEvent& e);

    int m_nAlpha = 255;
    int m_nApplied = 255;  // the opacity last given to the window
    wxPoint m_last;
    wxSize m_screen;
    bool m_bDragLeft = true;
    bool m_bDragRight = false;
    bool m_bKeepOnScreen = false;
    bool m_bUseDragCursor = false;
    bool m_bDragging = false;
    wxCursor m_dragCursor;
};

}  // namespace velquor

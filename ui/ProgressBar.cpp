/*
 * Draws a progress bar as a child window of the status bar and shares one pane with its text.
 * Construction saves the pane's text, then Resize writes the label and places the bar after it.
 * The position setters clamp or wrap the value and ask for a repaint, and OnPaint turns it into a
 * filled width. When no bar could be created, m_bCreated stays false and the public setters change
 * nothing on screen.
 */
#include "ui/ProgressBar.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>

#include <algorithm>

namespace velquor {

wxStatusBar* CProgressBar::GetStatusBar() {
    if (!wxTheApp) return nullptr;
    auto* frame = wxDynamicCast(wxTheApp->GetTopWindow(), wxFrame);
    return frame ? frame->GetStatusBar() : nullptr;
}

CProgressBar::CProgressBar(const wxString& label, int sizePercent, int maxValue, bool, int pane) {
    wxStatusBar* sb = GetStatusBar();
    if (!sb || pane < 0 || pane >= sb->GetFieldsCount()) return;
    wxRect field;
    sb->GetFieldRect(pane, field);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(sb, 12, field.GetPosition(), field.GetSize(), wxBORDER_NONE)) return;
    // This must be set before SetRange and SetStep, which return at once without it.
    m_bCreated = true;
    m_pStatus = sb;
    SetRange(0, maxValue, 1);
    SetStep(1);
    m_strMessage = label;
    m_nSizePercent = sizePercent;
    m_nPane = pane;
    // Saved before Resize below, which overwrites the pane with the label.
    m_strSavedPaneText = sb->GetStatusText(pane);
    Bind(wxEVT_PAINT, &CProgressBar::OnPaint, this);
    sb->Bind(wxEVT_SIZE, &CProgressBar::OnBarSize, this);
    Resize();
}

CProgressBar::~CProgressBar() {
    Clear();
    if (m_pStatus) m_pStatus->Unbind(wxEVT_SIZE, &CProgressBar::OnBarSize, this);
}

void CProgressBar::OnBarSize(wxSizeEvent& e) {
    e.Skip();
    // The status bar lays its fields out after this handler; follow them once it has.
    CallAfter([this] { Resize(); });
}

bool CProgressBar::Resize() {
    if (!m_bCreated || !m_pStatus) return false;
    // A hidden bar leaves the pane alone, so a resize after Clear does not bring the label back;
    // the rectangle is still updated.
    if (IsShown()) {
        m_pStatus->SetStatusText(m_strMessage, m_nPane);
        m_pStatus->Update();
    }
    int w = 0, h = 0, blank = 0;
    m_pStatus->GetTextExtent(m_strMessage, &w, &h);
    m_pStatus->GetTextExtent(" ", &blank, &h);
    wxRect r;
    if (!m_pStatus->GetFieldRect(m_nPane, r)) return false;
    int left = r.GetLeft(), right = r.GetLeft() + r.GetWidth(), top = r.GetTop(), bottom = r.GetTop() + r.GetHeight();
    // The bar starts four blanks after the label. With a pane 200 wide from 0, a label of 60 and a
    // blank of 4, left is 76; at 50 percent right drops from 200 to 138.
    if (!m_strMessage.empty()) left += w + 4 * blank;
    right -= (right - left) * (100 - m_nSizePercent) / 100;
    // A label wider than the pane gives a bar of zero width, not a negative one.
    if (right < left) right = left;
    int height = bottom - top;
    bottom -= height / 10;
    top += height / 10;
    m_rcBar = wxRect(left, top, right - left, bottom - top);
    wxWindow::SetSize(m_rcBar);
    Refresh();
    return true;
}

bool CProgressBar::SetText(const wxString& label) {
    m_strMessage = label;
    return Resize();
}

bool CProgressBar::SetSize(int percent) {
    m_nSizePercent = percent;
    return Resize();
}

wxColour CProgressBar::SetBarColor(const wxColour& colour) {
    if (!m_bCreated) return wxNullColour;
    wxColour old = m_barColour;
    m_barColour = colour;
    Refresh();
    return old;
}

wxColour CProgressBar::SetBkColor(const wxColour& colour) {
    if (!m_bCreated) return wxNullColour;
    wxColour old = m_bkColour;
    m_bkColour = colour;
    Refresh();
    return old;
}

bool CProgressBar::SetRange(int lower, int upper, int step) {
    if (!m_bCreated) return false;
    m_nLower = lower;
    m_nUpper = upper;
    m_nStep = step;
    // std::clamp needs its bounds in order, hence min and max for a reversed range. Position 80
    // becomes 50 when the upper limit drops to 50.
    m_nPos = std::clamp(m_nPos, std::min(lower, upper), std::max(lower, upper));
    Refresh();
    return true;
}

void CProgressBar::ShowBar() {
    if (!IsShown()) Show();
}

// Shows the bar again if Clear hid it, and returns the previous position.
int CProgressBar::SetPos(int pos) {
    if (!m_bCreated) return 0;
    ShowBar();
    int old = m_nPos;
    m_nPos = std::clamp(pos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    Refresh();
    return old;
}

int CProgressBar::OffsetPos(int delta) {
    if (!m_bCreated) return 0;
    int old = m_nPos;
    SetPos(m_nPos + delta);
    return old;
}

int CProgressBar::SetStep(int step) {
    if (!m_bCreated) return 0;
    ShowBar();
    int old = m_nStep;
    m_nStep = step;
    return old;
}

// Unlike SetPos, this wraps: with range 0 to 100 and step 10, 95 goes to 105 and then to 4.
// Landing exactly on the upper limit stays there, so a full bar is seen. The max keeps the divisor
// above zero.
int CProgressBar::StepIt() {
    if (!m_bCreated) return 0;
    ShowBar();
    int old = m_nPos;
    m_nPos += m_nStep;
    // Past the end the bar starts over, as a stepped progress bar does.
    if (m_nPos > m_nUpper) m_nPos = m_nLower + (m_nPos - m_nUpper - 1) % std::max(1, m_nUpper - m_nLower + 1);
    Refresh();
    return old;
}

// The window is only hidden and m_bCreated stays true, so the bar can be used again.
void CProgressBar::Clear() {
    if (!m_bCreated) return;
    Hide();
    if (m_pStatus) {
        m_pStatus->SetStatusText(m_nPane == 0 ? wxString("Ready") : m_strSavedPaneText, m_nPane);
        m_pStatus->Update();
    }
}

void CProgressBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_bkColour));
    dc.DrawRectangle(wxRect(size));
    int range = m_nUpper - m_nLower;
    if (range > 0 && m_nPos > m_nLower) {
        // Widened to long long so the product cannot overflow an int. A bar 62 wide at 25 of 0 to
        // 100 fills 15 pixels.
        int w = static_cast<int>(static_cast<long long>(size.x) * (m_nPos - m_nLower) / range);
        dc.SetBrush(wxBrush(m_barColour));
        dc.DrawRectangle(0, 0, std::min(w, size.x), size.y);
    }
    dc.SetPen(wxPen(wxColour(160, 160, 160)));
    // The outline comes last with no brush, so it lies over the fill without erasing it.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(size));
}

}  // namespace velquor

/*
 * Builds two panels, each holding one list that fills it through a sizer. The log panel keeps its
 * text only in the list box, so appending, reading and saving all work on the list's own strings.
 * The data panel starts without rows or columns, and its list repaints row backgrounds from its
 * own insert and delete events, so code that fills it need not set colours.
 */
#include "ui/Panes.h"

#include <wx/sizer.h>

#include "platform/File.h"
#include "platform/Text.h"
#include "ui/UiCommon.h"

namespace velquor {

COutputList::COutputList(wxWindow* parent)
    : wxListBox(parent, 1, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE | wxLB_HSCROLL | wxLB_NEEDED_SB) {
}

COutputWnd::COutputWnd(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
    m_wndOutputList = new COutputList(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_wndOutputList, 1, wxEXPAND);
    SetSizer(sizer);
}

void COutputWnd::AddLogLine(std::string text, std::uint8_t mode) {
    // Both modes set the font again on each call. Only a new line moves the selection; extending a
    // line leaves scrolling alone.
    if (mode == 0) {
        int at = m_wndOutputList->Append(U(text));
        m_wndOutputList->SetFont(UiFont());
        m_wndOutputList->SetSelection(at);
        m_wndOutputList->EnsureVisible(at);
    } else if (mode == 1) {
        m_wndOutputList->SetFont(UiFont());
        unsigned n = m_wndOutputList->GetCount();
        if (n == 0) {
            m_wndOutputList->Append(U(text));
        } else {
            // The last line is read, removed and added again longer: "Scan" plus " done" becomes
            // "Scan done" at the same index. The text must be read before the delete.
            wxString last = m_wndOutputList->GetString(n - 1);
            m_wndOutputList->Delete(n - 1);
            m_wndOutputList->Append(last + U(text));
        }
    }
}

void COutputWnd::ClearLog() { m_wndOutputList->Clear(); }

// An index past the end gives an empty string, the same as a blank line.
std::string COutputWnd::Line(unsigned i) const {
    return i < m_wndOutputList->GetCount() ? S(m_wndOutputList->GetString(i)) : std::string();
}

std::string COutputWnd::GetLogText() const {
    std::string text;
    for (unsigned i = 0; i < m_wndOutputList->GetCount(); ++i) text += S(m_wndOutputList->GetString(i)) + "\r\n";
    return text;
}

bool COutputWnd::SaveLogFile(const std::string& path, std::string* error) const {
    OutputFile out;
    // The chain stops at the first failing step, and a failed close also counts as a failed save.
    if (!out.Create(path) || !out.Write(Utf8ToUtf16LE(GetLogText())) || !out.Close()) {
        if (error) *error = out.LastError();
        return false;
    }
    return true;
}

// ---- Data View ----

CMyLogList::CMyLogList(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_HRULES | wxLC_VRULES) {
    Bind(wxEVT_LIST_INSERT_ITEM, &CMyLogList::OnInserted, this);
    Bind(wxEVT_LIST_DELETE_ITEM, &CMyLogList::OnDeleted, this);
}

wxColour CMyLogList::RowColour(long index) { return index % 2 ? colours::kOddRow : colours::kWhite; }

// One inserted or deleted row flips the parity of those after it, so recolouring runs to the end.
// A negative start counts as 0.
void CMyLogList::RecolourRows(long first) {
    for (long i = std::max(0L, first); i < GetItemCount(); ++i) SetItemBackgroundColour(i, RowColour(i));
}

void CMyLogList::OnInserted(wxListEvent& e) {
    RecolourRows(e.GetIndex());
    e.Skip();
}

void CMyLogList::OnDeleted(wxListEvent& e) {
    // The rows below the deleted one move up once it is gone.
    long from = e.GetIndex();
    CallAfter([this, from] { RecolourRows(from); });
    e.Skip();
}

CDockList::CDockList(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
    m_pList = new CMyLogList(this, ID_DATA_VIEW_LIST);
    m_pList->SetFont(UiFont());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pList, 1, wxEXPAND);
    SetSizer(sizer);
    ClearAll();
}

void CDockList::ClearAll() {
    m_pList->DeleteAllItems();
    while (m_pList->GetColumnCount() > 0) m_pList->DeleteColumn(0);
}

}  // namespace velquor

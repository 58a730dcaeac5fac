/*
 * Provides the two panes of the main window. CLeftView is a tree that can be reset to a lone root.
 * CVelquorView swaps its child control according to the mode: SetViewMode creates or destroys the
 * list and the rich edit, Place stretches the one that exists over the pane, and OnPaint draws the
 * welcome picture when there is neither.
 */
#include "ui/Views.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>

#include "ui/Controls.h"
#include "ui/UiCommon.h"

namespace velquor {

CLeftView::CLeftView(wxWindow* parent)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE) {
    SetFont(UiFont());
}

void CLeftView::ResetTree(const wxString& rootLabel) {
    // This makes the old item ids invalid, so m_hRootItem has to be replaced straight after.
    DeleteAllItems();
    m_hRootItem = AddRoot(rootLabel, 0, 0);
    SetItemState(m_hRootItem, wxTREE_ITEMSTATE_NONE);
}

CVelquorView::CVelquorView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    // wxAutoBufferedPaintDC requires this background style, which leaves the whole drawing to
    // OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CVelquorView::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Place();
        // The welcome text is centred by the pane's size, so all of it is redrawn, not just the
        // newly exposed strip.
        Refresh();
        e.Skip();
    });
}

void CVelquorView::Place() {
    wxSize size = GetClientSize();
    if (m_pListCtrl) m_pListCtrl->SetSize(size);
    if (m_pRichEdit) m_pRichEdit->SetSize(size);
}

void CVelquorView::SetViewMode(int mode) {
    if (mode == 1) {
        // Pointers are cleared along with Destroy, because Place and FillQueryRows take a non-null
        // pointer for a live control.
        if (m_pRichEdit) m_pRichEdit->Destroy();
        m_pRichEdit = nullptr;
        // A list already there is kept, with its rows and columns.
        if (!m_pListCtrl) {
            m_pListCtrl = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, GetClientSize(),
                                         wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL);
            m_pListCtrl->SetFont(UiFont());
        }
    } else if (mode == 2) {
        if (m_pRichEdit) m_pRichEdit->Destroy();
        m_pRichEdit = nullptr;
        if (m_pListCtrl) m_pListCtrl->Destroy();
        m_pListCtrl = nullptr;
    } else if (mode == 3) {
        if (m_pListCtrl) m_pListCtrl->Destroy();
        m_pListCtrl = nullptr;
        if (!m_pRichEdit) {
            m_pRichEdit = new CMyRichEditCtl(this, 1013, wxTE_DONTWRAP);
            m_pRichEdit->SetSelection(0, 0);
        }
    } else {
        // An unknown mode leaves both the controls and m_nMode as they were.
        return;
    }
    m_nMode = mode;
    Place();
    Refresh();
}

void CVelquorView::FillQueryRows(std::vector<structQueryListAll>& entries) {
    if (!m_pListCtrl) return;
    static const char* kKinds[] = {"Create", "Insert", "Delete", "Update"};
    for (const structQueryListAll& e : entries) {
        long row = m_pListCtrl->GetItemCount();
        const char* kind = e.m_nType < 4 ? kKinds[e.m_nType] : "Other Transaction";
        m_pListCtrl->InsertItem(row, kind);
        const std::string cells[] = {e.m_strTime, e.m_strTransactionName, e.m_strTableName, e.m_strQuery,
                                     e.m_strRecordId};
        // Column 0 holds the kind, so cell c goes to column c + 1. With only three columns, just
        // the time and the transaction name are written.
        for (int c = 0; c < 5 && c + 1 < m_pListCtrl->GetColumnCount(); ++c) m_pListCtrl->SetItem(row, c + 1, U(cells[c]));
    }
    entries.clear();
}

void CVelquorView::OnPaint(wxPaintEvent&) {
    // The paint DC is made before the mode is tested, since a paint handler must create one each
    // time.
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_nMode != 2) return;
    // The welcome picture: the program's name on the blue band colour.
    wxSize size = GetClientSize();
    wxFont big = UiFont();
    big.SetPointSize(big.GetPointSize() * 2);
    big.MakeBold();
    dc.SetFont(big);
    dc.SetTextForeground(colours::kBand);
    wxRect r(size);
    r.SetHeight(size.y / 2);
    dc.DrawLabel("Velquor", r, wxALIGN_CENTER_HORIZONTAL | wxALIGN_BOTTOM);
    dc.SetFont(UiFont());
    dc.SetTextForeground(wxColour(90, 90, 90));
    // In a pane 400 high, the name sits at the bottom of the upper 200 and this line starts at
    // 208.
    wxRect below(0, size.y / 2 + 8, size.x, 40);
    dc.DrawLabel("Analyzes MySQL Server Logs", below, wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP);
}

}  // namespace velquor

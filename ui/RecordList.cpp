#include "ui/RecordList.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include "app/ListRowSink.h"
#include "app/VelquorApp.h"
#include "ui/Controls.h"

namespace velquor {

namespace {

wxString W(std::string_view s) { return wxString::FromUTF8(s.data(), s.size()); }

constexpr wxWindowID kRichEditId = 1013;

wxColour ColourOf(std::uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// CMyListCtrl

CMyListCtrl::CMyListCtrl(wxWindow* parent, std::shared_ptr<CViewHost> host)
    : wxListCtrl(parent, kControlId, wxDefaultPosition, parent->GetClientSize(),
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES),
      m_host(std::move(host)) {
    m_attrOdd.SetBackgroundColour(ColourOf(RowBackground(1)));
    m_attrEven.SetBackgroundColour(ColourOf(RowBackground(0)));
    SetItemCount(0);
    // The rows are drawn by the list's own main window, a child beside the header, which also receives their
    // mouse clicks. Its class is private to the toolkit, so it is found among the children by its address
    // (it derives from wxWindow alone); it is the first child made.
    wxWindow* rows = nullptr;
    for (wxWindow* child : GetChildren())
        if (static_cast<void*>(child) == static_cast<void*>(m_mainWin)) rows = child;
    if (!rows && !GetChildren().empty()) rows = GetChildren().front();
    if (rows) rows->Bind(wxEVT_LEFT_UP, &CMyListCtrl::OnMouseUp, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CMyListCtrl::OnActivated, this);
    // The rows' window hands its keys to the list first.
    Bind(wxEVT_KEY_DOWN, &CMyListCtrl::OnKeyDown, this);
    Bind(wxEVT_LIST_COL_CLICK, &CMyListCtrl::OnHeaderClick, this);
}

CMyListCtrl::~CMyListCtrl() = default;

bool CMyListCtrl::SetColumnsFromLayout(const std::string& layout) {
    m_nColumns = 0;
    for (const ListColumnLayout& c : ParseColumnLayout(layout)) {
        const long at = m_fit.InsertColumn(m_nColumns, W(c.m_strTitle), c.m_nWidth);
        ++m_nColumns;
        if (at < 0) return false;
    }
    return true;
}

void CMyListCtrl::AddQueryRows(RecordEntryBlock&& entries) {
    const RecordListKind kind = CurrentListKind(TheApp());
    if (kind == RecordListKind::NONE || entries.empty()) return;
    m_rows.Append(kind, m_nColumns, std::move(entries));
    // A virtual list draws only the rows in view, asking for their texts then: telling it the new count is all
    // a batch costs it.
    SetItemCount(static_cast<long>(m_rows.size()));
    m_fit.FitRows();
}

void CMyListCtrl::DeleteAllRows() {
    m_rows.Clear();
    m_nSelectionMark = -1;
    m_nPendingRow = -1;
    DeleteAllItems();
}

void CMyListCtrl::SortOnColumn(int column, bool ascending) {
    m_nSortColumn = column;
    m_bSortAscending = ascending;
    m_rows.Sort(column, ascending);
    // The selection of a virtual list is by position: it would now mark another row.
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        SetItemState(i, 0, wxLIST_STATE_SELECTED);
    m_nSelectionMark = -1;
    if (!m_rows.empty()) RefreshItems(0, static_cast<long>(m_rows.size()) - 1);
}

void CMyListCtrl::OnColumnClick(int column) {
    if (!TheApp().m_bIdle) return;
    RemoveSortIndicator();
    if (column == GetColumnCount() - 1) return;  // the last column (the record key) is never sorted
    const bool ascending = column == m_nSortColumn ? !m_bSortAscending : true;
    ShowSortIndicator(column, ascending);
    SortOnColumn(column, ascending);
}

void CMyListCtrl::OnClick(long item) {
    CVelquorApp& app = TheApp();
    if (!app.m_bIdle) return;
    if (app.m_bStop) app.m_bStop = 0;
    if (item < 0 || item >= static_cast<long>(m_rows.size())) {
        m_nSelectionMark = -1;
        return;
    }
    m_nSelectionMark = item;
    if (m_host && m_host->showDataView && m_host->dataViewList && m_host->dataViewList()) m_host->showDataView();

    const RowClickPlan plan = PlanRowClick(app, m_rows.Cells(static_cast<std::size_t>(item)));
    if (plan.clearDataView && m_host && m_host->dataViewList) {
        if (wxListCtrl* dv = m_host->dataViewList()) dv->DeleteAllItems();
    }
    // The doubt the list shows on the entry goes with its rows.
    if (!plan.doubt.empty() && plan.action != RowClickPlan::NOTHING && m_host && m_host->markDataView)
        m_host->markDataView(plan.doubt);
    if (plan.action == RowClickPlan::DECODE_REDO) {
        if (m_host && m_host->processTableRecords) m_host->processTableRecords(plan.record, plan.text);
    } else if (plan.action == RowClickPlan::LOAD_ROW) {
        StartRowLoad(app, plan, m_host && m_host->notifyTarget ? m_host->notifyTarget() : nullptr);
    }
}

void CMyListCtrl::OnDblClick() {
    CVelquorApp& app = TheApp();
    if (m_nSelectionMark < 0 || m_nSelectionMark >= static_cast<long>(m_rows.size())) return;
    PrepareRowDetails(app, m_rows.Cells(static_cast<std::size_t>(m_nSelectionMark)));
    if (m_host && m_host->showQueryDetails)
        m_host->showQueryDetails();
    else
        app.m_dlgQueryDetails.DoModal();
    m_nSelectionMark = -1;
}

void CMyListCtrl::OnMouseUp(wxMouseEvent& event) {
    event.Skip();
    int flags = 0;
    const long item = HitTest(event.GetPosition(), flags);
    // After the list has handled the button itself (the selection is then the clicked row).
    CallAfter([this, item, flags] { OnClick(item >= 0 && (flags & wxLIST_HITTEST_ONITEM) ? item : -1); });
}

void CMyListCtrl::OnActivated(wxListEvent& event) {
    // A double click on a row, or Enter on the highlighted one: that row's detail.
    if (event.GetIndex() >= 0) m_nSelectionMark = event.GetIndex();
    OnDblClick();
}

long CMyListCtrl::HighlightedRow() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

void CMyListCtrl::OnKeyDown(wxKeyEvent& event) {
    event.Skip();
    // Once the list has moved its highlight by the key, the highlighted row is the one shown, as a click
    // would show it.
    const long before = HighlightedRow();
    CallAfter([this, before] {
        const long row = HighlightedRow();
        if (row >= 0 && row != before) FollowHighlight(row);
    });
}

void CMyListCtrl::FollowHighlight(long row) {
    // While a run is active (the last row's values still loading) the row waits for its end.
    if (!TheApp().m_bIdle) {
        m_nPendingRow = row;
        return;
    }
    m_nPendingRow = -1;
    OnClick(row);
}

void CMyListCtrl::OnRunEnded() {
    const long row = m_nPendingRow;
    m_nPendingRow = -1;
    if (row >= 0 && row == HighlightedRow() && row != m_nSelectionMark) FollowHighlight(row);
}

void CMyListCtrl::OnHeaderClick(wxListEvent& event) { OnColumnClick(event.GetColumn()); }

wxColour CMyListCtrl::RowColour(long item) const { return ColourOf(RowBackground(item)); }

wxString CMyListCtrl::OnGetItemText(long item, long column) const {
    if (item < 0 || item >= static_cast<long>(m_rows.size())) return wxString();
    return W(m_rows.Cell(static_cast<std::size_t>(item), static_cast<int>(column)));
}

int CMyListCtrl::OnGetItemImage(long item) const { return OnGetItemColumnImage(item, 0); }

int CMyListCtrl::OnGetItemColumnImage(long item, long column) const {
    if (column != 0 || item < 0 || item >= static_cast<long>(m_rows.size())) return -1;
    return m_rows.Image(static_cast<std::size_t>(item));
}

wxItemAttr* CMyListCtrl::OnGetItemAttr(long item) const { return item % 2 == 1 ? &m_attrOdd : &m_attrEven; }

// ---------------------------------------------------------------------------------------------------------
// CVelquorView

CVelquorView::CVelquorView(wxWindow* parent, std::shared_ptr<CViewHost> host)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      m_host(std::move(host)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CVelquorView::OnPaint, this);
    Bind(wxEVT_SIZE, &CVelquorView::OnSize, this);
}

CVelquorView::~CVelquorView() = default;

void CVelquorView::SetViewMode(int mode) {
    if (mode == 1)
        ShowRecordList();
    else if (mode == 2)
        ShowWelcomePicture();
    else if (mode == 3)
        ShowRichEdit();
}

void CVelquorView::RemoveRichEdit() {
    if (m_pRichEdit) {
        m_pRichEdit->Destroy();
        m_pRichEdit = nullptr;
    }
}

void CVelquorView::ShowRecordList() {
    RemoveRichEdit();
    m_nMode = 1;
    if (m_pListCtrl) return;
    m_pListCtrl = new CMyListCtrl(this, m_host);
    m_pListCtrl->SetSize(GetClientSize());
    m_pListCtrl->Show();
}

void CVelquorView::ShowWelcomePicture() {
    RemoveRichEdit();
    m_nMode = 2;
    if (m_pListCtrl) {
        m_pListCtrl->Destroy();
        m_pListCtrl = nullptr;
    }
    Refresh();
}

void CVelquorView::ShowRichEdit() {
    m_nMode = 3;
    if (m_pListCtrl) {
        m_pListCtrl->Destroy();
        m_pListCtrl = nullptr;
    }
    if (!m_pRichEdit) {
        // Read-only (the control is) and empty, on the window colour.
        m_pRichEdit = new CMyRichEditCtl(this, kRichEditId, wxTE_DONTWRAP);
        m_pRichEdit->SetSize(GetClientSize());
        m_pRichEdit->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
        m_pRichEdit->SetSelection(0, 0);
        m_pRichEdit->Show();
    }
    Refresh();
}

std::intptr_t CVelquorView::OnAddQueryRows(std::uintptr_t, std::intptr_t l) {
    if (!m_pListCtrl) return 0;
    if (ListRowBatch* batch = ListRowBatchOf(l)) m_pListCtrl->AddQueryRows(std::move(batch->m_arrEntries));
    const long n = m_pListCtrl->GetItemCount();
    if (n > 0) m_pListCtrl->EnsureVisible(n - 1);
    return 0;
}

void CVelquorView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_pListCtrl || m_pRichEdit) return;  // the list or the rich edit covers the view
    // The welcome picture, unscaled at the top-left corner, its size by the screen's resolution.
    const WelcomePicture pic = WelcomePictureFor(TheApp().m_fDpiX);
    const wxRect r(0, 0, pic.m_nWidth, pic.m_nHeight);
    dc.GradientFillLinear(r, wxColour(234, 241, 252), wxColour(197, 213, 244), wxSOUTH);
    wxFont title = GetFont();
    title.SetPointSize(title.GetPointSize() * 3);
    title.MakeBold();
    dc.SetFont(title);
    dc.SetTextForeground(wxColour(2, 121, 255));
    const wxString name = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString("Velquor");
    const wxSize ts = dc.GetTextExtent(name);
    dc.DrawText(name, (r.width - ts.x) / 2, (r.height - ts.y) / 2);
}

void CVelquorView::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (m_pListCtrl) {
        m_pListCtrl->SetSize(GetClientSize());
        m_pListCtrl->Refresh();
    }
    if (m_pRichEdit) m_pRichEdit->SetSize(GetClientSize());
    Refresh();
}

}  // namespace velquor

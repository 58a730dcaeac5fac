#include "ui/ColumnFit.h"

#include <algorithm>

namespace velquor {

namespace {
// Room beside a text: the cell's margins, and in the header the sort indicator.
constexpr int kCellMargin = 16;
constexpr int kHeaderMargin = 32;
// A column stops widening at this many average characters.
constexpr int kMaxChars = 60;
}  // namespace

ColumnFit::ColumnFit(wxListCtrl* list) : m_list(list) {
    m_list->Bind(wxEVT_LIST_COL_END_DRAG, &ColumnFit::OnEndDrag, this);
}

int ColumnFit::HeaderWidth(const wxListCtrl& list, const wxString& title) {
    return list.GetTextExtent(title).x + kHeaderMargin;
}

int ColumnFit::MaxWidth(const wxListCtrl& list) { return list.GetCharWidth() * kMaxChars; }

wxString ColumnFit::Title(int column) const {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    return m_list->GetColumn(column, item) ? item.GetText() : wxString();
}

long ColumnFit::InsertColumn(long at, const wxString& title, int width) {
    const auto user = m_userWidths.find(title);
    const int w = user != m_userWidths.end() ? user->second : std::max(width, HeaderWidth(*m_list, title));
    return m_list->InsertColumn(at, title, wxLIST_FORMAT_LEFT, w);
}

void ColumnFit::FitRows() {
    const long count = m_list->GetItemCount();
    if (count < m_nFitted) m_nFitted = 0;  // the rows were deleted: the next ones are a new listing
    const long to = std::min(count, kFitRows);
    if (m_nFitted >= to) return;
    const int columns = m_list->GetColumnCount();
    const int maxWidth = MaxWidth(*m_list);
    const bool images = m_list->GetImageList(wxIMAGE_LIST_SMALL) != nullptr;
    for (int c = 0; c < columns; ++c) {
        const wxString title = Title(c);
        if (m_userWidths.count(title)) continue;
        int widest = 0;
        for (long row = m_nFitted; row < to; ++row)
            widest = std::max(widest, m_list->GetTextExtent(m_list->GetItemText(row, c)).x);
        widest += kCellMargin + (c == 0 && images ? 20 : 0);
        const int want = std::min(widest, std::max(maxWidth, HeaderWidth(*m_list, title)));
        if (want > m_list->GetColumnWidth(c)) m_list->SetColumnWidth(c, want);
    }
    m_nFitted = to;
}

void ColumnFit::OnEndDrag(wxListEvent& e) {
    e.Skip();
    const int column = e.GetColumn();
    // The new width is the column's once the drag has been handled.
    m_list->CallAfter([this, column] {
        if (column >= 0 && column < m_list->GetColumnCount())
            m_userWidths[Title(column)] = m_list->GetColumnWidth(column);
    });
}

}  // namespace velquor

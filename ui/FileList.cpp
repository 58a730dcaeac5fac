/*
 * Sorts the rows of a report list by one column and keeps the banding in step with their
 * positions. InitColumnSort gives each column a sort record, so it runs after the columns are
 * inserted; SetColumnSort then adjusts one. A header click goes through SortByColumn, which
 * settles the direction, copies the column's texts into m_sortTexts and lets the control call
 * CompareItems. The data stored with a row is the address of an ItemData owned by the list, and
 * that address identifies the row while it moves.
 */
#include "ui/FileList.h"

#include <wx/datetime.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Text.h"

namespace velquor {

CTrulFileList::CTrulFileList(wxWindow* parent, wxWindowID id, long style)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style | wxLC_REPORT) {
    Bind(wxEVT_LIST_COL_CLICK, &CTrulFileList::OnHeaderItemClick, this);
    // The rows are drawn by the list's inner window, which gets the clicks.
    GetMainWindowOfCompositeControl()->Bind(wxEVT_LEFT_DOWN, &CTrulFileList::OnLButtonDown, this);
    // The banding follows the row position, whatever changes the rows.
    Bind(wxEVT_LIST_INSERT_ITEM, [this](wxListEvent& e) {
        // Put off until the event is over, so the loop in Recolour runs on the row count after the
        // change.
        CallAfter([this] { Recolour(); });
        e.Skip();
    });
    Bind(wxEVT_LIST_DELETE_ITEM, [this](wxListEvent& e) {
        CallAfter([this] { Recolour(); });
        e.Skip();
    });
}

// Positions count from 0: rows 0, 2 and 4 are white, rows 1, 3 and 5 tinted.
wxColour CTrulFileList::RowColour(long row) { return row % 2 ? wxColour(252, 207, 167) : *wxWHITE; }

void CTrulFileList::Recolour() {
    for (long i = 0; i < GetItemCount(); ++i) SetItemBackgroundColour(i, RowColour(i));
}

int CTrulFileList::InitColumnSort() {
    // Columns that already have a record keep it, so this can be called again after more columns
    // are added. A new record sorts as text and has no direction yet.
    for (int c = 0; c < GetColumnCount(); ++c)
        if (!FindColumnSortInfo(c)) m_arrColumnSort.push_back(std::make_unique<ColumnSortInfo>(ColumnSortInfo{c, kToggle, kText, nullptr}));
    return GetColumnCount();
}

// Ignored for a column without a record or for flags with none of the three sort bits. A compare
// function put on the record earlier is dropped, so set one after this call.
void CTrulFileList::SetColumnSort(int column, int flags, int type) {
    if (column < 0 || column >= GetColumnCount() || !(flags & 0x7)) return;
    if (ColumnSortInfo* info = FindColumnSortInfo(column)) {
        info->sortFlags = flags;
        info->valueType = type;
        info->compare = nullptr;
    }
}

// The records are allocated one by one, so a returned pointer stays good when the vector grows.
CTrulFileList::ColumnSortInfo* CTrulFileList::FindColumnSortInfo(int column) {
    for (auto& info : m_arrColumnSort)
        if (info->column == column) return info.get();
    return nullptr;
}

bool CTrulFileList::SetItemData(long row, wxIntPtr value) {
    auto* data = reinterpret_cast<ItemData*>(GetItemData(row));
    // The row's pointer is written through only when it is found among the list's own records;
    // anything else gets a new record. Records stay in m_arrItemData until the list is destroyed.
    bool ours = false;
    for (auto& d : m_arrItemData) ours = ours || d.get() == data;
    if (data && ours) {
        data->m_lValue = value;
    } else {
        m_arrItemData.push_back(std::make_unique<ItemData>(value));
        data = m_arrItemData.back().get();
    }
    return wxListCtrl::SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(data));
}

wxIntPtr CTrulFileList::ItemValue(long row) const {
    auto* data = reinterpret_cast<const ItemData*>(GetItemData(row));
    return data ? data->m_lValue : 0;
}

// The search compares what the control stores, which is the address of a row's record and not the
// value the caller gave.
long CTrulFileList::FindItemByData(wxUIntPtr data) const {
    return const_cast<CTrulFileList*>(this)->FindItem(-1, data);
}

int CTrulFileList::CompareTexts(const wxString& a, const wxString& b, int type) {
    switch (type) {
    case kNone: return 0;
    case kNumber: {
        auto n1 = static_cast<std::int32_t>(LeadingInt64(a.utf8_str().data()));
        auto n2 = static_cast<std::int32_t>(LeadingInt64(b.utf8_str().data()));
        // Subtracting as unsigned makes an overflow wrap instead of being undefined. The result is
        // a difference, not just a sign: 12 against 9 gives 3.
        return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(n1) - static_cast<std::uint32_t>(n2)));
    }
    case kDate: {
        if (a.empty() && b.empty()) return 0;
        wxDateTime d1, d2;
        wxString::const_iterator e1, e2;
        // A text counts as a date when the parser consumed all of it; trailing characters make it
        // fail.
        bool ok1 = !a.empty() && d1.ParseDateTime(a, &e1) && e1 == a.end();
        bool ok2 = !b.empty() && d2.ParseDateTime(b, &e2) && e2 == b.end();
        if (ok1 && ok2) {
            double diff = (d1 - d2).GetMilliseconds().ToDouble() / 1000.0;
            // Dates less than half a second apart are equal.
            if (std::fabs(diff) < 0.5) return 0;
            if (diff < 0) return -1;
        }
        return 1;
    }
    default: {
        wxScopedCharBuffer x = a.utf8_str(), y = b.utf8_str();
        int r = std::strcmp(x.data(), y.data());  // unsigned bytes
        // strcmp promises a sign and no particular size, so the result is brought to -1, 0 or 1
        // before CompareItems multiplies it by the direction.
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    }
}

int CTrulFileList::CompareCells(long row1, long row2) const {
    if (m_nSortColumn < 0 || m_nSortColumn >= GetColumnCount()) return 0;
    auto* self = const_cast<CTrulFileList*>(this);
    ColumnSortInfo* info = self->FindColumnSortInfo(m_nSortColumn);
    if (!info) return 0;
    return CompareTexts(GetItemText(row1, m_nSortColumn), GetItemText(row2, m_nSortColumn), info->valueType);
}

int wxCALLBACK CTrulFileList::CompareItems(wxIntPtr data1, wxIntPtr data2, wxIntPtr listPtr) {
    auto* list = reinterpret_cast<CTrulFileList*>(listPtr);
    list->m_pfnCompare = nullptr;
    int d = 0;
    ColumnSortInfo* info = nullptr;
    if (list->m_nSortColumn >= 0 && list->m_nSortColumn < list->GetColumnCount())
        info = list->FindColumnSortInfo(list->m_nSortColumn);
    if (info && (info->sortFlags & 0x7)) {
        // The direction is a factor: 1 keeps the comparison's sign, -1 reverses it. It stays 0
        // without a usable sort record, so past the test for 0 below info is not null.
        d = (info->sortFlags & kAscending) ? 1 : -1;
        list->m_pfnCompare = info->compare;
    }
    auto* r1 = reinterpret_cast<const ItemData*>(data1);
    auto* r2 = reinterpret_cast<const ItemData*>(data2);
    if (list->m_pfnCompare) {
        int r = list->m_pfnCompare(r1 ? r1->m_lValue : 0, r2 ? r2->m_lValue : 0,
                                   list->m_lSortParam ? list->m_lSortParam : list->m_nSortColumn);
        if (list->m_lSortParam == 0 && d != 0) return r * d;
    }
    if (d == 0) return 0;
    const wxString* t1 = nullptr;
    const wxString* t2 = nullptr;
    // Texts are looked up by record address, because row numbers mean nothing while the control is
    // moving rows.
    for (const auto& [rec, text] : list->m_sortTexts) {
        if (rec == r1 && !t1) t1 = &text;
        if (rec == r2 && !t2) t2 = &text;
    }
    if (!t1 || !t2) return 0;
    return CompareTexts(*t1, *t2, info->valueType) * d;
}

bool CTrulFileList::SortByColumn(int column, bool toggle) {
    ColumnSortInfo* info = FindColumnSortInfo(column);
    if (!info || !(info->sortFlags & 0x7)) return false;
    if (info->sortFlags & kToggle) {
        // A column sorted for the first time is set to descending so that the flip has a bit to
        // turn: flags 4 become 6, then 5, and the first click sorts ascending. The next click
        // gives 6, descending. Without kToggle the direction stays as set.
        if (!(info->sortFlags & (kAscending | kDescending))) info->sortFlags |= kDescending;
        if (toggle) info->sortFlags ^= (kAscending | kDescending);
    }
    m_nSortColumn = column;
    // Every row needs a record of its own to be found again while the rows move.
    m_sortTexts.clear();
    for (long i = 0; i < GetItemCount(); ++i) {
        // A row with null data gets a record with value 0; otherwise such rows would share the
        // null key and CompareItems would find the first one's text for all of them.
        if (!GetItemData(i)) SetItemData(i, 0);
        m_sortTexts.emplace_back(reinterpret_cast<const ItemData*>(GetItemData(i)), GetItemText(i, column));
    }
    SortItems(&CTrulFileList::CompareItems, reinterpret_cast<wxIntPtr>(this));
    m_sortTexts.clear();
    ShowSortIndicator(column, (info->sortFlags & kAscending) != 0);
    // Background colours belong to the items and travel with them, so the bands are laid again by
    // the new positions.
    Recolour();
    return true;
}

void CTrulFileList::OnHeaderItemClick(wxListEvent& e) { SortByColumn(e.GetColumn(), true); }

// All ticks are cleared before the control sees the press; Skip then lets it handle the click.
// This happens for a press anywhere in the rows' window, not just on a box.
void CTrulFileList::OnLButtonDown(wxMouseEvent& e) {
    if (HasCheckBoxes())
        for (long i = 0; i < GetItemCount(); ++i)
            if (IsItemChecked(i)) CheckItem(i, false);
    e.Skip();
}

}  // namespace velquor

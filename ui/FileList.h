// A report list that sorts its rows by the clicked column (as whole numbers, text or dates, up or down, with
// the header's arrow), bands its rows white and RGB(252, 207, 167), and leaves a tick only in the check box just
// clicked. Every row carries a record that holds the caller's value for it. Kept available for a window that
// wants it; no window of the program holds one.
#pragma once
#include <wx/listctrl.h>

#include <memory>
#include <vector>

namespace velquor {

class CTrulFileList : public wxListCtrl {
public:
    using CompareFn = int (*)(wxIntPtr value1, wxIntPtr value2, wxIntPtr param);
    enum SortFlags { kAscending = 0x1, kDescending = 0x2, kToggle = 0x4 };
    enum ValueType { kNone = 0, kNumber = 1, kText = 2, kDate = 3 };

    struct ColumnSortInfo {
        int column;
        int sortFlags;
        int valueType;
        CompareFn compare;
    };
    struct CellInfo {};
    struct ItemData {
        explicit ItemData(wxIntPtr value) : m_lValue(value) {}
        virtual ~ItemData() = default;
        std::vector<std::unique_ptr<CellInfo>> m_arrCells;
        wxIntPtr m_lValue;
    };

    CTrulFileList(wxWindow* parent, wxWindowID id, long style = wxLC_REPORT);

    int InitColumnSort();
    void SetColumnSort(int column, int sortFlags, int valueType);
    bool SetItemData(long row, wxIntPtr value);
    bool SortByColumn(int column, bool toggle);
    ColumnSortInfo* FindColumnSortInfo(int column);
    long FindItemByData(wxUIntPtr data) const;
    // The value the caller gave the row; 0 when it has none.
    wxIntPtr ItemValue(long row) const;
    int CompareCells(long row1, long row2) const;
    int SortColumn() const { return m_nSortColumn; }
    // The band colour of a row position.
    static wxColour RowColour(long row);
    // Compares two cell texts by a value type.
    static int CompareTexts(const wxString& a, const wxString& b, int valueType);

    wxIntPtr m_lSortParam = 0;

private:
    static int wxCALLBACK CompareItems(wxIntPtr data1, wxIntPtr data2, wxIntPtr list);
    void Recolour();
    void OnHeaderItemClick(wxListEvent& e);
    void OnLButtonDown(wxMouseEvent& e);

    int m_nSortColumn = -1;
    CompareFn m_pfnCompare = nullptr;
    std::vector<std::unique_ptr<ColumnSortInfo>> m_arrColumnSort;
    std::vector<std::unique_ptr<ItemData>> m_arrItemData;
    // The sort column's text of each row, read before a sort: the rows move while they are sorted.
    std::vector<std::pair<const ItemData*, wxString>> m_sortTexts;
};

}  // namespace velquor

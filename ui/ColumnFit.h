// Column widths of a report list that follow what the columns show: a column is at least as wide as its header,
// and widens to the widest text of the rows listed while its first screenfuls come in (later rows never move
// the columns under the user's eyes). A column the user has sized keeps that width, also when the list's
// columns are made again with the same title (the next table of the same kind).
#pragma once
#include <wx/listctrl.h>

#include <map>

namespace velquor {

class ColumnFit {
public:
    explicit ColumnFit(wxListCtrl* list);
    // Inserts a column at `at`, `width` wide or wider as its header (or the user's width) needs; its index.
    long InsertColumn(long at, const wxString& title, int width);
    // The rows listed since the last call: the columns the user did not size widen to their texts while the
    // list holds its first rows only.
    void FitRows();
    // The room a header text needs, with the sort indicator's.
    static int HeaderWidth(const wxListCtrl& list, const wxString& title);
    // The widest a column grows to fit its rows (a long statement reads in the query detail).
    static int MaxWidth(const wxListCtrl& list);
    // How many rows are read for the widths.
    static constexpr long kFitRows = 200;

private:
    void OnEndDrag(wxListEvent& e);
    wxString Title(int column) const;
    wxListCtrl* m_list;
    long m_nFitted = 0;                      // the rows already measured
    std::map<wxString, int> m_userWidths;    // by column title
};

}  // namespace velquor

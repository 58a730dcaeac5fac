// The two panes along the bottom of the main window: the log pane "Log Report", one line per step of a scan or
// save, and the "Data View" pane with the decoded rows of the table being browsed.
#pragma once
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include "ui/ColumnFit.h"

#include <cstdint>
#include <string>

namespace velquor {

// The log's lines: not sorted, single selection.
class COutputList : public wxListBox {
public:
    explicit COutputList(wxWindow* parent);
};

class COutputWnd : public wxPanel {
public:
    explicit COutputWnd(wxWindow* parent, wxWindowID id = wxID_ANY);

    // Mode 0 adds a new line (selected, so it is scrolled into view); mode 1 appends the text to the last line
    // (the first line of an empty log); any other mode does nothing.
    void AddLogLine(std::string text, std::uint8_t mode);
    void ClearLog();
    // Every line followed by "\r\n", in display order; empty when the log has no line.
    std::string GetLogText() const;
    unsigned LineCount() const { return m_wndOutputList->GetCount(); }
    std::string Line(unsigned i) const;
    // Writes the log's text to the file as UTF-16 little-endian without a byte-order mark; false with the
    // system's text when the file cannot be written.
    bool SaveLogFile(const std::string& path, std::string* error = nullptr) const;

    COutputList* m_wndOutputList = nullptr;
};

// The Data View list: a report list whose odd rows are RGB(183, 186, 227) and even rows white; the colours
// follow the row index, also after rows are inserted or deleted.
class CMyLogList : public wxListCtrl {
public:
    CMyLogList(wxWindow* parent, wxWindowID id);
    // Gives rows from `first` on the colour of their index.
    void RecolourRows(long first = 0);
    static wxColour RowColour(long index);
    // Its columns, sized to their headers and first rows.
    ColumnFit m_fit{this};

private:
    void OnInserted(wxListEvent& e);
    void OnDeleted(wxListEvent& e);
};

class CDockList : public wxPanel {
public:
    explicit CDockList(wxWindow* parent, wxWindowID id = wxID_ANY);
    // Deletes every row, then every column.
    void ClearAll();
    CMyLogList* m_pList = nullptr;
};

}  // namespace velquor

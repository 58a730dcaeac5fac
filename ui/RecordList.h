// The right-hand view of the main window's splitter (CVelquorView) and its record list (CMyListCtrl): the
// transactions of the table opened in the log tree, one row per entry, sortable by column, or a welcome
// picture when no table is shown. A click on a row asks for the row's values, a double click shows the query
// detail dialog.
//
// The views reach the main frame only through CViewHost, which the frame fills in when it hosts them.
#pragma once
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/TreeModelList.h"
#include "ui/ColumnFit.h"
#include "platform/Messages.h"

namespace velquor {

// What the tree view and the record list need of the main frame.
struct CViewHost {
    // Where the runs started from the views send their messages (the frame's message bridge).
    std::function<MessageTarget*()> notifyTarget;
    // Shows CVelquorApp::m_nRecordCount in the status bar (the frame's record-count handler).
    std::function<void()> updateRecordCount;
    // The Data View pane's list, or null while there is no pane.
    std::function<wxListCtrl*()> dataViewList;
    // Shows and activates the Data View pane, creating it when there is none.
    std::function<void()> showDataView;
    // Puts a marked first line over the Data View's rows, saying why they are in doubt; the rows then come below it.
    std::function<void(const std::string&)> markDataView;
    // The engine's record pass for one redo-log row (record number, ib_logfile suffix), run on this thread.
    std::function<void(int, const std::string&)> processTableRecords;
    // The modal notice of a table without column definitions; a plain message box when not set.
    std::function<void(const std::string&)> showNotice;
    // The modal query detail dialog, its texts already in CVelquorApp::m_dlgQueryDetails; when not set the
    // dialog goes through the dialog service.
    std::function<void()> showQueryDetails;
};

class CMyListCtrl : public wxListCtrl {
public:
    static constexpr int kControlId = 1012;
    CMyListCtrl(wxWindow* parent, std::shared_ptr<CViewHost> host);
    ~CMyListCtrl() override;

    // Inserts the columns of a layout ("title,width;..."); false at the first column refused.
    bool SetColumnsFromLayout(const std::string& layout);
    // Appends the entries of a pass's batch as rows, in order; the batch's texts move into the list.
    void AddQueryRows(RecordEntryBlock&& entries);
    // Removes every row with its texts; the columns stay.
    void DeleteAllRows();
    // Sorts every row at a column, ascending or descending, and keeps both as the last sort.
    void SortOnColumn(int column, bool ascending);

    // The notification handlers: a click on a row (item -1: no row hit), a double click, a column click.
    void OnClick(long item);
    void OnDblClick();
    void OnColumnClick(int column);

    // The row the highlight is on, or -1; a row the keys moved the highlight to is loaded as a click loads it
    // (at the end of the run in progress when one is active). The frame reports each run's end.
    long HighlightedRow() const;
    void FollowHighlight(long row);
    void OnRunEnded();

    const RecordRowStore& Rows() const { return m_rows; }
    long SelectionMark() const { return m_nSelectionMark; }
    // The background the list paints row `item` with.
    wxColour RowColour(long item) const;

    int m_nColumns = 0;
    int m_nSortColumn = -1;
    bool m_bSortAscending = true;

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    int OnGetItemColumnImage(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

private:
    void OnMouseUp(wxMouseEvent& event);
    void OnActivated(wxListEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnHeaderClick(wxListEvent& event);

    std::shared_ptr<CViewHost> m_host;
    ColumnFit m_fit{this};
    RecordRowStore m_rows;
    long m_nSelectionMark = -1;
    long m_nPendingRow = -1;  // the row the keys chose while a run was active
    mutable wxItemAttr m_attrOdd;
    mutable wxItemAttr m_attrEven;
};

class CMyRichEditCtl;

class CVelquorView : public wxPanel {
public:
    explicit CVelquorView(wxWindow* parent, std::shared_ptr<CViewHost> host = nullptr);
    ~CVelquorView() override;

    // 1: the record list (made when there is none); 2: the welcome picture (the record list goes); 3: an
    // empty read-only rich edit over the view (the record list goes). Modes 1 and 2 remove the rich edit.
    // Any other mode does nothing.
    void SetViewMode(int mode);
    int ViewMode() const { return m_nMode; }
    void ShowRecordList();
    void ShowWelcomePicture();
    void ShowRichEdit();

    // WM_ADD_QUERY_ROWS: the entries of the batch lParam carries into the record list, the last row
    // scrolled into view. Returns 0.
    std::intptr_t OnAddQueryRows(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    void SetHost(std::shared_ptr<CViewHost> host) { m_host = std::move(host); }
    const std::shared_ptr<CViewHost>& Host() const { return m_host; }

    CMyListCtrl* m_pListCtrl = nullptr;     // a child window; set only in mode 1
    CMyRichEditCtl* m_pRichEdit = nullptr;  // a child window; set only in mode 3

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void RemoveRichEdit();
    std::shared_ptr<CViewHost> m_host;
    int m_nMode = 2;
};

}  // namespace velquor

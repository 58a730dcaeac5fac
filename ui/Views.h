// The two views of the main window's splitter: the log tree on the left and the record view on the right.
// Their contents (the tree of log kinds, databases and tables; the record list) are built by the tree and list
// work; here they are the empty views with the operations the main window needs.
#pragma once
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <vector>

#include "app/Records.h"

namespace velquor {

class CMyRichEditCtl;

class CLeftView : public wxTreeCtrl {
public:
    explicit CLeftView(wxWindow* parent);
    // Deletes every item and adds the root item with the label, without a check box.
    void ResetTree(const wxString& rootLabel);
    // Every item of the tree, the root included.
    unsigned ItemCount() const { return GetCount(); }

    wxTreeItemId m_hRootItem;
};

// The right pane: 1 the record list, 2 the welcome picture, 3 a read-only rich edit.
class CVelquorView : public wxPanel {
public:
    explicit CVelquorView(wxWindow* parent);
    void SetViewMode(int mode);
    int ViewMode() const { return m_nMode; }
    // Appends the waiting entries as rows of the record list and empties the array (nothing without a list).
    void FillQueryRows(std::vector<structQueryListAll>& entries);

    wxListCtrl* m_pListCtrl = nullptr;
    CMyRichEditCtl* m_pRichEdit = nullptr;

private:
    void OnPaint(wxPaintEvent&);
    void Place();
    int m_nMode = 2;
};

}  // namespace velquor

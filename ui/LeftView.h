// The left-hand view of the main window's splitter: the log tree of log kinds, databases, tables and columns
// with three-state check boxes. A click on a check box ticks or unticks a node with its descendants and
// brings its ancestors in line; a click on a table's label opens its transactions in the record list and
// starts the browse run for it.
//
// The main frame hosts it, gives it the list view and the CViewHost, and routes the tree messages to
// OnBuildLogTree, OnCollectCheckedTables and OnSelectTableItem.
#pragma once
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/TreeModel.h"
#include "ui/RecordList.h"

namespace velquor {

class CLeftView;

// The log-tree code's view of a wxTreeCtrl: check states are the item's state picture (none for no box).
class WxLogTree : public LogTreeControl {
public:
    explicit WxLogTree(CLeftView& view) : m_view(view) {}
    TreeItem Root() const override;
    TreeItem FirstChild(TreeItem item) const override;
    TreeItem NextSibling(TreeItem item) const override;
    TreeItem Parent(TreeItem item) const override;
    std::string Text(TreeItem item) const override;
    int Picture(TreeItem item) const override;
    int Check(TreeItem item) const override;
    void SetCheck(TreeItem item, int state) override;
    TreeItem Append(TreeItem parent, const std::string& text, int picture, int state) override;
    void DeleteAll() override;
    void Expand(TreeItem item) override;

private:
    CLeftView& m_view;
};

class CLeftView : public wxTreeCtrl {
public:
    explicit CLeftView(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~CLeftView() override;

    // The list view it drives and what it needs of the frame (shared with the list view).
    void Connect(CVelquorView* listView, std::shared_ptr<CViewHost> host);

    // The first showing: picture lists by the screen's resolution, a root without a box, the welcome picture.
    void OnInitialUpdate();
    // The views' reset: the tree emptied with a root put back (no box), labelled with the application's
    // title or with the given text (the main frame gives the chosen log's path once a folder is chosen).
    void ResetTree();
    void ResetTree(const wxString& rootLabel);
    // Every item of the tree, the root included (the search bar is offered from five on).
    unsigned ItemCount() const { return GetCount(); }

    // The left button: on a check box or a label it is handled here (only while no run is active), anywhere
    // else the tree's own handling runs. Returns whether it was handled here.
    bool OnLButtonDown(const wxPoint& point);
    // The parts of a label click, also called directly.
    void OnCheckBoxClick(const wxTreeItemId& item);
    void OnLabelClick(const wxTreeItemId& item);

    // The frame's tree message handlers.
    std::intptr_t OnBuildLogTree(std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t OnCollectCheckedTables(std::uintptr_t wParam, std::intptr_t kind);
    std::intptr_t OnSelectTableItem(std::uintptr_t wParam, std::intptr_t index);

    void UpdateParentCheckStates(const wxTreeItemId& item) { m_model.UpdateParentCheckStates(item.GetID()); }
    void SetChildCheckStates(const wxTreeItemId& item) { m_model.SetChildCheckStates(item.GetID()); }
    bool AreSiblingsUnchecked(const wxTreeItemId& item) const { return m_model.AreSiblingsUnchecked(item.GetID()); }
    bool AreSiblingsChecked(const wxTreeItemId& item) const { return m_model.AreSiblingsChecked(item.GetID()); }

    // The check state of an item: 0 no box, 1 unticked, 2 ticked, 3 partly ticked.
    int GetCheckState(const wxTreeItemId& item) const { return m_adapter.Check(item.GetID()); }

    CLogTree& Model() { return m_model; }
    LogTreeControl& Adapter() { return m_adapter; }
    wxTreeItemId RootItem() const { return wxTreeItemId(m_model.m_hRootItem); }

    wxImageList m_imlTree;
    wxImageList m_imlState;
    wxImageList m_imlRecordList;
    wxTreeItemId m_hClickedItem;

    // Shows the item the keys selected as a click on its label shows it (at the end of the run in progress
    // when one is active). The frame reports each run's end.
    void FollowSelection(const wxTreeItemId& item);
    void OnRunEnded();

    // Selects the item and makes it the one drop-highlighted item (the mark of a clicked table or a search hit).
    void MarkItem(const wxTreeItemId& item);
    wxTreeItemId MarkedItem() const { return m_hDropItem; }

    // The item a page above or below the selection (as many items as the tree shows at once), among the items
    // shown (every ancestor expanded), scrolled into view or not; the first or last one when fewer are left.
    wxTreeItemId PageFrom(const wxTreeItemId& item, bool down) const;

private:
    friend class WxLogTree;
    void OnMouseDown(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    wxTreeItemId NextShown(const wxTreeItemId& item) const;
    wxTreeItemId PrevShown(const wxTreeItemId& item) const;
    void ForgetItems();
    void OpenTableViews();
    void ShowWelcome();
    MessageTarget* Notify() const;

    WxLogTree m_adapter;
    CLogTree m_model;
    CVelquorView* m_pListView = nullptr;
    std::shared_ptr<CViewHost> m_host;
    wxTreeItemId m_hDropItem;
    wxTreeItemId m_hPendingItem;  // the item the keys chose while a run was active
};

// The pictures of the views, drawn at a size (16 or 24 pixels): the tree's (server, database, document,
// table, record, folder, column list, redo log, binary log, general log), the check boxes (blank, empty,
// ticked, partly ticked) and the record list's (insert, delete, update, redo log, binary log, general log,
// insert, create, record).
void FillTreePictures(wxImageList& list, int size);
void FillStatePictures(wxImageList& list, int size);
void FillRecordListPictures(wxImageList& list, int size);
// 16 up to 120 dots per inch, 24 above.
int PictureSizeFor(float dpiX);

}  // namespace velquor

/*
 * Shows the log tree and turns clicks and key moves in it into ticked boxes or an opened table.
 * WxLogTree lets the model work on the wxTreeCtrl through plain item handles. A label click, or a
 * selection moved by key, ends in OnLabelClick, which asks PlanLabelClick what to show, empties
 * and sets up the views, and starts the browse. While the application is not idle, clicks just
 * select, and a key move waits in m_hPendingItem for OnRunEnded. Connect supplies the list view
 * and the host; nearly everything that uses them copes with their absence.
 */
#include "ui/LeftView.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/VelquorApp.h"
#include "ui/Panes.h"

namespace velquor {

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
wxString W(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
wxTreeItemId Id(TreeItem i) { return wxTreeItemId(i); }

// The application's title: the root's text before the first scan.
std::string AppTitle() {
    return wxTheApp && !wxTheApp->GetAppDisplayName().empty() ? wxTheApp->GetAppDisplayName().utf8_string()
                                                               : std::string("Velquor");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// WxLogTree

TreeItem WxLogTree::Root() const { return m_view.GetRootItem().GetID(); }

// The id of no item holds a null pointer, so a null result marks the end of the children, and null
// passed in gives null back. The other walking methods keep the same rule.
TreeItem WxLogTree::FirstChild(TreeItem item) const {
    if (!item) return nullptr;
    wxTreeItemIdValue cookie;
    return m_view.GetFirstChild(Id(item), cookie).GetID();
}

TreeItem WxLogTree::NextSibling(TreeItem item) const { return item ? m_view.GetNextSibling(Id(item)).GetID() : nullptr; }
TreeItem WxLogTree::Parent(TreeItem item) const { return item ? m_view.GetItemParent(Id(item)).GetID() : nullptr; }
std::string WxLogTree::Text(TreeItem item) const { return item ? m_view.GetItemText(Id(item)).utf8_string() : std::string(); }
int WxLogTree::Picture(TreeItem item) const { return item ? m_view.GetItemImage(Id(item)) : -1; }

int WxLogTree::Check(TreeItem item) const {
    if (!item) return TREE_NO_BOX;
    const int s = m_view.GetItemState(Id(item));
    // A state outside the range from TREE_UNCHECKED to TREE_PARTLY, such as wxWidgets' own "none",
    // reads as no box. SetCheck maps the other way, so the model never handles the control's value
    // for it.
    return s >= TREE_UNCHECKED && s <= TREE_PARTLY ? s : TREE_NO_BOX;
}

void WxLogTree::SetCheck(TreeItem item, int state) {
    if (!item) return;
    const bool box = state >= TREE_UNCHECKED && state <= TREE_PARTLY;
    m_view.SetItemState(Id(item), box ? state : wxTREE_ITEMSTATE_NONE);
}

// Without a parent the item becomes the root, but only in an empty tree; a second root is refused
// and null comes back. The same picture is given for the normal and the selected state, so
// selecting an item does not change its picture.
TreeItem WxLogTree::Append(TreeItem parent, const std::string& text, int picture, int state) {
    wxTreeItemId id;
    if (parent)
        id = m_view.AppendItem(Id(parent), W(text), picture, picture);
    else if (!m_view.GetRootItem().IsOk())
        id = m_view.AddRoot(W(text), picture, picture);
    if (id.IsOk()) SetCheck(id.GetID(), state);
    return id.GetID();
}

void WxLogTree::DeleteAll() {
    // The view keeps ids of items between events. They must be dropped before the items are freed,
    // or a later click or the end of a run would use a dead id.
    m_view.ForgetItems();
    m_view.DeleteAllItems();
}

void WxLogTree::Expand(TreeItem item) {
    if (item && m_view.ItemHasChildren(Id(item))) m_view.Expand(Id(item));
}

// ---------------------------------------------------------------------------------------------------------
// CLeftView

CLeftView::CLeftView(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE),
      m_adapter(*this),
      m_model(m_adapter) {
    Bind(wxEVT_LEFT_DOWN, &CLeftView::OnMouseDown, this);
    Bind(wxEVT_CHAR, &CLeftView::OnChar, this);
    Bind(wxEVT_KEY_DOWN, &CLeftView::OnKeyDown, this);
    // The host is looked up at each call, since the model is wired here, before Connect has
    // supplied one.
    m_model.m_fnUpdateRecordCount = [this] {
        if (m_host && m_host->updateRecordCount) m_host->updateRecordCount();
    };
}

// SetImageList leaves ownership with the caller, and the lists are members, destroyed before the
// wxTreeCtrl base. Detaching them keeps the base from holding pointers to destroyed lists.
CLeftView::~CLeftView() {
    // The tree goes before its picture lists.
    SetImageList(nullptr);
    SetStateImageList(nullptr);
}

void CLeftView::Connect(CVelquorView* listView, std::shared_ptr<CViewHost> host) {
    m_pListView = listView;
    m_host = std::move(host);
    // A list view that already has a host keeps it.
    if (m_pListView && !m_pListView->Host()) m_pListView->SetHost(m_host);
}

MessageTarget* CLeftView::Notify() const {
    return m_host && m_host->notifyTarget ? m_host->notifyTarget() : nullptr;
}

// Picture sizes follow the screen's DPI. The lists are detached, rebuilt and filled, and only then
// attached again, so the tree does not draw from a half-made list. Connect should come first, or
// the list view is not switched to the welcome picture here.
void CLeftView::OnInitialUpdate() {
    const int size = PictureSizeFor(TheApp().m_fDpiX);
    SetImageList(nullptr);
    SetStateImageList(nullptr);
    m_imlTree.Create(size, size, true, 4);
    m_imlState.Create(size, size, true, 4);
    m_imlRecordList.Create(size, size, true, 8);
    FillTreePictures(m_imlTree, size);
    FillStatePictures(m_imlState, size);
    FillRecordListPictures(m_imlRecordList, size);
    SetImageList(&m_imlTree);
    SetStateImageList(&m_imlState);
    ResetTree();
    if (m_pListView) m_pListView->SetViewMode(2);
}

void CLeftView::ResetTree() { m_model.ResetTree(AppTitle()); }

void CLeftView::ResetTree(const wxString& rootLabel) { m_model.ResetTree(rootLabel.utf8_string()); }

// These three ids are the clicked item, the highlighted item whose content was last asked for, and
// the item waiting for a run to end.
void CLeftView::ForgetItems() {
    m_hClickedItem = wxTreeItemId();
    m_hDropItem = wxTreeItemId();
    m_hPendingItem = wxTreeItemId();
}

void CLeftView::OnKeyDown(wxKeyEvent& event) {
    event.Skip();
    // Once the tree has moved its selection by the key (its own keys, or a page), the selected item is the one
    // shown: a table's entries, or the welcome picture, as a click on its label shows them.
    const wxTreeItemId before = GetSelection();
    // Runs after the key has been handled, so it sees the new selection. A key that leaves the
    // selection where it was opens nothing again.
    CallAfter([this, before] {
        const wxTreeItemId item = GetSelection();
        if (item.IsOk() && item != before) FollowSelection(item);
    });
}

void CLeftView::FollowSelection(const wxTreeItemId& item) {
    // While a run is active the item waits for its end.
    if (!TheApp().m_bIdle) {
        // Each move replaces the one before: after five key moves during a run, just the last item
        // is a candidate for showing.
        m_hPendingItem = item;
        return;
    }
    m_hPendingItem = wxTreeItemId();
    m_hClickedItem = item;
    OnLabelClick(item);
}

void CLeftView::OnRunEnded() {
    // Taken out before use, because FollowSelection stores the item again if another run is
    // already active.
    const wxTreeItemId item = m_hPendingItem;
    m_hPendingItem = wxTreeItemId();
    // The item is dropped if the selection has moved on since, for instance by a click, or if it
    // is the one already highlighted and shown.
    if (item.IsOk() && item == GetSelection() && item != m_hDropItem) FollowSelection(item);
}

// Gives the next visible line: the first child of an expanded item, otherwise the next sibling of
// the item or of its nearest ancestor that has one. With A expanded over A1 and A2, and B after
// it, the order is A, A1, A2, B, then an invalid id.
wxTreeItemId CLeftView::NextShown(const wxTreeItemId& item) const {
    if (ItemHasChildren(item) && IsExpanded(item)) {
        wxTreeItemIdValue cookie;
        if (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk()) return child;
    }
    for (wxTreeItemId at = item; at.IsOk(); at = GetItemParent(at))
        if (wxTreeItemId next = GetNextSibling(at); next.IsOk()) return next;
    return wxTreeItemId();
}

// The reverse of NextShown. In the same tree B leads back to A2, and A1, having no previous
// sibling, to its parent A. The topmost item gives an invalid id.
wxTreeItemId CLeftView::PrevShown(const wxTreeItemId& item) const {
    wxTreeItemId prev = GetPrevSibling(item);
    if (!prev.IsOk()) return GetItemParent(item);
    // The last item shown below the previous sibling.
    while (ItemHasChildren(prev) && IsExpanded(prev)) {
        wxTreeItemId last = GetLastChild(prev);
        if (!last.IsOk()) break;
        prev = last;
    }
    return prev;
}

wxTreeItemId CLeftView::PageFrom(const wxTreeItemId& item, bool down) const {
    wxRect line;
    const int height = item.IsOk() && GetBoundingRect(item, line) && line.height > 0 ? line.height : 16;
    // One line less than fits, so a line of the old page stays in view: 400 pixels with lines of
    // 20 give 19 steps. A very low window still moves by one. The height of 16 is used when the
    // item has no rectangle to measure.
    const int page = std::max(1, GetClientSize().y / height - 1);
    wxTreeItemId at = item;
    for (int i = 0; i < page; ++i) {
        const wxTreeItemId next = down ? NextShown(at) : PrevShown(at);
        // The walk ends at the first or last visible item, so a short page is cut rather than
        // refused. A hidden root is no place to stop, since the user could not see it.
        if (!next.IsOk() || (!down && next == GetRootItem() && HasFlag(wxTR_HIDE_ROOT))) break;
        at = next;
    }
    return at;
}

void CLeftView::OnChar(wxKeyEvent& event) {
    // The tree moves by a page as GTK's lists do; its own handling has no page keys.
    const int key = event.GetKeyCode();
    const bool page = key == WXK_PAGEUP || key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEUP || key == WXK_NUMPAD_PAGEDOWN;
    // The item with the focus comes first, the selection second. With neither, PageFrom would have
    // nothing to start from, so the key is passed on.
    const wxTreeItemId from = GetFocusedItem().IsOk() ? GetFocusedItem() : GetSelection();
    if (!page || event.HasAnyModifiers() || !from.IsOk()) {
        event.Skip();
        return;
    }
    const wxTreeItemId to = PageFrom(from, key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEDOWN);
    if (to != from) {
        // Selecting is enough to show the content: the call OnKeyDown put off finds the changed
        // selection and follows it.
        SelectItem(to);
        EnsureVisible(to);
    }
}

void CLeftView::OnMouseDown(wxMouseEvent& event) {
    // Skipping leaves the rest, such as the expand buttons, to the tree itself.
    if (!OnLButtonDown(event.GetPosition())) event.Skip();
}

bool CLeftView::OnLButtonDown(const wxPoint& point) {
    int flags = 0;
    m_hClickedItem = wxTreeItemId();
    const wxTreeItemId item = HitTest(point, flags);
    m_hClickedItem = item;
    // A press on empty space clears the selection.
    if (item.IsOk())
        SelectItem(item);
    else
        UnselectAll();

    const bool idle = TheApp().m_bIdle != 0;
    // The tree's own handling, which would take the focus, does not run for a click handled here: the keys go
    // to the tree after a click all the same.
    if (item.IsOk() && (flags & (wxTREE_HITTEST_ONITEMSTATEICON | wxTREE_HITTEST_ONITEMLABEL))) SetFocus();
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON)) {
        // During a run the click counts as handled, but the box does not change.
        if (idle) OnCheckBoxClick(item);
        return true;
    }
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMLABEL)) {
        // Unlike a key move, a label click during a run is not kept for later; it just moves the
        // selection.
        if (idle) OnLabelClick(item);
        return true;
    }
    return false;
}

void CLeftView::OnCheckBoxClick(const wxTreeItemId& item) { m_model.ToggleCheck(item.GetID()); }

// Keeps the highlight on one item: the previous one loses it first, unless it is the same item.
// m_hDropItem then also tells OnRunEnded what is already shown.
void CLeftView::MarkItem(const wxTreeItemId& item) {
    SelectItem(item);
    if (m_hDropItem.IsOk() && m_hDropItem != item) SetItemDropHighlight(m_hDropItem, false);
    SetItemDropHighlight(item, true);
    m_hDropItem = item;
}

void CLeftView::ShowWelcome() {
    if (m_pListView) m_pListView->SetViewMode(2);
}

// Leaves both lists without rows and columns, so the next table's columns can be inserted from
// position 0.
void CLeftView::OpenTableViews() {
    if (m_pListView) m_pListView->SetViewMode(1);
    if (m_host && m_host->showDataView) m_host->showDataView();
    CMyListCtrl* list = m_pListView ? m_pListView->m_pListCtrl : nullptr;
    if (list) {
        list->SetImageList(&m_imlRecordList, wxIMAGE_LIST_SMALL);
        list->DeleteAllRows();
        list->DeleteAllColumns();
    }
    if (m_host && m_host->dataViewList) {
        if (wxListCtrl* dv = m_host->dataViewList()) {
            dv->DeleteAllItems();
            dv->DeleteAllColumns();
        }
    }
}

void CLeftView::OnLabelClick(const wxTreeItemId& item) {
    CVelquorApp& app = TheApp();
    MarkItem(item);
    // The plan decides everything that follows, and its cases are tested in order: idle, welcome,
    // nothing to open, a notice, and last a table to browse. The item has been marked by then,
    // whichever case applies.
    const TableClickPlan plan = PlanLabelClick(app, m_adapter, item.GetID());

    if (plan.showIdle) {
        if (m_host && m_host->updateRecordCount) m_host->updateRecordCount();
        ShowWelcome();
        return;
    }
    if (plan.showWelcome) {
        ShowWelcome();
        return;
    }
    if (!plan.openViews) return;
    OpenTableViews();
    // A table with a notice leaves the views open but empty, and no browse starts. The host shows
    // the text if it can; otherwise a message box does.
    if (!plan.notice.empty()) {
        if (m_host && m_host->updateRecordCount) m_host->updateRecordCount();
        if (m_host && m_host->showNotice) {
            m_host->showNotice(plan.notice);
        } else {
            wxMessageDialog box(this, W(plan.notice), W(AppTitle()), wxOK | wxICON_INFORMATION);
            box.ShowModal();
        }
        return;
    }
    if (m_host && m_host->dataViewList) {
        if (wxListCtrl* dv = m_host->dataViewList()) {
            // A CMyLogList has its own column fitting, so it gets the base width of 100. Any other
            // list gets the larger of 100 and its header's width: 80 becomes 100, 140 stays.
            auto* fitted = dynamic_cast<CMyLogList*>(dv);
            long position = 0;
            for (const std::string& name : plan.dataViewNames) {
                if (name.empty()) {
                } else if (fitted) {
                    fitted->m_fit.InsertColumn(position, W(name), 100);
                } else {
                    dv->InsertColumn(position, W(name), wxLIST_FORMAT_LEFT,
                                     std::max(100, ColumnFit::HeaderWidth(*dv, W(name))));
                }
                ++position;
            }
        }
    }
    if (CMyListCtrl* list = m_pListView ? m_pListView->m_pListCtrl : nullptr) {
        list->SetColumnsFromLayout(plan.columnLayout);
        list->ShowSortIndicator(0, true);
    }
    // Comes last, when both views have been emptied and given the new table's columns. The target
    // may be null when there is no host.
    StartTableBrowse(app, plan, Notify());
}

std::intptr_t CLeftView::OnBuildLogTree(std::uintptr_t, std::intptr_t) {
    // Stops repainting while the items are added. Each Freeze needs its Thaw, so a return put
    // between the two would leave the tree frozen.
    Freeze();
    const std::intptr_t r = m_model.BuildLogTree(TheApp());
    Thaw();
    return r;
}

std::intptr_t CLeftView::OnCollectCheckedTables(std::uintptr_t, std::intptr_t kind) {
    return m_model.CollectCheckedTables(TheApp(), static_cast<int>(kind));
}

std::intptr_t CLeftView::OnSelectTableItem(std::uintptr_t, std::intptr_t index) {
    // Tested before the cast, which would turn -1 into a huge index.
    if (index < 0) return 0;
    return m_model.SelectTableItem(TheApp(), static_cast<std::size_t>(index));
}

}  // namespace velquor

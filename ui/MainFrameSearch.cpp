// The main window's side of the tree search: what the search bar's messages do to the tree, the bar's buttons
// and the history of hits.
#include <algorithm>

#include "app/Dialogs.h"
#include "app/VelquorApp.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/SearchBar.h"
#include "ui/TreeSearch.h"

namespace velquor {

namespace {
constexpr const char* kFind = "Find";
constexpr const char* kFindNext = "Find Next";
constexpr const char* kNoMatch = "\n\nSearch completed. No matching record found.";
constexpr const char* kNoMoreMatch = "\n\nSearch completed. No more matching record found.";
constexpr const char* kSearchCompleted = "Search Completed";
}  // namespace

// An item id that is not valid is ignored, so callers may pass the root of an empty tree.
void CMainFrame::MarkSearchItem(const wxTreeItemId& item) {
    if (item.IsOk()) m_pLeftView->MarkItem(item);
}

void CMainFrame::ShowSearchMessage(const char* text) {
    CVelquorApp& app = TheApp();
    app.m_dlgMessage.m_strCaption = kSearchCompleted;
    app.m_dlgMessage.DoModal(text);
}

// The hit list can hold the same item several times, so every copy is removed. An id left behind
// would point at a deleted item the next time "<" or a failed search marks it.
void CMainFrame::OnTreeItemDeleted(const wxTreeItemId& item) {
    // A tree item that goes takes its place in the search with it.
    m_arrSearchHits.erase(std::remove(m_arrSearchHits.begin(), m_arrSearchHits.end(), item), m_arrSearchHits.end());
    if (m_hSearchItem == item) m_hSearchItem = wxTreeItemId();
    if (m_hLastHit == item) m_hLastHit = wxTreeItemId();
}

// Empty text only disables Find and leaves the anchor alone. In both cases the history is cleared,
// since its hits belong to the former text, and the bar returns to its Find state.
std::intptr_t CMainFrame::OnSearchTextChanged(std::uintptr_t, std::intptr_t) {
    CSearch& bar = *m_wndSearch;
    bar.m_btnFind->SetLabel(kFind);
    if (bar.m_editText->GetValue().empty()) {
        bar.m_btnFind->Enable(false);
    } else {
        // A new text searches from the top of the tree.
        m_hSearchItem = m_pLeftView->GetRootItem();
        MarkSearchItem(m_hSearchItem);
        bar.m_btnFind->Enable(true);
    }
    m_arrSearchHits.clear();
    bar.ShowFind(true);
    return 0;
}

// SearchTree moves the anchor onto a hit, so the m_hSearchItem pushed after a success is the hit
// itself. Say A and B are found in turn: the list is [A], then [A, B]. A further search that fails
// leaves the anchor on B and makes it [A, B, B].
std::intptr_t CMainFrame::OnSearchFind(std::uintptr_t w, std::intptr_t) {
    CVelquorApp& app = TheApp();
    CSearch& bar = *m_wndSearch;
    app.m_bSearchActive = 1;
    const wxString text = bar.m_editText->GetValue();
    bar.ShowFind(false);
    bar.m_btnBack->Enable(true);
    bar.m_btnForward->Enable(true);
    if (w == 1) Refresh();
    if (!text.empty()) bar.m_btnFind->SetLabel(kFindNext);
    m_bMatchCase = bar.m_chkMatchCase->GetValue();
    m_bWholeWord = bar.m_chkWholeWord->GetValue();

    m_hLastHit = SearchTree(text, m_bMatchCase, app.m_bSearchForward != 0, m_bWholeWord);
    if (m_hLastHit.IsOk()) {
        // A hit on the root counts as found but is neither marked nor put in the history.
        if (m_hLastHit != m_pLeftView->GetRootItem()) {
            MarkSearchItem(m_hLastHit);
            m_arrSearchHits.push_back(m_hSearchItem);
        }
        return 0;
    }
    // This must be tested before the anchor is pushed below. Afterwards the list would hold an
    // entry, and a first search without a match would be reported as "no more".
    if (!m_arrSearchHits.empty()) {
        bar.m_btnForward->Enable(false);
        ShowSearchMessage(kNoMoreMatch);
    } else {
        bar.m_btnForward->Enable(false);
        bar.m_btnBack->Enable(false);
        ShowSearchMessage(kNoMatch);
    }
    app.m_bSearchForward = 1;
    // The search stays where it was: the anchor is selected again (and listed once more).
    if (m_hSearchItem.IsOk()) {
        MarkSearchItem(m_hSearchItem);
        m_arrSearchHits.push_back(m_hSearchItem);
    }
    return 0;
}

// The entry before the last is marked, then the last is dropped: from [A, B] it marks A and leaves
// [A]. Reaching one entry disables "<" and shows the message. With one entry at the start nothing
// is marked, and with none nothing happens.
std::intptr_t CMainFrame::OnSearchBack(std::uintptr_t, std::intptr_t) {
    CSearch& bar = *m_wndSearch;
    const std::size_t n = m_arrSearchHits.size();
    if (n > 1) {
        MarkSearchItem(m_arrSearchHits[n - 2]);
        m_arrSearchHits.pop_back();
        bar.m_btnForward->Enable(true);
    }
    if (m_arrSearchHits.size() == 1) {
        bar.m_btnBack->Enable(false);
        ShowSearchMessage(kNoMoreMatch);
    }
    return 0;
}

// The anchor changes only on a hit. OnSearchFind depends on this to return to the former place
// after a failed search.
wxTreeItemId CMainFrame::SearchTree(const wxString& text, bool matchCase, bool forward, bool wholeWord) {
    const wxTreeItemId hit = FindTreeItem(*m_pLeftView, text, matchCase, forward, wholeWord);
    if (hit.IsOk()) m_hSearchItem = hit;
    return hit;
}

}  // namespace velquor

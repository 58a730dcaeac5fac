#include "ui/TreeSearch.h"

#include <locale.h>
#include <wctype.h>

namespace velquor {

namespace {

// Lower case by the Unicode tables, whatever the user's locale: the same tree text is found the same way on
// every machine.
wxString LowerText(const wxString& text) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    wxString out;
    out.reserve(text.length());
    for (wxUniChar c : text) {
        const wint_t w = static_cast<wint_t>(c.GetValue());
        out += wxUniChar(static_cast<wxUniChar::value_type>(utf8 ? towlower_l(w, utf8) : towlower(w)));
    }
    return out;
}

bool IsWordChar(wxUniChar c) {
    const wxUniChar::value_type v = c.GetValue();
    return (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9') || v == '_';
}

// From an item that has no further sibling in the walk's direction: the first ancestor's sibling in that
// direction, or nothing at the top of the tree.
wxTreeItemId Climb(const wxTreeCtrl& tree, wxTreeItemId item, bool forward) {
    for (wxTreeItemId parent = tree.GetItemParent(item); parent.IsOk(); parent = tree.GetItemParent(parent)) {
        const wxTreeItemId next = forward ? tree.GetNextSibling(parent) : tree.GetPrevSibling(parent);
        if (next.IsOk()) return next;
    }
    return wxTreeItemId();
}

wxTreeItemId FirstChild(const wxTreeCtrl& tree, const wxTreeItemId& item) {
    wxTreeItemIdValue cookie;
    return tree.GetFirstChild(item, cookie);
}

// The item after C in the walk: into its children first, else its sibling, else up.
wxTreeItemId Advance(const wxTreeCtrl& tree, const wxTreeItemId& c, bool forward) {
    if (tree.ItemHasChildren(c)) {
        if (wxTreeItemId child = FirstChild(tree, c); child.IsOk()) {
            if (forward) return child;
            const wxTreeItemId next = tree.GetNextSibling(child);
            return next.IsOk() ? next : child;
        }
    }
    const wxTreeItemId sibling = forward ? tree.GetNextSibling(c) : tree.GetPrevSibling(c);
    return sibling.IsOk() ? sibling : Climb(tree, c, forward);
}

}  // namespace

wxString SearchPattern(const wxString& text, bool matchCase) {
    wxString p = matchCase ? text : LowerText(text);
    while (!p.empty() && p.Last() == ' ') p.RemoveLast();
    return p;
}

bool ItemTextMatches(const wxString& itemText, const wxString& pattern, bool matchCase, bool wholeWord) {
    if (pattern.empty()) return false;
    const wxString x = matchCase ? itemText : LowerText(itemText);
    const size_t n = pattern.length();
    for (size_t f = x.find(pattern); f != wxString::npos; f = x.find(pattern, f + 1)) {
        if (!wholeWord) return true;
        // The characters beside this occurrence, in the whole text.
        const bool before = f > 0 && IsWordChar(x[f - 1]);
        const bool after = f + n < x.length() && IsWordChar(x[f + n]);
        if (!before && !after) return true;
    }
    return false;
}

wxTreeItemId FindTreeItem(const wxTreeCtrl& tree, const wxString& text, bool matchCase, bool forward, bool wholeWord) {
    const wxString pattern = SearchPattern(text, matchCase);
    const wxTreeItemId root = tree.GetRootItem();
    if (pattern.empty() || !root.IsOk()) return wxTreeItemId();

    // Where the walk starts (S) and its first candidate (C).
    wxTreeItemId s = tree.GetSelection();
    wxTreeItemId c;
    if (!s.IsOk() || s == root) {
        s = root;
        // The item shown just after the root; nothing is shown before it.
        if (forward && tree.IsExpanded(root)) c = FirstChild(tree, root);
    } else if (tree.ItemHasChildren(s) && FirstChild(tree, s).IsOk()) {
        const wxTreeItemId child = FirstChild(tree, s);
        c = forward ? child : Climb(tree, child, false);
    } else {
        c = forward ? tree.GetNextSibling(s) : tree.GetPrevSibling(s);
        if (!c.IsOk()) c = Climb(tree, s, forward);
    }
    // Every item is visited once at most: the walk is bounded by the tree's size.
    for (size_t steps = 0, limit = tree.GetCount() + 1; c.IsOk() && c != s && steps < limit; ++steps) {
        if (ItemTextMatches(tree.GetItemText(c), pattern, matchCase, wholeWord)) return c;
        c = Advance(tree, c, forward);
    }
    return wxTreeItemId();
}

}  // namespace velquor

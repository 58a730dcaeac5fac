// The search of the log tree's item texts (databases, tables, folders, columns with their types) that the
// search bar asks for: the match of one item text, and the walk from the selected item to the next hit.
#pragma once
#include <wx/string.h>
#include <wx/treectrl.h>

namespace velquor {

// The search text as it is looked for: lower case (by the Unicode tables) unless the case must match, trailing blanks removed
// (leading blanks stay).
wxString SearchPattern(const wxString& text, bool matchCase);

// Whether the item text holds the pattern (already made by SearchPattern). With whole word, an occurrence
// counts only when the characters beside it in the text are not ASCII letters, digits or "_".
bool ItemTextMatches(const wxString& itemText, const wxString& pattern, bool matchCase, bool wholeWord);

// The next item after the selected one (forward) or before it (backward) whose text matches; the selected item
// itself is never tested, and there is no wrap-around. With no selection, or the root selected, the walk starts
// after the root. An empty pattern finds nothing.
wxTreeItemId FindTreeItem(const wxTreeCtrl& tree, const wxString& text, bool matchCase, bool forward, bool wholeWord);

}  // namespace velquor

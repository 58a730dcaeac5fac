// The search bar beside the ribbon: edit 1001, "Match case" 1002, "Match whole word" 1003, "Find" 1004,
// "<" 1008 and ">" 1015. Its controls stay disabled until a log tree exists; the search itself belongs to the
// tree search work.
#pragma once
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

namespace velquor {

class MyMFCButton;

class CSearch : public wxPanel {
public:
    explicit CSearch(wxWindow* parent);

    // Unchecks both boxes, empties the edit, gives Find its text; Find is disabled, and the edit and the two
    // boxes are enabled or disabled by `enableInputs`.
    void Reset(const wxString& findText, bool enableInputs);

    wxTextCtrl* m_editText = nullptr;
    wxCheckBox* m_chkMatchCase = nullptr;
    wxCheckBox* m_chkWholeWord = nullptr;
    MyMFCButton* m_btnFind = nullptr;
    MyMFCButton* m_btnBack = nullptr;
    MyMFCButton* m_btnForward = nullptr;
};

}  // namespace velquor

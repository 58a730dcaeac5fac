// The search bar beside the ribbon: edit 1001, "Match case" 1002, "Match whole word" 1003, "Find" 1004,
// "<" 1008 and ">" 1015. It does not search itself: it tells the main window what the user did (the search
// messages), and the main window reads the text and the options from its controls, searches the tree and sets
// its buttons. Its controls stay disabled until a log tree exists.
#pragma once
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <functional>

#include "ui/Controls.h"

namespace velquor {

class CSearch : public wxPanel {
public:
    // Where the bar's messages go (message, wParam); the handler has run when the call returns.
    using Sender = std::function<void(std::uint32_t, std::uintptr_t)>;

    explicit CSearch(wxWindow* parent);
    void SetSender(Sender sender) { m_fnSend = std::move(sender); }

    // Unchecks both boxes, empties the edit (which the main window hears as a change of the text), gives Find
    // its text and shows it in place of "<" and ">"; Find is disabled, and the edit and the two boxes are
    // enabled or disabled by `enableInputs`.
    void Reset(const wxString& findText, bool enableInputs);

    // The buttons' and the edit's handlers, also called directly.
    void OnBnClickedFind();
    void OnBnClickedBack();
    void OnBnClickedNext();
    void OnEnChangeSearchText();
    // Find, or the pair "<" ">", in the one place they share.
    void ShowFind(bool find);

    wxTextCtrl* m_editText = nullptr;
    wxCheckBox* m_chkMatchCase = nullptr;
    wxCheckBox* m_chkWholeWord = nullptr;
    MyMFCButton* m_btnFind = nullptr;
    MyMFCButton* m_btnBack = nullptr;
    MyMFCButton* m_btnForward = nullptr;
    CMyToolTipCtrl m_toolTip;

private:
    void Send(std::uint32_t msg, std::uintptr_t wParam);
    void OnEditKey(wxKeyEvent& e);
    Sender m_fnSend;
};

}  // namespace velquor

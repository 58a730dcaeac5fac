// The modal "Query Detail" dialog of a record-list entry: its type, name, time and table on four label lines
// and the whole statement in a read-only box. The texts come from the application's CQueryDetails, which the
// record list fills before each showing; the log kind being viewed decides which lines are filled.
#pragma once
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/SkinnedDialog.h"

namespace velquor {

class CQueryDetails;
class MyMFCButton;

class CQueryDetailsDlg : public CSkinnedDialog {
public:
    // Fills the dialog from the texts; the label lines it fills are written back, prefixed, into them.
    CQueryDetailsDlg(wxWindow* parent, CQueryDetails& texts);
    // 1 after OK or Enter, 2 after Esc.
    int DoModal();

    wxStaticText* m_txtType = nullptr;   // "Transaction Type :"
    wxStaticText* m_txtName = nullptr;   // "Transaction Name :"
    wxStaticText* m_txtTime = nullptr;   // "Transaction Time  :"
    wxStaticText* m_txtTable = nullptr;  // "Table Name          :"
    wxTextCtrl* m_editQuery = nullptr;
    MyMFCButton* m_btnOK = nullptr;

private:
    void OnCharHook(wxKeyEvent& e);
};

// Installs the dialog-service runner of CQueryDetails.
void RegisterQueryDetailsRunner();

}  // namespace velquor

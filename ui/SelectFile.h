// The dialog "Select Data Folder": the user picks the MySQL data folder to analyse. A folder is accepted only
// when its ib_logfile0 opens for reading; "Analyze" then writes the chosen paths into the application object,
// has the main window empty its views and ends the dialog with 1. Cancel ends it with 2.
#pragma once
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "platform/DiskObject.h"
#include "ui/Controls.h"
#include "ui/SkinnedDialog.h"

namespace velquor {

class CSelectFile : public CSkinnedDialog {
public:
    explicit CSelectFile(wxWindow* parent = nullptr);
    int DoModal();

    void OnBnClickedBrowse();
    void OnOK();

    std::string m_strLogPath;       // ib_logfile0 of the accepted folder
    std::string m_strSelectedPath;  // the same path, for the selected-file fields
    std::string m_strFolder;        // the accepted folder, ending in "/"
    MyMFCButton* m_btnCancel = nullptr;
    MyMFCButton* m_btnBrowse = nullptr;
    CMyMFCColorButton* m_btnAnalyze = nullptr;
    CDiskObject m_diskObject;
    CMyToolTipCtrl m_toolTip;
    wxStaticText* m_staticPrompt = nullptr;
    wxTextCtrl* m_editFolder = nullptr;
};

}  // namespace velquor

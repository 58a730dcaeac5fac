// The log-selection dialogs "Log Detail" that the scan run asks for: the counts of the logs the discovery
// found, the kinds to analyse, and for a kind of which nothing was found a general query log or a binary-log
// index picked by hand. The 8.0 variant has no redo choice. The result goes into the application object: the
// three scan flags, the lists of picked logs, their folders, names and tree labels.
#pragma once
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/DiskObject.h"
#include "ui/Controls.h"
#include "ui/SkinnedDialog.h"

namespace velquor {

class CLogDetailDlg : public CSkinnedDialog {
public:
    CLogDetailDlg(wxWindow* parent, bool ver8);
    // 1 after "Start ", 2 after "Cancel" or Esc.
    int DoModal();
    bool IsVer8() const { return m_bVer8; }

    void OnBnClickedStart();
    void OnBnClickedSelectGeneralLog();
    void OnBnClickedSelectBinlogIndex();
    // "Start " is available unless every kind is unticked and nothing was picked by hand.
    void UpdateStartButton();

    // The count texts (": N", the template's ": 0" when nothing was found).
    wxString RedoCountText() const;
    wxString BinaryCountText() const;
    wxString GeneralCountText() const;
    // The logs found but not read, one "name: why" a line; empty (and hidden) when there are none.
    wxString SkippedText() const;

    CMyMFCColorButton* m_btnStart = nullptr;
    MyMFCButton* m_btnCancel = nullptr;
    MyMFCButton* m_btnSelectGeneral = nullptr;
    MyMFCButton* m_btnSelectBinlog = nullptr;
    wxCheckBox* m_chkRedo = nullptr;  // null in the 8.0 variant
    wxCheckBox* m_chkBinary = nullptr;
    wxCheckBox* m_chkGeneral = nullptr;
    wxTextCtrl* m_editGeneral = nullptr;
    wxTextCtrl* m_editBinlog = nullptr;
    wxStaticText* m_txtRedoCount = nullptr;  // null in the 8.0 variant
    wxStaticText* m_txtBinaryCount = nullptr;
    wxStaticText* m_txtGeneralCount = nullptr;
    wxStaticText* m_txtSkipped = nullptr;

private:
    void ShowSkipped();
    wxString m_strSkipped;  // as shown, before the label is wrapped to the dialog's width
    bool m_bVer8;
    CDiskObject m_diskObject;
};

// Installs the dialog-service runners of CLogDetail and LogDetailVer8.
void RegisterLogDetailRunners();

}  // namespace velquor

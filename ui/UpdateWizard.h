// The "Update Wizard": the check's result, the upgrade and what's-new pages, the start-up check switch, and
// the download of the installer with its progress. Two pages in one window, switched by showing and hiding.
#pragma once
#include <wx/timer.h>

#include <string>

#include "ui/DialogFontScaler.h"
#include "ui/SkinnedDialog.h"

class wxCheckBox;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

namespace velquor {

class MyMFCButton;

class CUpdateNewWizard : public CSkinnedDialog {
public:
    explicit CUpdateNewWizard(wxWindow* parent = nullptr);
    ~CUpdateNewWizard() override;

    // Opens the wizard (the busy flag set, the check box from m_strCheckUpdate, step 1 run) and waits.
    int DoModal();

    void OnBnClickedOk();      // the step machine; also an Enter / IDOK
    void OnBnClickedCancel();  // the cancel flag, then the end
    void OnStnClickedUpgradePage();
    void OnStnClickedWhatsNew();
    void OnBnClickedCheckUpdate();

    int Step() const { return m_nStep; }
    wxString ResultText() const;
    bool OnDownloadPage() const;

    // Used by the download's relay on the UI thread.
    void SetControlText(int controlId, const wxString& text);
    void SetProgressRange(unsigned upper);
    void SetProgressPos(unsigned pos);
    void StepProgress();

    std::string m_strCheckUpdate;

private:
    void ShowResultPage(bool show);
    void ShowDownloadPage(bool show);
    void AdvanceStep();
    void OnCancel() override;
    void OnTimer(wxTimerEvent&);
    void MakeLink(wxStaticText* link, void (CUpdateNewWizard::*handler)());

    CDialogFontScaler m_fontScaler;  // made and destroyed with the wizard; the wizard keeps its own layout
    int m_nStep = 1;
    int m_nStepSize = 4096;
    wxTimer m_timer;
    wxString m_strText;
    MyMFCButton* m_btnNext = nullptr;
    MyMFCButton* m_btnCancel = nullptr;
    wxStaticText* m_stcProductName = nullptr;
    wxTextCtrl* m_editResult = nullptr;
    wxStaticText* m_lnkUpgrade = nullptr;
    wxStaticText* m_lnkWhatsNew = nullptr;
    wxCheckBox* m_chkCheckUpdate = nullptr;
    wxStaticText* m_stcDownloading = nullptr;
    wxStaticText* m_stcPleaseWait = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_stcTimeLabel = nullptr;
    wxStaticText* m_stcProgressText = nullptr;
    wxStaticText* m_stcDownloadState = nullptr;
};

}  // namespace velquor

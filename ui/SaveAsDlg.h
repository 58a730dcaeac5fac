// The save options window (dialog 339, "Save"): where and how the ticked tables are saved. The save run's worker
// asks for it through the dialog service (CSaveAsDlg in app/Dialogs.h); the runner that RegisterSaveAsDialog()
// installs shows this window modally on the UI thread, lets it write the user's choices into the application
// object, and hands the login back through the proxy. Its rules live in SaveAsDlgModel; this window only shows
// that state and feeds it the user's clicks and texts.
#pragma once
#include <wx/dialog.h>

#include <ctime>
#include <map>

#include "ui/SaveAsDlgModel.h"

class wxDatePickerCtrl;

class wxStaticText;

namespace velquor {

class CSaveAsDlg;

class CSaveAsDlgWindow : public wxDialog {
public:
    // The runtime name of the window, by which it can be found among the top-level windows.
    static constexpr const char* kWindowName = "CSaveAsDlg";

    explicit CSaveAsDlgWindow(wxWindow* parent);

    SaveAsDlgModel& Model() { return m_model; }
    // The control with the model's id (OK and Cancel as IDC_OK and IDC_CANCEL).
    wxWindow* ControlOf(int modelId) const;
    // The wx id of a model id (OK and Cancel are wx's own).
    static int WxId(int modelId);

    // The answer of OK and the login exactly as typed, for the worker.
    void GetLogin(CSaveAsDlg& proxy) const;

private:
    void BuildControls();
    void ReadControls();  // the edits' texts and the pickers' dates into the model
    void ShowState();     // the model's state onto the controls
    void OnClick(wxCommandEvent& event);
    void OnText(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    SaveAsDlgModel m_model;
    SaveAnswer m_answer;                  // what OK answered
    std::map<int, wxWindow*> m_controls;  // by model id
    wxDatePickerCtrl* m_dtpFrom = nullptr;
    wxDatePickerCtrl* m_dtpTo = nullptr;
    wxStaticText* m_okReason = nullptr;  // what OK waits for, beside the buttons
    std::map<int, bool> m_lastShown;
};

// Installs the window as the runner of the save options in the UI's dialog service. The main frame's start-up
// calls it once, after the dialog service is installed.
void RegisterSaveAsDialog();

}  // namespace velquor

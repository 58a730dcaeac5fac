// The program's message box and its notice and question dialogs, all in the skinned look. Each is built just
// before it is shown and answers as the old dialogs did: 1 (OK, Yes) or 2 (Cancel, No, Esc); the notice
// answers 336 for OK.
#pragma once
#include <wx/artprov.h>

#include <string>

#include "ui/SkinnedDialog.h"

namespace velquor {

class CMessageBoxBase : public CSkinnedDialog {
public:
    int DoModal();
    wxString Text() const;

protected:
    // Loads the template, puts the text beside the icon (wrapped to the text's width) and the caption.
    bool Build(wxWindow* parent, const char* templ, const wxString& text, const wxArtID& icon,
               const wxString* caption = nullptr);
    // What the dialog ends with for OK (1 unless a dialog says otherwise).
    virtual int OkResult() const { return 1; }
};

// The program's message box (UserMessage): "Error" as the caption, in any letter case, shows the error icon.
class CUserMessageDlg : public CMessageBoxBase {
public:
    CUserMessageDlg(wxWindow* parent, const std::string& text, const std::string& caption);
    bool ShowsErrorIcon() const { return m_bError; }

private:
    bool m_bError = false;
};

// The notice: CVelquorApp::m_strNotice beside the information icon; OK ends it with 336.
class CMessage : public CMessageBoxBase {
public:
    explicit CMessage(wxWindow* parent = nullptr);

private:
    int OkResult() const override { return 336; }
};

// The stop and exit question: the caller's caption and text; Yes 1, No 2 (the default).
class CStop : public CMessageBoxBase {
public:
    CStop(wxWindow* parent, const std::string& caption, const std::string& text);
};

// The refusal to close the program while a run is active.
class CExitApp : public CMessageBoxBase {
public:
    explicit CExitApp(wxWindow* parent = nullptr);
};

// The Save Log command's overwrite question: Yes 1, No 2.
class CFileExist : public CMessageBoxBase {
public:
    explicit CFileExist(wxWindow* parent = nullptr);
};

// Installs the dialog-service runners of the message box and the questions.
void RegisterMessageDialogRunners();

}  // namespace velquor

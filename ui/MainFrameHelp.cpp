// The main window's log, help, support, update and about commands.
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "app/VelquorApp.h"
#include "platform/Settings.h"
#include "platform/WorkFolder.h"
#include "ui/AboutDlg.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/ShellOpen.h"
#include "ui/UiCommon.h"
#include "update/AutoUpdater.h"
#include "ui/UpdateWizard.h"

namespace velquor {

namespace {
// Shown each time LogPathAllowed turns a chosen name down, after which the user is asked for
// another.
constexpr const char* kLogPathRefused = "Choose a file outside the analysed MySQL folders.";
// Clear Log writes this line and CanUseLogCommands compares the log with it, so both must keep
// using the one constant: with differing texts a freshly cleared log would count as content.
constexpr const char* kBannerLine = "Velquor v2.0..... Analyzes MySQL Server Logs.. Log Report";

// Nothing is ever written into the analysed folders, the log file no more than a save's files.
bool LogPathAllowed(const std::string& path) {
    const CVelquorApp& app = TheApp();
    const std::filesystem::path file(path);
    // A folder that is not set is an empty string and is skipped. For the others, the file and its
    // parent folder are both tested, and a single match refuses the path.
    for (const std::string* analysed :
         {&app.m_strDataFolder, &app.m_strRedoFolder, &app.m_strBinlogFolder, &app.m_strGeneralFolder})
        if (!analysed->empty() && (PathIsInside(file, *analysed) || PathIsInside(file.parent_path(), *analysed)))
            return false;
    return true;
}

}  // namespace

// ---- Clear Log and Save Log ----

bool CMainFrame::CanUseLogCommands() const {
    // The commands wait for m_bIdle to be exactly 1. After that they are refused only when there
    // is nothing to act on: a tree without items below its root and a log of just the banner. A
    // tree with items and a bare banner still allows them, and so does an empty tree with two log
    // lines.
    if (TheApp().m_bIdle != 1) return false;
    wxTreeItemId root = m_pLeftView ? m_pLeftView->GetRootItem() : wxTreeItemId();
    bool treeEmpty = !root.IsOk() || !m_pLeftView->ItemHasChildren(root);
    bool onlyBanner = m_wndOutput->LineCount() == 1 && U(m_wndOutput->Line(0)).IsSameAs(kBannerLine, false);
    return !(treeEmpty && onlyBanner);
}

// The app's shared m_strMessage is overwritten with the banner here, so a caller that still needs
// the former message must copy it first.
void CMainFrame::OnToolClearLog() {
    m_wndOutput->ClearLog();
    TheApp().m_strMessage = kBannerLine;
    m_wndOutput->AddLogLine(TheApp().m_strMessage, 0);
}

// Each pass of the loop takes one name through all checks. A refused folder or a declined
// overwrite asks again, while a cancelled dialog, a finished save or a failed save ends the
// command. An answer function in m_fnAskLogPath must therefore come to an accepted or empty name,
// or the loop does not end.
void CMainFrame::OnToolSaveLog() {
    auto ask = [this]() -> wxString {
        if (m_fnAskLogPath) return m_fnAskLogPath();
        // The dialog is opened without wxFD_OVERWRITE_PROMPT, because the name may still gain its
        // ".log" below. The overwrite question has to be about the final name.
        wxFileDialog dlg(this, "Save As", wxEmptyString, "Velquor.log", "All Files(*.log)|*.log",
                         wxFD_SAVE);
        return dlg.ShowModal() == wxID_OK ? dlg.GetPath() : wxString();
    };
    for (;;) {
        wxString path = ask();
        if (path.empty()) return;
        // The ending is compared without regard to case: "run.LOG" stays as it is, "run.txt"
        // becomes "run.txt.log". This comes before the folder and existence checks so that they
        // test the name really written.
        if (!path.Right(4).IsSameAs(".log", false)) path += ".log";
        if (!LogPathAllowed(S(path))) {
            CVelquorApp& app = TheApp();
            // The caption "Error" also chooses the picture: CUserMessageDlg shows the error icon
            // for it and the information icon for other captions.
            app.m_dlgMessage.m_strCaption = "Error";
            app.m_strMessage = kLogPathRefused;
            CUserMessageDlg box(this, app.m_strMessage, app.m_dlgMessage.m_strCaption);
            box.DoModal();
            continue;
        }
        if (wxFileName::Exists(path)) {
            CFileExist question(this);
            // Only kIdOk goes on to overwrite. Any other answer returns to the file dialog and
            // leaves the existing file alone.
            if (question.DoModal() != kIdOk) continue;
        }
        std::string error;
        if (!m_wndOutput->SaveLogFile(S(path), &error)) {
            CVelquorApp& app = TheApp();
            app.m_dlgMessage.m_strCaption = "Error";
            app.m_strMessage = "The log could not be saved to " + S(path) + ": " + error;
            CUserMessageDlg box(this, app.m_strMessage, app.m_dlgMessage.m_strCaption);
            box.DoModal();
        }
        return;
    }
}

// ---- Support, Knowledgebase, Help Topics ----

// Without settings of their own, Support and Knowledgebase open their parts of the help page.
void CMainFrame::OnHelpSubmit() { ShellOpen(InstallTarget(TheAutoUpdater().Store(), "SupTick", "help.html#support")); }

void CMainFrame::OnHelpKnowledgebase() {
    ShellOpen(InstallTarget(TheAutoUpdater().Store(), "KB", "help.html#knowledgebase"));
}

void CMainFrame::OnHelpHelp() {
    // The help page of the install folder, opened by the desktop's browser.
    ShellOpen(InstallTarget(TheAutoUpdater().Store(), nullptr, "help.html"));
}

void CMainFrame::OnAppAbout() {
    CAboutDlg about(this);
    about.DoModal();
}

// ---- Update ----

std::string CMainFrame::ReadCheckUpdateSetting(const std::string& keyPath) const {
    SettingsStore& s = TheAutoUpdater().Store();
    // The twin key is read only when the first key has no value at all. A value of 260 characters
    // or more is treated as missing: 259 are returned, 260 give an empty string, and the twin is
    // not tried for it.
    auto v = s.Get(keyPath, "CheckUpdate");
    if (!v) v = s.Get(kProductKeyTwin, "CheckUpdate");
    return v && v->size() < 260 ? *v : std::string();
}

// Runs quietly: unless an update in the accepted range is found, the user sees nothing from this
// method, not even when the connection fails. OnBtnUpdate reports those results instead.
void CMainFrame::StartupUpdateCheck() {
    CAutoUpdater& updater = TheAutoUpdater();
    m_strCheckUpdate = ReadCheckUpdateSetting(updater.GetProductKeyPath());
    if (!U(m_strCheckUpdate).IsSameAs("1", false)) return;
    CVelquorApp& app = TheApp();
    app.m_nUpdateKind = updater.CheckForUpdate(updater.UpdateBaseAddress());
    // This range test relies on the order of the kUpdate constants, so a new kind placed between
    // the two ends would open the wizard too. CallAfter leaves the wizard to the event loop, so
    // its modal loop does not run inside this call.
    if (app.m_nUpdateKind >= kUpdateMinor && app.m_nUpdateKind <= kUpdateMinorWithSecondLine)
        CallAfter([this] { OnStartUpdateSetup(0, 0); });
}

void CMainFrame::OnBtnUpdate() {
    CAutoUpdater& updater = TheAutoUpdater();
    CVelquorApp& app = TheApp();
    // The setting does not decide whether this check runs, since the user asked for it. It is read
    // afresh only to be handed to the wizard.
    m_strCheckUpdate = ReadCheckUpdateSetting(updater.GetProductKeyPath());
    app.m_nUpdateKind = updater.CheckForUpdate(updater.UpdateBaseAddress());
    switch (app.m_nUpdateKind) {
    case kUpdateMinor:
    case kUpdateMajor:
    case kUpdateMinorWithSecondLine:
    case kUpdateUpToDate: {
        CUpdateNewWizard wizard(this);
        wizard.m_strCheckUpdate = m_strCheckUpdate;
        wizard.DoModal();
        // A 0 here after the wizard closes leads on to the installer step. RunDownloadedInstaller
        // sets the flag back to 1, so the next wizard does not repeat that step for the same file
        // unless the flag becomes 0 again.
        if (app.m_bUpdateBusy == 0) RunDownloadedInstaller();
        return;
    }
    case kUpdateNoConnection:
        app.m_dlgMessage.m_strCaption = "Internet Connection Fail";
        app.m_strMessage = "\nConnection to server could not be established. Please try later.";
        break;
    default:
        app.m_dlgMessage.m_strCaption = "Already Updated";
        app.m_strMessage = "\nApplication has all latest updates.";
        break;
    }
    CUserMessageDlg box(this, app.m_strMessage, app.m_dlgMessage.m_strCaption);
    box.DoModal();
}

// Reached through CallAfter from StartupUpdateCheck, which has already filled m_strCheckUpdate.
// The cancel flag is cleared before the wizard opens, so a cancel left from an earlier run does
// not carry over.
std::intptr_t CMainFrame::OnStartUpdateSetup(std::uintptr_t, std::intptr_t) {
    CVelquorApp& app = TheApp();
    CUpdateNewWizard wizard(this);
    wizard.m_strCheckUpdate = m_strCheckUpdate;
    app.m_bUpdateCancel = 0;
    wizard.DoModal();
    if (app.m_bUpdateBusy == 0) RunDownloadedInstaller();
    return 0;
}

void CMainFrame::RunDownloadedInstaller() {
    CVelquorApp& app = TheApp();
    CAutoUpdater& updater = TheAutoUpdater();
    // A copy, because m_strSetupPath is cleared below while the path is still needed for the
    // message and the file removal.
    std::string path = app.m_strSetupPath;
    // The installer is a Windows program: it is never run here. A file whose signature does not verify is
    // not kept either; one that verifies stays where the user is told.
    if (updater.VerifyInstaller(path)) {
        app.m_dlgMessage.m_strCaption = "Update wizard";
        app.m_strMessage = "The downloaded installer passed its signature check and is at:\n" + path +
                           "\n\nIt is a Windows installer and is not run here. Copy it elsewhere before closing "
                           "Velquor: the program's private folder is removed when it ends.";
    } else {
        std::error_code ec;
        // With an empty path, the second name would be just ".sig" in the current folder, so
        // nothing is deleted then.
        if (!path.empty()) {
            std::filesystem::remove(path, ec);
            std::filesystem::remove(path + ".sig", ec);
        }
        app.m_dlgMessage.m_strCaption = "Error";
        app.m_strMessage = "The downloaded installer did not pass its signature check and was removed.";
    }
    // The path and flag are reset before the box opens, because its modal loop handles further
    // events and these must not find the finished download still pending.
    app.m_strSetupPath.clear();
    app.m_bUpdateBusy = 1;
    CUserMessageDlg box(this, app.m_strMessage, app.m_dlgMessage.m_strCaption);
    box.DoModal();
}

}  // namespace velquor

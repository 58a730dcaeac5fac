#include "ui/SelectFile.h"

#include <wx/app.h>

#include "app/EngineDiscoveryPart.h"
#include "app/VelquorApp.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Pickers.h"
#include "ui/UiCommon.h"

namespace velquor {

namespace {
constexpr const char* kNoLogFile = "\n\nNo log file found.Select correct path.";
}  // namespace

CSelectFile::CSelectFile(wxWindow* parent) {
    LoadTemplate(parent, "IDD_SELECT_FILE");
    m_btnCancel = Ctrl<MyMFCButton>("wxID_CANCEL");
    m_btnBrowse = Ctrl<MyMFCButton>("IDC_BROWSE");
    m_btnAnalyze = Ctrl<CMyMFCColorButton>("wxID_OK");
    m_staticPrompt = Ctrl<wxStaticText>("IDC_PROMPT");
    m_editFolder = Ctrl<wxTextCtrl>("IDC_FOLDER");
    if (!m_btnCancel || !m_btnBrowse || !m_btnAnalyze || !m_staticPrompt || !m_editFolder) return;

    for (wxWindow* w : {static_cast<wxWindow*>(m_btnCancel), static_cast<wxWindow*>(m_btnBrowse),
                        static_cast<wxWindow*>(m_btnAnalyze), static_cast<wxWindow*>(m_staticPrompt),
                        static_cast<wxWindow*>(m_editFolder)})
        w->SetFont(UiFont());
    m_toolTip.Create(this, 0);
    // The edit box only shows the folder; "Analyze" waits for an accepted pick.
    m_editFolder->Enable(false);
    m_btnBrowse->Enable(true);
    m_btnAnalyze->Enable(false);
    SetDefaultButton(m_btnAnalyze);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedBrowse(); }, m_btnBrowse->GetId());
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
}

int CSelectFile::DoModal() { return ShowModal() == wxID_OK ? kIdOk : kIdCancel; }

void CSelectFile::OnBnClickedBrowse() {
    CVelquorApp& app = TheApp();
    app.m_strDataFolder.clear();
    app.m_bDataDirSelected = 0;

    PickRequest request;
    request.title = "Select a Folder";
    std::optional<wxString> picked = PickFolder(this, request);
    if (!picked) {
        m_btnBrowse->Enable(true);
        m_btnAnalyze->Enable(false);
        return;
    }

    std::string path = S(*picked);
    app.m_strRedoLog0Path.clear();
    app.m_bDataDirSelected = 1;
    app.m_strDataFolder = path;
    app.m_strChosenFolder = path;
    app.m_strFolderCopy = app.m_strDataFolder;
    m_editFolder->ChangeValue(*picked);
    m_toolTip.AddTool(m_editFolder, *picked);

    // One separator between the folder and its files, also for a folder that already ends in one (the root).
    if (app.m_strDataFolder.empty() || app.m_strDataFolder.back() != '/') app.m_strDataFolder += "/";
    app.m_strRedoLog0Path = app.m_strDataFolder + "ib_logfile0";
    app.m_strIbdataPath = app.m_strDataFolder + "ibdata1";

    // Any log the program reads makes the folder one to analyse: a MySQL 8.0.30+ folder keeps its redo log
    // in #innodb_redo/ but still has its binary and general logs.
    if (EngineDiscoveryPart::FolderHoldsLogs(app.m_strDataFolder)) {
        m_strFolder = app.m_strDataFolder;
        m_strLogPath = m_strSelectedPath = app.m_strRedoLog0Path;
        m_btnAnalyze->Enable(true);
        return;
    }
    // What stood in the way, when something did: an unreadable folder, logs that cannot be read.
    const std::string why = EngineDiscoveryPart::WhyNoLogs(app.m_strDataFolder);
    app.m_strNotice = why.empty() ? std::string(kNoLogFile) : std::string(kNoLogFile) + "\n\n" + why;
    CMessage notice(this);
    notice.DoModal();
    m_btnAnalyze->Enable(false);
    app.m_strDataFolder.clear();
    m_editFolder->ChangeValue(wxEmptyString);
}

void CSelectFile::OnOK() {
    if (!m_btnAnalyze || !m_btnAnalyze->IsEnabled()) return;  // only an accepted pick can be analysed
    CVelquorApp& app = TheApp();
    app.m_bDictRead = 0;
    app.m_bBinlogResults = 0;
    app.m_bTreeReset = 0;
    app.m_bTreeBinaryAdded = 0;
    app.m_bTreeRedoAdded = 0;
    app.m_bDataDirSelected = 1;
    app.m_strGeneralLog.clear();
    app.m_strDataDir = app.m_strChosenFolder;
    if (app.m_strDataDir.empty() || app.m_strDataDir.back() != '/') app.m_strDataDir += "/";
    app.m_strRedoFolder = m_strFolder;
    app.m_strLogFile = m_strLogPath;
    app.m_strSelectedFile = m_strSelectedPath;
    app.m_strBinlogFolder = m_strFolder;
    app.m_strGeneralFolder = m_strFolder;
    app.m_strSelectedPath = m_strSelectedPath;  // the chosen log's path: the tree's root shows it
    if (auto* frame = dynamic_cast<CMainFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr)) frame->ResetViews();
    if (IsModal()) EndModal(wxID_OK);
    else SetReturnCode(wxID_OK);
}

}  // namespace velquor

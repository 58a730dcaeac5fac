/*
 * Fills the log-selection dialog from the log lists in the application object and writes the
 * user's choice back there. The constructor sets boxes, counts and hand picks from those lists. A
 * hand pick replaces the list of its kind and sets its scan flag at once, while the boxes are read
 * only when Start is clicked. The handlers that change a choice finish with UpdateStartButton,
 * which decides whether Start is available. RegisterLogDetailRunners has to run before the dialog
 * service can show either variant.
 */
#include "ui/LogDetail.h"

#include <wx/filename.h>
#include <wx/sizer.h>

#include <algorithm>

#include "app/Dialogs.h"
#include "app/EngineDiscoveryPart.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "ui/MessageDialogs.h"
#include "ui/Pickers.h"
#include "ui/UiBridge.h"
#include "ui/UiCommon.h"

namespace velquor {

namespace {
constexpr const char* kStopped = "Process Stop By User ,Select File Again.";
constexpr const char* kNotAGeneralLog = "\n\nPlease select general log";
constexpr int kBinlogNumbers = 49;  // numbered binary logs .000001 to .000049

// The cast matches the %d of the format, which takes an int and not a size_t.
wxString Count(std::size_t n) { return U(Format(": %d", static_cast<int>(n))); }

// The folder of a picked file, ending in "/".
std::string FolderOf(const wxString& path) {
    // GetPath leaves out the closing slash except for the root: "/var/log/a.log" gives "/var/log"
    // and gets one added, "/a.log" gives "/" and keeps it. The empty test comes first because
    // back() needs a character.
    std::string folder = S(wxFileName(path).GetPath());
    if (folder.empty() || folder.back() != '/') folder += "/";
    return folder;
}
}  // namespace

CLogDetailDlg::CLogDetailDlg(wxWindow* parent, bool ver8) : m_bVer8(ver8) {
    // The controls come from the template, so it is loaded before the first Ctrl call.
    LoadTemplate(parent, ver8 ? "IDD_LOG_DETAIL_VER8" : "IDD_LOG_DETAIL");
    m_btnStart = Ctrl<CMyMFCColorButton>("IDC_START");
    m_btnCancel = Ctrl<MyMFCButton>("wxID_CANCEL");
    m_btnSelectGeneral = Ctrl<MyMFCButton>("IDC_SELECT_GENERAL");
    m_btnSelectBinlog = Ctrl<MyMFCButton>("IDC_SELECT_BINLOG");
    m_chkRedo = ver8 ? nullptr : Ctrl<wxCheckBox>("IDC_CHK_REDO");
    m_chkBinary = Ctrl<wxCheckBox>("IDC_CHK_BINARY");
    m_chkGeneral = Ctrl<wxCheckBox>("IDC_CHK_GENERAL");
    m_editGeneral = Ctrl<wxTextCtrl>("IDC_EDIT_GENERAL");
    m_editBinlog = Ctrl<wxTextCtrl>("IDC_EDIT_BINLOG");
    m_txtRedoCount = ver8 ? nullptr : Ctrl<wxStaticText>("IDC_REDO_COUNT");
    m_txtBinaryCount = Ctrl<wxStaticText>("IDC_BINARY_COUNT");
    m_txtGeneralCount = Ctrl<wxStaticText>("IDC_GENERAL_COUNT");
    m_txtSkipped = Ctrl<wxStaticText>("IDC_SKIPPED");
    // If a needed control is missing, the constructor stops here, before any handler is bound. The
    // two redo controls are demanded only outside the 8.0 variant, where they are null on purpose.
    if (!m_btnStart || !m_btnCancel || !m_btnSelectGeneral || !m_btnSelectBinlog || !m_chkBinary || !m_chkGeneral ||
        !m_editGeneral || !m_editBinlog || !m_txtBinaryCount || !m_txtGeneralCount || !m_txtSkipped ||
        (!ver8 && (!m_chkRedo || !m_txtRedoCount)))
        return;

    // Every kind starts unticked and disabled, and the hand picks disabled.
    for (wxCheckBox* box : {m_chkRedo, m_chkBinary, m_chkGeneral})
        if (box) {
            box->SetValue(false);
            box->Enable(false);
        }
    for (wxWindow* w : {static_cast<wxWindow*>(m_editGeneral), static_cast<wxWindow*>(m_editBinlog),
                        static_cast<wxWindow*>(m_btnSelectGeneral), static_cast<wxWindow*>(m_btnSelectBinlog)})
        w->Enable(false);

    // A kind that was found is ticked and cannot be picked by hand; one that was not cannot be ticked.
    CVelquorApp& app = TheApp();
    // In the 8.0 variant redo logs are passed over even if the list holds some, as there is no box
    // or count to show them.
    if (!ver8 && !app.m_arrRedoLogs.empty()) {
        m_txtRedoCount->SetLabel(Count(app.m_arrRedoLogs.size()));
        m_chkRedo->Enable(true);
        m_chkRedo->SetValue(true);
    }
    if (!app.m_arrBinaryLogs.empty()) {
        m_chkBinary->Enable(true);
        m_chkBinary->SetValue(true);
        m_txtBinaryCount->SetLabel(Count(app.m_arrBinaryLogs.size()));
    }
    if (!app.m_arrGeneralLogs.empty()) {
        m_chkGeneral->Enable(true);
        m_chkGeneral->SetValue(true);
        m_txtGeneralCount->SetLabel(Count(app.m_arrGeneralLogs.size()));
    }
    if (app.m_arrBinaryLogs.empty()) {
        m_editBinlog->Enable(true);
        m_btnSelectBinlog->Enable(true);
    }
    if (app.m_arrGeneralLogs.empty()) {
        m_editGeneral->Enable(true);
        m_btnSelectGeneral->Enable(true);
    }

    for (const char* heading : {"IDC_HEAD_ANALYZE", "IDC_HEAD_MANUAL"})
        if (auto* h = Ctrl<wxStaticText>(heading)) h->SetFont(UiFont().Bold());

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedStart(); }, m_btnStart->GetId());
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedSelectGeneralLog(); }, m_btnSelectGeneral->GetId());
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedSelectBinlogIndex(); }, m_btnSelectBinlog->GetId());
    // Bound without an id, this one handler serves all the boxes, since their events travel up to
    // the dialog.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        UpdateStartButton();
        e.Skip();
    });
    ShowSkipped();
    // Called by hand once, because SetValue above sends no check box event.
    UpdateStartButton();
}

void CLogDetailDlg::ShowSkipped() {
    const CVelquorApp& app = TheApp();
    std::string text;
    // The heading goes before the first line and a line break before each later one: for a and b
    // the text is "Not read:", a and b on three lines.
    for (const std::string& line : app.m_arrSkippedLogs) text += (text.empty() ? "Not read:\n" : "\n") + line;
    m_strSkipped = U(text);
    m_txtSkipped->SetLabel(m_strSkipped);
    m_txtSkipped->Show(!text.empty());
    // Wrap writes line breaks into the label itself, which is why SkippedText returns the stored
    // text instead of the label.
    if (!text.empty()) m_txtSkipped->Wrap(FromDIP(520));
    // Fits the dialog to the new text; this also runs after an index pick, when lines may have
    // been added.
    GetSizer()->SetSizeHints(this);
    Layout();
}

wxString CLogDetailDlg::SkippedText() const { return m_strSkipped; }

// Any end other than wxID_OK, Esc included, counts as Cancel.
int CLogDetailDlg::DoModal() { return ShowModal() == wxID_OK ? kIdOk : kIdCancel; }

wxString CLogDetailDlg::RedoCountText() const { return m_txtRedoCount ? m_txtRedoCount->GetLabel() : wxString(); }
wxString CLogDetailDlg::BinaryCountText() const { return m_txtBinaryCount->GetLabel(); }
wxString CLogDetailDlg::GeneralCountText() const { return m_txtGeneralCount->GetLabel(); }

// A filled edit field is enough on its own, even with all boxes unticked. The picks set the fields
// with ChangeValue, which sends no event, so they must call this themselves.
void CLogDetailDlg::UpdateStartButton() {
    if (!m_btnStart) return;
    bool anyTicked = (m_chkRedo && m_chkRedo->GetValue()) || m_chkBinary->GetValue() || m_chkGeneral->GetValue();
    bool anyPicked = !m_editGeneral->GetValue().empty() || !m_editBinlog->GetValue().empty();
    m_btnStart->Enable(anyTicked || anyPicked);
}

void CLogDetailDlg::OnBnClickedStart() {
    CVelquorApp& app = TheApp();
    // With a stop pending the scan flags stay as they are, but the dialog still ends with OK
    // below. The return value alone therefore does not tell a stop from a start.
    if (app.m_bStop) {
        app.m_dlgMessage.m_strCaption = "Process Aborted";
        app.m_dlgMessage.DoModal(kStopped);
    } else {
        // Redo has no hand pick, so its flag is simply overwritten; without the box, in the 8.0
        // variant, it becomes 0.
        app.m_bScanRedo = (m_chkRedo && m_chkRedo->GetValue()) ? 1 : 0;
        // A kind already chosen by a hand pick stays chosen.
        if (app.m_bScanBinary == 0) app.m_bScanBinary = m_chkBinary->GetValue() ? 1 : 0;
        if (app.m_bScanGeneral == 0) app.m_bScanGeneral = m_chkGeneral->GetValue() ? 1 : 0;
    }
    // EndModal is valid only inside a modal loop; otherwise the return code is just recorded.
    if (IsModal()) EndModal(wxID_OK);
    else SetReturnCode(wxID_OK);
}

void CLogDetailDlg::OnBnClickedSelectGeneralLog() {
    CVelquorApp& app = TheApp();
    PickRequest request;
    request.title = "Open";
    request.folder = U(app.m_strDataFolder);
    request.wildcard = "Log Files (*.log)|*.log";
    std::optional<wxString> picked = PickFile(this, request);
    if (!picked) return;

    // GetName drops the extension, so "host-slow.log" is tested as "host-slow". The refusal below
    // comes before anything is changed, so an earlier pick survives it.
    const wxString title = wxFileName(*picked).GetName();
    // The slow query log is no general log.
    if (int at = title.Find("-slow"); at != wxNOT_FOUND && at > 0) {
        app.m_strNotice = kNotAGeneralLog;
        CMessage notice(this);
        notice.DoModal();
        return;
    }
    m_editGeneral->ChangeValue(*picked);
    app.m_arrGeneralLogs.clear();
    // The name is rebuilt from the title, and the existence test below checks this rebuilt path:
    // picking "/data/q.txt" would look for "/data/q.log".
    app.m_strGeneralLog = S(title) + ".log";
    app.m_strGeneralFolder = FolderOf(*picked);
    app.m_strGeneralLabel.clear();
    const std::string path = app.m_strGeneralFolder + app.m_strGeneralLog;
    // Only an existing file enters the list, gets a tree label and sets the flag; otherwise list
    // and label stay empty.
    if (m_diskObject.FileExists(path)) {
        app.m_arrGeneralLogs.push_back(path);
        app.m_strGeneralLabel = path + "(GENERAL LOGS)";
        app.m_bScanGeneral = 1;
        m_txtGeneralCount->SetLabel(Count(app.m_arrGeneralLogs.size()));
    }
    UpdateStartButton();
}

void CLogDetailDlg::OnBnClickedSelectBinlogIndex() {
    CVelquorApp& app = TheApp();
    PickRequest request;
    request.title = "Open";
    request.folder = U(app.m_strDataFolder);
    request.wildcard = "Log Index Files (*.index)|*.index";
    std::optional<wxString> picked = PickFile(this, request);
    if (!picked) return;

    // Only the index's folder and name are used: the numbered logs beside it are looked for.
    const std::string title = S(wxFileName(*picked).GetName());
    m_editBinlog->ChangeValue(*picked);
    app.m_arrBinaryLogs.clear();
    const std::string folder = FolderOf(*picked);
    app.m_strBinlogFolder = folder;
    app.m_strBinlogBaseName = title + ".000001";
    // For an index "binlog.index" with the first log there, the base name is "binlog.000001",
    // otherwise "binlog.00000". The path text below ends in ".00000(BINARY LOGS)" either way, and
    // keeps its old value only if the first log is absent and a stop is pending.
    const bool firstThere = m_diskObject.FileExists(folder + title + ".000001");
    if (!firstThere && !app.m_bStop) app.m_strBinlogBaseName = title + ".00000";
    if (firstThere || !app.m_bStop) app.m_strBinlogPath = folder + title + ".00000(BINARY LOGS)";
    // The logs are read from inside the index's folder only, by the same rule as the discovery's.
    std::vector<std::string> skipped;
    // Gaps in the numbering are passed over, not taken as the end. The stop flag is tested before
    // each number.
    for (int n = 1; n <= kBinlogNumbers && !app.m_bStop; ++n) {
        const std::string log = folder + title + Format(".%06d", n);
        if (!m_diskObject.FileExists(log)) continue;
        // An empty answer means the log may be read; any other text is the reason, shown to the
        // user after the file's name.
        if (const std::string why = EngineDiscoveryPart::WhyNotRead(log, folder); !why.empty())
            skipped.push_back(S(wxFileName(U(log)).GetFullName()) + ": " + why);
        else
            app.m_arrBinaryLogs.push_back(log);
    }
    // Then every further log the index itself names, whatever its number, in the order of the numbers.
    if (!app.m_bStop) {
        // The index usually names logs the loop has already found, so each is added only if its
        // path is not yet listed. A log numbered 000120 can come in only this way.
        for (std::string& log : EngineDiscoveryPart::ReadBinlogIndex(S(*picked), &skipped))
            if (std::find(app.m_arrBinaryLogs.begin(), app.m_arrBinaryLogs.end(), log) == app.m_arrBinaryLogs.end())
                app.m_arrBinaryLogs.push_back(std::move(log));
        // Logs from the index were appended behind those found by number, so the list is sorted
        // again. It compares numbers because as text ".1000000" would come before ".999999".
        std::stable_sort(app.m_arrBinaryLogs.begin(), app.m_arrBinaryLogs.end(), [](const auto& a, const auto& b) {
            return EngineDiscoveryPart::BinlogNumber(S(wxFileName(U(a)).GetFullName())) <
                   EngineDiscoveryPart::BinlogNumber(S(wxFileName(U(b)).GetFullName()));
        });
    }
    // The application's list is not cleared here: earlier lines stay, and picking the same index
    // twice does not repeat them.
    for (std::string& why : skipped)
        if (std::find(app.m_arrSkippedLogs.begin(), app.m_arrSkippedLogs.end(), why) == app.m_arrSkippedLogs.end())
            app.m_arrSkippedLogs.push_back(std::move(why));
    if (!app.m_arrBinaryLogs.empty()) {
        app.m_bScanBinary = 1;
        m_txtBinaryCount->SetLabel(Count(app.m_arrBinaryLogs.size()));
    }
    ShowSkipped();
    UpdateStartButton();
}

void RegisterLogDetailRunners() {
    UiDialogService& service = TheUiDialogService();
    // The dialog is built anew for each request, so its constructor reads the log lists as they
    // are at that moment.
    service.SetRunner(IDD_LOG_DETAIL, [](DialogProxy&) {
        CLogDetailDlg dlg(nullptr, false);
        return dlg.DoModal();
    });
    service.SetRunner(IDD_LOG_DETAIL_VER8, [](DialogProxy&) {
        CLogDetailDlg dlg(nullptr, true);
        return dlg.DoModal();
    });
}

}  // namespace velquor

/*
 * Runs the modal update wizard from the check's result to the start of the download. DoModal
 * prepares the result page and calls OnBnClickedOk, whose switch on m_nStep first writes the
 * message for the update kind and, on the next press, turns to the download page. AdvanceStep then
 * arms a one-shot timer, and OnTimer hands the static relay to the updater's thread. Progress
 * travels back through WizardRelay, which queues each call for the UI thread, where it reaches
 * SetControlText and the gauge methods. Cancelling sets m_bUpdateCancel, which the download polls.
 */
#include "ui/UpdateWizard.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>

#include "app/VelquorApp.h"
#include "platform/Settings.h"
#include "ui/Controls.h"
#include "ui/ShellOpen.h"
#include "ui/UiCommon.h"
#include "update/AutoUpdater.h"

namespace velquor {

namespace {

constexpr int kTimerId = 104;
const wxColour kLinkBlue(2, 121, 255);

// The download thread's calls reach the wizard on the UI thread; a wizard already closed takes none.
class WizardRelay : public IUpdateWizardView {
public:
    void Attach(CUpdateNewWizard* w) { m_target = w; }

    void EnableCancel(bool enable) override {
        Post([enable](CUpdateNewWizard* w) {
            // The button is looked up by its id when the queued call runs, so a missing button
            // simply drops the change.
            if (auto* b = w->FindWindow(wxID_CANCEL)) b->Enable(enable);
        });
    }
    void SetCancelLabel(const std::string& label) override {
        Post([label](CUpdateNewWizard* w) {
            if (auto* b = w->FindWindow(wxID_CANCEL)) b->SetLabel(U(label));
        });
    }
    void SetProgressRange(std::uint32_t upper, int) override {
        Post([upper](CUpdateNewWizard* w) { w->SetProgressRange(upper); });
    }
    void SetProgressPos(std::uint32_t pos) override {
        Post([pos](CUpdateNewWizard* w) { w->SetProgressPos(pos); });
    }
    void SetText(int id, const std::string& text) override {
        Post([id, text](CUpdateNewWizard* w) { w->SetControlText(id, U(text)); });
    }

private:
    template <class F>
    void Post(F f) {
        if (!wxTheApp) return;
        // The values travel as copies inside f, since the caller's strings may be gone when the UI
        // thread gets to them. The weak reference is read inside the queued call, not by the
        // download thread, and it turns null once the wizard is destroyed.
        wxTheApp->CallAfter([this, f] {
            if (CUpdateNewWizard* w = m_target.get()) f(w);
        });
    }
    wxWeakRef<CUpdateNewWizard> m_target;
};

WizardRelay& Relay() {
    // The download thread holds a pointer to this object and may outlast the wizard, so the relay
    // must not belong to the dialog.
    static WizardRelay relay;
    return relay;
}

}  // namespace

CUpdateNewWizard::CUpdateNewWizard(wxWindow* parent) : m_timer(this, kTimerId) {
    LoadTemplate(parent, "IDD_UPDATE_WIZARD");
    m_btnNext = Ctrl<MyMFCButton>("wxID_OK");
    m_btnCancel = Ctrl<MyMFCButton>("wxID_CANCEL");
    m_stcProductName = Ctrl<wxStaticText>("IDC_PRODUCT_NAME");
    m_editResult = Ctrl<wxTextCtrl>("IDC_RESULT");
    m_lnkUpgrade = Ctrl<wxStaticText>("IDC_UPGRADE_LINK");
    m_lnkWhatsNew = Ctrl<wxStaticText>("IDC_WHATSNEW_LINK");
    m_chkCheckUpdate = Ctrl<wxCheckBox>("IDC_CHECK_UPDATE");
    m_stcDownloading = Ctrl<wxStaticText>("IDC_DOWNLOADING");
    m_stcPleaseWait = Ctrl<wxStaticText>("IDC_PLEASE_WAIT");
    m_progress = Ctrl<wxGauge>("IDC_PROGRESS");
    m_stcTimeLabel = Ctrl<wxStaticText>("IDC_TIME_LABEL");
    m_stcProgressText = Ctrl<wxStaticText>("IDC_PROGRESS_TEXT");
    m_stcDownloadState = Ctrl<wxStaticText>("IDC_DOWNLOAD_STATE");

    wxFont semibold = UiFont();
    semibold.SetWeight(wxFONTWEIGHT_SEMIBOLD);
    // The casts give the braced list one element type; without them the loop's list could not be
    // deduced from two different pointer types.
    for (wxWindow* w : {static_cast<wxWindow*>(m_stcProductName), static_cast<wxWindow*>(m_stcDownloading)})
        if (w) w->SetFont(semibold);
    MakeLink(m_lnkUpgrade, &CUpdateNewWizard::OnStnClickedUpgradePage);
    MakeLink(m_lnkWhatsNew, &CUpdateNewWizard::OnStnClickedWhatsNew);
    if (m_editResult) m_editResult->SetBackgroundColour(colours::kWhite);
    SetDefaultButton(m_btnNext);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedOk(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedCancel(); }, wxID_CANCEL);
    if (m_chkCheckUpdate) m_chkCheckUpdate->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnBnClickedCheckUpdate(); });
    Bind(wxEVT_TIMER, &CUpdateNewWizard::OnTimer, this, kTimerId);
}

CUpdateNewWizard::~CUpdateNewWizard() { m_timer.Stop(); }

void CUpdateNewWizard::MakeLink(wxStaticText* link, void (CUpdateNewWizard::*handler)()) {
    // A static text has no click event of its own, so the release of the left mouse button is
    // bound to the given member function.
    if (!link) return;
    link->SetForegroundColour(kLinkBlue);
    link->SetCursor(wxCursor(wxCURSOR_HAND));
    link->Bind(wxEVT_LEFT_UP, [this, handler](wxMouseEvent&) { (this->*handler)(); });
}

int CUpdateNewWizard::DoModal() {
    CVelquorApp& app = TheApp();
    app.m_bUpdateBusy = 1;
    app.m_strUpdateVersion = "Update Wizard";
    SetTitle(U(app.m_strUpdateVersion));
    ShowDownloadPage(false);
    ShowResultPage(true);
    // Anything but "0" ticks the box.
    if (m_chkCheckUpdate) m_chkCheckUpdate->SetValue(!wxString(U(m_strCheckUpdate)).IsSameAs("0", false));
    m_nStep = 1;
    // Step 1 is run directly, without a button press, so that the message is in place before the
    // window opens. If an update is offered, m_nStep is already 2 when the user first presses
    // Next.
    OnBnClickedOk();
    Relay().Attach(this);
    Layout();
    // Sizers leave hidden windows out of their measure, so the window is fitted after step 1 has
    // settled which controls show.
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
    int r = ShowModal();
    // If the wizard closes within the second before the download starts, the pending timer must
    // not fire afterwards.
    m_timer.Stop();
    return r;
}

void CUpdateNewWizard::ShowResultPage(bool show) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_lnkUpgrade, m_lnkWhatsNew, m_chkCheckUpdate,
                                                        m_stcProductName, m_editResult})
        if (w) w->Show(show);
}

void CUpdateNewWizard::ShowDownloadPage(bool show) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_stcDownloading, m_stcPleaseWait, m_progress,
                                                        m_stcTimeLabel, m_stcProgressText, m_stcDownloadState})
        if (w) w->Show(show);
}

void CUpdateNewWizard::OnBnClickedOk() {
    CVelquorApp& app = TheApp();
    CAutoUpdater& updater = TheAutoUpdater();
    switch (m_nStep) {
    case 1:
        switch (app.m_nUpdateKind) {
        case kUpdateMinor:
        case kUpdateMajor:
        case kUpdateMinorWithSecondLine: {
            // The kind with a second line takes its version from the file's second line, which
            // ReadVersionFile keeps in m_szAltVersion.
            const std::string& version =
                app.m_nUpdateKind == kUpdateMinorWithSecondLine ? updater.m_szAltVersion : updater.m_szNewVersion;
            m_strText = "A new update " + U(version) + " is available. Click Next to proceed further.";
            // ChangeValue sets the text without sending a text event, unlike SetValue.
            if (m_editResult) m_editResult->ChangeValue(m_strText);
            m_nStep = 2;
            break;
        }
        case kUpdateUpToDate:
            m_strText = "Application has all latest updates. Click 'Cancel' to close the window.";
            if (m_editResult) m_editResult->ChangeValue(m_strText);
            // With Next hidden, m_nStep stays 1, so an OK from the keyboard only writes the same
            // message again.
            for (wxWindow* w : std::initializer_list<wxWindow*>{m_lnkUpgrade, m_lnkWhatsNew, m_chkCheckUpdate, m_btnNext})
                if (w) w->Hide();
            break;
        default:
            break;
        }
        break;
    case 2:
        ShowResultPage(false);
        if (m_btnNext) m_btnNext->Hide();
        ShowDownloadPage(true);
        // The numbers are the control ids that SetControlText maps to labels; the download uses
        // the same ones through the relay.
        SetControlText(1288, "Downloading files...");
        SetControlText(1289, "Please wait process will take few seconds or minutes.");
        SetControlText(1290, "Time elapsed:");
        SetControlText(1292, "Downloading under process...");
        Layout();
        AdvanceStep();
        break;
    default:
        // Only a keyboard OK reaches here: the wizard ends, a running download goes on.
        EndModal(wxID_CANCEL);
        break;
    }
}

void CUpdateNewWizard::AdvanceStep() {
    // Set before the timer runs, so another OK during the wait falls into the default case and
    // cannot arm a second download.
    m_nStep = 3;
    // Fires once after 1000 ms. Until then no thread exists, and a cancel only has to stop the
    // timer.
    m_timer.Start(1000, wxTIMER_ONE_SHOT);
}

void CUpdateNewWizard::OnTimer(wxTimerEvent&) {
    m_strText.clear();
    m_timer.Stop();
    // The relay needs its target before the thread starts, or the first progress calls would be
    // dropped.
    Relay().Attach(this);
    TheAutoUpdater().StartUpdateThread(&Relay());
}

void CUpdateNewWizard::OnBnClickedCancel() {
    // The download thread checks this flag between its steps and on each chunk. The button
    // relabelled "Finish" after a download arrives here too.
    TheApp().m_bUpdateCancel = 1;
    m_timer.Stop();
    // EndModal is valid only while the dialog runs modally.
    if (IsModal()) EndModal(wxID_CANCEL);
}

void CUpdateNewWizard::OnCancel() { OnBnClickedCancel(); }

void CUpdateNewWizard::OnBnClickedCheckUpdate() {
    if (!m_chkCheckUpdate) return;
    bool on = m_chkCheckUpdate->GetValue();
    CAutoUpdater& updater = TheAutoUpdater();
    // The machine-wide setting; a user who may not write it keeps the box's state for this showing only.
    updater.Store().Set(SettingsScope::Machine, updater.GetProductKeyPath(), "CheckUpdate", on ? "1" : "0");
}

void CUpdateNewWizard::OnStnClickedUpgradePage() {
    SettingsStore& s = TheAutoUpdater().Store();
    auto v = s.Get(kProductKey, "Update");
    // The twin key is asked only when the first has no such value. A value of 1024 characters or
    // more is ignored, not cut.
    if (!v) v = s.Get(kProductKeyTwin, "Update");
    if (v && v->size() < 1024) ShellOpen(*v);
}

void CUpdateNewWizard::OnStnClickedWhatsNew() {
    SettingsStore& s = TheAutoUpdater().Store();
    auto v = s.Get(kProductKey, "WhatsNew");
    if (!v) v = s.Get(kProductKeyTwin, "WhatsNew");
    if (v && v->size() < 1024) ShellOpen(*v);
}

wxString CUpdateNewWizard::ResultText() const { return m_editResult ? m_editResult->GetValue() : wxString(); }

bool CUpdateNewWizard::OnDownloadPage() const { return m_progress && m_progress->IsShown(); }

void CUpdateNewWizard::SetControlText(int id, const wxString& text) {
    wxStaticText* target = nullptr;
    // 1291 is the running label made by ProgressLabel. An id outside this list changes nothing.
    switch (id) {
    case 1288: target = m_stcDownloading; break;
    case 1289: target = m_stcPleaseWait; break;
    case 1290: target = m_stcTimeLabel; break;
    case 1291: target = m_stcProgressText; break;
    case 1292: target = m_stcDownloadState; break;
    default: break;
    }
    if (target) target->SetLabel(text);
}

void CUpdateNewWizard::SetProgressRange(unsigned upper) {
    if (!m_progress) return;
    // The gauge counts in int, so a larger unsigned size is held at 0x7FFFFFFF rather than turning
    // negative.
    m_progress->SetRange(static_cast<int>(std::min<unsigned>(upper, 0x7FFFFFFF)));
    m_progress->SetValue(0);
}

void CUpdateNewWizard::SetProgressPos(unsigned pos) {
    // The position is held within the range: with a range of 1000, a position of 1500 shows as
    // 1000.
    if (m_progress) m_progress->SetValue(static_cast<int>(std::min<unsigned>(pos, m_progress->GetRange())));
}

void CUpdateNewWizard::StepProgress() {
    if (m_progress)
        m_progress->SetValue(std::min(m_progress->GetRange(), m_progress->GetValue() + m_nStepSize));
}

}  // namespace velquor

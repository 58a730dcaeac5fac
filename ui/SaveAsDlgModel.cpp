/*
 * Holds the state and rules of the save options without any GUI code: for each control id whether
 * it is enabled, shown and checked, plus the login, the dates and the destination text.
 * OnInitDialog has to run first, as it derives the starting state from the application's table
 * selection and from whether a service was found. After that, Click and OnBnClickedBrowse change
 * the state and finish with ApplyOkRule, which decides whether OK is available. OnBnClickedOk
 * finally turns the state into a SaveAnswer, copies the choices into the application object and,
 * for a file target, creates the run's output folders.
 */
#include "ui/SaveAsDlgModel.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/VelquorApp.h"
#include "platform/WorkFolder.h"

namespace velquor {
namespace fs = std::filesystem;

namespace {

using M = SaveAsDlgModel;
// The array behind a namespace-scope initializer_list lives as long as the list itself, so it can
// be passed to SetShown at any time.
const std::initializer_list<int> kLoginRows = {M::IDC_USER,          M::IDC_HOST,       M::IDC_PASSWORD,
                                               M::IDC_PORT,          M::IDC_USER_LABEL, M::IDC_HOST_LABEL,
                                               M::IDC_PASSWORD_LABEL, M::IDC_PORT_LABEL};
const int kLayoutGroup[] = {M::IDC_LOG_RECORD, M::IDC_LOG_TRANSACTION};
const int kTargetGroup[] = {M::IDC_MYSQL, M::IDC_CSV, M::IDC_HTML, M::IDC_XLS};

// Taking the array by reference keeps its length N, so the loop covers the whole group without a
// separate count.
template <std::size_t N>
bool In(const int (&group)[N], int id) {
    for (int g : group)
        if (g == id) return true;
    return false;
}

}  // namespace

// Keeps a reference, so the application object must outlive the model.
SaveAsDlgModel::SaveAsDlgModel(CVelquorApp& app) : m_app(app) {}

// Reads without inserting, which lets const methods use it. An id without an entry gets one shared
// default state.
const SaveAsDlgModel::Control& SaveAsDlgModel::At(int id) const {
    static const Control kDefault;
    auto it = m_controls.find(id);
    return it == m_controls.end() ? kDefault : it->second;
}

void SaveAsDlgModel::SetShown(std::initializer_list<int> ids, bool shown) {
    for (int id : ids) m_controls[id].shown = shown;
}

// Checks one radio button and clears the rest of its group, leaving the other group alone. An id
// outside the layout group is taken for a target, so passing anything but a radio id would clear
// all targets.
void SaveAsDlgModel::CheckOnly(int radio) {
    const bool layout = In(kLayoutGroup, radio);
    if (layout)
        for (int id : kLayoutGroup) m_controls[id].checked = id == radio;
    else
        for (int id : kTargetGroup) m_controls[id].checked = id == radio;
}

// Starts from nothing on each call, so no choice or login text of an earlier showing survives. The
// application's selection arrays must be filled beforehand, because the date range, the layout and
// the target depend on them.
void SaveAsDlgModel::OnInitDialog(const Date& today) {
    CVelquorApp& app = m_app;
    m_controls.clear();
    m_strUser.clear();
    m_strHost.clear();
    m_strPassword.clear();
    m_strPort.clear();
    m_bTargetForced = false;
    m_dateFrom = m_dateTo = today;

    for (int id : {IDC_INSERT, IDC_DELETE, IDC_UPDATE}) m_controls[id].checked = true;

    // The date range applies only to the binary and general logs.
    m_controls[IDC_DATE_RANGE].enabled =
        !app.m_arrBinaryTableSel.empty() || !app.m_arrGeneralTableSel.empty() || !app.m_arrOtherSel.empty();
    m_controls[IDC_DATE_RANGE].checked = false;
    m_controls[IDC_DATE_FROM].enabled = m_controls[IDC_DATE_TO].enabled = false;

    // Only "Other Transaction" entries ticked: they have no columns, so only the transaction layout fits them.
    const bool tables = !app.m_arrRedoTableSel.empty() || !app.m_arrBinaryTableSel.empty() ||
                        !app.m_arrGeneralTableSel.empty() || app.m_arrOtherSel.empty();
    // The condition also holds when all four selections are empty, so the restricted form below
    // needs "Other" entries and no table at all.
    if (tables) {
        CheckOnly(IDC_LOG_RECORD);
    } else {
        CheckOnly(IDC_LOG_TRANSACTION);
        // Disabled but still ticked: the OK rule finds its ticked kind, and the answer reports
        // inserts, deletes and updates.
        for (int id : {IDC_LOG_RECORD, IDC_INSERT, IDC_DELETE, IDC_UPDATE}) m_controls[id].enabled = false;
    }

    // OnBnClickedOk sets these flags but never clears them, so an unticked kind stays out of the
    // save thanks to this reset.
    app.m_bSaveInserts = app.m_bSaveDeletes = app.m_bSaveUpdates = 0;
    app.m_bDateFilter = 0;

    m_controls[IDC_DESTINATION].enabled = false;  // only Browse changes the destination

    // With a service found the server is the first target and the login rows show; without one
    // MySQL is disabled and CSV takes its place.
    if (app.m_bServiceFound) {
        CheckOnly(IDC_MYSQL);
        SetShown(kLoginRows, true);
        m_controls[IDC_SEPARATOR].shown = true;
        SetShown({IDC_BROWSE, IDC_DESTINATION_LABEL, IDC_DESTINATION, IDC_DESTINATION_NOTE}, false);
        m_strUser.clear();
        m_strHost.clear();
        m_strPassword.clear();
        ArrangeButtons(1);
    } else {
        m_controls[IDC_MYSQL].enabled = false;
        CheckOnly(IDC_CSV);
        SetShown(kLoginRows, false);
        m_controls[IDC_SEPARATOR].shown = false;
        SetShown({IDC_BROWSE, IDC_DESTINATION_LABEL, IDC_DESTINATION, IDC_OPEN_FOLDER}, true);
        ArrangeButtons(2);
    }

    m_controls[IDC_OK].enabled = false;

    // Set before the note and before the file-target call below, as both read m_strDestination.
    app.m_strDestination = DefaultDestination();
    m_strDestinationText = app.m_strDestination;
    ShowDestinationNote();

    m_controls[IDC_OPEN_FOLDER].checked = true;
    m_controls[IDC_OPEN_FOLDER].shown = false;

    // Overrides the target chosen above even when a service was found: these entries need the
    // transaction layout, which a server does not take. "Log Record" is disabled as well, so
    // nothing can bring MySQL back.
    if (!tables) {
        m_controls[IDC_MYSQL].enabled = false;
        CheckOnly(IDC_CSV);
        OnBnClickedFileTarget();
    }
}

// The entry point for a user's click. A disabled or hidden control ignores it, and for a radio
// button `checked` plays no part, since a click always selects it.
void SaveAsDlgModel::Click(int id, bool checked) {
    Control& c = m_controls[id];
    if (!c.enabled || !c.shown) return;
    // A target the user picks is no longer a forced one, so a later return to "Log Record" leaves
    // it in place.
    if (In(kTargetGroup, id)) m_bTargetForced = false;
    if (In(kLayoutGroup, id) || In(kTargetGroup, id))
        CheckOnly(id);
    else
        c.checked = checked;

    // The handlers run after the check marks are settled because they read them:
    // OnBnClickedDateRange looks at its own box, OnBnClickedLogTransaction at the MySQL button.
    switch (id) {
        case IDC_MYSQL: OnBnClickedMysql(); break;
        case IDC_CSV:
        case IDC_HTML:
        case IDC_XLS: OnBnClickedFileTarget(); break;
        case IDC_LOG_RECORD: OnBnClickedLogRecord(); break;
        case IDC_LOG_TRANSACTION: OnBnClickedLogTransaction(); break;
        case IDC_DATE_RANGE: OnBnClickedDateRange(); break;
        default: break;
    }
    ApplyOkRule();
}

// Swaps the destination rows for the login rows. It does not check the radio button itself;
// callers do that first.
void SaveAsDlgModel::OnBnClickedMysql() {
    m_controls[IDC_OK].enabled = !m_strUser.empty() && !m_strHost.empty() && PortAcceptable(m_strPort);
    SetShown(kLoginRows, true);
    m_controls[IDC_SEPARATOR].shown = true;
    SetShown({IDC_BROWSE, IDC_DESTINATION, IDC_DESTINATION_LABEL, IDC_OPEN_FOLDER, IDC_DESTINATION_NOTE}, false);
    ArrangeButtons(1);
}

// The counterpart of OnBnClickedMysql for CSV, HTML and XLS, again with the radio button already
// checked by the caller.
void SaveAsDlgModel::OnBnClickedFileTarget() {
    m_controls[IDC_OK].enabled = DestinationAllowed(m_app.m_strDestination);
    SetShown(kLoginRows, false);
    SetShown({IDC_SEPARATOR, IDC_BROWSE, IDC_DESTINATION_LABEL, IDC_DESTINATION, IDC_OPEN_FOLDER}, true);
    // Has to follow the SetShown calls, since the note appears only if the destination row is
    // shown.
    ShowDestinationNote();
    ArrangeButtons(2);
}

// The note needs three things at once: a visible destination row, a folder, and that folder being
// refused. With no folder chosen it stays hidden, and OkBlockedReason asks for one instead.
void SaveAsDlgModel::ShowDestinationNote() {
    m_controls[IDC_DESTINATION_NOTE].shown = m_controls[IDC_DESTINATION].shown && !m_app.m_strDestination.empty() &&
                                             !DestinationAllowed(m_app.m_strDestination);
}

// Refuses an empty folder and one inside any folder under analysis, so output does not land among
// the data being read. With /data/logs as the redo folder, /data/logs/out is refused. Analysed
// folders that are not set are skipped.
bool SaveAsDlgModel::DestinationAllowed(const std::string& folder) const {
    if (folder.empty()) return false;
    for (const std::string* analysed :
         {&m_app.m_strDataFolder, &m_app.m_strRedoFolder, &m_app.m_strBinlogFolder, &m_app.m_strGeneralFolder})
        if (!analysed->empty() && PathIsInside(folder, *analysed)) return false;
    return true;
}

// Offers the home folder, or an empty string when HOME is unset, empty or inside an analysed
// folder; the user then has to browse.
std::string SaveAsDlgModel::DefaultDestination() const {
    const char* home = std::getenv("HOME");
    std::string folder = home && *home ? home : "";
    return DestinationAllowed(folder) ? folder : std::string();
}

// A server takes only the "Log Record" layout.
void SaveAsDlgModel::OnBnClickedLogTransaction() {
    m_controls[IDC_OK].enabled = true;
    if (m_controls[IDC_MYSQL].checked) {
        m_controls[IDC_MYSQL].enabled = false;
        // Remembers that the layout, not the user, took MySQL away, so OnBnClickedLogRecord can
        // restore it.
        m_bTargetForced = true;
        CheckOnly(IDC_CSV);
        OnBnClickedFileTarget();
        ArrangeButtons(2);
    } else {
        m_controls[IDC_MYSQL].enabled = false;
    }
}

// MySQL is offered again; it becomes the target again only when "Log Transaction" took it away and the user has
// not picked a target since: a file target the user chose stays.
void SaveAsDlgModel::OnBnClickedLogRecord() {
    if (!m_controls[IDC_MYSQL].checked && m_app.m_bServiceFound) {
        m_controls[IDC_MYSQL].enabled = true;
        if (m_bTargetForced) {
            CheckOnly(IDC_MYSQL);
            OnBnClickedMysql();
            ArrangeButtons(1);
        }
    }
    m_bTargetForced = false;
}

// Tests in the same order as ApplyOkRule, so the message names the first condition still open.
// Once that is met, the next one appears.
std::string SaveAsDlgModel::OkBlockedReason() const {
    if (At(IDC_OK).enabled) return {};
    if (!At(IDC_INSERT).checked && !At(IDC_UPDATE).checked && !At(IDC_DELETE).checked)
        return "Tick at least one of Insert, Delete and Update.";
    if (At(IDC_MYSQL).checked) {
        if (m_strUser.empty()) return "Enter the user name.";
        if (m_strHost.empty()) return "Enter the host name or server IP.";
        if (!PortAcceptable(m_strPort)) return "Enter a port from 1 to 65535, or leave it empty for 3306.";
        return {};
    }
    if (m_app.m_strDestination.empty()) return "Choose a destination folder with Browse.";
    if (!DestinationAllowed(m_app.m_strDestination)) return kDestinationRefused;
    return {};
}

// Only the pickers' availability changes; the dates stay, so unticking and ticking again loses
// nothing.
void SaveAsDlgModel::OnBnClickedDateRange() {
    const bool on = m_controls[IDC_DATE_RANGE].checked;
    m_app.m_bDateFilter = on ? 1 : 0;
    m_controls[IDC_DATE_FROM].enabled = m_controls[IDC_DATE_TO].enabled = on;
}

// A cancelled or empty pick keeps the present folder. A refused folder is still stored, so the
// user sees it together with the note that explains the refusal.
void SaveAsDlgModel::OnBnClickedBrowse(const std::optional<std::string>& picked) {
    if (picked && !picked->empty()) {
        m_app.m_strDestination = *picked;
        m_controls[IDC_OK].enabled = DestinationAllowed(*picked);
    }
    m_strDestinationText = m_app.m_strDestination;
    ShowDestinationNote();
    // Comes last because the line above that sets OK looks at the folder alone; with no kind
    // ticked this call blocks OK again.
    ApplyOkRule();
}

// The kinds come first: with Insert, Update and Delete all unticked there is nothing to save,
// whatever the target. A server then needs user, host and an acceptable port, but no password.
void SaveAsDlgModel::ApplyOkRule() {
    Control& ok = m_controls[IDC_OK];
    if (!m_controls[IDC_INSERT].checked && !m_controls[IDC_UPDATE].checked && !m_controls[IDC_DELETE].checked) {
        ok.enabled = false;
    } else if (m_controls[IDC_MYSQL].checked) {
        ok.enabled = !m_strUser.empty() && !m_strHost.empty() && PortAcceptable(m_strPort);
    } else if (!m_app.m_strDestination.empty()) {
        ok.enabled = DestinationAllowed(m_app.m_strDestination);
    }
}

// Expects a state in which OK was enabled; it does not test the rules again. `now` and `millis` go
// into the run folder's name alone.
SaveAnswer SaveAsDlgModel::OnBnClickedOk(const std::tm& now, int millis) {
    CVelquorApp& app = m_app;
    SaveAnswer answer;
    answer.layout = m_controls[IDC_LOG_TRANSACTION].checked ? kLayoutTransaction : kLayoutRecord;
    answer.inserts = m_controls[IDC_INSERT].checked;
    answer.deletes = m_controls[IDC_DELETE].checked;
    answer.updates = m_controls[IDC_UPDATE].checked;
    answer.dateFilter = m_controls[IDC_DATE_RANGE].checked;
    if (answer.dateFilter) {
        char text[32];
        // Month first with leading zeros: 7 March 2024 becomes "03/07/2024".
        std::snprintf(text, sizeof text, "%02d/%02d/%d", m_dateFrom.month, m_dateFrom.day, m_dateFrom.year);
        answer.dateFrom = text;
        std::snprintf(text, sizeof text, "%02d/%02d/%d", m_dateTo.month, m_dateTo.day, m_dateTo.year);
        answer.dateTo = text;
    }
    // XLS is what remains when none of the other three is checked.
    answer.target = m_controls[IDC_MYSQL].checked ? kTargetServer
                    : m_controls[IDC_CSV].checked  ? kTargetCsv
                    : m_controls[IDC_HTML].checked ? kTargetHtml
                                                   : kTargetXls;

    // The window's copy of the choices.
    app.m_nSaveLayout = static_cast<std::uint8_t>(answer.layout);
    if (answer.inserts) app.m_bSaveInserts = 1;
    if (answer.deletes) app.m_bSaveDeletes = 1;
    if (answer.updates) app.m_bSaveUpdates = 1;
    app.m_bDateFilter = answer.dateFilter ? 1 : 0;
    if (answer.dateFilter) {
        app.m_strDateFrom = answer.dateFrom;
        app.m_strDateTo = answer.dateTo;
    }
    app.m_nSaveTarget = static_cast<std::uint8_t>(answer.target);

    if (app.m_nSaveTarget != kTargetServer) {
        // The run folder below the destination, with one separator between them however the folder ends.
        std::string base = m_strDestinationText;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        app.m_strDestination = base + (base == "/" ? "" : "/") + MakeRunFolderName(now, millis) + "/";
        app.m_strRedoOutDir = app.m_strDestination + "Redo Logs/";
        app.m_strBinaryOutDir = app.m_strDestination + "Binary Logs/";
        app.m_strGeneralOutDir = app.m_strDestination + "General Logs/";
        std::error_code ec;
        for (const std::string* dir : {&app.m_strRedoOutDir, &app.m_strBinaryOutDir, &app.m_strGeneralOutDir})
            fs::create_directories(*dir, ec);
    } else {
        app.m_strDestination.clear();
    }

    app.m_bOpenFolder = m_controls[IDC_OPEN_FOLDER].checked ? 1 : 0;
    return answer;
}

// The tm fields need shifting: tm_mon counts from 0 and tm_year from 1900, so 2 and 124 become 03
// and 2024. The milliseconds keep apart two runs started within the same second.
std::string SaveAsDlgModel::MakeRunFolderName(const std::tm& now, int millis) {
    char name[64];
    std::snprintf(name, sizeof name, "%02u-%02u-%04u at %02u.%02u.%02u.%03u", static_cast<unsigned>(now.tm_mon + 1),
                  static_cast<unsigned>(now.tm_mday), static_cast<unsigned>(now.tm_year + 1900),
                  static_cast<unsigned>(now.tm_hour), static_cast<unsigned>(now.tm_min),
                  static_cast<unsigned>(now.tm_sec), static_cast<unsigned>(millis));
    return name;
}

// An empty port is accepted and stands for the default. The limit of five characters, tested
// before the loop, caps n at 99999, so it cannot overflow. "65535" passes, "65536" and "0" fail,
// and "00080" passes as 80.
bool SaveAsDlgModel::PortAcceptable(const std::string& port) {
    if (port.empty()) return true;
    if (port.size() > 5) return false;
    long n = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 65535;
}

}  // namespace velquor

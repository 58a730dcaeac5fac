// The save options' rules, apart from the window: which choices the dialog offers, which it has made, when OK
// may be pressed, and what OK writes into the application object. The window (ui/SaveAsDlg.h) keeps its controls
// equal to this state: each event copies the texts in, runs the handler here, and shows the state again.
//
// The login goes back to the worker through the dialog's own fields; the password is held here and in the
// worker's copy only, never logged or written anywhere.
#pragma once
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "output/RunRequest.h"

namespace velquor {

class CVelquorApp;

class SaveAsDlgModel {
public:
    // The dialog's controls, by their ids.
    enum ControlId : int {
        IDC_OK = 1,
        IDC_CANCEL = 2,
        IDC_USER_LABEL = 1005,
        IDC_HOST_LABEL = 1006,
        IDC_PASSWORD_LABEL = 1007,
        IDC_LOG_RECORD = 1008,
        IDC_LOG_TRANSACTION = 1009,
        IDC_INSERT = 1010,
        IDC_DELETE = 1011,
        IDC_UPDATE = 1012,
        IDC_DATE_FROM = 1013,
        IDC_DATE_TO = 1014,
        IDC_DATE_RANGE = 1015,
        IDC_USER = 1016,
        IDC_HOST = 1017,
        IDC_PASSWORD = 1018,
        IDC_DESTINATION = 1023,
        IDC_MYSQL = 1024,
        IDC_XLS = 1027,
        IDC_BROWSE = 1028,
        IDC_CSV = 1029,
        IDC_HTML = 1030,
        IDC_DESTINATION_LABEL = 1031,
        IDC_SAVE_AS_HEAD = 1032,
        IDC_OPEN_FOLDER = 1033,
        IDC_SAVE_LOG_HEAD = 1034,
        IDC_KINDS_HEAD = 1035,
        IDC_SEPARATOR = 1044,
        IDC_FROM_LABEL = 1049,
        IDC_TO_LABEL = 1050,
        // The server's port: on this system no service entry tells it, so the login rows ask for it.
        IDC_PORT_LABEL = 1051,
        IDC_PORT = 1052,
        // Says why a destination is refused.
        IDC_DESTINATION_NOTE = 1053,
        // Says what OK still waits for.
        IDC_OK_REASON = 1054,
    };
    struct Control {
        bool checked = false;
        bool enabled = true;
        bool shown = true;
    };
    struct Date {
        int year = 1970, month = 1, day = 1;
    };

    explicit SaveAsDlgModel(CVelquorApp& app);

    Control& operator[](int id) { return m_controls[id]; }
    const Control& At(int id) const;

    // The initialisation: the offered choices from the application's state (the date range for a save with
    // binary-log or general-log entries ticked), the kinds of change and the date filter reset, the destination set to DefaultDestination(). `today` is the pickers' first date.
    void OnInitDialog(const Date& today);

    // A click as the user makes it: an auto radio button checks itself and clears the others of its group, a
    // check box takes `checked`; then the control's handler and the OK rule run. Clicks on a disabled or hidden
    // control do nothing.
    void Click(int id, bool checked = true);

    // The handlers.
    void OnBnClickedMysql();
    void OnBnClickedFileTarget();  // "CSV", "HTML" and "XLS" alike
    void OnBnClickedLogRecord();
    void OnBnClickedLogTransaction();
    void OnBnClickedDateRange();
    // The destination chosen with Browse; nullopt or an empty path when the picker was cancelled.
    void OnBnClickedBrowse(const std::optional<std::string>& picked);
    // The rule the dialog applies on every message: OK is enabled exactly while a kind is checked and either
    // "MySQL" with a user name, a host and a valid (or no) port, or a file target with an allowed destination.
    void ApplyOkRule();
    // While OK is disabled, what the user still has to do (shown beside the buttons); empty while it is enabled.
    std::string OkBlockedReason() const;
    // OK: the answer the save run takes (target, layout, kinds of change, date range), also kept in the
    // application object for the window; the run folder and its three kind folders made below the destination
    // for a file target (`now` names the run folder, `millis` its milliseconds). A folder that cannot be made is
    // not reported here: the writers report every file they then cannot create.
    SaveAnswer OnBnClickedOk(const std::tm& now, int millis);

    // The run folder's name: month-day-year at hour.minute.second.milliseconds, the milliseconds with at least
    // two digits ("03-07-2016 at 14.05.09.42").
    static std::string MakeRunFolderName(const std::tm& now, int millis);
    // Nothing is ever written into the analysed folders: a destination at or inside the data folder or a log
    // folder of the selection is refused (a folder made in a server's data folder would even become a database).
    bool DestinationAllowed(const std::string& folder) const;
    // Where a file save goes unless the user picks another folder: the home folder, or nothing when even that lies
    // in the selection's folders.
    std::string DefaultDestination() const;
    static constexpr const char* kDestinationRefused = "Choose a folder outside the analysed MySQL folders.";

    // A port text the connection accepts: empty (the server's default) or a number from 1 to 65535.
    static bool PortAcceptable(const std::string& port);

    // The edits' texts (the window copies them in before each handler).
    std::string m_strUser;
    std::string m_strHost;
    std::string m_strPassword;
    std::string m_strPort;
    std::string m_strDestinationText;  // edit 1023, also its tool tip
    Date m_dateFrom, m_dateTo;
    int m_nArrangeMode = 0;  // 1 the login rows, 2 the destination rows
    bool m_bTargetForced = false;  // "Log Transaction" moved the target from MySQL to CSV

private:
    void ArrangeButtons(int mode) { m_nArrangeMode = mode; }
    void SetShown(std::initializer_list<int> ids, bool shown);
    void CheckOnly(int radio);  // checks one of a radio group and clears the others
    void ShowDestinationNote();

    CVelquorApp& m_app;
    std::map<int, Control> m_controls;
};

}  // namespace velquor

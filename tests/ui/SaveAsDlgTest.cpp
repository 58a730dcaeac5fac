// The save options: their rules (the model the window shows), the real window under Xvfb, and the way from the
// Save command through the save run's worker to the window and back into the run, with screenshots in
// build/screenshots/.
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"
#include "ui/SaveAsDlg.h"
#include "ui/SaveAsDlgCommand.h"
#include "ui/SaveAsDlgModel.h"
#include "ui/UiBridge.h"
#include "UiTestSupport.h"

using namespace velquor;
namespace fs = std::filesystem;
using M = SaveAsDlgModel;

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

void ResetSaveState() {
    test::ResetApp();
    CVelquorApp& app = TheApp();
    app.m_arrRedoTableSel.clear();
    app.m_arrBinaryTableSel.clear();
    app.m_arrGeneralTableSel.clear();
    app.m_arrOtherSel.clear();
    app.m_bServiceFound = 0;
    app.m_nSaveTarget = app.m_nSaveLayout = 0;
    app.m_bSaveInserts = app.m_bSaveDeletes = app.m_bSaveUpdates = 1;
    app.m_bDateFilter = 1;
    app.m_strDestination.clear();
    app.m_strRedoOutDir = app.m_strBinaryOutDir = app.m_strGeneralOutDir = "unchanged/";
    app.m_strDateFrom = app.m_strDateTo = "unchanged";
    app.m_bOpenFolder = 0;
    app.m_strPassword.clear();
}

class SaveAsModel : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSaveState();
        TheApp().m_strDataFolder = (dest.Path() / "data").string() + "/";
        home = (dest.Path() / "home").string();
        fs::create_directories(home);
        if (const char* h = std::getenv("HOME")) oldHome = h;
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("HOME", oldHome.c_str(), 1);
        ResetSaveState();
    }
    std::string home, oldHome;
    SaveAsDlgModel& Open() {
        model.OnInitDialog({2016, 3, 7});
        model.ApplyOkRule();  // the rule runs with the first message
        return model;
    }
    test::TempDir dest;
    SaveAsDlgModel model{TheApp()};
};

// ---- The rules ----

// No server on this computer: CSV chosen, MySQL not offered, the destination rows with the home folder; the
// separator and the open-folder box appear with the first click on a file target. The choices of an earlier
// save are not offered again.
TEST_F(SaveAsModel, WithoutAServerTheFileTargetsAreOffered) {
    CVelquorApp& app = TheApp();
    app.m_arrRedoTableSel.push_back({"orders", "shop"});
    Open();
    EXPECT_TRUE(model[M::IDC_CSV].checked);
    EXPECT_FALSE(model[M::IDC_MYSQL].checked);
    EXPECT_FALSE(model[M::IDC_MYSQL].enabled);
    EXPECT_EQ(model.m_nArrangeMode, 2);
    for (int id : {M::IDC_USER, M::IDC_HOST, M::IDC_PASSWORD, M::IDC_PORT, M::IDC_SEPARATOR, M::IDC_OPEN_FOLDER})
        EXPECT_FALSE(model[id].shown) << id;
    for (int id : {M::IDC_BROWSE, M::IDC_DESTINATION, M::IDC_DESTINATION_LABEL}) EXPECT_TRUE(model[id].shown) << id;
    EXPECT_FALSE(model[M::IDC_DESTINATION].enabled);
    EXPECT_EQ(app.m_strDestination, home);
    EXPECT_EQ(model.m_strDestinationText, home);
    EXPECT_FALSE(model[M::IDC_DESTINATION_NOTE].shown);
    EXPECT_TRUE(model[M::IDC_LOG_RECORD].checked);
    for (int id : {M::IDC_INSERT, M::IDC_DELETE, M::IDC_UPDATE}) EXPECT_TRUE(model[id].checked);
    // A save of redo logs only: no date range.
    EXPECT_FALSE(model[M::IDC_DATE_RANGE].enabled);
    EXPECT_FALSE(model[M::IDC_DATE_FROM].enabled);
    EXPECT_EQ(std::vector<int>({app.m_bSaveInserts, app.m_bSaveDeletes, app.m_bSaveUpdates, app.m_bDateFilter}),
              std::vector<int>({0, 0, 0, 0}));
    EXPECT_TRUE(model[M::IDC_OK].enabled);

    model.Click(M::IDC_HTML);
    EXPECT_TRUE(model[M::IDC_SEPARATOR].shown);
    EXPECT_TRUE(model[M::IDC_OPEN_FOLDER].shown);
    EXPECT_TRUE(model[M::IDC_OPEN_FOLDER].checked);
    EXPECT_FALSE(model[M::IDC_CSV].checked);
    model.Click(M::IDC_MYSQL);  // not offered: nothing happens
    EXPECT_TRUE(model[M::IDC_HTML].checked);
}

// Only "Other Transaction" entries ticked: the transaction layout and a file target are forced; the layout and
// the kinds cannot be changed but stay checked.
TEST_F(SaveAsModel, OnlyOtherTransactionsForceTheTransactionLayout) {
    CVelquorApp& app = TheApp();
    app.m_bServiceFound = 1;
    app.m_arrOtherSel = {"FLUSH TABLES"};
    Open();
    EXPECT_TRUE(model[M::IDC_LOG_TRANSACTION].checked);
    EXPECT_FALSE(model[M::IDC_LOG_RECORD].checked);
    for (int id : {M::IDC_LOG_RECORD, M::IDC_INSERT, M::IDC_DELETE, M::IDC_UPDATE}) {
        EXPECT_FALSE(model[id].enabled) << id;
        if (id != M::IDC_LOG_RECORD) {
            EXPECT_TRUE(model[id].checked) << id;
        }
    }
    EXPECT_FALSE(model[M::IDC_MYSQL].enabled);
    EXPECT_TRUE(model[M::IDC_CSV].checked);
    EXPECT_EQ(model.m_nArrangeMode, 2);
    EXPECT_TRUE(model[M::IDC_DATE_RANGE].enabled);
    EXPECT_TRUE(model[M::IDC_OK].enabled);
}

// OK is enabled exactly while a kind is checked and MySQL has a user and a host (any password, a valid or no
// port), or a file target has a destination.
TEST_F(SaveAsModel, OkButtonRule) {
    CVelquorApp& app = TheApp();
    app.m_bServiceFound = 1;
    app.m_arrBinaryTableSel.push_back({"orders", "shop"});
    Open();
    EXPECT_TRUE(model[M::IDC_MYSQL].checked);
    EXPECT_EQ(model.m_nArrangeMode, 1);
    EXPECT_FALSE(model[M::IDC_OK].enabled);
    // While OK is off the dialog says what it waits for; the user name first when both are missing.
    struct Case {
        const char *user, *host, *port;
        bool ok;
        const char* reason;
    };
    const char* kPort = "Enter a port from 1 to 65535, or leave it empty for 3306.";
    for (const Case& c : {Case{"root", "localhost", "", true, ""}, Case{"root", "", "", false, "Enter the host name or server IP."},
                          Case{"", "db", "", false, "Enter the user name."}, Case{"", "", "", false, "Enter the user name."},
                          Case{"root", "db", "3307", true, ""}, Case{"root", "db", "0", false, kPort},
                          Case{"root", "db", "65536", false, kPort}, Case{"root", "db", "65535", true, ""}}) {
        model.m_strUser = c.user;
        model.m_strHost = c.host;
        model.m_strPort = c.port;
        model.m_strPassword.clear();
        model.ApplyOkRule();
        EXPECT_EQ(model[M::IDC_OK].enabled, c.ok) << c.user << "@" << c.host << ":" << c.port;
        EXPECT_EQ(model.OkBlockedReason(), c.reason) << c.user << "@" << c.host << ":" << c.port;
    }
    // No kind checked: OK goes whatever the target; one kind again brings it back.
    model.Click(M::IDC_INSERT, false);
    model.Click(M::IDC_DELETE, false);
    EXPECT_TRUE(model[M::IDC_OK].enabled);
    model.Click(M::IDC_UPDATE, false);
    EXPECT_FALSE(model[M::IDC_OK].enabled);
    EXPECT_EQ(model.OkBlockedReason(), "Tick at least one of Insert, Delete and Update.");
    model.Click(M::IDC_XLS);
    EXPECT_FALSE(model[M::IDC_OK].enabled);
    model.Click(M::IDC_DELETE, true);
    EXPECT_TRUE(model[M::IDC_OK].enabled);
    // A file target without a destination keeps OK off until Browse picks one; a cancelled pick changes nothing.
    app.m_strDestination.clear();
    model.Click(M::IDC_CSV);
    EXPECT_FALSE(model[M::IDC_OK].enabled);
    EXPECT_EQ(model.OkBlockedReason(), "Choose a destination folder with Browse.");
    model.OnBnClickedBrowse(std::nullopt);
    EXPECT_FALSE(model[M::IDC_OK].enabled);
    model.OnBnClickedBrowse("/srv/out");
    EXPECT_TRUE(model[M::IDC_OK].enabled);
    EXPECT_EQ(model.m_strDestinationText, "/srv/out");
}

// "Log Transaction" while MySQL is chosen switches to CSV; "Log Record" afterwards offers MySQL again and goes back
// to it only when the user has not chosen a target since: a file target the user picked stays.
TEST_F(SaveAsModel, LayoutAndTargetFollowEachOther) {
    CVelquorApp& app = TheApp();
    app.m_bServiceFound = 1;
    app.m_arrRedoTableSel.push_back({"orders", "shop"});
    Open();
    model.Click(M::IDC_LOG_TRANSACTION);
    EXPECT_TRUE(model[M::IDC_CSV].checked);
    EXPECT_FALSE(model[M::IDC_MYSQL].checked);
    EXPECT_FALSE(model[M::IDC_MYSQL].enabled);
    EXPECT_EQ(model.m_nArrangeMode, 2);
    model.Click(M::IDC_LOG_RECORD);
    EXPECT_TRUE(model[M::IDC_MYSQL].checked);
    EXPECT_EQ(model.m_nArrangeMode, 1);
    EXPECT_TRUE(model[M::IDC_USER].shown);
    EXPECT_FALSE(model[M::IDC_BROWSE].shown);
    for (int chosen : {M::IDC_CSV, M::IDC_XLS}) {
        SCOPED_TRACE(chosen);
        Open();
        model.Click(M::IDC_LOG_TRANSACTION);
        model.Click(chosen);
        model.Click(M::IDC_LOG_RECORD);
        EXPECT_TRUE(model[chosen].checked);
        EXPECT_FALSE(model[M::IDC_MYSQL].checked);
        EXPECT_TRUE(model[M::IDC_MYSQL].enabled);
        EXPECT_EQ(model.m_nArrangeMode, 2);
        EXPECT_TRUE(model[M::IDC_BROWSE].shown);
        EXPECT_FALSE(model[M::IDC_USER].shown);
    }
    // Chosen from the start (no Log Transaction in between): CSV, then Log Record, stays CSV.
    Open();
    model.Click(M::IDC_CSV);
    model.Click(M::IDC_LOG_RECORD);
    EXPECT_TRUE(model[M::IDC_CSV].checked);
    // Without a server, "Log Record" leaves the file target alone.
    app.m_bServiceFound = 0;
    Open();
    model.Click(M::IDC_LOG_TRANSACTION);
    model.Click(M::IDC_HTML);
    model.Click(M::IDC_LOG_RECORD);
    EXPECT_TRUE(model[M::IDC_HTML].checked);
    EXPECT_FALSE(model[M::IDC_MYSQL].enabled);
}

// OK for a file target: the layout, kinds, the date range as MM/DD/YYYY (a "From" after the "To" is taken as
// it is), the run folder named by the time (milliseconds in three digits, so that folders sort by time) below
// the destination with its three kind folders, the open-folder
// box left ticked.
TEST_F(SaveAsModel, OkWritesTheChoicesAndMakesTheRunFolder) {
    CVelquorApp& app = TheApp();
    app.m_arrGeneralTableSel.push_back({"posts", "blog"});
    struct Case {
        std::string destination;
        int millis;
        std::string runFolder;
    };
    const std::string out = (dest.Path() / "out").string();
    for (const Case& c : {Case{out, 42, out + "/03-07-2016 at 14.05.09.042/"},
                          Case{out + "/", 123, out + "/03-07-2016 at 14.05.09.123/"},
                          Case{out + "//", 5, out + "/03-07-2016 at 14.05.09.005/"}}) {
        Open();
        model.OnBnClickedBrowse(c.destination);
        model.Click(M::IDC_LOG_TRANSACTION);
        model.Click(M::IDC_DELETE, false);
        model.Click(M::IDC_DATE_RANGE, true);
        EXPECT_EQ(app.m_bDateFilter, 1);
        EXPECT_TRUE(model[M::IDC_DATE_FROM].enabled);
        model.m_dateFrom = {2016, 4, 15};
        model.m_dateTo = {2016, 3, 1};
        model.Click(M::IDC_XLS);
        model.OnBnClickedOk(At(2016, 3, 7, 14, 5, 9), c.millis);

        EXPECT_EQ(app.m_nSaveTarget, 4);
        EXPECT_EQ(app.m_nSaveLayout, 2);
        EXPECT_EQ(std::vector<int>({app.m_bSaveInserts, app.m_bSaveDeletes, app.m_bSaveUpdates}),
                  std::vector<int>({1, 0, 1}));
        EXPECT_EQ(app.m_bDateFilter, 1);
        EXPECT_EQ(app.m_strDateFrom, "04/15/2016");
        EXPECT_EQ(app.m_strDateTo, "03/01/2016");
        EXPECT_EQ(app.m_strDestination, c.runFolder);
        EXPECT_EQ(app.m_strRedoOutDir, c.runFolder + "Redo Logs/");
        EXPECT_EQ(app.m_strBinaryOutDir, c.runFolder + "Binary Logs/");
        EXPECT_EQ(app.m_strGeneralOutDir, c.runFolder + "General Logs/");
        for (const char* kind : {"Redo Logs", "Binary Logs", "General Logs"})
            EXPECT_TRUE(fs::is_directory(fs::path(c.runFolder) / kind)) << kind;
        EXPECT_EQ(app.m_bOpenFolder, 1);
    }
}

// Nothing is written into the analysed folders: a destination there keeps OK off and says why, and a home
// folder inside them is not offered.
TEST_F(SaveAsModel, DestinationInsideTheAnalysedFoldersIsRefused) {
    CVelquorApp& app = TheApp();
    app.m_arrRedoTableSel.push_back({"orders", "shop"});
    app.m_strBinlogFolder = (dest.Path() / "logs").string() + "/";
    fs::create_directories(dest.Path() / "data" / "shop");
    Open();
    EXPECT_TRUE(model[M::IDC_OK].enabled);
    for (const fs::path& inside : {dest.Path() / "data", dest.Path() / "data" / "shop", dest.Path() / "logs" / "x"}) {
        model.OnBnClickedBrowse(inside.string());
        EXPECT_FALSE(model[M::IDC_OK].enabled) << inside;
        EXPECT_TRUE(model[M::IDC_DESTINATION_NOTE].shown) << inside;
        model.Click(M::IDC_HTML);
        EXPECT_FALSE(model[M::IDC_OK].enabled) << inside;
    }
    model.OnBnClickedBrowse((dest.Path() / "elsewhere").string());
    EXPECT_TRUE(model[M::IDC_OK].enabled);
    EXPECT_FALSE(model[M::IDC_DESTINATION_NOTE].shown);

    ::setenv("HOME", (dest.Path() / "data").c_str(), 1);
    Open();
    EXPECT_TRUE(app.m_strDestination.empty());
    EXPECT_FALSE(model[M::IDC_OK].enabled);
}

// OK for MySQL: no destination (so nothing is opened afterwards), the output folders and the old date texts
// kept, the date filter off when its box is cleared.
TEST_F(SaveAsModel, OkForTheServerLeavesNoDestination) {
    CVelquorApp& app = TheApp();
    app.m_bServiceFound = 1;
    app.m_arrBinaryTableSel.push_back({"orders", "shop"});
    Open();
    model.m_strUser = "root";
    model.m_strHost = "localhost";
    model.ApplyOkRule();
    model.Click(M::IDC_DATE_RANGE, true);
    model.Click(M::IDC_DATE_RANGE, false);
    EXPECT_EQ(app.m_bDateFilter, 0);
    model.OnBnClickedOk(At(2016, 3, 7, 14, 5, 9), 42);
    EXPECT_EQ(app.m_nSaveTarget, 1);
    EXPECT_EQ(app.m_nSaveLayout, 1);
    EXPECT_EQ(app.m_bDateFilter, 0);
    EXPECT_EQ(app.m_strDateFrom, "unchanged");
    EXPECT_TRUE(app.m_strDestination.empty());
    EXPECT_EQ(app.m_strRedoOutDir, "unchanged/");
    EXPECT_FALSE(fs::exists(dest.Path() / "data"));
}

// ---- The window ----

// Waits, serving the UI's events, until `done`; true when done.
bool RunUiUntil(const std::function<bool()>& done) { return uitest::PumpUntil(done, std::chrono::seconds(60)); }

// A picture of the window in build/screenshots/; true when it was taken and shows more than one colour.
bool SaveScreenshot(wxWindow* window, const std::string& name) {
    const std::string path = uitest::SaveScreenshot(window, name);
    if (path.empty()) return false;
    wxImage image(path, wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) return false;
    const unsigned char* p = image.GetData();
    for (int i = 1; i < image.GetWidth() * image.GetHeight(); ++i)
        if (p[3 * i] != p[0] || p[3 * i + 1] != p[1] || p[3 * i + 2] != p[2]) return true;
    return false;
}

// A click as the user makes it: the control changes, then its event reaches the dialog.
void ClickOn(wxWindow* control, bool checked = true) {
    ASSERT_NE(control, nullptr);
    wxEventType type = wxEVT_BUTTON;
    if (auto* r = dynamic_cast<wxRadioButton*>(control)) {
        r->SetValue(true);
        type = wxEVT_RADIOBUTTON;
    } else if (auto* c = dynamic_cast<wxCheckBox*>(control)) {
        c->SetValue(checked);
        type = wxEVT_CHECKBOX;
    }
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(checked ? 1 : 0);
    control->GetEventHandler()->ProcessEvent(event);
}

bool Checked(wxWindow* w) {
    if (auto* r = dynamic_cast<wxRadioButton*>(w)) return r->GetValue();
    if (auto* c = dynamic_cast<wxCheckBox*>(w)) return c->GetValue();
    return false;
}

class SaveAsWindow : public SaveAsModel {
protected:
    void SetUp() override {
        if (!wxTheApp) GTEST_SKIP() << "no wx application (no display)";
        uitest::Frame();  // the program's start-up: its main window, message pump and dialog service
        SaveAsModel::SetUp();
    }
    void TearDown() override {
        uitest::ResetFrame();
        SaveAsModel::TearDown();
    }
};

// The window shows the model: without a server the file rows and a shorter dialog; with one the login rows, a
// masked password, and OK once a user name and a host are typed.
TEST_F(SaveAsWindow, ShowsTheChoicesAndFollowsTyping) {
    CVelquorApp& app = TheApp();
    app.m_arrRedoTableSel.push_back({"orders", "shop"});
    int fileHeight = 0;
    {
        CSaveAsDlgWindow window(nullptr);
        window.Show();
        EXPECT_EQ(window.GetName(), CSaveAsDlgWindow::kWindowName);
        EXPECT_EQ(window.GetTitle(), "Save");
        EXPECT_TRUE(Checked(window.ControlOf(M::IDC_CSV)));
        EXPECT_FALSE(window.ControlOf(M::IDC_MYSQL)->IsEnabled());
        EXPECT_FALSE(window.ControlOf(M::IDC_USER)->IsShown());
        EXPECT_TRUE(window.ControlOf(M::IDC_BROWSE)->IsShown());
        EXPECT_FALSE(window.ControlOf(M::IDC_OPEN_FOLDER)->IsShown());
        EXPECT_FALSE(window.ControlOf(M::IDC_DATE_RANGE)->IsEnabled());
        EXPECT_EQ(static_cast<wxTextCtrl*>(window.ControlOf(M::IDC_DESTINATION))->GetValue().utf8_string(), home);
        EXPECT_FALSE(window.ControlOf(M::IDC_DESTINATION_NOTE)->IsShown());
        EXPECT_TRUE(window.FindWindow(wxID_OK)->IsEnabled());
        ClickOn(window.ControlOf(M::IDC_XLS));
        EXPECT_TRUE(window.ControlOf(M::IDC_OPEN_FOLDER)->IsShown());
        EXPECT_TRUE(Checked(window.ControlOf(M::IDC_XLS)));
        EXPECT_FALSE(Checked(window.ControlOf(M::IDC_CSV)));
        fileHeight = window.GetSize().y;
        EXPECT_TRUE(SaveScreenshot(&window, "save_options_files"));
    }
    app.m_bServiceFound = 1;
    CSaveAsDlgWindow window(nullptr);
    window.Show();
    EXPECT_TRUE(Checked(window.ControlOf(M::IDC_MYSQL)));
    EXPECT_TRUE(window.ControlOf(M::IDC_USER)->IsShown());
    EXPECT_FALSE(window.ControlOf(M::IDC_BROWSE)->IsShown());
    EXPECT_GT(window.GetSize().y, fileHeight);
    EXPECT_TRUE(window.ControlOf(M::IDC_PASSWORD)->HasFlag(wxTE_PASSWORD));
    wxWindow* ok = window.FindWindow(wxID_OK);
    // Beside the buttons, what OK waits for, as the user fills the login in.
    auto reason = [&] {
        auto* t = wxDynamicCast(window.FindWindow(M::IDC_OK_REASON), wxStaticText);
        return t && t->IsShownOnScreen() ? t->GetLabel().utf8_string() : std::string("(not shown)");
    };
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_EQ(reason(), "Enter the user name.");
    EXPECT_TRUE(SaveScreenshot(&window, "save_options_ok_needs_user"));
    static_cast<wxTextCtrl*>(window.ControlOf(M::IDC_USER))->SetValue("root");
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_EQ(reason(), "Enter the host name or server IP.");
    EXPECT_TRUE(SaveScreenshot(&window, "save_options_ok_needs_host"));
    static_cast<wxTextCtrl*>(window.ControlOf(M::IDC_HOST))->SetValue("127.0.0.1");
    EXPECT_TRUE(ok->IsEnabled());
    EXPECT_EQ(reason(), "");
    static_cast<wxTextCtrl*>(window.ControlOf(M::IDC_PASSWORD))->SetValue("hidden");
    EXPECT_TRUE(ok->IsEnabled());
    ClickOn(window.ControlOf(M::IDC_INSERT), false);
    ClickOn(window.ControlOf(M::IDC_DELETE), false);
    ClickOn(window.ControlOf(M::IDC_UPDATE), false);
    EXPECT_FALSE(ok->IsEnabled());
    ClickOn(window.ControlOf(M::IDC_UPDATE), true);
    EXPECT_TRUE(ok->IsEnabled());
    ClickOn(window.ControlOf(M::IDC_LOG_TRANSACTION));
    EXPECT_TRUE(Checked(window.ControlOf(M::IDC_CSV)));
    EXPECT_FALSE(window.ControlOf(M::IDC_USER)->IsShown());
    ClickOn(window.ControlOf(M::IDC_LOG_RECORD));
    EXPECT_TRUE(Checked(window.ControlOf(M::IDC_MYSQL)));
    EXPECT_TRUE(window.ControlOf(M::IDC_USER)->IsShown());
    EXPECT_TRUE(SaveScreenshot(&window, "save_options_server"));
}

// A dialog service that shows the save options as the program does and answers the message boxes itself.
class UiSaveOptionsOnly : public DialogService {
public:
    UiSaveOptionsOnly() : m_previous(GetDialogService()) { SetDialogService(this); }
    ~UiSaveOptionsOnly() override { SetDialogService(m_previous); }
    bool m_bCancelSaveOptions = false;  // answer the save options with Cancel instead of showing them
    int DoModal(DialogProxy& dialog) override {
        if (dialog.DialogId() == IDD_SAVE_AS)
            return m_bCancelSaveOptions ? IDCANCEL : TheUiDialogService().DoModal(dialog);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto* msg = dynamic_cast<UserMessage*>(&dialog)) m_messages.push_back(msg->m_strShownText);
        return IDOK;
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    DialogService* m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// Save with a ticked general-log table: the command starts the run, the worker opens the save options window, the
// user picks XLS, "Log Transaction" and a date range and presses OK, and the run writes the table's workbook
// into the run folder the window made below the destination.
TEST_F(SaveAsWindow, OpensFromSaveAndItsChoicesReachTheRun) {
    RegisterSaveAsDialog();
    UiSaveOptionsOnly service;
    test::RecordingTarget target;
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    auto table = std::make_unique<GeneralLogInfo>();
    table->m_strDatabase = "shop";
    table->m_strTable = "orders";
    table->m_arrColumnNames = {"id", "item"};
    app.m_arrGeneralTables.push_back(std::move(table));
    fs::create_directories(app.m_strDataFolder);
    std::vector<RunRequest> handed;  // what the pass was asked, table by table
    // The per-table pass the Save command hands the run: two rows through the export writer, counted.
    const PerTablePass pass = [&handed](CRecoveryEngine& engine, const RunRequest& request, int index) {
        handed.push_back(request);
        for (const char* item : {"pen", "ink"}) {
            engine.Export().WriteExportRow({"INSERT", "03/07/2016 14:05:09", "Transaction", "orders",
                                   std::string("INSERT INTO orders VALUES ('") + item + "')"},
                                  request.layout, index);
            ++TheApp().m_nRecordCount;
        }
    };

    SaveCommandTree tree;
    tree.m_nRootState = 3;
    tree.m_arrBranches = {{app.m_strDataFolder + "ib_logfile0(REDO LOGS)", 1},
                          {app.m_strDataFolder + "general.log(GENERAL LOGS)", 3}};
    tree.m_fnCollectCheckedTables = [](int kind) {
        if (kind == 2) TheApp().m_arrGeneralTableSel.push_back({"orders", "shop"});
    };

    // The user, once the window is up: the choices, a look at it, then OK.
    bool driven = false, screenshot = false;
    std::string shownDestination;
    wxTimer user;
    user.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        auto* window = dynamic_cast<CSaveAsDlgWindow*>(wxWindow::FindWindowByName(CSaveAsDlgWindow::kWindowName));
        if (driven || !window || !window->IsModal()) return;
        driven = true;
        shownDestination = static_cast<wxTextCtrl*>(window->ControlOf(M::IDC_DESTINATION))->GetValue().utf8_string();
        ClickOn(window->ControlOf(M::IDC_XLS));
        ClickOn(window->ControlOf(M::IDC_LOG_TRANSACTION));
        ClickOn(window->ControlOf(M::IDC_DATE_RANGE), true);
        static_cast<wxDatePickerCtrl*>(window->ControlOf(M::IDC_DATE_FROM))->SetValue(wxDateTime(1, wxDateTime::Mar, 2016));
        static_cast<wxDatePickerCtrl*>(window->ControlOf(M::IDC_DATE_TO))->SetValue(wxDateTime(15, wxDateTime::Apr, 2016));
        screenshot = SaveScreenshot(window, "save_options_from_save");
        ClickOn(window->FindWindow(wxID_OK));
    });
    user.Start(50);

    ASSERT_TRUE(StartSaveCommand(&target, tree, pass));
    EXPECT_EQ(app.m_bSaving, 1);
    // The ticked kinds go with the run: the tree's view flags stay as the window had them.
    EXPECT_EQ(app.m_bViewGeneral + app.m_bViewRedo + app.m_bViewBinary, 0);
    ASSERT_TRUE(RunUiUntil([&] { return target.Count(WM_PROCESS_COMPLETE) == 1 && CRecoverThread::ActiveRuns() == 0; }));
    user.Stop();
    app.m_bIdle = 1;
    app.m_pRecoverThread = nullptr;

    EXPECT_TRUE(driven);
    EXPECT_TRUE(screenshot);
    EXPECT_EQ(shownDestination, home);
    EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Save);
    EXPECT_EQ(app.m_nSaveTarget, 4);
    EXPECT_EQ(app.m_nSaveLayout, 2);
    EXPECT_EQ(app.m_bDateFilter, 1);
    EXPECT_EQ(app.m_strDateFrom, "03/01/2016");
    EXPECT_EQ(app.m_strDateTo, "04/15/2016");
    // The pass was handed the general-log table with the dialog's choices.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].kind, LogKind::General);
    EXPECT_TRUE(handed[0].tickedGeneral);
    EXPECT_FALSE(handed[0].tickedRedo);
    EXPECT_EQ(handed[0].target, kTargetXls);
    EXPECT_EQ(handed[0].layout, kLayoutTransaction);
    EXPECT_TRUE(handed[0].dateFilter);
    EXPECT_EQ(handed[0].dateFrom, "03/01/2016");
    EXPECT_EQ(handed[0].dateTo, "04/15/2016");
    EXPECT_EQ(app.m_bOpenFolder, 1);
    EXPECT_EQ(app.m_bSaveDone, 1);
    ASSERT_EQ(app.m_strDestination.rfind(home + "/", 0), 0u) << app.m_strDestination;
    const std::string runName = app.m_strDestination.substr(home.size() + 1);
    EXPECT_TRUE(runName.size() > 20 && runName.find(" at ") == 10 && runName.back() == '/') << runName;
    const fs::path workbook = fs::path(app.m_strDestination) / "General Logs" / "shop" / "orders_0.xls";
    ASSERT_TRUE(fs::exists(workbook));
    EXPECT_EQ(test::ReadWholeFile(workbook).substr(0, 4), "\xD0\xCF\x11\xE0");
    const auto lines = target.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Total rows saved  :  2"), lines.end());
    EXPECT_EQ(service.Messages(), std::vector<std::string>{"\n\nSaving process completed."});
}

// Save with nothing ticked starts no run and says so.
TEST_F(SaveAsWindow, SaveWithNothingTickedSaysSo) {
    UiSaveOptionsOnly service;
    test::RecordingTarget target;
    SaveCommandTree tree;
    tree.m_nRootState = 1;
    // The caption of an earlier box does not stand over this text.
    TheApp().m_dlgMessage.m_strCaption = "Internet Connection Fail";
    EXPECT_FALSE(StartSaveCommand(&target, tree));
    EXPECT_EQ(service.Messages(), std::vector<std::string>{"Please select at least one table from left view."});
    EXPECT_EQ(TheApp().m_dlgMessage.m_strCaption, "Save");
    EXPECT_EQ(CRecoverThread::ActiveRuns(), 0);
    EXPECT_EQ(TheApp().m_bSaving, 0);
}

// Which kinds the Save command takes from the tree: the branches whose marker (with its case) ends the label and
// whose state counts, collected in the command's order, with the binary-log results flag and the redo records'
// selection as the command leaves them.
TEST_F(SaveAsWindow, SaveCommandTakesTheTickedKinds) {
    struct Case {
        int root;
        std::vector<SaveCommandTree::Branch> branches;
        std::vector<int> collected;
        int binlogResultsBefore, binlogResultsAfter;
        int redoSelected;
    };
    const std::string d = "/data/";
    const std::vector<Case> cases = {
        {2, {{d + "ib_logfile0(REDO LOGS)", 2}, {d + "bin.00000(BINARY LOGS)", 2}, {d + "q.log(GENERAL LOGS)", 2}},
         {0, 2, 1}, 0, 1, 1},
        {3, {{d + "ib_logfile0(REDO LOGS)", 1}, {d + "bin.00000(BINARY LOGS)", 3}, {d + "q.log(GENERAL LOGS)", 1}},
         {1}, 0, 0, 0},
        {3, {{d + "ib_logfile0(REDO LOGS)", 2}, {d + "bin.00000(binary logs)", 2}, {d + "q.log(GENERAL LOGS)", 3}},
         {0, 2}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        ResetSaveState();
        CVelquorApp& app = TheApp();
        app.m_pEngine = new CRecoveryEngine();
        app.m_arrTables.push_back(std::make_unique<TableInfo>());
        app.m_arrTables[0]->m_bDone = 1;
        app.m_bBinlogResults = c.binlogResultsBefore;
        app.m_arrOtherSel = {"left from the last save"};
        UiSaveOptionsOnly service;
        service.m_bCancelSaveOptions = true;
        test::RecordingTarget target;
        std::vector<int> collected;
        SaveCommandTree tree;
        tree.m_nRootState = c.root;
        tree.m_arrBranches = c.branches;
        tree.m_fnCollectCheckedTables = [&](int kind) { collected.push_back(kind); };
        ASSERT_TRUE(StartSaveCommand(&target, tree));
        EXPECT_EQ(collected, c.collected);
        EXPECT_EQ(app.m_bBinlogResults, c.binlogResultsAfter);
        EXPECT_EQ(app.m_arrTables[0]->m_bSelected, c.redoSelected);
        EXPECT_EQ(app.m_arrTables[0]->m_bDone, 0);
        EXPECT_TRUE(app.m_arrOtherSel.empty());
        ASSERT_TRUE(RunUiUntil([&] { return target.Count(WM_PROCESS_COMPLETE) == 1 && CRecoverThread::ActiveRuns() == 0; }));
        EXPECT_EQ(CRecoverThread::LastRun(), CRecoverThread::RunKind::Save);
        EXPECT_EQ(app.m_bSaving, 0);
        app.m_bIdle = 1;
        app.m_pRecoverThread = nullptr;
    }
}

}  // namespace

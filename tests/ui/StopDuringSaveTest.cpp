// Stop pressed while a save into the test server runs: the window's Stop asks, the worker's statement on the
// server ends, the worker closes its own connection, and the "Process Aborted" box follows; twenty times in a
// row, in one program, with no crash and no other box. The worker is held inside a statement by a global read
// lock that another session takes on the server, so Stop meets it there, where a window that closed the
// connection under the worker used to crash the program.
#include <gtest/gtest.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/Pickers.h"
#include "ui/SaveAsDlg.h"
#include "ui/SaveAsDlgModel.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Box {
    std::string caption, text;
};

// Answers every modal dialog of the save as the user would: the Save window with the test server's login and
// the MySQL target, Yes to the Stop question, OK to each message box (whose caption and text it keeps).
class User : public wxTimer {
public:
    User(const test::TestServer& server) : m_server(server) { Start(30); }
    ~User() override { Stop(); }
    std::vector<Box> boxes;
    int saveWindows = 0;

    void Notify() override {
        wxDialog* dlg = uitest::ActiveModal();
        if (!dlg || !dlg->IsShown() || Driven(dlg)) return;
        if (auto* save = dynamic_cast<CSaveAsDlgWindow*>(dlg)) {
            Drive(dlg);
            ++saveWindows;
            uitest::AnswerSaveIntoServer(save, m_server);
        } else if (auto* stop = dynamic_cast<CStop*>(dlg)) {
            Drive(dlg);
            stop->Ctrl<MyMFCButton>("wxID_OK")->Click();
        } else if (auto* box = dynamic_cast<CUserMessageDlg*>(dlg)) {
            Drive(dlg);
            boxes.push_back({box->Band()->Caption().utf8_string(), box->Text().utf8_string()});
            box->Ctrl<MyMFCButton>("wxID_OK")->Click();
        }
    }

private:
    test::TestServer m_server;
    // The dialog last driven; a dialog of another kind may come at its address once it is gone.
    bool Driven(wxDialog* dlg) const { return dlg == m_driven && m_drivenType == &typeid(*dlg); }
    void Drive(wxDialog* dlg) {
        m_driven = dlg;
        m_drivenType = &typeid(*dlg);
    }
    wxDialog* m_driven = nullptr;
    const std::type_info* m_drivenType = nullptr;
};

std::string ConnectionText(const test::TestServer& s) {
    return "DRIVER={MariaDB Unicode};SERVER=" + OdbcBraceValue(s.host) + ";Port=" + OdbcBraceValue(s.port) +
           ";USER=" + OdbcBraceValue(s.user) + ";PASSWORD=" + OdbcBraceValue(s.password) + ";";
}

// How many other sessions of the test user the server has: all, or those waiting for a lock.
int OtherSessions(DbConnection& c, bool waitingOnly) {
    DbCommand cmd(&c);
    cmd.m_strCommandText = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                           "AND USER = SUBSTRING_INDEX(USER(), '@', 1)";
    if (waitingOnly) cmd.m_strCommandText += " AND STATE LIKE 'Waiting for%lock%'";
    DbResult r;
    if (!cmd.Execute(&r) || r.m_rows.size() != 1 || !r.m_rows[0][0]) return -1;
    return std::stoi(*r.m_rows[0][0]);
}

void RunSql(DbConnection& c, const std::string& sql) {
    DbCommand cmd(&c);
    cmd.m_strCommandText = sql;
    ASSERT_TRUE(cmd.Execute()) << sql << ": " << cmd.LastError().m_strDescription;
}

class StopDuringSave : public uitest::ServerSaveWindowTest {};

}  // namespace

TEST_F(StopDuringSave, StopEndsTheSaveTwentyTimesInARowWithTheAbortMessage) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    VELQUOR_REQUIRE_SERVER(server);
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    uitest::MakeBinlogDataFolder(fixtures / "binlog/mysql-8.2.0-int_table/31_update_rows_v2/binlog.000001", data);
    uitest::ScanBinaryLogsOf(frame, data);
    if (HasFatalFailure()) return;

    DbConnection lock;
    ASSERT_TRUE(lock.Open(ConnectionText(server), server.password)) << lock.LastError().m_strDescription;
    CLeftView& tree = *frame->GetLeftView();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const wxTreeItemId root = tree.GetRootItem();
        if (tree.GetCheckState(root) != 2) tree.OnCheckBoxClick(root);
        ASSERT_EQ(tree.GetCheckState(root), 2);
        frame->m_wndOutput->ClearLog();
        app.m_bServiceFound = 1;  // the Save window offers the MySQL target only with a server found

        // Every write waits while the lock is held: the save's first CREATE DATABASE stays on the server.
        RunSql(lock, "FLUSH TABLES WITH READ LOCK");
        User user(server);
        uitest::PressRibbonButton(frame, ID_FILE_REPAIR);
        ASSERT_TRUE(uitest::PumpUntil([&] { return user.saveWindows == 1 && app.m_bIdle == 0; }, 30s));
        // Most rounds press Stop while the worker waits inside its statement; every fourth while it connects.
        if (round % 4 != 3) {
            ASSERT_TRUE(uitest::PumpUntil([&] { return OtherSessions(lock, true) >= 1; }, 30s))
                << "the save never reached the server";
        }
        uitest::PressRibbonButton(frame, ID_FILE_STOP);
        const bool ended =
            uitest::PumpUntil([&] { return app.m_bIdle == 1 && CRecoverThread::ActiveRuns() == 0; }, 60s);
        RunSql(lock, "UNLOCK TABLES");
        ASSERT_TRUE(ended) << "the stopped save did not end";

        ASSERT_EQ(user.boxes.size(), 1u) << user.boxes.back().caption << ": " << user.boxes.back().text;
        EXPECT_EQ(user.boxes[0].caption, "Process Aborted");
        EXPECT_EQ(user.boxes[0].text, "\n\nCurrent process stopped by user.");
        const std::string log = frame->m_wndOutput->GetLogText();
        EXPECT_NE(log.find("Process stopped by user on "), std::string::npos) << log;
        EXPECT_EQ(log.find("Unable to"), std::string::npos) << log;
        EXPECT_EQ(app.m_bServerConnected.load(), 0);
        // The worker closed its connection: no session of the save is left on the server.
        EXPECT_TRUE(uitest::PumpUntil([&] { return OtherSessions(lock, false) == 0; }, 10s));
    }
}

// The box that ends a save into the test server, in the real window: a scanned binary log of two tables, one of
// whose rows the server refuses, is saved with the Save command and the Save window answered as a user would;
// the run ends with the "Save Incomplete" box that says one table was not saved completely, and the log pane
// names it. The same log with only the table that fits ends with "Save Complete".
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BinlogBuilder.h"
#include "ServerCheck.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/SaveAsDlg.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Box {
    std::string caption, text;
};

// A text as the box shows it, whatever lines it wraps into: its words, one space apart.
std::string Words(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const bool blank = ch == ' ' || ch == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : ch;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Answers the Save window with the test server's login and the MySQL target, and OK to each message box,
// keeping its caption and text.
class SavingUser : public wxTimer {
public:
    SavingUser(const test::TestServer& server, std::string shot) : m_server(server), m_shot(std::move(shot)) {
        Start(30);
    }
    ~SavingUser() override { Stop(); }
    std::vector<Box> boxes;

    void Notify() override {
        wxDialog* dlg = uitest::ActiveModal();
        if (!dlg || !dlg->IsShown() || dlg == m_driven) return;
        if (auto* save = dynamic_cast<CSaveAsDlgWindow*>(dlg)) {
            m_driven = dlg;
            uitest::AnswerSaveIntoServer(save, m_server);
        } else if (auto* box = dynamic_cast<CUserMessageDlg*>(dlg)) {
            m_driven = dlg;
            boxes.push_back({box->Band()->Caption().utf8_string(), box->Text().utf8_string()});
            uitest::SaveScreenshot(box, m_shot + "-" + std::to_string(boxes.size()));
            box->Ctrl<MyMFCButton>("wxID_OK")->Click();
        }
    }

private:
    test::TestServer m_server;
    std::string m_shot;
    wxDialog* m_driven = nullptr;
};

// A row-format binary log of `fits` (rows its definition takes) and, when `withRefused`, `narrow` (whose rows
// are wider than its VARCHAR(5): the server refuses them in its strict session).
fs::path BuildLog(const fs::path& dir, const std::string& database, bool withRefused) {
    test::StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    test::BinlogBuilder b(true);
    b.FormatDescription(1000);
    b.Query(1001, 1, 0, v, database, "CREATE TABLE fits (a INT NOT NULL, s VARCHAR(40))");
    b.TableMap(1002, 9, database, "fits", {3, 15}, test::Bytes().Le(160, 2), {false, true});
    std::string rows;
    for (int i = 0; i < 3; ++i) rows += test::Bytes().U8(0).Le(static_cast<std::uint32_t>(i), 4).Str("row", 1).b;
    b.Rows(1002, 30, 9, 2, {true, true}, {}, rows);
    if (withRefused) {
        b.Query(1003, 1, 0, v, database, "CREATE TABLE narrow (a INT NOT NULL, s VARCHAR(5))");
        b.TableMap(1004, 10, database, "narrow", {3, 15}, test::Bytes().Le(40, 2), {false, true});
        b.Rows(1004, 30, 10, 2, {true, true}, {}, test::Bytes().U8(0).Le(1, 4).Str("much too long", 1).b);
    }
    const fs::path log = dir / "built.000001";
    b.WriteTo(log);
    return log;
}

class ServerSaveOutcome : public uitest::ServerSaveWindowTest {};

}  // namespace

TEST_F(ServerSaveOutcome, AServerSaveWithATableNotSavedEndsWithTheIncompleteBox) {
    VELQUOR_REQUIRE_SERVER(server);
    CVelquorApp& app = TheApp();
    test::ServerCheck check{test::ServerCheck::TimeZone::Utc};
    for (bool withRefused : {true, false}) {
        SCOPED_TRACE(withRefused ? "a table refused" : "every table fits");
        uitest::ForgetScan(frame);
        const std::string database = "velquor_outcome_" + std::to_string(getpid()) + (withRefused ? "_r" : "_f");
        test::TempDir tmp;
        const fs::path data = tmp / "data";
        uitest::MakeBinlogDataFolder(BuildLog(tmp.Path(), database, withRefused), data);
        uitest::ScanBinaryLogsOf(frame, data);
        if (HasFatalFailure()) return;

        CLeftView& tree = *frame->GetLeftView();
        const wxTreeItemId root = tree.GetRootItem();
        if (tree.GetCheckState(root) != 2) tree.OnCheckBoxClick(root);
        ASSERT_EQ(tree.GetCheckState(root), 2);
        frame->m_wndOutput->ClearLog();
        app.m_bServiceFound = 1;  // the Save window offers the MySQL target only with a server found

        SavingUser user(server, withRefused ? "server-save-incomplete" : "server-save-complete");
        uitest::PressRibbonButton(frame, ID_FILE_REPAIR);
        ASSERT_TRUE(uitest::PumpUntil(
            [&] { return !user.boxes.empty() && app.m_bIdle == 1 && CRecoverThread::ActiveRuns() == 0; }, 90s))
            << frame->m_wndOutput->GetLogText();
        uitest::PumpFor(300ms);

        ASSERT_EQ(user.boxes.size(), 1u);
        const std::string log = frame->m_wndOutput->GetLogText();
        if (withRefused) {
            EXPECT_EQ(user.boxes[0].caption, "Save Incomplete");
            EXPECT_EQ(Words(user.boxes[0].text)
                          .rfind("Saving process completed with errors: 1 table was not saved completely. The log "
                                 "window names them and says what failed. Rows written: ",
                                 0),
                      0u)
                << user.boxes[0].text;
            EXPECT_NE(log.find("Not saved completely: narrow"), std::string::npos) << log;
            EXPECT_NE(log.find("Tables not saved completely  :  1"), std::string::npos) << log;
            EXPECT_NE(log.find("Saving process completed with errors on "), std::string::npos) << log;
        } else {
            EXPECT_EQ(user.boxes[0].caption, "Save Complete");
            EXPECT_EQ(Words(user.boxes[0].text), "Saving process completed.");
            EXPECT_EQ(log.find("Not saved completely"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("Not saved completely: fits"), std::string::npos) << log;
        EXPECT_EQ(log.find("Unable to create connection"), std::string::npos) << log;
        // The table that fits holds its three rows.
        DbResult r;
        EXPECT_TRUE(check.Run(server, "SELECT COUNT(*) FROM " + QuoteIdentifier("Binary_recovered_" + database) + ".fits", &r));
        EXPECT_EQ(r.m_rows.empty() ? std::string() : r.m_rows[0][0].value_or(""), "3");
        check.Run(server, "DROP DATABASE IF EXISTS " + QuoteIdentifier("Binary_recovered_" + database));
    }
}

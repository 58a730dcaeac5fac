// The Stop question holds the run, in the real window: a save into the test server waits inside its first
// statement (another session holds a global read lock), Stop is clicked on the ribbon, the lock goes while the
// question is open, and the question is answered only after the save would have ended. Answered Yes, the one box
// is "Process Aborted"; answered No, it is "Save Complete". Either way the log says one of the two, and the
// server's tables hold exactly the rows the log calls saved.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <regex>
#include <string>
#include <typeinfo>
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

constexpr int kTables = 3;
constexpr int kRowsPerTable = 40;

// A row-format binary log of kTables tables t0, t1, ... of kRowsPerTable rows each.
fs::path BuildLog(const fs::path& dir, const std::string& database) {
    test::StatusVars v;
    v.Flags2(0).SqlMode(0).Catalog("std").Charset(33, 33, 45);
    test::BinlogBuilder b(true);
    b.FormatDescription(1000);
    for (int t = 0; t < kTables; ++t) {
        const std::string name = "t" + std::to_string(t);
        b.Query(1001 + t, 1, 0, v, database, "CREATE TABLE " + name + " (a INT NOT NULL, s VARCHAR(40))");
        b.TableMap(1001 + t, static_cast<std::uint64_t>(9 + t), database, name, {3, 15}, test::Bytes().Le(160, 2),
                   {false, true});
        std::string rows;
        for (int i = 0; i < kRowsPerTable; ++i)
            rows += test::Bytes().U8(0).Le(static_cast<std::uint32_t>(i), 4).Str("row", 1).b;
        b.Rows(1001 + t, 30, static_cast<std::uint64_t>(9 + t), 2, {true, true}, {}, rows);
    }
    const fs::path log = dir / "built.000001";
    b.WriteTo(log);
    return log;
}

// The user: the Save window answered with the test server's login; the Stop question, once open, left open for a
// while (`onQuestion` runs when it opens) and then answered with a real click; every message box kept and
// closed. Everything is done from the timer: the test's own code waits inside the click that opened the question.
class User : public wxTimer {
public:
    User(const test::TestServer& server, int answer, std::function<void()> onQuestion)
        : m_server(server), m_answer(answer), m_onQuestion(std::move(onQuestion)) {
        Start(30);
    }
    ~User() override { Stop(); }

    int saveWindows = 0;
    bool questionOpen = false;
    std::size_t boxesWhileOpen = 0;  // boxes shown while the question was open
    std::vector<std::pair<std::string, std::string>> boxes;

    void Notify() override {
        wxDialog* dlg = uitest::ActiveModal();
        if (!dlg || !dlg->IsShown()) return;
        if (auto* save = dynamic_cast<CSaveAsDlgWindow*>(dlg)) {
            if (Driven(dlg)) return;
            Drive(dlg);
            ++saveWindows;
            uitest::AnswerSaveIntoServer(save, m_server);
        } else if (auto* stop = dynamic_cast<CStop*>(dlg)) {
            if (Driven(dlg)) return;
            if (!questionOpen) {
                questionOpen = true;
                m_asked = std::chrono::steady_clock::now();
                if (m_onQuestion) m_onQuestion();
                return;
            }
            // Long enough for the save to finish, were it not held.
            if (std::chrono::steady_clock::now() - m_asked < 2s) return;
            // A real click on the answer's button: the pointer moves there on one tick and is clicked on the next
            // (the timer may not wait for the click's effects: the next box opens inside them).
            MyMFCButton* button = stop->Ctrl<MyMFCButton>(m_answer == 1 ? "wxID_OK" : "wxID_CANCEL");
            wxUIActionSimulator sim;
            if (!m_pointed) {
                sim.MouseMove(button->ClientToScreen(wxPoint(button->GetSize().x / 2, button->GetSize().y / 2)));
                m_pointed = true;
                return;
            }
            Drive(dlg);
            boxesWhileOpen = boxes.size();
            sim.MouseClick();
        } else if (auto* box = dynamic_cast<CUserMessageDlg*>(dlg)) {
            if (Driven(dlg)) return;
            Drive(dlg);
            boxes.emplace_back(box->Band()->Caption().utf8_string(), box->Text().utf8_string());
            box->Ctrl<MyMFCButton>("wxID_OK")->Click();
        }
    }

private:
    // The dialog last driven; a dialog of another kind may come at its address once it is gone.
    bool Driven(wxDialog* dlg) const { return dlg == m_driven && m_drivenType == &typeid(*dlg); }
    void Drive(wxDialog* dlg) {
        m_driven = dlg;
        m_drivenType = &typeid(*dlg);
    }
    test::TestServer m_server;
    int m_answer;
    std::function<void()> m_onQuestion;
    std::chrono::steady_clock::time_point m_asked;
    bool m_pointed = false;
    wxDialog* m_driven = nullptr;
    const std::type_info* m_drivenType = nullptr;
};

// The rows the log calls saved: the sum of its "Total records saved" lines.
long SavedInLog(const std::string& log) {
    static const std::regex line("Total records [Ss]aved *: *([0-9]+)");
    long sum = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        sum += std::stol((*it)[1]);
    return sum;
}

class StopAnswer : public uitest::ServerSaveWindowTest {};

}  // namespace

TEST_F(StopAnswer, AStopAnsweredAfterTheSaveWouldHaveEndedGivesOneMessage) {
    VELQUOR_REQUIRE_SERVER(server);
    CVelquorApp& app = TheApp();
    for (const int answer : {1, 2}) {
        SCOPED_TRACE(answer == 1 ? "answered Yes" : "answered No");
        uitest::ForgetScan(frame);
        const std::string database = "velquor_stop_" + std::to_string(getpid()) + "_" + std::to_string(answer);
        const std::string saved = "Binary_recovered_" + database;
        test::ServerCheck lock{test::ServerCheck::TimeZone::Utc};
        test::ServerCheck check{test::ServerCheck::TimeZone::Utc};
        check.Run(server, "DROP DATABASE IF EXISTS " + QuoteIdentifier(saved));
        test::TempDir tmp;
        const fs::path data = tmp / "data";
        uitest::MakeBinlogDataFolder(BuildLog(tmp.Path(), database), data);
        uitest::ScanBinaryLogsOf(frame, data);
        if (HasFatalFailure()) return;

        CLeftView& tree = *frame->GetLeftView();
        if (tree.GetCheckState(tree.GetRootItem()) != 2) tree.OnCheckBoxClick(tree.GetRootItem());
        frame->m_wndOutput->ClearLog();
        app.m_bServiceFound = 1;  // the Save window offers the MySQL target only with a server found

        // Every write waits while the lock is held: the save's first statement stays on the server. The lock goes
        // once the question is open.
        ASSERT_TRUE(lock.Run(server, "FLUSH TABLES WITH READ LOCK"));
        User user(server, answer, [&] { lock.Run(server, "UNLOCK TABLES"); });
        uitest::ClickRibbonButton(frame, ID_FILE_REPAIR);
        const bool saving = uitest::PumpUntil([&] { return user.saveWindows == 1 && app.m_bIdle == 0; }, 30s);
        if (!saving) lock.Run(server, "UNLOCK TABLES");
        ASSERT_TRUE(saving);
        uitest::PumpFor(500ms);
        uitest::ClickRibbonButton(frame, ID_FILE_STOP);
        const bool asked = uitest::PumpUntil([&] { return user.questionOpen; }, 20s);
        if (!asked) lock.Run(server, "UNLOCK TABLES");
        ASSERT_TRUE(asked) << "no Stop question";
        ASSERT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1 && CRecoverThread::ActiveRuns() == 0; }, 90s))
            << frame->m_wndOutput->GetLogText();
        uitest::PumpFor(300ms);
        EXPECT_EQ(user.boxesWhileOpen, 0u) << "a box came over the open question";

        const std::string log = frame->m_wndOutput->GetLogText();
        ASSERT_EQ(user.boxes.size(), 1u) << user.boxes.back().first << ": " << user.boxes.back().second << "\n" << log;
        if (answer == 1) {
            EXPECT_EQ(user.boxes[0].first, "Process Aborted");
            EXPECT_NE(log.find("Process stopped by user on "), std::string::npos) << log;
            EXPECT_EQ(log.find("Saving process completed"), std::string::npos) << log;
        } else {
            EXPECT_EQ(user.boxes[0].first, "Save Complete");
            EXPECT_EQ(log.find("Process stopped by user"), std::string::npos) << log;
            EXPECT_EQ(SavedInLog(log), long{kTables} * kRowsPerTable) << log;
        }
        // The server holds exactly the rows the log calls saved.
        long onServer = 0;
        for (int t = 0; t < kTables; ++t) {
            DbResult r;
            const std::string exists = "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                       saved + "' AND TABLE_NAME = 't" + std::to_string(t) + "'";
            ASSERT_TRUE(check.Run(server, exists, &r));
            if (r.m_rows.empty() || r.m_rows[0][0].value_or("0") == "0") continue;
            ASSERT_TRUE(check.Run(server, "SELECT COUNT(*) FROM " + QuoteIdentifier(saved) + ".t" + std::to_string(t), &r));
            onServer += std::stol(r.m_rows[0][0].value_or("0"));
        }
        EXPECT_EQ(onServer, SavedInLog(log)) << log;
        check.Run(server, "DROP DATABASE IF EXISTS " + QuoteIdentifier(saved));
    }
}

/*
 * Exercises the message boxes, owner-drawn buttons, tool tips and read-only edit control on live
 * wxWidgets windows. A modal box blocks its caller, so a test first arms a uitest::ModalDriver
 * with a predicate and an answer, then calls DoModal; the driver acts from inside the box's event
 * loop and the return value is checked afterwards. The thread tests add workers that need the UI
 * thread, which therefore has to keep pumping while it waits for them. Buttons get synthesized
 * mouse events, whereas the tool tip test moves the pointer itself. The tests share the main frame
 * and, where they use it, the application object.
 */
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "app/VelquorApp.h"
#include "ui/Controls.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/UiBridge.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;

namespace {

// The frame outlives a single test, so it is reset on both sides. TearDown also runs when a failed
// ASSERT has left the test body early.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
    }
    void TearDown() override { uitest::ResetFrame(); }
    CMainFrame* frame = nullptr;
};

// Handles the event before returning, so the caller can check the control's state on the next line
// without pumping. The point is relative to the control: negative coordinates mean outside it. The
// real pointer does not move.
void Mouse(wxWindow* w, wxEventType type, wxPoint at) {
    wxMouseEvent e(type);
    e.SetPosition(at);
    e.SetEventObject(w);
    w->ProcessWindowEvent(e);
}

// Walks the toolkit's own list of top-level windows. Hidden ones are left out, since a closed
// dialog can stay in that list until it is destroyed.
int CountOpen(const std::function<bool(wxWindow*)>& match) {
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown() && match(w)) ++n;
    return n;
}

// Matches derived classes too, and gives false for null. Taking a wxWindow* lets the same template
// serve the drivers' dialog predicates and CountOpen.
template <class T>
bool IsA(wxWindow* w) {
    return dynamic_cast<T*>(w) != nullptr;
}

}  // namespace

TEST_F(Dialogs, TheMessageBoxOnTheUiThreadTakesItsIconFromTheCaptionAndEscCancels) {
    CVelquorApp& app = TheApp();
    bool errorIcon = false;
    wxString band;
    // Has to exist before DoModal, which returns only once the box is closed. What the test wants
    // to know about the box is copied out here, while it is still open.
    uitest::ModalDriver esc([](wxDialog* d) { return IsA<CUserMessageDlg>(d); }, [&](wxDialog* d) {
        auto* box = static_cast<CUserMessageDlg*>(d);
        errorIcon = box->ShowsErrorIcon();
        band = box->Band()->Caption();
        uitest::SaveScreenshot(box, "message-box-error");
        uitest::PressKey(box, WXK_ESCAPE);
    });
    const std::string text = "\n\nUnable to create connection. Please verify login information.";
    app.m_dlgMessage.m_strCaption = "eRRor";
    EXPECT_EQ(app.m_dlgMessage.DoModal(text), IDCANCEL);
    EXPECT_TRUE(esc.Done());
    EXPECT_TRUE(errorIcon);  // "Error" in any letter case
    EXPECT_EQ(band, "eRRor");

    // A caption with anything more is no error caption.
    uitest::ModalDriver enter([](wxDialog* d) { return IsA<CUserMessageDlg>(d); }, [&](wxDialog* d) {
        // The variable still holds true from the first box, so the false expected below also
        // proves that this handler ran.
        errorIcon = static_cast<CUserMessageDlg*>(d)->ShowsErrorIcon();
        uitest::PressKey(d, WXK_RETURN);  // Enter presses OK
    });
    app.m_dlgMessage.m_strCaption = "Errors";
    EXPECT_EQ(app.m_dlgMessage.DoModal(text), IDOK);
    EXPECT_FALSE(errorIcon);
}

// The message box is one object that every thread shows: a worker's box waits until the UI's box is closed.
TEST_F(Dialogs, AWorkersMessageBoxWaitsWhileAnotherIsOpen) {
    CVelquorApp& app = TheApp();
    // -1 means no answer yet. It is atomic because the worker writes it while the UI thread polls
    // it.
    std::atomic<int> workerResult{-1};
    // Declared out here because the handler starts the thread but must not join it: the worker is
    // waiting for a box that can open only after the handler has closed its own.
    std::thread worker;
    int openTogether = 0;
    wxString secondText;

    // Both drivers are armed before either box opens, because the worker's box may follow the UI's
    // at once. The two boxes have the same class, so the title tells them apart.
    uitest::ModalDriver second([](wxDialog* d) { return IsA<CUserMessageDlg>(d) && d->GetTitle() == "Worker"; },
                               [&](wxDialog* d) {
                                   secondText = static_cast<CUserMessageDlg*>(d)->Text();
                                   static_cast<CUserMessageDlg*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
                               });
    uitest::ModalDriver first([](wxDialog* d) { return IsA<CUserMessageDlg>(d) && d->GetTitle() == "UI"; },
                              [&](wxDialog* d) {
                                  worker = std::thread([&] {
                                      // A separate object from app.m_dlgMessage, so the worker's
                                      // caption does not overwrite the one set for the UI's box.
                                      UserMessage box;
                                      box.m_strCaption = "Worker";
                                      workerResult = box.DoModal("from the worker");
                                  });
                                  // While this box is open the worker's request arrives and must wait.
                                  uitest::PumpFor(400ms);
                                  // Only the UI's own box should count here; if the worker's had
                                  // opened during the pump, this would be 2.
                                  openTogether = CountOpen(IsA<CUserMessageDlg>);
                                  static_cast<CUserMessageDlg*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
                              });
    app.m_dlgMessage.m_strCaption = "UI";
    EXPECT_EQ(app.m_dlgMessage.DoModal("from the UI"), IDOK);
    // The worker's box needs the UI thread, so a bare join here would block both. Once the result
    // is stored, the join has nothing left to wait for.
    ASSERT_TRUE(uitest::PumpUntil([&] { return workerResult.load() != -1; }));
    worker.join();
    EXPECT_EQ(openTogether, 1);
    EXPECT_EQ(workerResult.load(), IDOK);
    EXPECT_EQ(secondText, "from the worker");  // each box shows the text it was handed
}

// The UI thread may wait for a worker from inside a handler that the pump itself is running; the worker's
// Send must still be served, not wait for ever.
TEST_F(Dialogs, ThePumpServesAWorkerWhileTheUiWaitsInsideAHandler) {
    CVelquorApp& app = TheApp();
    std::atomic<bool> innerDone{false}, outerDone{false}, innerServed{false};
    std::thread outer([&] {
        // This body runs on the UI thread, called from the PumpUntil below, which makes the pump
        // in its loop a nested one.
        RunOnUiThread([&] {
            std::thread inner([&] {
                // The message carries only this local's address, so the line must stay alive until
                // Send has returned; a call that did not wait would leave the pointer dangling.
                LogLinePayload line("served while the UI waited");
                innerServed = frame->NotifyTarget()->Send(WM_APPEND_LOG_TEXT, 0, reinterpret_cast<std::intptr_t>(&line)) == 0;
                innerDone = true;
            });
            auto until = std::chrono::steady_clock::now() + 10s;
            while (!innerDone && std::chrono::steady_clock::now() < until) {
                // Send can finish only if this very thread handles the message, so the wait has to
                // pump rather than just sleep.
                app.PumpWaitingMessages();
                std::this_thread::sleep_for(1ms);
            }
            inner.join();
        });
        outerDone = true;
    });
    ASSERT_TRUE(uitest::PumpUntil([&] { return outerDone.load(); }, 15s));
    outer.join();
    EXPECT_TRUE(innerServed);
    EXPECT_EQ(frame->m_wndOutput->Line(frame->m_wndOutput->LineCount() - 1), "served while the UI waited");
}

TEST_F(Dialogs, QuestionsAndNoticesAnswerAsTheirCallersExpect) {
    CVelquorApp& app = TheApp();
    // show is a function, not a finished result, because the driver must be armed before the
    // dialog is built and run. answer is then called from within that dialog's loop.
    struct Case {
        const char* name;
        std::function<int()> show;
        std::function<void(wxDialog*)> answer;
        int expected;
    };
    // The returned handler keeps its own copy of the pointer, as it runs long after this call has
    // ended; the names passed are literals, so they stay valid.
    auto click = [](const char* button) {
        return [button](wxDialog* d) { static_cast<CSkinnedDialog*>(d)->Ctrl<MyMFCButton>(button)->Click(); };
    };
    // Static, so the lambdas in the table can use it with an empty capture list.
    static const std::string kExit = "\n\nAre you sure you want to exit?";
    app.m_strNotice = "\n\nNo log file found.Select correct path.";
    std::vector<Case> cases = {
        {"stop: Yes", [] { return CStop(nullptr, "Exit", kExit).DoModal(); }, click("wxID_OK"), 1},
        {"stop: No", [] { return CStop(nullptr, "Stop", kExit).DoModal(); }, click("wxID_CANCEL"), 2},
        {"stop: Esc", [] { return CStop(nullptr, "Stop", kExit).DoModal(); }, [](wxDialog* d) { uitest::PressKey(d, WXK_ESCAPE); }, 2},
        {"stop: Enter presses No", [] { return CStop(nullptr, "Stop", kExit).DoModal(); },
         [](wxDialog* d) { uitest::PressKey(d, WXK_RETURN); }, 2},
        {"overwrite: Yes", [] { return CFileExist().DoModal(); }, click("wxID_OK"), 1},
        {"overwrite: No", [] { return CFileExist().DoModal(); }, click("IDC_NO"), 2},
        {"notice: OK gives 336", [] { return CMessage().DoModal(); }, click("wxID_OK"), 336},
        {"exit refused: OK", [] { return CExitApp().DoModal(); }, click("wxID_OK"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh driver for each case. Done() tells a box that was really answered from one that
        // returned the expected number by itself.
        uitest::ModalDriver driver([](wxDialog* d) { return IsA<CMessageBoxBase>(d); }, c.answer);
        EXPECT_EQ(c.show(), c.expected);
        EXPECT_TRUE(driver.Done());
    }

    // The texts each shows, and the skinned look: the band carries the caption, the client area is white.
    CStop stop(nullptr, "Exit", kExit);
    EXPECT_EQ(stop.Text(), kExit);
    EXPECT_EQ(stop.Band()->Caption(), "Exit");
    EXPECT_EQ(stop.GetBackgroundColour(), colours::kWhite);
    EXPECT_EQ(stop.Ctrl<wxStaticText>("IDC_TEXT")->GetBackgroundColour(), colours::kWhite);
    // The texts can be read from dialogs that were constructed but never shown.
    EXPECT_EQ(CMessage().Text(), app.m_strNotice);
    EXPECT_EQ(CExitApp().Text(), "Can't exit!\n\n\nPlease stop the current process before exiting Velquor.");
    EXPECT_EQ(CFileExist().Text(), "File exists.\n\n\nDo you want to overwrite?");
    stop.Show();
    EXPECT_FALSE(uitest::SaveScreenshot(&stop, "stop-question").empty());
    stop.Hide();
}

TEST_F(Dialogs, OwnerDrawnButtonsPaintByStateAndClickOnlyOnARelease) {
    wxDialog host(frame, wxID_ANY, "buttons");
    auto* white = new MyMFCButton(&host, 100, "Browse", wxPoint(10, 10), wxSize(90, 30));
    auto* blue = new CMyMFCColorButton(&host, 101, "Analyze", wxPoint(110, 10), wxSize(90, 30));
    int clicks = 0;
    // Bound to id 100, so clicks counts the white button alone; the blue one has id 101.
    host.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; }, 100);
    host.SetClientSize(220, 60);
    host.Show();
    uitest::PumpFor(100ms);

    EXPECT_EQ(white->FillColour(), colours::kWhite);
    EXPECT_EQ(white->TextColour(), colours::kButtonBlue);
    Mouse(white, wxEVT_LEFT_DOWN, wxPoint(5, 5));
    EXPECT_TRUE(white->IsPressed());
    EXPECT_EQ(white->FillColour(), colours::kButtonBlue);
    EXPECT_EQ(white->TextColour(), colours::kWhite);
    // Released outside: no click, and the button is white again.
    Mouse(white, wxEVT_LEFT_UP, wxPoint(-20, -20));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(white->FillColour(), colours::kWhite);
    EXPECT_EQ(white->FaceColour(), colours::kWhite);
    // Press and release may differ as long as both fall inside the 90 by 30 button: (5, 5) and (6,
    // 6) make one click, whereas (-20, -20) above made none.
    Mouse(white, wxEVT_LEFT_DOWN, wxPoint(5, 5));
    Mouse(white, wxEVT_LEFT_UP, wxPoint(6, 6));
    EXPECT_EQ(clicks, 1);
    white->Enable(false);
    // Even a click made from code is ignored while the button is disabled, so the count stays at
    // 1.
    white->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(white->TextColour(), colours::kGreyText);
    EXPECT_EQ(white->FillColour(), colours::kWhite);

    EXPECT_EQ(blue->FillColour(), colours::kButtonBlue);
    EXPECT_EQ(blue->TextColour(), colours::kWhite);
    Mouse(blue, wxEVT_MOTION, wxPoint(5, 5));
    EXPECT_EQ(blue->FaceColour(), colours::kHoverBlue);
    Mouse(blue, wxEVT_LEFT_DOWN, wxPoint(5, 5));
    EXPECT_EQ(blue->FaceColour(), colours::kPressedBlue);
    // The face returns to the normal blue, not the hover blue, although (5, 5) is still over the
    // button.
    Mouse(blue, wxEVT_LEFT_UP, wxPoint(5, 5));
    EXPECT_EQ(blue->FaceColour(), colours::kButtonBlue);
    blue->Enable(false);
    EXPECT_EQ(blue->FillColour(), colours::kWhite);
    EXPECT_EQ(blue->TextColour(), colours::kGreyText);
    host.Hide();
}

TEST_F(Dialogs, ToolTipsShowOverDisabledControls) {
    wxDialog host(frame, wxID_ANY, "tips", wxPoint(40, 40), wxDefaultSize);
    auto* disabled = new wxTextCtrl(&host, wxID_ANY, "x", wxPoint(10, 10), wxSize(200, 28));
    auto* enabled = new wxTextCtrl(&host, wxID_ANY, "y", wxPoint(10, 60), wxSize(200, 28));
    auto* hidden = new wxTextCtrl(&host, wxID_ANY, "z", wxPoint(10, 110), wxSize(200, 28));
    disabled->Enable(false);
    hidden->Hide();
    host.SetClientSize(260, 160);
    host.Show();
    uitest::PumpFor(150ms);

    CMyToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    tip.AddTool(disabled, "/var/lib/mysql");
    tip.AddTool(enabled, "the enabled one");
    tip.AddTool(hidden, "hidden but there");
    tip.AddTool(disabled, "registered twice");  // the first registration wins the point

    // The fields span y 10 to 38, 60 to 88 and 110 to 138, so y = 20, 70 and 120 hit one each. The
    // point (240, 150) lies right of x = 210 and below them all.
    EXPECT_EQ(tip.ToolAt(wxPoint(20, 20)), disabled);
    EXPECT_EQ(tip.ToolAt(wxPoint(20, 70)), enabled);
    // A hidden control is still found, so the lookup does not depend on visibility.
    EXPECT_EQ(tip.ToolAt(wxPoint(20, 120)), hidden);
    EXPECT_EQ(tip.ToolAt(wxPoint(240, 150)), nullptr);

    // The pointer itself comes to rest over the disabled control: its tip shows.
    disabled->WarpPointer(20, 10);
    ASSERT_TRUE(uitest::PumpUntil([&] { return tip.IsTipShown(); }, 5s));
    EXPECT_EQ(tip.ShownText(), "registered twice");  // the latest text given for that window
    EXPECT_FALSE(uitest::SaveScreenshot(&host, "tooltip-disabled").empty());
    // Away from every tool the tip goes.
    host.WarpPointer(240, 150);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !tip.IsTipShown(); }, 5s));
    host.Hide();
}

TEST_F(Dialogs, TheRichEditDropsTheSelectionOnEveryKeyAndClick) {
    CMyRichEditCtl edit(frame, wxID_ANY);
    edit.SetValue("select nothing here");
    edit.SetSelection(2, 9);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_RIGHT;
    edit.ProcessWindowEvent(key);
    long from = -1, to = -1;
    edit.GetSelection(&from, &to);
    // The selection collapses to the start of the text, not to either end of the old range 2 to 9.
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 0);
    edit.SetSelection(3, 7);
    Mouse(&edit, wxEVT_LEFT_DOWN, wxPoint(2, 2));
    edit.GetSelection(&from, &to);
    EXPECT_EQ(from, to);
    EXPECT_FALSE(edit.IsEditable());
}

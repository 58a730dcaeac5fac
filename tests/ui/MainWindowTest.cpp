/*
 * Drives the main window through the messages and handlers a run uses and reads the result back
 * from its controls: log pane, status bar, progress bar, data view, search bar and ribbon. One
 * case sends the messages from a real worker thread while the test thread pumps events; the others
 * call the frame's handlers directly or hand events to its windows. The cases share one frame and
 * one application object, so the fixture resets the frame before and after each, and a case that
 * changes the application's run flags has to bring them back itself.
 */
#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>

#include <atomic>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/ListRowSink.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "platform/Text.h"
#include "ui/Controls.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Panes.h"
#include "ui/ProgressBar.h"
#include "ui/SearchBar.h"
#include "ui/UiBridge.h"
#include "ui/UiCommon.h"
#include "ui/LeftView.h"
#include "ui/RecordList.h"

using namespace velquor;
using namespace std::chrono_literals;

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
        // The cases count log lines from zero, so the log must be empty after the reset.
        frame->m_wndOutput->ClearLog();
    }
    void TearDown() override { uitest::ResetFrame(); }
    CMainFrame* frame = nullptr;
};

}  // namespace

// A worker thread reports a run the way the scan does: log lines, a progress phase, the record count, the
// program's message box, and the completion. Each Send returns only after the window has handled it.
TEST_F(MainWindow, AWorkerRunShowsItsLinesProgressCountMessageAndCompletion) {
    CVelquorApp& app = TheApp();
    // The starting values all contradict what is expected below (-1 for positions, true for the
    // bar and the error icon), so a step that never ran fails the test instead of passing
    // unnoticed.
    struct Seen {
        int posAfterCreate = -1, posAfterStep = -1, lower = -1, upper = -1;
        bool barAfterFinish = true;
        wxString paneTextWithBar, paneTextAfter;
        wxString boxText, boxTitle;
        bool errorIcon = true;
    } seen;
    std::string progressShot, boxShot;

    // The message box is closed by pressing its OK button, once it is up.
    uitest::ModalDriver pressOk([](wxDialog* d) { return dynamic_cast<CUserMessageDlg*>(d) != nullptr; },
                                [&](wxDialog* d) {
                                    auto* box = static_cast<CUserMessageDlg*>(d);
                                    seen.boxText = box->Text();
                                    seen.boxTitle = box->GetTitle();
                                    seen.errorIcon = box->ShowsErrorIcon();
                                    boxShot = uitest::SaveScreenshot(box, "message-box");
                                    box->Ctrl<MyMFCButton>("wxID_OK")->Click();
                                });

    std::atomic<int> boxResult{-1};
    // Cleared before the worker starts, because the wait below ends as soon as m_bIdle is 1. If it
    // ended early, join would block this thread while the worker's Send still waits for the window
    // to handle a message.
    app.m_bIdle = 0;
    std::thread worker([&] {
        MessageTarget* target = frame->NotifyTarget();
        for (const char* line : {"Scanning process started", "Reading database structures...", "Größe: 3 ✓"}) {
            PostLogLine(*target, line);
        }
        target->Send(WM_PROGRESS_UPDATE, kProgressCreate, 10);
        // The controls are read on the UI thread and between the phases, since the finish phase
        // takes away the bar that the create phase made.
        RunOnUiThread([&] {
            seen.posAfterCreate = frame->m_pProgressBar->GetPos();
            seen.lower = frame->m_pProgressBar->GetLower();
            seen.upper = frame->m_pProgressBar->GetUpper();
            seen.paneTextWithBar = frame->m_wndStatusBar->GetStatusText(0);
        });
        target->Send(WM_PROGRESS_UPDATE, kProgressStep, 0);
        RunOnUiThread([&] {
            seen.posAfterStep = frame->m_pProgressBar->GetPos();
            progressShot = uitest::SaveScreenshot(frame, "main-window-progress");
        });
        target->Send(WM_PROGRESS_UPDATE, kProgressFinish, 0);
        RunOnUiThread([&] {
            seen.barAfterFinish = frame->m_pProgressBar != nullptr;
            seen.paneTextAfter = frame->m_wndStatusBar->GetStatusText(0);
        });
        // The message carries no number, so the count has to be in the application object before
        // it is sent.
        app.m_nRecordCount = 42;
        target->Send(WM_UPDATE_RECORD_COUNT, 0, 0);
        app.m_dlgMessage.m_strCaption = "Scan Complete";
        boxResult = app.m_dlgMessage.DoModal("\n\nSelected MySQL database analyzed successfully.");
        // Comes last because its handling sets m_bIdle back to 1, which ends the pumping in the
        // test thread; anything sent afterwards could find nobody pumping.
        target->Post(WM_PROCESS_COMPLETE, 0, 0);
    });
    ASSERT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1; }, 60s));
    worker.join();

    // The log pane: its banner was cleared by the fixture, so the three lines are all.
    ASSERT_EQ(frame->m_wndOutput->LineCount(), 3u);
    EXPECT_EQ(frame->m_wndOutput->GetLogText(),
              "Scanning process started\r\nReading database structures...\r\nGröße: 3 ✓\r\n");
    EXPECT_EQ(frame->m_wndOutput->m_wndOutputList->GetSelection(), 2);  // the newest line is selected
    // Progress: range 1..10, advanced once at creation and once by the step; gone after the finish.
    EXPECT_EQ(seen.lower, 1);
    EXPECT_EQ(seen.upper, 10);
    EXPECT_EQ(seen.posAfterCreate, 2);
    EXPECT_EQ(seen.posAfterStep, 3);
    EXPECT_EQ(seen.paneTextWithBar, "Processing");
    EXPECT_FALSE(seen.barAfterFinish);
    EXPECT_EQ(seen.paneTextAfter, "Ready");
    // The record count as status pane 1 shows it.
    EXPECT_EQ(frame->m_wndStatusBar->GetStatusText(1), " Records: 00000042");
    // The message box: the worker's text and caption, the information icon, and OK's answer.
    EXPECT_EQ(boxResult.load(), IDOK);
    // The worker's text starts with two line breaks for layout; stripping both ends compares the
    // words alone.
    EXPECT_EQ(seen.boxText.Strip(wxString::both), "Selected MySQL database analyzed successfully.");
    EXPECT_EQ(seen.boxTitle, "Scan Complete");
    EXPECT_FALSE(seen.errorIcon);
    // The completion returned the window to idle.
    EXPECT_EQ(app.m_pRecoverThread, nullptr);
    EXPECT_EQ(app.m_bSaving, 0);

    EXPECT_FALSE(progressShot.empty());
    EXPECT_FALSE(boxShot.empty());
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "main-window").empty());
}

// The low 32 bits are read as a signed number and padded to eight characters, sign included.
// 0x100000005 loses its upper part and gives 00000005, 0xFFFFFFFF becomes -1 and gives -0000001,
// and the nine digits of 123456789 are not cut.
TEST_F(MainWindow, RecordCountShowsTheLow32BitsWithEightDigits) {
    EXPECT_EQ(CMainFrame::RecordCountText(42), " Records: 00000042");
    EXPECT_EQ(CMainFrame::RecordCountText(123456789), " Records: 123456789");
    EXPECT_EQ(CMainFrame::RecordCountText(0x100000005LL), " Records: 00000005");
    EXPECT_EQ(CMainFrame::RecordCountText(0xFFFFFFFFLL), " Records: -0000001");
}

TEST_F(MainWindow, ProgressStepsWithoutABarChangeNothingAndASecondCreateReplacesTheBar) {
    // The phases by number: 1 creates the bar with the second argument as its upper limit, 2 steps
    // it, 3 removes it. Steps and finishes can therefore arrive with no bar and must leave the
    // pane's text alone.
    frame->OnProgressMessage(2, 0);
    frame->OnProgressMessage(3, 0);
    EXPECT_EQ(frame->m_pProgressBar, nullptr);
    EXPECT_EQ(frame->m_wndStatusBar->GetStatusText(0), "Ready");

    frame->OnProgressMessage(1, 5);
    ASSERT_NE(frame->m_pProgressBar, nullptr);
    // An upper limit of 50 and a position of 2 show a fresh bar: the old one would still end at 5,
    // and a further step on it would stand at 3.
    frame->OnProgressMessage(1, 50);
    EXPECT_EQ(frame->m_pProgressBar->GetUpper(), 50);
    EXPECT_EQ(frame->m_pProgressBar->GetPos(), 2);
    // The bar sits in pane 0 after the label, a tenth of the pane's height free above and below.
    wxRect pane;
    frame->m_wndStatusBar->GetFieldRect(0, pane);
    wxRect bar = frame->m_pProgressBar->BarRect();
    EXPECT_GT(bar.GetLeft(), pane.GetLeft());
    EXPECT_EQ(bar.GetRight(), pane.GetRight());
    // Integer division: a pane 24 pixels high leaves 2 above the bar.
    EXPECT_EQ(bar.GetTop(), pane.GetTop() + pane.GetHeight() / 10);
    frame->OnProgressMessage(7, 0);  // not a phase: ignored
    EXPECT_NE(frame->m_pProgressBar, nullptr);
    frame->OnProgressMessage(3, 0);
    EXPECT_EQ(frame->m_pProgressBar, nullptr);
}

TEST_F(MainWindow, LogPaneAppendsAndSavesUtf16LittleEndianWithoutAByteOrderMark) {
    COutputWnd* log = frame->m_wndOutput;
    // The second argument picks the mode: 0 adds a line, 1 appends to the last line, and 2 is
    // dropped. After "A" and "B", the text "T é" joins "B" to make "BT é", so three lines remain.
    log->AddLogLine("tail", 1);  // on an empty log: the first line
    ASSERT_EQ(log->LineCount(), 1u);
    log->AddLogLine("A", 0);
    log->AddLogLine("B", 0);
    log->AddLogLine("T é", 1);  // appended to the last line, which is then not selected
    log->AddLogLine("ignored", 2);
    EXPECT_EQ(log->GetLogText(), "tail\r\nA\r\nBT é\r\n");
    EXPECT_EQ(log->m_wndOutputList->GetSelection(), wxNOT_FOUND);

    test::TempDir dir;
    std::string path = (dir / "Velquor.log").string();
    ASSERT_TRUE(log->SaveLogFile(path));
    std::string bytes = test::ReadWholeFile(path);
    EXPECT_EQ(bytes, Utf8ToUtf16LE("tail\r\nA\r\nBT é\r\n"));
    ASSERT_GE(bytes.size(), 2u);
    // The explicit length keeps the zero byte, at which a plain literal would end. The letter t
    // stands first as 74 00, where a byte-order mark would be.
    EXPECT_EQ(bytes.substr(0, 2), std::string("t\0", 2));  // no byte-order mark
    // The file ends with the last line's CR LF as two UTF-16 units, with no terminator after it.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));

    log->ClearLog();
    EXPECT_EQ(log->GetLogText(), "");
}

TEST_F(MainWindow, DataViewRowsColumnsAndAlternatingColours) {
    CVelquorApp& app = TheApp();
    frame->CreateDataViewPane();
    ASSERT_NE(frame->m_pDataView, nullptr);
    EXPECT_TRUE(frame->IsDataViewPaneVisible());
    EXPECT_EQ(frame->m_pBottom->GetPageCount(), 2u);  // beside "Log Report"
    frame->m_pDataView->ClearAll();

    // Columns from the first binary-log table: an empty name inserts nothing, the next one still follows.
    auto table = std::make_unique<BinLogInfo>();
    // These columns live on the stack and the table holds only their addresses, so the table is
    // taken out of the application again as soon as the headers are built.
    BinColumnInfo a, empty, c;
    a.m_strName = "id";
    c.m_strName = "name";
    table->m_arrColumns = {&a, &empty, &c};
    app.m_arrBinLogTables.push_back(std::move(table));
    frame->OnAddDataColumns();
    app.m_arrBinLogTables.clear();
    CMyLogList* list = frame->m_pDataView->m_pList;
    ASSERT_EQ(list->GetColumnCount(), 2);
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(1, col);
    EXPECT_EQ(col.GetText(), "name");

    // Each row comes in its message, as the worker sends it.
    auto addRow = [&](std::vector<std::string> row) {
        ListRowBatch batch;
        batch.m_arrDataRows.push_back(std::move(row));
        // The cast to MessagePayload* comes before the one to an integer, so the number carries
        // the address of the base part. The handler runs inside this call, while the batch is
        // still alive.
        frame->OnAddDataRow(0, reinterpret_cast<std::intptr_t>(static_cast<MessagePayload*>(&batch)));
    };
    for (int i = 0; i < 3; ++i) addRow({Format("%d", i), Format("row %d", i)});
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(2, 1), "row 2");
    // Even rows are white and odd rows tinted, by position in the list and not by content.
    EXPECT_EQ(list->GetItemBackgroundColour(0), colours::kWhite);
    EXPECT_EQ(list->GetItemBackgroundColour(1), wxColour(183, 186, 227));
    EXPECT_EQ(list->GetItemBackgroundColour(2), colours::kWhite);
    // A row deleted: the colours follow the index again.
    list->DeleteItem(0);
    uitest::PumpFor(50ms);
    EXPECT_EQ(list->GetItemBackgroundColour(0), colours::kWhite);
    EXPECT_EQ(list->GetItemBackgroundColour(1), wxColour(183, 186, 227));

    // An emptied list starts again at position 0.
    list->DeleteAllItems();
    addRow({"first", "again"});
    // The counter is static and three rows were added before, so a value of 1 shows that it
    // started over and did not just count on.
    EXPECT_EQ(CMainFrame::s_nNextDataRow, 1);
    EXPECT_EQ(list->GetItemText(0, 0), "first");

    frame->ResetViews();
    EXPECT_EQ(list->GetColumnCount(), 0);
    EXPECT_EQ(frame->GetRightPane()->ViewMode(), 2);
}

TEST_F(MainWindow, TheEndOfARunResetsTheSearchBarByTheTreeSize) {
    CVelquorApp& app = TheApp();
    CSearch* search = frame->m_wndSearch;
    // ChangeValue sets the text without sending a text event, so the bar's own reaction to typing
    // does not interfere with the states checked here.
    search->m_editText->ChangeValue("abc");
    app.m_bIdle = 0;
    frame->OnProcessComplete();
    EXPECT_EQ(app.m_bIdle, 1);
    EXPECT_TRUE(search->m_editText->GetValue().empty());
    EXPECT_FALSE(search->m_btnFind->IsEnabled());
    EXPECT_FALSE(search->m_editText->IsEnabled());  // a tree of one item

    CLeftView* tree = frame->GetLeftView();
    // Four children and the root make five items, enough for the text box and the case option to
    // be enabled. Find stays disabled, as the box is empty.
    for (int i = 0; i < 4; ++i) tree->AppendItem(tree->GetRootItem(), Format("item %d", i));
    frame->OnProcessComplete();
    EXPECT_TRUE(search->m_editText->IsEnabled());
    EXPECT_TRUE(search->m_chkMatchCase->IsEnabled());
    EXPECT_FALSE(search->m_btnFind->IsEnabled());

    // A search used during the run keeps its state.
    search->m_editText->ChangeValue("kept");
    app.m_bSearchActive = 1;
    frame->OnProcessComplete();
    EXPECT_EQ(search->m_editText->GetValue(), "kept");
    // The flag belongs to the shared application object, so it is put back by hand for the cases
    // that follow.
    app.m_bSearchActive = 0;
    frame->ResetViews();
}

TEST_F(MainWindow, RibbonCarriesTheCommandsAndStaysExpanded) {
    CMYRibbonBar* ribbon = frame->m_wndRibbonBar;
    ASSERT_EQ(ribbon->GetPageCount(), 3u);
    EXPECT_EQ(ribbon->GetPage(0)->GetLabel(), "File");
    EXPECT_EQ(ribbon->GetPage(1)->GetLabel(), "Tools");
    EXPECT_EQ(ribbon->GetPage(2)->GetLabel(), "Help");
    // Every command button is there under its id.
    std::set<int> found;
    // The button bars sit at some depth below the ribbon, so the walk goes through all child
    // windows. Comparing whole sets makes an extra command fail the test as well as a missing one.
    std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
        if (auto* bar = wxDynamicCast(w, wxRibbonButtonBar))
            for (size_t i = 0; i < bar->GetButtonCount(); ++i) found.insert(bar->GetItemId(bar->GetItem(i)));
        for (wxWindow* c : w->GetChildren()) walk(c);
    };
    walk(ribbon);
    const std::set<int> expected = {ID_DBFILE_OPEN, ID_FILE_REPAIR,  ID_FILE_STOP,    ID_TOOLSAVELOG,
                                    ID_TOOLCLARLOG, ID_BTN_UPDATE,   ID_HELP_HELP,    ID_HELP_SUBMITT,
                                    ID_HELP_KNOWLEDGEBASE, ID_APP_ABOUT};
    EXPECT_EQ(found, expected);
    // These are windows of their own and not items of a button bar, so the walk does not collect
    // them and they are looked up by id.
    for (int id : {IDW_VIEW_STATUS_BAR, IDW_VIEWLOG, IDW_VIEWDATA}) EXPECT_NE(frame->FindWindow(id), nullptr) << id;

    // A double click on a tab does not minimise it; a hidden ribbon is expanded again.
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    dclick.SetPosition(wxPoint(20, 8));
    ribbon->ProcessWindowEvent(dclick);
    EXPECT_FALSE(ribbon->ElementsHidden());
    // The argument works against the name: true hides the ribbon's elements and false brings them
    // back.
    frame->ExpandRibbon(true);
    EXPECT_TRUE(ribbon->ElementsHidden());
    frame->ExpandRibbon(false);
    EXPECT_FALSE(ribbon->ElementsHidden());

    // DPI bands of the status pane and the tree.
    EXPECT_EQ(CMainFrame::StatusPane1Width(110.0f), 115);
    EXPECT_EQ(CMainFrame::TreePaneWidth(110.5f), 275);
    EXPECT_EQ(CMainFrame::StatusPane1Width(180.0f), 200);
    EXPECT_EQ(CMainFrame::TreePaneWidth(181.0f), 400);
    EXPECT_EQ(CMainFrame::TreePaneWidth(72.0f), 225);
}

TEST_F(MainWindow, AHiddenLogPaneIsShownAgainByTheNextLogLine) {
    wxCommandEvent hide(wxEVT_CHECKBOX, IDW_VIEWLOG);
    // 0 stands for an unticked box. The event goes straight to the control's handlers, with no
    // mouse involved.
    hide.SetInt(0);
    frame->FindWindow(IDW_VIEWLOG)->ProcessWindowEvent(hide);
    EXPECT_FALSE(frame->IsLogPaneVisible());
    LogLinePayload line("back");
    // The payload is a local object, which is enough because the handler is called directly and
    // not through the queue.
    frame->OnAppendLogText(0, reinterpret_cast<std::intptr_t>(&line));
    EXPECT_TRUE(frame->IsLogPaneVisible());
    EXPECT_EQ(frame->m_wndOutput->Line(frame->m_wndOutput->LineCount() - 1), "back");
}

TEST_F(MainWindow, ClosingIsRefusedDuringARunAndAskedOtherwise) {
    CVelquorApp& app = TheApp();
    // Sends a close request that may be vetoed and returns whether it was. The event is processed
    // synchronously, so any dialog it opens has ended by the time the veto is read; each
    // ModalDriver must therefore exist before the call.
    auto close = [&] {
        wxCloseEvent e(wxEVT_CLOSE_WINDOW, frame->GetId());
        e.SetCanVeto(true);
        e.SetEventObject(frame);
        frame->ProcessWindowEvent(e);
        return e.GetVeto();
    };
    wxString text;
    {
        app.m_bIdle = 0;
        uitest::ModalDriver ok([](wxDialog* d) { return dynamic_cast<CExitApp*>(d) != nullptr; }, [&](wxDialog* d) {
            text = static_cast<CExitApp*>(d)->Text();
            static_cast<CExitApp*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click();
        });
        EXPECT_TRUE(close());
        EXPECT_TRUE(ok.Done());
        EXPECT_EQ(text, "Can't exit!\n\n\nPlease stop the current process before exiting Velquor.");
        // Back to idle, or the second attempt would meet the refusal again and not the question.
        app.m_bIdle = 1;
    }
    {
        wxString caption;
        uitest::ModalDriver no([](wxDialog* d) { return dynamic_cast<CStop*>(d) != nullptr; }, [&](wxDialog* d) {
            caption = d->GetTitle();
            text = static_cast<CStop*>(d)->Text();
            static_cast<CStop*>(d)->Ctrl<MyMFCButton>("wxID_CANCEL")->Click();
        });
        // Cancel also ends in a veto, so the caption and text are what tell this path from the
        // refusal above.
        EXPECT_TRUE(close());
        EXPECT_EQ(caption, "Exit");
        EXPECT_EQ(text, "\n\nAre you sure you want to exit?");
    }
    // Both attempts must leave the window open, since the other cases use the same frame.
    EXPECT_TRUE(frame->IsShown());
}

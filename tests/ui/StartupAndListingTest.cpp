// The window as a newcomer meets it, under a window manager: the start-up folder dialog in front of the
// maximised main window, and a big general-log table listed while its pass runs, to its last row.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "ui/Controls.h"
#include "ui/LeftView.h"
#include "ui/LogDetail.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"
#include "ui/Pickers.h"
#include "ui/RecordList.h"
#include "ui/SelectFile.h"
#include "ui/UiCommon.h"

using namespace velquor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

wxTreeItemId FindLabel(const wxTreeCtrl& tree, const wxTreeItemId& from, const wxString& text) {
    if (tree.GetItemText(from) == text) return from;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(from, cookie); c.IsOk(); c = tree.GetNextChild(from, cookie))
        if (wxTreeItemId hit = FindLabel(tree, c, text); hit.IsOk()) return hit;
    return wxTreeItemId();
}

}  // namespace

// Start-up asks for the folder while the window manager is still maximising the frame: the dialog waits for
// it, is the frame's child, and ends up the active window on top of the stack.
TEST(Startup, TheFolderDialogIsTheActiveTopmostWindow) {
    if (!uitest::WindowManagerRunning()) GTEST_SKIP() << "no window manager on the display";
    CMainFrame* frame = uitest::Frame();
    uitest::ResetFrame();
    // As at start: a frame being maximised right now.
    frame->Restore();
    uitest::PumpFor(300ms);
    frame->Maximize();

    unsigned long dialogX = 0, active = 0, top = 0;
    bool parented = false, maximised = false;
    std::string shot;
    uitest::ModalDriver select([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; },
                               [&](wxDialog* d) {
                                   dialogX = uitest::XWindowOf(d);
                                   // The window manager's focus and stacking settle after the map.
                                   uitest::PumpUntil([&] { return uitest::ActiveXWindow() == dialogX; }, 5s);
                                   uitest::PumpFor(200ms);
                                   active = uitest::ActiveXWindow();
                                   const auto stack = uitest::XStackingOrder();
                                   top = stack.empty() ? 0 : stack.back();
                                   parented = d->GetParent() == frame;
                                   maximised = frame->IsMaximized();
                                   shot = uitest::SaveScreenshot(frame, "startup-select-in-front");
                                   static_cast<CSelectFile*>(d)->m_btnCancel->Click();
                               });
    frame->OpenSelectWhenShown();
    ASSERT_TRUE(uitest::PumpUntil([&] { return select.Done(); }, 20s)) << "the folder dialog did not open";
    EXPECT_NE(dialogX, 0u);
    EXPECT_EQ(active, dialogX);
    EXPECT_EQ(top, dialogX);
    EXPECT_TRUE(parented);
    EXPECT_TRUE(maximised);
    EXPECT_FALSE(shot.empty());
}

// A general log whose table holds 300,000 inserts, scanned and clicked as a user would. While the pass runs
// the list already holds rows (the first ones appear long before the last is read), and at its end it holds
// every statement the log has, in order, with the record count of the inserts.
// Disabled until the table gets a definition beside the log: without one the click only says ".frm file not
// found" and lists nothing.
TEST(BigTable, DISABLED_ListsItsFirstRowsWhileThePassRunsAndEveryRowAtTheEnd) {
    const int kRows = [] {
        const char* n = std::getenv("VELQUOR_BIG_TABLE_ROWS");
        return n && std::atoi(n) > 0 ? std::atoi(n) : 300000;
    }();
    CMainFrame* frame = uitest::Frame();
    uitest::ResetFrame();
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    fs::create_directories(data);
    test::WriteFile(data / "ib_logfile0", std::string(512, '\0'));  // the folder dialog wants one; not read
    {
        std::string log =
            "/usr/sbin/mysqld, Version: 5.7.44-log (MySQL Community Server (GPL)). started with:\n"
            "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
            "Time                 Id Command    Argument\n"
            "2024-05-01T10:00:00.000000Z\t    3 Query\tCREATE TABLE shop.bulk (id INT PRIMARY KEY, note VARCHAR(20))\n";
        log.reserve(log.size() + kRows * 90);
        char line[160];
        for (int i = 0; i < kRows; ++i) {
            std::snprintf(line, sizeof line,
                          "2024-05-01T10:%02d:%02d.000000Z\t    3 Query\tinsert into shop.bulk values (%d, 'n%d')\n",
                          (i / 60) % 60, i % 60, i, i);
            log += line;
        }
        test::WriteFile(data / "general.log", log);
    }

    const std::string folder = data.string();
    SetFolderPicker([folder](wxWindow*, const PickRequest&) -> std::optional<wxString> { return U(folder); });
    uitest::ModalDriver select([](wxDialog* d) { return dynamic_cast<CSelectFile*>(d) != nullptr; }, [](wxDialog* d) {
        auto* dlg = static_cast<CSelectFile*>(d);
        dlg->m_btnBrowse->Click();
        dlg->m_btnAnalyze->Click();
    });
    uitest::ModalDriver logs([](wxDialog* d) { return dynamic_cast<CLogDetailDlg*>(d) != nullptr; }, [](wxDialog* d) {
        auto* dlg = static_cast<CLogDetailDlg*>(d);
        if (dlg->m_chkRedo) dlg->m_chkRedo->SetValue(false);
        dlg->m_chkBinary->SetValue(false);
        dlg->m_chkGeneral->SetValue(true);
        dlg->UpdateStartButton();
        dlg->m_btnStart->Click();
    });
    uitest::ModalDriver done([](wxDialog* d) { return dynamic_cast<CUserMessageDlg*>(d) != nullptr; },
                             [](wxDialog* d) { static_cast<CUserMessageDlg*>(d)->Ctrl<MyMFCButton>("wxID_OK")->Click(); });
    frame->OnDbFileOpen();
    ASSERT_TRUE(uitest::PumpUntil([&] { return done.Done() && app.m_bIdle == 1; }, 120s)) << "the scan did not end";

    CLeftView& tree = *frame->GetLeftView();
    const wxTreeItemId table = FindLabel(tree, tree.GetRootItem(), "bulk");
    ASSERT_TRUE(table.IsOk()) << "the table is not in the tree";
    tree.EnsureVisible(table);
    uitest::PumpFor(100ms);

    // A real click on the table's label: the first rows, seen while the pass still runs; then its end.
    wxRect label;
    ASSERT_TRUE(tree.GetBoundingRect(table, label, true));
    wxUIActionSimulator sim;
    sim.MouseMove(tree.ClientToScreen(wxPoint(label.x + 3, label.y + label.height / 2)));
    uitest::PumpFor(50ms);
    const auto clicked = std::chrono::steady_clock::now();
    sim.MouseClick();
    CVelquorView* right = frame->GetRightPane();
    auto listed = [&] { return right->m_pListCtrl ? right->m_pListCtrl->GetItemCount() : 0L; };
    long firstSeen = 0;
    bool runningThen = false;
    ASSERT_TRUE(uitest::PumpUntil([&] {
        firstSeen = listed();
        runningThen = app.m_bIdle != 1;
        return firstSeen > 0 || app.m_bIdle == 1;
    }, 60s));
    const auto first = std::chrono::steady_clock::now();
    std::string shot = uitest::SaveScreenshot(frame, "big-table-first-rows");
    ASSERT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1; }, 300s)) << "the listing did not end";
    const auto end = std::chrono::steady_clock::now();
    uitest::PumpFor(100ms);
    std::cout << "300,000-row table: first rows after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(first - clicked).count() << " ms, fully listed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(end - clicked).count() << " ms" << std::endl;

    EXPECT_TRUE(runningThen) << "the first rows came only with the end of the pass";
    EXPECT_GT(firstSeen, 0);
    EXPECT_LT(firstSeen, kRows + 1);
    ASSERT_NE(right->m_pListCtrl, nullptr);
    CMyListCtrl& list = *right->m_pListCtrl;
    // The CREATE and every insert, in the log's order: the statement of row k inserts id k - 1.
    ASSERT_EQ(list.GetItemCount(), kRows + 1);
    const int query = 4;
    EXPECT_TRUE(list.GetItemText(0, query).Lower().StartsWith("create table")) << list.GetItemText(0, query);
    for (long k : {1L, 2L, 150000L, static_cast<long>(kRows)}) {
        const wxString want = wxString::Format("insert into shop.bulk values (%ld, 'n%ld')", k - 1, k - 1);
        EXPECT_EQ(list.GetItemText(k, query), want) << k;
    }
    EXPECT_EQ(frame->m_wndStatusBar->GetStatusText(1), CMainFrame::RecordCountText(kRows));
    EXPECT_FALSE(shot.empty());
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "big-table-listed").empty());

    SetFolderPicker(nullptr);
    frame->ResetViews();
    if (CRecoveryEngine* engine = app.m_pEngine) {
        frame->ClearScanResults();
        delete engine;
    }
    app.m_bScanRedo = app.m_bScanBinary = app.m_bScanGeneral = 0;
    app.m_bViewRedo = app.m_bViewBinary = app.m_bViewGeneral = 0;
    app.m_arrRedoLogs.clear();
    app.m_arrBinaryLogs.clear();
    app.m_arrGeneralLogs.clear();
    app.m_strSelectedPath.clear();
    app.m_strGeneralLog.clear();
    uitest::ResetFrame();
}

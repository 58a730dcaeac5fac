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

#include "FrmBuilder.h"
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

// The definition of shop.bulk (id INT, note VARCHAR(64)) in latin1, as a MySQL 5.7 server writes its .frm.
std::string BulkTableFrm() {
    test::FrmBuilder b;
    b.Version(10).LegacyDbType(12).CreateOptions(9).TableCharset(8).ServerVersion(50744);
    b.Extra(std::string("\0\0\x06\0InnoDB\0\0\0\0\0\0", 16));
    test::FrmColumnSpec id;
    id.name = "id", id.type = 3, id.length = 11, id.packFlag = 0x801B, id.collation = 8;
    id.value = test::FrmBuilder::Le(0, 4), id.null = true;
    test::FrmColumnSpec note;
    note.name = "note", note.type = 15, note.length = 64, note.packFlag = 0x8000, note.collation = 8;
    note.value = test::FrmBuilder::VarChar("", 64), note.null = true;
    return b.Column(id).Column(note).Build();
}

// The 17-byte field record of column k (0-based) of a .frm, found as the server finds it: the column block's
// place in the header, then past its 288 bytes and the screens.
std::string FieldRecord(const std::string& frm, std::size_t k) {
    auto u16 = [&](std::size_t at) {
        return at + 2 <= frm.size() ? static_cast<std::size_t>(static_cast<unsigned char>(frm[at]) |
                                                               static_cast<unsigned char>(frm[at + 1]) << 8)
                                    : 0;
    };
    const std::size_t formAt = 64 + u16(4);
    if (formAt + 4 > frm.size()) return {};
    const std::size_t form = u16(formAt) | u16(formAt + 2) << 16;
    const std::size_t at = form + 288 + u16(form + 260) + 17 * k;
    return at + 17 <= frm.size() ? frm.substr(at, 17) : std::string();
}

}  // namespace

// Each column of the big table's definition is described as real servers describe the same column: an INT
// that may be NULL as in tokudb_test_0.frm, a latin1 VARCHAR(64) that may be NULL as in char_varchar_test.frm
// (bytes 0-2 are the column's place on the server's screen and 5-7 its place in the record; both differ).
class BigTable : public ::testing::Test {
protected:
    void SetUp() override {
        frame = uitest::Frame();
        uitest::ResetFrame();
    }
    void TearDown() override { uitest::ForgetScan(frame); }
    CMainFrame* frame = nullptr;
};

TEST_F(BigTable, ItsDefinitionDescribesItsColumnsAsTheServerDoes) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    const fs::path dir = fixtures / "frm" / "mysql-5.5";
    const std::string built = BulkTableFrm();
    const struct {
        std::size_t column;
        const char* file;
    } cases[] = {{0, "tokudb_test_0.frm"}, {1, "char_varchar_test.frm"}};
    for (const auto& c : cases) {
        const std::string real = FieldRecord(test::ReadWholeFile(dir / c.file), 0);
        const std::string ours = FieldRecord(built, c.column);
        ASSERT_EQ(real.size(), 17u) << c.file;
        ASSERT_EQ(ours.size(), 17u) << c.column;
        EXPECT_EQ(ours.substr(3, 2), real.substr(3, 2)) << "length, " << c.file;
        EXPECT_EQ(ours.substr(8), real.substr(8)) << "flags, type and character set, " << c.file;
    }
}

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

// A general log whose table holds 300,000 inserts, its .frm beside it, scanned and clicked as a user would.
// While the pass runs the list already holds rows (the first ones appear long before the last is read), and at
// its end it holds every statement the log has, in order, with the record count of the inserts.
TEST_F(BigTable, ListsItsFirstRowsWhileThePassRunsAndEveryRowAtTheEnd) {
    const int kRows = [] {
        const char* n = std::getenv("VELQUOR_BIG_TABLE_ROWS");
        return n && std::atoi(n) > 0 ? std::atoi(n) : 300000;
    }();
    CVelquorApp& app = TheApp();
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    fs::create_directories(data / "shop");
    test::WriteFile(data / "shop" / "bulk.frm", BulkTableFrm());
    test::WriteFile(data / "ib_logfile0", std::string(512, '\0'));  // the folder dialog wants one; not read
    {
        std::string log =
            "/usr/sbin/mysqld, Version: 5.7.44-log (MySQL Community Server (GPL)). started with:\n"
            "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
            "Time                 Id Command    Argument\n"
            "2024-05-01T10:00:00.000000Z\t    3 Query\tCREATE TABLE shop.bulk (id INT, note VARCHAR(64))\n";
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

    uitest::ScanLogsOf(frame, data, {.binary = false, .general = true}, nullptr, 120s);
    if (HasFatalFailure()) return;

    CLeftView& tree = *frame->GetLeftView();
    const wxTreeItemId table = uitest::FindTreeLabel(tree, tree.GetRootItem(), "bulk");
    ASSERT_TRUE(table.IsOk()) << "the table is not in the tree";

    // A real click on the table's label: the first rows, seen while the pass still runs; then its end.
    ASSERT_TRUE(uitest::ClickTreeLabel(tree, table));
    const auto clicked = std::chrono::steady_clock::now();  // the click is served by the next pump
    CVelquorView* right = frame->GetRightPane();
    auto listed = [&] { return right->m_pListCtrl ? right->m_pListCtrl->GetItemCount() : 0L; };
    long firstSeen = 0;
    bool started = false, runningThen = false;
    // The click is served by the pump, and the pass starts after it: until then the application is idle.
    ASSERT_TRUE(uitest::PumpUntil([&] {
        firstSeen = listed();
        runningThen = app.m_bIdle != 1;
        started = started || runningThen;
        return firstSeen > 0 || (started && !runningThen);
    }, 60s)) << "the click started no pass";
    const auto first = std::chrono::steady_clock::now();
    frame->Update();  // draws the rows now listed, for the picture
    std::string shot = uitest::SaveScreenshot(frame, "big-table-first-rows");
    ASSERT_TRUE(uitest::PumpUntil([&] { return app.m_bIdle == 1; }, 300s)) << "the listing did not end";
    const auto end = std::chrono::steady_clock::now();
    uitest::PumpFor(100ms);
    auto ms = [&](auto to) { return std::chrono::duration_cast<std::chrono::milliseconds>(to - clicked).count(); };
    std::cout << kRows << "-row table: first rows after " << ms(first) << " ms (" << firstSeen
              << " rows), fully listed after " << ms(end) << " ms" << std::endl;

    // When rows first show, the pass is still reading and has handed over only its first rows (the first batch,
    // and what the pass read while the window drew it): the list does not wait for the bulk of the table,
    // whatever the speed of the machine. The time it took is printed above; the benchmark holds the bound.
    EXPECT_TRUE(runningThen) << "the first rows came only with the end of the pass";
    EXPECT_GT(firstSeen, 0);
    EXPECT_LE(firstSeen, kRows / 10) << "the first rows waited for the bulk of the table";
    ASSERT_NE(right->m_pListCtrl, nullptr);
    CMyListCtrl& list = *right->m_pListCtrl;
    // The CREATE and every insert, in the log's order: the statement of row k inserts id k - 1.
    ASSERT_EQ(list.GetItemCount(), kRows + 1);
    const int query = 4;
    EXPECT_TRUE(list.GetItemText(0, query).Lower().StartsWith("create table")) << list.GetItemText(0, query);
    for (long k : {1L, 2L, static_cast<long>(kRows / 2), static_cast<long>(kRows)}) {
        const wxString want = wxString::Format("insert into shop.bulk values (%ld, 'n%ld')", k - 1, k - 1);
        EXPECT_EQ(list.GetItemText(k, query), want) << k;
    }
    EXPECT_EQ(frame->m_wndStatusBar->GetStatusText(1), CMainFrame::RecordCountText(kRows));
    EXPECT_FALSE(shot.empty());
    EXPECT_FALSE(uitest::SaveScreenshot(frame, "big-table-listed").empty());
}

/*
 * Runs FindThread over small temporary trees and compares the three things it leaves behind: the
 * folders it walked, the file records in the shared FindSearchState, and the messages sent to a
 * RecordingTarget. The mode flags in the state choose between one folder and the whole tree, and
 * must be set before the search starts. One test uses a real thread with Start and Join, the other
 * calls Run directly; either way results are read only after the search has ended. In each mode
 * the last message is WM_FIND_FILE_DONE.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "ui/FindThread.h"

using namespace velquor;
using namespace velquor::test;

namespace {
// Gives each record as "relative path:size", so one comparison covers order, path and size. The
// size is in whole KB with the rest dropped: 1536 bytes give "a.ldf:1" and 100 bytes give
// "A/C/c.ldf:0".
std::vector<std::string> Paths(FindSearchState& s, const std::filesystem::path& base) {
    std::vector<std::string> out;
    for (auto& p : s.m_arrFileProps) out.push_back(std::filesystem::relative(p.m_strPath, base).string() + ":" + p.m_strSizeKB);
    return out;
}
}  // namespace

TEST(FindThread, TheTreeIsWalkedDepthFirstAndOnlyVisibleLdfFilesAreRecorded) {
    TempDir s;
    std::filesystem::create_directories(s / "A" / "C");
    // A folder whose name ends in .ldf: it is walked like other folders and also recorded as a
    // match with size 0.
    std::filesystem::create_directories(s / "B" / "dir.ldf");
    std::filesystem::create_directories(s / ".H");
    WriteFile(s / "a.ldf", std::string(1536, 'x'));
    WriteFile(s / ".hid.ldf", "x");
    WriteFile(s / "A" / "C" / "c.ldf", std::string(100, 'x'));
    WriteFile(s / "B" / "other.txt", "x");
    // This name would match, but it lies in a hidden folder, which the walk does not enter.
    WriteFile(s / ".H" / "h.ldf", "x");

    FindSearchState state;
    state.m_bFindInSubfolders = 1;
    RecordingTarget target;
    FindThread thread(state, s.Path().string(), &target);
    thread.Start();
    // The state and the folder list belong to the worker until it ends, so nothing is read before
    // the join.
    thread.Join();
    std::vector<std::string> folders;
    for (auto& f : thread.m_arrFolders) folders.push_back(std::filesystem::relative(f, s.Path()).string());
    EXPECT_EQ(folders, (std::vector<std::string>{".", "A", "A/C", "B", "B/dir.ldf"}));
    EXPECT_EQ(Paths(state, s.Path()), (std::vector<std::string>{"a.ldf:1", "A/C/c.ldf:0", "B/dir.ldf:0"}));
    EXPECT_FALSE(state.m_arrFileProps[0].m_strModified.empty());
    // The stop flag is also set when a search finishes by itself, so a 1 here does not mean that
    // it was interrupted.
    EXPECT_EQ(state.m_bFindStop, 1);

    auto msgs = target.Messages();
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs.front().msg, WM_FIND_FILE_PROGRESS);
    EXPECT_EQ(msgs.front().lParam, -1);
    EXPECT_EQ(msgs.back().msg, WM_FIND_FILE_DONE);
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> progress;
    int steps = 0;
    for (auto& m : msgs) {
        // The opening progress message carries -1 and is left out, which leaves one pair for each
        // of the five folders: lParam counts 0 to 4, and wParam becomes 1 at the last.
        if (m.msg == WM_FIND_FILE_PROGRESS && m.lParam >= 0) progress.emplace_back(m.wParam, m.lParam);
        if (m.msg == WM_FIND_FOLDER_STEP) ++steps;
    }
    EXPECT_EQ(progress, (std::vector<std::pair<std::uintptr_t, std::intptr_t>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}}));
    EXPECT_GT(steps, 0);
}

TEST(FindThread, OneFolderAStopAndNoMode) {
    TempDir s;
    std::filesystem::create_directories(s / "A");
    WriteFile(s / "a.ldf", "x");
    WriteFile(s / "A" / "b.ldf", "x");
    {
        FindSearchState state;
        state.m_bFindInFolder = 1;
        RecordingTarget target;
        FindThread(state, s.Path().string(), &target).Run();
        // A/b.ldf is missing from the result because this mode stays in the start folder. It also
        // sends no opening -1 message, hence two messages in all.
        EXPECT_EQ(Paths(state, s.Path()), std::vector<std::string>{"a.ldf:0"});
        auto msgs = target.Messages();
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].msg, WM_FIND_FILE_PROGRESS);
        EXPECT_EQ(msgs[0].lParam, 0);
        EXPECT_EQ(msgs[1].msg, WM_FIND_FILE_DONE);
    }
    {
        // A stop before the walk: no folders, the start folder's search empties the records.
        FindSearchState state;
        state.m_bFindInSubfolders = 1;
        state.m_bFindStop = 1;
        // A leftover record from an earlier search, there to show that even a stopped search
        // clears the list.
        state.m_arrFileProps.push_back({"kept?", "0", "", "", ""});
        RecordingTarget target;
        FindThread thread(state, s.Path().string(), &target);
        thread.Run();
        EXPECT_TRUE(thread.m_arrFolders.empty());
        EXPECT_TRUE(state.m_arrFileProps.empty());
        auto msgs = target.Messages();
        ASSERT_EQ(msgs.size(), 3u);
        EXPECT_EQ(msgs[1].msg, WM_FIND_FILE_PROGRESS);
        EXPECT_EQ(msgs[1].wParam, 0u);
        EXPECT_EQ(msgs[1].lParam, 0);
        EXPECT_EQ(msgs[2].msg, WM_FIND_FILE_DONE);
    }
    {
        // With neither mode flag set nothing is searched, yet the done message is still sent and
        // the stop flag still set, so a waiting receiver hears of the end.
        FindSearchState state;
        RecordingTarget target;
        FindThread(state, s.Path().string(), &target).Run();
        ASSERT_EQ(target.Messages().size(), 1u);
        EXPECT_EQ(target.Messages()[0].msg, WM_FIND_FILE_DONE);
        EXPECT_EQ(state.m_bFindStop, 1);
    }
    // Counted in seconds from 1970 this is 25569 days of 86400 seconds back, 30 December 1899, and
    // it shows as empty text. The 1970 epoch itself is an ordinary date and must give text.
    EXPECT_EQ(FindThread::DateText(-2209161600LL), "");  // the zero date itself
    EXPECT_NE(FindThread::DateText(0), "");
}

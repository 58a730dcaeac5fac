#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include <wx/frame.h>

#include "ui/MainFrame.h"
#include "ui/SingleInstance.h"

extern char** environ;

using namespace velquor;
using namespace velquor::test;
using namespace std::chrono_literals;

namespace {

// The program built beside this test program.
std::filesystem::path ProgramPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "velquor";
}

// Starts the program with the runtime folder given, its terminal output into `output`; its pid.
pid_t StartProgram(const std::filesystem::path& runtime, const std::filesystem::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = ProgramPath().string();
    char* argv[] = {prog.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, prog.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    return failed ? -1 : pid;
}

// Waits (serving the UI's events) for the process to end; its wait status, or -1 when it did not end.
int WaitEnded(pid_t pid, std::chrono::seconds timeout) {
    int status = -1;
    bool ended = uitest::PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

}  // namespace

// A second start of the program while this one's window is up: the first copy's window comes to the front
// (here behind another window of its own), and the second copy says so on its terminal and ends with 0.
TEST(SingleInstance, ASecondCopyRaisesTheFirstAndEndsWithoutAWindow) {
    ASSERT_TRUE(std::filesystem::exists(ProgramPath()));
    CMainFrame* frame = uitest::Frame();
    uitest::ResetFrame();
    TempDir runtime;
    const std::filesystem::path said = runtime / "second.out";
    {
        CInstanceChecker first(runtime.Path());
        ASSERT_TRUE(first.TakeLock());
        ASSERT_TRUE(first.RecordMainWindow(frame));
        // Another window in front of the main window, as when the user works elsewhere.
        auto* front = new wxFrame(nullptr, wxID_ANY, "in front", wxDefaultPosition, wxSize(400, 300));
        front->Show();
        front->Raise();
        const bool frontActive =
            uitest::PumpUntil([&] { return uitest::ActiveXWindow() == uitest::XWindowOf(front); }, 5s);

        pid_t second = StartProgram(runtime.Path(), said);
        ASSERT_GT(second, 0);
        int status = WaitEnded(second, 30s);
        ASSERT_NE(status, -1) << "the second copy did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadWholeFile(said), "Velquor is already running: its window has been brought to the front.\n");
        if (uitest::WindowManagerRunning() && frontActive) {
            EXPECT_TRUE(uitest::PumpUntil([&] { return uitest::ActiveXWindow() == uitest::XWindowOf(frame); }, 5s))
                << "the main window did not come to the front";
            const auto stack = uitest::XStackingOrder();
            const auto at = [&](wxWindow* w) { return std::find(stack.begin(), stack.end(), uitest::XWindowOf(w)); };
            EXPECT_GT(at(frame), at(front)) << "the main window is not above the other one";
        }
        front->Destroy();
        uitest::PumpFor(100ms);

        // Publishing twice in the same folder: the second finds the first.
        CInstanceChecker other(runtime.Path());
        EXPECT_TRUE(other.FindFirstInstance());
        EXPECT_FALSE(other.RecordMainWindow(frame));
    }
    // The first copy is gone: its socket with it, and nobody answers.
    CInstanceChecker later(runtime.Path());
    EXPECT_FALSE(std::filesystem::exists(later.SocketPath()));
    EXPECT_FALSE(later.FindFirstInstance());
    EXPECT_FALSE(later.BringFirstInstanceToFront());
}

TEST(SingleInstance, AStaleSocketDoesNotKeepANewCopyFromPublishing) {
    TempDir runtime;
    CInstanceChecker checker(runtime.Path());
    // A socket file left by a copy that was killed: bound, then closed without being removed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, checker.SocketPath().c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(checker.SocketPath()));
    EXPECT_FALSE(checker.FindFirstInstance());
    EXPECT_TRUE(checker.RecordMainWindow(uitest::Frame()));
    CInstanceChecker second(runtime.Path());
    EXPECT_TRUE(second.FindFirstInstance());
}

TEST(SingleInstance, TheLockIsHeldByOneCopyAtATime) {
    TempDir runtime;
    // Another process holds the lock (a copy still starting): this one cannot take it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        CInstanceChecker lock(runtime.Path());
        char ok = lock.TakeLock() ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(ok, '1');
    {
        CInstanceChecker second(runtime.Path());
        EXPECT_FALSE(second.TakeLock());
    }
    // The holder ended (even killed): the next copy takes the lock.
    ::kill(holder, SIGKILL);
    int status;
    ::waitpid(holder, &status, 0);
    CInstanceChecker next(runtime.Path());
    EXPECT_TRUE(next.TakeLock());
}

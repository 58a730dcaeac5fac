// The program runner that service control uses: argument vectors passed exactly, output, exit codes, and
// programs that do not start, run too long or are cancelled; and the command-line words it shares with the
// unit-file reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "TestSupport.h"
#include "platform/Process.h"

using namespace velquor;

// Real system programs are run through RunProcess, and the returned ProcessResult is checked for
// start, exit code, both output streams, timeout and cancellation. ProcessOptions sets the output
// bound, the time limit and the cancel callback. The last test runs no program: it checks that
// SplitCommandLine undoes JoinCommandLine.
TEST(ProcessRunner, PassesEveryArgumentAsOneWordAndCollectsTheOutput) {
    const std::vector<std::string> tricky = {"a b", "$(touch /tmp/velquor-never)", "; rm -rf x", "\"'\\", "", "-x"};
    // printf repeats its format for each remaining argument, so the brackets show where every word
    // begins and ends; the empty argument appears as [].
    std::vector<std::string> args = {"/usr/bin/printf", "[%s]"};
    args.insert(args.end(), tricky.begin(), tricky.end());
    ProcessResult r = RunProcess(args);
    ASSERT_TRUE(r.m_bStarted) << r.m_strError;
    EXPECT_EQ(r.m_nExitCode, 0);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.m_strOut, "[a b][$(touch /tmp/velquor-never)][; rm -rf x][\"'\\][][-x]");
    // This file would appear if a shell had expanded the $(touch ...) argument.
    EXPECT_FALSE(std::filesystem::exists("/tmp/velquor-never"));

    ProcessResult err = RunProcess({"/bin/sh", "-c", "echo out; echo oops >&2; exit 3"});
    EXPECT_EQ(err.m_nExitCode, 3);
    EXPECT_FALSE(err.Succeeded());
    EXPECT_EQ(err.m_strOut, "out\n");
    EXPECT_EQ(err.m_strErr, "oops\n");

    // The program reads nothing from us, and the output kept is bounded.
    ProcessResult in = RunProcess({"/bin/cat"});
    EXPECT_EQ(in.m_nExitCode, 0);
    EXPECT_EQ(in.m_strOut, "");
    ProcessOptions small;
    small.m_nMaxOutput = 10;
    // The child writes 100000 bytes and 10 are kept, yet it must still exit with 0: the limit cuts
    // what is stored and does not make the program fail.
    ProcessResult big = RunProcess({"/bin/sh", "-c", "head -c 100000 /dev/zero"}, small);
    EXPECT_EQ(big.m_nExitCode, 0);
    EXPECT_EQ(big.m_strOut.size(), 10u);
}

TEST(ProcessRunner, ProgramsThatDoNotStartOrDoNotEnd) {
    EXPECT_FALSE(RunProcess({}).m_bStarted);
    ProcessResult noPath = RunProcess({"systemctl", "is-active"});  // never searched for on PATH
    EXPECT_FALSE(noPath.m_bStarted);
    EXPECT_FALSE(noPath.m_strError.empty());
    ProcessResult missing = RunProcess({"/nonexistent/program"});
    EXPECT_FALSE(missing.m_bStarted);
    EXPECT_FALSE(missing.m_strError.empty());
    // The explicit length 3 keeps the NUL inside the string. A C argument ends at its first NUL,
    // so the program would receive just "a"; the run is refused instead.
    EXPECT_FALSE(RunProcess({"/bin/echo", std::string("a\0b", 3)}).m_bStarted);

    ProcessOptions quick;
    quick.m_timeout = std::chrono::milliseconds(200);
    auto t0 = std::chrono::steady_clock::now();
    // The child it starts belongs to its group and ends with it.
    ProcessResult slow = RunProcess({"/bin/sh", "-c", "sleep 30 & sleep 30"}, quick);
    EXPECT_TRUE(slow.m_bStarted);
    EXPECT_TRUE(slow.m_bTimedOut);
    EXPECT_EQ(slow.m_nExitCode, -1);
    // The bound lies well above the 200 ms limit, for slow machines, and well below the 30 s that
    // either sleep would take.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));

    std::atomic<int> calls{0};
    ProcessOptions cancel;
    // False for the first three calls and true from the fourth, so the run ends early only if the
    // callback is asked repeatedly while the program runs.
    cancel.m_cancel = [&] { return ++calls > 3; };
    ProcessResult cancelled = RunProcess({"/bin/sleep", "30"}, cancel);
    EXPECT_TRUE(cancelled.m_bCancelled);
    EXPECT_FALSE(cancelled.m_bTimedOut);
    EXPECT_EQ(cancelled.m_nExitCode, -1);
}

TEST(CommandLineWords, SplitsQuotedWordsAndJoinsThemBack) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"/usr/sbin/mysqld --defaults-file=/etc/my.cnf", {"/usr/sbin/mysqld", "--defaults-file=/etc/my.cnf"}},
        {"  a\t\"b c\"  'd \"e'  f\\ g  ", {"a", "b c", "d \"e", "f g"}},
        {"\"C:\\\\Program Files\\\\x\" --opt=\"q\\\"uote\"", {"C:\\Program Files\\x", "--opt=q\"uote"}},
        {"--x=\"\"", {"--x="}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
        // Words are compared, not text, because joining may quote differently from the original
        // line. A quoted empty word must stay distinct from no words at all.
        EXPECT_EQ(SplitCommandLine(JoinCommandLine(c.words)), c.words) << c.line;
    }
    const std::vector<std::string> odd = {"/usr/sbin/mariadbd", "--datadir=/tmp/a b/$x", "", "`x`", "it's", "a\\b"};
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(odd)), odd);
    EXPECT_EQ(JoinCommandLine({"/usr/sbin/mariadbd", "--port=3306"}), "/usr/sbin/mariadbd --port=3306");
}

// Running another program: always with an argument vector through posix_spawn, never through a shell, so no
// character of an argument can change what runs. The program is named by its path (no PATH search); its input
// is /dev/null, its output and error texts are collected (up to a limit), and it is ended when it runs too long
// or the caller's cancel test says so.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

struct ProcessOptions {
    std::chrono::milliseconds m_timeout{30000};  // the program (and its process group) is killed after this
    std::function<bool()> m_cancel;              // polled while it runs; true kills it
    std::size_t m_nMaxOutput = 64 * 1024;        // bytes kept of each of the output and error texts
};

struct ProcessResult {
    bool m_bStarted = false;    // the program was started
    int m_nExitCode = -1;       // its exit status; -1 when it did not start, or was ended by a signal
    bool m_bTimedOut = false;   // killed because it ran longer than the timeout
    bool m_bCancelled = false;  // killed because the cancel test said so
    std::string m_strOut;       // what it wrote to its standard output (cut at the limit)
    std::string m_strErr;       // what it wrote to its standard error (cut at the limit)
    std::string m_strError;     // why it did not start

    bool Succeeded() const { return m_bStarted && m_nExitCode == 0; }
};

// Runs args[0] (a path holding a "/") with the arguments args and the process's environment, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options = {});

// Splits a command line into its words: blanks separate words; double quotes group (a backslash in them keeps
// the next character), single quotes group literally, a backslash outside quotes keeps the next character.
// The quoting of systemd's ExecStart= lines and of the shell's simple words both read this way.
std::vector<std::string> SplitCommandLine(std::string_view text);
// The command line that SplitCommandLine reads back as these words: plain words as they are, others in double
// quotes with '"', '\' and '$' escaped.
std::string JoinCommandLine(const std::vector<std::string>& args);

}  // namespace velquor

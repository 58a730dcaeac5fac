/*
 * Runs a program without a shell, collects what it writes and reaps it; also turns command lines
 * into argument lists and back. RunProcess checks the arguments, prepares pipes and spawn
 * attributes, starts the child, reads through poll and Drain until both pipes close, and then
 * collects the exit status. Timeout and cancel are checked both while reading and while waiting,
 * and either one kills the child's process group. The calling thread is blocked throughout.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/File.h"

extern char** environ;

namespace velquor {

namespace {

// Reads what is there on one pipe; false at its end (or on an error), when the pipe is closed.
bool Drain(int& fd, std::string& into, std::size_t limit) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // Bytes past the limit are read and dropped, so a full pipe does not stall the child.
            // With 100 bytes held, a limit of 150 and 80 read, 50 are kept and 30 lost.
            std::size_t room = into.size() < limit ? limit - into.size() : 0;
            into.append(buf, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Empty but still open. This relies on the descriptor being non-blocking; otherwise read
        // would wait here and the timeout would go unchecked.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        ::close(fd);
        // RunProcess takes -1 to mean that this pipe is finished and needs no further poll or
        // close.
        fd = -1;
        return false;
    }
}

// Owns both spawn objects. ok is true only when both were initialised, and the destructor relies
// on that; if the second fails, the first is released at once.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool ok = false;
    SpawnSetup() {
        ok = posix_spawn_file_actions_init(&actions) == 0;
        if (ok && posix_spawnattr_init(&attr) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            ok = false;
        }
    }
    ~SpawnSetup() {
        if (ok) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
        }
    }
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    ProcessResult result;
    // posix_spawn does not search PATH, so a bare name would be looked up in the current
    // directory.
    if (args.empty() || args[0].find('/') == std::string::npos) {
        result.m_strError = "No program path";
        return result;
    }
    // Arguments are passed as C strings, so one with a zero byte would reach the program cut
    // short.
    for (const std::string& a : args)
        if (a.find('\0') != std::string::npos) {
            result.m_strError = "An argument holds a zero byte";
            return result;
        }

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.m_strError = SystemErrorText(errno);
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.m_strError = SystemErrorText(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }

    SpawnSetup s;
    int rc = s.ok ? 0 : ENOMEM;
    // File actions run in the child in the order they are added: the pipe ends must be copied to 1
    // and 2 before descriptors from 3 up are closed. rc keeps the first failure and skips the
    // later steps.
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, outPipe[1], 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, errPipe[1], 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // No descriptor of ours (a database connection, a log file) is handed to the program.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
#endif
    // Blocked and ignored signals survive exec, so the child is given an empty mask and default
    // handling. SIGKILL and SIGSTOP are left out because their handling cannot be changed.
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &noSignals);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &defaults);
    // Its own process group, so that a timeout ends whatever it started too.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attr, 0);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The parent's write ends are closed right after this, whether or not the spawn worked; while
    // one stayed open, its pipe would never report its end.
    if (rc == 0) rc = posix_spawn(&pid, args[0].c_str(), &s.actions, &s.attr, argv.data(), environ);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        result.m_strError = SystemErrorText(rc);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    result.m_bStarted = true;

    // Only the read ends become non-blocking; the child's own output descriptors stay blocking.
    int outFd = outPipe[0], errFd = errPipe[0];
    ::fcntl(outFd, F_SETFL, ::fcntl(outFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, ::fcntl(errFd, F_GETFL) | O_NONBLOCK);
    const auto start = std::chrono::steady_clock::now();
    bool killed = false;
    auto killedAt = start;
    while (outFd >= 0 || errFd >= 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!killed) {
            bool timeUp = now - start >= options.m_timeout;
            bool cancel = !timeUp && options.m_cancel && options.m_cancel();
            if (timeUp || cancel) {
                result.m_bTimedOut = timeUp;
                result.m_bCancelled = cancel;
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                // Reading goes on after the kill, for about two seconds at most, to keep output
                // still in the pipes.
                killed = true;
                killedAt = now;
            }
        } else if (now - killedAt > std::chrono::seconds(2)) {
            break;  // something outside its group still holds the pipes: stop listening
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        // The 50 ms wait bounds how late a timeout or cancel is noticed when the child is silent.
        int ready = ::poll(fds, n, 50);
        if (ready < 0 && errno != EINTR) break;
        if (outFd >= 0) Drain(outFd, result.m_strOut, options.m_nMaxOutput);
        if (errFd >= 0) Drain(errFd, result.m_strErr, options.m_nMaxOutput);
    }
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);

    int status = 0;
    for (;;) {
        // After a kill the wait may block, since SIGKILL ends the child. Before that, WNOHANG
        // returns 0 for a running child, so the limits below are checked about every millisecond.
        pid_t w = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            status = -1;
            break;
        }
        // The pipes closed but the program has not ended yet: give it until the timeout, then end it.
        if (std::chrono::steady_clock::now() - start >= options.m_timeout ||
            (options.m_cancel && options.m_cancel())) {
            result.m_bTimedOut = !(options.m_cancel && options.m_cancel());
            result.m_bCancelled = !result.m_bTimedOut;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        ::usleep(1000);
    }
    // Stored only for a normal exit without a kill; otherwise the field keeps its initial value.
    if (status != -1 && WIFEXITED(status) && !killed) result.m_nExitCode = WEXITSTATUS(status);
    return result;
}

// Quoted and bare pieces that touch form one word: a"b c"d gives "ab cd". inWord, not the word's
// length, decides whether a word exists, so "" yields an empty argument. An unclosed quote runs to
// the end of the text.
std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"') {
            inWord = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Any character after the backslash is taken literally, so \n here is the letter
                // n. Single quotes have no escapes.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word += text[i];
            }
        } else if (c == '\'') {
            inWord = true;
            for (++i; i < text.size() && text[i] != '\''; ++i) word += text[i];
        } else if (c == '\\' && i + 1 < text.size()) {
            inWord = true;
            word += text[++i];
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Quotes what a shell could interpret, so cost $5 becomes "cost \$5" and an empty argument becomes
// "". SplitCommandLine turns the line back into the same arguments.
std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) line += ' ';
        bool plain = !a.empty() && a.find_first_of(" \t\r\n\"'\\$`;&|<>()*?[]{}~#!") == std::string::npos;
        if (plain) {
            line += a;
            continue;
        }
        line += '"';
        for (char c : a) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

}  // namespace velquor

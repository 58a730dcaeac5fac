/*
 * Runs python3's http.server as a child process on a free loopback port for the life of the
 * object. The constructor picks the port, spawns the child and polls it by connecting; a port of 0
 * or a pid of -1 records a failed start, and the destructor signals and reaps the child.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace velquor::uitest {

namespace {
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; 0 is
    // returned if either call fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool Answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

LocalHttpServer::LocalHttpServer(const std::filesystem::path& folder) {
    m_port = FreePort();
    if (!m_port) return;
    std::string port = std::to_string(m_port), dir = folder.string();
    std::vector<std::string> args = {"python3", "-m", "http.server", port, "--bind", "127.0.0.1", "--directory", dir};
    // argv points into the strings of args, so args must not change before the spawn returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "python3", &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // Up to 100 tries 50 ms apart, so about 5 s of waiting.
    for (int i = 0; m_pid > 0 && i < 100 && !Answers(m_port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Clearing only the port makes Running() false while the destructor still ends the child.
    if (m_pid > 0 && !Answers(m_port)) m_port = 0;
}

LocalHttpServer::~LocalHttpServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int st;
        ::waitpid(m_pid, &st, 0);
    }
}

std::string LocalHttpServer::Address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace velquor::uitest

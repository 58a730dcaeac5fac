// A plain HTTP server on the loopback address serving one folder (python3's http.server), started by a test
// and stopped with it. The tests never reach the internet.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace velquor::uitest {

class LocalHttpServer {
public:
    explicit LocalHttpServer(const std::filesystem::path& folder);
    ~LocalHttpServer();
    bool Running() const { return m_pid > 0 && m_port > 0; }
    // "http://127.0.0.1:<port>"
    std::string Address() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace velquor::uitest

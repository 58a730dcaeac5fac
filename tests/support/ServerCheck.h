// What the tests that talk to the private MariaDB server set up alike: a port where no server is, and a connection
// of the test's own for checking what a save did.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Odbc.h"

namespace velquor::test {

// The databases a save names after the logs' databases ("Binary_recovered_default", "..._shelf", ...) are shared by
// every test that saves a fixture into the private server, and the test programs run in processes of their own:
// they take turns, from the first save until the test has dropped what it made.
class RecoveredNamesLock {
public:
    explicit RecoveredNamesLock(const std::string& port) {
        m_fd = open(("/tmp/velquor-binary-recovered-" + port + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~RecoveredNamesLock() {
        if (m_fd >= 0) close(m_fd);
    }
    RecoveredNamesLock(const RecoveredNamesLock&) = delete;
    RecoveredNamesLock& operator=(const RecoveredNamesLock&) = delete;

private:
    int m_fd = -1;
};

// Forgets the login of the test before: server, user, password, port, the service found, and whether a
// connection was made or failed.
void ForgetServerLogin();

// A loopback TCP port that nothing listens on: one the system handed out and that was let go again.
std::string ClosedLoopbackPort();

// A column read back as the bytes the server holds (a text read as text would end at a NUL character in the
// driver), a BIT as its number.
std::string AsStoredBytes(const std::string& column, bool bit);

// The test's own connection to the test server, opened by its first statement. A statement that fails, or a
// connection that cannot be opened, fails the test. With TimeZone::Utc the session reads and writes times in UTC.
class ServerCheck {
public:
    enum class TimeZone { Server, Utc };
    explicit ServerCheck(TimeZone zone) : m_zone(zone) {}

    bool Run(const TestServer& server, const std::string& sql, DbResult* result = nullptr,
             std::vector<DbParam> params = {});
    // The rows of database.table as `columns` read them (each an expression over the table's columns: a quoted
    // name, AsStoredBytes, ...), ordered by `order` when given.
    bool Select(const TestServer& server, const std::string& database, const std::string& table,
                const std::vector<std::string>& columns, DbResult* result, const std::string& order = "");
    void Close() { m_connection.reset(); }

private:
    TimeZone m_zone;
    std::unique_ptr<DbConnection> m_connection;
};

}  // namespace velquor::test

/*
 * Clears the login kept in the application object, finds a loopback port for tests of failing
 * connections, and runs SQL on a connection of the test's own. Run opens that connection at its
 * first statement and keeps it for the later ones; Select only builds the text of a query and
 * hands it to Run. Failures are reported to GoogleTest without ending the test, so a caller still
 * has to look at the returned bool.
 */
#include "ServerCheck.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/VelquorApp.h"

namespace velquor::test {

void ForgetServerLogin() {
    CVelquorApp& app = TheApp();
    app.m_strServer.clear();
    app.m_strUser.clear();
    app.m_strPassword.clear();
    app.m_strPort.clear();
    app.m_curService = {};
    app.m_bConnectFailed = 0;
    app.m_bServerConnected = 0;
}

std::string ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed sin_port asks bind for any free port, and getsockname then writes the chosen one
    // into the same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool named = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    if (fd >= 0) close(fd);
    EXPECT_TRUE(named) << "no loopback port to hand out";
    return std::to_string(ntohs(a.sin_port));
}

bool ServerCheck::Run(const TestServer& server, const std::string& sql, DbResult* result, std::vector<DbParam> params) {
    if (!m_connection) {
        auto connection = std::make_unique<DbConnection>();
        if (!connection->Open(TestServerConnectionString(server))) {
            ADD_FAILURE() << "the test's own connection to the server failed: " << connection->LastError().m_strDescription;
            return false;
        }
        // Kept only once it is open, so after a failed Open the next Run tries again.
        m_connection = std::move(connection);
        // The zone belongs to the session, so it is set once per connection, and again when Run
        // reopens after Close.
        if (m_zone == TimeZone::Utc) {
            DbCommand tz(m_connection.get());
            tz.m_strCommandText = "SET time_zone = '+00:00'";
            EXPECT_TRUE(tz.Execute()) << tz.LastError().m_strDescription;
        }
    }
    DbCommand cmd(m_connection.get());
    cmd.m_strCommandText = sql;
    for (auto& p : params) cmd.AppendParameter(std::move(p));
    const bool ok = cmd.Execute(result);
    EXPECT_TRUE(ok) << sql << ": " << cmd.LastError().m_strDescription;
    return ok;
}

bool ServerCheck::Select(const TestServer& server, const std::string& database, const std::string& table,
                         const std::vector<std::string>& columns, DbResult* result, const std::string& order) {
    std::string list;
    // Columns go in unquoted, as they may be expressions: "a" and "b" give "a, b".
    for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
    return Run(server, "SELECT " + list + " FROM " + QuoteIdentifier(database) + "." + QuoteIdentifier(table) +
                           (order.empty() ? "" : " ORDER BY " + order),
               result);
}

std::string AsStoredBytes(const std::string& column, bool bit) {
    return "CAST(" + QuoteIdentifier(column) + (bit ? " AS UNSIGNED)" : " AS BINARY)");
}

}  // namespace velquor::test

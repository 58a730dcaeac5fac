// The connection of a save into a MySQL server: one ODBC connection and its command (platform/Odbc.h), the driver
// ladder of the first connection, the reconnect after a lost connection with the driver that opened the first
// one, and the error texts of failed calls.
//
// The password lives with the host (the Save dialog's answer) and in the connection text handed to the driver: it
// is never logged, shown or written, the connection scrubs it from every error text, and the connection text is
// wiped once the driver has it.
//
// Every connection is made in a fixed session: the connection text asks for CHARSET=utf8mb4 (the drivers refuse
// SET NAMES and do its work themselves; the session's character sets are checked after connecting), then
// kSessionSqlMode and time_zone '+00:00' are set, so that QuoteLiteral's escapes and the values' texts mean the
// same on every server.
//
// The driver ladder: "MySQL ODBC 5.1 Driver", "MySQL ODBC 5.3 Unicode Driver", "MySQL ODBC 5.2 Unicode Driver",
// "MySQL ODBC 8.0 Unicode Driver", then the names in the setting kOdbcDriversValue ("OdbcDrivers") of the product
// key (kProductKey), separated by ";", whose default is "MariaDB Unicode" (Debian's odbc-mariadb). A name given
// twice is tried once; a name with a brace, which a connection string cannot carry, is left out.
#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Odbc.h"

namespace velquor {

class SettingsStore;

// The setting that names further ODBC drivers to try after the four MySQL drivers, and its default.
inline constexpr const char* kOdbcDriversValue = "OdbcDrivers";
inline constexpr const char* kDefaultOdbcDrivers = "MariaDB Unicode";
// The session's sql_mode (in the order the server reports it): backslash escapes kept (no NO_BACKSLASH_ESCAPES), no
// ANSI_QUOTES, a value that does not fit is an error rather than silently changed, a logged zero stays zero in an
// AUTO_INCREMENT column.
inline constexpr const char* kSessionSqlMode = "NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION";

// What the connection needs of whoever saves through it.
class ServerConnectionHost {
public:
    // The login: the server's name, its port (a number from 1 to 65535 to be usable), the user and the password.
    virtual const std::string& ServerName() = 0;
    virtual const std::string& ServerPort() = 0;
    virtual const std::string& UserName() = 0;
    virtual const std::string& Password() = 0;
    // Starts the server when it is not running (a reconnect whose open failed tries once more after it).
    virtual void StartServer() = 0;
    // One line of the log pane.
    virtual void Log(const std::string& line) = 0;
    // The connection was closed on purpose (Close): the host's "connection in use" mark goes.
    virtual void ConnectionClosed() {}

protected:
    ~ServerConnectionHost() = default;
};

class ServerConnection {
public:
    // `stop` is the run's stop flag: once it is set, the running statement can be cancelled from another thread,
    // no connection is opened again and no statement is retried.
    ServerConnection(const std::atomic<int>& stop, ServerConnectionHost& host);
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    ~ServerConnection();

    // One rung of the driver ladder: the driver's name and the number DriverNumber() takes when it opens
    // (1 "MySQL ODBC 5.1 Driver", 2 "... 5.2 ...", 3 "... 5.3 ...", 4 "... 8.0 ...", 5 on for the setting's names).
    struct OdbcDriver {
        std::string m_strName;
        int m_nNumber = 0;
    };
    static std::vector<OdbcDriver> OdbcDriverLadder(const SettingsStore& settings);

    // The first connection: the drivers of the ladder in order, each in the fixed session, until one opens; the
    // connection then has its command. False when none opened or the stop flag was set before one did; the
    // error kept is then the first one, in the order of the tries, that names why the server cannot be reached or
    // the login is refused, else the last one from a driver that is installed, else the last one.
    bool Connect(const std::vector<OdbcDriver>& ladder);
    // Opens the connection again with the driver that opened the first one (after a lost connection): on a failed
    // open the server is started and the open tried once more; then a new command, and the database of the save
    // selected again (LastUse()). True when the connection is open with its database selected, else false (the
    // connection is then closed, so that no statement runs in another database), with LastError() set and one
    // log line.
    bool Reopen();
    // Closes the connection and tells the host; true when it was open. Only the thread that owns the connection
    // calls it.
    bool Close();
    // Drops the connection and its command without a word (after a first connection that failed).
    void Reset();
    // True when no connection is open.
    bool Lost() const { return !m_pConnection || !m_pConnection->IsOpen(); }
    // Whether the run's stop flag is set.
    bool Stopped() const { return m_stop.load() != 0; }
    // Any thread, after setting the stop flag: ends the statement running on the server. True when one was.
    bool Cancel() { return m_canceller.Cancel(); }

    // Runs one statement on the connection's command with the parameters appended to it, then deletes them. A
    // lost connection is answered by one reopening and one more run with the same parameters bound again. False
    // with LastError() set when the statement did not run.
    bool Execute(const std::string& sql, DbResult* result = nullptr);
    // One run of `sql` on `command` (the connection's own, or one of its other handles) with the parameters
    // appended to it; no reopening. False with LastError() set (also when `command` is null).
    bool Run(DbCommand* command, const std::string& sql, DbResult* result = nullptr);
    // One run of `sql` on a command of its own that Stop does not cancel: the few statements that settle what a
    // stopped save left in doubt. No reopening; false with LastError() set.
    bool RunSettling(const std::string& sql, DbResult* result = nullptr);

    // The connection text for a driver: the server, port, user and password of the login, brace-quoted. nullopt
    // when the driver name is empty or the port is not a number from 1 to 65535. The text holds the password: it
    // goes to the driver and nowhere else.
    std::optional<std::string> BuildConnectionText(const std::string& driver, const char* option) const;

    // The four-line text of a failed database call ("Message : ", "Code : 0x%08lx", "Source : ", "Description : ").
    static std::string FormatError(const DbError& error);
    // The "Description" part of that text (the whole text when it has none), without its line break.
    static std::string ErrorDescription(const DbError& error);
    // A failure that means the session is gone: the MySQL client codes DbError knows, and those the MariaDB client
    // gives when the socket of a killed session breaks under it.
    static bool IsLostConnectionError(const DbError& e);
    // A port a connection text may name: a number from 1 to 65535.
    static bool ValidPort(const std::string& port);

    DbConnection* Connection() { return m_pConnection.get(); }
    DbCommand* Command() { return m_pCommand.get(); }
    // Drops the parameters bound on the command (nothing without one), so that they reach no later statement.
    void ClearParameters() {
        if (m_pCommand) m_pCommand->ClearParameters();
    }
    // Puts `command` in place of the connection's command (null: none). A command without a connection only
    // collects what is bound on it, which shows what a decoder would send.
    void SetCommand(std::unique_ptr<DbCommand> command) { m_pCommand = std::move(command); }
    const DbError& LastError() const { return m_lastError; }
    void SetLastError(const DbError& error) { m_lastError = error; }
    // The "use" statement of the database being saved, sent after each reopening ("" for none).
    const std::string& LastUse() const { return m_strLastUse; }
    void SetLastUse(std::string sql) { m_strLastUse = std::move(sql); }
    int DriverNumber() const { return m_nDriver; }
    const std::string& DriverName() const { return m_strDriverName; }
    // Connection attempts made (every Open of the driver).
    int ConnectTries() const { return m_nConnectTries; }

private:
    // A new connection with the driver and option, set up for the fixed session; false with `error` set.
    bool OpenSession(const std::string& driver, const char* option, DbError& error);

    const std::atomic<int>& m_stop;
    ServerConnectionHost& m_host;
    // The one part of the connection another thread may use.
    DbCanceller m_canceller;
    std::unique_ptr<DbConnection> m_pConnection;
    std::unique_ptr<DbCommand> m_pCommand;
    int m_nDriver = 0;            // the ladder number of the driver that opened the connection; 0 before
    std::string m_strDriverName;  // and its name
    std::string m_strLastUse;
    DbError m_lastError;          // the last failure of a connection or statement
    int m_nConnectTries = 0;
};

}  // namespace velquor

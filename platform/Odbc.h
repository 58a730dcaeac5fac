// The database layer: a connection to a server through unixODBC, opened with an ODBC connection string, and a
// command executed as text with bound parameters. It stands where the desktop platform had ADO's Connection and
// Command, and it is used with a MySQL or MariaDB ODBC driver.
//
// Statement texts cross the driver boundary as UTF-16 (the wide ODBC calls), so UTF-8 text inside the program
// reaches the server unchanged whatever the process's locale. Text parameters go as UTF-16 too, unless the
// connection has seen that its driver hands UTF-8 bytes to a utf8mb4 session as they are (UseUtf8Text): then they
// go as those bytes, without a conversion per value. Binary values go as SQL_C_BINARY and never pass through a
// text conversion. A failed call leaves a DbError with the driver's diagnostics; a connection given a secret (the
// password) removes it from every error text it makes.
//
// One connection and its commands are used by one thread at a time, the thread that owns them; the one thing
// another thread may do is end the statement they run, through a DbCanceller.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/MySqlValues.h"

namespace velquor {

// What a failed database call reports, in the four parts the program's error text shows.
struct DbError {
    std::string m_strMessage;      // what failed: the ODBC call and the SQLSTATE ("SQLExecDirect failed, SQLSTATE 42S02")
    std::uint32_t m_nCode = 0;     // the native error code of the first diagnostic (the server's or client's number)
    std::string m_strSqlState;     // the SQLSTATE of the first diagnostic
    std::string m_strSource;       // where the diagnostic came from: its bracketed origin ("[ma-3.1.15]"); may be empty
    std::string m_strDescription;  // the diagnostic texts without their origin, several joined by "; "; may be empty

    bool Empty() const { return m_strMessage.empty() && m_nCode == 0 && m_strDescription.empty(); }
    // MySQL client codes: 2006 "server has gone away", 2013 "Lost connection to MySQL server during query"; the
    // texts count too, for drivers that report another number.
    bool IsLostConnection() const;
    // MySQL client codes 2002, 2003 (cannot connect to the server) and 2005 (unknown server host), with their texts.
    bool IsCannotConnect() const;
    // MySQL server code 1045, or the text "Access denied for user".
    bool IsAccessDenied() const;
    // The driver manager found no such driver (SQLSTATE IM002 or IM003, or it could not load the driver).
    bool IsDriverMissing() const;
};

// One bound parameter of a command: NULL, bytes sent as binary, or UTF-8 text.
struct DbParam {
    enum class Kind { Null, Binary, Text };
    Kind m_kind = Kind::Null;
    std::string m_bytes;  // the bytes of a binary value, or the UTF-8 text

    static DbParam Null() { return {}; }
    static DbParam Binary(std::string bytes) { return {Kind::Binary, std::move(bytes)}; }
    static DbParam Text(std::string utf8) { return {Kind::Text, std::move(utf8)}; }
};

// What a statement returned: the columns and rows of its first result set (values are the bytes of binary
// columns and UTF-8 text of every other column; nullopt for NULL) and the number of rows it changed.
struct DbResult {
    std::vector<std::string> m_arrColumns;
    std::vector<std::vector<std::optional<std::string>>> m_rows;
    std::int64_t m_nRowsAffected = -1;  // -1 when the driver did not say
};

// Ends, from another thread, the statement that a connection's owner thread is running. The owner's commands
// register each statement for the time it runs; Cancel() asks the driver to end the registered one (SQLCancel is
// the ODBC call meant to come from another thread), and the owner cannot free the statement while a cancel is on
// it. Once the stop flag is set, no further statement starts: a cancel never misses one that starts just after.
class DbCanceller {
public:
    explicit DbCanceller(const std::atomic<int>& stop) : m_stop(stop) {}
    DbCanceller(const DbCanceller&) = delete;
    DbCanceller& operator=(const DbCanceller&) = delete;

    // Any thread, after setting the stop flag: ends the running statement, if any. True when one was running.
    bool Cancel();

private:
    friend class DbCommand;
    // The owner thread: false (and nothing registered) when the stop flag is already set.
    bool Register(void* statement);
    void Unregister();

    const std::atomic<int>& m_stop;
    std::mutex m_mutex;
    void* m_statement = nullptr;
};

class DbConnection {
public:
    DbConnection();
    ~DbConnection();  // closes the connection when it is open
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Opens the connection with an ODBC connection string (no prompt). `secret` (the password inside the string)
    // is scrubbed from every error text this connection makes. A login time-out in seconds, 0 for the driver's.
    bool Open(const std::string& connectionString, const std::string& secret = {}, int loginTimeoutSeconds = 30);
    // Disconnects; true when the connection was open.
    bool Close();
    bool IsOpen() const;

    // Sends a text of 2-, 3- and 4-byte characters bound as UTF-8 bytes and asks the server for the bytes it got:
    // when they are exactly the text's, text parameters go as UTF-8 from now on to the end of the session (true);
    // otherwise, or when the question fails, they stay UTF-16. Only for a session whose character set is utf8mb4.
    bool UseUtf8Text();
    bool Utf8Text() const { return m_bUtf8Text; }
    // Whether result texts are read as the UTF-8 bytes the session sends (asked at Open and by UseUtf8Text):
    // a session whose results are not UTF-8 has its texts read as wide characters from the driver.
    bool Utf8Results() const { return m_bUtf8Results; }

    const DbError& LastError() const { return m_error; }
    // The texts with the secret replaced by "****".
    std::string Scrub(std::string text) const;

    // The canceller that may end this connection's statements from another thread (not owned; it outlives the
    // connection). Without one a statement runs to its end.
    void SetCanceller(DbCanceller* canceller) { m_pCanceller = canceller; }

private:
    friend class DbCommand;
    struct Handles;
    std::unique_ptr<Handles> m_h;
    std::string m_secret;
    DbError m_error;
    DbCanceller* m_pCanceller = nullptr;
    bool m_bUtf8Text = false;
    bool m_bUtf8Results = false;

    bool ProbeUtf8Results();
};

// A statement text with "?" markers and the parameters bound to them in order; executed on its active connection.
// The parameters stay until they are cleared, as the command's parameter collection did.
//
// A command keeps one statement handle on its connection from run to run, and a text run with parameters twice in
// a row is prepared once and then only executed again with its new values. The handle dies with the connection's
// session (a Close or a new Open): the next run then takes a new one.
//
// The values go to the driver through buffers the command owns, bound to the handle once per prepared text: a
// run of the same text only copies its values into them and sets their lengths, and binds again only a marker
// whose buffer had to grow or whose kind changed. The bindings end with the text, the handle or a failed run,
// and the buffers are freed only after the handle has given them up.
class DbCommand {
public:
    explicit DbCommand(DbConnection* activeConnection = nullptr);
    ~DbCommand();
    DbCommand(const DbCommand&) = delete;
    DbCommand& operator=(const DbCommand&) = delete;

    void SetActiveConnection(DbConnection* connection) { m_pActiveConnection = connection; }
    DbConnection* ActiveConnection() const { return m_pActiveConnection; }

    std::string m_strCommandText;
    int m_nCommandTimeout = 0;  // seconds; 0 waits as long as the statement runs

    void AppendParameter(DbParam param) { m_arrParameters.push_back(std::move(param)); }
    const std::vector<DbParam>& Parameters() const { return m_arrParameters; }
    void ClearParameters() { m_arrParameters.clear(); }
    // The parameters handed back (the command has none after it), for a caller that keeps them for another run.
    std::vector<DbParam> TakeParameters() { return std::exchange(m_arrParameters, {}); }

    // Executes m_strCommandText with the parameters; fills `result` when given. False with LastError() set.
    bool Execute(DbResult* result = nullptr);
    const DbError& LastError() const { return m_error; }

private:
    bool Run(DbResult* result);
    // The kept statement handle when it still belongs to an open session of the active connection, else a new one
    // (nullptr when none can be had, with m_error set).
    void* KeptStatement(DbConnection& conn);
    void DropKeptStatement(bool free);
    // Binds the parameters to the command's buffers, rebinding only what changed; false when the driver refused.
    bool BindParameters(void* statement, bool utf8Text);

    struct Bindings;

    DbConnection* m_pActiveConnection = nullptr;
    std::vector<DbParam> m_arrParameters;
    DbError m_error;
    void* m_hKept = nullptr;                // SQLHSTMT
    const DbConnection* m_pKeptOn = nullptr;
    std::weak_ptr<const char> m_keptSession;  // expires when the session that owns the handle ends
    std::string m_strPrepared;                // the text prepared on the kept handle
    std::string m_strLastRun;                 // the text of the run before
    std::unique_ptr<Bindings> m_pBindings;    // what is bound on the kept handle, and the buffers it reads
};

// A value of an ODBC connection string: enclosed in braces with a closing brace inside doubled.
std::string OdbcBraceValue(std::string_view value);

// MySQL dialect, for a session whose sql_mode keeps backslash escapes and whose character set is utf8mb4.
// An identifier in backticks with a backtick inside doubled.
std::string QuoteIdentifier(std::string_view name);
// String literals: QuoteLiteral (platform/MySqlValues.h); bytes that are not UTF-8 go as a DbParam::Binary.
// Bytes as a hexadecimal literal X'..', for values that are no text.
std::string HexLiteral(std::string_view bytes);

}  // namespace velquor

// The connection of a save into a MySQL server: the driver ladder of the first connection, the fixed session,
// the reopening after a lost connection, the statement runner and the error text.
#include "output/ServerConnection.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Settings.h"
#include "platform/Text.h"

namespace velquor {

namespace {

// The first connection asks for more of the driver than a reconnect does (see the driver's option bits).
constexpr const char* kFirstConnectOption = "16427";
constexpr const char* kReconnectOption = "3";
constexpr int kLoginTimeoutSeconds = 30;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One line of the error text: at most 1024 characters with its line break, cut at a character boundary.
std::string ErrorLine(const char* prefix, const std::string& value) {
    std::string line = prefix + value;
    std::size_t chars = 0, pos = 0;
    while (pos < line.size() && chars < 1023) {
        unsigned char c = static_cast<unsigned char>(line[pos]);
        pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    if (pos < line.size()) line.resize(pos);
    return line + "\n";
}

}  // namespace

ServerConnection::ServerConnection(const std::atomic<int>& stop, ServerConnectionHost& host)
    : m_stop(stop), m_host(host), m_canceller(stop) {}

ServerConnection::~ServerConnection() {
    // The command must not outlive its connection.
    m_pCommand.reset();
    m_pConnection.reset();
}

bool ServerConnection::ValidPort(const std::string& port) {
    const std::optional<int> v = port.size() <= 5 ? ParseInt(port) : std::nullopt;
    return v && *v >= 1 && *v <= 65535;
}

// 2055 is a lost connection with its system error, 5013 and 5014 read and write errors on the network.
bool ServerConnection::IsLostConnectionError(const DbError& e) {
    return e.IsLostConnection() || e.m_nCode == 2055 || e.m_nCode == 5013 || e.m_nCode == 5014;
}

std::vector<ServerConnection::OdbcDriver> ServerConnection::OdbcDriverLadder(const SettingsStore& settings) {
    std::vector<OdbcDriver> ladder = {{"MySQL ODBC 5.1 Driver", 1},
                                      {"MySQL ODBC 5.3 Unicode Driver", 3},
                                      {"MySQL ODBC 5.2 Unicode Driver", 2},
                                      {"MySQL ODBC 8.0 Unicode Driver", 4}};
    std::string names = settings.GetOr(kProductKey, kOdbcDriversValue, kDefaultOdbcDrivers);
    int number = 5;
    for (std::size_t start = 0; start <= names.size();) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = Trim(names.substr(start, end - start), " \t");
        start = end + 1;
        bool known = name.empty() || name.find_first_of("{}") != std::string::npos;
        for (const OdbcDriver& d : ladder) known = known || EqualsNoCase(d.m_strName, name);
        if (!known) ladder.push_back({name, number++});
    }
    return ladder;
}

std::optional<std::string> ServerConnection::BuildConnectionText(const std::string& driver, const char* option) const {
    const std::string& port = m_host.ServerPort();
    if (driver.empty() || !ValidPort(port)) return std::nullopt;
    return "DRIVER=" + OdbcBraceValue(driver) + ";SERVER=" + OdbcBraceValue(m_host.ServerName()) +
           ";Port=" + OdbcBraceValue(port) + ";DATABASE=mysql;CHARSET=utf8mb4;USER=" +
           OdbcBraceValue(m_host.UserName()) + ";PASSWORD=" + OdbcBraceValue(m_host.Password()) +
           ";OPTION=" + option + ";";
}

bool ServerConnection::OpenSession(const std::string& driver, const char* option, DbError& error) {
    // The command is made again for the new connection; the old one must not outlive its connection.
    m_pCommand.reset();
    m_pConnection = std::make_unique<DbConnection>();
    m_pConnection->SetCanceller(&m_canceller);
    std::optional<std::string> text = BuildConnectionText(driver, option);
    if (!text) {
        error = {};
        error.m_strMessage = "No connection text";
        error.m_strDescription = driver.empty() ? "No ODBC driver has opened a connection to the server."
                                                : "The port is not a number from 1 to 65535.";
        return false;
    }
    ++m_nConnectTries;
    bool opened = m_pConnection->Open(*text, m_host.Password(), kLoginTimeoutSeconds);
    std::fill(text->begin(), text->end(), '\0');
    if (!opened) {
        error = m_pConnection->LastError();
        return false;
    }
    // The fixed session. The character sets come from CHARSET in the connection text; a driver that left them
    // otherwise is asked once with SET NAMES.
    DbCommand cmd(m_pConnection.get());
    auto run = [&](const std::string& sql, DbResult* r) {
        cmd.m_strCommandText = sql;
        if (cmd.Execute(r)) return true;
        error = cmd.LastError();
        m_pConnection->Close();
        return false;
    };
    if (!run(std::string("SET SESSION sql_mode = ") + QuoteLiteral(kSessionSqlMode) + ", time_zone = '+00:00'",
             nullptr))
        return false;
    auto utf8mb4 = [&](bool& ok) {
        DbResult r;
        if (!run("SELECT @@character_set_client, @@character_set_connection, @@character_set_results", &r))
            return false;
        ok = r.m_rows.size() == 1;
        for (const auto& v : ok ? r.m_rows[0] : std::vector<std::optional<std::string>>{})
            ok = ok && v && *v == "utf8mb4";
        return true;
    };
    bool ok = false;
    if (!utf8mb4(ok)) return false;
    if (!ok) {
        if (!run("SET NAMES utf8mb4", nullptr) || !utf8mb4(ok)) return false;
        if (!ok) {
            error = {};
            error.m_strMessage = "The session's character set is not utf8mb4";
            error.m_strDescription = "The driver " + driver + " does not let the session use utf8mb4.";
            m_pConnection->Close();
            return false;
        }
    }
    // Values of text go to the session as their UTF-8 bytes where the driver passes them on unchanged.
    m_pConnection->UseUtf8Text();
    return true;
}

bool ServerConnection::Connect(const std::vector<OdbcDriver>& ladder) {
    std::vector<DbError> errors;
    for (const OdbcDriver& d : ladder) {
        if (Stopped()) break;
        // No pause between the rungs: a driver that is not installed answers at once, and the first row of a
        // save should follow the user's OK without a wait
        DbError error;
        if (OpenSession(d.m_strName, kFirstConnectOption, error)) {
            m_nDriver = d.m_nNumber;
            m_strDriverName = d.m_strName;
            m_pCommand = std::make_unique<DbCommand>(m_pConnection.get());
            return true;
        }
        errors.push_back(error);
    }
    Reset();
    // Stopped while connecting: the user asked for it, and no failure is kept for it.
    if (Stopped()) return false;
    const DbError* chosen = nullptr;
    for (const DbError& e : errors)
        if (!chosen && (e.IsCannotConnect() || e.IsAccessDenied())) chosen = &e;
    for (auto it = errors.rbegin(); !chosen && it != errors.rend(); ++it)
        if (!it->IsDriverMissing()) chosen = &*it;
    if (!chosen && !errors.empty()) chosen = &errors.back();
    m_lastError = chosen ? *chosen : DbError{};
    return false;
}

bool ServerConnection::Reopen() {
    // After Stop nothing is reopened: the worker is on its way out and closes what it holds.
    if (Stopped()) return false;
    DbError error;
    Pause(100);
    bool opened = OpenSession(m_strDriverName, kReconnectOption, error);
    if (!opened && BuildConnectionText(m_strDriverName, kReconnectOption)) {
        m_host.StartServer();
        Pause(100);
        opened = OpenSession(m_strDriverName, kReconnectOption, error);
    }
    m_pCommand = std::make_unique<DbCommand>(m_pConnection.get());
    if (opened && !m_strLastUse.empty()) {
        m_pCommand->m_strCommandText = m_strLastUse;
        if (!m_pCommand->Execute()) {
            // Without its database the connection would run the save's statements in `mysql`.
            error = m_pCommand->LastError();
            m_pConnection->Close();
            opened = false;
        }
    }
    if (!opened) {
        m_lastError = error;
        const std::string text = FormatError(error);
        const std::size_t at = text.find("Description");
        m_host.Log("Unable to reconnect to the MySQL server. " + (at == std::string::npos ? text : text.substr(at)));
        return false;
    }
    return true;
}

bool ServerConnection::Close() {
    m_host.ConnectionClosed();
    if (m_pConnection && m_pConnection->IsOpen()) {
        m_pConnection->Close();
        return true;
    }
    return false;
}

void ServerConnection::Reset() {
    m_pCommand.reset();
    m_pConnection.reset();
}

std::string ServerConnection::FormatError(const DbError& error) {
    std::string text = ErrorLine("Message : ", error.m_strMessage) +
                       ErrorLine("Code : ", Format("0x%08lx", static_cast<unsigned long>(error.m_nCode))) +
                       ErrorLine("Source : ", error.m_strSource.empty() ? "null" : error.m_strSource) +
                       ErrorLine("Description : ", error.m_strDescription.empty() ? "null" : error.m_strDescription);
    std::size_t at = text.find("not a valid password");
    if (at != std::string::npos && at != 0) text = "File is password protected";
    return text;
}

std::string ServerConnection::ErrorDescription(const DbError& error) {
    std::string text = FormatError(error);
    std::size_t at = text.find("Description");
    if (at != std::string::npos) text = text.substr(at);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool ServerConnection::Run(DbCommand* command, const std::string& sql, DbResult* result) {
    if (!command) {
        m_lastError = {};
        m_lastError.m_strMessage = "No command";
        m_lastError.m_strDescription = "The save has no connection to the server.";
        return false;
    }
    command->m_nCommandTimeout = 0;
    command->m_strCommandText = sql;
    const bool ok = command->Execute(result);
    if (!ok) m_lastError = command->LastError();
    return ok;
}

bool ServerConnection::RunSettling(const std::string& sql, DbResult* result) {
    if (Lost()) {
        m_lastError = {};
        m_lastError.m_strMessage = "No connection";
        m_lastError.m_strDescription = "The connection to the server was lost.";
        return false;
    }
    // The canceller refuses every statement once the stop flag is set; this one runs without it.
    m_pConnection->SetCanceller(nullptr);
    DbCommand command(m_pConnection.get());
    const bool ok = Run(&command, sql, result);
    m_pConnection->SetCanceller(&m_canceller);
    return ok;
}

bool ServerConnection::Execute(const std::string& sql, DbResult* result) {
    bool ok = Run(m_pCommand.get(), sql, result);
    if (!m_pCommand) return false;
    // After Stop no new connection is made: the worker is on its way out.
    if (!ok && IsLostConnectionError(m_lastError) && !Stopped()) {
        // The reopening makes a new command: the parameters are bound to it again.
        std::vector<DbParam> params = m_pCommand->Parameters();
        Close();
        if (Reopen()) {
            for (DbParam& p : params) m_pCommand->AppendParameter(std::move(p));
            ok = Run(m_pCommand.get(), sql, result);
        }
    }
    m_pCommand->ClearParameters();
    return ok;
}

}  // namespace velquor

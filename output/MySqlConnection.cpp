// The connection of a save into a MySQL server: the driver ladder of the first connection, the reconnect after
// a lost connection, the shared statement executor and the error text.
#include <chrono>
#include <ctime>
#include <thread>

#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/Settings.h"
#include "platform/Text.h"

namespace velquor {

namespace {

constexpr const char* kLoginFailedText = "Unable to create connection. Please verify login information.";  // 7001
constexpr const char* kSaveStartedText = "Saving process started on ";                                     // 438
constexpr const char* kNoConnectionText = "Unable to establish the connection.\n\n";
// The first connection asks for more of the driver than a reconnect does (see the driver's option bits).
constexpr const char* kFirstConnectOption = "16427";
constexpr const char* kReconnectOption = "3";
constexpr int kLoginTimeoutSeconds = 30;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool ValidPort(const std::string& port) {
    const std::optional<int> v = port.size() <= 5 ? ParseInt(port) : std::nullopt;
    return v && *v >= 1 && *v <= 65535;
}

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

// 2055 is a lost connection with its system error, 5013 and 5014 read and write errors on the network.
bool EngineSavePart::IsLostConnectionError(const DbError& e) {
    return e.IsLostConnection() || e.m_nCode == 2055 || e.m_nCode == 5013 || e.m_nCode == 5014;
}

EngineSavePart::EngineSavePart() : m_serverCanceller(TheApp().m_bStop) {}
EngineSavePart::~EngineSavePart() = default;

std::vector<EngineSavePart::OdbcDriver> EngineSavePart::OdbcDriverLadder(const SettingsStore& settings) {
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

std::vector<EngineSavePart::OdbcDriver> EngineSavePart::OdbcDriverLadder() { return OdbcDriverLadder(Settings()); }

std::optional<std::string> EngineSavePart::BuildConnectionText(const std::string& driver, const char* option) const {
    const CVelquorApp& app = TheApp();
    const std::string& port = app.m_curService.m_strPort;
    if (driver.empty() || !ValidPort(port)) return std::nullopt;
    return "DRIVER=" + OdbcBraceValue(driver) + ";SERVER=" + OdbcBraceValue(app.m_strServer) +
           ";Port=" + OdbcBraceValue(port) + ";DATABASE=mysql;CHARSET=utf8mb4;USER=" + OdbcBraceValue(app.m_strUser) +
           ";PASSWORD=" + OdbcBraceValue(app.m_strPassword) + ";OPTION=" + option + ";";
}

bool EngineSavePart::OpenSessionConnection(const std::string& driver, const char* option, DbError& error) {
    const CVelquorApp& app = TheApp();
    // The command is made again for the new connection; the old one must not outlive its connection.
    m_pCommand.reset();
    m_pConnection = std::make_unique<DbConnection>();
    m_pConnection->SetCanceller(&m_serverCanceller);
    std::optional<std::string> text = BuildConnectionText(driver, option);
    if (!text) {
        error = {};
        error.m_strMessage = "No connection text";
        error.m_strDescription = driver.empty() ? "No ODBC driver has opened a connection to the server."
                                                : "The port is not a number from 1 to 65535.";
        return false;
    }
    ++m_nConnectTries;
    bool opened = m_pConnection->Open(*text, app.m_strPassword, kLoginTimeoutSeconds);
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

int EngineSavePart::ConnectToServer() {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();

    // 1. Start lines.
    self.AppendLog("");
    self.AppendLog(kSaveStartedText + FormatLogTime(std::time(nullptr)));
    self.AppendLog("");

    // 2. Login check; an empty password is a valid login.
    if (app.m_strServer.empty() || app.m_strUser.empty()) {
        self.ShowMessage("Error", kLoginFailedText);
        return 0;
    }

    // 3. The server.
    app.m_bDataDirSelected = 1;
    if (!LocateSaveServer()) return 0;
    if (!ValidPort(app.m_curService.m_strPort)) {
        self.ShowMessage("Error", kLoginFailedText);
        return 0;
    }
    int r = StartSaveServer();
    if (!r) {
        if (!app.m_bStop) self.ShowMessage("Error", kLoginFailedText);
        RunProgressPulse();
        app.m_bConnectFailed = 1;
        app.m_bIdle = 1;
        return 0;
    }

    // 5. The driver ladder: the first driver that opens a connection in the fixed session.
    std::vector<OdbcDriver> ladder = OdbcDriverLadder();
    std::vector<DbError> errors;
    bool connected = false;
    for (const OdbcDriver& d : ladder) {
        if (app.m_bStop) break;
        Pause(300);
        DbError error;
        if (OpenSessionConnection(d.m_strName, kFirstConnectOption, error)) {
            Pause(500);
            m_nOdbcDriver = d.m_nNumber;
            m_strOdbcDriverName = d.m_strName;
            connected = true;
            break;
        }
        errors.push_back(error);
    }

    // 6. No driver connected: the first error, in the order of the tries, that names why the server cannot be
    // reached or the login is refused; else the last one from a driver that is installed; else the last one.
    if (!connected && app.m_bStop) {
        // Stopped while connecting: the user asked for it, so no error box.
        m_pConnection.reset();
        CloseDictionaryFile();
        return 0;
    }
    if (!connected) {
        m_pConnection.reset();
        const DbError* chosen = nullptr;
        for (const DbError& e : errors)
            if (!chosen && (e.IsCannotConnect() || e.IsAccessDenied())) chosen = &e;
        for (auto it = errors.rbegin(); !chosen && it != errors.rend(); ++it)
            if (!it->IsDriverMissing()) chosen = &*it;
        if (!chosen && !errors.empty()) chosen = &errors.back();
        m_lastDbError = chosen ? *chosen : DbError{};
        std::string text = chosen ? FormatComError(*chosen) : std::string();
        std::size_t at = text.find("Description");
        self.ShowMessage("Error", kNoConnectionText + (at == std::string::npos ? text : text.substr(at)));
        RunProgressPulse();
        CloseDictionaryFile();
        return 0;
    }

    // 7. The command, the checked redo-log tables, and the connection in use.
    m_pCommand = std::make_unique<DbCommand>(m_pConnection.get());
    self.Notify(WM_COLLECT_CHECKED_TABLES, 0, 0);
    app.m_bServerConnected = 1;
    return r;
}

int EngineSavePart::ConnectAndSaveToServer(const RunRequest& request) {
    RunScope run(SelfOf(this), request);
    int r = ConnectToServer();
    if (!r) return 0;
    if (!SaveToServer()) {
        CVelquorApp& app = TheApp();
        // A save that Stop ended has had its statements cancelled: it was stopped, not refused a login.
        if (app.m_bStop) return r;
        SelfOf(this).ShowMessage("Error", kLoginFailedText);
        RunProgressPulse();
        app.m_bConnectFailed = 1;
        return 0;
    }
    return r;
}

int EngineSavePart::OpenConnection() {
    CRecoveryEngine& self = SelfOf(this);
    // After Stop nothing is reopened: the worker is on its way out and closes what it holds.
    if (TheApp().m_bStop) return 0;
    DbError error;
    Pause(100);
    bool opened = OpenSessionConnection(m_strOdbcDriverName, kReconnectOption, error);
    if (!opened && BuildConnectionText(m_strOdbcDriverName, kReconnectOption)) {
        StartSaveServer();
        Pause(100);
        opened = OpenSessionConnection(m_strOdbcDriverName, kReconnectOption, error);
    }
    m_pCommand = std::make_unique<DbCommand>(m_pConnection.get());
    if (opened && !m_strLastCommand.empty()) {
        m_pCommand->m_strCommandText = m_strLastCommand;
        if (!m_pCommand->Execute()) {
            // Without its database the connection would run the save's statements in `mysql`.
            error = m_pCommand->LastError();
            m_pConnection->Close();
            opened = false;
        }
    }
    if (!opened) {
        m_lastDbError = error;
        std::string text = FormatComError(error);
        std::size_t at = text.find("Description");
        self.AppendLog("Unable to reconnect to the MySQL server. " +
                       (at == std::string::npos ? text : text.substr(at)));
        return 0;
    }
    return 1;
}

int EngineSavePart::CloseConnection() {
    TheApp().m_bServerConnected = 0;
    if (m_pConnection && m_pConnection->IsOpen()) {
        m_pConnection->Close();
        return 1;
    }
    return 0;
}

std::string EngineSavePart::FormatComError(const DbError& error) {
    std::string text = ErrorLine("Message : ", error.m_strMessage) +
                       ErrorLine("Code : ", Format("0x%08lx", static_cast<unsigned long>(error.m_nCode))) +
                       ErrorLine("Source : ", error.m_strSource.empty() ? "null" : error.m_strSource) +
                       ErrorLine("Description : ", error.m_strDescription.empty() ? "null" : error.m_strDescription);
    std::size_t at = text.find("not a valid password");
    if (at != std::string::npos && at != 0) text = "File is password protected";
    return text;
}

std::string EngineSavePart::ErrorDescription(const DbError& error) {
    std::string text = FormatComError(error);
    std::size_t at = text.find("Description");
    if (at != std::string::npos) text = text.substr(at);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool EngineSavePart::RunServerCommand(DbCommand* command, const std::string& sql, DbResult* result) {
    if (!command) {
        m_lastDbError = {};
        m_lastDbError.m_strMessage = "No command";
        m_lastDbError.m_strDescription = "The save has no connection to the server.";
        return false;
    }
    command->m_nCommandTimeout = 0;
    command->m_strCommandText = sql;
    const bool ok = command->Execute(result);
    if (!ok) m_lastDbError = command->LastError();
    return ok;
}

bool EngineSavePart::ExecuteServerStatement(const std::string& sql, DbResult* result) {
    bool ok = RunServerCommand(m_pCommand.get(), sql, result);
    if (!m_pCommand) return false;
    // After Stop no new connection is made: the worker is on its way out.
    if (!ok && IsLostConnectionError(m_lastDbError) && !TheApp().m_bStop) {
        // The reconnect makes a new command: the parameters are bound to it again.
        std::vector<DbParam> params = m_pCommand->Parameters();
        CloseConnection();
        if (OpenConnection()) {
            for (DbParam& p : params) m_pCommand->AppendParameter(std::move(p));
            ok = RunServerCommand(m_pCommand.get(), sql, result);
        }
    }
    m_pCommand->ClearParameters();
    return ok;
}

void EngineSavePart::RunProgressPulse() {
    CRecoveryEngine& self = SelfOf(this);
    self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, 500);
    // The attempt is already over when the pulse starts, so its run flag is cleared before it runs: it only
    // takes the bar away. It is waited for here: after this call returns the window it sends to may be gone.
    ShowProgressThread* pulse = ShowProgressThread::Begin();
    pulse->m_hNotifyWnd = self.m_hNotifyWnd;
    pulse->m_bRunning = 0;
    self.m_pProgressThread = pulse;
    pulse->Resume(true);
    pulse->Join();
    self.m_pProgressThread = nullptr;
}

void EngineSavePart::CloseDictionaryFile() {
    CRecoveryEngine& self = SelfOf(this);
    if (self.m_hDictFile.IsOpen()) self.m_hDictFile.Close();
}

}  // namespace velquor

// The engine's side of a save into a MySQL server: the login and the server it goes to, the first connection
// with its messages, and the part's connection operations, which forward to the connection it holds
// (output/ServerConnection.h).
#include <ctime>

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

}  // namespace

EngineSavePart::EngineSavePart(const std::atomic<int>& stop) : m_server(stop, m_serverOwner) {}
EngineSavePart::~EngineSavePart() = default;

namespace {

// The parts that never connect (the readers' parts of a test) have no session: their owners answer with no
// login and count nothing.
const std::string kNoLogin;

}  // namespace

const std::string& AppSaveSession::ServerName() { return m_app.m_strServer; }
const std::string& AppSaveSession::ServerPort() { return m_app.m_curService.m_strPort; }
const std::string& AppSaveSession::TypedPort() { return m_app.m_strPort; }
const std::string& AppSaveSession::UserName() { return m_app.m_strUser; }
const std::string& AppSaveSession::Password() { return m_app.m_strPassword; }
bool AppSaveSession::Stopped() { return m_app.m_bStop != 0; }
void AppSaveSession::FindServices() {
    m_app.m_arrServices.clear();
    m_app.FindMySqlServices();
}
bool AppSaveSession::ServiceStopped() { return m_app.m_bServiceStopped != 0; }
void AppSaveSession::RowsSaved(int n) { m_app.m_nRecordCount += n; }
void AppSaveSession::SetServerConnected(int connected) { m_app.m_bServerConnected = connected; }
void AppSaveSession::DataFolderSelected() { m_app.m_bDataDirSelected = 1; }
void AppSaveSession::ConnectFailed() {
    m_app.m_bConnectFailed = 1;
    m_app.m_bIdle = 1;
}

const std::string& EngineSavePart::ServerOwner::ServerName() {
    return m_part.m_pSession ? m_part.m_pSession->ServerName() : kNoLogin;
}
const std::string& EngineSavePart::ServerOwner::ServerPort() {
    return m_part.m_pSession ? m_part.m_pSession->ServerPort() : kNoLogin;
}
const std::string& EngineSavePart::ServerOwner::UserName() {
    return m_part.m_pSession ? m_part.m_pSession->UserName() : kNoLogin;
}
const std::string& EngineSavePart::ServerOwner::Password() {
    return m_part.m_pSession ? m_part.m_pSession->Password() : kNoLogin;
}
void EngineSavePart::ServerOwner::StartServer() {
    if (m_part.SaveTargetIsLocalService()) m_part.StartSaveServer();
}
void EngineSavePart::ServerOwner::Log(const std::string& line) { m_part.m_pCore->AppendLog(line); }
void EngineSavePart::ServerOwner::ConnectionClosed() { m_part.SetServerConnected(0); }

void EngineSavePart::RowOwner::RowsSaved(int n) {
    if (m_part.m_pSession) m_part.m_pSession->RowsSaved(n);
}
void EngineSavePart::RowOwner::ShowSavedCount() { m_part.m_pCore->Notify(WM_UPDATE_RECORD_COUNT, 0, 0); }
const std::string& EngineSavePart::RowOwner::TableName() { return m_part.m_saveOwner.SaveTableName(); }
void EngineSavePart::RowOwner::Log(const std::string& line) { m_part.m_pCore->AppendLog(line); }
void EngineSavePart::RowOwner::Reconnected() { m_part.SetServerConnected(1); }

void EngineSavePart::SaveOwner::Log(const std::string& line) { m_part.m_pCore->AppendLog(line); }
const std::string& EngineSavePart::SaveOwner::SaveTableName() { return m_part.m_pCore->m_strSaveTable; }
const std::string& EngineSavePart::SaveOwner::ServerDataFolder() { return m_part.m_pCore->m_strServerDataDir; }
bool EngineSavePart::SaveOwner::FolderExists(const std::string& path) {
    return EngineDiscoveryPart::DirectoryExists(path);
}
void EngineSavePart::SaveOwner::ConnectionInUse() { m_part.SetServerConnected(1); }

void EngineSavePart::SetServerConnected(int connected) {
    if (m_pSession) m_pSession->SetServerConnected(connected);
}

std::vector<EngineSavePart::OdbcDriver> EngineSavePart::OdbcDriverLadder() { return OdbcDriverLadder(Settings()); }

int EngineSavePart::ConnectToServer() {
    EngineCorePart& self = *m_pCore;
    SaveSession& session = *m_pSession;

    // 1. Start lines.
    self.AppendLog("");
    self.AppendLog(kSaveStartedText + FormatLogTime(std::time(nullptr)));
    self.AppendLog("");

    // Why no connection was made, for the run's log line (the driver's own message where it gave one).
    m_strConnectFailure.clear();

    // 2. Login check; an empty password is a valid login.
    if (session.ServerName().empty() || session.UserName().empty()) {
        m_strConnectFailure = session.ServerName().empty() ? "no server was given" : "no user name was given";
        self.ShowMessage("Error", kLoginFailedText);
        return 0;
    }

    // 3. The server.
    session.DataFolderSelected();
    if (!LocateSaveServer()) {
        m_strConnectFailure = "no MySQL server to save into was found";
        return 0;
    }
    if (!ServerConnection::ValidPort(session.ServerPort())) {
        m_strConnectFailure = "the port \"" + session.ServerPort() + "\" is not a number from 1 to 65535";
        self.ShowMessage("Error", kLoginFailedText);
        return 0;
    }
    // 4. The driver ladder: the first driver that opens a connection in the fixed session. A server that answers
    // is saved into at once; only a refused connection to the local service asks the service manager to start
    // it (and waits for it), then the ladder is tried once more.
    const std::vector<OdbcDriver> ladder = OdbcDriverLadder();
    bool connected = m_server.Connect(ladder);
    if (!connected && !session.Stopped() && m_server.LastError().IsCannotConnect() && SaveTargetIsLocalService()) {
        if (!StartSaveServer()) {
            m_strConnectFailure = "the MySQL server is not running and could not be started";
            if (!session.Stopped()) self.ShowMessage("Error", kLoginFailedText);
            RunProgressPulse();
            session.ConnectFailed();
            return 0;
        }
        connected = m_server.Connect(ladder);
    }

    // 5. No driver connected.
    if (!connected) {
        m_strConnectFailure = ErrorDescription(m_server.LastError());
        if (m_strConnectFailure.empty()) m_strConnectFailure = "the driver gave no reason";
        // 6. Stopped while connecting: the user asked for it, so no error box.
        if (!session.Stopped()) {
            std::string text = FormatComError(m_server.LastError());
            std::size_t at = text.find("Description");
            self.ShowMessage("Error", kNoConnectionText + (at == std::string::npos ? text : text.substr(at)));
            RunProgressPulse();
        }
        CloseDictionaryFile();
        return 0;
    }

    // 7. The checked redo-log tables, and the connection in use.
    self.Notify(WM_COLLECT_CHECKED_TABLES, 0, 0);
    SetServerConnected(1);
    return 1;
}

int CRecoveryEngine::ConnectAndSaveToServer(const RunRequest& request) {
    int r = m_save.ConnectToServer();
    if (!r) return 0;
    // A save that lost its connection on the way ran all the same: the run's closing box says what it left
    // unsaved (ServerTablesFailed, ServerSaveLost). It was not refused a login.
    SaveToServer(request);
    return r;
}

int EngineSavePart::OpenConnection() { return m_server.Reopen() ? 1 : 0; }

int EngineSavePart::CloseConnection() { return m_server.Close() ? 1 : 0; }

bool EngineSavePart::ExecuteServerStatement(const std::string& sql, DbResult* result) {
    return m_server.Execute(sql, result);
}

void EngineSavePart::RunProgressPulse() {
    EngineCorePart& self = *m_pCore;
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
    EngineCorePart& self = *m_pCore;
    if (self.m_hDictFile.IsOpen()) self.m_hDictFile.Close();
}

int EngineSavePart::LocateSaveServer() {
    m_pSession->FindServices();
    if (!m_pServices->FindMySqlInstance()) return 0;
    // A port typed in the Save dialog names the server: the discovered one listening there, when there is one.
    const std::string& typed = m_pSession->TypedPort();
    if (!typed.empty()) m_pServices->SelectMySqlInstanceByPort(typed);
    return 1;
}

int EngineSavePart::StartSaveServer() { return m_pServices->StartMySqlService(); }

bool EngineSavePart::SaveTargetIsLocalService() const {
    // A discovered server that was not seen running, reached through this machine's own names.
    if (!m_pSession || !m_pSession->ServiceStopped()) return false;
    const std::string host = ToLowerAscii(Trim(m_pSession->ServerName()));
    const std::string& self = ServiceEnvironment().m_strHostName;
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0 ||
           (!self.empty() && host == ToLowerAscii(self));
}

}  // namespace velquor

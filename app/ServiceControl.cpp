// The state and the start of the selected server's systemd unit, through systemctl run with an argument
// vector. Only names that pass IsValidUnitName reach it, always after "--", so a name is never read as an
// option; a start never asks for a password and never escalates.
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Process.h"

namespace velquor {

namespace {

constexpr int kQueryWaitMs = 400;      // the running test: first wait and each attempt
constexpr int kQueryAttempts = 5;
constexpr int kStartWaitMs = 500;      // after the start request, before the first state read
constexpr int kPollWaitMs = 1000;      // each attempt of the start's poll
constexpr int kPollAttempts = 151;
constexpr auto kSystemctlTimeout = std::chrono::seconds(30);

ProcessOptions SystemctlOptions() {
    ProcessOptions o;
    o.m_timeout = kSystemctlTimeout;
    o.m_cancel = [] { return TheApp().m_bStop.load() != 0; };
    return o;
}

// The first line of what systemctl said, short enough for one log line.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 300) line.resize(300);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line;
}

}  // namespace

ServiceState EngineServicesPart::QueryServiceState(const std::string& unit) {
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    if (!IsValidUnitName(unit) || env.m_strSystemctl.empty()) return ServiceState::Unknown;
    ProcessResult r = RunProcess({env.m_strSystemctl, "is-active", "--", unit}, SystemctlOptions());
    if (!r.m_bStarted) return ServiceState::Unknown;
    std::string state = r.m_strOut.substr(0, r.m_strOut.find('\n'));
    while (!state.empty() && (state.back() == ' ' || state.back() == '\r')) state.pop_back();
    if (state == "active" || state == "reloading" || state == "refreshing") return ServiceState::Running;
    if (state == "activating") return ServiceState::StartPending;
    if (state == "inactive" || state == "failed" || state == "deactivating" || state == "maintenance")
        return ServiceState::Stopped;
    // No systemd to ask (a container, a chroot) or an answer we do not know.
    return ServiceState::Unknown;
}

int EngineServicesPart::IsServiceRunning(const std::string& name) {
    CVelquorApp& app = TheApp();
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    if (!IsValidUnitName(name)) return 0;
    env.Sleep(kQueryWaitMs);
    ServiceState state = QueryServiceState(name);
    for (int attempt = 0; attempt < kQueryAttempts && state != ServiceState::Running &&
                          state != ServiceState::Unknown && !app.m_bStop;
         ++attempt) {
        env.Sleep(kQueryWaitMs);
        if (state == ServiceState::StartPending) env.Sleep(kQueryWaitMs);
        state = QueryServiceState(name);
    }
    return state == ServiceState::Running ? 1 : 0;
}

int EngineServicesPart::StartMySqlService() {
    CRecoveryEngine& self = m_engine;
    CVelquorApp& app = TheApp();
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    app.m_bServiceRunning = 0;
    if (!app.m_bServiceStopped) {
        app.m_bServiceRunning = 1;
        return 1;
    }

    const std::string unit = app.m_curService.m_strDisplayName;
    ServiceState state = ServiceState::Unknown;
    if (!IsValidUnitName(unit)) {
        // A server run by hand has no unit to start; a name that is no plain unit name never reaches a command.
        // The result follows the server's state.
        state = ServiceRecordRunning(app.m_curService, FindMySqlServerProcesses(env)) ? ServiceState::Running
                                                                                       : ServiceState::Stopped;
    } else {
        ProcessResult r;
        if (!env.m_strSystemctl.empty())
            r = RunProcess({env.m_strSystemctl, "start", "--no-block", "--no-ask-password", "--", unit},
                           SystemctlOptions());
        if (!r.Succeeded()) {
            // Refused (no rights, no such unit, no systemd): waiting for it would only keep the user waiting.
            std::string why = FirstLine(!r.m_strErr.empty() ? r.m_strErr : !r.m_strError.empty() ? r.m_strError
                                                                                                  : r.m_strOut);
            if (!app.m_bStop)
                self.AppendLog("The MySQL service " + unit + " could not be started" + (why.empty() ? "." : ": " + why));
            state = QueryServiceState(unit);
        } else {
            env.Sleep(kStartWaitMs);
            state = QueryServiceState(unit);
            for (int attempt = 0; attempt < kPollAttempts && state != ServiceState::Running &&
                                  state != ServiceState::Unknown && !app.m_bStop;
                 ++attempt) {
                env.Sleep(kPollWaitMs);
                if (state == ServiceState::StartPending) env.Sleep(kPollWaitMs);
                state = QueryServiceState(unit);
            }
        }
    }
    app.m_bServiceRunning = state == ServiceState::Running ? 1 : 0;
    return app.m_bServiceRunning;
}

}  // namespace velquor

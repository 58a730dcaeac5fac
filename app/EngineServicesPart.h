// The engine's services part: the local MySQL or MariaDB server, found, read and started.
//
// A server is found three ways, all read-only:
// - systemd units (in the unit folders, the first folder that holds a name wins; a link to /dev/null masks it,
//   a link to another unit is that unit's alias; drop-ins in "<name>.d/*.conf" apply) whose ExecStart runs
//   mysqld, mariadbd or their _safe scripts, directly or as the "exec" of a "sh -c" line;
// - running mysqld and mariadbd processes seen in /proc (command line, systemd unit from the cgroup, current
//   folder, which the server makes its data folder);
// - the option files that such a server reads: --defaults-file (alone) when its command line names one, else
//   /etc/my.cnf, /etc/mysql/my.cnf, --defaults-extra-file and ~/.my.cnf, none with --no-defaults; the groups
//   [mysqld], [server], [mariadb], [mariadbd] and [client-server]; the command line's own options last.
// Every root (/etc, the unit folders, /proc, the home folder) and the systemctl program are taken from the
// process's MySqlServiceEnvironment, which tests point at temporary trees and a stand-in systemctl.
//
// Service state and start go through systemctl, run with an argument vector (never a shell), and only for
// unit names that pass IsValidUnitName. A start never asks for a password (--no-ask-password) and never
// escalates: when systemctl refuses, the start fails.
#pragma once
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Records.h"

namespace velquor {

struct MySqlServiceEnvironment {
    std::string m_strEtcDir = "/etc";
    std::vector<std::string> m_arrUnitDirs = {"/etc/systemd/system", "/lib/systemd/system", "/usr/lib/systemd/system"};
    std::string m_strProcDir = "/proc";
    std::string m_strHomeDir;      // the user's home folder ($HOME)
    std::string m_strSystemctl;    // the systemctl program's path
    std::string m_strHostName;     // names the server's default log files
    std::function<void(int)> m_sleep;  // waits the given milliseconds (the polls of the service state)

    // The machine's own roots, home folder, host name and systemctl.
    static MySqlServiceEnvironment System();
    // A path named in a configuration file ("/etc/..."), taken into this environment's /etc.
    std::string MapConfigPath(const std::string& path) const;
    void Sleep(int ms) const;
};

// The environment that discovery and service control use; the machine's own unless a test replaced it.
// Changed only while no run is active.
MySqlServiceEnvironment& ServiceEnvironment();

// A unit name that may be handed to systemctl: letters, digits and ":_.-" with at most one "@" inside, ending
// in ".service", not starting with "-" or ".", at most 256 characters. Nothing else ever reaches a command.
bool IsValidUnitName(const std::string& name);

// The server program and its arguments in a command line (an ExecStart line or a process's own): the word
// that runs mysqld, mariadbd, mysqld_safe or mariadbd-safe, with the words after it (up to the end of that
// shell command when it is run by "sh -c"). nullopt when the line runs no server.
struct MySqlServerCommand {
    std::string m_strProgram;
    std::vector<std::string> m_arrArgs;
};
std::optional<MySqlServerCommand> FindServerCommand(const std::string& commandLine);

// A systemd unit that runs a server.
struct MySqlUnit {
    std::string m_strName;       // e.g. "mariadb.service"
    std::string m_strExecStart;  // the ExecStart= line that runs the server
    std::string m_strFile;       // the unit file read
};
std::vector<MySqlUnit> FindMySqlUnits(const MySqlServiceEnvironment& env);

// A running server process.
struct MySqlServerProcess {
    long m_nPid = 0;
    std::vector<std::string> m_arrArgs;  // its command line, program first
    std::string m_strUnit;               // its systemd service unit, when the cgroup names a valid one
    std::string m_strCwd;                // its current folder, when it can be read
};
std::vector<MySqlServerProcess> FindMySqlServerProcesses(const MySqlServiceEnvironment& env);

// What a server reads from its option files and command line.
struct MySqlServerSettings {
    std::string m_strOptionFile;              // the option file named for it (defaults-file, else the first default file)
    std::vector<std::string> m_arrFilesRead;  // every option file read
    bool m_bRead = false;                     // an option file was read or the command line gave options
    std::string m_strPort;                    // "3306" when none is set; empty with skip-networking
    std::string m_strDataDir;                 // ends in "/"; /var/lib/mysql/ when nothing names one
    std::string m_strSocket;
    std::string m_strIbdataPath;              // innodb_data_home_dir (or the data folder) and the first data file
    bool m_bGeneralLog = false;
    std::string m_strGeneralLogFile;          // as configured, or "<host>.log"; empty when the log is off
    bool m_bLogBin = false;
    std::string m_strBinlogBaseName;          // as configured, or "<host>-bin"; empty when the log is off
};
// `args` are the server's arguments (after the program). `runningFolder` is the current folder of the running
// process, which beats the option files' data folder (the server changes into its data folder on start).
MySqlServerSettings ResolveServerSettings(const std::vector<std::string>& args, const MySqlServiceEnvironment& env,
                                          const std::string& runningFolder = {},
                                          const std::atomic<int>* stop = nullptr);
// The option file that a server command line names: its --defaults-file, else the first default option file
// that exists; empty with --no-defaults or when none exists.
std::string OptionFileOf(const std::string& commandLine, const MySqlServiceEnvironment& env);
// The settings of a service record: its command line's, with the current folder of the running process whose
// command line it is.
MySqlServerSettings SettingsOfCommandLine(const std::string& commandLine, const MySqlServiceEnvironment& env,
                                          const std::vector<MySqlServerProcess>& running,
                                          const std::atomic<int>* stop = nullptr);

// systemd's view of a unit, in the service control manager's terms.
enum class ServiceState { Unknown, Stopped, StartPending, Running };

class CRecoveryEngine;

// Held by the engine as a member (CRecoveryEngine::Services()); it reports through the engine it belongs to.
struct EngineServicesPart {
    explicit EngineServicesPart(CRecoveryEngine& engine) : m_engine(engine) {}
    EngineServicesPart(const EngineServicesPart&) = delete;
    EngineServicesPart& operator=(const EngineServicesPart&) = delete;

    // Completes the service records from their option files, selects one into CVelquorApp::m_curService (the
    // first whose server process runs, else the last) and sets CVelquorApp::m_bServiceStopped and m_strServerDataDir. 0 when
    // there is no record (after "MySQL data folder path is not found." when a save target is set).
    int FindMySqlInstance();
    // Reads the settings of the server whose command line is CVelquorApp::m_strServiceImagePath (option file
    // m_strMyIniPath) into m_strIniPort, m_strServerDataDir (ending in "/"), m_strIbdataPath, m_strIniSocket,
    // CVelquorApp::m_strGeneralLog and CVelquorApp::m_strBinlogBaseName.
    void ReadMySqlSettings();
    // Whether the unit runs, with a short wait for one that is starting.
    int IsServiceRunning(const std::string& name);
    // Makes sure the selected server runs: returns at once when discovery found it running, else starts its
    // unit and polls it. The save calls it only after its connection to a local server was refused. The result is also left in CVelquorApp::m_bServiceRunning.
    int StartMySqlService();
    // Makes the discovered server listening on `port` the selected one. When none does, the selected record
    // keeps its other texts, takes that port, and is not started (it is not a server discovery knows).
    void SelectMySqlInstanceByPort(const std::string& port);

    // One question to systemctl ("is-active").
    ServiceState QueryServiceState(const std::string& unit);
    // Whether the record's server runs: a live server process of its unit or data folder. The unit's state is not
    // asked: a save connects first and asks the service manager only when its connection is refused.
    bool ServiceRecordRunning(const MYSQL_SERVICE& record, const std::vector<MySqlServerProcess>& running);

    std::string m_strIniSocket;  // the selected server's socket, as its settings give it

private:
    CRecoveryEngine& m_engine;  // its log pane, message box and the selected server's folders and port
};

}  // namespace velquor

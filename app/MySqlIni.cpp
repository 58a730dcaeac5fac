// The settings of a local server: what it reads from its option files and its command line (port, data
// folder, socket, binary log, general log, InnoDB system tablespace), the way the server itself reads them.
#include <sys/stat.h>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/OptionFiles.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace velquor {

namespace {

// The settings of one server come from its arguments and its option files. ResolveServerSettings
// parses the arguments first, because they decide which files are read, then feeds the files'
// entries and after them the arguments into one OptionState, where a later value replaces an
// earlier one. The data folder alone is chosen outside that order, and the defaults are filled in
// last. ReadMySqlSettings publishes the result in the engine and the application, while
// OptionFileOf repeats just the choice of the main option file.
constexpr const char* kDefaultDataDir = "/var/lib/mysql/";
constexpr const char* kDefaultPort = "3306";
constexpr const char* kDefaultDataFile = "ibdata1";
const char* const kServerGroups[] = {"mysqld", "server", "mariadb", "mariadbd", "client-server"};

// The match is exact, so entries of other groups such as [client] never reach OptionState.
bool IsServerGroup(const std::string& group) {
    for (const char* g : kServerGroups)
        if (group == g) return true;
    return false;
}

// stat follows symbolic links, so a link to a regular file counts; an empty path or a failed stat
// does not.
bool IsRegular(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty folder stays empty, so that an unset path does not turn into the root "/".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The options a server command line takes a value for in the next word when it has no "=".
bool TakesValue(const std::string& name) {
    // The names are compared after NormalOptionName. log-bin and general-log are left out because
    // their value is optional and counts only after "=": the word after a bare "--log-bin" is not
    // its value.
    static const char* const names[] = {"port", "datadir", "socket", "general-log-file", "innodb-data-home-dir",
                                        "innodb-data-file-path", "basedir", "user", "pid-file", "log-error",
                                        "bind-address", "tmpdir", "character-sets-dir"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// The options of the server, in the order they were read; the last one of a kind counts.
struct OptionState {
    // An unset option differs from one set to nothing: an empty innodbHome allows an absolute
    // tablespace file, an unset one means the data folder.
    std::optional<std::string> port, dataDir, socket, generalLogFile, innodbHome, innodbFilePath, logBinName;
    std::optional<bool> generalLog, logBin, networking;

    // At most one prefix is taken off the name and kept as a yes or no: "skip-log-bin" becomes
    // "log-bin" with false. Options that need a value ignore a prefixed form, and without a value
    // they leave the earlier setting in place.
    void Apply(const std::string& rawName, const std::optional<std::string>& value) {
        std::string name = rawName;
        std::optional<bool> prefixed;
        for (const auto& [p, v] : {std::pair<const char*, bool>{"skip-", false}, {"disable-", false}, {"enable-", true}}) {
            std::string ps(p);
            // The strict size test leaves at least one character of the name after the prefix.
            if (name.size() > ps.size() && name.compare(0, ps.size(), ps) == 0) {
                name.erase(0, ps.size());
                prefixed = v;
                break;
            }
        }
        if (name == "port" && !prefixed && value) {
            port = Trim(*value);
        } else if (name == "datadir" && !prefixed && value) {
            dataDir = *value;
        } else if (name == "socket" && !prefixed && value) {
            socket = *value;
        } else if (name == "general-log-file" && !prefixed && value) {
            generalLogFile = *value;
        } else if (name == "innodb-data-home-dir" && !prefixed && value) {
            innodbHome = *value;
        } else if (name == "innodb-data-file-path" && !prefixed && value) {
            innodbFilePath = *value;
        } else if (name == "log-bin") {
            if (prefixed) {
                logBin = *prefixed;
            } else {
                // The value of log-bin is a base name and no boolean. A bare "log-bin" stores an
                // empty name, which drops one read earlier and leads to the default made from the
                // host name.
                logBin = true;
                logBinName = value.value_or("");
            }
        } else if (name == "general-log") {
            if (prefixed)
                generalLog = *prefixed;
            else if (std::optional<bool> b = OptionBool(value))
                generalLog = *b;
        } else if (name == "networking" && prefixed) {
            networking = *prefixed;
        }
    }
};

// The choice of files is kept apart from the ordinary options, since it must be known before any
// file is read. The options keep their order, repeats included, for Apply.
struct CommandLineOptions {
    bool noDefaults = false;
    std::string defaultsFile, extraFile;
    std::vector<std::pair<std::string, std::optional<std::string>>> options;
};

// The arguments come without the program name, as FindServerCommand gives them. Words that fit no
// form are passed over.
CommandLineOptions ParseServerArgs(const std::vector<std::string>& args) {
    CommandLineOptions c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--no-defaults") {
            c.noDefaults = true;
        } else if (a.rfind("--defaults-file=", 0) == 0) {
            // 16 is the length of "--defaults-file=", so the rest is the path; 22 does the same
            // for the extra file below.
            c.defaultsFile = a.substr(16);
        } else if (a.rfind("--defaults-extra-file=", 0) == 0) {
            c.extraFile = a.substr(22);
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::size_t eq = a.find('=');
            // For "--port=3307" the "=" is at 6, so four characters from 2 on give "port" and the
            // value is "3307".
            std::string name = NormalOptionName(a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            // Stays unset when there is no "=" and no word to take. A following word that begins
            // with "-" is the next option: "--port --skip-networking" leaves the port without a
            // value.
            std::optional<std::string> value;
            if (eq != std::string::npos)
                value = a.substr(eq + 1);
            else if (TakesValue(name) && i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0)
                value = args[++i];
            c.options.emplace_back(name, value);
        } else if (a.size() >= 2 && a[0] == '-' && (a[1] == 'h' || a[1] == 'P')) {
            // For a server, -h is the data folder and not a host. Both "-P3307" and "-P 3307" are
            // understood.
            std::string name = a[1] == 'h' ? "datadir" : "port";
            if (a.size() > 2)
                c.options.emplace_back(name, a.substr(2));
            else if (i + 1 < args.size())
                c.options.emplace_back(name, args[++i]);
        }
    }
    return c;
}

std::vector<std::string> DefaultOptionFiles(const MySqlServiceEnvironment& env) {
    return {env.m_strEtcDir + "/my.cnf", env.m_strEtcDir + "/mysql/my.cnf"};
}

}  // namespace

// `runningFolder` is the working folder of the running server, or empty when none is known. `stop`
// may be null; a stop ends the reading between files, and the settings are then made from what was
// read so far.
MySqlServerSettings ResolveServerSettings(const std::vector<std::string>& args, const MySqlServiceEnvironment& env,
                                          const std::string& runningFolder, const std::atomic<int>* stop) {
    MySqlServerSettings s;
    const CommandLineOptions cmd = ParseServerArgs(args);

    std::vector<std::string> files;
    if (!cmd.noDefaults) {
        if (!cmd.defaultsFile.empty()) {
            files.push_back(env.MapConfigPath(cmd.defaultsFile));
            s.m_strOptionFile = files.back();
        } else {
            files = DefaultOptionFiles(env);
            // Each default file is handed to the reader, but only the first that exists is
            // reported as the option file.
            for (const std::string& f : files)
                if (s.m_strOptionFile.empty() && IsRegular(f)) s.m_strOptionFile = f;
        }
        if (!cmd.extraFile.empty()) files.push_back(env.MapConfigPath(cmd.extraFile));
        // Read last, so that its entries override those of the other files.
        if (cmd.defaultsFile.empty() && !env.m_strHomeDir.empty()) files.push_back(env.m_strHomeDir + "/.my.cnf");
    }

    OptionFileSet set;
    OptionFileReader reader;
    reader.SetPathMap([&env](const std::string& p) { return env.MapConfigPath(p); });
    reader.SetStopFlag(stop);
    for (const std::string& f : files) {
        if (stop && stop->load()) break;
        reader.Read(f, set);
    }
    s.m_arrFilesRead = set.m_arrFilesRead;
    s.m_bRead = !set.m_arrFilesRead.empty() || !cmd.options.empty();

    OptionState state;
    for (const OptionEntry& e : set.m_entries)
        if (IsServerGroup(e.m_strGroup)) state.Apply(e.m_strName, e.m_value);
    // The data folder: the command line's, else the running server's own folder, else the option files'.
    std::optional<std::string> fileDataDir = state.dataDir;
    // The files' folder is set aside so that after the next loop a value here can only be the
    // command line's. With datadir=/data in a file, no --datadir and a server running in /srv/db,
    // the result is "/srv/db/".
    state.dataDir.reset();
    for (const auto& [name, value] : cmd.options) state.Apply(name, value);
    std::string dataDir = state.dataDir && !state.dataDir->empty() ? *state.dataDir
                          : !runningFolder.empty()                ? runningFolder
                          : fileDataDir && !fileDataDir->empty()  ? *fileDataDir
                                                                  : kDefaultDataDir;
    s.m_strDataDir = WithSlash(dataDir);

    if (state.networking.value_or(true)) {
        s.m_strPort = state.port.value_or("");
        // Port 0 stands for the default port, as a missing one does.
        if (s.m_strPort.empty() || s.m_strPort == "0") s.m_strPort = kDefaultPort;
    }
    s.m_strSocket = state.socket.value_or("");

    // With host "db1" the default names are "db1.log" and "db1-bin".
    const std::string host = env.m_strHostName.empty() ? "localhost" : env.m_strHostName;
    s.m_bGeneralLog = state.generalLog.value_or(false);
    if (s.m_bGeneralLog)
        s.m_strGeneralLogFile = state.generalLogFile && !state.generalLogFile->empty() ? *state.generalLogFile
                                                                                        : host + ".log";
    s.m_bLogBin = state.logBin.value_or(false);
    if (s.m_bLogBin)
        s.m_strBinlogBaseName = state.logBinName && !state.logBinName->empty() ? *state.logBinName : host + "-bin";

    // The system tablespace: the first file of innodb_data_file_path ("ibdata1:12M:autoextend;..."), in
    // innodb_data_home_dir, which is the data folder unless set; a relative one lies inside the data folder,
    // and an empty one leaves the file's own absolute path.
    std::string dataFile = kDefaultDataFile;
    if (state.innodbFilePath) {
        std::string first = state.innodbFilePath->substr(0, state.innodbFilePath->find(';'));
        first = Trim(first.substr(0, first.find(':')));
        if (!first.empty()) dataFile = first;
    }
    // dataFile is never empty here, so its first character can be read. A relative file with an
    // empty home goes the other way, into the data folder.
    if (state.innodbHome && Trim(*state.innodbHome).empty() && dataFile[0] == '/') {
        s.m_strIbdataPath = dataFile;
    } else {
        // With home "inno" and data folder "/data/" the path is "/data/inno/ibdata1"; m_strDataDir
        // already ends in a slash.
        std::string home = state.innodbHome ? Trim(*state.innodbHome) : std::string();
        if (home.empty())
            home = s.m_strDataDir;
        else if (home[0] != '/')
            home = s.m_strDataDir + home;
        s.m_strIbdataPath = WithSlash(home) + dataFile;
    }
    return s;
}

// Follows the same precedence as ResolveServerSettings. An explicit defaults file is returned
// without a look at whether it exists; the result is empty with --no-defaults or when no default
// file exists.
std::string OptionFileOf(const std::string& commandLine, const MySqlServiceEnvironment& env) {
    std::optional<MySqlServerCommand> cmd = FindServerCommand(commandLine);
    const CommandLineOptions c = ParseServerArgs(cmd ? cmd->m_arrArgs : std::vector<std::string>{});
    if (c.noDefaults) return {};
    if (!c.defaultsFile.empty()) return env.MapConfigPath(c.defaultsFile);
    for (const std::string& f : DefaultOptionFiles(env))
        if (IsRegular(f)) return f;
    return {};
}

// The caller sets m_strServiceImagePath first, as FindMySqlInstance does; the results go to shared
// fields, which it then copies into the record.
void EngineServicesPart::ReadMySqlSettings() {
    CRecoveryEngine& self = m_engine;
    CVelquorApp& app = TheApp();
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    self.m_strIbdataPath.clear();

    const MySqlServerSettings s =
        SettingsOfCommandLine(app.m_strServiceImagePath, env, FindMySqlServerProcesses(env), &app.m_bStop);
    // Reading a few small option files takes no time worth a progress bar, so none is shown.
    if (s.m_bRead) {
        app.m_strGeneralLog = s.m_strGeneralLogFile;
        app.m_strBinlogBaseName = s.m_strBinlogBaseName;
    }
    // What the server itself would use: without any option its defaults, never another server's settings.
    self.m_strIniPort = s.m_strPort;
    m_strIniSocket = s.m_strSocket;
    self.m_strServerDataDir = WithSlash(s.m_strDataDir);
    self.m_strIbdataPath = s.m_strIbdataPath;
}

}  // namespace velquor

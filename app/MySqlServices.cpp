// The local MySQL servers: the service records built from systemd units and running server processes, the
// data folders of the installed servers, and the choice of the server a save goes into.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/OptionFiles.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace velquor {
namespace fs = std::filesystem;

namespace {

// Local servers are found from two sides, unit files and the process folder, and merged into the
// application's service records. FindServerCommand reduces a command line from either side to a
// program and its arguments, from which the settings are resolved. FindMySqlServices builds the
// records first; FindMySqlInstance then fills in their folders and ports and selects one, and
// SelectMySqlInstanceByPort can change that choice, so it depends on the ports being filled in.
// The current record, the engine's data folder and the stopped flag are shared state that these
// steps overwrite.
constexpr const char* kDataFolderNotFoundText = "MySQL data folder path is not found.";  // 7006
// 1 << 20 is 1 MiB; this limit and the next are handed to ReadSmallFile.
constexpr std::size_t kMaxUnitFileBytes = 1 << 20;
constexpr std::size_t kMaxCmdlineBytes = 256 * 1024;
// The two folder limits count every entry walked, not only those with a fitting name, so a huge
// folder cannot hold up the search.
constexpr int kMaxUnitsPerFolder = 20000;
constexpr int kMaxDropIns = 256;

// The "_safe" and "-safe" wrappers count in a unit's command line. Among processes only the
// servers themselves are taken, because a wrapper runs the server as a process of its own.
const char* const kServerPrograms[] = {"mysqld", "mariadbd", "mysqld_safe", "mariadbd-safe"};
const char* const kShells[] = {"sh", "bash", "dash"};

std::string BaseName(const std::string& path) {
    std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "/usr/sbin/mysqld" gives "/usr/sbin", "/mysqld" gives "/", and a bare "mysqld" gives an empty
// folder.
std::string FolderOf(const std::string& path) {
    std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) return {};
    return cut == 0 ? "/" : path.substr(0, cut);
}

bool OneOf(const std::string& s, const char* const* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (s == list[i]) return true;
    return false;
}

bool IsServerProgram(const std::string& word) {
    return OneOf(BaseName(word), kServerPrograms, std::size(kServerPrograms));
}

// The size is tested first, since the unsigned subtraction would wrap for a text shorter than the
// suffix.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The lines of a unit file with their continuations joined: a line ending in a backslash goes on with the
// next one, the backslash becoming a blank; comment lines inside a continuation are left out.
std::vector<std::string> UnitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool continuing = false;
    std::size_t pos = 0;
    // With "<=" an empty text, or one that ends in a newline, gives a last empty line, which
    // ApplyExecStart skips.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = Trim(line);
        // `continuing` stays true, so the line after the comment still joins the one begun before
        // it.
        if (continuing && (t.rfind('#', 0) == 0 || t.rfind(';', 0) == 0)) continue;
        if (!t.empty() && t.back() == '\\') {
            t.pop_back();
            // "mysqld\" followed by "--port=3307" becomes "mysqld --port=3307"; the blank is added
            // when the next piece is joined.
            current += (continuing ? " " : "") + t;
            continuing = true;
            continue;
        }
        current += (continuing ? " " : "") + t;
        lines.push_back(std::move(current));
        // A string that was moved from has no specified content, so it is cleared before the next
        // line is gathered.
        current.clear();
        continuing = false;
        if (end == text.size()) break;
    }
    // A text that ends within a continuation still gives the line gathered so far.
    if (continuing) lines.push_back(std::move(current));
    return lines;
}

// Applies the ExecStart= lines of the [Service] section of one unit file or drop-in: an empty one clears the
// list, the others append.
void ApplyExecStart(const std::string& text, std::vector<std::string>& execStart) {
    // Starts false on each call, so a drop-in needs its own [Service] header. The list lives on
    // between calls, which makes their order count: the unit file first, then its drop-ins.
    bool inService = false;
    for (const std::string& line : UnitLines(text)) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            inService = line == "[Service]";
            continue;
        }
        if (!inService) continue;
        std::size_t eq = line.find('=');
        // The whole key is compared, so ExecStartPre= is not taken. The split is at the first "=",
        // which keeps a value like "/usr/sbin/mysqld --port=3307" in one piece.
        if (eq == std::string::npos || Trim(line.substr(0, eq)) != "ExecStart") continue;
        std::string value = Trim(line.substr(eq + 1));
        if (value.empty())
            execStart.clear();
        else
            execStart.push_back(value);
    }
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The unit folders, each once (on a merged /usr, /lib/systemd/system and /usr/lib/systemd/system are one).
std::vector<std::string> DistinctFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& f : folders) {
        if (!IsDirectory(f)) continue;
        std::error_code ec;
        // The resolved path serves only as the key for duplicates; the folder is returned as it
        // was given, in the order given, which FindMySqlUnits uses as precedence. If the path
        // cannot be resolved, its own text is the key.
        std::string key = fs::canonical(f, ec).string();
        if (ec) key = f;
        if (seen.insert(key).second) out.push_back(f);
    }
    return out;
}

// The unit a process belongs to, from its cgroup file: the service below system.slice.
std::string UnitOfCgroup(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // "0::/system.slice/x.service" (unified) or "1:name=systemd:/system.slice/x.service" (legacy).
        std::size_t c1 = line.find(':');
        std::size_t c2 = c1 == std::string::npos ? std::string::npos : line.find(':', c1 + 1);
        if (c2 == std::string::npos) continue;
        std::string controllers = line.substr(c1 + 1, c2 - c1 - 1);
        // In the legacy form each controller has its own line, and only systemd's names the unit.
        // In the unified form the field between the colons is empty.
        if (!controllers.empty() && controllers != "name=systemd") continue;
        std::string path = line.substr(c2 + 1);
        const std::string slice = "/system.slice/";
        if (path.rfind(slice, 0) != 0) continue;
        std::string unit = path.substr(slice.size());
        // A process in a group below the service still belongs to it: "mysql.service/sub" gives
        // "mysql.service".
        unit = unit.substr(0, unit.find('/'));
        if (IsValidUnitName(unit)) return unit;
    }
    return {};
}

// Whether a running server process belongs to the record: the same unit, or the same data folder.
bool SameFolder(const std::string& a, const std::string& b) {
    // Two unknown folders are not the same folder, so empty paths never match.
    if (a.empty() || b.empty()) return false;
    std::error_code ea, eb;
    // weakly_canonical resolves links in the part of the path that exists, so a missing folder can
    // still be compared. On an error the path is only tidied as text.
    fs::path pa = fs::weakly_canonical(a, ea), pb = fs::weakly_canonical(b, eb);
    if (ea) pa = fs::path(a).lexically_normal();
    if (eb) pb = fs::path(b).lexically_normal();
    auto text = [](fs::path p) {
        // "/var/lib/mysql/" and "/var/lib/mysql" must compare equal; the root keeps its single
        // slash.
        std::string s = p.string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    return text(pa) == text(pb);
}

}  // namespace

// ---- The environment ----

MySqlServiceEnvironment MySqlServiceEnvironment::System() {
    MySqlServiceEnvironment env;
    if (const char* home = std::getenv("HOME"); home && *home) env.m_strHomeDir = home;
    for (const char* p : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        // The first path that can be executed is taken; when neither can, m_strSystemctl keeps its
        // initial value.
        if (::access(p, X_OK) == 0) {
            env.m_strSystemctl = p;
            break;
        }
    }
    // The buffer is zeroed and its last byte withheld from gethostname, so the name is terminated
    // even when it is cut off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) env.m_strHostName = host;
    return env;
}

// Moves paths below /etc to the environment's own folder: with "/tmp/t" the path
// "/etc/mysql/my.cnf" becomes "/tmp/t/mysql/my.cnf". The test includes the slash after "/etc", so
// "/etcetera" stays as it is.
std::string MySqlServiceEnvironment::MapConfigPath(const std::string& path) const {
    if (m_strEtcDir == "/etc") return path;
    if (path == "/etc") return m_strEtcDir;
    if (path.rfind("/etc/", 0) == 0) return m_strEtcDir + path.substr(4);
    return path;
}

// m_sleep, when set, takes the place of the real wait; for zero or less neither is used.
void MySqlServiceEnvironment::Sleep(int ms) const {
    if (ms <= 0) return;
    if (m_sleep)
        m_sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Built at the first call and shared from then on. The reference is not const, so a change made
// through it holds for later callers too.
MySqlServiceEnvironment& ServiceEnvironment() {
    static MySqlServiceEnvironment env = MySqlServiceEnvironment::System();
    return env;
}

bool IsValidUnitName(const std::string& name) {
    const std::string suffix = ".service";
    if (name.size() <= suffix.size() || name.size() > 256 || !EndsWith(name, suffix)) return false;
    if (name[0] == '-' || name[0] == '.' || name[0] == '@') return false;
    int ats = 0;
    for (std::size_t i = 0; i + suffix.size() < name.size(); ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                  c == '_' || c == '.' || c == '-';
        if (c == '@') {
            ok = ++ats == 1;
            // A template ("name@.service") is no unit that runs.
            if (i + 1 + suffix.size() == name.size()) ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

// ---- Server command lines ----

std::optional<MySqlServerCommand> FindServerCommand(const std::string& commandLine) {
    // Gives nothing when the line is empty or starts no known server. The arguments are returned
    // without the program name, the form ParseServerArgs takes.
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) return std::nullopt;
    // ExecStart's prefixes: "@" gives argv[0] in the next word; "-", ":", "+", "!" change nothing here.
    std::string& first = words[0];
    std::size_t prefix = first.find_first_not_of("@-:+!");
    if (prefix == std::string::npos) return std::nullopt;
    // Looked up before the prefix is erased. "@/usr/sbin/mysqld mysql --port=3307" then gives the
    // program "/usr/sbin/mysqld" and the one argument "--port=3307"; the word "mysql" is only the
    // name shown for the process.
    bool argv0 = first.substr(0, prefix).find('@') != std::string::npos;
    first.erase(0, prefix);
    if (argv0 && words.size() > 1) words.erase(words.begin() + 1);

    if (IsServerProgram(words[0])) {
        MySqlServerCommand cmd;
        cmd.m_strProgram = words[0];
        cmd.m_arrArgs.assign(words.begin() + 1, words.end());
        return cmd;
    }
    if (!OneOf(BaseName(words[0]), kShells, std::size(kShells))) return std::nullopt;
    // "sh -c SCRIPT": the server is the command of the script that runs it, usually "exec /usr/sbin/mariadbd".
    auto c = std::find(words.begin() + 1, words.end(), "-c");
    // A shell without "-c", or with no word after it, gives no script to search.
    if (c == words.end() || c + 1 == words.end()) return std::nullopt;
    std::vector<std::string> script = SplitCommandLine(*(c + 1));
    for (std::size_t i = 0; i < script.size(); ++i) {
        // In "exec /usr/sbin/mariadbd $OPTS --port=3307; echo done" the second word is the server,
        // "$OPTS" is dropped, and "3307;" ends the arguments after its semicolon is cut, which
        // leaves "--port=3307".
        std::string w = script[i];
        if (!w.empty() && w.back() == ';') w.pop_back();
        if (!IsServerProgram(w)) continue;
        MySqlServerCommand cmd;
        cmd.m_strProgram = w;
        if (w.size() != script[i].size()) return cmd;  // "mysqld;" ends its command
        for (std::size_t j = i + 1; j < script.size(); ++j) {
            std::string a = script[j];
            if (a == ";" || a == "&&" || a == "||" || a == "|" || a == "&") break;
            // The flag is kept because the semicolon is removed first: the argument before it
            // still belongs to the server, the words after it do not.
            bool last = !a.empty() && a.back() == ';';
            if (last) a.pop_back();
            // What the shell would put there is not known here.
            if (!a.empty() && a.find_first_of("$`") == std::string::npos) cmd.m_arrArgs.push_back(a);
            if (last) break;
        }
        return cmd;
    }
    return std::nullopt;
}

// ---- systemd units ----

std::vector<MySqlUnit> FindMySqlUnits(const MySqlServiceEnvironment& env) {
    const std::vector<std::string> folders = DistinctFolders(env.m_arrUnitDirs);
    // Per name, the file of the first folder that has it (a later folder's file of the same name is hidden).
    std::map<std::string, std::string> files;
    // A name is taken by the first folder that holds it, whatever the file turns out to be.
    std::set<std::string> taken;
    for (const std::string& folder : folders) {
        std::error_code ec;
        int count = 0;
        // An error while opening or walking a folder ends that folder alone; the files found so
        // far are kept.
        for (fs::directory_iterator it(folder, ec), e; !ec && it != e && count < kMaxUnitsPerFolder;
             it.increment(ec), ++count) {
            const std::string name = it->path().filename().string();
            if (!IsValidUnitName(name) || !taken.insert(name).second) continue;
            files[name] = it->path().string();
        }
    }

    std::vector<MySqlUnit> units;
    // Names already listed, so that a unit and its aliases give one record. A name is entered only
    // once a server command was found for it.
    std::set<std::string> named;
    for (const auto& [name, path] : files) {
        std::string unitName = name;
        std::error_code ec;
        if (fs::is_symlink(path, ec)) {
            fs::path target = fs::read_symlink(path, ec);
            if (ec) continue;
            // The masking file took its name above, so a unit of that name in a later folder stays
            // hidden as well.
            if (target == "/dev/null") continue;  // masked
            // An alias is listed under the unit it names.
            std::string targetName = target.filename().string();
            // A link mysqld.service to mariadb.service is listed as mariadb.service. A target
            // whose name is no unit name leaves the link's own name.
            if (IsValidUnitName(targetName)) unitName = targetName;
        }
        if (named.count(unitName)) continue;
        std::optional<std::string> text = ReadSmallFile(path, kMaxUnitFileBytes);
        if (!text) continue;
        std::vector<std::string> execStart;
        ApplyExecStart(*text, execStart);
        // Drop-ins "<unit>.d/*.conf", in name order, the first folder's file of a name winning.
        std::map<std::string, std::string> dropIns;
        // emplace keeps the first file of a name, so the folder order decides between equal names,
        // and within a folder the unit's real name comes before the alias.
        for (const std::string& folder : folders) {
            for (const std::string& n : {unitName, name}) {
                std::error_code dec;
                int count = 0;
                for (fs::directory_iterator it(folder + "/" + n + ".d", dec), e; !dec && it != e && count < kMaxDropIns;
                     it.increment(dec), ++count) {
                    const std::string f = it->path().filename().string();
                    if (EndsWith(f, ".conf")) dropIns.emplace(f, it->path().string());
                }
                // When the unit is no alias both names are equal, and this keeps the same drop-in
                // folder from being walked twice.
                if (n == name) break;
            }
        }
        // The map is sorted, so "10-a.conf" applies before "20-b.conf". A drop-in with an empty
        // ExecStart= followed by a full one replaces the unit's command.
        for (const auto& [f, p] : dropIns)
            if (std::optional<std::string> t = ReadSmallFile(p, kMaxUnitFileBytes)) ApplyExecStart(*t, execStart);
        // The first line that starts a server stands for the unit; further ones add no record.
        for (const std::string& line : execStart) {
            if (!FindServerCommand(line)) continue;
            named.insert(unitName);
            units.push_back({unitName, line, path});
            break;
        }
    }
    return units;
}

// ---- Running servers ----

std::vector<MySqlServerProcess> FindMySqlServerProcesses(const MySqlServiceEnvironment& env) {
    // The processes can end at any moment during the walk, so one whose command line can no longer
    // be read is passed over without an error.
    std::vector<MySqlServerProcess> found;
    std::error_code ec;
    for (fs::directory_iterator it(env.m_strProcDir, ec), e; !ec && it != e; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only the numbered folders are processes.
        const std::optional<std::int64_t> pid = name.size() <= 10 ? ParseInt64(name) : std::nullopt;
        if (!pid || *pid <= 0) continue;
        const std::string dir = it->path().string();
        std::optional<std::string> cmdline = ReadSmallFile(dir + "/cmdline", kMaxCmdlineBytes);
        // Kernel threads have an empty command line. Past this test there is at least one word, so
        // args[0] exists.
        if (!cmdline || cmdline->empty()) continue;
        std::vector<std::string> args;
        std::size_t pos = 0;
        while (pos < cmdline->size()) {
            // The words are separated by null bytes: "mysqld", null, "--port=3307", null gives two
            // words, and the closing null adds no empty third one.
            std::size_t end = cmdline->find('\0', pos);
            if (end == std::string::npos) end = cmdline->size();
            args.push_back(cmdline->substr(pos, end - pos));
            pos = end + 1;
        }
        const std::string program = BaseName(args[0]);
        if (program != "mysqld" && program != "mariadbd") continue;
        // A zombie is no server any more.
        if (std::optional<std::string> stat = ReadSmallFile(dir + "/stat", 4096)) {
            // The state follows the program name in parentheses, as in "123 (mysqld) Z 1". The
            // last ")" is searched because the name may contain one itself, and two characters on
            // lies the state letter.
            std::size_t close = stat->rfind(')');
            if (close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z') continue;
        }
        MySqlServerProcess p;
        p.m_nPid = static_cast<long>(*pid);
        p.m_arrArgs = std::move(args);
        if (std::optional<std::string> cg = ReadSmallFile(dir + "/cgroup", 64 * 1024)) p.m_strUnit = UnitOfCgroup(*cg);
        std::error_code lec;
        // The link may be unreadable for another user's process, and the kernel adds " (deleted)"
        // when the folder is gone. In either case no working folder is recorded, and the option
        // files decide the data folder.
        fs::path cwd = fs::read_symlink(dir + "/cwd", lec);
        if (!lec && cwd.is_absolute() && !EndsWith(cwd.string(), " (deleted)")) p.m_strCwd = cwd.string();
        found.push_back(std::move(p));
    }
    // A folder walk has no fixed order; sorting by process number makes the order of the records
    // repeatable.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.m_nPid < b.m_nPid; });
    return found;
}

// A record made from a running server holds the text of JoinCommandLine, so the same call on the
// process gives an equal text, and its working folder is passed on. For a server that is not
// running the folder stays empty. A line without a server command is resolved from the option
// files and defaults alone.
MySqlServerSettings SettingsOfCommandLine(const std::string& commandLine, const MySqlServiceEnvironment& env,
                                          const std::vector<MySqlServerProcess>& running,
                                          const std::atomic<int>* stop) {
    std::optional<MySqlServerCommand> cmd = FindServerCommand(commandLine);
    if (!cmd) return ResolveServerSettings({}, env, {}, stop);
    std::string cwd;
    for (const MySqlServerProcess& p : running)
        if (JoinCommandLine(p.m_arrArgs) == commandLine) cwd = p.m_strCwd;
    return ResolveServerSettings(cmd->m_arrArgs, env, cwd, stop);
}

// ---- The application's service records ----

int CVelquorApp::FindMySqlServices() {
    // Starts from an empty list, with units first and then the running servers that no unit
    // accounted for. The records hold only command line, unit name and program folder of their own
    // until FindMySqlInstance runs.
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    m_curService.m_strImagePath.clear();
    m_curService.m_strDisplayName.clear();
    m_strServiceImagePath.clear();
    m_arrServices.clear();
    m_bServiceFound = 0;

    std::vector<MySqlServerProcess> running = FindMySqlServerProcesses(env);
    // Marks the processes already described by a unit, so that no server is listed twice.
    std::vector<bool> used(running.size(), false);
    auto add = [&](const std::string& commandLine, const std::string& unit) {
        m_curService.m_strImagePath = commandLine;
        m_curService.m_strDisplayName = unit;
        std::optional<MySqlServerCommand> cmd = FindServerCommand(commandLine);
        m_curService.m_strServerDir = cmd ? FolderOf(cmd->m_strProgram) : std::string();
        // The other texts come from the record selected last, until FindMySqlInstance completes this one.
        m_arrServices.push_back(m_curService);
        m_curService.m_strImagePath.clear();
        m_curService.m_strDisplayName.clear();
    };
    for (const MySqlUnit& unit : FindMySqlUnits(env)) {
        // A unit whose server runs is described by the running server's own command line: what the unit's
        // variables and scripts made of its ExecStart.
        std::string commandLine = unit.m_strExecStart;
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (!used[i] && running[i].m_strUnit == unit.m_strName) {
                commandLine = JoinCommandLine(running[i].m_arrArgs);
                used[i] = true;
                break;
            }
        }
        add(commandLine, unit.m_strName);
    }
    // Servers started by hand or in a container of their own have no unit found above and are
    // listed by their command line; their unit name may be empty.
    for (std::size_t i = 0; i < running.size(); ++i)
        if (!used[i]) add(JoinCommandLine(running[i].m_arrArgs), running[i].m_strUnit);

    if (!m_arrServices.empty()) m_bServiceFound = 1;
    return m_bServiceFound;
}

// Keeps one folder per service record in the same order, so an index into one list fits the other.
// The processes are read once for all records.
void CVelquorApp::ReadMySqlDataLocation() {
    m_arrServerDataLocations.clear();
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    std::vector<MySqlServerProcess> running = FindMySqlServerProcesses(env);
    for (const MYSQL_SERVICE& s : m_arrServices)
        m_arrServerDataLocations.push_back(SettingsOfCommandLine(s.m_strImagePath, env, running).m_strDataDir);
}

// ---- The choice of the server ----

bool EngineServicesPart::ServiceRecordRunning(const MYSQL_SERVICE& record,
                                              const std::vector<MySqlServerProcess>& running) {
    // The tests go from cheap to costly: unit name, then command line, then the data folder, which
    // reads option files again for each process.
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    for (const MySqlServerProcess& p : running) {
        // A server started by hand has no unit, so without the first test two empty names would
        // match.
        if (!record.m_strDisplayName.empty() && p.m_strUnit == record.m_strDisplayName) return true;
        if (JoinCommandLine(p.m_arrArgs) == record.m_strImagePath) return true;
        if (!record.m_strDataDir.empty()) {
            std::optional<MySqlServerCommand> cmd = FindServerCommand(JoinCommandLine(p.m_arrArgs));
            MySqlServerSettings s = ResolveServerSettings(cmd ? cmd->m_arrArgs : std::vector<std::string>{}, env,
                                                          p.m_strCwd);
            // This finds a server whose command line differs from the record's but which works in
            // the same folder. It needs m_strDataDir, which FindMySqlInstance fills in before it
            // asks.
            if (SameFolder(s.m_strDataDir, record.m_strDataDir)) return true;
        }
    }
    // The service manager is not asked here: the save connects first and starts the unit only when its
    // connection is refused (ConnectToServer), so a server that answers is never kept waiting for systemd.
    return false;
}

// Works in two passes: the first completes every record from its settings, the second selects the
// first record whose server runs. When none runs, the last record stays selected and marked as
// stopped. The result is 0 only when there are no records.
int EngineServicesPart::FindMySqlInstance() {
    CRecoveryEngine& self = m_engine;
    CVelquorApp& app = TheApp();
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    app.m_strGeneralLog.clear();
    app.m_strBinlogBaseName.clear();
    const std::size_t n = app.m_arrServices.size();
    int found = 0;

    for (std::size_t i = 0; i < n; ++i) {
        // ReadMySqlSettings takes its command line from m_strServiceImagePath and leaves its
        // results in the engine, so the order is set, read, then copy back.
        app.m_curService = app.m_arrServices[i];
        app.m_strServiceImagePath = app.m_curService.m_strImagePath;
        self.m_strMyIniPath = OptionFileOf(app.m_strServiceImagePath, env);
        ReadMySqlSettings();
        if (!self.m_strIbdataPath.empty()) {
            app.m_curService.m_strDataDir = self.m_strServerDataDir;
            app.m_curService.m_strIbdataPath = self.m_strIbdataPath;
            app.m_curService.m_strMyIniPath = self.m_strMyIniPath;
            app.m_curService.m_strPort = self.m_strIniPort;
            app.m_arrServices[i] = app.m_curService;
        }
    }

    // One reading of the processes serves all records, and none is made when there is nothing to
    // compare.
    const std::vector<MySqlServerProcess> running = n ? FindMySqlServerProcesses(env) : std::vector<MySqlServerProcess>{};
    for (std::size_t i = 0; i < n; ++i) {
        app.m_curService = app.m_arrServices[i];
        found = 1;
        self.m_strServerDataDir = app.m_curService.m_strDataDir;
        if (ServiceRecordRunning(app.m_curService, running)) {
            app.m_bServiceStopped = 0;
            break;
        }
        app.m_bServiceStopped = 1;
    }

    // Without a save target no server is needed, so a missing one is reported only through the
    // return value.
    if (!found && app.m_nSaveTarget != kTargetNone) self.ShowMessage("Error", kDataFolderNotFoundText);
    return found;
}

void EngineServicesPart::SelectMySqlInstanceByPort(const std::string& port) {
    CRecoveryEngine& self = m_engine;
    CVelquorApp& app = TheApp();
    // An empty port, or the port already selected, keeps the current record and its stopped flag.
    if (port.empty() || app.m_curService.m_strPort == port) return;
    // Of the servers on that port, the first that runs, else the first.
    const std::vector<MySqlServerProcess> running = FindMySqlServerProcesses(ServiceEnvironment());
    const MYSQL_SERVICE* chosen = nullptr;
    bool chosenRuns = false;
    for (const MYSQL_SERVICE& s : app.m_arrServices) {
        if (s.m_strPort != port) continue;
        bool runs = ServiceRecordRunning(s, running);
        // With a stopped and a running server both on 3307, the stopped one is chosen first, then
        // replaced by the running one, which ends the search.
        if (!chosen || runs) {
            chosen = &s;
            chosenRuns = runs;
        }
        if (runs) break;
    }
    if (chosen) {
        // The record is copied, so later changes to the current one do not reach the list.
        app.m_curService = *chosen;
        self.m_strServerDataDir = chosen->m_strDataDir;
        app.m_bServiceStopped = chosenRuns ? 0 : 1;
        return;
    }
    // A server that discovery does not know (another machine, a container): only connected to, never started.
    app.m_curService.m_strPort = port;
    app.m_bServiceStopped = 0;
}

}  // namespace velquor

// The local MySQL servers: service records from systemd units and running processes, their settings from
// option files and command lines, the choice of the save's server, and its start through systemctl. All on
// temporary trees standing in for /etc, the unit folders, /proc and the home folder, with a stand-in systemctl;
// and once against the real MariaDB server of test.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "ServerCheck.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/Process.h"

using namespace velquor;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Debian's own ExecStart of mariadb.service.
const char* const kDebianExecStart =
    "ExecStart=/bin/sh -c \"set -f; [ ! -e /usr/bin/galera_recovery ] && VAR= || \\\n"
    " VAR=`/usr/bin/galera_recovery`; [ $? -eq 0 ] || exit 1; \\\n"
    " exec /usr/sbin/mariadbd $MYSQLD_OPTS $_WSREP_NEW_CLUSTER $VAR\"\n";

// The stand-in systemctl: logs its arguments; "is-active" answers the next line of state/<unit>.states (the
// last line stays), "inactive" without such a file; "start" copies state/<unit>.onstart over the states, or
// refuses when state/refuse exists.
const char* const kFakeSystemctl = R"SH(#!/bin/sh
dir="$(dirname "$0")/../state"
printf '%s\n' "$*" >> "$dir/calls"
case "$1" in
  is-active)
    f="$dir/$3.states"
    state=inactive
    if [ -f "$f" ]; then
      state=$(head -n 1 "$f")
      if [ "$(wc -l < "$f")" -gt 1 ]; then tail -n +2 "$f" > "$f.tmp"; mv "$f.tmp" "$f"; fi
    fi
    echo "$state"
    [ "$state" = active ] && exit 0
    exit 3;;
  start)
    if [ -f "$dir/refuse" ]; then echo "Failed to start $5: Access denied" >&2; exit 4; fi
    if [ -f "$dir/$5.onstart" ]; then cp "$dir/$5.onstart" "$dir/$5.states"; fi
    exit 0;;
esac
exit 1
)SH";

// Points the shared ServiceEnvironment() and TheApp() at a temporary tree for one test and puts
// them back afterwards. Both objects outlive a test, so a field left changed here would leak into
// the next one.
class MySqlServices : public ::testing::Test {
protected:
    // The environment is copied before its first change, since env below is a reference to the
    // shared object itself. The engine comes last, when the tree and the app's fields are ready.
    void SetUp() override {
        test::ResetApp();
        saved = ServiceEnvironment();
        MySqlServiceEnvironment& env = ServiceEnvironment();
        env.m_strEtcDir = (root / "etc").string();
        // The order is precedence: a unit in the etc folder hides one of the same name in the
        // folders after it, as the percona.service case shows.
        env.m_arrUnitDirs = {(root / "etc/systemd/system").string(), (root / "lib/systemd/system").string(),
                             (root / "usr/lib/systemd/system").string()};
        env.m_strProcDir = (root / "proc").string();
        env.m_strHomeDir = (root / "home").string();
        env.m_strSystemctl = (root / "bin/systemctl").string();
        // A fixed host name makes the derived log names predictable, such as dbhost-bin and
        // dbhost.log.
        env.m_strHostName = "dbhost";
        // Waits are only recorded, so a poll of minutes takes no time and its length can be
        // checked with Slept(). The lambda holds this, so it must not stay in the shared
        // environment after the fixture is gone.
        env.m_sleep = [this](int ms) {
            std::lock_guard<std::mutex> lock(sleepMutex);
            slept.push_back(ms);
        };
        // The state folder has to exist before the first call, as the script appends to
        // state/calls without creating the folder.
        for (const char* d : {"etc/systemd/system", "lib/systemd/system", "proc", "home", "state"})
            fs::create_directories(root / d);
        // The script finds its state through its own path, bin/../state, so it must lie in a
        // folder beside state.
        WriteFile(root / "bin/systemctl", kFakeSystemctl);
        // It is run as a program, so the owner needs the execute bit as well.
        fs::permissions(root / "bin/systemctl", fs::perms::owner_all);
        CVelquorApp& app = TheApp();
        // Discovery results of an earlier test would otherwise be taken for this one's, as the
        // choice works on this list and on the flags below.
        app.m_arrServices.clear();
        app.m_curService = {};
        app.m_bServiceFound = 0;
        app.m_bServiceStopped = 0;
        app.m_bServiceRunning = 0;
        app.m_nSaveTarget = 0;
        app.m_strServiceImagePath.clear();
        app.m_strGeneralLog.clear();
        app.m_strBinlogBaseName.clear();
        engine = std::make_unique<CRecoveryEngine>();
        // Progress messages and log lines of the engine go to the recording target, where Count()
        // and LogLines() read them.
        engine->m_hNotifyWnd = &target;
    }
    // The engine goes first, while the target and the recording sleep it may use still exist.
    void TearDown() override {
        engine.reset();
        // This also drops the sleep lambda that points into this fixture.
        ServiceEnvironment() = saved;
        CVelquorApp& app = TheApp();
        app.m_arrServices.clear();
        app.m_curService = {};
        app.m_nSaveTarget = 0;
        test::ResetApp();
    }

    // serviceSection is the raw text under [Service], so a test can pass several directives or
    // continued lines in one string.
    void Unit(const std::string& folder, const std::string& name, const std::string& serviceSection) {
        WriteFile(root / folder / name, "[Unit]\nDescription=x\n\n[Service]\n" + serviceSection + "\n[Install]\n");
    }
    // A process of the stand-in /proc: its command line, and optionally its cgroup, state and current folder.
    void Process(long pid, const std::vector<std::string>& args, const std::string& cgroup = "0::/",
                 char state = 'S', const std::string& cwd = {}) {
        // The folder is named by the pid alone, as in the real /proc, where that name is how
        // processes are told from other entries.
        fs::path dir = root / "proc" / std::to_string(pid);
        std::string cmdline;
        // Each argument ends in a NUL byte, the last one too, as the kernel writes it. {"mysqld",
        // "--port=3310"} becomes 7 + 12 = 19 bytes. An argument with spaces thus stays one
        // argument.
        for (const std::string& a : args) cmdline += a + '\0';
        WriteFile(dir / "cmdline", cmdline);
        WriteFile(dir / "cgroup", cgroup + "\n");
        // The layout is pid, name in brackets, state letter, then numbers: pid 42 run as
        // /usr/sbin/mysqld in state Z gives "42 (mysqld) Z 1 1 1". args must not be empty, as
        // args[0] supplies the name.
        WriteFile(dir / "stat", std::to_string(pid) + " (" + fs::path(args[0]).filename().string() + ") " + state +
                                    " 1 1 1\n");
        // As in /proc, cwd is a link to the folder. Without a cwd argument the entry is missing
        // altogether.
        if (!cwd.empty()) fs::create_directory_symlink(cwd, dir / "cwd");
    }
    // End each line with a newline: the script counts them with wc -l, so "inactive\nactive" would
    // count as one line and stay at "inactive" for good.
    void States(const std::string& unit, const std::string& lines) { WriteFile(root / "state" / (unit + ".states"), lines); }
    // One entry per call, its arguments joined by spaces. Without the log file the list is empty,
    // which is how tests prove that systemctl was not asked; removing the file starts the count
    // afresh.
    std::vector<std::string> Calls() {
        std::ifstream in(root / "state/calls");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The sum in milliseconds of the waits asked for, not of time that passed. It runs on over a
    // whole test unless slept is cleared.
    int Slept() {
        std::lock_guard<std::mutex> lock(sleepMutex);
        int total = 0;
        for (int ms : slept) total += ms;
        return total;
    }
    std::string Root() const { return root.Path().string(); }

    // Declared first and so destroyed last: the folder outlives the members that may still use
    // files in it.
    TempDir root;
    MySqlServiceEnvironment saved;
    // Guards slept, as the sleep function may be called from a thread other than the test's.
    std::mutex sleepMutex;
    std::vector<int> slept;
    test::RecordingTarget target;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<CRecoveryEngine> engine;
};

}  // namespace

// A leading - or @ is a systemd prefix and no part of the path; after @ the next word is the
// process's argv[0], so mysqld-argv0 is not an argument. Within sh -c the server's arguments end
// at ; or &&, and words with $ or backquotes are left out, since only the shell could give their
// value.
TEST(MySqlServerCommand, FindsTheServerInExecStartAndShellLines) {
    struct Case {
        const char* line;
        const char* program;  // nullptr: no server
        std::vector<std::string> args;
    } cases[] = {
        {"/usr/sbin/mysqld --defaults-file=/etc/mysql/my.cnf", "/usr/sbin/mysqld", {"--defaults-file=/etc/mysql/my.cnf"}},
        {"-/usr/sbin/mariadbd --port=3307", "/usr/sbin/mariadbd", {"--port=3307"}},
        {"@/usr/sbin/mysqld mysqld-argv0 --datadir=/d", "/usr/sbin/mysqld", {"--datadir=/d"}},
        {"/usr/bin/mysqld_safe --datadir=/d", "/usr/bin/mysqld_safe", {"--datadir=/d"}},
        {"/bin/sh -c \"set -f; exec /usr/sbin/mariadbd $MYSQLD_OPTS --port=1 `x`; echo done\"", "/usr/sbin/mariadbd",
         {"--port=1"}},
        {"/bin/bash -c 'exec /usr/sbin/mysqld --port=2 && true'", "/usr/sbin/mysqld", {"--port=2"}},
        {"/bin/sh -c 'exec /usr/sbin/mysqld; --port=3'", "/usr/sbin/mysqld", {}},
        {"/usr/bin/mysqld-helper --port=1", nullptr, {}},
        {"/usr/bin/python3 /opt/mysqld", nullptr, {}},
        {"/bin/sh -c 'echo mysql'", nullptr, {}},
        {"/bin/sh /usr/sbin/mysqld", nullptr, {}},
        {"", nullptr, {}},
    };
    for (const Case& c : cases) {
        std::optional<MySqlServerCommand> cmd = FindServerCommand(c.line);
        // The refused lines show that the program's name must match in full (mysqld-helper does
        // not), that a server path handed to another program does not count, and that a shell is
        // looked into only with -c.
        if (!c.program) {
            EXPECT_FALSE(cmd) << c.line;
            continue;
        }
        // Stops the test here on an empty result, as the next lines dereference it.
        ASSERT_TRUE(cmd) << c.line;
        EXPECT_EQ(cmd->m_strProgram, c.program) << c.line;
        // The list leaves out the program itself, so a server started without options gives an
        // empty list.
        EXPECT_EQ(cmd->m_arrArgs, c.args) << c.line;
    }
}

TEST(MySqlServerCommand, OnlyPlainUnitNamesReachSystemctl) {
    // An instance such as mariadb@main is accepted: it has one @ with text on both sides.
    for (const char* ok : {"mariadb.service", "mysql.service", "mariadb@main.service", "my_sql-8.0:x.service"})
        EXPECT_TRUE(IsValidUnitName(ok)) << ok;
    // A leading dash could be read as an option, and mariadb@.service is a template that cannot be
    // started without an instance name. The other names break the form name.service or hold
    // characters outside the accepted set.
    for (const char* bad : {"", ".service", "mariadb", "mariadb.socket", "-mariadb.service", "--now.service",
                            "mariadb@.service", "a@b@c.service", "a b.service", "a;rm -rf.service", "a\nb.service",
                            "a/b.service", "a\\x2d.service", "$(x).service", "@x.service"})
        EXPECT_FALSE(IsValidUnitName(bad)) << bad;
    // 250 letters and the 8 characters of ".service" make 258, above the 255 that systemd allows
    // for a unit name.
    EXPECT_FALSE(IsValidUnitName(std::string(250, 'a') + ".service"));
}

// Ten unit names go in and three must come out. Each of the others tests one reason for leaving a
// unit out, so a wrong count points at one of these lines.
TEST_F(MySqlServices, UnitsRunningTheServerWithAliasesMasksOverridesAndDropIns) {
    Unit("lib/systemd/system", "mariadb.service", kDebianExecStart);
    // The links lead to the same unit file, so the unit must appear once and under the file's own
    // name, not the link's.
    fs::create_symlink("mariadb.service", root / "lib/systemd/system/mysql.service");  // Debian's aliases
    fs::create_symlink("mariadb.service", root / "lib/systemd/system/mysqld.service");
    Unit("lib/systemd/system", "mariadb@.service", "ExecStart=/usr/sbin/mariadbd --defaults-group-suffix=.%I\n");
    Unit("lib/systemd/system", "cron.service", "ExecStart=/usr/sbin/cron -f\n");
    Unit("lib/systemd/system", "mysql-legacy.service", "ExecStart=/usr/sbin/mysqld --port=1\n");
    fs::create_symlink("/dev/null", root / "etc/systemd/system/mysql-legacy.service");  // masked
    Unit("lib/systemd/system", "percona.service", "ExecStart=/usr/sbin/mysqld --port=2\n");
    Unit("etc/systemd/system", "percona.service", "ExecStart=/usr/sbin/mysqld --port=3\n");  // /etc wins
    Unit("lib/systemd/system", "custom.service", "ExecStart=/usr/sbin/mysqld --port=4\n");
    // The empty ExecStart= clears the command of the unit file, so the next line replaces port 4
    // instead of adding a second command. The drop-in in etc applies to a unit file that lies in
    // lib.
    WriteFile(root / "etc/systemd/system/custom.service.d/override.conf",
              "[Service]\nExecStart=\nExecStart=/usr/sbin/mysqld --defaults-file=/etc/custom.cnf\n");
    // A drop-in without a [Service] section must leave the command as it was.
    WriteFile(root / "lib/systemd/system/custom.service.d/10-notes.conf", "[Unit]\nDescription=y\n");
    // ExecStartPre is run before the service and is not the service, so a server named only there
    // does not make this a server unit.
    Unit("usr/lib/systemd/system", "other.service", "Type=simple\nExecStartPre=/usr/sbin/mysqld --version\n");
    // The command is a plain server, so only the check of the name can keep this unit out.
    Unit("usr/lib/systemd/system", "evil;x.service", "ExecStart=/usr/sbin/mysqld\n");

    std::vector<MySqlUnit> units = FindMySqlUnits(ServiceEnvironment());
    std::vector<std::pair<std::string, std::string>> got;
    // The units come back sorted by name, whatever folder they were found in.
    for (const MySqlUnit& u : units) got.emplace_back(u.m_strName, u.m_strExecStart);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"custom.service", "/usr/sbin/mysqld --defaults-file=/etc/custom.cnf"}));
    EXPECT_EQ(got[1].first, "mariadb.service");
    // rfind with position 0 tests for a prefix: it can match at the start only.
    EXPECT_EQ(got[1].second.rfind("/bin/sh -c \"set -f; [ ! -e", 0), 0u) << got[1].second;
    // This part stands on the third line of the unit text, so finding it proves that the lines
    // ending in a backslash were joined.
    EXPECT_NE(got[1].second.find("exec /usr/sbin/mariadbd $MYSQLD_OPTS"), std::string::npos);
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"percona.service", "/usr/sbin/mysqld --port=3"}));
}

TEST_F(MySqlServices, RunningServersFromProc) {
    // The unit is the last part of the cgroup path, here mariadb.service.
    Process(900, {"/usr/sbin/mariadbd", "--datadir=/srv/a"}, "0::/system.slice/mariadb.service", 'S', Root());
    // The older layout with a named systemd hierarchy. The path ends in a session scope, not a
    // service, so the server is listed with no unit.
    Process(41, {"mysqld", "--port=3310"}, "1:name=systemd:/user.slice/user-1000.slice/session-2.scope\n0::/");
    // It has ended and only waits for its parent. Its command line is filled in here, so only the
    // state letter can rule it out.
    Process(42, {"/usr/sbin/mysqld"}, "0::/system.slice/mysql.service", 'Z');  // a zombie
    // The name begins with mysqld, so comparing only the beginning would take this client for a
    // server.
    Process(43, {"/usr/bin/mysqldump", "--all"});
    // The program run is /bin/sh; the wrapper script is not the server process itself.
    Process(44, {"/bin/sh", "/usr/bin/mysqld_safe"});
    // The process is still a running server and stays in the list, but its unit name fails the
    // name check and is dropped.
    Process(45, {"/usr/sbin/mysqld"}, "0::/system.slice/bad name.service");
    WriteFile(root / "proc/46/cmdline", "");  // a kernel thread
    // The length 17 keeps the ending NUL: 16 characters of path and one byte. Only the folder
    // name, which is no number, can exclude this entry.
    WriteFile(root / "proc/self/cmdline", std::string("/usr/sbin/mysqld\0", 17));

    std::vector<MySqlServerProcess> found = FindMySqlServerProcesses(ServiceEnvironment());
    // The list is sorted by pid: 900 was written first and must come last.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].m_nPid, 41);
    EXPECT_EQ(found[0].m_arrArgs, (std::vector<std::string>{"mysqld", "--port=3310"}));
    EXPECT_EQ(found[0].m_strUnit, "");
    EXPECT_EQ(found[1].m_nPid, 45);
    EXPECT_EQ(found[1].m_strUnit, "");
    EXPECT_EQ(found[2].m_nPid, 900);
    EXPECT_EQ(found[2].m_strUnit, "mariadb.service");
    EXPECT_EQ(found[2].m_strCwd, Root());
}

TEST_F(MySqlServices, SettingsComeFromTheOptionFilesAndTheCommandLineAsTheServerReadsThem) {
    const MySqlServiceEnvironment& env = ServiceEnvironment();
    // Debian's layout: my.cnf includes its folders by /etc paths.
    WriteFile(root / "etc/my.cnf", "[mysqld]\nport=1111\nsocket=/run/first.sock\n");
    // The /etc paths in !includedir must be looked up under m_strEtcDir, or the next file would
    // not be found. The folder conf.d does not exist here, and the reading must go on past it.
    WriteFile(root / "etc/mysql/my.cnf",
              "[client-server]\nsocket = /run/mysqld/mysqld.sock\n!includedir /etc/mysql/conf.d/\n"
              "!includedir /etc/mysql/mariadb.conf.d/\n");
    // The ports 9, 8 and 7 come after 3307 in the file, so any of them would win if its section
    // were wrongly read for the server.
    WriteFile(root / "etc/mysql/mariadb.conf.d/50-server.cnf",
              "[server]\n[mysqld]\nuser = mysql\nport = 3307\ndatadir = /var/lib/mysql-files\n"
              "#log_bin = /var/log/mysql/mysql-bin.log\ngeneral_log_file = /var/log/mysql/general.log\n"
              "[mysqld_safe]\nport=9\n[client]\nport=8\n[embedded]\nport=7\n");
    // Read after the files under etc. log-bin without a value turns the binary log on under its
    // default name.
    WriteFile(root / "home/.my.cnf", "[client]\npassword=secret\n[mysqld]\nlog-bin\n");

    MySqlServerSettings s = ResolveServerSettings({}, env);
    EXPECT_TRUE(s.m_bRead);
    // The first option file found is the one named, though later files override its values.
    EXPECT_EQ(s.m_strOptionFile, (root / "etc/my.cnf").string());
    // The two my.cnf files under etc, the included 50-server.cnf and the one in the home folder.
    EXPECT_EQ(s.m_arrFilesRead.size(), 4u);
    // A later value wins: 1111 from etc/my.cnf is replaced by 3307 from the included file.
    EXPECT_EQ(s.m_strPort, "3307");
    // Folders always come back with a closing slash here, so that a file name can be appended
    // directly.
    EXPECT_EQ(s.m_strDataDir, "/var/lib/mysql-files/");
    EXPECT_EQ(s.m_strSocket, "/run/mysqld/mysqld.sock");
    EXPECT_EQ(s.m_strIbdataPath, "/var/lib/mysql-files/ibdata1");
    EXPECT_FALSE(s.m_bGeneralLog);  // a file name alone does not turn the log on
    EXPECT_EQ(s.m_strGeneralLogFile, "");
    EXPECT_TRUE(s.m_bLogBin);
    // The default name is the host name with -bin: dbhost gives dbhost-bin.
    EXPECT_EQ(s.m_strBinlogBaseName, "dbhost-bin");

    // args is the command line without the program, and runningFolder the data folder known from a
    // running process, empty if there is none. Rows without --no-defaults also read the four files
    // written above. In the first row --skip-log-bin thus cancels the log-bin of ~/.my.cnf, and
    // --general-log turns on the log whose name 50-server.cnf gives.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string runningFolder;
        const char *port, *dataDir, *ibdata, *general, *binlog;
    } cases[] = {
        {"the command line beats the files", {"--port", "3400", "-h", "/d1", "--general-log", "--skip-log-bin"}, "",
         "3400", "/d1/", "/d1/ibdata1", "/var/log/mysql/general.log", ""},
        {"the running server's folder beats the files, not its command line",
         {"--general_log=1", "--general-log-file=g.log"}, "/run/dd", "3307", "/run/dd/", "/run/dd/ibdata1", "g.log",
         "dbhost-bin"},
        {"--datadir beats the running folder", {"--datadir=/d2", "-P3401", "--disable-general-log"}, "/run/dd",
         "3401", "/d2/", "/d2/ibdata1", "", "dbhost-bin"},
        {"no option files at all", {"--no-defaults"}, "", "3306", "/var/lib/mysql/", "/var/lib/mysql/ibdata1", "",
         ""},
        {"port 0 is the default port", {"--no-defaults", "--port=0"}, "", "3306", "/var/lib/mysql/",
         "/var/lib/mysql/ibdata1", "", ""},
        {"no network", {"--no-defaults", "--skip-networking"}, "", "", "/var/lib/mysql/", "/var/lib/mysql/ibdata1",
         "", ""},
        {"InnoDB's own folder, relative", {"--no-defaults", "--datadir=/d3", "--innodb-data-home-dir=sys",
                                           "--innodb_data_file_path=ib_sys:12M:autoextend;ib2:1G"},
         "", "3306", "/d3/", "/d3/sys/ib_sys", "", ""},
        {"InnoDB's own folder, absolute", {"--no-defaults", "--innodb-data-home-dir=/ib/"}, "", "3306",
         "/var/lib/mysql/", "/ib/ibdata1", "", ""},
        {"an empty home folder leaves the file's path", {"--no-defaults", "--innodb-data-home-dir=",
                                                        "--innodb-data-file-path=/dev/raw1:10Gnewraw"},
         "", "3306", "/var/lib/mysql/", "/dev/raw1", "", ""},
        {"a named binary log", {"--no-defaults", "--log-bin=/var/log/mysql/bin", "--loose-general-log=ON"}, "",
         "3306", "/var/lib/mysql/", "/var/lib/mysql/ibdata1", "dbhost.log", "/var/log/mysql/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MySqlServerSettings r = ResolveServerSettings(c.args, env, c.runningFolder);
        // An empty port means that the server takes no network connections, which differs from
        // port 0, read as 3306.
        EXPECT_EQ(r.m_strPort, c.port);
        EXPECT_EQ(r.m_strDataDir, c.dataDir);
        // The path is data folder, InnoDB home folder and first file name, cut at its colon: /d3/
        // with sys and "ib_sys:12M:autoextend;ib2:1G" gives /d3/sys/ib_sys. An absolute home
        // folder replaces the data folder, and an empty one leaves an absolute file path as it is.
        EXPECT_EQ(r.m_strIbdataPath, c.ibdata);
        // Empty while the log is off, even if a file names it. Turned on without a name, it gets
        // the host name: dbhost.log.
        EXPECT_EQ(r.m_strGeneralLogFile, c.general);
        EXPECT_EQ(r.m_strBinlogBaseName, c.binlog);
    }

    // --defaults-file is read alone (no ~/.my.cnf), --defaults-extra-file after the global files.
    WriteFile(root / "etc/alone.cnf", "[mysqld]\nport=5000\n");
    // This file lies outside the etc tree and is passed by its real path, so it must be opened
    // without the mapping of /etc.
    WriteFile(root / "extra.cnf", "[mysqld]\nport=5001\n");
    MySqlServerSettings alone = ResolveServerSettings({"--defaults-file=/etc/alone.cnf"}, env);
    EXPECT_EQ(alone.m_strPort, "5000");
    EXPECT_EQ(alone.m_strOptionFile, (root / "etc/alone.cnf").string());
    EXPECT_EQ(alone.m_arrFilesRead, std::vector<std::string>{(root / "etc/alone.cnf").string()});
    // The home file is the only one to set log-bin, so this shows that it was not read.
    EXPECT_FALSE(alone.m_bLogBin);
    MySqlServerSettings extra = ResolveServerSettings({"--defaults-extra-file=" + (root / "extra.cnf").string()}, env);
    // 5001 beats the 3307 of the global files.
    EXPECT_EQ(extra.m_strPort, "5001");
    EXPECT_TRUE(extra.m_bLogBin);  // ~/.my.cnf still comes after it
    // Takes a whole command line with the program, unlike ResolveServerSettings, which takes the
    // arguments alone.
    EXPECT_EQ(OptionFileOf("/usr/sbin/mysqld --defaults-file=/etc/alone.cnf", env), (root / "etc/alone.cnf").string());
    EXPECT_EQ(OptionFileOf("/usr/sbin/mysqld", env), (root / "etc/my.cnf").string());
    EXPECT_EQ(OptionFileOf("/usr/sbin/mysqld --no-defaults", env), "");
}

TEST_F(MySqlServices, RecordsOfUnitsAndProcessesCompletedFromTheirSettings) {
    CVelquorApp& app = TheApp();
    WriteFile(root / "etc/mysql/my.cnf", "[mysqld]\nport=3307\ndatadir=/var/lib/mysql\nlog-bin=mysql-bin\n");
    // The quotes belong to the option file's syntax and must not show up in the path, while the
    // space inside must survive.
    WriteFile(root / "etc/mysql/second.cnf",
              "[mysqld]\nport = 3308\ndatadir = \"/srv/second data\"\ngeneral-log\ngeneral_log_file=second.log\n");
    Unit("lib/systemd/system", "mariadb.service", kDebianExecStart);
    fs::create_symlink("mariadb.service", root / "lib/systemd/system/mysql.service");
    Unit("etc/systemd/system", "second.service", "ExecStart=/usr/sbin/mysqld --defaults-file=/etc/mysql/second.cnf\n");
    // The default cgroup names no unit, so this server becomes a record of its own without a
    // display name.
    Process(5000, {"/opt/maria/bin/mariadbd", "--no-defaults", "--datadir=/tmp/by hand", "--port=40001"});

    // The result says whether any server was found and is not a count: three records still give 1.
    EXPECT_EQ(app.FindMySqlServices(), 1);
    EXPECT_EQ(app.m_bServiceFound, 1);
    // Units come first, sorted by name, then the processes that belong to no unit. The alias
    // mysql.service adds no record.
    ASSERT_EQ(app.m_arrServices.size(), 3u);
    const MYSQL_SERVICE& first = app.m_arrServices[0];
    EXPECT_EQ(first.m_strDisplayName, "mariadb.service");
    EXPECT_EQ(first.m_strServerDir, "/usr/sbin");
    EXPECT_EQ(first.m_strPort, "");  // completed only by FindMySqlInstance
    EXPECT_EQ(app.m_arrServices[1].m_strDisplayName, "second.service");
    EXPECT_EQ(app.m_arrServices[2].m_strDisplayName, "");
    // The command line is put together again from the process's arguments. The one with a space is
    // quoted as a whole, so that splitting the text gives the same arguments back.
    EXPECT_EQ(app.m_arrServices[2].m_strImagePath,
              "/opt/maria/bin/mariadbd --no-defaults \"--datadir=/tmp/by hand\" --port=40001");
    EXPECT_EQ(app.m_arrServices[2].m_strServerDir, "/opt/maria/bin");

    // Needs only the discovered records: it finds each data folder from the command line and its
    // option files before FindMySqlInstance has completed them.
    app.ReadMySqlDataLocation();
    EXPECT_EQ(app.m_arrServerDataLocations,
              (std::vector<std::string>{"/var/lib/mysql/", "/srv/second data/", "/tmp/by hand/"}));

    // The server run by hand runs; the two units do not (systemctl says "inactive").
    ASSERT_EQ(engine->Services().FindMySqlInstance(), 1);
    EXPECT_EQ(app.m_curService.m_strImagePath, app.m_arrServices[2].m_strImagePath);
    EXPECT_EQ(app.m_bServiceStopped, 0);
    EXPECT_EQ(engine->m_strServerDataDir, "/tmp/by hand/");
    // The choice fills in every record and not just the chosen one, so the port that was empty
    // above is now set.
    const MYSQL_SERVICE& a = app.m_arrServices[0];
    // The unit names no file, and etc/my.cnf does not exist in this test, so etc/mysql/my.cnf is
    // the first one found.
    EXPECT_EQ(a.m_strMyIniPath, (root / "etc/mysql/my.cnf").string());
    EXPECT_EQ(a.m_strPort, "3307");
    EXPECT_EQ(a.m_strDataDir, "/var/lib/mysql/");
    EXPECT_EQ(a.m_strIbdataPath, "/var/lib/mysql/ibdata1");
    EXPECT_EQ(a.m_strReserved, "");
    const MYSQL_SERVICE& b = app.m_arrServices[1];
    EXPECT_EQ(b.m_strMyIniPath, (root / "etc/mysql/second.cnf").string());
    EXPECT_EQ(b.m_strPort, "3308");
    EXPECT_EQ(b.m_strDataDir, "/srv/second data/");
    EXPECT_EQ(app.m_curService.m_strPort, "40001");
    EXPECT_EQ(app.m_curService.m_strMyIniPath, "");
    // The log names of the last record read: the server run by hand has neither log.
    EXPECT_EQ(app.m_strGeneralLog, "");
    EXPECT_EQ(app.m_strBinlogBaseName, "");
    // The choice asks systemctl nothing and waits for nothing: a save connects first.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Slept(), 0);
    EXPECT_EQ(target.Count(WM_PROGRESS_UPDATE), 0);
}

TEST_F(MySqlServices, TheFirstRunningRecordIsChosenElseTheLast) {
    CVelquorApp& app = TheApp();
    // --no-defaults puts all settings on the command line, so each record differs by its port and
    // folder alone.
    Unit("lib/systemd/system", "a.service", "ExecStart=/usr/sbin/mysqld --no-defaults --port=3301 --datadir=/a\n");
    Unit("lib/systemd/system", "b.service",
         "ExecStart=/usr/sbin/mysqld --no-defaults --port=3302 --datadir=/b --log-bin=b\n");
    app.FindMySqlServices();
    ASSERT_EQ(app.m_arrServices.size(), 2u);

    // Neither runs (systemctl would say "active" for the first, but nothing asks it): the second is chosen and
    // counts as stopped, so that a refused connection starts it.
    States("a.service", "active\n");
    ASSERT_EQ(engine->Services().FindMySqlInstance(), 1);
    EXPECT_EQ(app.m_curService.m_strDisplayName, "b.service");
    EXPECT_EQ(app.m_bServiceStopped, 1);
    EXPECT_EQ(app.m_strBinlogBaseName, "b");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Slept(), 0);

    // Only the second unit's server process runs: it is chosen.
    Process(700, {"/usr/sbin/mysqld", "--no-defaults", "--port=3302", "--datadir=/b"}, "0::/system.slice/b.service");
    // Emptied before the new discovery, so that the following checks rest on this pass alone.
    app.m_arrServices.clear();
    app.FindMySqlServices();
    ASSERT_EQ(engine->Services().FindMySqlInstance(), 1);
    // The cgroup ties pid 700 to b.service, so the process marks that unit as running, and the
    // chosen record keeps the unit's name.
    EXPECT_EQ(app.m_curService.m_strDisplayName, "b.service");
    EXPECT_EQ(app.m_bServiceStopped, 0);
    EXPECT_EQ(app.m_curService.m_strPort, "3302");

    // The first's runs too: it is chosen.
    Process(600, {"/usr/sbin/mysqld", "--no-defaults", "--port=3301", "--datadir=/a"}, "0::/system.slice/a.service");
    app.m_arrServices.clear();
    app.FindMySqlServices();
    ASSERT_EQ(engine->Services().FindMySqlInstance(), 1);
    // Both run now, so the order of the records decides, not the order in which the processes were
    // added.
    EXPECT_EQ(app.m_curService.m_strDisplayName, "a.service");
    EXPECT_EQ(app.m_bServiceStopped, 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(MySqlServices, NoServerFoundShowsItsMessageOnlyForASave) {
    CVelquorApp& app = TheApp();
    EXPECT_EQ(app.FindMySqlServices(), 0);
    EXPECT_EQ(app.m_bServiceFound, 0);
    app.ReadMySqlDataLocation();
    EXPECT_TRUE(app.m_arrServerDataLocations.empty());
    // Values set by hand, to show that a failed search leaves the earlier choice alone.
    app.m_curService.m_strPort = "1234";
    app.m_bServiceStopped = 1;
    EXPECT_EQ(engine->Services().FindMySqlInstance(), 0);
    EXPECT_TRUE(dialogs.MessageTexts().empty());
    EXPECT_EQ(app.m_curService.m_strPort, "1234");  // untouched
    EXPECT_EQ(app.m_bServiceStopped, 1);

    // With a save target set, the same failure now shows its message; the call above stayed
    // silent.
    app.m_nSaveTarget = 1;
    EXPECT_EQ(engine->Services().FindMySqlInstance(), 0);
    EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{"MySQL data folder path is not found."});
    EXPECT_EQ(app.m_dlgMessage.m_strCaption, "Error");

    // The save stops there, before any connection.
    app.m_strServer = "127.0.0.1";
    app.m_strUser = "u";
    EXPECT_EQ(engine->Save().ConnectToServer(), 0);
    // Zero tries prove that it stopped before the first driver was used, not that a connection
    // failed.
    EXPECT_EQ(engine->Save().Server().ConnectTries(), 0);
    app.m_strServer.clear();
    app.m_strUser.clear();
}

TEST_F(MySqlServices, StartingTheSelectedService) {
    CVelquorApp& app = TheApp();
    app.m_curService.m_strDisplayName = "mariadb.service";

    // Found running: nothing is asked or started.
    app.m_bServiceStopped = 0;
    EXPECT_EQ(engine->Services().StartMySqlService(), 1);
    EXPECT_EQ(app.m_bServiceRunning, 1);
    EXPECT_TRUE(Calls().empty());

    // Stopped: started without blocking, without a password prompt, then polled until it runs.
    app.m_bServiceStopped = 1;
    // The script copies these answers into place when start is called, so the polls read them one
    // by one and the last, active, stays.
    WriteFile(root / "state/mariadb.service.onstart", "inactive\nactivating\nactive\n");
    EXPECT_EQ(engine->Services().StartMySqlService(), 1);
    EXPECT_EQ(app.m_bServiceRunning, 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start --no-block --no-ask-password -- mariadb.service",
                                                 "is-active -- mariadb.service", "is-active -- mariadb.service",
                                                 "is-active -- mariadb.service"}));
    EXPECT_EQ(Slept(), 500 + 1000 + 2000);  // the pending answer doubles its wait
    // Every later start of the same save starts it again, as discovery found it stopped.
    fs::remove(root / "state/calls");
    // The states file still says active from the last poll. The start is sent all the same,
    // because it goes by m_bServiceStopped.
    EXPECT_EQ(engine->Services().StartMySqlService(), 1);
    EXPECT_EQ(Calls().front(), "start --no-block --no-ask-password -- mariadb.service");

    // Refused (no rights): one question, no long wait, one log line, and the save's failure text.
    fs::remove(root / "state/calls");
    fs::remove(root / "state/mariadb.service.states");
    fs::remove(root / "state/mariadb.service.onstart");
    // The script checks this file before the onstart answers, and refuses with exit code 4 and a
    // text on stderr.
    WriteFile(root / "state/refuse", "");
    slept.clear();
    EXPECT_EQ(engine->Services().StartMySqlService(), 0);
    EXPECT_EQ(app.m_bServiceRunning, 0);
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Slept(), 0);
    auto lines = target.LogLines();
    ASSERT_FALSE(lines.empty());
    // The reason after the first colon is what systemctl wrote to stderr, passed on to the user.
    EXPECT_EQ(lines.back(), "The MySQL service mariadb.service could not be started: Failed to start mariadb.service: "
                            "Access denied");
    // Through the save: its connection to the local unit's port is refused first (one round of the driver
    // ladder), then the start is asked for, refused, and the save fails with the login text.
    const std::string closed = test::ClosedLoopbackPort();
    app.m_strServer = "127.0.0.1";
    app.m_strUser = "u";
    app.m_strPort = closed;
    app.m_arrServices.clear();
    // The unit's port must be the one typed for the save: a port that no discovered server listens
    // on counts as not stopped, and no start would be asked for.
    Unit("lib/systemd/system", "mariadb.service", "ExecStart=/usr/sbin/mariadbd --no-defaults --port=" + closed + "\n");
    fs::remove(root / "state/calls");
    EXPECT_EQ(engine->Save().ConnectToServer(), 0);
    EXPECT_EQ(dialogs.MessageTexts().back(), "Unable to create connection. Please verify login information.");
    // One try per driver in the ladder: after the refused start there is no second round.
    EXPECT_EQ(engine->Save().Server().ConnectTries(), static_cast<int>(engine->Save().OdbcDriverLadder().size()));
    EXPECT_EQ(Calls().front(), "start --no-block --no-ask-password -- mariadb.service");
    app.m_strServer.clear();
    app.m_strUser.clear();
    app.m_strPort.clear();
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fs::remove(root / "state/refuse");

    // Never starts: the attempt limit, each attempt at least a second.
    fs::remove(root / "state/calls");
    slept.clear();
    app.m_bServiceStopped = 1;
    EXPECT_EQ(engine->Services().StartMySqlService(), 0);
    // One start, one first question and 151 polls: 153 calls. The states file is gone, so the
    // script answers inactive each time.
    EXPECT_EQ(Calls().size(), 1u + 1u + 151u);
    // 500 + 151000 = 151500 ms, over two and a half minutes if the waits were real.
    EXPECT_EQ(Slept(), 500 + 151 * 1000);

    // The stop flag ends the poll before its next attempt.
    fs::remove(root / "state/calls");
    // Raises the flag from inside the first wait, the way a user's stop arrives during a poll. It
    // replaces the recording function, so Slept() says nothing from here on.
    ServiceEnvironment().m_sleep = [](int) { TheApp().m_bStop = 1; };
    EXPECT_EQ(engine->Services().StartMySqlService(), 0);
    // The question already asked may itself be cut short by the stop.
    EXPECT_GE(Calls().size(), 1u);
    EXPECT_LE(Calls().size(), 2u);
    // The flag lies in the shared app object and would cut short later polls.
    app.m_bStop = 0;
}

TEST_F(MySqlServices, NamesThatAreNoPlainUnitNeverReachACommand) {
    CVelquorApp& app = TheApp();
    app.m_bServiceStopped = 1;
    for (const char* name : {"x.service; touch /tmp/velquor-hacked", "--help", "a b.service", "", "x&y.service"}) {
        app.m_curService = {};
        app.m_curService.m_strDisplayName = name;
        app.m_curService.m_strImagePath = "/usr/sbin/mysqld --datadir=/nowhere";
        EXPECT_EQ(engine->Services().StartMySqlService(), 0) << name;
        EXPECT_EQ(engine->Services().IsServiceRunning(name), 0) << name;
    }
    EXPECT_TRUE(Calls().empty());
    // This file would appear if the first name had been passed through a shell.
    EXPECT_FALSE(fs::exists("/tmp/velquor-hacked"));

    // A server run by hand and still running counts as running, without systemctl.
    Process(77, {"/usr/sbin/mysqld", "--datadir=/nowhere"});
    // The current record is still the last of the loop, and its command line now matches pid 77.
    // m_bServiceStopped is still 1, so the result comes from the process and not from the flag.
    EXPECT_EQ(engine->Services().StartMySqlService(), 1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(MySqlServices, IsServiceRunningWaitsForAStartingUnit) {
    States("a.service", "activating\nactivating\nactive\n");
    EXPECT_EQ(engine->Services().IsServiceRunning("a.service"), 1);
    // The answer "activating" doubles the wait once, from 400 to 800 ms; three answers take 2000
    // ms together.
    EXPECT_EQ(Slept(), 400 + 800 + 800);
    slept.clear();
    States("b.service", "failed\n");
    EXPECT_EQ(engine->Services().IsServiceRunning("b.service"), 0);
    // "failed" is no pending state, so the wait stays at 400 ms and the tries run out after 2400
    // ms.
    EXPECT_EQ(Slept(), 400 + 5 * 400);
    // No systemd to ask: one question and done.
    slept.clear();
    fs::remove(root / "state/calls");
    // The answer is an empty line, which names no state; repeating the question would not help.
    States("c.service", "\n");
    EXPECT_EQ(engine->Services().IsServiceRunning("c.service"), 0);
    EXPECT_EQ(Calls().size(), 1u);
    ServiceEnvironment().m_strSystemctl = (root / "bin/none").string();
    // a.service still has "active" as its last answer, so this 0 can only come from the missing
    // program.
    EXPECT_EQ(engine->Services().IsServiceRunning("a.service"), 0);
    // Being unable to ask is a state of its own, kept apart from a unit that is known to be
    // inactive.
    EXPECT_EQ(engine->Services().QueryServiceState("a.service"), ServiceState::Unknown);
}

TEST_F(MySqlServices, APortTypedForTheSaveChoosesTheServerListeningThere) {
    CVelquorApp& app = TheApp();
    Unit("lib/systemd/system", "a.service", "ExecStart=/usr/sbin/mysqld --no-defaults --port=3301 --datadir=/a\n");
    Unit("lib/systemd/system", "b.service", "ExecStart=/usr/sbin/mysqld --no-defaults --port=3302 --datadir=/b\n");
    Process(600, {"/usr/sbin/mysqld", "--no-defaults", "--port=3301", "--datadir=/a"}, "0::/system.slice/a.service");
    app.FindMySqlServices();
    ASSERT_EQ(engine->Services().FindMySqlInstance(), 1);
    EXPECT_EQ(app.m_curService.m_strDisplayName, "a.service");

    // The typed port outranks the running state: a.service runs and was chosen, yet b.service has
    // this port.
    engine->Services().SelectMySqlInstanceByPort("3302");
    EXPECT_EQ(app.m_curService.m_strDisplayName, "b.service");
    EXPECT_EQ(engine->m_strServerDataDir, "/b/");
    EXPECT_EQ(app.m_bServiceStopped, 1);  // so the save starts it

    // A port that no discovered server listens on: connected to, never started.
    engine->Services().SelectMySqlInstanceByPort("4000");
    EXPECT_EQ(app.m_curService.m_strPort, "4000");
    EXPECT_EQ(app.m_bServiceStopped, 0);
    fs::remove(root / "state/calls");
    // Counts as a success because nothing is marked as stopped: the server may be one that
    // discovery cannot see.
    EXPECT_EQ(engine->Services().StartMySqlService(), 1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(MySqlServices, FindsTheRealTestServerByItsProcess) {
    VELQUOR_REQUIRE_SERVER(server);
    const char* datadir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    ASSERT_TRUE(datadir && *datadir);
    // The machine's real /proc; no units or option files, so that only running servers are found.
    ServiceEnvironment().m_strProcDir = "/proc";
    CVelquorApp& app = TheApp();
    ASSERT_EQ(app.FindMySqlServices(), 1);
    const MYSQL_SERVICE* ours = nullptr;
    // Compares the folders themselves and not their spelling, so a closing slash or a link makes
    // no difference. With the error code, a path that does not exist gives false instead of an
    // exception.
    auto same = [](const std::string& a, const std::string& b) {
        std::error_code ec;
        return fs::equivalent(a, b, ec);
    };
    app.ReadMySqlDataLocation();
    bool listed = false;
    for (const std::string& d : app.m_arrServerDataLocations) listed = listed || same(d, datadir);
    EXPECT_TRUE(listed);

    ASSERT_EQ(engine->Services().FindMySqlInstance(), 1);
    EXPECT_EQ(app.m_bServiceStopped, 0);  // the first record is a running server
    // ours points into the vector, so it is valid only while the list of records is not changed.
    for (const MYSQL_SERVICE& s : app.m_arrServices)
        if (same(s.m_strDataDir, datadir)) ours = &s;
    ASSERT_TRUE(ours) << "no record with the data folder " << datadir;
    EXPECT_EQ(ours->m_strPort, server.port);
    EXPECT_EQ(ours->m_strDataDir.back(), '/');
    // The port must also stand in the command line, which shows that it was read from the process
    // and is not the default.
    EXPECT_NE(ours->m_strImagePath.find("--port=" + server.port), std::string::npos);
    EXPECT_EQ(ours->m_strMyIniPath, "");  // it runs with --no-defaults

    // The save's port picks it, it runs, and its data folder counts as in use.
    engine->Services().SelectMySqlInstanceByPort(server.port);
    EXPECT_TRUE(same(app.m_curService.m_strDataDir, datadir));
    EXPECT_TRUE(same(engine->m_strServerDataDir, datadir));
    EXPECT_EQ(engine->Services().StartMySqlService(), 1);
    EXPECT_TRUE(CRecoverThread::LogsInUse(datadir, app.m_arrServerDataLocations));
    EXPECT_TRUE(Calls().empty());
}

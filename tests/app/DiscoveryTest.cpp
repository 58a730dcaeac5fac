// Finding the log files of a data folder: which files count, the limits, the general log against the slow
// log, the MySQL 8.0 folder, a hostile binary-log index, and the real data folder of a MySQL 5.7 server.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <filesystem>

#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"

using namespace velquor;
namespace fs = std::filesystem;

namespace {

// The first lines a MySQL server writes when it opens its general query log.
const std::string kGeneralLogHead =
    "/usr/sbin/mysqld, Version: 5.7.40-log (MySQL Community Server (GPL)). started with:\n"
    "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
    "Time                 Id Command    Argument\n";

bool IsLogName(const std::string& name) {
    return name.size() > 4 && ToLowerAscii(name.substr(name.size() - 4)) == ".log";
}

std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
    return names;
}

class Discovery : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() { test::ResetSelection(); }
    // Discovery over a folder holding exactly these (empty) files.
    void Discover(const test::TempDir& dir, const std::vector<std::string>& files) {
        for (const auto& f : files) test::WriteFile(dir / f, IsLogName(f) ? kGeneralLogHead : "");
        test::SelectDataFolder(dir.Path());
        engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    }
    CRecoveryEngine engine;
};

}  // namespace

TEST_F(Discovery, WhichFilesCountAndTheLimits) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> redo, binary, general;
        const char* baseNameAfter;  // nullptr: not checked
    } cases[] = {
        {"a gap after ib_logfile1 ends the redo list",
         {"ib_logfile0", "ib_logfile1", "ib_logfile3"}, {"ib_logfile0", "ib_logfile1"}, {}, {}, nullptr},
        {"at most six redo logs",
         {"ib_logfile0", "ib_logfile1", "ib_logfile2", "ib_logfile3", "ib_logfile4", "ib_logfile5", "ib_logfile6",
          "ib_logfile7"},
         {"ib_logfile0", "ib_logfile1", "ib_logfile2", "ib_logfile3", "ib_logfile4", "ib_logfile5"}, {}, {}, nullptr},
        {"no ib_logfile0, no redo logs", {"ib_logfile1"}, {}, {}, {}, nullptr},
        {"binary logs 1 to 49 with gaps, never 50",
         {"ib_logfile0", "mysql-bin.index", "mysql-bin.000001", "mysql-bin.000003", "mysql-bin.000012",
          "mysql-bin.000049", "mysql-bin.000050", "mysql-bin.000123"},
         {"ib_logfile0"}, {"mysql-bin.000001", "mysql-bin.000003", "mysql-bin.000012", "mysql-bin.000049"}, {},
         "mysql-bin.000001"},
        {"the first log missing: the rest is still found",
         {"ib_logfile0", "mysql-bin.index", "mysql-bin.000002", "mysql-bin.000004", "mysql-bin.000011"},
         {"ib_logfile0"}, {"mysql-bin.000002", "mysql-bin.000004", "mysql-bin.000011"}, {}, "mysql-bin.0000"},
        {"the 8.0 default name binlog", {"binlog.index", "binlog.000001", "binlog.000002"}, {},
         {"binlog.000001", "binlog.000002"}, {}, nullptr},
        {"a set that starts at 50 yields nothing", {"mysql-bin.index", "mysql-bin.000050", "mysql-bin.000051"}, {},
         {}, {}, nullptr},
        {"numbered files without an index are not binary logs", {"mysql-bin.000001"}, {}, {}, {}, nullptr},
        {"the general log beside a slow log", {"host.log", "host-slow.log"}, {}, {}, {"host.log"}, nullptr},
        {"the slow log is never the general log, even when it comes last", {"general.log", "slow.log"}, {}, {},
         {"general.log"}, nullptr},
        {"a slow log alone is no general log", {"host-slow.log", "MYSQL-SLOW.LOG"}, {}, {}, {}, nullptr},
        {"only files ending in .log", {"host.err", "host.log.1", "ib_logfile0"}, {"ib_logfile0"}, {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        test::TempDir dir;
        Discover(dir, c.files);
        CVelquorApp& app = TheApp();
        EXPECT_EQ(Names(app.m_arrRedoLogs), c.redo);
        EXPECT_EQ(Names(app.m_arrBinaryLogs), c.binary);
        EXPECT_EQ(Names(app.m_arrGeneralLogs), c.general);
        for (const auto& p : app.m_arrBinaryLogs) EXPECT_EQ(fs::path(p).parent_path(), dir.Path());
        if (c.baseNameAfter) {
            EXPECT_EQ(app.m_strBinlogBaseName, c.baseNameAfter);
        }
        EXPECT_EQ(app.m_nServerVersion, 5);
        EXPECT_EQ(app.m_strDictFilePath, (dir / "mysql.ibd").string());
        EXPECT_FALSE(engine.m_hDictFile.IsOpen());
    }
}

TEST_F(Discovery, LabelsOfTheTree) {
    test::TempDir dir;
    Discover(dir, {"ib_logfile0", "ib_logfile1", "mysql-bin.index", "mysql-bin.000001", "host.log"});
    const CVelquorApp& app = TheApp();
    const std::string folder = dir.Path().string() + "/";
    EXPECT_EQ(app.m_strRedoLog, folder + "ib_logfile(REDO LOGS)");
    EXPECT_EQ(app.m_strBinlogPath, folder + "mysql-bin.00000(BINARY LOGS)");
    EXPECT_EQ(app.m_strGeneralLabel, folder + "host.log(GENERAL LOGS)");
    EXPECT_EQ(app.m_strGeneralLog, "host.log");
    EXPECT_EQ(app.m_arrRedoLogs.front(), folder + "ib_logfile0");
}

TEST_F(Discovery, TheConfiguredGeneralLogIsTheOnlyOneTried) {
    struct Case {
        std::string configured;
        std::vector<std::string> general;
    } cases[] = {
        {"query.log", {"query.log"}},
        {"missing.log", {}},                     // no search when a name is configured
        {"query.txt", {}},                       // not a ".log"
        {"/var/log/mysql/query.log", {"query.log"}},  // only its file name, looked for in the chosen folder
        {"../elsewhere/query.log", {"query.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        Reset();
        test::TempDir dir;
        for (const char* f : {"query.log", "query.txt", "other.log"}) test::WriteFile(dir / f, kGeneralLogHead);
        test::SelectDataFolder(dir.Path());
        TheApp().m_strGeneralLog = c.configured;
        engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
        EXPECT_EQ(Names(TheApp().m_arrGeneralLogs), c.general);
        for (const auto& p : TheApp().m_arrGeneralLogs) EXPECT_EQ(fs::path(p).parent_path(), dir.Path());
    }
}

TEST_F(Discovery, MySql80IsRecognisedByItsDictionary) {
    {
        test::TempDir dir;
        Discover(dir, {"mysql.ibd", "binlog.index", "binlog.000001", "ib_logfile0"});
        EXPECT_EQ(TheApp().m_nServerVersion, 8);
        EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), std::vector<std::string>{"binlog.000001"});
        EXPECT_FALSE(engine.m_hDictFile.IsOpen());
    }
    {
        Reset();
        test::TempDir dir;  // a folder named mysql.ibd is no dictionary
        fs::create_directories(dir / "mysql.ibd");
        Discover(dir, {"ib_logfile0"});
        EXPECT_EQ(TheApp().m_nServerVersion, 5);
    }
    {
        Reset();
        test::TempDir dir;  // a MySQL 5 folder holds a "mysql" schema folder, not mysql.ibd
        fs::create_directories(dir / "mysql");
        Discover(dir, {"ib_logfile0", "mysql/user.frm"});
        EXPECT_EQ(TheApp().m_nServerVersion, 5);
    }
}

// A named pipe where a log is expected would block a plain open forever; it does not count, and it is named.
TEST_F(Discovery, PipesAndFoldersAreNoLogs) {
    test::TempDir dir;
    for (const char* f : {"ib_logfile1", "mysql-bin.000002", "mysql.ibd", "zz.log", "mysql-bin.index"})
        ASSERT_EQ(::mkfifo((dir / f).c_str(), 0600), 0) << f;
    fs::create_directories(dir / "mysql-bin.000003");
    Discover(dir, {"ib_logfile0", "a.index", "mysql-bin.000001", "host.log"});
    EXPECT_EQ(Names(TheApp().m_arrRedoLogs), std::vector<std::string>{"ib_logfile0"});
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), std::vector<std::string>{});  // a.index is the index; no a.* logs
    EXPECT_EQ(Names(TheApp().m_arrGeneralLogs), std::vector<std::string>{"host.log"});
    EXPECT_EQ(TheApp().m_nServerVersion, 5);
    EXPECT_EQ(TheApp().m_arrSkippedLogs,
              (std::vector<std::string>{"ib_logfile1: not a regular file",
                                        "mysql.ibd: not a regular file, so the folder is not taken for a MySQL 8.0 one"}));
    // The pipe as the index that the configured base name points to.
    Reset();
    test::SelectDataFolder(dir.Path());
    TheApp().m_strBinlogBaseName = "mysql-bin";
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_TRUE(TheApp().m_arrBinaryLogs.empty());
}

// A pipe or a link to /dev/zero in the place of each kind of log: no log of that kind is read, and a line
// names each with the reason.
TEST_F(Discovery, APipeOrADeviceInALogsPlaceIsNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // the regular files beside it
        const char* odd;
        std::vector<std::string> redo, binary, general;
    };
    const Case cases[] = {
        {"the first redo log", {"mysql-bin.index", "mysql-bin.000001", "host.log"}, "ib_logfile0", {}, {"mysql-bin.000001"}, {"host.log"}},
        {"the second redo log", {"ib_logfile0", "ib_logfile2"}, "ib_logfile1", {"ib_logfile0"}, {}, {}},
        {"a binary log", {"mysql-bin.index", "mysql-bin.000001", "mysql-bin.000003"}, "mysql-bin.000002", {},
         {"mysql-bin.000001", "mysql-bin.000003"}, {}},
        {"the general log", {"ib_logfile0"}, "general.log", {"ib_logfile0"}, {}, {}},
    };
    for (const Case& c : cases) {
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (pipe ? " as a pipe" : " as a link to /dev/zero"));
            Reset();
            test::TempDir dir;
            if (pipe)
                ASSERT_EQ(::mkfifo((dir / c.odd).c_str(), 0600), 0);
            else
                fs::create_symlink("/dev/zero", dir / c.odd);
            std::vector<std::string> files = c.files;
            Discover(dir, files);
            CVelquorApp& app = TheApp();
            EXPECT_EQ(Names(app.m_arrRedoLogs), c.redo);
            EXPECT_EQ(Names(app.m_arrBinaryLogs), c.binary);
            EXPECT_EQ(Names(app.m_arrGeneralLogs), c.general);
            const std::string why = pipe ? "not a regular file" : "a symbolic link out of the data folder, not followed";
            EXPECT_EQ(app.m_arrSkippedLogs, std::vector<std::string>{std::string(c.odd) + ": " + why});
        }
    }
}

// An index of ten thousand logs: every one of them is found; an index past the size read at most names in one
// line how many entries it leaves.
TEST_F(Discovery, EveryEntryOfAVeryLongIndexCounts) {
    test::TempDir dir;
    std::string index;
    std::vector<std::string> expected;
    for (int n = 1; n <= 10000; ++n) {
        const std::string name = Format("mysql-bin.%06d", n);
        test::WriteFile(dir / name, "");
        index += "./" + name + "\n";
        expected.push_back(name);
    }
    test::WriteFile(dir / "mysql-bin.index", index);
    Discover(dir, {});
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), expected);
    EXPECT_TRUE(TheApp().m_arrSkippedLogs.empty()) << testing::PrintToString(TheApp().m_arrSkippedLogs);

    // 16 MiB of entries, then three more (the last without its line end).
    test::TempDir big;
    test::WriteFile(big / "x.000001", "");
    std::string huge = "./x.000001\n";
    const std::string filler = "./x.000002\r\n";
    while (huge.size() + filler.size() <= (16u << 20)) huge += filler;
    huge.append((16u << 20) - huge.size(), '\n');
    huge += "./x.000003\n\n./x.000004\r\n./x.000005";
    test::WriteFile(big / "x.index", huge);
    Reset();
    Discover(big, {});
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), std::vector<std::string>{"x.000001"});
    EXPECT_EQ(TheApp().m_arrSkippedLogs,
              (std::vector<std::string>{"x.000002: named in x.index but not found",
                                        "x.index: 3 more entries past its first 16 MiB are not read"}));
}

TEST_F(Discovery, StopEndsTheBinaryWalkButNotTheRest) {
    test::TempDir dir;
    for (const char* f : {"ib_logfile0", "mysql-bin.index", "mysql-bin.000001", "host.log", "mysql.ibd"})
        test::WriteFile(dir / f, IsLogName(f) ? kGeneralLogHead : "");
    test::SelectDataFolder(dir.Path());
    TheApp().m_bStop = 1;
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_TRUE(TheApp().m_arrBinaryLogs.empty());
    EXPECT_EQ(TheApp().m_arrRedoLogs.size(), 1u);
    EXPECT_EQ(TheApp().m_arrGeneralLogs.size(), 1u);
    EXPECT_EQ(TheApp().m_nServerVersion, 8);
}

// The index file's content is not trusted: every name is kept inside the index's folder.
TEST_F(Discovery, HostileBinaryLogIndexStaysInItsFolder) {
    test::TempDir root;
    const fs::path data = root / "data", outside = root / "outside";
    for (const char* f : {"repl.000001", "repl.000003", "repl.000004", "repl.000005", "repl.000009",
                          "repl.000060", "sub/repl.000008", "ib_logfile0"})
        test::WriteFile(data / f, "");
    for (const char* f : {"repl.000002", "repl.000003", "repl.000006"}) test::WriteFile(outside / f, "");
    fs::create_symlink(outside / "repl.000006", data / "repl.000006");
    const std::string longLine(10000, 'a');
    const std::string index = std::string("./repl.000009\n") +  // the index's order is kept
                              "./repl.000001\r\n" +            // written on Windows
                              "./repl.000001\n" +              // listed twice
                              "../outside/repl.000002\n" +     // leaves the folder, and is not beside the index
                              "../outside/repl.000003\n" +     // leaves the folder; the one beside the index counts
                              outside.string() + "/repl.000004\n" +  // absolute elsewhere: the one beside the index
                              "C:\\ProgramData\\MySQL\\Data\\repl.000005\n" +  // an index written on Windows
                              "repl.000006\n" +                // a link that leads out of the folder
                              std::string("repl.000007\0x", 13) + "\n" + longLine + ".000001\n" +
                              "repl.000060\n" +  // past the name walk's numbers: the index names it
                              "sub/repl.000008\n" + "repl.index\n" + "\n";
    test::WriteFile(data / "repl.index", index);

    const std::string folder = data.string() + "/";
    EXPECT_EQ(EngineDiscoveryPart::ReadBinlogIndex((data / "repl.index").string()),
              (std::vector<std::string>{folder + "repl.000009", folder + "repl.000001", folder + "repl.000003",
                                        folder + "repl.000004", folder + "repl.000005", folder + "repl.000060",
                                        folder + "sub/repl.000008"}));

    // The name "repl" says nothing of the logs' names; the index does. The list is in the logs' order.
    test::SelectDataFolder(data);
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_EQ(TheApp().m_arrBinaryLogs,
              (std::vector<std::string>{folder + "repl.000001", folder + "repl.000003", folder + "repl.000004",
                                        folder + "repl.000005", folder + "sub/repl.000008", folder + "repl.000009",
                                        folder + "repl.000060"}));
    EXPECT_EQ(TheApp().m_strBinlogPath, folder + "repl.00000(BINARY LOGS)");
}

TEST_F(Discovery, IndexListsWhatTheNameDoesNotTell) {
    test::TempDir dir;
    test::WriteFile(dir / "mysql-bin.index", "./mysql-bin.000001\n./other.000002\n");  // a second base name
    Discover(dir, {"mysql-bin.000001", "mysql-bin.000003", "other.000002"});
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs),
              (std::vector<std::string>{"mysql-bin.000001", "other.000002", "mysql-bin.000003"}));
    // An index far larger than any real one is read only at its start, and nothing breaks.
    test::TempDir big;
    std::string huge;
    while (huge.size() < (3u << 20)) huge += "./x.000001\n./x.000077\n";
    test::WriteFile(big / "x.index", huge);
    Reset();
    Discover(big, {"x.000001"});
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), std::vector<std::string>{"x.000001"});
}

// Every file of the data folder is opened read-only and nothing in it changes.
TEST_F(Discovery, OpensEveryFileReadOnly) {
    test::TempDir dir;
    for (const char* f : {"ib_logfile0", "ib_logfile1", "mysql-bin.index", "mysql-bin.000001", "host.log",
                          "mysql.ibd"})
        test::WriteFile(dir / f, IsLogName(f) ? kGeneralLogHead : "x");
    for (const auto& e : fs::directory_iterator(dir.Path())) fs::permissions(e.path(), fs::perms::owner_read);
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, dir.Path().c_str(),
                                IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_TO |
                                    IN_MOVED_FROM | IN_CLOSE_NOWRITE),
              0);
    test::SelectDataFolder(dir.Path());
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_EQ(TheApp().m_arrRedoLogs.size(), 2u);
    EXPECT_EQ(TheApp().m_arrBinaryLogs.size(), 1u);
    EXPECT_EQ(TheApp().m_arrGeneralLogs.size(), 1u);
    EXPECT_EQ(TheApp().m_nServerVersion, 8);

    alignas(inotify_event) char buf[64 * 1024];
    int readOnlyCloses = 0, other = 0;
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            (ev->mask & IN_CLOSE_NOWRITE ? readOnlyCloses : other)++;
            p += sizeof(inotify_event) + ev->len;
        }
    }
    close(fd);
    EXPECT_GT(readOnlyCloses, 0);
    EXPECT_EQ(other, 0) << "a file of the data folder was written, created or changed";
}

// The real data folder of a freshly initialised MySQL 5.7.17 server.
TEST_F(Discovery, RealMySql57DataFolder) {
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    test::TempDir tmp;
    ASSERT_TRUE(test::ExtractTarGz(fixtures / "datadir" / "mysql-5.7.17-initialized.tar.gz", tmp.Path()));
    const fs::path data = tmp / "data";
    test::SelectDataFolder(data);
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    const CVelquorApp& app = TheApp();
    EXPECT_EQ(app.m_arrRedoLogs,
              (std::vector<std::string>{(data / "ib_logfile0").string(), (data / "ib_logfile1").string()}));
    EXPECT_TRUE(app.m_arrBinaryLogs.empty());
    EXPECT_TRUE(app.m_arrGeneralLogs.empty());
    EXPECT_EQ(app.m_nServerVersion, 5);
    EXPECT_EQ(app.m_strRedoLog, data.string() + "/ib_logfile(REDO LOGS)");
}

// The binary-log index of a real server (the private MariaDB server of test.sh names its logs by absolute
// paths); in a copy of the folder the names lead back to the server's folder, and the copies beside the index
// are what is found.
TEST_F(Discovery, RealServerIndexInACopiedFolder) {
    const char* datadir = std::getenv("VELQUOR_TEST_DB_DATADIR");
    if (!datadir || !*datadir) GTEST_SKIP() << "no test MariaDB server (run the tests through ./test.sh)";
    const fs::path live(datadir);
    ASSERT_TRUE(fs::exists(live / "binlog.index"));
    const std::string content = test::ReadWholeFile(live / "binlog.index");
    ASSERT_NE(content.find("binlog.000001"), std::string::npos);
    test::TempDir copy;
    std::vector<std::string> expected;
    for (const auto& e : fs::directory_iterator(live)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("binlog.", 0) != 0) continue;
        fs::copy_file(e.path(), copy / name);
        long n = EngineDiscoveryPart::BinlogNumber(name);
        if (n >= 1 && content.find(name) != std::string::npos) expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> fromIndex = EngineDiscoveryPart::ReadBinlogIndex((copy / "binlog.index").string());
    EXPECT_EQ(Names(fromIndex), expected);
    for (const auto& p : fromIndex) EXPECT_EQ(fs::path(p).parent_path(), copy.Path());
    test::SelectDataFolder(copy.Path());
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), expected);
}

TEST(BinlogNumber, TheDigitsAfterTheLastPoint) {
    const struct {
        const char* name;
        long number;  // -1: not a numbered log
    } cases[] = {
        {"binlog.000001", 1},      {"mysql-bin.123456789", 123456789}, {"host.name-bin.000007", 7},
        {"binlog.1234567890", -1}, {"binlog.index", -1},               {"binlog.", -1},
        {"binlog", -1},            {"binlog.-00001", -1},              {"binlog.+00001", -1},
        {"binlog.00 01", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineDiscoveryPart::BinlogNumber(c.name), c.number) << c.name;
}

namespace {
const std::string kBinlogStart = std::string("\xFE" "bin", 4) + std::string(60, '\0');
}  // namespace

// The server's own index names its logs whatever their numbers; a name it gives that is not there is said.
TEST_F(Discovery, TheIndexNamesLogsOfAnyNumber) {
    {
        test::TempDir dir;
        test::WriteFile(dir / "binlog.index", "./binlog.000733\n./binlog.000734\n./binlog.000735\n");
        for (const char* f : {"binlog.000733", "binlog.000735"}) test::WriteFile(dir / f, kBinlogStart);
        Discover(dir, {});
        EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), (std::vector<std::string>{"binlog.000733", "binlog.000735"}));
        EXPECT_EQ(TheApp().m_arrSkippedLogs,
                  std::vector<std::string>{"binlog.000734: named in binlog.index but not found"});
        EXPECT_EQ(TheApp().m_strBinlogPath, dir.Path().string() + "/binlog.00000(BINARY LOGS)");
    }
    // The shared workload's logs renumbered 101 to 104, as a server that has run for a while leaves them.
    VELQUOR_REQUIRE_FIXTURES(fixtures);
    const fs::path renumbered = fixtures / "workload" / "renumbered";
    Reset();
    test::SelectDataFolder(renumbered);
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), (std::vector<std::string>{"mysql-bin.000101", "mysql-bin.000102",
                                                                         "mysql-bin.000103", "mysql-bin.000104"}));
    EXPECT_TRUE(TheApp().m_arrSkippedLogs.empty());
    EXPECT_TRUE(EngineDiscoveryPart::FolderHoldsLogs(renumbered.string()));
}

// Without an index the name walk stays (1 to 49), its base name taken from the first numbered binary log; what
// lies past it is named, not passed over silently.
TEST_F(Discovery, WithoutAnIndexTheBinaryLogsAreFoundByName) {
    test::TempDir dir;
    for (const char* f : {"mysql-bin.000002", "mysql-bin.000003", "mysql-bin.000060"})
        test::WriteFile(dir / f, kBinlogStart);
    test::WriteFile(dir / "aria_log.00000001", std::string("\xFE\xFE\x0C\x01", 4) + "aria");  // numbered, no binary log
    Discover(dir, {});
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), (std::vector<std::string>{"mysql-bin.000002", "mysql-bin.000003"}));
    EXPECT_EQ(TheApp().m_arrSkippedLogs,
              std::vector<std::string>{"mysql-bin.000060: numbered past 49 and named by no index, not read"});
}

// A numbered log that is a symbolic link out of the folder is not followed, whether the name walk or the index
// found it; a link that stays inside the folder is read.
TEST_F(Discovery, ALinkOutOfTheFolderIsRefusedBothWays) {
    for (bool withIndex : {false, true}) {
        SCOPED_TRACE(withIndex ? "named by the index" : "found by the name walk");
        Reset();
        test::TempDir root;
        const fs::path data = root / "data", outside = root / "outside";
        test::WriteFile(data / "mysql-bin.000001", kBinlogStart);
        test::WriteFile(data / "kept" / "mysql-bin.000003", kBinlogStart);
        test::WriteFile(outside / "passwd", kBinlogStart);
        fs::create_symlink(outside / "passwd", data / "mysql-bin.000002");
        fs::create_symlink(data / "kept" / "mysql-bin.000003", data / "mysql-bin.000003");
        if (withIndex)
            test::WriteFile(data / "mysql-bin.index", "./mysql-bin.000001\n./mysql-bin.000002\n./mysql-bin.000003\n");
        test::SelectDataFolder(data);
        engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
        EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), (std::vector<std::string>{"mysql-bin.000001", "mysql-bin.000003"}));
        EXPECT_EQ(TheApp().m_arrSkippedLogs,
                  std::vector<std::string>{"mysql-bin.000002: a symbolic link out of the data folder, not followed"});
    }
}

// A binary log that cannot be read and that the index lists too is named once and not offered to the scan, which
// would name and count it a second time.
TEST_F(Discovery, AnUnreadableLogTheIndexListsIsNamedOnce) {
    test::TempDir dir;
    test::WriteFile(dir / "mysql-bin.000001", kBinlogStart);
    test::WriteFile(dir / "mysql-bin.000003", kBinlogStart);
    ASSERT_EQ(::mkfifo((dir / "mysql-bin.000002").c_str(), 0600), 0);
    test::WriteFile(dir / "mysql-bin.index", "./mysql-bin.000001\n./mysql-bin.000002\n./mysql-bin.000003\n");
    test::SelectDataFolder(dir.Path());
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_EQ(Names(TheApp().m_arrBinaryLogs), (std::vector<std::string>{"mysql-bin.000001", "mysql-bin.000003"}));
    EXPECT_EQ(TheApp().m_arrSkippedLogs, std::vector<std::string>{"mysql-bin.000002: not a regular file"});
}

// The general log is told by its content: the server's header, or entry lines of the older layout. The slow
// log (same header) and MariaDB's binary ddl_recovery.log are never taken.
TEST_F(Discovery, TheGeneralLogIsToldByItsContent) {
    const std::string oldLayout = "051007 21:55:24\t     42 Connect     root@localhost on db1\n";
    const std::string slow = kGeneralLogHead + "# Time: 2016-06-07T19:07:02.558338Z\n# User@Host: root[root] @ localhost []\n";
    const std::string ddlRecovery("\xFE\xFE\x0B\x02\x00\x10\x38\x00\x00", 9);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> general;
    } cases[] = {
        {"the header beside MariaDB's ddl_recovery.log", {{"host.log", kGeneralLogHead}, {"ddl_recovery.log", ddlRecovery}},
         {"host.log"}},
        {"ddl_recovery.log alone is no general log", {{"ddl_recovery.log", ddlRecovery}}, {}},
        {"entry lines without a header", {{"old.log", oldLayout}}, {"old.log"}},
        {"a slow log by its content", {{"queries.log", slow}}, {}},
        {"an empty file", {{"host.log", ""}}, {}},
        {"text of another kind", {{"notes.log", "started the server at noon\n"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        test::TempDir dir;
        for (const auto& [name, bytes] : c.files) test::WriteFile(dir / name, bytes);
        Discover(dir, {});
        EXPECT_EQ(Names(TheApp().m_arrGeneralLogs), c.general);
        EXPECT_EQ(EngineDiscoveryPart::FolderHoldsLogs(dir.Path().string()), !c.general.empty());
    }
    // A configured name that is no general log is said to be skipped.
    Reset();
    test::TempDir dir;
    test::WriteFile(dir / "ddl_recovery.log", ddlRecovery);
    test::SelectDataFolder(dir.Path());
    TheApp().m_strGeneralLog = "ddl_recovery.log";
    engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
    EXPECT_TRUE(TheApp().m_arrGeneralLogs.empty());
    EXPECT_EQ(TheApp().m_arrSkippedLogs, std::vector<std::string>{"ddl_recovery.log: not a general query log"});
}

// Only one general log is read; every other one of the folder is named, and so is an empty one: the real rotated
// 5.6.40 log (general.log.1 beside the general.log FLUSH LOGS began), the empty log of the listing archive
// (tests/data/README.md), and a second log with the header under another name.
TEST_F(Discovery, TheGeneralLogsThatAreNotReadAreNamed) {
    const fs::path* rotatedRoot = test::TestDataArchive("mysql-5.6.40-genlog-rotated.tar.xz");
    const fs::path* listingRoot = test::TestDataArchive("mysql-5.7.22-genlog-listing.tar.xz");
    ASSERT_TRUE(rotatedRoot && listingRoot) << "the archives could not be extracted";
    const fs::path rotatedData = *rotatedRoot / "data", emptyData = *listingRoot / "empty";
    const fs::path* rotated = &rotatedData;
    const fs::path* empty = &emptyData;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name, taken from (a path) or the header
        std::vector<std::string> general, skipped;
    } cases[] = {
        {"a rotated log",
         {{"general.log", (*rotated / "general.log").string()}, {"general.log.1", (*rotated / "general.log.1").string()}},
         {"general.log"},
         {"general.log.1: a general query log too (rotated or written at another time), not read: only general.log is read"}},
        {"an empty log", {{"general.log", (*empty / "general.log").string()}}, {},
         {"general.log: the general query log is empty (0 bytes): it holds no statement"}},
        {"two logs with the header",
         {{"host.log", (*rotated / "general.log").string()}, {"other.log", (*rotated / "general.log").string()}},
         {"other.log"},
         {"host.log: a general query log too (rotated or written at another time), not read: only other.log is read"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        test::TempDir dir;
        for (const auto& [name, from] : c.files) fs::copy_file(from, dir / name);
        Discover(dir, {});
        EXPECT_EQ(Names(TheApp().m_arrGeneralLogs), c.general);
        EXPECT_EQ(TheApp().m_arrSkippedLogs, c.skipped);
    }
}

// A folder is one to analyse when it holds any log the program reads, not only ib_logfile0.
TEST_F(Discovery, WhatMakesAFolderOneToAnalyse) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        bool accepted;
    } cases[] = {
        {"nothing", {}, false},
        {"ib_logfile0", {{"ib_logfile0", ""}}, true},
        {"the 8.0 dictionary", {{"mysql.ibd", ""}}, true},
        {"a binary-log index", {{"binlog.index", ""}}, true},
        {"a numbered binary log", {{"mysql-bin.000002", kBinlogStart}}, true},
        {"numbered files that are no binary logs", {{"aria_log.00000001", "aria"}, {"x.000001", ""}}, false},
        {"a general log", {{"host.log", kGeneralLogHead}}, true},
        {"a slow log only", {{"host-slow.log", kGeneralLogHead}}, false},
        {"MySQL 8.0.30+: #innodb_redo, a binary log and its index",
         {{"#innodb_redo/#ib_redo7", ""}, {"binlog.000001", kBinlogStart}, {"binlog.index", "./binlog.000001\n"}}, true},
        {"#innodb_redo alone", {{"#innodb_redo/#ib_redo7", ""}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const auto& [name, bytes] : c.files) test::WriteFile(dir / name, bytes);
        EXPECT_EQ(EngineDiscoveryPart::FolderHoldsLogs(dir.Path().string()), c.accepted);
        EXPECT_EQ(EngineDiscoveryPart::FolderHoldsLogs(dir.Path().string() + "/"), c.accepted);
    }
}

namespace {

// Runs `body` as a user who may read only what the file modes let it (in a child process of user nobody when
// the tests run as root, who may read every file) and hands back its text; nullopt when that child failed.
std::optional<std::string> AsUnprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string text = body();
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace

// A folder that cannot be read, and logs that cannot be read in a folder that can: each is named with the
// system's reason, in the Select dialog's notice and among the logs the scan names as not read.
TEST_F(Discovery, UnreadableFoldersAndLogsAreNamedWithTheReason) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name, content
        std::set<std::string> unreadable;                         // files of mode 000
        bool folderUnreadable;
        bool accepted;
        std::string why;      // the notice's reason ("%s": the folder)
        std::string skipped;  // the discovery's "name: why" lines
    } cases[] = {
        {"an unreadable folder", {{"ib_logfile0", ""}}, {}, true, false,
         "The folder %s cannot be read: permission denied.", ""},
        {"every log unreadable",
         {{"ib_logfile0", ""}, {"host.log", kGeneralLogHead}, {"mysql-bin.000001", kBinlogStart}, {"notes.txt", ""}},
         {"ib_logfile0", "host.log", "mysql-bin.000001", "notes.txt"}, false, false,
         "host.log: cannot be read: permission denied\nib_logfile0: cannot be read: permission denied\n"
         "mysql-bin.000001: cannot be read: permission denied",
         "ib_logfile0: cannot be read: permission denied\nmysql-bin.000001: cannot be read: permission denied\n"
         "host.log: cannot be read: permission denied\n"},
        {"a readable general log beside an unreadable redo log and binary log",
         {{"ib_logfile0", ""}, {"ib_logfile1", ""}, {"host.log", kGeneralLogHead},
          {"mysql-bin.000001", kBinlogStart}, {"mysql-bin.000002", kBinlogStart}, {"mysql-bin.index", ""}},
         {"ib_logfile1", "mysql-bin.000002", "mysql-bin.index"}, false, true, "",
         "ib_logfile1: cannot be read: permission denied\nmysql-bin.000002: cannot be read: permission denied\n"
         "mysql-bin.index: cannot be read: permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ::chmod(dir.Path().c_str(), 0755);  // the unprivileged user may enter it
        for (const auto& [name, bytes] : c.files) {
            test::WriteFile(dir / name, bytes);
            if (c.unreadable.count(name)) ::chmod((dir / name).c_str(), 0);
        }
        if (c.folderUnreadable) ::chmod(dir.Path().c_str(), 0);
        const std::string folder = dir.Path().string() + "/";
        const std::optional<std::string> seen = AsUnprivileged([&] {
            const bool accepted = EngineDiscoveryPart::FolderHoldsLogs(folder);
            // The notice's reason, which a refused folder gets.
            std::string out =
                accepted ? "accepted\n\n--\n" : "refused\n" + EngineDiscoveryPart::WhyNoLogs(folder) + "\n--\n";
            if (!c.folderUnreadable) {
                test::SelectDataFolder(dir.Path());
                engine.Discovery().FindLogFiles(TheApp().m_strLogFile);
                for (const std::string& s : TheApp().m_arrSkippedLogs) out += s + "\n";
            }
            return out;
        });
        ::chmod(dir.Path().c_str(), 0755);
        ASSERT_TRUE(seen) << "the unprivileged run failed";
        EXPECT_EQ(*seen, std::string(c.accepted ? "accepted\n" : "refused\n") + Format(c.why.c_str(), folder.c_str()) +
                             "\n--\n" + c.skipped);
    }
}

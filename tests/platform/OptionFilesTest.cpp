// MySQL option files: the line syntax, the includes, and files that are not what they claim to be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/OptionFiles.h"

using namespace velquor;
using test::TempDir;
using test::WriteFile;

namespace {

// "group name=value" per entry, "name" alone for an option without "=".
std::vector<std::string> Entries(const OptionFileSet& set) {
    std::vector<std::string> out;
    // Entries come out in the order the reader stored them, so each comparison below checks order
    // as well as content. An option with an empty value prints as "name=", one with no value at
    // all as "name".
    for (const OptionEntry& e : set.m_entries)
        out.push_back(e.m_strGroup + " " + e.m_strName + (e.m_value ? "=" + *e.m_value : ""));
    return out;
}

}  // namespace

// Each line of the file tries one syntax rule. The reported line numbers count from 1 and include
// comments and blank lines, so the last lines cannot be reordered without changing the numbers
// checked below.
TEST(OptionFiles, ReadsGroupsValuesQuotesEscapesAndComments) {
    TempDir dir;
    WriteFile(dir / "my.cnf",
              "# a comment\n"
              "port = 1\n"  // before any group: skipped and noted
              "[client]\n"
              "port=3307\n"
              "\n"
              "[MySQLd]   # the server\n"
              "  datadir = \"/srv/my data\"   \r\n"
              "socket=/run/x.sock # where clients connect\n"
              "log_bin\n"
              "loose_general-log = ON\n"
              "general_log_file='C:\\\\logs\\\\gen#1.log'\n"
              "init-connect=\"SET a='#'\"\n"
              "tab=a\\tb\\sc\\qd\n"
              "; another comment\n"
              "[broken\n"
              "=nothing\n"
              "[server]\n"
              "innodb_data_home_dir=\n");
    OptionFileSet set;
    OptionFileReader reader;
    ASSERT_TRUE(reader.Read((dir / "my.cnf").string(), set));
    // Group names come out in lower case, underscores in option names become dashes, and a
    // "loose_" prefix is dropped. In values, \s turns into a space and a doubled backslash into
    // one, while an unknown escape such as \q keeps its backslash. A # starts a comment only
    // outside quotes.
    EXPECT_EQ(Entries(set), (std::vector<std::string>{
                                "client port=3307",
                                "mysqld datadir=/srv/my data",
                                "mysqld socket=/run/x.sock",
                                "mysqld log-bin",
                                "mysqld general-log=ON",
                                "mysqld general-log-file=C:\\logs\\gen#1.log",
                                "mysqld init-connect=SET a='#'",
                                "mysqld tab=a\tb c\\qd",
                                "server innodb-data-home-dir=",
                            }));
    // The count is asserted rather than expected because the next lines index the array and would
    // run past its end if it were shorter.
    ASSERT_EQ(set.m_arrProblems.size(), 3u);
    EXPECT_NE(set.m_arrProblems[0].find(":2: option outside a group"), std::string::npos) << set.m_arrProblems[0];
    EXPECT_NE(set.m_arrProblems[1].find(":15: group without"), std::string::npos) << set.m_arrProblems[1];
    EXPECT_NE(set.m_arrProblems[2].find(":16: option without a name"), std::string::npos) << set.m_arrProblems[2];
    // Entry 1 is datadir, right after the client port; its line is the seventh once the comment
    // and the blank line are counted.
    EXPECT_EQ(set.m_entries[1].m_nLine, 7);
    EXPECT_EQ(set.m_arrFilesRead, std::vector<std::string>{(dir / "my.cnf").string()});
}

// The expected ports trace the walk: 1 from the top file, 2 and 3 from the folder, 4 from
// extra.cnf, then 9, because reading resumes in the including file after its includes.
TEST(OptionFiles, FollowsIncludesInOrderMapsTheirPathsAndStopsLoops) {
    TempDir dir;
    // The directives name /etc paths, as a real my.cnf does; the map takes them into the test tree.
    WriteFile(dir / "etc/mysql/my.cnf",
              "[mysqld]\nport=1\n!includedir /etc/mysql/conf.d/\n!include extra.cnf\n!include /etc/missing.cnf\n"
              "!include /etc/mysql/my.cnf\n[mysqld]\nport=9\n");
    // Written before 10-a.cnf on purpose of order: creation order would give port 3 before 2,
    // while the expected list has them sorted by name.
    WriteFile(dir / "etc/mysql/conf.d/20-b.cnf", "[mysqld]\nport=3\n");
    WriteFile(dir / "etc/mysql/conf.d/10-a.cnf", "[mysqld]\nport=2\n");
    // Neither this name nor README ends in .cnf, so the folder include must pass them over; a 99
    // or 98 among the entries would show that one was read.
    WriteFile(dir / "etc/mysql/conf.d/30-c.cnf.dpkg-old", "[mysqld]\nport=99\n");
    WriteFile(dir / "etc/mysql/conf.d/README", "[mysqld]\nport=98\n");
    WriteFile(dir / "etc/mysql/extra.cnf", "[mysqld]\nport=4\n");  // relative to the including file
    OptionFileSet set;
    OptionFileReader reader;
    const std::string etc = (dir / "etc").string();
    // substr(4) drops "/etc" but keeps the slash after it, so /etc/mysql/my.cnf becomes etc +
    // "/mysql/my.cnf". The lambda holds etc by reference, so that string has to outlive the reads.
    reader.SetPathMap([&](const std::string& p) { return p.rfind("/etc/", 0) == 0 ? etc + p.substr(4) : p; });
    ASSERT_TRUE(reader.Read(etc + "/mysql/my.cnf", set));
    EXPECT_EQ(Entries(set), (std::vector<std::string>{"mysqld port=1", "mysqld port=2", "mysqld port=3",
                                                      "mysqld port=4", "mysqld port=9"}));
    // The four are my.cnf, 10-a.cnf, 20-b.cnf and extra.cnf; the refused second visit to my.cnf is
    // not counted.
    EXPECT_EQ(set.m_arrFilesRead.size(), 4u);
    // One problem in all means that the include of the absent missing.cnf passes without a note.
    ASSERT_EQ(set.m_arrProblems.size(), 1u);
    EXPECT_NE(set.m_arrProblems[0].find("includes itself"), std::string::npos);

    // Two files that include each other are each read once on the way down, and the nesting is bounded.
    WriteFile(dir / "a.cnf", "[mysqld]\na=1\n!include b.cnf\n");
    WriteFile(dir / "b.cnf", "[mysqld]\nb=1\n!include a.cnf\n");
    OptionFileSet loop;
    ASSERT_TRUE(OptionFileReader().Read((dir / "a.cnf").string(), loop));
    EXPECT_EQ(Entries(loop), (std::vector<std::string>{"mysqld a=1", "mysqld b=1"}));
    // The chain has to be longer than the limit. It offers 15 entries, so raising kMaxIncludeDepth
    // to 15 or more would need more files here.
    for (int i = 0; i < 15; ++i)
        WriteFile(dir / ("d" + std::to_string(i) + ".cnf"),
                  "[mysqld]\nd" + std::to_string(i) + "\n!include d" + std::to_string(i + 1) + ".cnf\n");
    OptionFileSet deep;
    ASSERT_TRUE(OptionFileReader().Read((dir / "d0.cnf").string(), deep));
    // Each file holds one option, so entries count files: the starting file plus kMaxIncludeDepth
    // levels of includes.
    EXPECT_EQ(deep.m_entries.size(), static_cast<std::size_t>(kMaxIncludeDepth + 1));
    EXPECT_NE(deep.m_arrProblems.back().find("nested too deep"), std::string::npos);
}

TEST(OptionFiles, ReadsOnlyRegularFilesOfABoundedSize) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.cnf").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.cnf");
    // The group line adds 9 bytes to a filler that already fills the limit, so the file is 9 bytes
    // too large.
    WriteFile(dir / "big.cnf", "[mysqld]\n" + std::string(kMaxOptionFileBytes, '#'));
    // port=5 stands after the three unusable includes to show that they neither end the reading
    // nor change the current group.
    WriteFile(dir / "my.cnf", "[mysqld]\n!include pipe.cnf\n!include folder.cnf\n!include big.cnf\nport=5\n");
    OptionFileSet set;
    OptionFileReader reader;
    EXPECT_FALSE(reader.Read((dir / "pipe.cnf").string(), set));  // returns at once, never waits for a writer
    EXPECT_FALSE(reader.Read((dir / "missing.cnf").string(), set));
    EXPECT_TRUE(set.m_entries.empty());
    ASSERT_TRUE(reader.Read((dir / "my.cnf").string(), set));
    EXPECT_EQ(Entries(set), std::vector<std::string>{"mysqld port=5"});
    // Only the oversized file is noted; the pipe and the folder are skipped without a problem
    // entry.
    ASSERT_EQ(set.m_arrProblems.size(), 1u);
    EXPECT_NE(set.m_arrProblems[0].find("big.cnf: larger than"), std::string::npos);

    // The flag is already nonzero when Read starts, so the read fails before it stores an entry,
    // on the same file that was read successfully just above.
    std::atomic<int> stop{1};
    OptionFileSet stopped;
    reader.SetStopFlag(&stop);
    EXPECT_FALSE(reader.Read((dir / "my.cnf").string(), stopped));
    EXPECT_TRUE(stopped.m_entries.empty());
}

TEST(OptionFiles, NamesBooleansAndSmallFiles) {
    EXPECT_EQ(NormalOptionName(" loose_innodb_data_home_dir "), "innodb-data-home-dir");
    EXPECT_EQ(NormalOptionName("log-bin"), "log-bin");
    for (const char* on : {"1", "ON", "true", "Yes"}) EXPECT_EQ(OptionBool(std::string(on)), true) << on;
    for (const char* off : {"0", "off", "FALSE", "no"}) EXPECT_EQ(OptionBool(std::string(off)), false) << off;
    // An option written without a value counts as switched on, whereas unrecognised text gives no
    // answer instead of false.
    EXPECT_EQ(OptionBool(std::nullopt), true);
    EXPECT_EQ(OptionBool(std::string("2")), std::nullopt);

    // The system reports size 0 for /proc files; they are read all the same.
    std::optional<std::string> cmdline = ReadSmallFile("/proc/self/cmdline", 1 << 16);
    ASSERT_TRUE(cmdline);
    EXPECT_FALSE(cmdline->empty());
    TempDir dir;
    WriteFile(dir / "f", "abcdef");
    bool truncated = false;
    EXPECT_EQ(ReadSmallFile((dir / "f").string(), 4, &truncated), "abcd");
    EXPECT_TRUE(truncated);
    // A limit equal to the file's size is not a truncation. The flag is still true from the call
    // before, so this also checks that it gets reset.
    EXPECT_EQ(ReadSmallFile((dir / "f").string(), 6, &truncated), "abcdef");
    EXPECT_FALSE(truncated);
}

TEST(OptionFiles, ReadsTheMachinesOwnServerConfiguration) {
    // Debian's MariaDB packages: /etc/mysql/my.cnf includes conf.d and mariadb.conf.d, whose 50-server.cnf
    // holds the server's [mysqld] settings.
    if (!std::filesystem::exists("/etc/mysql/mariadb.conf.d/50-server.cnf")) GTEST_SKIP() << "no MariaDB configuration";
    OptionFileSet set;
    ASSERT_TRUE(OptionFileReader().Read("/etc/mysql/my.cnf", set));
    EXPECT_GE(set.m_arrFilesRead.size(), 3u);
    bool sawServerFile = false;
    // The running "or" keeps the result true once one path has matched.
    for (const std::string& f : set.m_arrFilesRead) sawServerFile = sawServerFile || f.find("50-server.cnf") != std::string::npos;
    EXPECT_TRUE(sawServerFile);
    bool sawServerGroup = false;
    for (const OptionEntry& e : set.m_entries) sawServerGroup = sawServerGroup || e.m_strGroup == "mysqld";
    EXPECT_TRUE(sawServerGroup);
    // The streamed front() is evaluated only when the check fails, that is when the array has an
    // element, so it is never called on an empty one.
    EXPECT_TRUE(set.m_arrProblems.empty()) << set.m_arrProblems.front();
}

// The save's connection to a MySQL server: the error text, the connection text and the driver ladder, and,
// against the private MariaDB server of test.sh, the first connection, its failures, and the reconnect after a
// lost connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ServerCheck.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/RecoverThread.h"
#include "app/VelquorApp.h"
#include "platform/Settings.h"
#include "platform/Text.h"

using namespace velquor;
using test::TempDir;

namespace {

// Gives a string of 256 bytes, 0x00 to 0xFF in order. It holds NUL, quotes, a backslash and bytes
// that are not valid UTF-8, so a blob that comes back equal was neither cut nor converted on its
// way.
std::string AllBytes() {
    std::string b;
    // The counter is an int because an 8-bit one would wrap before it reached 256 and the loop
    // would not end.
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b;
}

// Gives each test a new engine whose window messages go to a recorder and whose dialogs are
// scripted. The application object is shared by the whole process, so it is reset both before and
// after a test.
class MySqlConnection : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetApp();
        test::ForgetServerLogin();
        engine = std::make_unique<CRecoveryEngine>();
        // The engine holds only the address of the recorder. Whatever is put here has to outlive
        // the engine and its progress threads.
        engine->m_hNotifyWnd = &target;
    }
    // The order matters: the engine goes first, then the loop waits for progress threads that may
    // still be sending to target, which is destroyed after this method. The password is cleared so
    // that it does not stay in the shared application object for a later test.
    void TearDown() override {
        engine.reset();
        while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TheApp().m_strPassword.clear();
        test::ResetApp();
    }
    // Only fills in the login fields and connects nothing. It overwrites the port too, so a test
    // that wants another port sets it after this call.
    void Login(const test::TestServer& s, const std::string& password) {
        CVelquorApp& app = TheApp();
        app.m_strServer = s.host;
        app.m_strUser = s.user;
        app.m_strPassword = password;
        app.m_strPort = s.port;
    }
    // Every text the user or the log pane could see.
    std::vector<std::string> VisibleTexts() {
        // Joins the message boxes, the log pane, the current message text and the parts of the
        // last error, so that one loop can look for a password in all of them. It reads the
        // engine, so it has to run before TearDown.
        std::vector<std::string> all = dialogs.MessageTexts();
        for (const std::string& l : target.LogLines()) all.push_back(l);
        all.push_back(TheApp().m_strMessage);
        const DbError& e = engine->Save().Server().LastError();
        for (const std::string* s : {&e.m_strMessage, &e.m_strSource, &e.m_strDescription}) all.push_back(*s);
        return all;
    }
    // Ends the save's session from another connection, as a server restart or a network fault would.
    void KillSaveSession(const test::TestServer& s) {
        // The id has to be asked for on the save's own connection, since CONNECTION_ID() answers
        // for the session that runs it. An ASSERT that fails in here returns from this helper
        // only, and the calling test goes on.
        DbResult id;
        ASSERT_TRUE(engine->Save().ExecuteServerStatement("SELECT CONNECTION_ID()", &id));
        // The kill comes from a second connection, so the save's own objects hear nothing of it
        // and meet the loss at their next statement.
        DbConnection other;
        ASSERT_TRUE(other.Open(test::TestServerConnectionString(s)));
        DbCommand kill(&other);
        kill.m_strCommandText = "KILL " + *id.m_rows.at(0).at(0);
        ASSERT_TRUE(kill.Execute()) << kill.LastError().m_strDescription;
    }
    // A database of this test program's own on the shared server.
    std::string OwnDatabase(const char* what) {
        // The process id keeps test programs that run at the same time on one server out of each
        // other's databases.
        return std::string("velquor_save_") + what + "_" + std::to_string(getpid());
    }

    test::RecordingTarget target;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<CRecoveryEngine> engine;
};

}  // namespace

TEST(MySqlErrorText, FourLinesWithNullForEmptyParts) {
    DbError e;
    e.m_strMessage = "SQLDriverConnect failed, SQLSTATE 28000";
    // The code is printed as eight hexadecimal digits: 1045 is 0x415 and gives 0x00000415.
    e.m_nCode = 1045;
    e.m_strSource = "[ma-3.1.15]";
    e.m_strDescription = "Access denied for user 'u'@'h' (using password: YES)";
    EXPECT_EQ(EngineSavePart::FormatComError(e),
              "Message : SQLDriverConnect failed, SQLSTATE 28000\nCode : 0x00000415\nSource : [ma-3.1.15]\n"
              "Description : Access denied for user 'u'@'h' (using password: YES)\n");

    // Source and description stay empty here, and each is printed as the word null instead of
    // leaving its line out or blank.
    DbError bare;
    bare.m_strMessage = "Unspecified error";
    bare.m_nCode = 0x80004005u;
    EXPECT_EQ(EngineSavePart::FormatComError(bare),
              "Message : Unspecified error\nCode : 0x80004005\nSource : null\nDescription : null\n");

    // Differs from bare in its description alone, so it is the description that replaces all four
    // lines with the one short sentence.
    DbError locked = bare;
    locked.m_strDescription = "The file is not a valid password-protected file";
    EXPECT_EQ(EngineSavePart::FormatComError(locked), "File is password protected");

    DbError longText = bare;
    // Longer than the description line may be. The label takes 14 characters, so 1009 of the 3000
    // are kept, which makes 1023, and the line break brings it to 1024.
    longText.m_strDescription = std::string(3000, 'x');
    std::string text = EngineSavePart::FormatComError(longText);
    std::size_t at = text.find("Description : ");
    EXPECT_EQ(text.size() - at, 1024u);  // 1023 characters and the line break
    EXPECT_EQ(text.back(), '\n');
}

// Each value stands in braces, where a semicolon is plain text and a closing brace is written
// twice: p}w;x becomes {p}}w;x}. Without the doubling the value would end at its own brace and the
// rest would be read as further keywords.
TEST_F(MySqlConnection, ConnectionTextIsBraceQuotedAndChecksThePort) {
    CVelquorApp& app = TheApp();
    app.m_strServer = "db.example";
    app.m_strUser = "rec;over}y";
    app.m_strPassword = "p}w;x";
    // The text takes its port from m_curService, not from the m_strPort that Login fills. The
    // tests that move the server away after connecting rely on this.
    app.m_curService.m_strPort = "3307";
    EXPECT_EQ(engine->Save().BuildConnectionText("MySQL ODBC 5.3 Unicode Driver", "3"),
              "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER={db.example};Port={3307};DATABASE=mysql;"
              "CHARSET=utf8mb4;USER={rec;over}}y};PASSWORD={p}}w;x};OPTION=3;");
    // Without a driver name there is no text at all, and the result tests as false.
    EXPECT_FALSE(engine->Save().BuildConnectionText("", "3"));
    // Covers an empty port, both sides of the range (0 and 65536), five digits that are too large,
    // a trailing letter, a leading space, a sign, and six digits.
    for (const char* bad : {"", "0", "65536", "99999", "33a", " 3306", "-1", "123456"}) {
        app.m_curService.m_strPort = bad;
        EXPECT_FALSE(engine->Save().BuildConnectionText("MariaDB Unicode", "3")) << "port '" << bad << "'";
    }
    // The smallest and the largest port that are accepted, and the usual one between them.
    for (const char* good : {"1", "3306", "65535"}) {
        app.m_curService.m_strPort = good;
        EXPECT_TRUE(engine->Save().BuildConnectionText("MariaDB Unicode", "3")) << good;
    }
}

TEST(MySqlDriverLadder, FourMySqlDriversThenTheSettingsNames) {
    TempDir dir;
    // Neither file exists in the new folder, so the store answers with its defaults.
    SettingsStore defaults(dir / "none.ini", dir / "none-user.ini");
    auto ladder = EngineSavePart::OdbcDriverLadder(defaults);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& d : ladder) got.emplace_back(d.m_strName, d.m_nNumber);
    // The order is the order of trying, and the number is not the position: the 5.3 driver is
    // tried second but is number 3.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"MySQL ODBC 5.1 Driver", 1},
                                                             {"MySQL ODBC 5.3 Unicode Driver", 3},
                                                             {"MySQL ODBC 5.2 Unicode Driver", 2},
                                                             {"MySQL ODBC 8.0 Unicode Driver", 4},
                                                             {"MariaDB Unicode", 5}}));

    SettingsStore custom(dir / "m.ini", dir / "u.ini");
    // Of the six names between the semicolons two are added. " My Driver " is trimmed and kept,
    // and MariaDB Unicode is kept. The empty entry, the name with braces, the built-in 8.0 driver
    // in other letter case and the second "my driver" are dropped. With the four built-in drivers
    // that makes 6.
    custom.Set(SettingsScope::User, kProductKey, kOdbcDriversValue,
               " My Driver ;;mysql odbc 8.0 unicode driver;Bad{Name};MariaDB Unicode;my driver");
    ladder = EngineSavePart::OdbcDriverLadder(custom);
    ASSERT_EQ(ladder.size(), 6u);
    EXPECT_EQ(ladder[4].m_strName, "My Driver");
    EXPECT_EQ(ladder[4].m_nNumber, 5);
    EXPECT_EQ(ladder[5].m_strName, "MariaDB Unicode");
    // MariaDB Unicode was number 5 with the default settings and is 6 here. The number of a driver
    // from the settings depends on the list, so only its name identifies it.
    EXPECT_EQ(ladder[5].m_nNumber, 6);
}

// Each case breaks one thing: no server, no user, or a port above 65535. The same engine serves
// all three, so the counts after the loop cover them together.
TEST_F(MySqlConnection, MissingLoginOrBadPortShowsTheLoginMessageWithoutTrying) {
    struct Case {
        const char *server, *user, *port;
    } cases[] = {{"", "u", "3306"}, {"127.0.0.1", "", "3306"}, {"127.0.0.1", "u", "70000"}};
    for (const Case& c : cases) {
        CVelquorApp& app = TheApp();
        app.m_strServer = c.server;
        app.m_strUser = c.user;
        app.m_strPort = c.port;
        app.m_strPassword = "secret";
        EXPECT_EQ(engine->ConnectAndSaveToServer(test::SaveRequest(LogKind::Redo, kTargetServer, kLayoutRecord)),
                  0);
        // Stops the test before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(dialogs.MessageTexts().empty());
        EXPECT_EQ(dialogs.MessageTexts().back(), "Unable to create connection. Please verify login information.");
        EXPECT_EQ(app.m_dlgMessage.m_strCaption, "Error");
    }
    // The login is checked before any driver is tried, so three refused saves leave the count at
    // zero.
    EXPECT_EQ(engine->Save().Server().ConnectTries(), 0);
    EXPECT_EQ(dialogs.MessageTexts().size(), 3u);
    auto lines = target.LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    // rfind with position 0 can match only at the start, so comparing it with 0 means "begins
    // with". The rest of the line varies with the time of the run.
    EXPECT_EQ(lines[1].rfind("Saving process started on ", 0), 0u);
    EXPECT_EQ(lines[2], "");
}

TEST_F(MySqlConnection, ConnectsInTheFixedSessionThroughTheRegisteredMySqlDriverName) {
    VELQUOR_REQUIRE_SERVER(server);
    Login(server, server.password);
    ASSERT_EQ(engine->Save().ConnectToServer(), 1)
        << engine->Save().FormatComError(engine->Save().Server().LastError());
    // test.sh registers the MariaDB driver as "MySQL ODBC 8.0 Unicode Driver"; the three before it are absent.
    EXPECT_EQ(engine->Save().Server().DriverNumber(), 4);
    EXPECT_EQ(engine->Save().Server().DriverName(), "MySQL ODBC 8.0 Unicode Driver");
    // Failed tries count as well: 5.1, 5.3 and 5.2 fail and 8.0 connects, which makes four.
    EXPECT_EQ(engine->Save().Server().ConnectTries(), 4);
    EXPECT_EQ(TheApp().m_bServerConnected.load(), 1);
    EXPECT_EQ(target.Count(WM_COLLECT_CHECKED_TABLES), 1);
    EXPECT_TRUE(dialogs.MessageTexts().empty());

    DbResult r;
    ASSERT_TRUE(engine->Save().ExecuteServerStatement(
        "SELECT @@sql_mode, @@time_zone, @@character_set_client, @@character_set_connection, "
        "@@character_set_results, DATABASE()",
        &r));
    ASSERT_EQ(r.m_rows.size(), 1u);
    EXPECT_EQ(r.m_rows[0][0], kSessionSqlMode);
    EXPECT_EQ(r.m_rows[0][1], "+00:00");
    EXPECT_EQ(r.m_rows[0][2], "utf8mb4");
    EXPECT_EQ(r.m_rows[0][3], "utf8mb4");
    EXPECT_EQ(r.m_rows[0][4], "utf8mb4");
    // No statement has selected a database yet; this one comes from DATABASE=mysql in the
    // connection text.
    EXPECT_EQ(r.m_rows[0][5], "mysql");

    // An escaped literal of every ASCII byte and some wider characters means that text in this session.
    std::string text;
    for (int i = 0; i < 128; ++i) text += static_cast<char>(i);
    // Adds characters of two, three and four bytes in UTF-8. The last would not survive in a
    // session limited to three-byte characters.
    text += "ß€\xF0\x9F\x90\xAC";
    // HEX lets the server say which bytes it understood, so the check does not depend on how the
    // driver converts text on the way back.
    ASSERT_TRUE(engine->Save().ExecuteServerStatement("SELECT HEX(" + QuoteLiteral(text) + ")", &r));
    std::string hex;
    // The loop variable is unsigned because a negative char would be widened with its sign, and
    // 0xC3 could print as FFFFFFC3.
    for (unsigned char c : text) hex += Format("%02X", c);
    EXPECT_EQ(r.m_rows.at(0).at(0), hex);

    ASSERT_TRUE(engine->Save().ExecuteServerStatement("SHOW DATABASES", &r));
    bool sawMysql = false;
    for (const auto& row : r.m_rows) sawMysql = sawMysql || row.at(0) == "mysql";
    EXPECT_TRUE(sawMysql);

    EXPECT_EQ(engine->Save().CloseConnection(), 1);
    // A second close finds nothing to close and returns 0, so closing twice is allowed.
    EXPECT_EQ(engine->Save().CloseConnection(), 0);
    EXPECT_EQ(TheApp().m_bServerConnected.load(), 0);
}

TEST_F(MySqlConnection, FallsBackToTheSettingsDriverAndReconnectsThroughIt) {
    VELQUOR_REQUIRE_SERVER(server);
    const char* sysIni = std::getenv("ODBCSYSINI");
    ASSERT_TRUE(sysIni);
    // A driver registry with only Debian's own name for the MariaDB driver. The driver manager keeps what it has
    // read of its registry for the life of the process, so this runs in a fresh one.
    TempDir odbc;
    std::string ini = test::ReadWholeFile(std::filesystem::path(sysIni) / "odbcinst.ini");
    std::size_t second = ini.find("[MySQL ODBC 8.0 Unicode Driver]");
    ASSERT_NE(second, std::string::npos);
    // Keeps what stands before the 8.0 section. The MariaDB Unicode section has to come earlier in
    // the file, or the child process would find no driver.
    test::WriteFile(odbc / "odbcinst.ini", ini.substr(0, second));
    test::WriteFile(odbc / "odbc.ini", "");
    // In this style the child starts the test program again and runs this test up to the statement
    // below, instead of going on from a copy of this process. That gives it a driver manager that
    // has read nothing yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing the child sets comes back to this process, so it prints its results to stderr, where
    // the pattern is matched. Driver 5 is the first settings name, reached after the four built-in
    // ones fail, and it is printed after the close and the reopening.
    EXPECT_EXIT(
        {
            setenv("ODBCSYSINI", odbc.Path().c_str(), 1);
            Login(server, server.password);
            int r = engine->Save().ConnectToServer();
            engine->Save().CloseConnection();
            int reopened = engine->Save().OpenConnection();
            DbResult one;
            bool ran = engine->Save().ExecuteServerStatement("SELECT 1", &one);
            std::fprintf(stderr, "result %d driver %d %s reopened %d ran %d\n", r,
                         engine->Save().Server().DriverNumber(), engine->Save().Server().DriverName().c_str(), reopened,
                         ran ? 1 : 0);
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "result 1 driver 5 MariaDB Unicode reopened 1 ran 1");
}

TEST_F(MySqlConnection, WrongPasswordShowsAccessDeniedWithoutThePassword) {
    VELQUOR_REQUIRE_SERVER(server);
    // The ending is a mark unlikely to occur in other text. Looking for it separately also finds a
    // password that is shown only in part.
    const std::string wrong = "not-" + server.password + "-Zq9";
    Login(server, wrong);
    EXPECT_EQ(engine->ConnectAndSaveToServer(test::SaveRequest(LogKind::Redo, kTargetServer, kLayoutRecord)), 0);
    auto shown = dialogs.MessageTexts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to establish the connection.\n\nDescription : ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("Access denied for user '" + server.user + "'"), std::string::npos) << shown[0];
    EXPECT_EQ(TheApp().m_dlgMessage.m_strCaption, "Error");
    for (const std::string& t : VisibleTexts()) {
        EXPECT_EQ(t.find(wrong), std::string::npos) << t;
        EXPECT_EQ(t.find("Zq9"), std::string::npos) << t;
    }
    EXPECT_EQ(TheApp().m_bServerConnected.load(), 0);
    while (ShowProgressThread::ActiveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // the pulse's bar of 500, then the pulse takes it away (it may have done so before the attempt returned)
    EXPECT_EQ(target.Count(WM_PROGRESS_UPDATE), 2);
    auto msgs = target.Messages();
    // The last message has to be the one that takes the bar away, or the window would keep showing
    // progress after the failure.
    EXPECT_EQ(msgs.back().msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs.back().wParam, kProgressFinish);
}

// The pulse of a failed attempt has sent its last message when the call returns, so the window may go away
// at once: a window that is slow to answer keeps the pulse busy past the attempt if nothing waits for it.
TEST_F(MySqlConnection, TheFailedAttemptsPulseHasEndedWhenTheCallReturns) {
    TheApp().m_strServer = "127.0.0.1";
    TheApp().m_strUser = "nobody";
    // Nothing listens on this port, so the attempt fails without a server and this test needs
    // none.
    TheApp().m_strPort = test::ClosedLoopbackPort();
    auto slow = std::make_unique<test::RecordingTarget>();
    // Delays only the progress messages, by 100 ms each, which makes it very likely that a pulse
    // nobody waited for would still be running at the check below.
    slow->onSend = [](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == WM_PROGRESS_UPDATE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0;
    };
    engine->m_hNotifyWnd = slow.get();
    EXPECT_EQ(engine->ConnectAndSaveToServer(test::SaveRequest(LogKind::Redo, kTargetServer, kLayoutRecord)), 0);
    // Checked at once, without the waiting loop used elsewhere, because a wait here would hide a
    // pulse that outlived the call.
    EXPECT_EQ(ShowProgressThread::ActiveThreads(), 0);
    auto msgs = slow->Messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().msg, WM_PROGRESS_UPDATE);
    EXPECT_EQ(msgs.back().wParam, kProgressFinish);
    // The recorder of the fixture goes back in before the slow one is destroyed, so the engine
    // does not hold the address of a dead object in TearDown.
    engine->m_hNotifyWnd = &target;
    slow.reset();  // a pulse still running would now send to a window that is gone
}

TEST_F(MySqlConnection, ServerThatIsNotThereFailsClearly) {
    VELQUOR_REQUIRE_SERVER(server);
    Login(server, server.password);
    // Set after Login, which would overwrite it. Server, user and password are right, so the
    // closed port is the only reason for the failure.
    TheApp().m_strPort = test::ClosedLoopbackPort();
    EXPECT_EQ(engine->ConnectAndSaveToServer(test::SaveRequest(LogKind::Redo, kTargetServer, kLayoutRecord)), 0);
    auto shown = dialogs.MessageTexts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to establish the connection.\n\nDescription : Can't connect", 0), 0u)
        << shown[0];
    EXPECT_TRUE(engine->Save().Server().LastError().IsCannotConnect());
    // Zero means that no driver connected.
    EXPECT_EQ(engine->Save().Server().DriverNumber(), 0);
    for (const std::string& t : VisibleTexts()) EXPECT_EQ(t.find(server.password), std::string::npos) << t;
}

TEST_F(MySqlConnection, LostConnectionIsReopenedAndTheStatementRunsAgainWithItsParameters) {
    VELQUOR_REQUIRE_SERVER(server);
    Login(server, server.password);
    ASSERT_EQ(engine->Save().ConnectToServer(), 1);
    const std::string db = OwnDatabase("retry");
    ASSERT_TRUE(engine->Save().ExecuteServerStatement("DROP DATABASE IF EXISTS " + QuoteIdentifier(db)));
    ASSERT_TRUE(
        engine->Save().ExecuteServerStatement("CREATE DATABASE " + QuoteIdentifier(db) + " CHARACTER SET utf8mb4"));
    // A new session starts in the mysql database. The remembered statement is what brings a
    // reopened one back to this database, and the next line runs it for the present session.
    engine->Save().Server().SetLastUse("use " + QuoteIdentifier(db));
    ASSERT_TRUE(engine->Save().ExecuteServerStatement(engine->Save().Server().LastUse()));
    ASSERT_TRUE(engine->Save().ExecuteServerStatement("CREATE TABLE t (b LONGBLOB, s TEXT, n INT)"));

    KillSaveSession(server);
    const int triesBefore = engine->Save().Server().ConnectTries();
    // The parameters are queued before the loss is noticed, so the second run must still have
    // them: every byte value, text with a four-byte character, and a NULL.
    engine->Save().Server().Command()->AppendParameter(DbParam::Binary(AllBytes()));
    engine->Save().Server().Command()->AppendParameter(DbParam::Text("Ünïcødé \xF0\x9F\x90\xAC"));
    engine->Save().Server().Command()->AppendParameter(DbParam::Null());
    ASSERT_TRUE(engine->Save().ExecuteServerStatement("INSERT INTO t VALUES (?, ?, ?)"))
        << engine->Save().FormatComError(engine->Save().Server().LastError());
    // One more try means that the connection was reopened once, through the driver that had
    // worked, without going through the ladder again.
    EXPECT_EQ(engine->Save().Server().ConnectTries(), triesBefore + 1);
    // Parameters belong to one statement. Any left over would be bound to the SELECT below.
    EXPECT_TRUE(engine->Save().Server().Command()->Parameters().empty());
    EXPECT_EQ(TheApp().m_bServerConnected.load(), 0);  // the reconnect does not mark the connection in use again

    DbResult r;
    ASSERT_TRUE(engine->Save().ExecuteServerStatement("SELECT DATABASE(), b, s, n FROM t", &r));
    // One row shows that the repeated INSERT did not store its values twice, and DATABASE() in it
    // shows that the remembered statement ran again.
    ASSERT_EQ(r.m_rows.size(), 1u);
    EXPECT_EQ(r.m_rows[0][0], db);
    EXPECT_EQ(r.m_rows[0][1], AllBytes());
    EXPECT_EQ(r.m_rows[0][2], "Ünïcødé \xF0\x9F\x90\xAC");
    EXPECT_FALSE(r.m_rows[0][3]);
    engine->Save().ExecuteServerStatement("DROP DATABASE " + QuoteIdentifier(db));
}

TEST_F(MySqlConnection, ServerGoneDuringTheSaveRetriesOnceThenFailsClearly) {
    VELQUOR_REQUIRE_SERVER(server);
    Login(server, server.password);
    ASSERT_EQ(engine->Save().ConnectToServer(), 1);
    KillSaveSession(server);
    // Changed only after the first connection stands, so it affects the reopening alone.
    TheApp().m_curService.m_strPort = test::ClosedLoopbackPort();  // the server is not there any more
    const int triesBefore = engine->Save().Server().ConnectTries();
    engine->Save().Server().Command()->AppendParameter(DbParam::Text("x"));
    EXPECT_FALSE(engine->Save().ExecuteServerStatement("SELECT ?"));
    EXPECT_EQ(engine->Save().Server().ConnectTries(), triesBefore + 2);  // the reopening and its one retry
    EXPECT_TRUE(engine->Save().Server().LastError().IsCannotConnect())
        << engine->Save().FormatComError(engine->Save().Server().LastError());
    auto lines = target.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Unable to reconnect to the MySQL server. Description : Can't connect", 0), 0u)
        << lines.back();
    // The next statement fails at once on the closed connection.
    EXPECT_FALSE(engine->Save().ExecuteServerStatement("SELECT 1"));
    // An unchanged count shows that a connection given up is not opened again for each later
    // statement, which would make every one of them wait for a server that is gone.
    EXPECT_EQ(engine->Save().Server().ConnectTries(), triesBefore + 2);
    // The parameter of the failed SELECT is gone too, so a failure does not pass it on to a later
    // statement.
    EXPECT_TRUE(engine->Save().Server().Command()->Parameters().empty());
    for (const std::string& t : VisibleTexts()) EXPECT_EQ(t.find(server.password), std::string::npos) << t;
}

TEST_F(MySqlConnection, ReconnectThatCannotSelectTheDatabaseRunsNothing) {
    VELQUOR_REQUIRE_SERVER(server);
    Login(server, server.password);
    ASSERT_EQ(engine->Save().ConnectToServer(), 1);
    const std::string table = "velquor_must_not_exist_" + std::to_string(getpid());
    // Remembered but not run, so the first session works as usual and the missing database is met
    // only at the reopening.
    engine->Save().Server().SetLastUse("use " + QuoteIdentifier("velquor_no_such_db_" + std::to_string(getpid())));
    KillSaveSession(server);
    // The name has no database in front. Run in the reopened session without the selection, the
    // statement would make its table in the mysql database.
    EXPECT_FALSE(engine->Save().ExecuteServerStatement("CREATE TABLE " + QuoteIdentifier(table) + " (a INT)"));
    EXPECT_EQ(engine->Save().Server().LastError().m_nCode, 1049u);  // unknown database
    // The new session is closed again instead of being left open in the wrong database.
    EXPECT_FALSE(engine->Save().Server().Connection()->IsOpen());

    DbConnection check;
    ASSERT_TRUE(check.Open(test::TestServerConnectionString(server)));
    DbCommand cmd(&check);
    // Looks in every database of the server, since a misplaced table could be in any of them. The
    // process id in the name keeps other runs from matching.
    cmd.m_strCommandText = "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = ?";
    cmd.AppendParameter(DbParam::Text(table));
    DbResult r;
    ASSERT_TRUE(cmd.Execute(&r));
    EXPECT_EQ(r.m_rows.at(0).at(0), "0");
}

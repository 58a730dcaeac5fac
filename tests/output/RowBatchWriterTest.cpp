// The save's connection and its row writer on their own, with neither the application object nor the engine:
// rows into a table of the private MariaDB server, in batches and one at a time, through refused rows, a session
// killed in the middle, a Stop, and a server that cannot be reached again, checked against the rows the server
// then holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "ServerCheck.h"
#include "TestSupport.h"
#include "output/RowBatchWriter.h"
#include "output/ServerConnection.h"
#include "platform/Text.h"

using namespace velquor;

namespace {

class LoginHost final : public ServerConnectionHost, public RowWriterHost {
public:
    explicit LoginHost(const test::TestServer& s) : m_server(s) {}
    const std::string& ServerName() override { return m_server.host; }
    const std::string& ServerPort() override { return port.empty() ? m_server.port : port; }
    const std::string& UserName() override { return m_server.user; }
    const std::string& Password() override { return m_server.password; }
    void StartServer() override { ++starts; }
    void Log(const std::string& line) override { lines.push_back(line); }
    void ConnectionClosed() override { ++closes; }
    void RowsSaved(int n) override { saved += n; }
    void ShowSavedCount() override {}
    const std::string& TableName() override { return table; }
    void Reconnected() override { ++reconnects; }

    bool Logged(const std::string& start) const {
        for (const std::string& l : lines)
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }

    const test::TestServer& m_server;
    std::string table = "t";
    std::string port;  // in place of the server's, once set
    std::vector<std::string> lines;
    int starts = 0, closes = 0, saved = 0, reconnects = 0;
};

// The values of row `id`: a text with a four-byte character (too long for its column when the row is to be
// refused), every byte value in turn, and NULL in every third row.
std::string TextOf(int id, bool refused) {
    std::string s = "r" + std::to_string(id) + " \xF0\x9F\x90\xAC";
    return refused ? s + std::string(40, 'x') : s;
}
std::string BytesOf(int id) {
    std::string b;
    for (int i = 0; i < 12; ++i) b += static_cast<char>((id * 7 + i * 31) & 0xFF);
    return b + std::string("'\\\0\"", 4);
}

struct WriterCase {
    const char* name;
    const char* engine;
    bool batch;
    int rows;
    int killAfter;           // the session is killed once this many rows were handed over; -1 for never
    std::set<int> refused;   // rows whose text does not fit its column
    enum After { Reconnect, Stop, Unreachable } after = Reconnect;  // what follows the kill
};

}  // namespace

TEST(RowBatchWriter, EveryRowIsInTheTableOnceExceptTheRefusedOnes) {
    VELQUOR_REQUIRE_SERVER(server);
    const WriterCase cases[] = {
        // More rows than one statement and one transaction take.
        {"batches", "InnoDB", true, 6200, -1, {}},
        // Killed with 5000 rows committed, 1000 sent in the open transaction and 500 queued: MyISAM keeps the
        // sent ones, InnoDB rolls them back and they are sent again.
        {"killed MyISAM", "MyISAM", true, 6800, 6500, {}},
        {"killed InnoDB", "InnoDB", true, 6800, 6500, {}},
        // A refused row makes its statement go again row by row.
        {"refused", "InnoDB", true, 2500, -1, {0, 17, 1999, 2499}},
        {"one at a time", "InnoDB", false, 300, 150, {3, 299}},
        // Stop with rows sent in the open transaction (and none at all in flight): the rows handed over are
        // each saved or not saved, and the table holds exactly the saved ones.
        {"stopped InnoDB", "InnoDB", true, 6800, 6500, {}, WriterCase::Stop},
        {"stopped MyISAM", "MyISAM", true, 6800, 6500, {}, WriterCase::Stop},
        // The server is out of reach after the kill: an InnoDB table rolled the open transaction back; into a
        // MyISAM table the statement that went unanswered may or may not have been written.
        {"unreachable InnoDB", "InnoDB", true, 6800, 6500, {}, WriterCase::Unreachable},
        {"unreachable MyISAM", "MyISAM", true, 6800, 6500, {}, WriterCase::Unreachable},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoginHost host(server);
        std::atomic<int> stop{0};
        ServerConnection connection(stop, host);
        ASSERT_TRUE(connection.Connect({{"MariaDB Unicode", 5}}))
            << ServerConnection::FormatError(connection.LastError());
        EXPECT_EQ(connection.DriverNumber(), 5);
        const std::string db = "velquor_writer_" + std::to_string(getpid());
        const std::string target = QuoteIdentifier(db) + ".`t`";
        ASSERT_TRUE(connection.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db)));
        ASSERT_TRUE(connection.Execute("CREATE DATABASE " + QuoteIdentifier(db) + " CHARACTER SET utf8mb4"));
        connection.SetLastUse("use " + QuoteIdentifier(db));
        ASSERT_TRUE(connection.Execute(connection.LastUse()));
        ASSERT_TRUE(connection.Execute("CREATE TABLE " + target +
                                       " (id INT NOT NULL, s VARCHAR(20), b VARBINARY(40), n INT) ENGINE=" + c.engine));
        DbResult id;
        ASSERT_TRUE(connection.Execute("SELECT CONNECTION_ID()", &id));
        const int triesBefore = connection.ConnectTries();

        RowBatchWriter writer(connection, host);
        if (c.batch) writer.Begin(db, "t");
        int handed = 0;
        for (int i = 0; i < c.rows; ++i) {
            if (i == c.killAfter && c.after == WriterCase::Stop) {
                // As the pass does: the flag is set, and no row follows.
                stop = 1;
                break;
            }
            if (i == c.killAfter) {
                DbConnection other;
                ASSERT_TRUE(other.Open(test::TestServerConnectionString(server), server.password));
                DbCommand kill(&other);
                kill.m_strCommandText = "KILL " + *id.m_rows.at(0).at(0);
                ASSERT_TRUE(kill.Execute()) << kill.LastError().m_strDescription;
                if (c.after == WriterCase::Unreachable) host.port = test::ClosedLoopbackPort();
            }
            ++handed;
            std::vector<DbParam> params = {DbParam::Text(TextOf(i, c.refused.count(i) != 0)),
                                           DbParam::Binary(BytesOf(i))};
            std::string values = " ( " + std::to_string(i) + " , ? , ? , ";
            if (i % 3 == 0) {
                values += "NULL";
            } else {
                values += "?";
                params.push_back(DbParam::Text(std::to_string(-i)));
            }
            writer.SaveRow("insert into " + target + "( `id` , `s` , `b` , `n` )  values " + values + " ) ", params);
        }
        if (c.batch) {
            EXPECT_EQ(writer.End(), c.after == WriterCase::Reconnect);
        }
        stop = 0;
        host.port.clear();
        if (c.after != WriterCase::Reconnect) {
            // Every row handed over is counted once, and the table holds exactly those counted as saved.
            EXPECT_EQ(writer.Saved() + writer.Failed() + writer.Unknown(), handed);
            EXPECT_EQ(host.saved, writer.Saved());
            EXPECT_GT(writer.Failed() + writer.Unknown(), 0);
            const bool doubt = c.after == WriterCase::Unreachable && std::string(c.engine) == "MyISAM";
            EXPECT_EQ(writer.Unknown() > 0, doubt);
            EXPECT_EQ(host.Logged(std::to_string(writer.Unknown()) + " rows of t may or may not be in the table"),
                      doubt);
            EXPECT_EQ(host.Logged(std::to_string(writer.Failed()) + " rows of t were not saved: " +
                                  (c.after == WriterCase::Stop ? "the save was stopped"
                                                               : "the connection to the server was lost")),
                      writer.Failed() > 0);
            if (!connection.Lost() || c.after == WriterCase::Unreachable) {
                connection.Close();
                ASSERT_TRUE(connection.Reopen());
            }
            DbResult r;
            ASSERT_TRUE(connection.Execute("SELECT COUNT(*), COUNT(DISTINCT id), MAX(id) FROM " + target, &r));
            EXPECT_EQ(r.m_rows.at(0).at(0), std::to_string(writer.Saved()));
            EXPECT_EQ(r.m_rows.at(0).at(1), std::to_string(writer.Saved()));
            // Rows go in order: the saved ones are the first ones.
            EXPECT_EQ(r.m_rows.at(0).at(2), std::to_string(writer.Saved() - 1));
            EXPECT_TRUE(connection.Execute("DROP DATABASE " + QuoteIdentifier(db)));
            continue;
        }

        const int expected = c.rows - static_cast<int>(c.refused.size());
        EXPECT_EQ(writer.Saved(), expected);
        EXPECT_EQ(host.saved, expected);
        EXPECT_EQ(writer.Failed(), static_cast<int>(c.refused.size()));
        EXPECT_EQ(host.Logged("A row of t was not saved. Description : "), !c.refused.empty());
        EXPECT_EQ(connection.ConnectTries(), triesBefore + (c.killAfter >= 0 ? 1 : 0));
        EXPECT_EQ(host.starts, 0);

        DbResult r;
        ASSERT_TRUE(connection.Execute("SELECT id, s, b, n FROM " + target + " ORDER BY id", &r))
            << ServerConnection::FormatError(connection.LastError());
        ASSERT_EQ(r.m_rows.size(), static_cast<std::size_t>(expected));
        std::size_t at = 0;
        for (int i = 0; i < c.rows; ++i) {
            if (c.refused.count(i)) continue;
            const auto& row = r.m_rows[at++];
            ASSERT_EQ(row.at(0), std::to_string(i));
            EXPECT_EQ(row.at(1), TextOf(i, false)) << i;
            EXPECT_EQ(row.at(2), BytesOf(i)) << i;
            EXPECT_EQ(row.at(3), i % 3 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(-i))) << i;
        }
        EXPECT_TRUE(connection.Execute("DROP DATABASE " + QuoteIdentifier(db)));
        EXPECT_TRUE(connection.Close());
        EXPECT_GE(host.closes, 1);
        for (const std::string& l : host.lines) EXPECT_EQ(l.find(server.password), std::string::npos) << l;
    }
}

TEST(RowBatchWriter, WithoutAConnectionNothingIsCountedAsSaved) {
    const test::TestServer nowhere;
    LoginHost host(nowhere);
    std::atomic<int> stop{0};
    ServerConnection connection(stop, host);
    RowBatchWriter writer(connection, host);
    std::vector<DbParam> params = {DbParam::Text("x")};
    EXPECT_FALSE(writer.SaveRow("insert into `d`.`t`( `a` )  values  ( ? ) ", params));
    EXPECT_FALSE(writer.SaveBoundRow("insert into `d`.`t`( `a` )  values  ( 1 ) "));
    EXPECT_EQ(writer.Saved(), 0);
    EXPECT_EQ(writer.Failed(), 1);
    EXPECT_TRUE(host.Logged("A row of t was not saved. Description : The save has no connection to the server."));
    EXPECT_EQ(connection.ConnectTries(), 0);
}

// A general log written by the real MariaDB server of the tests: a client session creates a database and
// tables, inserts, updates and deletes; a copy of the server's log is scanned to the same tables and
// statements.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "GenlogScanSupport.h"

using namespace velquor;

namespace {

using GenlogServer = test::GenlogScanTest;
using test::IsTimeText;
using test::RunClient;

TEST_F(GenlogServer, ClientSessionIsScannedToItsTablesAndStatements) {
    VELQUOR_REQUIRE_SERVER(srv);
    const char* serverLog = std::getenv("VELQUOR_TEST_DB_GENERAL_LOG");
    if (!serverLog || !*serverLog) GTEST_SKIP() << "the test server's general log is not named";
    test::TempDir dir;
    std::random_device rd;
    const std::string db = "genlog_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);

    // The statements as the server logs them: without the client's ";", line feeds and tabs kept.
    const std::vector<std::string> items = {
        "CREATE TABLE items (\n\tid INT PRIMARY KEY,\n\tname VARCHAR(20),\n\tnote TEXT\n)",
        "INSERT INTO items VALUES (1,'apple','first'),\n\t(2,'pear','second')",
        "INSERT INTO `items` (id, name, note) VALUES (3, 'plum', 'line one\nline two')",
        "UPDATE items\n\tSET name = 'cherry'\n\tWHERE id = 1",
        "DELETE FROM items WHERE id=2",
    };
    const std::vector<std::string> orders = {
        "CREATE TABLE " + db + ".orders (id INT AUTO_INCREMENT PRIMARY KEY, item INT, qty INT)",
        "INSERT INTO orders (item, qty) VALUES (1, 5)",
        "UPDATE orders SET qty = qty + 1 WHERE item = 1",
    };
    std::string session = "CREATE DATABASE " + db + ";\nUSE " + db + ";\n";
    for (const auto& s : items) session += s + ";\n";
    for (const auto& s : orders) session += s + ";\n";
    ASSERT_TRUE(RunClient(dir, srv, "", session)) << "the mariadb client failed";
    // a second connection that names its database when it connects
    const std::string late = "DELETE FROM orders WHERE qty > 100";
    ASSERT_TRUE(RunClient(dir, srv, db, late + ";\n")) << "the mariadb client failed";

    std::filesystem::copy_file(serverLog, dir / "general.log");
    App().m_strDataFolder = std::getenv("VELQUOR_TEST_DB_DATADIR") ? std::getenv("VELQUOR_TEST_DB_DATADIR") : "";
    Scan(dir / "general.log");

    EXPECT_EQ(Engine().m_strServerVersion.substr(0, 3), "10.");
    ASSERT_GE(IndexOf(db, "items"), 0);
    ASSERT_GE(IndexOf(db, "orders"), 0);
    auto texts = [](const std::vector<test::KeptStatement>& kept) {
        std::vector<std::string> out;
        for (const auto& k : kept) out.push_back(k.text);
        return out;
    };
    auto keptItems = TableStatements(db, "items");
    EXPECT_EQ(texts(keptItems), items);
    auto keptOrders = TableStatements(db, "orders");
    std::vector<std::string> allOrders = orders;
    allOrders.push_back(late);
    EXPECT_EQ(texts(keptOrders), allOrders);

    // times as the server wrote them, in log order
    for (const auto* kept : {&keptItems, &keptOrders}) {
        for (std::size_t i = 0; i < kept->size(); ++i) {
            EXPECT_TRUE(IsTimeText((*kept)[i].time)) << (*kept)[i].time;
            if (i > 0) {
                EXPECT_LE((*kept)[i - 1].time, (*kept)[i].time);
            }
        }
    }
    // the CREATE DATABASE is an Other Transaction of this session
    bool found = false;
    for (const auto& o : Others())
        if (o.text == "CREATE DATABASE " + db) found = IsTimeText(o.time);
    EXPECT_TRUE(found);

    // the session's database is cleaned up again
    RunClient(dir, srv, "", "DROP DATABASE " + db + ";\n");
}

}  // namespace

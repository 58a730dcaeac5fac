// The general-log reader on its own: a real server's general log scanned into a store in a folder of the test's,
// with no application object and no engine, and its tables and statements read back.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "genlog/GeneralLogReader.h"

namespace velquor::test {
namespace {

// The column names of a `SELECT * ...` the mariadb client printed in batch mode (its header line).
std::vector<std::string> HeaderNames(const std::filesystem::path& tsv) {
    const std::string all = ReadWholeFile(tsv);
    std::vector<std::string> names;
    const std::size_t eol = all.find('\n');
    for (std::size_t at = 0; eol != std::string::npos && at <= eol;) {
        const std::size_t tab = std::min(all.find('\t', at), eol);
        names.push_back(all.substr(at, tab - at));
        at = tab + 1;
    }
    return names;
}

// What the reader asked of its owner.
struct Hooked {
    std::vector<std::string> log;
    std::map<std::string, std::vector<std::string>> members;  // "table.column"
    std::vector<std::string> folderAsked;
    int steps = 0;
    std::string sizeText;

    genlog::ScanHooks Hooks() {
        genlog::ScanHooks h;
        h.log = [this](const std::string& line) { log.push_back(line); };
        h.begin = [this](const std::string& size, int) { sizeText = size; };
        h.step = [this] { ++steps; };
        h.folderDefinition = [this](const std::string& db, const std::string& table, const std::string&) {
            folderAsked.push_back(db + "." + table);
            return genlog::StoredColumns();
        };
        h.memberList = [this](const std::string&, const std::string& table, const genlog::MemberList& l) {
            members[table + "." + l.column] = l.members;
        };
        return h;
    }
};

TEST(GeneralLogReader, ScansARealLogIntoItsTablesAndStatementsWithoutTheApplication) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const std::filesystem::path w = fx / "workload";
    const std::string logPath = (w / "general.log").string();
    const std::string log = ReadWholeFile(logPath);
    TempDir dir;
    const std::string store = (dir / "store").string(), index = (dir / "index").string();
    Hooked hooked;
    genlog::GeneralLogReader reader(hooked.Hooks());
    const std::atomic<int> stop{0};
    reader.Scan(logPath, store, index, stop);

    EXPECT_TRUE(hooked.log.empty()) << hooked.log.front();
    EXPECT_EQ(reader.LogPath(), logPath);
    EXPECT_EQ(reader.ServerVersion(), "10.11");
    EXPECT_GT(hooked.steps, 0);
    // every CREATE TABLE of the session is readable: the data folder is never asked
    EXPECT_TRUE(hooked.folderAsked.empty());
    EXPECT_EQ(hooked.members["products.mood"], (std::vector<std::string>{"calm", "busy"}));
    EXPECT_EQ(hooked.members["products.colours"], (std::vector<std::string>{"cyan", "magenta", "yellow"}));
    // the session's statements, as workload.sql runs them: four CREATE TABLEs (audit twice), 14 INSERTs and
    // REPLACEs, 5 DELETEs, 5 UPDATEs, and 15 other statements: the DROP TABLE is listed with its table, the
    // other 14 with no table
    const genlog::ScanCounts& n = reader.Counts();
    EXPECT_EQ(n.creates, 4);
    EXPECT_EQ(n.inserts, 14);
    EXPECT_EQ(n.deletes, 5);
    EXPECT_EQ(n.updates, 5);
    EXPECT_EQ(n.others, 15);
    auto others = reader.TakeOthers();
    ASSERT_TRUE(others);
    EXPECT_EQ(others->m_arrOffsets.size(), 14u);

    std::vector<std::unique_ptr<GeneralLogInfo>> tables;
    const GeneralLogInfo* last = genlog::GeneralLogStore::ReadTableList(store, index, tables);
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(last, tables.back().get());

    // Per table: the columns the server has at the end (the ALTERs of orders followed, the audit created again
    // after its DROP kept apart as audit_2, as the binary-log side names it) and the first line of each of its
    // statements in log order
    struct Case {
        std::string table;
        const char* finalRows;  // the server's rows at the end, or null for the dropped audit
        std::vector<std::string> columns;
        std::vector<std::string> statements;
        std::vector<std::uint8_t> rolledBack;
    };
    const std::vector<Case> cases = {
        {"products", "final-products.tsv", {}, {
            "CREATE TABLE products (",
            "INSERT INTO products (code, name) VALUES ('P00001', 'seed row')",
            "INSERT INTO products (code) VALUES ('P00002')",
            "INSERT INTO products (code, name, stock, tiny, price) VALUES ('P00003', 'max unsigned', 65535, 255, 99999.999)",
            "INSERT INTO products SET code = 'P00004', memo = 'set form', pic = x'00ff00ff'",
            "REPLACE INTO products (id, code, name) VALUES (2, 'P00002', 'replaced')",
            "INSERT INTO products (code, name) VALUES ('P00003', 'dup') ON DUPLICATE KEY UPDATE stock = stock - 1",
            "UPDATE products SET stock = stock + 10, mood = 'calm' WHERE id IN (1, 2)",
            "INSERT INTO products (code, memo, pic) VALUES ('P00005', 'unicode \xC5\xBC\xC3\xB3\xC5\x82w \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80', x'deadbeef')",
            "UPDATE products SET price = price * 2, colours = '' WHERE stock BETWEEN 11 AND 100",
            "DELETE FROM products WHERE code = 'P00004'"}, {}},
        {"orders", "final-orders.tsv", {}, {
            "CREATE TABLE orders (",
            "INSERT INTO orders (oid, product) VALUES (18446744073709551615, 3), (1, 1)",
            "INSERT INTO orders VALUES (2, 2, 7, '2021-12-31 23:59:59.999999', 'it''s \"quoted\"\\\\back')",
            "DELETE FROM orders WHERE oid = 1",
            "UPDATE orders SET qty = qty * 3 WHERE product BETWEEN 2 AND 3",
            "DELETE FROM orders ORDER BY oid DESC LIMIT 1",
            "INSERT INTO orders (oid, product) VALUES (10, 5), (11, 5)",
            "ALTER TABLE orders ADD COLUMN channel VARCHAR(8) DEFAULT 'web' AFTER qty",
            "INSERT INTO orders (oid, product, channel) VALUES (12, 4, 'shop')",
            "UPDATE orders SET channel = 'phone', qty = 2 WHERE oid = 10",
            "ALTER TABLE orders DROP COLUMN note",
            "INSERT INTO orders (oid, product) VALUES (13, 1)",
            "DELETE FROM orders WHERE oid = 11"},
         // the DELETE between BEGIN and ROLLBACK
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"audit", nullptr, {"a", "b"}, {
            "CREATE TABLE audit (a INT, b VARCHAR(10)) ENGINE=InnoDB",
            "INSERT INTO audit VALUES (1, 'one'), (2, 'two'), (NULL, NULL)",
            "DELETE FROM audit WHERE a IS NULL",
            "DROP TABLE audit"}, {}},
        {"audit_2", "final-audit.tsv", {}, {
            "CREATE TABLE audit (x BIGINT NOT NULL PRIMARY KEY, y TEXT, z DATE DEFAULT '2000-01-01') ENGINE=InnoDB",
            "INSERT INTO audit (x, y) VALUES (1, 'second life'), (2, NULL)",
            "UPDATE audit SET y = 'changed' WHERE x = 2"}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.table);
        GeneralLogInfo& t = *tables[i];
        EXPECT_EQ(t.m_strDatabase, "shop");
        EXPECT_EQ(t.m_strTable, c.table);
        EXPECT_EQ(t.m_arrColumnNames, c.finalRows ? HeaderNames(w / c.finalRows) : c.columns);
        genlog::GeneralLogStore::ReadStatements(store, index, tables, static_cast<int>(i),
                                                [&](std::uint64_t off) { return reader.IsRolledBack(off); });
        std::vector<std::string> firstLines;
        for (std::size_t s = 0; s < t.m_arrStatementOffsets.size(); ++s) {
            const std::string text = log.substr(t.m_arrStatementOffsets[s], static_cast<std::size_t>(t.m_arrStatementSizes[s]));
            firstLines.push_back(text.substr(0, text.find('\n')));
            // the one stamped entry of the session gives every statement its time
            EXPECT_EQ(t.m_arrStatementTimes[s], "2026-12-15 10:49:14");
        }
        EXPECT_EQ(firstLines, c.statements);
        EXPECT_EQ(t.m_arrStatementRolledBack,
                  c.rolledBack.empty() ? std::vector<std::uint8_t>(c.statements.size(), 0) : c.rolledBack);
        // only the table asked for is filled
        for (std::size_t k = 0; k < tables.size(); ++k)
            if (k != i) {
                EXPECT_TRUE(tables[k]->m_arrStatementOffsets.empty()) << tables[k]->m_strTable;
            }
    }
}

TEST(GeneralLogReader, SaysWhatItCouldNotOpenAndKeepsNothing) {
    VELQUOR_REQUIRE_FIXTURES(fx);
    const std::string logPath = (fx / "workload" / "general.log").string();
    TempDir dir;
    const std::atomic<int> stop{0};
    struct Case {
        std::string name, log, store, index, said;
    };
    for (const Case& c : std::vector<Case>{
             {"no log", (dir / "absent.log").string(), (dir / "s").string(), (dir / "i").string(),
              "The general query log " + (dir / "absent.log").string() + " could not be opened: "},
             {"no private folder", logPath, "", "", "The general log working store could not be made: no private working folder."},
             {"a store that cannot be made", logPath, (dir / "no" / "s").string(), (dir / "no" / "i").string(),
              "The general log working store could not be made: "},
         }) {
        SCOPED_TRACE(c.name);
        Hooked hooked;
        genlog::GeneralLogReader reader(hooked.Hooks());
        reader.Scan(c.log, c.store, c.index, stop);
        ASSERT_EQ(hooked.log.size(), 1u);
        EXPECT_EQ(hooked.log[0].substr(0, c.said.size()), c.said);
        EXPECT_EQ(reader.LogPath(), "");
        EXPECT_EQ(reader.Counts().creates + reader.Counts().others, 0);
        std::vector<std::unique_ptr<GeneralLogInfo>> tables;
        EXPECT_EQ(genlog::GeneralLogStore::ReadTableList(c.store, c.index, tables), nullptr);
        EXPECT_TRUE(tables.empty());
    }
}

}  // namespace
}  // namespace velquor::test

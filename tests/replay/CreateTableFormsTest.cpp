// CREATE TABLE as dump tools and servers write it (SHOW CREATE TABLE of MariaDB 10.11, MySQL 5.7 and 8.0, their
// executable comments, foreign keys and checks, ON UPDATE, generated columns, expression defaults) read into
// the columns, keys and options the replay works with; and the test server's own SHOW CREATE TABLE texts read
// back to what its information_schema says of the same tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplayHarness.h"
#include "binlog/StatementParser.h"
#include "platform/Text.h"
#include "schema/SqlDefinition.h"

namespace velquor::test {
namespace {

using sql::ColumnDefinition;
using sql::TableDefinition;

std::string Join(const std::vector<std::string>& parts, const char* by) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? by : "") + parts[i];
    return out;
}

// A column as "name type[ NN][ AI][ ONUPD][ GEN][ =default]", the default as kind:value.
std::string Shown(const ColumnDefinition& c) {
    std::string s = c.name + " " + c.type;
    if (c.notNull) s += " NN";
    if (c.autoIncrement) s += " AI";
    if (c.onUpdateNow) s += " ONUPD";
    if (c.generated) s += " GEN";
    using DK = ColumnDefinition::DefaultKind;
    switch (c.defaultKind) {
        case DK::Null: s += " =null"; break;
        case DK::Value: s += " =" + c.defaultValue.value_or(""); break;
        case DK::Expression: s += " =expr:" + c.defaultValue.value_or(""); break;
        default: break;
    }
    if (!c.members.empty()) s += " {" + Join(c.members, ",") + "}";
    return s;
}

std::vector<std::string> Columns(const TableDefinition& d) {
    std::vector<std::string> out;
    for (const auto& c : d.columns) out.push_back(Shown(c));
    return out;
}

// "PK(a,b)" then "UK(c)" ...; then the foreign keys "FK(a)->db.p(x) del=cascade upd=".
std::vector<std::string> Keys(const TableDefinition& d) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < d.uniqueKeys.size(); ++k) {
        std::vector<std::string> names;
        for (int i : d.uniqueKeys[k]) names.push_back(d.columns[static_cast<std::size_t>(i)].name);
        out.push_back(std::string(k == 0 && d.hasPrimaryKey ? "PK(" : "UK(") + Join(names, ",") + ")");
    }
    for (const auto& f : d.foreignKeys)
        out.push_back("FK(" + Join(f.columns, ",") + ")->" + (f.parentDatabase.empty() ? "" : f.parentDatabase + ".") +
                      f.parentTable + "(" + Join(f.parentColumns, ",") + ") del=" + f.onDelete + " upd=" + f.onUpdate);
    return out;
}

struct Form {
    const char* what;
    const char* create;
    std::vector<std::string> columns;
    std::vector<std::string> keys;
    const char* engine;
    std::uint64_t autoIncrement;
};

const Form kForms[] = {
    {"MariaDB 10.11 SHOW CREATE TABLE",
     "CREATE TABLE `orders` (\n"
     "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
     "  `cust` int(11) NOT NULL,\n"
     "  `status` enum('new','paid','sent') NOT NULL,\n"
     "  `changed` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),\n"
     "  `note` varchar(40) DEFAULT NULL,\n"
     "  `code` char(36) DEFAULT uuid(),\n"
     "  `j` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL CHECK (json_valid(`j`)),\n"
     "  PRIMARY KEY (`id`),\n"
     "  KEY `cust` (`cust`),\n"
     "  CONSTRAINT `orders_ibfk_1` FOREIGN KEY (`cust`) REFERENCES `customers` (`id`) ON DELETE CASCADE,\n"
     "  CONSTRAINT `cust_positive` CHECK (`cust` > 0)\n"
     ") ENGINE=InnoDB AUTO_INCREMENT=17 DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci",
     {"id int NN AI", "cust int NN", "status enum NN {new,paid,sent}",
      "changed timestamp NN ONUPD =expr:current_timestamp", "note varchar =null", "code char =expr:uuid()",
      "j longtext =null"},
     {"PK(id)", "FK(cust)->customers(id) del=cascade upd="},
     "innodb",
     17},
    {"MySQL 8.0 mysqldump, executable comments",
     "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
     "CREATE TABLE `items` (\n"
     "  `id` int NOT NULL AUTO_INCREMENT,\n"
     "  `sku` varchar(20) COLLATE utf8mb4_bin NOT NULL,\n"
     "  `qty` int DEFAULT '0',\n"
     "  `hidden` int DEFAULT NULL /*!80023 INVISIBLE */,\n"
     "  `updated_at` datetime(3) DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3),\n"
     "  `total` decimal(10,2) GENERATED ALWAYS AS ((`qty` * 2)) STORED,\n"
     "  `d` date DEFAULT (curdate()),\n"
     "  PRIMARY KEY (`id`),\n"
     "  UNIQUE KEY `sku` (`sku`),\n"
     "  KEY `fk_w` (`qty`),\n"
     "  CONSTRAINT `fk_w` FOREIGN KEY (`qty`) REFERENCES `shop`.`warehouses` (`id`) ON DELETE SET NULL ON UPDATE "
     "CASCADE,\n"
     "  CONSTRAINT `items_chk_1` CHECK ((`qty` >= 0)) /*!80016 NOT ENFORCED */\n"
     ") ENGINE=InnoDB AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_ai_ci\n"
     "/*!50100 PARTITION BY HASH (`id`)\nPARTITIONS 4 */",
     {"id int NN AI", "sku varchar NN", "qty int =0", "hidden int =null", "updated_at datetime ONUPD =expr:current_timestamp",
      "total decimal GEN", "d date =expr:(expression)"},
     {"PK(id)", "UK(sku)", "FK(qty)->shop.warehouses(id) del=set null upd=cascade"},
     "innodb",
     3},
    {"MySQL 5.7 mysqldump, MyISAM",
     "CREATE TABLE `logs` (\n"
     "  `id` bigint(20) unsigned NOT NULL,\n"
     "  `at` timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
     "  `kind` enum('a','b') NOT NULL,\n"
     "  `who` varchar(16) NOT NULL DEFAULT '',\n"
     "  PRIMARY KEY (`id`,`kind`)\n"
     ") ENGINE=MyISAM DEFAULT CHARSET=latin1",
     {"id bigint NN", "at timestamp NN ONUPD =expr:current_timestamp", "kind enum NN {a,b}", "who varchar NN ="},
     {"PK(id,kind)"},
     "myisam",
     0},
    {"unnamed CONSTRAINT, composite foreign key, inline REFERENCES",
     "create table c (id int primary key, a int, b int, p int references parent(id) on delete set null, "
     "e enum('x','y') not null, constraint foreign key (a, b) references db2.p (x, y) on update cascade, "
     "constraint check (a <> b), check (b > 0), foreign key fk2 (b) references q (id))",
     {"id int NN", "a int =null", "b int =null", "p int =null", "e enum NN {x,y}"},
     {"PK(id)", "FK(a,b)->db2.p(x,y) del= upd=cascade", "FK(b)->q(id) del= upd="},
     "",
     0},
};

TEST(CreateTableForms, DumpAndServerTextsGiveTheirColumnsKeysAndOptions) {
    for (const Form& f : kForms) {
        TableDefinition d;
        std::string why;
        // A dump holds its statements one after another; the CREATE TABLE is the one read here
        std::string text = f.create;
        const std::size_t create = text.find("CREATE TABLE");
        if (create != std::string::npos) text = text.substr(create);
        ASSERT_TRUE(sql::ParseCreateTableDefinition(text, d, why)) << f.what << ": " << why;
        EXPECT_EQ(Columns(d), f.columns) << f.what;
        EXPECT_EQ(Keys(d), f.keys) << f.what;
        EXPECT_EQ(d.engine, f.engine) << f.what;
        EXPECT_EQ(d.autoIncrementStart, f.autoIncrement) << f.what;
        EXPECT_EQ(sql::EngineIsTransactional(d.engine), d.engine != "myisam") << f.what;
    }
}

// The binary log's reader of the same texts (it defines the tables a row log's CREATEs make) finds the same
// columns, types and unique keys: both read the statement through the one SQL lexer.
TEST(CreateTableForms, TheBinaryLogsReaderFindsTheSameColumnsAndKeys) {
    for (const Form& f : kForms) {
        std::string text = f.create, why;
        const std::size_t create = text.find("CREATE TABLE");
        if (create != std::string::npos) text = text.substr(create);
        TableDefinition d;
        ASSERT_TRUE(sql::ParseCreateTableDefinition(text, d, why)) << f.what << ": " << why;
        binlog::CreateTableStatement b;
        ASSERT_TRUE(binlog::ParseCreateTable(text, b)) << f.what;
        ASSERT_TRUE(b.hasColumnList) << f.what;
        std::vector<std::string> want, got;
        for (const ColumnDefinition& c : d.columns) want.push_back(c.name + " " + c.type);
        for (const tempBinColumnInfo& c : b.columns) got.push_back(c.m_strName + " " + c.m_strType);
        EXPECT_EQ(got, want) << f.what;
        EXPECT_EQ(b.uniqueKeys, d.uniqueKeys) << f.what;
        EXPECT_EQ(b.hasPrimaryKey, d.hasPrimaryKey) << f.what;
    }
}

// The binary log's reader keeps each default as the server does: a literal's value, or an expression as written.
TEST(CreateTableForms, TheBinaryLogsReaderKeepsEachDefaultsValueOrText) {
    binlog::CreateTableStatement b;
    ASSERT_TRUE(binlog::ParseCreateTable(
        "CREATE TABLE t (a INT DEFAULT -5, b DOUBLE DEFAULT 1.5e3, c VARCHAR(9) DEFAULT 'x' 'y', d BINARY(1) DEFAULT "
        "X'FF', e BIT(5) DEFAULT 0x1F, f BIT(3) DEFAULT b'101', g VARCHAR(3) DEFAULT _utf8mb4'u', h VARCHAR(3) "
        "DEFAULT N'n', i DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3), j INT DEFAULT NULL, k INT DEFAULT (1 + 2), "
        "l TINYINT(1) DEFAULT TRUE /*!50000 , m INT DEFAULT '7' */)",
        b));
    std::vector<std::string> got;
    for (const tempBinColumnInfo& c : b.columns)
        got.push_back(c.m_strName + (c.m_byDefaultKind == kDefaultValue        ? " value "
                                     : c.m_byDefaultKind == kDefaultExpression ? " expr "
                                     : c.m_byDefaultKind == kDefaultNull       ? " null "
                                                                               : " none ") +
                      c.m_strDefault);
    EXPECT_EQ(got, (std::vector<std::string>{"a value -5", "b value 1.5e3", "c value xy", "d expr X'FF'",
                                             "e expr 0x1F", "f expr b'101'", "g value u", "h value n",
                                             "i expr CURRENT_TIMESTAMP(3)", "j null ", "k expr (1 + 2)",
                                             "l value 1", "m value 7"}));
}

// The test server's own texts: tables made with the forms above, read back with SHOW CREATE TABLE, give the
// columns, nullability, ON UPDATE and keys its information_schema gives.
TEST(CreateTableForms, TheServersShowCreateTableReadsAsItsInformationSchema) {
    VELQUOR_REQUIRE_SERVER(s);
    ReferenceServer server(s);
    std::string err;
    const std::vector<std::string> made = {
        "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x')",
        "CREATE TABLE orders (id INT AUTO_INCREMENT PRIMARY KEY, cust INT NOT NULL, status ENUM('new','paid') NOT "
        "NULL, changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, code CHAR(36) "
        "DEFAULT UUID(), total INT AS (cust * 2) VIRTUAL, UNIQUE KEY (code), CONSTRAINT fk_c FOREIGN KEY (cust) "
        "REFERENCES customers (id) ON DELETE CASCADE, CONSTRAINT CHECK (cust > 0)) ENGINE=InnoDB AUTO_INCREMENT=9",
        "CREATE TABLE flat (id BIGINT UNSIGNED NOT NULL, k ENUM('a','b') NOT NULL, PRIMARY KEY (id, k)) ENGINE=MyISAM",
    };
    for (const std::string& m : made) ASSERT_TRUE(server.Run(m, &err)) << m << ": " << err;
    for (const char* table : {"customers", "orders", "flat"}) {
        DbResult shown, cols, keys;
        ASSERT_TRUE(server.Run(std::string("SHOW CREATE TABLE `") + table + "`", &err, &shown)) << err;
        const std::string text = *shown.m_rows.at(0).at(1);
        TableDefinition d;
        std::string why;
        ASSERT_TRUE(sql::ParseCreateTableDefinition(text, d, why)) << text << ": " << why;
        ASSERT_TRUE(server.Run("SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, EXTRA FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + std::string(table) +
                                   "' ORDER BY ORDINAL_POSITION",
                               &err, &cols))
            << err;
        ASSERT_EQ(d.columns.size(), cols.m_rows.size()) << text;
        for (std::size_t i = 0; i < d.columns.size(); ++i) {
            const auto& row = cols.m_rows[i];
            const ColumnDefinition& c = d.columns[i];
            EXPECT_EQ(c.name, *row[0]) << text;
            EXPECT_EQ(c.type, ToLowerAscii(*row[1])) << text;
            EXPECT_EQ(c.notNull, *row[2] == "NO") << c.name << " of " << text;
            const std::string extra = ToLowerAscii(row[3].value_or(""));
            EXPECT_EQ(c.autoIncrement, extra.find("auto_increment") != std::string::npos) << c.name;
            EXPECT_EQ(c.onUpdateNow, extra.find("on update") != std::string::npos) << c.name;
            EXPECT_EQ(c.generated, extra.find("virtual") != std::string::npos ||
                                       extra.find("stored") != std::string::npos || extra.find("persistent") != std::string::npos)
                << c.name;
        }
        // The unique keys by their columns, the primary key first
        ASSERT_TRUE(server.Run("SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                               "DATABASE() AND TABLE_NAME = '" + std::string(table) +
                                   "' AND NON_UNIQUE = 0 ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX",
                               &err, &keys))
            << err;
        std::vector<std::string> want, got;
        for (const auto& row : keys.m_rows) {
            if (want.empty() || want.back().rfind(*row[0] + ":", 0) != 0) want.push_back(*row[0] + ":");
            want.back() += *row[1] + ",";
        }
        for (std::size_t k = 0; k < d.uniqueKeys.size(); ++k) {
            std::string names;
            for (int i : d.uniqueKeys[k]) names += d.columns[static_cast<std::size_t>(i)].name + ",";
            got.push_back(names);
        }
        for (std::string& w : want) w = w.substr(w.find(':') + 1);
        EXPECT_EQ(got, want) << text;
        EXPECT_EQ(d.hasPrimaryKey, !keys.m_rows.empty() && *keys.m_rows[0][0] == "PRIMARY") << text;
        if (std::string(table) == "orders") {
            ASSERT_EQ(d.foreignKeys.size(), 1u) << text;
            EXPECT_EQ(d.foreignKeys[0].parentTable, "customers");
            EXPECT_EQ(d.foreignKeys[0].onDelete, "cascade");
            EXPECT_EQ(d.autoIncrementStart, 9u) << text;
        }
        EXPECT_EQ(d.engine, std::string(table) == "flat" ? "myisam" : "innodb") << text;
    }
}

}  // namespace
}  // namespace velquor::test

// A general log of a MySQL 8.0 folder: a table whose CREATE does not say its columns takes its definition from
// the data dictionary (a built mysql.ibd), read once, with the same column texts a .frm gives.
#include "Dict80Builder.h"
#include "GenlogScanSupport.h"
#include "app/Engine.h"

using namespace velquor;
using namespace velquor::test;

namespace {

// Builds a mysql.ibd that holds one table, shop.orders, points the application's version,
// dictionary path and data folder at it, and scans a short general log written by the test. The
// log creates three tables, one for each way a definition can turn out: found in the dictionary,
// found nowhere, or given by the CREATE itself. The application fields have to be set before Scan,
// which fills the table list that the checks then read.
class GenlogDict80 : public GenlogScanTest {};

// Sets name, type and sizes and leaves the other fields of the column at their defaults. An empty
// optional is not the same as 0: datetime(3) passes precision 0, no scale and fractional digits 3.
Dict80Column Typed(const std::string& name, std::uint8_t type, const std::string& typeText, std::uint32_t charLength,
                   std::optional<std::uint32_t> precision, std::optional<std::uint32_t> scale,
                   std::optional<std::uint32_t> fsp) {
    Dict80Column c;
    c.name = name;
    c.type = type;
    c.columnType = typeText;
    c.charLength = charLength;
    c.numericPrecision = precision;
    c.numericScale = scale;
    c.datetimePrecision = fsp;
    return c;
}

TEST_F(GenlogDict80, TablesOfAVersion8FolderTakeTheirDefinitionFromTheDictionary) {
    TempDir dir;
    Dict80Table orders;
    orders.name = "orders";
    // The key column is made NOT NULL with no default, so the nullable flag, the no-default flag
    // and the default value are changed together. The expected option for it is "NOT NULL", where
    // the other five columns give "NULL".
    Dict80Column id = Dict80Builder::Int("id", 4, 11);
    id.nullable = false;
    id.hasNoDefault = true;
    id.defaultValue.reset();
    id.columnType = "int(11)";
    orders.columns = {id,
                      Typed("price", 21, "decimal(10,2)", 12, 10, 2, std::nullopt),
                      Typed("weight", 6, "double", 22, 22, std::nullopt, std::nullopt),
                      Typed("at", 19, "datetime(3)", 23, 0, std::nullopt, 3),
                      Dict80Builder::Varchar("name", 20),
                      Dict80Builder::Enum("state", false, "enum('new','it''s')")};
    Dict80Builder b(80018);
    b.Add({"shop", {orders}});
    WriteFile(dir / "mysql.ibd", b.Build());
    App().m_nServerVersion = 8;
    // Cleared so that the 1 expected after the scan can only come from a dictionary read made by
    // this scan.
    App().m_bDictRead = 0;
    App().m_strDictFilePath = (dir / "mysql.ibd").string();
    App().m_strDataFolder = dir.Path().string();

    // No statement names a database; the "on shop" of the Connect entry is what places the tables
    // in shop. Both LIKE forms carry no column list, but only orders has an entry in the built
    // dictionary.
    WriteFile(dir / "general.log",
              "/usr/sbin/mysqld, Version: 8.0.18 (MySQL Community Server - GPL). started with:\n"
              "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
              "Time                 Id Command    Argument\n"
              "2020-01-02T03:04:05.123456Z\t    8 Connect\troot@localhost on shop using Socket\n"
              "2020-01-02T03:04:06.000001Z\t    8 Query\tCREATE TABLE orders LIKE shop_template.orders\n"
              "2020-01-02T03:04:07.000001Z\t    8 Query\tCREATE TABLE missing LIKE orders\n"
              "2020-01-02T03:04:08.000001Z\t    8 Query\tINSERT INTO missing VALUES (1)\n"
              "2020-01-02T03:04:09.000001Z\t    8 Query\tCREATE TABLE logged (a INT UNSIGNED DEFAULT 3)\n");
    Scan(dir / "general.log");
    EXPECT_EQ(App().m_bDictRead, 1);
    const int i = IndexOf("shop", "orders");
    // IndexOf must be checked before use, since a negative result cast to size_t would index far
    // outside the array.
    ASSERT_GE(i, 0);
    const GeneralLogInfo& t = *App().m_arrGeneralTables[static_cast<std::size_t>(i)];
    EXPECT_EQ(t.m_arrColumnNames, (std::vector<std::string>{"id", "price", "weight", "at", "name", "state"}));
    EXPECT_EQ(t.m_arrColumnOptions, (std::vector<std::string>{"NOT NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}));
    // The enum member stored as it''s in the dictionary is written as it\'s here, its members
    // coming from the engine's enum lists. The expected text stops after the last column, with no
    // closing parenthesis.
    EXPECT_EQ(EngineSavePart::BuildGeneralCreateTableText("General_recovered_shop", t, Engine().m_lstEnumLists.m_pHead),
              "create table `General_recovered_shop`.`orders`(`id` int(11) NOT NULL ,`price` decimal(10,2) NULL ,"
              "`weight` double NULL ,`at` datetime(3) NULL ,`name` varchar(20) NULL ,`state` enum('new','it\\'s') NULL ");
    // a CREATE that does not say its columns, of a table the dictionary does not hold: kept without a definition
    const int m = IndexOf("shop", "missing");
    ASSERT_GE(m, 0);
    EXPECT_TRUE(App().m_arrGeneralTables[static_cast<std::size_t>(m)]->m_arrColumnNames.empty());
    // a CREATE that says its columns defines the table as it was made, the dictionary not asked
    const int l = IndexOf("shop", "logged");
    ASSERT_GE(l, 0);
    // The type's UNSIGNED is kept apart from the column name, in lower case, and the default is
    // held as the text "3".
    const GeneralLogInfo& logged = *App().m_arrGeneralTables[static_cast<std::size_t>(l)];
    EXPECT_EQ(logged.m_arrColumnNames, std::vector<std::string>{"a"});
    EXPECT_EQ(logged.m_arrColumnAttrs, std::vector<std::string>{"unsigned"});
    EXPECT_EQ(logged.m_arrColumnDefaults, std::vector<std::string>{"3"});
}

}  // namespace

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

// The separator goes before each part but the first, so an empty list gives an empty string and a
// single part stands without any separator.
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
    // DEFAULT '0' is shown as =0 and DEFAULT uuid() as =expr:uuid(). An empty literal leaves a
    // bare = sign, which keeps DEFAULT '' distinct from a column without a default, where nothing
    // is added.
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
    // The first unique key is the primary one whenever hasPrimaryKey is set, and that position is
    // the only mark it has. A parser that listed it later would make this show the wrong key as
    // PK.
    for (std::size_t k = 0; k < d.uniqueKeys.size(); ++k) {
        std::vector<std::string> names;
        // A key holds indexes into the column list, not names, so it is readable only together
        // with the columns of the same definition.
        for (int i : d.uniqueKeys[k]) names.push_back(d.columns[static_cast<std::size_t>(i)].name);
        out.push_back(std::string(k == 0 && d.hasPrimaryKey ? "PK(" : "UK(") + Join(names, ",") + ")");
    }
    // The parent's database appears only when the statement wrote one, as in shop.warehouses
    // against plain customers. An action that was not written leaves its place empty, so ON DELETE
    // CASCADE alone gives "del=cascade upd=".
    for (const auto& f : d.foreignKeys)
        out.push_back("FK(" + Join(f.columns, ",") + ")->" + (f.parentDatabase.empty() ? "" : f.parentDatabase + ".") +
                      f.parentTable + "(" + Join(f.parentColumns, ",") + ") del=" + f.onDelete + " upd=" + f.onUpdate);
    return out;
}

// What one statement must be read as, in the notation of Shown and Keys. An empty engine and an
// AUTO_INCREMENT of 0 stand for options the statement does not give.
struct Form {
    const char* what;
    const char* create;
    std::vector<std::string> columns;
    std::vector<std::string> keys;
    const char* engine;
    std::uint64_t autoIncrement;
};

// The expectations also record what is left out or added. Plain KEY and CHECK entries yield no
// key, a PRIMARY KEY column is NOT NULL even when that is not written, and a nullable column
// without a DEFAULT reads as =null, whereas a NOT NULL or generated one shows no default.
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
        // The mysqldump form opens with a SET in an executable comment, which the cut removes. The
        // search is case-sensitive: the form written in lower case is not found and goes to the
        // parser whole, which is right because it starts with its CREATE.
        const std::size_t create = text.find("CREATE TABLE");
        if (create != std::string::npos) text = text.substr(create);
        // A text that cannot be read ends the whole test, since the checks below would only
        // compare an incomplete definition. They are EXPECTs, so one form can report several
        // differences at once.
        ASSERT_TRUE(sql::ParseCreateTableDefinition(text, d, why)) << f.what << ": " << why;
        EXPECT_EQ(Columns(d), f.columns) << f.what;
        EXPECT_EQ(Keys(d), f.keys) << f.what;
        EXPECT_EQ(d.engine, f.engine) << f.what;
        EXPECT_EQ(d.autoIncrementStart, f.autoIncrement) << f.what;
        // Of the engines in these forms only myisam is not transactional. A statement that names
        // no engine has to count as transactional, as the last form does with its empty string.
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
        // Without a column list the comparison below would have nothing to say about how the
        // columns were read, so its presence is required first.
        ASSERT_TRUE(b.hasColumnList) << f.what;
        std::vector<std::string> want, got;
        // Name and type are the parts both structures hold in the same spelling. Lengths, defaults
        // and attributes are kept differently by the two readers and are compared through
        // CaseShown further down.
        for (const ColumnDefinition& c : d.columns) want.push_back(c.name + " " + c.type);
        for (const tempBinColumnInfo& c : b.columns) got.push_back(c.m_strName + " " + c.m_strType);
        EXPECT_EQ(got, want) << f.what;
        // The keys are compared as lists of column indexes, so both readers must agree on the
        // order of the columns and on the order of the keys, not only on the names.
        EXPECT_EQ(b.uniqueKeys, d.uniqueKeys) << f.what;
        EXPECT_EQ(b.hasPrimaryKey, d.hasPrimaryKey) << f.what;
    }
}

// The binary log's reader keeps each default as the server does: a literal's value, or an expression as written.
TEST(CreateTableForms, TheBinaryLogsReaderKeepsEachDefaultsValueOrText) {
    // One statement holds one way of writing a default per column. The last column sits in an
    // executable comment, whose content counts as SQL, so m has to appear among the columns like
    // the rest.
    binlog::CreateTableStatement b;
    ASSERT_TRUE(binlog::ParseCreateTable(
        "CREATE TABLE t (a INT DEFAULT -5, b DOUBLE DEFAULT 1.5e3, c VARCHAR(9) DEFAULT 'x' 'y', d BINARY(1) DEFAULT "
        "X'FF', e BIT(5) DEFAULT 0x1F, f BIT(3) DEFAULT b'101', g VARCHAR(3) DEFAULT _utf8mb4'u', h VARCHAR(3) "
        "DEFAULT N'n', i DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3), j INT DEFAULT NULL, k INT DEFAULT (1 + 2), "
        "l TINYINT(1) DEFAULT TRUE /*!50000 , m INT DEFAULT '7' */)",
        b));
    std::vector<std::string> got;
    // Each column is shown as its name, the kind of its default and the text kept for it. A kind
    // other than value, expression or null falls through to "none".
    for (const tempBinColumnInfo& c : b.columns)
        got.push_back(c.m_strName + (c.m_byDefaultKind == kDefaultValue        ? " value "
                                     : c.m_byDefaultKind == kDefaultExpression ? " expr "
                                     : c.m_byDefaultKind == kDefaultNull       ? " null "
                                                                               : " none ") +
                      c.m_strDefault);
    // Adjacent strings are joined ('x' 'y' gives xy), the prefixes _utf8mb4 and N are dropped and
    // TRUE becomes 1. Hex and bit literals count as expressions and keep their spelling. A null
    // default has no text, which is why "j null " ends in a blank.
    EXPECT_EQ(got, (std::vector<std::string>{"a value -5", "b value 1.5e3", "c value xy", "d expr X'FF'",
                                             "e expr 0x1F", "f expr b'101'", "g value u", "h value n",
                                             "i expr CURRENT_TIMESTAMP(3)", "j null ", "k expr (1 + 2)",
                                             "l value 1", "m value 7"}));
}

// The valid CREATE TABLE forms of MySQL 5.6/5.7 and MariaDB that a log may hold, with what MySQL 5.7.22 made of
// each (SHOW CREATE TABLE; tests/data/README.md, mysql-5.7.22-create-forms): every reader of a CREATE TABLE
// (the binary-log scan's, and the one the general log, the replay and the redo log's lookups share) gives the
// same columns and keys, and the replay keeps the rows the server kept.
struct CaseForm {
    // The same statement text goes to both readers, to the replay and to the test server, so it
    // has to be valid on its own and may rely only on tables that earlier entries create.
    const char* create;
    // An empty list means more than no columns: it marks a statement that has no column list at
    // all, as CREATE TABLE ... LIKE, and the tests branch on that.
    std::vector<std::string> columns;  // "name type[(len)][ unsigned[ zerofill]][ NN][ AI][ charset][ =default][ #comment]"
    std::vector<std::string> keys;     // "name(columns)", the primary key first
    // A form without statements is only parsed; the replay test passes it over.
    std::vector<std::string> statements = {};  // replayed after the CREATE
    // The values are as text, with NULL written out as the word, and in the order of the table's
    // columns.
    Rows rows = {};                            // the rows the server kept after them
};

// The order of the entries matters: f12 has a foreign key to f09, and the test server creates the
// forms one after another without dropping any. In the f16 row the omitted columns show their
// defaults at work: b'101' is stored as 5 (4 + 1), and both timestamps are the statement's time,
// 2024-05-06 07:08:09, the DATETIME(3) with three more digits.
const CaseForm kCaseForms[] = {
    {"CREATE TABLE f01 (a TINYINT(3) UNSIGNED ZEROFILL, b SMALLINT, c MEDIUMINT, d INTEGER, e BIGINT(20) UNSIGNED, "
     "f FLOAT(7,3), g DOUBLE PRECISION, h REAL, i DECIMAL(10,2), j NUMERIC, k BIT(3), l BOOL)",
     {"a tinyint(3) unsigned zerofill =null", "b smallint =null", "c mediumint =null", "d int =null",
      "e bigint(20) unsigned =null", "f float(7,3) =null", "g double =null", "h double =null", "i decimal(10,2) =null",
      "j decimal(10,0) =null", "k bit(3) =null", "l tinyint(1) =null"},
     {}},
    {"CREATE TABLE f02 (a DATE, b TIME(3), c DATETIME(6), d TIMESTAMP NULL DEFAULT NULL, e YEAR)",
     {"a date =null", "b time(3) =null", "c datetime(6) =null", "d timestamp =null", "e year =null"},
     {}},
    {"CREATE TABLE f03 (a CHAR, b VARCHAR(10), c BINARY(4), d VARBINARY(8), e TINYTEXT, f TEXT, g MEDIUMTEXT, "
     "h LONGBLOB, i ENUM('x','y'), j SET('p','q'))",
     {"a char(1) =null", "b varchar(10) =null", "c binary(4) =null", "d varbinary(8) =null", "e tinytext =null",
      "f text =null", "g mediumtext =null", "h longblob =null", "i enum{x,y} =null", "j set{p,q} =null"},
     {},
     {"INSERT INTO f03 (a, b) VALUES ('z ', 'vc ')"},
     {{"z", "vc ", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}}},
    // NATIONAL types are utf8 whatever the table's character set, and a CHAR's trailing spaces go
    {"CREATE TABLE f04 (a NATIONAL VARCHAR(5), b NATIONAL CHAR(2), c NCHAR(3), d NVARCHAR(4), e NCHAR VARYING(6)) "
     "DEFAULT CHARSET=latin1",
     {"a varchar(5) utf8 =null", "b char(2) utf8 =null", "c char(3) utf8 =null", "d varchar(4) utf8 =null",
      "e varchar(6) utf8 =null"},
     {},
     {"INSERT INTO f04 VALUES ('\xC3\xA4\xC3\xB6 ', '\xC3\xBC', 'ab ', '\xC3\x9F', '\xC3\xA9  ')"},
     {{"\xC3\xA4\xC3\xB6 ", "\xC3\xBC", "ab", "\xC3\x9F", "\xC3\xA9  "}}},
    {"CREATE TABLE f05 (a CHARACTER VARYING(5), b LONG VARCHAR, c LONG VARBINARY, d INT1, e INT8, f DEC(6,1), "
     "g FIXED(4,2), h MIDDLEINT)",
     {"a varchar(5) =null", "b mediumtext =null", "c mediumblob =null", "d tinyint =null", "e bigint =null",
      "f decimal(6,1) =null", "g decimal(4,2) =null", "h mediumint =null"},
     {}},
    // SERIAL and SERIAL DEFAULT VALUE: NOT NULL AUTO_INCREMENT UNIQUE, so a second row of an id is refused
    {"CREATE TABLE f06 (id SERIAL, v INT)",
     {"id bigint unsigned NN AI", "v int =null"},
     {"id(id)"},
     {"INSERT INTO f06 (v) VALUES (10), (20)", "INSERT INTO f06 VALUES (2, 30)"},
     {{"1", "10"}, {"2", "20"}}},
    {"CREATE TABLE f07 (id INT SERIAL DEFAULT VALUE, v INT)",
     {"id int NN AI", "v int =null"},
     {"id(id)"},
     {"INSERT INTO f07 (v) VALUES (30)", "INSERT INTO f07 VALUES (1, 31)"},
     {{"1", "30"}}},
    // KEY alone in a column is its PRIMARY KEY
    {"CREATE TABLE f08 (id INT KEY, v INT)",
     {"id int NN", "v int =null"},
     {"PRIMARY(id)"},
     {"INSERT INTO f08 VALUES (1, 40)", "INSERT INTO f08 VALUES (1, 41)"},
     {{"1", "40"}}},
    {"CREATE TABLE f09 (id INT NOT NULL PRIMARY KEY, code CHAR(4) UNIQUE, alt INT UNIQUE KEY)",
     {"id int NN", "code char(4) =null", "alt int =null"},
     {"PRIMARY(id)", "code(code)", "alt(alt)"},
     {"INSERT INTO f09 VALUES (1, 'c1', 11), (2, 'c2', 12)", "INSERT INTO f09 VALUES (3, 'c1', 13)"},
     {{"1", "c1", "11"}, {"2", "c2", "12"}}},
    {"CREATE TABLE f10 (a INT NOT NULL, b INT NOT NULL, c INT, CONSTRAINT pk PRIMARY KEY (a, b), CONSTRAINT uc "
     "UNIQUE KEY (c), KEY (b))",
     {"a int NN", "b int NN", "c int =null"},
     {"PRIMARY(a,b)", "uc(c)"}},
    // Unnamed unique keys take their first column's name, numbered when it is taken
    {"CREATE TABLE f11 (a INT, b INT, UNIQUE (a), UNIQUE (a, b), UNIQUE INDEX named (b))",
     {"a int =null", "b int =null"},
     {"a(a)", "a_2(a,b)", "named(b)"}},
    {"CREATE TABLE f12 (id INT PRIMARY KEY, p INT, CONSTRAINT fk FOREIGN KEY (p) REFERENCES f09 (id) ON DELETE "
     "CASCADE ON UPDATE SET NULL) ENGINE=InnoDB",
     {"id int NN", "p int =null"},
     {"PRIMARY(id)"}},
    {"CREATE TABLE f13 (a INT COMMENT 'the, key (a)', /* a, b */ b VARCHAR(5) COMMENT 'x' -- line\n) COMMENT='table, (x)'",
     {"a int =null #the, key (a)", "b varchar(5) =null #x"},
     {}},
    {"CREATE TABLE `f 14` (`a``b` INT, `select` VARCHAR(3), `KEY` INT, PRIMARY KEY (`a``b`))",
     {"a`b int NN", "select varchar(3) =null", "KEY int =null"},
     {"PRIMARY(a`b)"}},
    {"CREATE TABLE IF NOT EXISTS forms.f15 (a INT)", {"a int =null"}, {}},
    {"CREATE TABLE f16 (a INT DEFAULT -5, b VARCHAR(9) DEFAULT 'x' 'y', c BIT(3) DEFAULT b'101', d TIMESTAMP NOT "
     "NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, e CHAR(2) DEFAULT N'ab', f DATETIME(3) DEFAULT "
     "CURRENT_TIMESTAMP(3), g INT)",
     {"a int =-5", "b varchar(9) =xy", "c bit(3) =expr:b'101'", "d timestamp NN =expr:CURRENT_TIMESTAMP",
      "e char(2) =ab", "f datetime(3) =expr:CURRENT_TIMESTAMP(3)", "g int =null"},
     {},
     {"INSERT INTO f16 (g) VALUES (16)"},
     {{"-5", "xy", "5", "2024-05-06 07:08:09", "ab", "2024-05-06 07:08:09.000", "16"}}},
    {"CREATE TABLE f17 (a VARCHAR(5) CHARACTER SET utf8 COLLATE utf8_bin, b TEXT COLLATE latin1_german1_ci, c CHAR(3) "
     "CHARSET ascii, d VARCHAR(4) BINARY, e VARCHAR(3)) DEFAULT CHARACTER SET = latin1 COLLATE = latin1_general_ci",
     {"a varchar(5) utf8 =null", "b text latin1 =null", "c char(3) ascii =null", "d varchar(4) latin1 =null",
      "e varchar(3) latin1 =null"},
     {}},
    {"CREATE TABLE f18 (id INT NOT NULL, v INT, PRIMARY KEY (id)) ENGINE=MyISAM AUTO_INCREMENT=5 ROW_FORMAT=DYNAMIC "
     "PARTITION BY RANGE (id) (PARTITION p0 VALUES LESS THAN (10), PARTITION p1 VALUES LESS THAN MAXVALUE)",
     {"id int NN", "v int =null"},
     {"PRIMARY(id)"}},
    {"CREATE TABLE f19 LIKE f06", {}, {}},
    {"CREATE TABLE f20 (a INT, b INT AS (a * 2) VIRTUAL, c INT GENERATED ALWAYS AS (a + 1) STORED)",
     {"a int =null", "b int", "c int"},
     {}},
    {"CREATE TEMPORARY TABLE f21 (a INT, b CHAR(3)) ENGINE=MEMORY",
     {"a int =null", "b char(3) =null"},
     {},
     {"INSERT INTO f21 VALUES (21, 'tm ')"},
     {{"21", "tm"}}},
};

// Only types of these families have their character set shown. For the others CaseShown leaves it
// out, whatever collation or character set a reader may have noted.
bool TextType(const std::string& type) {
    const sql::TypeFamily f = sql::FamilyOf(type);
    return f == sql::TypeFamily::Char || f == sql::TypeFamily::Text || f == sql::TypeFamily::Enum ||
           f == sql::TypeFamily::Set;
}

// A length of zero or less means none was given and shows nothing. The scale follows only for the
// decimal and floating families and only when it is not negative: 10 and 2 give (10,2) for a
// DECIMAL, 10 and 0 give (10,0), and a VARCHAR of 5 gives (5). Callers pass -1 to keep a scale
// out.
std::string LengthShown(const std::string& type, long length, long scale) {
    if (length <= 0) return "";
    const sql::TypeFamily f = sql::FamilyOf(type);
    const bool decimals = f == sql::TypeFamily::Decimal || f == sql::TypeFamily::Float || f == sql::TypeFamily::Double;
    return "(" + std::to_string(length) + (decimals && scale >= 0 ? "," + std::to_string(scale) : "") + ")";
}

// Writes a column in the notation of CaseForm. The order of the parts is fixed by the expected
// strings and must stay the same as in the overload below, because one list of expectations serves
// both readers.
std::string CaseShown(const ColumnDefinition& c) {
    std::string s = c.name + " " + c.type;
    if (!c.members.empty()) s += "{" + Join(c.members, ",") + "}";
    const sql::TypeFamily f = sql::FamilyOf(c.type);
    // For these types the number in parentheses is the count of fractional digits and is held as
    // the length, so TIME(3) is shown as time(3) and no scale goes with it.
    const bool fraction = f == sql::TypeFamily::DateTime || f == sql::TypeFamily::Timestamp || f == sql::TypeFamily::Time;
    s += LengthShown(c.type, c.length, fraction ? -1 : c.scale);
    // Zerofill is shown only along with unsigned, since the server makes every ZEROFILL column
    // unsigned too.
    if (c.isUnsigned) s += c.zerofill ? " unsigned zerofill" : " unsigned";
    if (c.notNull) s += " NN";
    if (c.autoIncrement) s += " AI";
    // The character set is taken from the collation's name up to the first underscore:
    // latin1_german1_ci gives latin1 and utf8_bin gives utf8. A name without an underscore is
    // shown whole.
    if (TextType(c.type) && !c.collation.empty()) s += " " + c.collation.substr(0, c.collation.find('_'));
    using DK = ColumnDefinition::DefaultKind;
    // The text as written comes before the kind. It keeps what defaultValue does not:
    // CURRENT_TIMESTAMP(3) appears here with its case and precision, while Shown prints the same
    // default as current_timestamp.
    if (!c.defaultWritten.empty()) s += " =expr:" + c.defaultWritten;
    else if (c.defaultKind == DK::Value) s += " =" + c.defaultValue.value_or("");
    else if (c.defaultKind == DK::Null) s += " =null";
    if (!c.comment.empty()) s += " #" + c.comment;
    return s;
}

// The counterpart for the binary log's reader, which holds the same facts in other shapes:
// attributes as one string, nullability as words and the character set by its own name. The result
// must be identical to that of the overload above for the same column.
std::string CaseShown(const tempBinColumnInfo& c) {
    std::string s = c.m_strName + " " + c.m_strType;
    if (!c.m_arrValues.empty()) s += "{" + Join(c.m_arrValues, ",") + "}";
    const sql::TypeFamily f = sql::FamilyOf(c.m_strType);
    // A DECIMAL always passes its scale, so NUMERIC without arguments shows as decimal(10,0). Any
    // other type passes it only above 0: FLOAT(7,3) keeps its 3, and a type with a length but no
    // scale is not given a stray ",0".
    s += LengthShown(c.m_strType, c.m_nLength,
                     f == sql::TypeFamily::Decimal || c.m_nScale > 0 ? c.m_nScale : -1);
    // The attribute string is printed as it stands, so the reader must hold "unsigned zerofill" in
    // this spelling and order to match the expectations.
    if (!c.m_strAttr.empty()) s += " " + c.m_strAttr;
    if (c.m_strNull == "NOT NULL") s += " NN";
    if (c.m_bAutoIncrement) s += " AI";
    if (TextType(c.m_strType) && !c.m_strCharset.empty()) s += " " + c.m_strCharset;
    // Here the kind alone decides, because this reader keeps a literal's value and an expression's
    // text in the same field.
    if (c.m_byDefaultKind == kDefaultExpression) s += " =expr:" + c.m_strDefault;
    else if (c.m_byDefaultKind == kDefaultValue) s += " =" + c.m_strDefault;
    else if (c.m_byDefaultKind == kDefaultNull) s += " =null";
    if (!c.m_strComment.empty()) s += " #" + c.m_strComment;
    return s;
}

// The two readers store a column's name in different members, so the caller passes a function from
// index to name and the rest is shared.
template <class ColumnName>
std::vector<std::string> KeysShown(const std::vector<std::vector<int>>& keys, const std::vector<std::string>& names,
                                   ColumnName columnName) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::vector<std::string> columns;
        for (int i : keys[k]) columns.push_back(columnName(static_cast<std::size_t>(i)));
        // A key for which the reader gave no name is shown as "?", so that a list of names shorter
        // than the list of keys appears as a difference instead of being read past its end.
        out.push_back((k < names.size() ? names[k] : "?") + "(" + Join(columns, ",") + ")");
    }
    return out;
}

TEST(CreateTableForms, EveryReaderGivesEachValidFormTheServersColumnsAndKeys) {
    for (const CaseForm& f : kCaseForms) {
        TableDefinition d;
        std::string why;
        const bool read = sql::ParseCreateTableDefinition(f.create, d, why);
        // The definition parser must refuse exactly the form without a column list, f19, since a
        // LIKE statement says nothing of its columns. For all other forms a refusal is a failure,
        // and why tells the reason.
        EXPECT_EQ(read, !f.columns.empty()) << f.create << ": " << why;
        // The table's name has to be known even when the parse is refused, since the check of the
        // other reader's table name below relies on it.
        EXPECT_FALSE(d.table.empty()) << f.create;
        std::vector<std::string> columns;
        for (const ColumnDefinition& c : d.columns) columns.push_back(CaseShown(c));
        // After a refusal the definition's columns and keys mean nothing, so they are compared
        // only when the statement was read.
        if (read) {
            EXPECT_EQ(columns, f.columns) << f.create;
            EXPECT_EQ(KeysShown(d.uniqueKeys, d.uniqueKeyNames, [&](std::size_t i) { return d.columns[i].name; }), f.keys)
                << f.create;
        }

        binlog::CreateTableStatement b;
        // Unlike the definition parser, this reader accepts the LIKE form as well. It reports the
        // missing list through hasColumnList and leaves columns and keys empty, which is what the
        // empty expectations then match.
        ASSERT_TRUE(binlog::ParseCreateTable(f.create, b)) << f.create;
        EXPECT_EQ(b.table, d.table) << f.create;
        EXPECT_EQ(b.hasColumnList, !f.columns.empty()) << f.create;
        columns.clear();
        for (const tempBinColumnInfo& c : b.columns) columns.push_back(CaseShown(c));
        EXPECT_EQ(columns, f.columns) << f.create;
        EXPECT_EQ(KeysShown(b.uniqueKeys, b.uniqueKeyNames, [&](std::size_t i) { return b.columns[i].m_strName; }), f.keys)
            << f.create;
        // The expected keys list the primary one first, so looking at the front is enough. SERIAL
        // makes only a unique key: f06 expects id(id) and therefore no primary key.
        EXPECT_EQ(b.hasPrimaryKey, !f.keys.empty() && f.keys.front().rfind("PRIMARY(", 0) == 0) << f.create;
    }
}

// The replay of each half keeps what the server kept: a CHAR's trailing spaces stripped (NCHAR's too), the ids
// SERIAL gives, and a second row of a key that SERIAL or a column's KEY or UNIQUE implies refused.
TEST(CreateTableForms, TheReplayOfEachHalfKeepsTheRowsTheServerKept) {
    // Every form runs in both halves from a fresh ReplayRun, so no table or row of one form can
    // influence another, and the message names the half that differed.
    for (const ReplayRun::Half half : {ReplayRun::Half::Genlog, ReplayRun::Half::Binlog}) {
        for (const CaseForm& f : kCaseForms) {
            if (f.statements.empty()) continue;
            ReplayRun run(half);
            // The expected rows are those a 5.7.22 server kept, so the engine is told that version
            // before it replays anything.
            run.engine->m_strServerVersion = "5.7.22";
            TableDefinition d;
            std::string why;
            ASSERT_TRUE(sql::ParseCreateTableDefinition(f.create, d, why)) << why;
            // The column names, in the order of the definition, are handed over before the CREATE
            // and the statements that follow are replayed, and for both halves alike.
            for (const ColumnDefinition& c : d.columns) run.engine->Binlog().m_arrRowColumnNames.push_back(c.name);
            run.Replay(f.create);
            // Some of these statements are meant to be refused, such as the second INSERT of f09,
            // which repeats the code 'c1'. Nothing is asserted on the single call; a wrongly
            // accepted row shows up in the comparison of the rows.
            for (const std::string& s : f.statements) run.Replay(s);
            EXPECT_EQ(run.Current(), f.rows) << f.create << (half == ReplayRun::Half::Genlog ? " (general log)" : " (binary log)");
        }
    }
}

// The test server makes of each form what its readers read: the server's SHOW CREATE TABLE of the table the form
// made gives the same columns (names, types, lengths other than integer display widths, UNSIGNED, NOT NULL,
// AUTO_INCREMENT) and the same unique keys with their names.
TEST(CreateTableForms, TheTestServersShowCreateTableOfEachFormReadsAsTheForm) {
    VELQUOR_REQUIRE_SERVER(s);
    ReferenceServer server(s);
    // Reduces a definition to what must survive the trip through the server. Defaults, comments
    // and character sets are left out because the server may spell them in its own way or add
    // them. Columns and keys share one list, so a single comparison covers both.
    auto brief = [](const TableDefinition& d) {
        std::vector<std::string> out;
        for (const ColumnDefinition& c : d.columns) {
            const sql::TypeFamily f = sql::FamilyOf(c.type);
            std::string t = c.name + " " + c.type;
            // A server may add a display width to integers and YEAR or drop it: INT can come back
            // as int(11). Their lengths would differ without any change in the column, so they are
            // not compared.
            if (f != sql::TypeFamily::Int && f != sql::TypeFamily::Year)
                t += LengthShown(c.type, c.length, f == sql::TypeFamily::Decimal || f == sql::TypeFamily::Float ? c.scale : -1);
            out.push_back(t + (c.isUnsigned ? " unsigned" : "") + (c.notNull ? " NN" : "") + (c.autoIncrement ? " AI" : ""));
        }
        for (const std::string& k : KeysShown(d.uniqueKeys, d.uniqueKeyNames, [&](std::size_t i) { return d.columns[i].name; }))
            out.push_back(k);
        return out;
    };
    for (const CaseForm& f : kCaseForms) {
        // The LIKE form has no columns of its own to hold against what the server made.
        if (f.columns.empty()) continue;
        std::string text = f.create, err, why;
        // One form qualifies its table as forms.f15. The six characters are cut so that the table
        // is created in the database the connection uses, where SHOW CREATE TABLE looks for it
        // below.
        if (const std::size_t q = text.find("forms."); q != std::string::npos) text.erase(q, 6);
        // The table is left in place afterwards, because a later form may refer to it, as f12 does
        // to f09.
        ASSERT_TRUE(server.Run(text, &err)) << text << ": " << err;
        TableDefinition mine, theirs;
        // The text is parsed after the cut, so both definitions describe the very statement the
        // server has run.
        ASSERT_TRUE(sql::ParseCreateTableDefinition(text, mine, why)) << why;
        DbResult shown;
        // Quoting is needed for names such as `f 14`, which holds a blank.
        ASSERT_TRUE(server.Run("SHOW CREATE TABLE " + QuoteIdentifier(mine.table), &err, &shown)) << err;
        // SHOW CREATE TABLE answers with one row: the table's name first, then the statement.
        const std::string made = *shown.m_rows.at(0).at(1);
        ASSERT_TRUE(sql::ParseCreateTableDefinition(made, theirs, why)) << made << ": " << why;
        EXPECT_EQ(brief(mine), brief(theirs)) << text << "\nthe server made:\n" << made;
    }
}

// The test server's own texts: tables made with the forms above, read back with SHOW CREATE TABLE, give the
// columns, nullability, ON UPDATE and keys its information_schema gives.
TEST(CreateTableForms, TheServersShowCreateTableReadsAsItsInformationSchema) {
    VELQUOR_REQUIRE_SERVER(s);
    ReferenceServer server(s);
    std::string err;
    // customers has to come first, as the foreign key of orders refers to it. Between them the
    // three tables cover a generated column, an expression default, a composite primary key and an
    // engine other than InnoDB.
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
        // The order by position makes row i of the answer describe column i of the definition,
        // which the loop below takes for granted.
        ASSERT_TRUE(server.Run("SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, EXTRA FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + std::string(table) +
                                   "' ORDER BY ORDINAL_POSITION",
                               &err, &cols))
            << err;
        // Stops here on different counts, because the loop indexes both lists with the same
        // number.
        ASSERT_EQ(d.columns.size(), cols.m_rows.size()) << text;
        for (std::size_t i = 0; i < d.columns.size(); ++i) {
            const auto& row = cols.m_rows[i];
            const ColumnDefinition& c = d.columns[i];
            EXPECT_EQ(c.name, *row[0]) << text;
            // DATA_TYPE is the bare type name without length or attributes, which is the form the
            // parser keeps in type; only the case may differ.
            EXPECT_EQ(c.type, ToLowerAscii(*row[1])) << text;
            EXPECT_EQ(c.notNull, *row[2] == "NO") << c.name << " of " << text;
            // EXTRA holds several facts in one string, in a case that depends on the server, so it
            // is lowered once and then searched for each of them.
            const std::string extra = ToLowerAscii(row[3].value_or(""));
            EXPECT_EQ(c.autoIncrement, extra.find("auto_increment") != std::string::npos) << c.name;
            EXPECT_EQ(c.onUpdateNow, extra.find("on update") != std::string::npos) << c.name;
            // Servers name generated columns differently, as VIRTUAL, STORED or PERSISTENT. The
            // word "generated" itself is not searched for, because MySQL 8.0 also writes
            // DEFAULT_GENERATED for a column that merely has an expression default.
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
        // The answer has one row per key column, already sorted by index, and each run of rows
        // with the same index becomes one entry. For flat the rows (PRIMARY, id) and (PRIMARY, k)
        // build "PRIMARY:id,k,".
        std::vector<std::string> want, got;
        for (const auto& row : keys.m_rows) {
            // The colon ends the name in the prefix test, so an index called a is not mistaken for
            // one called ab.
            if (want.empty() || want.back().rfind(*row[0] + ":", 0) != 0) want.push_back(*row[0] + ":");
            want.back() += *row[1] + ",";
        }
        // These follow the order of the definition, whereas the server's rows are sorted by index
        // name after the primary key. The two agree because no table here has more than one
        // further unique key; a table added with several would have to declare them in the order
        // of their names.
        for (std::size_t k = 0; k < d.uniqueKeys.size(); ++k) {
            std::string names;
            for (int i : d.uniqueKeys[k]) names += d.columns[static_cast<std::size_t>(i)].name + ",";
            got.push_back(names);
        }
        // The index names served only to group the rows. They are cut off with the colon, so
        // "PRIMARY:id,k," becomes "id,k," and can be compared with the names gathered from the
        // definition.
        for (std::string& w : want) w = w.substr(w.find(':') + 1);
        EXPECT_EQ(got, want) << text;
        // The query puts PRIMARY first, so its first row tells whether there is a primary key; the
        // check for an empty answer keeps a table without unique keys from being indexed.
        EXPECT_EQ(d.hasPrimaryKey, !keys.m_rows.empty() && *keys.m_rows[0][0] == "PRIMARY") << text;
        if (std::string(table) == "orders") {
            // Must hold before the first element is read below.
            ASSERT_EQ(d.foreignKeys.size(), 1u) << text;
            EXPECT_EQ(d.foreignKeys[0].parentTable, "customers");
            EXPECT_EQ(d.foreignKeys[0].onDelete, "cascade");
            // Nothing has been inserted, so the server still reports the 9 the table was created
            // with.
            EXPECT_EQ(d.autoIncrementStart, 9u) << text;
        }
        // customers names no engine, so for it this also expects the test server's default engine
        // to be InnoDB.
        EXPECT_EQ(d.engine, std::string(table) == "flat" ? "myisam" : "innodb") << text;
    }
}

}  // namespace
}  // namespace velquor::test

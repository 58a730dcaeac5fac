// Table definitions read from logged DDL: the columns, defaults and unique keys of a CREATE TABLE, and the
// column changes of an ALTER TABLE, so that a table created in a log is defined by the log itself and its
// later statements meet the columns in force when they ran. Read with the statement tokenizer (schema/SqlTokens.h), never run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::sql {

// The type families whose values are stored and compared alike.
enum class TypeFamily { Int, Decimal, Float, Double, Bit, Date, DateTime, Timestamp, Time, Year, Char, Text, Binary, Blob, Enum, Set, Unknown };
TypeFamily FamilyOf(const std::string& type);
bool IsTextOrBinaryType(const std::string& type);

// A length inside a type's parentheses as the server takes it: digits, or digits with decimals read by their
// whole part ("10.5" is 10), at most 4294967295 (the longest BLOB's); nullopt for any other text, which no
// server could have logged.
std::optional<std::uint32_t> DeclaredLength(std::string_view text);

// One column as a definition gives it.
struct ColumnDefinition {
    std::string name;
    std::string type;      // MySQL type name in lower case: "int", "varchar", "decimal", ...
    int length = 0;        // declared length (binary(n) pads to it), precision, or fractional-second digits
    int scale = -1;        // decimals of DECIMAL, FLOAT, DOUBLE; -1 when none is declared
    bool isUnsigned = false;
    bool zerofill = false;  // ZEROFILL (which makes the column unsigned too)
    bool autoIncrement = false;
    std::vector<std::string> members;          // ENUM and SET members in definition order, when known
    // The default of an omitted column. Unknown: the definition did not say (defaultValue, when set, is a
    // value); Expression: defaultValue holds CURRENT_TIMESTAMP or b'...' as written.
    enum class DefaultKind { Unknown, None, Null, Value, Expression };
    DefaultKind defaultKind = DefaultKind::Unknown;
    std::optional<std::string> defaultValue;
    bool notNull = false;  // declared NOT NULL (false also when the definition does not say)
    // ON UPDATE CURRENT_TIMESTAMP: an UPDATE that changes the row and does not set the column gives it the
    // statement's time
    bool onUpdateNow = false;
    // GENERATED ALWAYS AS (...) / AS (...): the server computes the value; `defaultValue` holds nothing of it
    bool generated = false;
    // Set by the replay from the writing server: fractional seconds beyond the column's precision are rounded (MySQL 5.6.4 and later) rather than cut off
    // (MariaDB)
    bool roundFraction = false;
    // The column's collation or character set as the definition names it, in lower case ("latin1",
    // "utf8mb4_bin"); "" when it names none (the replay then takes the writing server's default)
    std::string collation;
    // What the column's own definition says, for readers that keep the statement's words: its CHARACTER SET (a
    // NATIONAL type's utf8 included) and its COLLATE in lower case ("" when not said), its COMMENT, and its
    // default as written when that is an expression or a bit or byte literal ("CURRENT_TIMESTAMP(3)", "X'FF'",
    // "(1 + 2)"; "" for a plain value or none)
    std::string charset;
    std::string collate;
    std::string comment;
    std::string defaultWritten;
    // BINARY after a character type: the binary collation of its character set ("latin1_bin"), set here once
    // the set is known, else by whoever knows the server's default set
    bool binaryCollation = false;
};


// FOREIGN KEY (columns) REFERENCES parent (columns) ON DELETE ... ON UPDATE ...: the actions in lower case
// ("cascade", "set null", "set default", "restrict", "no action"; "" when not said, which is RESTRICT).
struct ForeignKey {
    std::vector<std::string> columns;
    std::string parentDatabase;  // empty when not qualified
    std::string parentTable;
    std::vector<std::string> parentColumns;
    std::string onDelete;
    std::string onUpdate;
    // Whether the action changes rows of the child table (CASCADE, SET NULL, SET DEFAULT)
    static bool ChangesChild(const std::string& action) {
        return action == "cascade" || action == "set null" || action == "set default";
    }
};

struct TableDefinition {
    std::string database;  // empty when the name is not qualified
    std::string table;
    std::vector<ColumnDefinition> columns;
    std::vector<std::string> lengths;  // per column the text inside the type's parentheses: "10", "8,3", ""
    // Each unique key as column positions; the PRIMARY KEY first when hasPrimaryKey
    std::vector<std::vector<int>> uniqueKeys;
    // Per unique key its name: "PRIMARY", the name written, else the name the server gives (its first column's)
    std::vector<std::string> uniqueKeyNames;
    bool hasPrimaryKey = false;
    std::vector<ForeignKey> foreignKeys;
    std::string engine;  // ENGINE = name in lower case; "" when the statement names none
    // AUTO_INCREMENT = n of the table options: the first value the counter gives (0: not said)
    std::uint64_t autoIncrementStart = 0;
    bool ifNotExists = false;  // CREATE TABLE IF NOT EXISTS
    // The table's default character set ([DEFAULT] CHARSET = x, else the set of its COLLATE = x); "" when not said
    std::string charset;
};

// Whether rows of a table of this engine stay when their transaction is rolled back (MyISAM, MEMORY, Aria,
// ARCHIVE, CSV, MERGE, ...); "" is the server's default engine, InnoDB.
bool EngineIsTransactional(const std::string& engine);

// CREATE [OR REPLACE] [TEMPORARY] TABLE [IF NOT EXISTS] name (columns and keys) ...: the one reader of CREATE
// TABLE for every log and the replay. False with a reason for other texts and for CREATE TABLE ... LIKE or
// ... SELECT without a column list; then out.database, out.table and out.ifNotExists hold what was read before
// the text stopped being understood (the table is empty when the text is no CREATE TABLE).
bool ParseCreateTableDefinition(std::string_view sql, TableDefinition& out, std::string& error);

// One column definition after its name, as CREATE TABLE and ALTER TABLE ... ADD / MODIFY / CHANGE write it (up
// to FIRST or AFTER, which the caller has taken off): its type, attributes and the key it implies (PRIMARY KEY,
// KEY, UNIQUE [KEY], SERIAL, SERIAL DEFAULT VALUE). `length` is as TableDefinition::lengths.
bool ParseColumnDefinition(const std::string& name, std::string_view definition, ColumnDefinition& out,
                           std::string& length, bool& primary, bool& unique, std::string& error);

struct AlterStep {
    // TableOption: ENGINE = x and AUTO_INCREMENT = n (in `engine`, `autoIncrement`); AddKey: ADD PRIMARY KEY or
    // UNIQUE [KEY] (`keyColumns`, `primary`); NoRows: a change that leaves every row and the duplicate rule as
    // they are (a plain index added or dropped, DISABLE KEYS, RENAME TO, a comment)
    enum class Kind { AddColumn, DropColumn, TableOption, AddKey, NoRows };
    Kind kind = Kind::AddColumn;
    std::string engine;
    std::uint64_t autoIncrement = 0;
    std::vector<std::string> keyColumns;
    bool primary = false;
    ColumnDefinition column;   // AddColumn
    std::string length;    // AddColumn: as TableDefinition::lengths
    std::string name;      // DropColumn
    bool first = false;    // AddColumn ... FIRST
    std::string after;     // AddColumn ... AFTER name
};

// ALTER TABLE name ADD [COLUMN] definition [FIRST | AFTER name], DROP [COLUMN] name, ADD PRIMARY KEY / UNIQUE
// (columns), ENGINE = x, AUTO_INCREMENT = n, and changes that leave the rows as they are (ADD / DROP INDEX,
// DISABLE / ENABLE KEYS, RENAME TO, COMMENT), comma-separated. False with a reason for every other change (the
// table's rows could no longer be told).
bool ParseAlterTable(std::string_view sql, std::string& database, std::string& table, std::vector<AlterStep>& steps,
                     std::string& error);

// Applies one step to a definition (columns, lengths, key positions: a key loses a dropped column and goes
// when none is left; options; keys added). Returns the position of the column added or dropped (0 for the
// other steps); -1 with a reason when the step does not fit the definition (a column that exists already or
// does not exist).
int ApplyAlterStep(TableDefinition& def, const AlterStep& step, std::string& error);

}  // namespace velquor::sql

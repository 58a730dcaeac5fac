// Builds a MySQL 8.0 data-dictionary tablespace mysql.ibd: page 0 with the server version and the tablespace
// flags, and the clustered indexes of mysql.schemata, mysql.tables and mysql.columns at the root pages a fresh
// data folder of the release has, as B-trees of InnoDbPageBuilder pages (leaf chains, node-pointer levels).
// Each dictionary row is written with the columns of its table as the release defines them, so that a row's
// fields lie wherever its NULLs and lengths put them. The system schemas (mysql, information_schema,
// performance_schema, sys) come first with a few tables and views of their own.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velquor::test {

// One row of mysql.columns. Numbers are as the dictionary stores them (type in the dictionary's numbering).
struct Dict80Column {
    std::string name;
    std::uint8_t type = 4;
    bool nullable = true;
    bool zerofill = false;
    bool isUnsigned = false;
    std::optional<std::uint32_t> charLength = 11;
    std::optional<std::uint32_t> numericPrecision;
    std::optional<std::uint32_t> numericScale;
    std::optional<std::uint32_t> datetimePrecision;
    std::optional<std::uint64_t> collation = 255;
    bool hasNoDefault = false;
    std::optional<std::string> defaultValue;  // binary
    std::optional<std::string> defaultUtf8;
    std::string defaultOption;
    std::string updateOption;
    bool autoIncrement = false;
    bool isVirtual = false;
    std::string generationExpression;
    std::string comment;
    std::uint8_t hidden = 1;  // 1 Visible, 2 SE, 3 SQL, 4 User (before 8.0.13 written as a BOOL)
    std::optional<std::string> options = std::string("interval_count=0;");
    std::optional<std::string> sePrivateData;  // InnoDB columns get "table_id=N;" when unset
    std::uint8_t columnKey = 1;
    std::string columnType;                // column_type_utf8, such as "int(11)"
    std::optional<std::uint32_t> ordinal;  // the position; the column's place in the table by default
    bool externalType = false;             // column_type_utf8 stored outside the record (a 20-byte reference in it)
};

// One row of mysql.tables and its columns.
struct Dict80Table {
    std::string name;
    std::string engine = "InnoDB";
    std::uint8_t type = 1;    // 1 BASE TABLE, 2 VIEW, 3 SYSTEM VIEW
    std::uint8_t hidden = 1;  // 1 Visible, 2 System, 3 SE, 4 DDL
    std::string comment;
    std::vector<Dict80Column> columns;
    bool systemColumns = true;  // InnoDB: DB_TRX_ID and DB_ROLL_PTR follow as SE-hidden columns
    bool deleted = false;       // its rows are delete-marked (a dropped table not yet purged)
    std::uint64_t id = 0;       // 0: the next free id
};

struct Dict80Schema {
    std::string name;
    std::vector<Dict80Table> tables;
    std::uint64_t id = 0;  // 0: the next free id
};

// Where one dictionary row was put.
struct Dict80RowPlace {
    std::uint32_t page = 0;
    std::uint32_t origin = 0;
};

class Dict80Builder {
public:
    // serverVersion 0 builds a pre-release file (no version in page 0); preRelease then says 2 or 3.
    explicit Dict80Builder(std::uint32_t serverVersion = 80018, int preRelease = 0);

    Dict80Builder& Add(Dict80Schema schema);
    std::string Build();

    // Column factories of the common types (dictionary numbering; lengths as the server stores them).
    static Dict80Column Int(const std::string& name, std::uint8_t type = 4, std::uint32_t width = 11);
    static Dict80Column Varchar(const std::string& name, std::uint32_t chars, bool binary = false);
    static Dict80Column Text(const std::string& name, std::uint8_t type, const std::string& typeText);
    static Dict80Column Enum(const std::string& name, bool set, const std::string& typeText);

    // Knobs.
    std::uint16_t rootSchemata = 0, rootTables = 0, rootColumns = 0;  // 0: the release's own
    std::size_t leafBytes = 16000;  // record bytes a leaf page takes at most (smaller: more pages, more levels)
    std::size_t nodeBytes = 16000;  // the same for node-pointer pages
    std::uint32_t extraPages = 8;   // zero pages after the last page used

    // After Build(): the pages of each index (leaves in chain order, the inner pages), the rows' places.
    struct IndexPages {
        std::uint32_t root = 0;
        std::uint16_t rootLevel = 0;
        std::vector<std::uint32_t> leaves;
        std::vector<std::uint32_t> inner;
    };
    IndexPages schemata, tables, columns;
    std::map<std::string, Dict80RowPlace> schemaRows;  // by schema name
    std::map<std::string, Dict80RowPlace> tableRows;   // by "schema.table"
    std::map<std::string, Dict80RowPlace> columnRows;  // by "schema.table.column"
    std::map<std::string, std::uint64_t> tableIds;     // by "schema.table"

    // Editing a built file: a big-endian number at a page offset, and the page's checksum sealed again.
    static void Patch(std::string& file, std::uint32_t page, std::uint32_t offset, std::uint64_t value, int bytes);
    static void Reseal(std::string& file, std::uint32_t page);

private:
    std::uint32_t m_version;
    int m_preRelease;
    std::vector<Dict80Schema> m_schemas;
};

}  // namespace velquor::test

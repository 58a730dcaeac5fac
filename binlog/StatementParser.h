// Reading the logged statement texts the binary-log scan registers: the table and columns of a CREATE TABLE
// statement (read by the one CREATE TABLE grammar of schema/SqlDefinition.h, in this side's column records),
// and the table an INSERT, UPDATE or DELETE statement names. The texts are cut by the SQL lexer every
// logged statement goes through (schema/SqlTokens.h) rather than searched for words, so that names, comments and
// string contents are never mistaken for keywords, and an executable comment /*!NNNNN ... */ is read as its text.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binlog/BinLogInfo.h"

namespace velquor::binlog {

struct CreateTableStatement {
    std::string database;  // empty when the statement does not qualify the name
    std::string table;
    bool hasColumnList = false;  // false for CREATE TABLE ... LIKE and CREATE TABLE ... SELECT without columns
    bool ifNotExists = false;
    std::vector<tempBinColumnInfo> columns;
    std::string charset;  // the table's default character set, "" when the statement does not say
    std::string engine;   // ENGINE = name in lower case, "" when the statement does not say
    // PRIMARY KEY and UNIQUE keys as 0-based column positions, the primary key first when hasPrimaryKey.
    std::vector<std::vector<int>> uniqueKeys;
    std::vector<std::string> uniqueKeyNames;  // per unique key its name ("PRIMARY" for the primary key)
    bool hasPrimaryKey = false;
};

// One change of an ALTER TABLE statement that the binary-log side follows.
struct AlterChange {
    enum Kind { AddColumn, DropColumn, ModifyColumn, ChangeColumn, RenameColumn, RenameTable, AddKey, DropPrimaryKey,
                DropKey, Other, Unknown } kind = Other;
    tempBinColumnInfo column;  // the new definition (AddColumn, ModifyColumn, ChangeColumn)
    std::string name;          // the column dropped, changed or renamed; the key dropped; the new table name
    std::string newName;       // RenameColumn: the column's new name; RenameTable: the new database or ""
    bool first = false;        // FIRST
    std::string after;         // AFTER name; "" when neither FIRST nor AFTER is given
    std::vector<std::string> keyColumns;  // AddKey: the columns of a PRIMARY KEY or UNIQUE key
    bool primary = false;                 // AddKey: a PRIMARY KEY
};

struct AlterTableStatement {
    std::string database, table;
    std::vector<AlterChange> changes;
};

// True when the text is an ALTER TABLE statement whose name could be read. A change that names columns in a
// way this reader does not follow is an Unknown change: the column list is then not known any more.
bool ParseAlterTable(std::string_view sql, AlterTableStatement& out);

// The tables of a DROP TABLE statement ([db.]name pairs); false when the text is none.
bool ParseDropTable(std::string_view sql, std::vector<std::pair<std::string, std::string>>& tables);

// The renames of a RENAME TABLE statement: (db, name) from, (db, name) to, in order.
struct TableRename {
    std::string fromDatabase, fromTable, toDatabase, toTable;
};
bool ParseRenameTable(std::string_view sql, std::vector<TableRename>& renames);

// True when the text is a CREATE [TEMPORARY] TABLE statement whose name could be read.
bool ParseCreateTable(std::string_view sql, CreateTableStatement& out);

// True when the text is an INSERT, UPDATE or DELETE statement whose table could be read; kind is the
// statement's first word in lower case ("insert", "update", "delete").
bool ParseDmlTable(std::string_view sql, std::string& kind, std::string& database, std::string& table);

}  // namespace velquor::binlog

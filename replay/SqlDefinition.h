// Table definitions read from logged DDL: the columns, defaults and unique keys of a CREATE TABLE, and the
// column changes of an ALTER TABLE, so that a table created in a log is defined by the log itself and its
// later statements meet the columns in force when they ran. Read with the statement tokenizer, never run.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "replay/SqlValues.h"

namespace velquor::replay {

struct TableDefinition {
    std::string database;  // empty when the name is not qualified
    std::string table;
    std::vector<ReplayColumn> columns;
    std::vector<std::string> lengths;  // per column the text inside the type's parentheses: "10", "8,3", ""
    // Each unique key as column positions; the PRIMARY KEY first when hasPrimaryKey
    std::vector<std::vector<int>> uniqueKeys;
    bool hasPrimaryKey = false;
};

// CREATE [TEMPORARY] TABLE [IF NOT EXISTS] name (columns and keys) ...; false with a reason for other texts
// and for CREATE TABLE ... LIKE or ... SELECT without a column list.
bool ParseCreateTableDefinition(std::string_view sql, TableDefinition& out, std::string& error);

struct AlterStep {
    enum class Kind { AddColumn, DropColumn };
    Kind kind = Kind::AddColumn;
    ReplayColumn column;   // AddColumn
    std::string length;    // AddColumn: as TableDefinition::lengths
    std::string name;      // DropColumn
    bool first = false;    // AddColumn ... FIRST
    std::string after;     // AddColumn ... AFTER name
};

// ALTER TABLE name ADD [COLUMN] definition [FIRST | AFTER name], DROP [COLUMN] name, comma-separated. False with
// a reason for every other change (the table's rows could no longer be told).
bool ParseAlterTable(std::string_view sql, std::string& database, std::string& table, std::vector<AlterStep>& steps,
                     std::string& error);

// Applies one step to a definition (columns, lengths, key positions: a key loses a dropped column and goes
// when none is left). Returns the position of the column added or dropped; -1 with a reason when the step
// does not fit the definition (a column that exists already or does not exist).
int ApplyAlterStep(TableDefinition& def, const AlterStep& step, std::string& error);

}  // namespace velquor::replay

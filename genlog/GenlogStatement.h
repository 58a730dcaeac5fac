// What a logged statement is, read from its first words: USE, CREATE TABLE, ALTER TABLE, INSERT, REPLACE,
// DELETE, UPDATE, the DDL that moves or ends a table (DROP, RENAME, TRUNCATE), what changes rows the log does
// not hold (LOAD DATA, CALL, CREATE TRIGGER), or any other statement, and the tables it works on (with their
// database when the name is qualified). Keywords are matched without regard to case; names keep the case the
// statement wrote them in. Comments and any white space may stand between the words; an executable comment
// /*!NNNNN ... */ is read as the text it holds. The words are read with the statement lexer of schema/, only as
// far as they are needed.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velquor::genlog {

enum class StatementKind {
    Other, Use, CreateTable, Insert, Delete, Update, Replace, AlterTable, DropTable, RenameTable, Truncate,
    LoadData, Call, CreateTrigger
};

struct TableName {
    std::string database;  // empty when the statement does not qualify the name
    std::string table;
    bool operator==(const TableName&) const = default;
};

struct StatementTarget {
    StatementKind m_kind = StatementKind::Other;
    std::string m_strKindWord;  // the first word in lower case ("insert", "use", "select", ...)
    std::string m_strDatabase;  // USE: the database; otherwise the qualifier of the (first) table name, or empty
    std::string m_strTable;     // the (first) table the statement works on, backquotes removed
    // Every table it works on, the first being m_strDatabase.m_strTable: the tables a multi-table UPDATE sets
    // columns of or a multi-table DELETE deletes from, DROP's and TRUNCATE's, RENAME's tables before the rename,
    // the tables a trigger's body changes (after the trigger's own table)
    std::vector<TableName> m_arrTables;
    std::vector<TableName> m_arrRenamedTo;  // RENAME TABLE, ALTER TABLE ... RENAME: the new name of each
    bool m_bMultiTable = false;   // an UPDATE or DELETE over several tables or a join
    bool m_bIfNotExists = false;  // CREATE TABLE IF NOT EXISTS
    TableName m_like;             // CREATE TABLE ... LIKE other: the table whose definition it copies
    std::string m_strTriggerEvent;  // CREATE TRIGGER: "insert", "update" or "delete"
    std::string m_strTrigger;       // CREATE TRIGGER, DROP TRIGGER: the trigger's name
    // Multi-table UPDATE: the columns SET names without a table, which the caller gives to the table of the
    // statement's tables that has them
    std::vector<std::string> m_arrUnqualifiedSet;
    std::vector<TableName> m_arrReferenced;  // multi-table UPDATE: every table it names
};

// One assignment of a SET statement to a variable of the session: its name in lower case without @@ and
// SESSION (a user variable keeps its @), and its value's text (a string's bytes, a number or word as written).
struct SessionAssignment {
    std::string name;
    std::string value;
};
// The session variables a SET statement assigns (GLOBAL and PERSIST ones left out); none for other statements.
std::vector<SessionAssignment> SessionAssignments(std::string_view text);

// The statement's kind word: its first word after comments and blanks, in lower case (an executable comment
// /*!NNNNN ... */ read as its text).
std::string StatementKindWord(std::string_view text);

// Reads the start of a statement. A CREATE or ALTER TABLE without a readable table name is Other; an INSERT,
// REPLACE, DELETE or UPDATE keeps its kind with an empty name when the name cannot be read.
StatementTarget ClassifyStatementText(std::string_view text);

}  // namespace velquor::genlog

// What a logged statement is, read from its first words: USE, CREATE TABLE, ALTER TABLE, INSERT, REPLACE,
// DELETE, UPDATE or any
// other statement, and the table (with its database when the name is qualified) it works on. Keywords are
// matched without regard to case; names keep the case the statement wrote them in. Comments and any white
// space (line feeds and tabs included) may stand between the words; an executable comment /*!NNNNN ... */ is
// read as the text it holds.
#pragma once
#include <string>
#include <string_view>

namespace velquor::genlog {

enum class StatementKind { Other, Use, CreateTable, Insert, Delete, Update, Replace, AlterTable };

struct StatementTarget {
    StatementKind m_kind = StatementKind::Other;
    std::string m_strKindWord;  // the first word in lower case ("insert", "use", "select", ...)
    std::string m_strDatabase;  // USE: the database; otherwise the qualifier of the table name, or empty
    std::string m_strTable;     // CREATE/ALTER TABLE, INSERT, REPLACE, DELETE, UPDATE: the table, backquotes removed
};

// The statement's kind word: its first word after comments and blanks, in lower case (an executable comment
// /*!NNNNN ... */ read as its text).
std::string StatementKindWord(std::string_view text);

// Reads the start of a statement. A CREATE or ALTER TABLE without a readable table name is Other; an INSERT,
// REPLACE, DELETE or UPDATE keeps its kind with an empty name when the name cannot be read.
StatementTarget ClassifyStatementText(std::string_view text);

}  // namespace velquor::genlog

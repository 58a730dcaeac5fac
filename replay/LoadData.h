// LOAD DATA as the replay applies it: the statement's options, and the rows the server read from the file's bytes
// (which a binary log holds beside the statement), as the tuples of an INSERT of those columns.
#pragma once
#include <string>
#include <string_view>

#include "replay/SqlStatement.h"

namespace velquor::replay {

// The INSERT the LOAD DATA `statement` makes of `file` (its bytes): the named columns (or none: every column in
// order) and one tuple of literals per line, NULL where the file says \N (or NULL, when fields are enclosed).
// `columnCount`: the table's columns, for a statement that names none. False with the reason when the statement
// uses what this reading does not follow (variables, SET, a line of another number of fields, ...).
bool LoadDataRows(std::string_view statement, std::string_view file, std::size_t columnCount, SqlStatement& out,
                  std::string& why);

}  // namespace velquor::replay

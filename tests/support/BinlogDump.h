// The row changes a ROW-format binary log holds, read from `mysqlbinlog -vv --base64-output=decode-rows` output of
// it: the truth the redo readers' results are compared with.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace velquor::test {

// One row change as the binary log holds it: the kind, the row before (UPDATE, DELETE) and after (INSERT, UPDATE),
// each value as mysqlbinlog prints it (its SQL form: strings quoted, NULL, numbers). A DROP or TRUNCATE of a table
// is listed as a change of that kind with no rows.
struct LoggedChange {
    std::string kind;  // INSERT, UPDATE, DELETE, DROP, TRUNCATE
    std::vector<std::string> before, after;
};

// The row changes of each table of `database`, in the binary log's order, from the dump's text.
std::map<std::string, std::vector<LoggedChange>> BinlogDumpChanges(const std::string& dump, const std::string& database);

}  // namespace velquor::test

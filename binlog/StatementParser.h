// Reading the logged statement texts the binary-log scan registers: the table and columns of a CREATE TABLE
// statement, and the table an INSERT, UPDATE or DELETE statement names. A small SQL tokenizer (identifiers in
// backticks, strings, comments) rather than searching for words, so that names, comments and string contents
// are never mistaken for keywords.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "binlog/BinLogInfo.h"

namespace velquor::binlog {

struct CreateTableStatement {
    std::string database;  // empty when the statement does not qualify the name
    std::string table;
    bool hasColumnList = false;  // false for CREATE TABLE ... LIKE and CREATE TABLE ... SELECT without columns
    std::vector<tempBinColumnInfo> columns;
    std::string charset;  // the table's default character set, "" when the statement does not say
};

// True when the text is a CREATE [TEMPORARY] TABLE statement whose name could be read.
bool ParseCreateTable(std::string_view sql, CreateTableStatement& out);

// True when the text is an INSERT, UPDATE or DELETE statement whose table could be read; kind is the
// statement's first word in lower case ("insert", "update", "delete").
bool ParseDmlTable(std::string_view sql, std::string& kind, std::string& database, std::string& table);

}  // namespace velquor::binlog

// The logged INSERT, UPDATE and DELETE statements the replay understands, parsed from their tokens into a small
// tree. What the parser does not know (joins, subqueries, functions other than the current time, RAND(),
// LAST_INSERT_ID() and a few string and NULL functions, an INSERT ... SELECT over several tables, ...) makes the statement "not interpretable"
// with a reason; the replay then leaves its rows as they were.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema/SqlTokens.h"

namespace velquor::replay {

using sql::Token;
using sql::TokKind;
using sql::Tokenize;

// A literal as written: a quoted string (its bytes), a number (its text), hexadecimal or bit bytes, NULL.
struct SqlLiteral {
    enum class Kind { Null, String, Number, Hex, Bits };
    Kind kind = Kind::Null;
    std::string text;
    bool zeroX = false;  // written 0x..: a number in numeric context
};

struct SqlExpr {
    enum class Kind {
        Literal,
        Column,    // name: the column name (a qualifier is checked by the parser and dropped)
        Default,   // DEFAULT in a VALUES list or a SET
        Now,       // NOW(), CURRENT_TIMESTAMP, SYSDATE(), LOCALTIME, ...: the statement's time
        CurDate,   // CURDATE(), CURRENT_DATE
        CurTime,   // CURTIME(), CURRENT_TIME
        Not,       // args[0]
        Neg,       // unary minus, args[0]
        And, Or, Xor,
        Compare,   // op: = <> < <= > >= <=>; args[0], args[1]
        Arith,     // op: + - * / div %; args[0], args[1]
        In,        // args[0] IN (args[1..]); negated for NOT IN
        Between,   // args[0] BETWEEN args[1] AND args[2]
        Like,      // args[0] LIKE args[1] [ESCAPE args[2]]
        IsNull,    // args[0] IS [NOT] NULL
        IsBool,    // args[0] IS [NOT] TRUE/FALSE (op "true" / "false")
        Row,       // (a, b, ...)
        Func,      // name: concat, ifnull, coalesce, lower, upper (lcase and ucase read as these); args
        InsertValue,  // VALUES(name) in ON DUPLICATE KEY UPDATE: the value the row would have inserted
        UserVar,      // name: @name, a user variable (in lower case)
        LastInsertId, // LAST_INSERT_ID()
        Rand,         // RAND()
        UnixTime      // UNIX_TIMESTAMP()
    };
    Kind kind = Kind::Literal;
    SqlLiteral lit;
    std::string name;
    std::string op;
    bool negated = false;
    std::vector<SqlExpr> args;
};

struct SqlAssignment {
    std::string column;
    SqlExpr value;
};

struct SqlOrder {
    SqlExpr by;
    bool descending = false;
};

// The query of an INSERT ... SELECT over one table: its items (or *), its table, WHERE, ORDER BY and LIMIT.
struct SqlSelect {
    bool star = false;
    std::vector<SqlExpr> items;
    std::string table;  // as written, without database and quotes
    std::optional<SqlExpr> where;
    std::vector<SqlOrder> orderBy;
    std::optional<std::uint64_t> limit;
};

struct SqlStatement {
    // REPLACE parses as an INSERT with `replace` set
    enum class Kind { Other, Create, Insert, Update, Delete };
    Kind kind = Kind::Other;
    std::string table;  // as written, without database and quotes
    // INSERT
    bool hasColumnList = false;
    std::vector<std::string> columns;
    std::vector<std::vector<SqlExpr>> rows;
    std::optional<SqlSelect> select;  // INSERT ... SELECT: the rows come from the query (rows stays empty)
    bool ignore = false;
    // Run where the sql_mode is not strict: a value the column cannot hold is stored clipped, as IGNORE
    // stores it, but a duplicate key still refuses the statement (set by the replay, not read from the text)
    bool clipValues = false;
    bool replace = false;
    std::vector<SqlAssignment> onDuplicate;  // ON DUPLICATE KEY UPDATE
    // UPDATE
    std::vector<SqlAssignment> assignments;
    // UPDATE and DELETE
    std::optional<SqlExpr> where;
    bool hasOrderBy = false;
    std::vector<SqlOrder> orderBy;
    std::optional<std::uint64_t> limit;
};

// Parses one statement. False with a reason when it is not one of the forms above (Other and Create parse
// without detail: only their kind is kept).
bool ParseSqlStatement(std::string_view sql, SqlStatement& out, std::string& error);

}  // namespace velquor::replay

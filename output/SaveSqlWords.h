// What the saves into MySQL share: the lines they write in the log pane, the type words a recovered column may
// be declared with (a type text is written into the statement as it stands, so nothing else may be), literals of
// bytes read from a definition, and the test for a value written as a bare number.
#pragma once
#include <initializer_list>
#include <set>
#include <string>

#include "platform/Odbc.h"
#include "platform/Text.h"

namespace velquor::savesql {

inline constexpr const char* kDatabaseLine = "Database:";
inline constexpr const char* kSavingTable = "Saving Table: ";
inline constexpr const char* kTotalColumns = "Total columns present: ";
inline constexpr const char* kTotalSaved = "Total records Saved:";
inline constexpr const char* kTableFailed = "Not saved completely: ";
inline constexpr const char* kTablesFailed = "Tables not saved completely  :  ";
inline const std::string kRule(62, '-');

inline bool KnownTypeWord(const std::string& t) {
    static const std::set<std::string> words = {
        "tinyint", "smallint", "mediumint", "int", "bigint", "decimal", "float", "double", "bit", "year", "date",
        "time", "datetime", "timestamp", "char", "varchar", "binary", "varbinary", "tinyblob", "blob", "mediumblob",
        "longblob", "tinytext", "text", "mediumtext", "longtext", "enum", "set", "json", "geometry", "point",
        "linestring", "polygon", "multipoint", "multilinestring", "multipolygon", "geometrycollection",
        "geomcollection", "bool"};
    return words.count(t) != 0;
}

inline bool OneOf(const std::string& t, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (t == n) return true;
    return false;
}

inline bool IsGeometryType(const std::string& t) {
    return OneOf(t, {"geometry", "point", "linestring", "polygon", "multipoint", "multilinestring", "multipolygon",
                     "geometrycollection", "geomcollection"});
}

// The types a column is declared with no size: the server refuses one (JSON(8)), or reads it as another type
// (BLOB(65535) may become MEDIUMBLOB). A reader may still have recorded a length for them.
inline bool DeclaredWithoutSize(const std::string& t) {
    return OneOf(t, {"date", "tinyblob", "blob", "mediumblob", "longblob", "tinytext", "text", "mediumtext",
                     "longtext", "bool", "json"}) ||
           IsGeometryType(t);
}

// A quoted string, or a hexadecimal literal when the bytes are no text (a quoted string would reach the server
// with its bytes replaced).
inline std::string Literal(const std::string& bytes) {
    return IsValidUtf8(bytes) ? QuoteLiteral(bytes) : HexLiteral(bytes);
}

// A number as the value decoders and the replay write them: sign, digits, decimals, exponent.
inline bool IsNumberLiteral(const std::string& s) {
    std::size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        std::size_t exp = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++exp;
        if (!exp) return false;
    }
    return i == s.size();
}

// A column whose numbers may be bound as text: the server reads a text into it as it reads the same bare number,
// so a table's row INSERTs keep one text and its statement is prepared once. A BIT, YEAR, ENUM or SET column
// reads a text otherwise than a number (as bytes, or as a member's name), so numbers stay bare there.
inline bool NumberBindsAsText(const std::string& lowerType) {
    return OneOf(lowerType, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "decimal", "numeric",
                             "float", "double", "real", "bool", "boolean"});
}

}  // namespace velquor::savesql

// What the saves into MySQL share when they write a table's definition: the type words a recovered column may be
// declared with (a type text is written into the statement as it stands, so nothing else may be) and literals of
// bytes read from a definition.
#pragma once
#include <initializer_list>
#include <set>
#include <string>

#include "platform/Odbc.h"
#include "platform/Text.h"

namespace velquor::savesql {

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

// A quoted string, or a hexadecimal literal when the bytes are no text (a quoted string would reach the server
// with its bytes replaced).
inline std::string Literal(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return QuoteLiteral(bytes);
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "'";
}

}  // namespace velquor::savesql

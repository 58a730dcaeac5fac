// The lengths of logged column definitions: what the server made of the text inside a type's parentheses, and
// a clear refusal of a length no server could have taken (a damaged statement must not become a wrong number).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "schema/SqlDefinition.h"

using namespace velquor;

namespace {

TEST(ColumnLengths, ReadAsTheServerTookThemOrRefused) {
    struct Case {
        const char* type;  // the column's type as written after its name
        bool parses;
        int length, scale;
    };
    const Case cases[] = {
        {"varchar(20)", true, 20, -1},
        {"decimal(10,2)", true, 10, 2},
        {"decimal", true, 10, 0},
        {"decimal(7)", true, 7, 0},
        {"float(8,3)", true, 8, 3},
        {"datetime(6)", true, 6, 6},
        {"char", true, 1, -1},
        {"varchar(10.5)", true, 10, -1},         // the server keeps the whole part of a length with decimals
        {"longtext(4294967295)", true, INT_MAX, -1},  // the longest length there is
        {"longblob(4294967296)", false, 0, 0},
        {"varchar(99999999999999999999999)", false, 0, 0},
        {"decimal(10,99999999999)", false, 0, 0},
        {"varchar(1e3)", false, 0, 0},
        {"decimal(10,2.5)", false, 0, 0},
    };
    for (const Case& c : cases) {
        sql::TableDefinition d;
        std::string why;
        const std::string statement = std::string("CREATE TABLE t (c ") + c.type + ")";
        const bool parsed = sql::ParseCreateTableDefinition(statement, d, why);
        EXPECT_EQ(parsed, c.parses) << c.type << ": " << why;
        if (!c.parses) {
            EXPECT_NE(why.find("length"), std::string::npos) << c.type << ": " << why;
            continue;
        }
        if (!parsed) continue;
        ASSERT_EQ(d.columns.size(), 1u) << c.type;
        EXPECT_EQ(d.columns[0].length, c.length) << c.type;
        EXPECT_EQ(d.columns[0].scale, c.scale) << c.type;
    }
}

}  // namespace

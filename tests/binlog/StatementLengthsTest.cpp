// The declared lengths a logged CREATE TABLE gives the binary-log scan's columns: as the server took them, and
// a damaged length read as no definition rather than as a wrong number.
#include <gtest/gtest.h>

#include <string>

#include "binlog/StatementParser.h"

using namespace velquor;

namespace {

TEST(StatementLengths, ReadAsTheServerTookThemOrNoDefinition) {
    struct Case {
        const char* type;
        bool defined;  // the statement gives its columns
        unsigned length, scale;
    };
    const Case cases[] = {
        {"varchar(20)", true, 20, 0},
        {"decimal(12,4)", true, 12, 4},
        {"bit", true, 1, 0},
        {"varchar(65535)", true, 65535, 0},
        {"longtext(4294967295)", true, 65535, 0},  // past the field's width: a BLOB or TEXT kind
        {"varchar(4294967296)", false, 0, 0},
        {"varchar(99999999999999999999)", false, 0, 0},
        {"decimal(10,70000)", false, 0, 0},
        {"varchar(abc)", false, 0, 0},
    };
    for (const Case& c : cases) {
        binlog::CreateTableStatement st;
        ASSERT_TRUE(binlog::ParseCreateTable(std::string("CREATE TABLE db.t (id int, c ") + c.type + ")", st))
            << c.type;
        EXPECT_EQ(st.hasColumnList, c.defined) << c.type;
        if (!c.defined) {
            EXPECT_TRUE(st.columns.empty()) << c.type;
            continue;
        }
        ASSERT_EQ(st.columns.size(), 2u) << c.type;
        EXPECT_EQ(st.columns[1].m_nLength, c.length) << c.type;
        EXPECT_EQ(st.columns[1].m_nScale, c.scale) << c.type;
    }
}

}  // namespace

// The CREATE TABLE text of a general-log table, built from the definition the scan recorded: the column
// definitions by type, quoted names, ENUM and SET members as literals, and the definitions that are refused
// because a type, size or option is not MySQL's own word.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GeneralLogInfo.h"

using namespace velquor;

namespace {

struct Col {
    std::string name, type, length, options;
};

GeneralLogInfo Table(const std::vector<Col>& cols) {
    GeneralLogInfo t;
    t.m_strDatabase = "shop";
    t.m_strTable = "orders";
    for (const Col& c : cols) {
        t.m_arrColumnNames.push_back(c.name);
        t.m_arrColumnTypes.push_back(c.type);
        t.m_arrColumnLengths.push_back(c.length);
        t.m_arrColumnOptions.push_back(c.options);
    }
    return t;
}

const std::string kHead = "create table `General_recovered_shop`.`orders`(";

TEST(SaveGeneralText, ColumnDefinitionsByType) {
    NodeList<EnumValueListNode> lists;
    EnumValueListNode* n = lists.Append();
    n->m_strDatabase = "SHOP";  // names compare without regard to case
    n->m_strTable = "orders";
    n->m_strColumn = "state";
    n->m_arrMembers = {"new", "it's", "a\\b"};
    struct Case {
        Col col;
        std::string definition;
    } cases[] = {
        {{"id", "int", "11", "NOT NULL"}, "`id` int(11) NOT NULL "},
        {{"name", "varchar", "20", "DEFAULT NULL"}, "`name` varchar(20) DEFAULT NULL "},
        {{"name", "VARCHAR", "20", " default\n"}, "`name` varchar(20) default null "},
        {{"price", "decimal", "10,2", "NULL"}, "`price` decimal(10,2) NULL "},
        // floating types are declared with their scale only when they have one: a scale of 0 would round
        // every value to a whole number
        {{"w", "double", "10,2", "NULL"}, "`w` double(10,2) NULL "},
        {{"w", "double", "22,0", "NULL"}, "`w` double NULL "},
        {{"w", "float", "10", "NULL"}, "`w` float NULL "},
        {{"w", "double", "", "NULL"}, "`w` double NULL "},
        {{"j", "json", "", "NULL"}, "`j` json NULL "},
        {{"j", "json", "8", "NULL"}, "`j` json NULL "},  // the length a .frm records is no size of it
        {{"c", "char", "3", "NOT NULL"}, "`c` char(3) NOT NULL "},
        {{"t", "text", "65535", "NULL"}, "`t` text NULL "},
        {{"b", "tinyblob", "255", "NULL"}, "`b` tinyblob NULL "},
        {{"d", "date", "10", "NOT NULL"}, "`d` date NOT NULL "},
        // the fractional digits of a time value are kept from its recorded width
        {{"m", "datetime", "19", "NULL"}, "`m` datetime NULL "},
        {{"m", "datetime", "23", "NULL"}, "`m` datetime(3) NULL "},
        {{"m", "timestamp", "26", "NOT NULL"}, "`m` timestamp(6) NOT NULL "},
        {{"m", "time", "13", "NULL"}, "`m` time(2) NULL "},
        {{"v", "varbinary", "16", "NULL"}, "`v` varbinary(16) NULL "},
        {{"x", "bit", "5", "NULL"}, "`x` bit(5) NULL "},
        {{"state", "enum", "1", "NOT NULL"}, "`state` enum('new','it\\'s','a\\\\b') NOT NULL "},
        {{"we`ird", "int", "", ""}, "`we``ird` int  "},  // no option text between the two spaces
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        std::string why;
        EXPECT_EQ(EngineSavePart::BuildGeneralCreateTableText("General_recovered_shop", Table({c.col}), lists.m_pHead, &why),
                  kHead + c.definition)
            << why;
    }
    // the definitions are joined by ","
    EXPECT_EQ(EngineSavePart::BuildGeneralCreateTableText(
                  "General_recovered_shop", Table({{"id", "int", "11", "NOT NULL"}, {"name", "varchar", "20", "DEFAULT NULL"}}),
                  nullptr),
              kHead + "`id` int(11) NOT NULL ,`name` varchar(20) DEFAULT NULL ");
}

TEST(SaveGeneralText, DefinitionsThatAreNotMySqlsWordsAreRefused) {
    struct Case {
        const char* name;
        std::vector<Col> cols;
    } cases[] = {
        {"no definition", {}},
        {"a type that is no MySQL type", {{"id", "int(11)); drop table x; --", "", ""}}},
        {"a size that is no number", {{"id", "int", "11) engine=memory; --", ""}}},
        {"a scale on a type without one", {{"id", "int", "11,2", ""}}},
        {"options that are not MySQL's words", {{"id", "int", "11", "NOT NULL, `x` int"}}},
        {"an option with a default value", {{"id", "int", "11", "DEFAULT 0; drop"}}},
        {"an enum without its member list", {{"state", "enum", "1", "NULL"}}},
        {"a column without a name", {{"", "int", "11", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(EngineSavePart::BuildGeneralCreateTableText("General_recovered_shop", Table(c.cols), nullptr, &why), "");
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace

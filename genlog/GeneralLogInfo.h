// Tables on the general-query-log side.
#pragma once
#include <string>
#include <vector>

namespace velquor {

struct GeneralLogInfo {
    std::string m_strDatabase;
    std::string m_strTable;
    std::vector<std::string> m_arrColumnNames;  // its length is the field count
};

// A table created in the general log.
struct GenTableInfo {
    std::string m_strDatabase;
    std::string m_strTable;
};

// General-log statements that belong to no table.
struct OtherTransactionGeneral {
    std::string m_strName;
};

}  // namespace velquor

// The schema model of a MySQL 8.0 data folder, read from its data dictionary mysql.ibd.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "schema/TableInfo.h"

namespace velquor {

// One user schema of the dictionary with its kept (InnoDB and MyISAM) tables, in the dictionary's order.
struct MySqlInfo {
    std::string m_strSchemaName;
    std::uint64_t m_ullSchemaId = 0;
    std::vector<std::unique_ptr<TableInfo>> m_lstTables;
};

}  // namespace velquor

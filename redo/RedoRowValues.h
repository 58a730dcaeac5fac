// The value texts of a row a redo reader decodes, collected for the lists and the save.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Odbc.h"

namespace velquor {

// The value texts of the row being decoded.
struct RowValues {
    std::vector<std::string> m_arrValues;
    std::vector<std::string> m_arrSqlValues;
    // The values of the "?" in m_arrSqlValues, in their order: the row writer binds them when it runs the row.
    std::vector<DbParam> m_arrSqlParams;
    std::vector<std::string> m_arrDroppedTables;  // tables whose dictionary row the redo log delete-marks
    // What the redo transaction builder reads besides: the key texts of the operation's undo record, a "Delete"
    // per delete-marked record, an update's new value texts (in the order of its field numbers) and, while
    // saving, every column of the updated row.
    std::vector<std::string> m_arrKeyTexts;
    std::vector<std::string> m_lstDeleteMarks;
    std::vector<std::string> m_arrUpdateValues;
    std::vector<std::string> m_arrUpdatedRow;
    std::vector<DbParam> m_arrUpdatedRowParams;  // the values of the "?" in m_arrUpdatedRow
    std::uint32_t m_nTableId = 0;  // the low 32 bits of the table's InnoDB id
};

}  // namespace velquor

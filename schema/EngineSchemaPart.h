// The engine's table-definition part: the .frm loaders of the three log sides, the key facts and the
// flattened column lists the row decoders walk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "schema/TableInfo.h"

namespace velquor {

class CRecoveryEngine;

struct EngineSchemaPart {
    // Redo side: fills the current table (m_pCurTable) from <data folder>/<db>/<table>.frm; returns the path of
    // the .frm it opened, or "" when it opened none.
    std::string LoadFrmTableDefinition(const std::string& database, const std::string& table);
    // Binary-log side: fills m_arrBinColumns from the table's .frm; returns its path or "".
    std::string LoadFrmBinlogDefinition(const std::string& database, const std::string& table);
    // General-log side: fills the m_arrGenCol* arrays (and ENUM/SET member lists); returns the path or "".
    std::string LoadFrmGeneralLogDefinition(const std::string& database, const std::string& table);
    // The current redo table's columns in record order, clustered-key columns first -> m_arrRedoTempCols.
    void BuildKeyInfo();
    // The current binary-log table's columns in definition order -> m_arrBinTempCols.
    void BuildTempColInfoList();

    std::vector<std::unique_ptr<tempBinColumnInfo>> m_arrBinColumns;
    std::vector<tempColInfo> m_arrBinTempCols;
    std::vector<tempColInfo> m_arrRedoTempCols;
    std::vector<std::string> m_arrGenColNames;
    std::vector<std::string> m_arrGenColTypes;
    std::vector<std::string> m_arrGenColLengths;
    std::vector<std::string> m_arrGenColNulls;
    std::vector<int> m_arrGenColAutoInc;
    std::uint16_t m_nVarLenColumns = 0;
    int m_nVarcharCount = 0;
    int m_bFrmMissing = 0;
};

}  // namespace velquor

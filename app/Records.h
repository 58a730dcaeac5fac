// Small value records passed between the readers, the worker thread and the main window.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "platform/NodeList.h"

namespace velquor {

// One transaction entry of the table being shown: one row of the record list.
// The marks a pass puts after an entry's transaction name when the entry's rows are in doubt: read from redo log
// blocks whose checksum fails, or from a binary-log event whose checksum does not match its bytes. The record
// list shows them as they are; a click on such an entry says the same over its rows in the Data View.
inline constexpr const char* kDamagedBlockMark = " (damaged block)";
inline constexpr const char* kChecksumFailedMark = " (checksum failed)";

struct structQueryListAll {
    std::uint8_t m_nType = 0;  // 0 create (or "OTHER" in the general log's other list), 1 insert, 2 delete, 3 update
    std::string m_strTime;
    std::string m_strTransactionName;
    std::string m_strTableName;
    std::string m_strQuery;
    std::string m_strRecordId;
};

// One MySQL server found on the machine.
struct MYSQL_SERVICE {
    std::string m_strImagePath;    // command line of the server
    std::string m_strDisplayName;  // service (unit) name
    std::string m_strMyIniPath;    // option file
    std::string m_strPort;
    std::string m_strIbdataPath;
    std::string m_strDataDir;
    std::string m_strServerDir;
    std::string m_strReserved;  // stays empty
};

// Nodes of the engine's row lists: rows of replayed statements and rows matched by them.
struct StatementRowNode {
    std::vector<std::string> m_arrValues;     // the rows a statement wrote or matched, one value per column
    std::vector<std::string> m_arrNewValues;  // an UPDATE's new images of the rows it matched
    StatementRowNode* m_pNext = nullptr;
};

// ENUM or SET members of one column.
struct EnumValueListNode {
    std::string m_strDatabase;
    std::string m_strTable;
    std::string m_strColumn;
    std::vector<std::string> m_arrMembers;
    EnumValueListNode* m_pNext = nullptr;
};

// One column of the table a replayed statement names.
struct StructColumnInfoTable {
    std::string m_strColumn;
    std::string m_strType;
    int m_bAutoIncrement = 0;
    int m_bUnknownColumn = 0;
};

// Three texts the statement replay collects for one item of a statement.
struct StructColumnDataINfo {
    std::string m_strFirst;
    std::string m_strSecond;
    std::string m_strThird;
};

}  // namespace velquor

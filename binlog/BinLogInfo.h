// Tables on the binary-log side.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

struct BinColumnInfo {
    std::string m_strName;
    std::vector<std::string> m_arrValues;
    std::string m_strType;
    std::string m_strNull;
    std::string m_strAttr;
    std::uint8_t m_byType = 0;
    std::uint16_t m_nLength = 0;
    std::uint16_t m_nScale = 0;
    BinColumnInfo* m_pNext = nullptr;
};

// A column record while a binary-log table definition is built.
struct tempBinColumnInfo {
    std::string m_strName;
    std::vector<std::string> m_arrValues;
    std::string m_strType;
    std::string m_strNull;
    std::string m_strAttr;
    std::uint8_t m_byType = 0;
    int m_nColumnIndex = 0;
    std::uint16_t m_nLength = 0;
    std::uint16_t m_nScale = 0;
    int m_bAutoIncrement = 0;
    std::uint8_t m_byCharset = 0;
    std::string m_strComment;
    std::uint8_t m_byPackFlagHigh = 0;
    std::string m_strDefault;
};

// A table created in the binary log.
struct StructBinTableInfo {
    std::string m_strDatabase;
    std::string m_strTable;
};

struct BinLogInfo {
    BinLogInfo() = default;
    BinLogInfo(const BinLogInfo&) = delete;
    BinLogInfo& operator=(const BinLogInfo&) = delete;
    ~BinLogInfo() {
        while (m_pFirstColumn) {
            BinColumnInfo* c = m_pFirstColumn;
            m_pFirstColumn = c->m_pNext;
            delete c;
        }
    }
    std::string m_strDatabase;
    std::string m_strTable;
    BinColumnInfo* m_pFirstColumn = nullptr;
    std::vector<BinColumnInfo*> m_arrColumns;  // not owning; its length is the field count
};

}  // namespace velquor

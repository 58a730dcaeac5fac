// What the tree and the record list read and mark on the per-kind table records. The binary-log and
// general-log records are still growing their fields (event arrays, column types, save marks); the tree only
// needs a few of them, so each is reached through one small accessor here that uses the field when the record
// has it and answers as for an empty field when it does not. Every other file goes through these.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "platform/Text.h"
#include "genlog/GeneralLogInfo.h"
#include "schema/TableInfo.h"

namespace velquor::treerec {

// The transactions a table record holds (the size of its per-record or per-event array).
inline std::size_t TransactionCount(const TableInfo& t) { return t.m_arrRecOffset.size(); }
template <class T>
std::size_t TransactionCount(const T& t) {
    if constexpr (requires { t.m_arrEventOffsets.size(); })
        return t.m_arrEventOffsets.size();
    else if constexpr (requires { t.m_arrStatementOffsets.size(); })
        return t.m_arrStatementOffsets.size();
    else
        return 0;
}

// A binary-log table that gets no tree item.
template <class T>
bool IsHidden(const T& t) {
    if constexpr (requires { t.m_bHidden; })
        return t.m_bHidden != 0;
    else
        return false;
}

// The save marks set when a table is collected for saving: selected, not yet handled, not yet created.
inline void MarkForSave(TableInfo& t) {
    t.m_bSelected = 1;
    t.m_bCreated = 0;
    t.m_bDone = 0;
}
template <class T>
void MarkForSave(T& t) {
    if constexpr (requires { t.m_bSelected = 1; }) t.m_bSelected = 1;
    if constexpr (requires { t.m_bHandled = 0; }) t.m_bHandled = 0;
    if constexpr (requires { t.m_bTableCreated = 0; }) t.m_bTableCreated = 0;
}

// Entry k of one of a general-log table's per-column text arrays; a missing array or entry reads as empty.
template <class T>
std::string GeneralColumnType(const T& t, std::size_t k) {
    if constexpr (requires { t.m_arrColumnTypes.size(); })
        return k < t.m_arrColumnTypes.size() ? std::string(t.m_arrColumnTypes[k]) : std::string();
    else
        return {};
}
template <class T>
std::string GeneralColumnLength(const T& t, std::size_t k) {
    if constexpr (requires { t.m_arrColumnLengths.size(); })
        return k < t.m_arrColumnLengths.size() ? std::string(t.m_arrColumnLengths[k]) : std::string();
    else
        return {};
}
template <class T>
std::string GeneralColumnOptions(const T& t, std::size_t k) {
    if constexpr (requires { t.m_arrColumnOptions.size(); })
        return k < t.m_arrColumnOptions.size() ? std::string(t.m_arrColumnOptions[k]) : std::string();
    else
        return {};
}

// The tree text of column k of a general-log table: name ( type ( length ) ,  OPTIONS ) , where the
// length part is left out when the length text is empty or "0", and reads 1 for an enum or set (whose length
// text is its member list).
template <class T>
std::string GeneralColumnLabelOf(const T& t, std::size_t k) {
    const std::string name = k < t.m_arrColumnNames.size() ? std::string(t.m_arrColumnNames[k]) : std::string();
    const std::string type = GeneralColumnType(t, k);
    const std::string length = GeneralColumnLength(t, k);
    std::string s = name + " ( " + type;
    if (!length.empty() && length != "0") {
        const bool members = EqualsNoCase(type, "enum") || EqualsNoCase(type, "set");
        s += " ( " + (members ? std::string("1") : length) + " ) ";
    }
    s += " , ";
    s += " " + ToUpperAscii(GeneralColumnOptions(t, k)) + " ) ";
    return s;
}

}  // namespace velquor::treerec

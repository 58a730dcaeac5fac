// A table the redo log holds more than once: a TRUNCATE gives a table a new id, and the scan then keeps one
// record per id under the same names. The tree shows such a table once; its rows are those of every record, in
// the order of the array (the order the log gave them), and the record list numbers them on from one record to
// the next, so that each listed row keeps a number of its own.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

namespace velquor {

using RedoTables = std::vector<std::unique_ptr<TableInfo>>;

// The indexes of every redo table record with the database and table names of record `index` (letters in any
// case), in array order; empty when index names no record.
inline std::vector<std::size_t> RedoTableCopies(const RedoTables& tables, std::size_t index) {
    std::vector<std::size_t> out;
    if (index >= tables.size() || !tables[index]) return out;
    const TableInfo& named = *tables[index];
    for (std::size_t k = 0; k < tables.size(); ++k)
        if (tables[k] && EqualsNoCase(tables[k]->m_strDatabase, named.m_strDatabase) &&
            EqualsNoCase(tables[k]->m_strTable, named.m_strTable))
            out.push_back(k);
    return out;
}

// The first listed number of the rows of record `index`: the recorded operations of the copies before it.
inline std::size_t RedoCopyFirstNumber(const RedoTables& tables, std::size_t index) {
    std::size_t first = 0;
    for (std::size_t k : RedoTableCopies(tables, index)) {
        if (k == index) break;
        first += tables[k]->m_arrRecOffset.size();
    }
    return first;
}

// The record and its own operation number of a listed number of the table of record `index`; nullopt when no
// copy holds that number.
inline std::optional<std::pair<std::size_t, int>> RedoCopyOfNumber(const RedoTables& tables, std::size_t index,
                                                                   int number) {
    if (number < 0) return std::nullopt;
    std::size_t rest = static_cast<std::size_t>(number);
    for (std::size_t k : RedoTableCopies(tables, index)) {
        const std::size_t n = tables[k]->m_arrRecOffset.size();
        if (rest < n) return std::make_pair(k, static_cast<int>(rest));
        rest -= n;
    }
    return std::nullopt;
}

// The same of the application's redo tables.
inline std::vector<std::size_t> RedoTableCopies(const CVelquorApp& app, std::size_t index) {
    return RedoTableCopies(app.m_arrTables, index);
}
inline std::size_t RedoCopyFirstNumber(const CVelquorApp& app, std::size_t index) {
    return RedoCopyFirstNumber(app.m_arrTables, index);
}
inline std::optional<std::pair<std::size_t, int>> RedoCopyOfNumber(const CVelquorApp& app, std::size_t index,
                                                                   int number) {
    return RedoCopyOfNumber(app.m_arrTables, index, number);
}

}  // namespace velquor

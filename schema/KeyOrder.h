// Column order of a row. An InnoDB compact record stores the clustered key's columns first, then the others in
// definition order; the binary log's row images hold every column in definition order.
#pragma once
#include <atomic>
#include <cstddef>
#include <vector>

#include "schema/TableInfo.h"

namespace velquor {

// A table's columns as its compact records hold them.
struct RecordOrder {
    std::vector<tempColInfo> columns;  // the clustered key's columns first (m_bKey), then the others
    std::size_t keyCount = 0;          // how many of `columns` are the key's
    int nullableCount = 0;             // the bits of the record's null bitmap (m_nNullBit numbers them)
    int varcharCount = 0;              // the VARCHAR columns among them
};

// The fields of a table's clustered index records, from its record order: the key's fields (the key columns, or
// the row id), DB_TRX_ID, DB_ROLL_PTR, then the other columns in definition order, among them again the whole
// value of each key column the key holds a prefix of.
struct RecordFields {
    std::size_t keyCount = 0;        // key columns
    std::size_t unique = 0;          // key fields: the key columns, or the row id
    std::size_t count = 0;           // all fields
    std::vector<std::size_t> fieldOf;  // of each column: the field holding its whole value
    std::vector<int> columnOf;         // of each field: its column, -1 for the row id and the system fields
};
RecordFields RecordFieldsOf(const std::vector<tempColInfo>& columns);

// The record order of a table's columns. A VIRTUAL column has no bytes in the record and is left out. The
// clustered key is the primary key; without one, the first UNIQUE key whose columns are all NOT NULL and
// indexed whole. Ends early when the stop flag is set.
RecordOrder OrderRecordColumns(const TableInfo& t, const std::atomic<int>& stop);

}  // namespace velquor

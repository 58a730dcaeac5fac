// The columns of a rows event: what its Table_map alone says of them, a definition's columns with the Table_map's
// row-image layout, and the columns of each earlier shape of a table whose definition comes from the data folder.
//
// A .frm (or the 8.0 dictionary) describes a table as it stands after the last ALTER TABLE of it. The rows
// events written before that ALTER were laid out by the table as it was then; their column names are found by
// undoing the logged ALTERs from the last shape backwards, each undo checked against the column types the rows
// events of the shape before it carry in their Table_map.
#pragma once
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogFormat.h"
#include "binlog/BinlogWork.h"
#include "platform/Text.h"

namespace velquor {

// The columns as the Table_map alone gives them: its names where its metadata carries them, else @1, @2, ...;
// the type names, lengths, signedness and ENUM/SET members it tells; the row-image layout.
std::vector<tempBinColumnInfo> TableMapColumns(const binlog::TableMap& m);

// Whether two rows events lay their columns out alike (count, types and metadata).
bool SameRowLayout(const std::vector<tempBinColumnInfo>& columns, const binlog::TableMap& m);

// A definition's column at position `index` of a rows event, with the row-image layout of that event's column
// (`fromMap`, as TableMapColumns gives it) and what the definition leaves unsaid taken from it.
tempBinColumnInfo WithEventLayout(const tempBinColumnInfo& def, const tempBinColumnInfo& fromMap, int index);

// The columns of each shape of a data-folder table.
struct BinShapeColumns {
    std::vector<tempBinColumnInfo> columns;  // empty for a shape no rows event was met in
    std::vector<std::vector<int>> uniqueKeys;
    bool hasPrimaryKey = false;
};
struct BinShapeNaming {
    std::vector<BinShapeColumns> shapes;  // one per shape of the walk
    // The shapes before this one could not be told for sure: their columns are their Table_map's own (@1, @2, ...
    // when it names none). 0 when every shape was told.
    std::size_t certainFrom = 0;
    std::string why;  // what stopped the walk, for the log
    // What the log says of columns whose definition before a change no logged statement gives, once each
    std::vector<std::string> notes;
};
BinShapeNaming NameFolderShapes(const BinTableDef& last, const std::vector<BinFolderShape>& shapes);

// Where a column of one shape of a table stands among the columns of another (-1: nowhere): the column of the same
// identity, else, where either identity is not known (the scan could not follow the table there), the column of
// the same name.
template <class T, class IdOf, class NameOf>
int FindSameColumn(const std::vector<T>& columns, int id, const std::string& name, IdOf idOf, NameOf nameOf) {
    if (id >= 0)
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (idOf(columns[i]) == id) return static_cast<int>(i);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if ((id < 0 || idOf(columns[i]) < 0) && EqualsNoCase(nameOf(columns[i]), name)) return static_cast<int>(i);
    return -1;
}

// The columns a table is listed, exported and saved with: every column its rows and statements were logged with,
// each once. The last shape's columns come first in their order; each column only earlier shapes hold follows,
// from the latest shape back, the column it followed there (it comes first where it was first). A column keeps
// the name and definition of the latest shape that holds it, so a renamed one stands once under its last name;
// one whose name a later column took is named with "_" and the first free number from 2. Those not in the last
// shape are marked m_bFormer and take NULL: the rows after them have no value for them. An ENUM or SET column some
// earlier shape holds without its members (no definition of that time known) takes NULL too: those values are
// saved as NULL, never as the member of the later definition their number would name.
struct BinColumnUnion {
    std::vector<tempBinColumnInfo> columns;
    std::vector<int> lastAt;  // per column of the last shape its place among them
};
// `earlier`: the shapes before the last, in log order.
BinColumnUnion EveryColumn(const std::vector<tempBinColumnInfo>& last,
                           const std::vector<std::vector<tempBinColumnInfo>>& earlier);

}  // namespace velquor

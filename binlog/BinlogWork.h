// The binlog part's private working state: open working stores and the definitions of the scan, and the
// caches of the rows decoder. Only binlog/ includes this.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogFormat.h"
#include "binlog/BinlogValues.h"
#include "platform/File.h"

namespace velquor {

// A column of a rows event as its registration recorded it: its row-image layout and the name and
// attributes of the definition in force at the event.
struct BinLayoutColumn {
    std::uint8_t type = 0;
    std::uint16_t meta = 0;
    std::string charset;
    std::string name, typeName, attr;
    std::uint16_t length = 0, scale = 0;
    std::vector<std::string> members;
    bool operator==(const BinLayoutColumn& o) const {
        return type == o.type && meta == o.meta && charset == o.charset && name == o.name &&
               typeName == o.typeName && attr == o.attr && length == o.length && scale == o.scale &&
               members == o.members;
    }
};
using BinLayout = std::vector<BinLayoutColumn>;

// A table definition as the scan follows it: its columns (empty while not known) and its unique keys.
struct BinTableDef {
    std::vector<tempBinColumnInfo> columns;
    std::vector<std::vector<int>> uniqueKeys;  // 0-based column positions, the primary key first
    std::vector<std::string> uniqueKeyNames;   // per unique key its name ("PRIMARY" for the primary key)
    bool hasPrimaryKey = false;
};

// Where the definition of a table comes from.
enum class BinDefSource { None, Log, Frm, Dictionary };

// One table of the scan: the definition in force at the event being read.
struct BinTableState {
    std::string database, table;  // the names as the log gives them (the store is named after them)
    std::string name;             // as registered: "_" and a number for a table created again
    BinTableDef def;
    BinDefSource source = BinDefSource::None;
    bool dropped = false;
    std::string storePath;  // computed once
    int rowsEvents = 0, statements = 0;
};

struct BinlogWork {
    // ---- scan ----
    std::map<std::string, std::unique_ptr<OutputFile>> stores;  // open working stores by path
    std::set<std::string> storeErrors;                          // stores already reported as failing
    // The tables the logs name (key: lower-case database, NUL, lower-case table)
    std::map<std::string, BinTableState> tables;
    std::map<std::string, int> creates;  // CREATE TABLE statements met per key
    std::set<std::string> published;     // tables already shown in the tree (same key, table as registered)
    int unattributedRows = 0;            // rows events no Table_map of their transaction mapped

    // ---- rows decoding ----
    std::map<std::string, binlog::FileFormat> formats;                    // by binary log path
    std::map<std::string, std::map<std::uint64_t, std::uint64_t>> spans;  // path -> event start -> end
    // Where a table's layout changes: path -> event start -> index into layouts (the layout from that event on).
    std::map<std::string, std::map<std::uint64_t, int>> layoutAt;
    std::vector<BinLayout> layouts;
    std::vector<BinValue> updateBefore;  // the before image of the update row being decoded
    // While a rows event is decoded: its columns' names, and per table column the event column of its name
    // (-1: none), empty when the event's columns are the table's.
    std::vector<std::string> eventNames;
    std::vector<int> toTable;

    static std::string Key(const std::string& database, const std::string& table);
};

}  // namespace velquor

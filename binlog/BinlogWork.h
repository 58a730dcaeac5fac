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

// A column's row-image layout as one rows event registered it.
struct BinLayoutColumn {
    std::uint8_t type = 0;
    std::uint16_t meta = 0;
    std::string charset;
    bool operator==(const BinLayoutColumn& o) const {
        return type == o.type && meta == o.meta && charset == o.charset;
    }
};
using BinLayout = std::vector<BinLayoutColumn>;

struct BinlogWork {
    // ---- scan ----
    std::map<std::string, std::unique_ptr<OutputFile>> stores;  // open working stores by path
    std::set<std::string> storeErrors;                          // stores already reported as failing
    // Definitions of the tables created in the logs (key: lower-case database, NUL, lower-case table)
    std::map<std::string, std::vector<tempBinColumnInfo>> definitions;
    std::set<std::string> published;  // tables already shown in the tree (same key, table as registered)
    const std::vector<tempBinColumnInfo>* createColumns = nullptr;  // the CREATE TABLE text's columns

    // ---- rows decoding ----
    std::map<std::string, binlog::FileFormat> formats;                    // by binary log path
    std::map<std::string, std::map<std::uint64_t, std::uint64_t>> spans;  // path -> event start -> end
    // Where a table's layout changes: path -> event start -> index into layouts (the layout from that event on).
    std::map<std::string, std::map<std::uint64_t, int>> layoutAt;
    std::vector<BinLayout> layouts;
    std::vector<BinValue> updateBefore;  // the before image of the update row being decoded

    static std::string Key(const std::string& database, const std::string& table);
};

}  // namespace velquor

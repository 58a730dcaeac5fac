// Reading table definitions from the .frm files of a data folder: where a table's file lies, reading and
// checking it, and the column and key lists the three log sides take from it.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/File.h"
#include "schema/FrmFile.h"
#include "schema/TableInfo.h"

namespace velquor {

// Where a reader of table definitions puts its lines for the log pane.
using SchemaLog = std::function<void(const std::string&)>;

// Finds and reads the .frm files of one data folder, read-only. Names as the logs give them only reach the file
// system through MySQL's file-name encoding; a name that cannot be one is refused with a line in the log. The
// server's own database "mysql" is never looked for.
class FrmLoader {
public:
    FrmLoader(std::filesystem::path dataFolder, SchemaLog log);

    // Reads and parses one .frm file. False when it does not open. A view, a file that is not a .frm and a
    // damaged one are reported in the log; `out` keeps what was read. The file is closed again on return.
    bool Read(const std::filesystem::path& path, FrmDefinition& out);

    // The .frm of a table as the binary and general logs name it.
    std::optional<std::filesystem::path> PathOf(const std::string& database, const std::string& table);

    // The redo side's look-up: a database that has no folder may be a copy the save made ("recovered_2_shop",
    // "old_recovered_1_shop"), whose definitions are those of the original ("shop"). `recoveredPrefix` says
    // that the name began with "r" and was read as such a copy's.
    struct RedoPath {
        std::optional<std::filesystem::path> path;
        bool recoveredPrefix = false;
    };
    RedoPath RedoPathOf(const std::string& database, const std::string& table);

private:
    void NotLookedFor(const std::string& database, const std::string& table, const std::string& why);

    std::filesystem::path m_dataFolder;
    SchemaLog m_log;
    ReadOnlyFile m_file;
};

// Replaces the columns, column names and keys of `t` by those of a definition read (the names in definition
// order: the key order puts them in record order). Ends early when the stop flag is set.
void FillTableFromFrm(TableInfo& t, const FrmDefinition& d, const std::atomic<int>& stop);

// The length text of a column as the general log's column list shows it: "255", and "10,2" for a DECIMAL,
// FLOAT or DOUBLE with its scale.
std::string FrmLengthText(const FrmFieldInfo& f);

}  // namespace velquor

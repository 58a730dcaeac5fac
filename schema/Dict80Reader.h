// The MySQL 8.0 data dictionary reader: mysql.ibd is read page by page, read-only, and the rows of the
// dictionary tables mysql.schemata, mysql.tables and mysql.columns become the schema model of the data folder.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/File.h"
#include "schema/Dict80Format.h"
#include "schema/Dict80Model.h"

namespace velquor::dict80 {

// The members of one ENUM or SET column, with the names of its schema, table and column.
struct ColumnMembers {
    std::string database;
    std::string table;
    std::string column;
    std::vector<std::string> members;
};

// What one read of a dictionary file found, and where it found it.
struct DictionaryModel {
    std::vector<std::unique_ptr<MySqlInfo>> schemas;  // the user schemas, in the order of the schemata index
    std::vector<std::string> schemaNames;              // the same names, in the same order
    std::vector<ColumnMembers> memberLists;            // one per ENUM/SET column of a kept table, in the order read
    std::uint8_t versionByte = 0;    // the low byte of the server version page 0 holds at offset 8
    std::uint32_t serverVersion = 0;  // that whole number (80018 for 8.0.18)
    char sdiVersion[5] = {};          // the version text of performance_sche_3.sdi (pre-release folders)
    Release release = Release::Unknown;
    // The root pages the walks took: found in the file itself (a release's usual page first), 0 for none.
    std::uint32_t rootSchemata = 0;
    std::uint32_t rootTables = 0;
    std::uint32_t rootColumns = 0;
    // The leaf pages each index walk read, in the order read, and the non-leaf pages the last walk went down
    // through; where the last page read begins in the file.
    std::vector<std::uint32_t> schemataPages;
    std::vector<std::uint32_t> tablesPages;
    std::vector<std::uint32_t> columnsPages;
    std::vector<std::uint32_t> level1Pages;
    std::uint64_t lastPagePosition = 0;
    bool damaged = false;  // a fault of the file was met (and logged)
};

// The kept table of that schema and name (both compared without case), or nullptr.
TableInfo* FindTable(const std::vector<std::unique_ptr<MySqlInfo>>& schemas, const std::string& schema,
                     const std::string& table);

// Reads one mysql.ibd. A file that cannot be read, or is damaged, ends with a line in the log and keeps what was
// read before the fault. The steps end early when the stop flag is set.
class DictionaryReader {
public:
    using Log = std::function<void(const std::string&)>;
    DictionaryReader(std::string path, const std::atomic<int>& stop, Log log);

    // The three steps in their order: the schemata (this one opens the file and finds the release and the root
    // pages), the tables of the kept schemas, the columns of the kept tables. The file stays open between them.
    void ReadSchemata();
    void ReadTables();
    void ReadColumns();
    // Closes the file (the steps after it then read nothing).
    void Close() { m_file.Close(); }

    // All three steps; the file is closed again on return.
    DictionaryModel Read();

    const DictionaryModel& Model() const { return m_model; }
    DictionaryModel TakeModel() { return std::move(m_model); }

private:
    using RowTest = std::function<bool(const Page&, const std::vector<Field>&)>;
    void RunWalk(const char* index, const Layout& layout, std::size_t upTo, std::uint32_t root,
                 std::vector<std::uint32_t>& leaves, const std::function<void(const Page&, const std::vector<Field>&)>& step);
    std::uint32_t FindRoot(const char* index, const Layout& layout, std::size_t upTo, std::uint32_t usual,
                           const RowTest& fits, const RowTest& anchor, bool& usualFaulted);
    bool ChooseRoot(const char* index, const Layout& layout, std::size_t upTo, std::uint32_t usual, const RowTest& fits,
                    const RowTest& anchor, std::uint32_t& root);
    void Refuse(const std::string& why);

    std::string m_path;
    const std::atomic<int>& m_stop;
    Log m_log;
    ReadOnlyFile m_file;
    DictionaryModel m_model;
    // What tells the three indexes apart: mysql's schema id, and the id of every table (the system's too).
    std::uint64_t m_mysqlSchemaId = 0;
    std::unordered_set<std::uint64_t> m_schemaIds;
    std::unordered_set<std::uint64_t> m_tableIds;
    std::optional<std::vector<std::uint32_t>> m_rootPages;  // every index root of the file, once looked for
};

}  // namespace velquor::dict80

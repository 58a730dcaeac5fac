// Helpers of the binary-log tests: running the scan over files, reading the working stores back by their
// documented layout, and the reference decoder's output.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"

namespace velquor::test {

// One registration of a working store, as the store holds it.
struct StoreRecord {
    std::string database, table;
    int columns = 0;
    std::vector<std::string> columnNames;
    std::vector<std::string> columnTypes;
    std::vector<int> binlogTypes;
    std::vector<std::string> defaults;
    std::vector<int> defaultKinds;
    std::vector<int> columnIds;  // each column's identity through the table's ALTER TABLEs (-1: none)
    std::vector<std::vector<int>> uniqueKeys;
    bool hasPrimaryKey = false;
    std::string kind, time, file, format;
    std::string context;  // a statement's: what the log holds beside it
    std::uint64_t position = 0;
    std::uint32_t size = 0;
    bool suspect = false;  // the event's checksum does not match its bytes
    bool shape = false;  // a shape record: the columns in force after the table's last event
};
// Reads a whole store; `complete` turns false when it ends inside a record.
std::vector<StoreRecord> ReadStore(const std::filesystem::path& path, bool* complete = nullptr);

// A scan of some files with a recording main window.
struct ScanRun {
    std::unique_ptr<CRecoveryEngine> engine = std::make_unique<CRecoveryEngine>();
    RecordingTarget target;
    std::vector<std::string> treeTables;                  // "db.table (n columns)" per WM_BUILD_LOG_TREE
    std::map<std::string, std::vector<StoreRecord>> stores;  // by store file name

    void Scan(const std::vector<std::filesystem::path>& files);
    std::vector<std::string> Log() const { return target.LogLines(); }
    // "kind@position" of every record of a store, in order.
    std::vector<std::string> Kinds(const std::string& store) const;
};

// The rows events as `mysqlbinlog -vv --base64-output=decode-rows` shows them.
struct RefRow {
    std::string kind;  // "INSERT", "UPDATE", "DELETE"
    std::string table;  // `db`.`table`
    std::uint64_t eventPos = 0;
    std::vector<std::string> values;  // per column the value text as printed (@n=...), before image for UPDATE
    std::vector<std::string> after;   // UPDATE: after image
    std::vector<std::string> comments;  // per column the type comment, e.g. "INT meta=0 nullable=0 is_null=0"
    // The 1-based column number (@n) of each value and of each after-image value: a partial row image
    // (binlog_row_image=MINIMAL or NOBLOB) prints only the columns it holds
    std::vector<int> columns, afterColumns;
    std::vector<std::string> afterComments;
};
// nullopt when the reference decoder cannot be run.
std::optional<std::vector<RefRow>> ReferenceRows(const std::filesystem::path& file);
// The rows of that decoder's output, as a file keeps it.
std::vector<RefRow> ParseReferenceRows(const std::string& text);

// The bytes of a string or blob value as the reference decoder printed it: between quotes, bytes below 0x20 as \xNN.
std::string Unquote(const std::string& s);
std::string Trim(const std::string& s);

// Whether a decoded value is the value the reference decoder printed (its type comment says how it prints it);
// `members` are the ENUM/SET members of the column, which the reference prints as numbers and bits.
bool SameAsReference(const BinValue& v, const std::string& rawRef, const std::string& comment, bool isUnsigned,
                     std::string& why, const std::vector<std::string>* members = nullptr);
// The text a decoded value shows (in the list, the Data View and the exported cells) for the value the reference
// decoder printed; a binary value's bytes as hexadecimal digits.
std::string ReferenceText(const std::string& rawRef, const std::string& comment, bool isUnsigned,
                          const std::vector<std::string>* members, bool binary);
// Whether a shown text is that value's (floating-point values compared to 6 digits).
bool SameText(const std::string& got, const std::string& rawRef, const std::string& comment, bool isUnsigned,
              const std::vector<std::string>* members, bool binary);

}  // namespace velquor::test

namespace velquor::test {

// A table's rows events decoded the way the per-table pass does it: its record from its store, its events,
// each rows event decoded from its recorded position.
struct DecodedTable {
    std::vector<BinDecodedRow> rows;
    std::vector<std::string> texts, kinds, times;
    std::vector<std::uint64_t> positions;
    std::vector<std::vector<std::string>> imageValues, imageBefore;  // the statements' shown values and rows before
};
DecodedTable DecodeTable(CRecoveryEngine& e, const std::string& database, const std::string& table,
                         const RunRequest& request = RunRequest{});

// A decoded row under the columns of its own event: the table's columns, or the definition in force at the event
// where that differs (a row logged before an ALTER TABLE).
struct RowAsLogged {
    std::vector<std::string> names;
    const std::vector<BinValue>* values = nullptr;
    const std::vector<BinValue>* before = nullptr;
};
RowAsLogged AsLogged(const BinDecodedRow& r, const BinLogInfo& t);

// The .frm of a latin1 InnoDB table of NULL-able columns, each an INT or (when its flag is set) a VARCHAR(10).
std::string IntAndVarcharFrm(const std::vector<std::pair<std::string, bool>>& columns);

// A log of CREATE TABLE statements (database, statement) to scan before files whose tables were created elsewhere.
std::filesystem::path WriteCreatePrelude(const std::filesystem::path& dir,
                                         const std::vector<std::pair<std::string, std::string>>& creates);

}  // namespace velquor::test

namespace velquor::test {

struct TestServer;

// The entries a click on a binary-log table lists (the window's messages go to `window`).
std::vector<structQueryListAll> ListTable(CRecoveryEngine& engine, RecordingTarget& window,
                                          const std::string& database, const std::string& table);

// The Save command over binary-log tables a scan by `engine` found, as the user runs it: the tables ticked, the
// save options answered with `target`, `layout` and every kind of change, a file target writing into `folder`
// (its "Binary Logs" folder), the server target logging into `server`. The run's log lines.
std::vector<std::string> SaveBinaryTables(CRecoveryEngine& engine, const std::vector<StructTableSel>& tables,
                                          int target, int layout, const std::filesystem::path& folder,
                                          const TestServer* server = nullptr);

}  // namespace velquor::test

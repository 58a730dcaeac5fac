// Table definitions rebuilt from the InnoDB dictionary rows a redo log holds. A CREATE TABLE inserts the
// table's rows into SYS_TABLES, SYS_COLUMNS, SYS_INDEXES and SYS_FIELDS; the log keeps those inserts (whole
// records of the old row format) even after the table, or its whole database, was dropped and its .frm file
// and its ibdata1 entry are gone. From them a table gets its column names, InnoDB types and lengths, its
// unsigned and nullable flags, its character set and its clustered key.
#pragma once
#include "redo/RedoSchemaReader.h"
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "schema/TableInfo.h"

namespace velquor {

// The dictionary table a row belongs to.
enum class RedoDictKind { kNone, kTables, kColumns, kIndexes, kFields };

struct RedoDictRows {
    struct Table {
        std::string name;  // "database/table", as the dictionary writes it (the server's file-name encoding)
        std::uint64_t id = 0;
        std::uint32_t columns = 0;  // N_COLS without its format flag
        bool compact = true;        // N_COLS's top bit: the compact family of row formats, else REDUNDANT
        std::uint32_t flags = 0;    // TYPE: the table's flags (bits 1-4 the compressed page size)
    };
    struct Column {
        std::uint64_t tableId = 0;
        std::uint32_t pos = 0;
        std::string name;
        std::uint32_t mtype = 0, prtype = 0, len = 0;
    };
    struct Index {
        std::uint64_t tableId = 0, id = 0;
        std::string name;
        std::uint32_t fields = 0, type = 0;
    };
    struct Field {
        std::uint64_t indexId = 0;
        std::uint32_t pos = 0;
        std::string column;
    };
    std::vector<Table> tables;
    std::vector<Column> columns;
    std::vector<Index> indexes;
    std::vector<Field> fields;
    std::map<std::uint64_t, std::uint64_t> undoRecordsByTable;  // row operations the log's undo records file

    // The stream's SYS_* inserts and undo records, added to what was read before (the log files in turn).
    void Read(std::string_view stream);
    // The payload of the 512-byte blocks of redo log files, in turn, read in pieces (never a whole file).
    void ReadFiles(const std::vector<std::filesystem::path>& files);
    // The last SYS_TABLES row of a table name that has columns; null when none.
    const Table* FindTable(const std::string& name) const;

private:
    // Records that begin in [from, limit) of `s`; returns where the scan stopped (past a record that runs on).
    std::size_t ReadFrom(std::string_view s, std::size_t from, std::size_t limit);
    // A row as it stands on its page: its bytes from its header's first byte, the header's size, its key.
    struct PageRecord {
        std::string bytes;
        std::size_t header = 0;
        RedoDictKind kind = RedoDictKind::kNone;
        std::string key;  // its key fields' bytes, in order (fixed lengths but for SYS_TABLES' one NAME)
    };
    // By page: the rows whose page offset an insert's cursor has named, and the newest row, whose offset is not
    // yet known. An insert copies its leading bytes from the row its cursor names.
    std::map<std::uint32_t, std::map<std::uint16_t, PageRecord>> m_recordsByOffset;
    std::map<std::uint32_t, PageRecord> m_newestRecord;
    // The key of the dictionary row the last undo record inserted, and which table it is a row of.
    std::string m_lastInsertKey;
    RedoDictKind m_lastInsertKind = RedoDictKind::kNone;

    // The new record of an insert whose bytes before the mismatch index (and, when `extraInfo` is not set, its
    // header size and record size) are those of `source`; true when they make a row that follows it.
    static bool RebuildRecord(const PageRecord* source, std::string_view tail, bool extraInfo, std::uint64_t origin,
                              std::uint64_t mismatch, PageRecord& rec);
    // A SYS_TABLES row logged as its data without its header, rebuilt with the header its field lengths give.
    bool HeaderlessTablesRow(std::string_view tail, PageRecord& rec);
};

// Fills `table` (columns, keys; then the caller builds its key order) from the dictionary rows of table `id`.
// False, with `why` set, when they do not describe it whole: no columns, a gap in the positions, or a column
// whose values its dictionary row cannot decode. A DECIMAL keeps neither precision nor scale there: they come from
// the first shape of the table whose DECIMAL in that place (of that name, when the shape names its columns) takes
// the column's bytes, and the shape's source, when it has one, is added to `sources` once; without one, a DECIMAL
// is read as its stored bytes (a BINARY column of its length) and named in `storedBytes`, or, when that is null,
// the definition fails.
bool DefinitionFromDictRows(const RedoDictRows& rows, std::uint64_t id, TableInfo& table, std::string& why,
                            const std::vector<RedoBinlogTableShape>& shapes = {},
                            std::vector<std::string>* storedBytes = nullptr,
                            std::vector<std::string>* sources = nullptr);

}  // namespace velquor

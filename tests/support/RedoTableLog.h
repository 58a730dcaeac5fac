// Redo logs of user tables for the tests of what reads a scanned redo table (the per-table pass, the record
// pass, the save and the export): CREATE TABLE records (the undo record of the SYS_TABLES insert and the inserted
// SYS_TABLES row) and inserts written as the server writes them (the undo-insert record, then the compact insert
// record with the whole row), by the redo log builder; and the definition loader that gives the scan the tables'
// columns as a .frm file would.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RedoLogBuilder.h"
#include "platform/Messages.h"

namespace velquor {
class CRecoveryEngine;
}

namespace velquor::test {

// A column of a table: its definition and the field the log's index description gives it (the fixed length, 0
// for a short variable field, RedoLogBuilder::kLongVar for a long one; the NOT NULL bit is added from nullable).
struct RedoColumnDef {
    std::string name;
    std::uint8_t type = 3;  // MySQL field type code (or the program's own 161..174)
    std::string typeName = "int";
    std::string attr = "signed";
    bool nullable = false;
    std::uint16_t length = 11;
    std::uint16_t scale = 0;
    std::uint16_t collation = 33;
    std::uint16_t field = 4;
    std::vector<std::string> members;  // ENUM and SET
    std::uint8_t packHigh = 0;         // FLOAT and DOUBLE: 0x1F for no fixed decimals
};

struct RedoTableDef {
    std::string database, table;
    std::uint64_t id = 0;
    std::uint32_t space = 0;            // its tablespace (0: the id)
    std::vector<RedoColumnDef> keys;    // the primary key's columns, in key order (none: a row id)
    std::vector<RedoColumnDef> others;  // the other columns, in definition order

    std::size_t ColumnCount() const { return keys.size() + others.size(); }
    std::uint32_t Space() const { return space ? space : static_cast<std::uint32_t>(id); }
    // The clustered index as the log describes it: the key fields (or the row id), DB_TRX_ID, DB_ROLL_PTR, the rest.
    std::vector<std::uint16_t> IndexFields() const;
};

class RedoTableLog {
public:
    explicit RedoTableLog(std::uint64_t fileSize = 2048 + 512 * 64) : builder(fileSize) {}

    // CREATE TABLE of the table (its SYS_TABLES row with N_COLS, its id and its name).
    void Create(const RedoTableDef& t);
    // One insert: the key field values (or the 6-byte row id) and the other values, in the definition's order. Returns
    // the stream index where its undo-insert record starts.
    std::uint64_t Insert(const RedoTableDef& t, const std::vector<std::string>& keyBytes,
                         const std::vector<RedoLogBuilder::Value>& values);
    // A transaction of its own from here on: its undo log started on an undo page of its own, which the inserts
    // until EndTransaction append to. Returns the transaction's id.
    std::uint64_t BeginTransaction();
    // DROP TABLE as the dictionary logs it: the delete marks of the table's SYS_INDEXES row (its clustered index,
    // indexId), of its SYS_COLUMNS rows and of its SYS_TABLES row, each an undo record with the ordering fields.
    void Drop(const RedoTableDef& t, std::uint64_t indexId);
    // TRUNCATE TABLE: the table's SYS_TABLES row given the new id (and, with newSpace, a new tablespace: the old
    // file deleted and a new one created, as 5.6 does; else the file is kept and MLOG_TRUNCATE logged on it, as 5.7
    // does), then the old id's SYS_COLUMNS and SYS_INDEXES rows delete-marked. Returns the table as it is after.
    RedoTableDef Truncate(const RedoTableDef& t, std::uint64_t newId, std::uint64_t indexId, bool newSpace);
    // Its prepare (with the Xid the binary log gives it) and its commit, as the server writes them.
    void Prepare(std::uint64_t xid);
    void Commit();
    // Back to one undo page per insert, the transaction left as it stands (open, prepared or committed).
    void EndTransaction() { m_nTrxPage = 0; }
    // Filler until the next record starts `before` bytes before the end of ib_logfile0's stream.
    void PlaceBeforeEndOfFirstFile(std::uint64_t before);
    // The log as a group of `files` files.
    void WriteTo(const std::filesystem::path& dir, int files = 2) const { builder.WriteTo(dir, files); }

    RedoLogBuilder builder;

private:
    std::uint64_t m_nUndoNo = 0;
    std::uint32_t m_nUndoPage = 300;
    std::uint64_t m_nTrx = 0x700;
    std::uint16_t m_nHeap = 2;
    std::uint32_t m_nTrxPage = 0;  // the undo page of the transaction in hand (0: none)
};

// The loader for CRecoveryEngine::m_fnLoadTableDefinition: a table of the definitions gets its columns and primary
// key in the engine's current table (then BuildKeyInfo), as the .frm loader gives them; any other has none.
std::function<std::string(const std::string&, const std::string&)> RedoDefLoader(CRecoveryEngine& e,
                                                                                  std::vector<RedoTableDef> defs);

// A new engine for the folder (the application set up as the scan run sets it), the log scanned with the definitions'
// loader. The engine is the application's (CVelquorApp::m_pEngine).
CRecoveryEngine& ScanRedoTables(const std::filesystem::path& folder, const std::vector<RedoTableDef>& defs,
                                MessageTarget* target);

}  // namespace velquor::test

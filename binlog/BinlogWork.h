// The binary-log readers' private working state: open working stores and the definitions of the scan, and the
// caches of the rows decoder. Only binlog/ includes this.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "binlog/BinLogInfo.h"
#include "binlog/BinlogFormat.h"
#include "binlog/BinlogReader.h"
#include "binlog/BinlogValues.h"
#include "binlog/StatementParser.h"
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
    int id = -1;  // the column's identity (BinColumnInfo::m_nColumnId)
    bool operator==(const BinLayoutColumn& o) const {
        return id == o.id && type == o.type && meta == o.meta && charset == o.charset && name == o.name &&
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
    int nextColumnId = 0;  // the identity the next column added to the table takes
    // Gives the columns the identities 0, 1, ...: a definition read whole (a CREATE TABLE, a .frm).
    void NumberColumns() {
        nextColumnId = 0;
        for (auto& c : columns) c.m_nColumnId = nextColumnId++;
    }
};

// Where the definition of a table comes from.
enum class BinDefSource { None, Log, Frm, Dictionary };

// One shape of a table whose definition comes from the data folder (its .frm or the 8.0 dictionary, which hold
// its last shape only): from the change that began it to the next one. The first shape is the table as the logs
// find it; every later one begins with an ALTER TABLE of it, or with a rows event whose Table_map lays the
// columns out otherwise than the rows events before it (a change the logs do not show).
struct BinFolderShape {
    std::vector<binlog::AlterChange> changes;  // what began it; empty for the first shape
    std::string file;                          // where that change stands
    std::uint64_t position = 0;
    int firstRegistration = 0;  // the table's registrations before it
    // Its rows events' columns as their Table_map alone gives them (names from its metadata, else @1, @2, ...),
    // with their row-image layout; empty while no rows event of the shape was met.
    std::vector<tempBinColumnInfo> mapColumns;
};

// The shapes of one table of the data folder, named after the scan by undoing its ALTER TABLEs from the last
// shape backwards.
struct BinShapeWalk {
    std::string database, table;  // as registered
    std::string storePath;
    int registrations = 0;        // what the scan wrote to the store
    BinTableDef last;             // the data folder's definition: the shape after the last change
    std::vector<BinFolderShape> shapes;
};

// One table of the scan: the definition in force at the event being read.
struct BinTableState {
    std::string database, table;  // the names as the log gives them (the store is named after them)
    std::string name;             // as registered: "_" and a number for a table created again
    BinTableDef def;
    BinDefSource source = BinDefSource::None;
    bool dropped = false;
    std::string storePath;  // computed once
    int rowsEvents = 0, statements = 0;
    int registrations = 0;               // written to its store
    // An ALTER TABLE (or a RENAME onto the name) came after its last registration: the table is listed with
    // `def`, the shape in force at the end of the logs, not with the columns of that registration
    bool changedSinceRegistration = false;
    std::vector<BinFolderShape> shapes;  // a data-folder definition's shapes met so far
    bool transactional = true;  // its engine undoes its rows at a rollback (InnoDB; not MyISAM, MEMORY, ...)
};

// The last byte of a statement record in a working store: bit 0 is set when the event's checksum does not
// match, the bits from kFateShift on hold its transaction's fate (binlog::TableEvent::fate).
constexpr std::uint8_t kSuspectFlag = 1;
constexpr int kFateShift = 1;

// A registration whose fate its transaction's end decides: its store, where its flag byte lies there, and whether
// its table's rows go back with a rollback (a MyISAM table keeps them).
struct BinPendingEntry {
    std::string store;
    std::uint64_t flagAt = 0;
    std::uint8_t flags = 0;  // the byte as written (its checksum bit)
    bool transactional = true;
};

// The scan's working state.
struct BinlogWork {
    std::map<std::string, std::unique_ptr<OutputFile>> stores;  // open working stores by path
    std::set<std::string> storeErrors;                          // stores already reported as failing
    // The tables the logs name (key: lower-case database, NUL, lower-case table)
    std::map<std::string, BinTableState> tables;
    std::map<std::string, int> creates;  // CREATE TABLE statements met per key
    std::set<std::string> published;     // tables already shown in the tree (same key, table as registered)
    int unattributedRows = 0;            // rows events no Table_map of their transaction mapped
    int unattributedStatements = 0;      // row-changing statements registered for no table
    std::vector<BinShapeWalk> walks;     // tables whose earlier shapes are named after the scan
    std::map<std::string, std::uint64_t> storeBytes;  // what the scan wrote to each store
    // The open transaction (from its BEGIN or XA START) and its registrations so far; the XA transactions
    // prepared and not yet committed or rolled back, by their xid (XaKey)
    bool inTransaction = false;
    std::vector<BinPendingEntry> openTransaction;
    // Its savepoints: each name (upper case) and how many registrations came before it
    std::vector<std::pair<std::string, std::size_t>> savepoints;
    std::map<std::string, std::vector<BinPendingEntry>> preparedXa;
    // The fates decided: per store, the flag bytes to write over (offset, the byte's fate bits)
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint8_t>>> fates;

    static std::string Key(const std::string& database, const std::string& table);
};

namespace binlog {

// The row-image layouts of a table's rows events, as its registrations recorded them.
struct EventLayouts {
    std::vector<BinLayout> layouts;
    // Where a table's layout changes: path -> event start -> index into layouts (the layout from that event on).
    std::map<std::string, std::map<std::uint64_t, int>> layoutAt;
};

// The rows decoder's caches and the state of the event being decoded.
struct RowsDecoder::Work {
    std::map<std::string, FileFormat> formats;                            // by binary log path
    // path -> event start -> end, of events decoded: where a row recorded inside an event finds that event. At
    // most kKeptSpans per file; past that every second one goes, so that memory stays the same whatever the
    // log's size and an event not kept is found by a short walk from the end of the kept one before it.
    // Each file's spans are a vector of (start, end) in the order of their starts: 16 bytes a span, where a tree
    // node took some 64, so that a log of several files does not hold megabytes of them.
    using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    std::map<std::string, Spans> spans;
    static constexpr std::size_t kKeptSpans = 1u << 16;
    // The kept span that starts last at or before `target`, or null.
    static const std::pair<std::uint64_t, std::uint64_t>* SpanBefore(const Spans& spans, std::uint64_t target);
    // Keeps the span of the event at `start` (every second one dropped first when the file has kKeptSpans).
    static void KeepSpan(Spans& spans, std::uint64_t start, std::uint64_t end);
    std::shared_ptr<const EventLayouts> layouts;                          // of the table being decoded
    std::vector<BinValue> updateBefore;  // the before image of the update row being decoded
    // Row images whose values nothing keeps (a decode for the shown texts alone): their arrays go back here and
    // the next rows decode into them, so that a row costs no new array of values.
    std::vector<std::vector<BinValue>> spareImages;
    // Decoded rows handed back by their reader (GiveBackStatements): the next rows are built in them, their
    // strings and arrays kept, so that a row in steady state costs no new statement.
    std::vector<DecodedStatement> spareStatements;
    // The bytes of the rows event being decoded, kept from one event to the next (rows events of a real log are
    // a few kilobytes each); a larger event reads into a buffer of its own, so that one big event does not stay
    // in memory for the rest of the pass.
    std::vector<std::uint8_t> eventBytes;
    // While a rows event is decoded: its columns' names, and per table column the event column of its name
    // (-1: none), empty when the event's columns are the table's.
    std::vector<std::string> eventNames;
    std::vector<int> toTable;
    // The table's primary-key columns among the event's (RowsDecoder::EventKeyColumns)
    std::vector<int> keyAt;
    // Per event column: 1 when it is a FLOAT, whose statement texts find its row by a range (a literal is a
    // double, which no single-precision value equals)
    std::vector<std::uint8_t> floatAt;
    // While the rows of one event are decoded: the row handlers take the column info once for all of them.
    bool inRowsLoop = false;
    bool rowColumnsReady = false;
};

}  // namespace binlog
}  // namespace velquor

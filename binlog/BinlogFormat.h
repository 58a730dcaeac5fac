// The binary log file format (v4) as the readers of binlog/ read it: the common event header, the format
// description event, Query, Table_map and rows (version 2) events, the packed integers of the rows events, and
// the CRC32 checksum. Everything here reads from bytes already in memory and checks every length against what
// remains; nothing here touches the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteCursor.h"

#include "platform/ByteCursor.h"

namespace velquor {

class ReadOnlyFile;

namespace binlog {

// Event type codes.
enum : std::uint8_t {
    kStartV3 = 1,
    kQuery = 2,
    kStop = 3,
    kRotate = 4,
    kIntvar = 5,
    kLoad = 6,
    kCreateFile = 8,
    kAppendBlock = 9,
    kExecLoad = 10,
    kNewLoad = 12,
    kRand = 13,
    kUserVar = 14,
    kFormatDescription = 15,
    kXid = 16,
    kBeginLoadQuery = 17,
    kExecuteLoadQuery = 18,
    kTableMap = 19,
    kWriteRowsV1 = 23,
    kUpdateRowsV1 = 24,
    kDeleteRowsV1 = 25,
    kRowsQuery = 29,
    kWriteRows = 30,
    kUpdateRows = 31,
    kDeleteRows = 32,
    kGtid = 33,
    kAnonymousGtid = 34,
    kPreviousGtids = 35,
    kXaPrepare = 38,
    kTransactionPayload = 40,
    kMariaGtid = 162,
};

// MySQL column type codes as the rows events use them.
enum : std::uint8_t {
    kTypeDecimal = 0,
    kTypeTiny = 1,
    kTypeShort = 2,
    kTypeLong = 3,
    kTypeFloat = 4,
    kTypeDouble = 5,
    kTypeNull = 6,
    kTypeTimestamp = 7,
    kTypeLongLong = 8,
    kTypeInt24 = 9,
    kTypeDate = 10,
    kTypeTime = 11,
    kTypeDateTime = 12,
    kTypeYear = 13,
    kTypeNewDate = 14,
    kTypeVarchar = 15,
    kTypeBit = 16,
    kTypeTimestamp2 = 17,
    kTypeDateTime2 = 18,
    kTypeTime2 = 19,
    kTypeJson = 245,
    kTypeNewDecimal = 246,
    kTypeEnum = 247,
    kTypeSet = 248,
    kTypeTinyBlob = 249,
    kTypeMediumBlob = 250,
    kTypeLongBlob = 251,
    kTypeBlob = 252,
    kTypeVarString = 253,
    kTypeString = 254,
    kTypeGeometry = 255,
};

constexpr std::uint32_t kHeaderLen = 19;  // the common event header of v4
constexpr std::uint32_t kChecksumLen = 4;

std::uint32_t Crc32(const void* data, std::size_t len, std::uint32_t crc = 0);

// Where the run of zero bytes that ends `n` bytes begins (n when the last byte is not zero).
std::size_t ZeroRunStart(const std::uint8_t* p, std::size_t n);
// Whether an event of a log with checksums was cut by a crash: its checksum is zero and does not match, and the
// zeros reach into its body (a crash leaves the rest of an event it cut, and of the file, as zero bytes). Then
// `zeroFrom` is the event offset where those zeros begin: what lies there was never written.
bool CutByZeros(const std::uint8_t* event, std::size_t size, std::size_t& zeroFrom);


// The bounded cursor of the platform layer, under the name the binary-log code uses.
using ByteCursor = velquor::ByteCursor;

// The common header of one event.
struct EventHeader {
    std::uint64_t pos = 0;  // file offset of its first byte
    std::uint32_t timestamp = 0;
    std::uint8_t type = 0;
    std::uint32_t serverId = 0;
    std::uint32_t size = 0;     // event_size: header, body and checksum
    std::uint32_t nextPos = 0;  // log_pos
    std::uint16_t flags = 0;
};
EventHeader ParseEventHeader(const std::uint8_t* p, std::uint64_t pos);

// What the format description event at the start of a file says about the file.
struct FileFormat {
    bool valid = false;
    std::string error;             // why the file cannot be walked (valid == false)
    std::string serverVersion;     // the full version text, e.g. "5.7.21-log"
    std::string majorMinor;        // "5.7", "8.0", ...
    std::uint16_t binlogVersion = 0;
    std::uint8_t headerLen = kHeaderLen;
    std::vector<std::uint8_t> postHeaderLens;  // index type - 1
    bool checksum = false;         // events end with a 4-byte CRC32
    std::uint32_t fdeTimestamp = 0;
    std::uint64_t firstEvent = 0;  // offset of the event after the format description event

    std::uint32_t ChecksumLen() const { return checksum ? kChecksumLen : 0; }
    // Post-header length of an event type; `fallback` when the format description does not give it.
    std::uint8_t PostHeaderLen(std::uint8_t type, std::uint8_t fallback) const {
        return type >= 1 && type <= postHeaderLens.size() ? postHeaderLens[type - 1] : fallback;
    }
    // An event type this server version knows (its format description lists a post-header length for it).
    bool KnowsType(std::uint8_t type) const { return type >= 1 && type <= postHeaderLens.size(); }
};

// Reads the magic number and the format description event at the start of an open file.
FileFormat ReadFileFormat(ReadOnlyFile& file);
// The format description of a file, from its first bytes (for tests and the builder check).
FileFormat ParseFileFormat(const std::uint8_t* data, std::size_t size);

// "5.7.21-log" -> "5.7"; "8.0.13-debug" -> "8.0"; "10.6.28-MariaDB" -> "10.6".
std::string MajorMinor(std::string_view version);

// A Query event's body (after the common header, checksum taken off).
struct QueryEvent {
    std::uint32_t threadId = 0;
    std::uint32_t execTime = 0;
    std::uint16_t errorCode = 0;
    std::string database;
    std::size_t queryOffset = 0;  // offset of the statement text in the event (from its first byte)
    std::string_view query;       // the statement text, bytes as logged: a view into the event, not a copy
};
// `out.query` views the event's bytes: it stays valid while they do.
bool ParseQueryEvent(const std::uint8_t* event, std::size_t eventLenWithoutChecksum, std::uint8_t postHeaderLen,
                     QueryEvent& out, std::string& error);

// A Table_map event.
struct TableMap {
    std::uint64_t tableId = 0;
    std::uint16_t flags = 0;
    std::string database;
    std::string table;
    std::vector<std::uint8_t> types;  // as logged (ENUM, SET and CHAR columns appear as STRING)
    std::vector<std::uint16_t> meta;  // per column, combined as MySQL combines it
    std::vector<bool> nullable;
    // Optional metadata (MySQL 8.0 binlog_row_metadata); empty when absent.
    std::vector<int> isUnsigned;                  // per column: -1 not said, 0 signed, 1 unsigned
    std::vector<int> collations;                  // per column: 0 not said, else the collation id
    std::vector<std::string> columnNames;         // all or nothing
    std::vector<std::vector<std::string>> enumSetValues;  // per column (empty for others)
};
bool ParseTableMap(const std::uint8_t* event, std::size_t eventLenWithoutChecksum, std::uint8_t postHeaderLen,
                   TableMap& out, std::string& error);

// The real type and metadata of a column: ENUM, SET and CHAR come as STRING with the real type in the
// metadata; the length of a CHAR may carry two more bits there.
void RealType(std::uint8_t type, std::uint16_t meta, std::uint8_t& realType, std::uint16_t& realMeta);

// The header of a rows event (version 2, or version 1 when postHeaderLen has no extra-data field) up to its
// first row image.
struct RowsEvent {
    std::uint8_t type = 0;
    std::uint64_t tableId = 0;
    std::uint16_t flags = 0;
    std::uint64_t columnCount = 0;
    std::vector<std::uint8_t> present;       // columns-present bitmap (before image for UPDATE)
    std::vector<std::uint8_t> presentAfter;  // UPDATE: after image
    std::size_t rowsOffset = 0;              // offset of the first row image in the event
    std::size_t rowsEnd = 0;                 // offset where the row images end (checksum excluded)
};
bool ParseRowsEventHeader(const std::uint8_t* event, std::size_t eventLenWithoutChecksum, std::uint8_t postHeaderLen,
                          RowsEvent& out, std::string& error);
// The table id of a rows event without reading further (6 bytes, 4 in the oldest layout).
bool RowsEventTableId(const std::uint8_t* event, std::size_t len, std::uint8_t postHeaderLen, std::uint64_t& id);

inline bool IsRowsV2(std::uint8_t type) { return type == kWriteRows || type == kUpdateRows || type == kDeleteRows; }
inline bool IsRowsV1(std::uint8_t type) {
    return type == kWriteRowsV1 || type == kUpdateRowsV1 || type == kDeleteRowsV1;
}
inline bool BitSet(const std::vector<std::uint8_t>& bits, std::size_t i) {
    return i / 8 < bits.size() && (bits[i / 8] >> (i % 8)) & 1;
}
std::size_t CountBits(const std::vector<std::uint8_t>& bits, std::size_t n);

// The character set of a collation id ("latin1", "utf8mb4", "binary", ...), "" when unknown.
std::string CharsetOfCollation(int collationId);

// The name of an event type, for log lines.
std::string EventTypeName(std::uint8_t type);
// The MySQL type name of a column type code from the rows events (for tables without a definition).
std::string TypeNameOf(std::uint8_t realType, std::uint16_t realMeta);

// MySQL's file-name encoding of a name: letters, digits and '_' stay, every other character becomes "@" and
// its code point in four hexadecimal digits (characters beyond the BMP as their two UTF-16 halves; bytes that are
// not UTF-8 as @00XX). The result never holds '/', '.', or '\0'.
std::string EncodeFileName(std::string_view utf8Name);

}  // namespace binlog
}  // namespace velquor

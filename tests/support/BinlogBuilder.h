// Builds binary logs (v4) byte by byte, with or without CRC32 checksums, for the binary-log tests: the format
// description event, Query (with its status variables), Table_map, rows events version 2, Xid, Rotate, Intvar
// and any other event from its body. Every event gets its header (time stamp, type, server id, event_size,
// next position, flags) and, when checksums are on, its CRC32.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velquor {
struct BinLogInfo;
}

namespace velquor::test {

// Little-endian and big-endian integers, packed integers and the pieces of event bodies.
struct Bytes {
    std::string b;
    Bytes& U8(unsigned v);
    Bytes& Le(std::uint64_t v, int n);
    Bytes& Be(std::uint64_t v, int n);
    Bytes& Packed(std::uint64_t v);  // the packed integer of the rows events
    Bytes& Raw(const std::string& s);
    Bytes& Str(const std::string& s, int lengthBytes);  // a length (little-endian) then the bytes
    Bytes& Bits(const std::vector<bool>& bits);         // a bitmap, bit 0 the lowest bit of the first byte
    operator const std::string&() const { return b; }
};

// The status variables of a Query event, in the order the caller adds them.
struct StatusVars {
    std::string b;
    StatusVars& Flags2(std::uint32_t v);
    StatusVars& SqlMode(std::uint64_t v);
    StatusVars& Catalog(const std::string& name);  // the "NZ" form (code 6)
    StatusVars& AutoIncrement(std::uint16_t increment, std::uint16_t offset);
    StatusVars& Charset(std::uint16_t client, std::uint16_t connection, std::uint16_t server);
    StatusVars& TimeZone(const std::string& zone);
    StatusVars& UpdatedDbNames(const std::vector<std::string>& names);
    StatusVars& Microseconds(std::uint32_t us);
    StatusVars& DdlLoggedWithXid(std::uint64_t xid);
    StatusVars& DefaultCollationForUtf8mb4(std::uint16_t id);
    StatusVars& SqlRequirePrimaryKey(std::uint8_t v);
    StatusVars& DefaultTableEncryption(std::uint8_t v);
    StatusVars& Raw(const std::string& bytes);
};

class BinlogBuilder {
public:
    explicit BinlogBuilder(bool checksum = true) : m_checksum(checksum) {}

    std::uint32_t serverId = 1;

    // The magic number and the format description event. The default post-header lengths are MySQL 5.7's.
    std::uint64_t FormatDescription(std::uint32_t ts, const std::string& serverVersion = "5.7.30-log",
                                    std::uint32_t createTs = 0, std::vector<std::uint8_t> postHeaderLens = {},
                                    std::uint16_t flags = 0);
    std::uint64_t Query(std::uint32_t ts, std::uint32_t threadId, std::uint32_t execTime, const StatusVars& vars,
                        const std::string& database, const std::string& sql, std::uint16_t flags = 0,
                        std::uint16_t errorCode = 0);
    // meta: the metadata block as it is logged.
    std::uint64_t TableMap(std::uint32_t ts, std::uint64_t tableId, const std::string& database,
                           const std::string& table, const std::vector<std::uint8_t>& types, const std::string& meta,
                           const std::vector<bool>& nullable, const std::string& optionalMeta = {},
                           std::uint16_t mapFlags = 1, std::uint16_t flags = 0);
    // type 30, 31 or 32; rows: the row images as they are logged; extra: the extra data after its length field.
    std::uint64_t Rows(std::uint32_t ts, std::uint8_t type, std::uint64_t tableId, std::uint64_t columns,
                       const std::vector<bool>& present, const std::vector<bool>& presentAfter,
                       const std::string& rows, std::uint16_t rowsFlags = 1, const std::string& extra = {},
                       std::uint16_t flags = 0);
    std::uint64_t Xid(std::uint32_t ts, std::uint64_t xid, std::uint16_t flags = 0);
    std::uint64_t Rotate(std::uint32_t ts, std::uint64_t position, const std::string& nextFile,
                         std::uint16_t flags = 0);
    std::uint64_t Intvar(std::uint32_t ts, std::uint8_t kind, std::uint64_t value, std::uint16_t flags = 0);
    // Any event from its body (the bytes after the common header, checksum not included).
    std::uint64_t Event(std::uint32_t ts, std::uint8_t type, const std::string& body, std::uint16_t flags = 0);

    const std::string& Data() const { return m_data; }
    std::size_t Size() const { return m_data.size(); }
    void WriteTo(const std::filesystem::path& path) const;

private:
    std::uint64_t Append(std::uint32_t ts, std::uint8_t type, const std::string& body, std::uint16_t flags,
                         bool checksum);
    bool m_checksum;
    std::string m_data;
};

// MySQL 5.7's post-header lengths (event types 1 to 38), as its format description events list them.
std::vector<std::uint8_t> PostHeaderLens57();
std::uint32_t BuilderCrc32(const std::string& bytes);

// The record of test.t1 (id SERIAL, a DATETIME(3)) as its definition gives it: the table of the real
// statement-format logs of fractional seconds rounded, which do not create it.
void DefineTemporalRoundTable(BinLogInfo& t);

}  // namespace velquor::test

/*
 * Puts together MySQL binary log files in memory, event by event, for tests to read back. Bytes
 * and StatusVars are chained writers that grow their own string b, and the event methods of
 * BinlogBuilder lay out a body and pass it to Append, which adds header, positions and checksum.
 * Everything collects in m_data, so the order of calls is the order in the file, and each event's
 * position follows from what was appended before it. WriteTo then stores the result.
 */
#include "BinlogBuilder.h"

#include "binlog/BinLogInfo.h"

#include <fstream>

namespace velquor::test {

// The common reflected CRC-32, as zlib computes it: start with all ones, invert at the end.
// "123456789" gives 0xCBF43926.
std::uint32_t BuilderCrc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // Read as unsigned: a negative char would be sign-extended and change the upper 24 bits of crc
    // too.
    for (unsigned char ch : bytes) {
        crc ^= ch;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

Bytes& Bytes::U8(unsigned v) {
    b += static_cast<char>(v & 0xFF);
    return *this;
}
// Low byte first, so Le(0x0102, 2) appends 02 01. Bytes of v above n are dropped, and n may be 8
// at most because a shift by 64 bits is undefined.
Bytes& Bytes::Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
}
Bytes& Bytes::Be(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
}
// MySQL's length-encoded integer: below 251 the byte is the value itself, otherwise a marker tells
// the width. 250 becomes FA, 300 becomes FC 2C 01.
Bytes& Bytes::Packed(std::uint64_t v) {
    if (v < 251) return U8(static_cast<unsigned>(v));
    if (v < 65536) return U8(252).Le(v, 2);
    if (v < 16777216) return U8(253).Le(v, 3);
    return U8(254).Le(v, 8);
}
Bytes& Bytes::Raw(const std::string& s) {
    b += s;
    return *this;
}
// The size must fit into lengthBytes, since Le keeps only the low bytes while Raw appends the
// whole text.
Bytes& Bytes::Str(const std::string& s, int lengthBytes) { return Le(s.size(), lengthBytes).Raw(s); }
// Bit i goes to byte i / 8, lowest bit first: {true, false, true} gives 05, and ten bits take two
// bytes with the unused ones zero.
Bytes& Bytes::Bits(const std::vector<bool>& bits) {
    std::string out((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
    return Raw(out);
}

static void Put(std::string& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Like the other named writers here, puts a code byte before its value. The code is appended as a
// char, because the string literal "\0" would add nothing.
StatusVars& StatusVars::Flags2(std::uint32_t v) {
    b += '\0';
    Put(b, v, 4);
    return *this;
}
StatusVars& StatusVars::SqlMode(std::uint64_t v) {
    b += '\1';
    Put(b, v, 8);
    return *this;
}
// One length byte and no closing zero, so the name can have at most 255 bytes.
StatusVars& StatusVars::Catalog(const std::string& name) {
    b += '\6';
    Put(b, name.size(), 1);
    b += name;
    return *this;
}
StatusVars& StatusVars::AutoIncrement(std::uint16_t inc, std::uint16_t off) {
    b += '\3';
    Put(b, inc, 2);
    Put(b, off, 2);
    return *this;
}
StatusVars& StatusVars::Charset(std::uint16_t client, std::uint16_t conn, std::uint16_t server) {
    b += '\4';
    Put(b, client, 2);
    Put(b, conn, 2);
    Put(b, server, 2);
    return *this;
}
StatusVars& StatusVars::TimeZone(const std::string& zone) {
    b += '\5';
    Put(b, zone.size(), 1);
    b += zone;
    return *this;
}
// A count byte, then names that each end with a zero in place of a length; a reader finds the end
// only by counting zeros.
StatusVars& StatusVars::UpdatedDbNames(const std::vector<std::string>& names) {
    b += '\x0c';
    Put(b, names.size(), 1);
    for (const auto& n : names) {
        b += n;
        b += '\0';
    }
    return *this;
}
// Three bytes are enough, as 999999 is below 2^24.
StatusVars& StatusVars::Microseconds(std::uint32_t us) {
    b += '\x0d';
    Put(b, us, 3);
    return *this;
}
StatusVars& StatusVars::DdlLoggedWithXid(std::uint64_t xid) {
    b += '\x11';
    Put(b, xid, 8);
    return *this;
}
StatusVars& StatusVars::DefaultCollationForUtf8mb4(std::uint16_t id) {
    b += '\x12';
    Put(b, id, 2);
    return *this;
}
StatusVars& StatusVars::SqlRequirePrimaryKey(std::uint8_t v) {
    b += '\x13';
    Put(b, v, 1);
    return *this;
}
StatusVars& StatusVars::DefaultTableEncryption(std::uint8_t v) {
    b += '\x14';
    Put(b, v, 1);
    return *this;
}
// Adds neither code nor length, so a test can append variables that have no writer here, or
// malformed ones.
StatusVars& StatusVars::Raw(const std::string& bytes) {
    b += bytes;
    return *this;
}

std::vector<std::uint8_t> PostHeaderLens57() {
    return {0x38, 0x0d, 0x00, 0x08, 0x00, 0x12, 0x00, 0x04, 0x04, 0x04, 0x04, 0x12, 0x00,
            0x00, 0x5f, 0x00, 0x04, 0x1a, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x08, 0x02,
            0x00, 0x00, 0x00, 0x0a, 0x0a, 0x0a, 0x2a, 0x2a, 0x00, 0x12, 0x34, 0x00};
}

// Returns the offset at which the event starts, so a test can refer to it later.
std::uint64_t BinlogBuilder::Append(std::uint32_t ts, std::uint8_t type, const std::string& body,
                                    std::uint16_t flags, bool checksum) {
    // The four magic bytes go in with the first event, which therefore starts at offset 4.
    if (m_data.empty()) m_data = std::string("\xFE" "bin", 4);
    std::uint64_t pos = m_data.size();
    // 19 is the header written below: 4 + 1 + 4 + 4 + 4 + 2. An Xid with checksum has 19 + 8 + 4 =
    // 31 bytes.
    std::uint32_t size = static_cast<std::uint32_t>(19 + body.size() + (checksum ? 4 : 0));
    std::string ev;
    Put(ev, ts, 4);
    ev += static_cast<char>(type);
    Put(ev, serverId, 4);
    Put(ev, size, 4);
    // The header names the end of the event, not its start: 31 bytes at offset 4 give 35.
    Put(ev, pos + size, 4);
    Put(ev, flags, 2);
    ev += body;
    // Taken over header and body before the four bytes are added; size and end position already
    // count them.
    if (checksum) Put(ev, BuilderCrc32(ev), 4);
    m_data += ev;
    return pos;
}

std::uint64_t BinlogBuilder::FormatDescription(std::uint32_t ts, const std::string& version, std::uint32_t createTs,
                                               std::vector<std::uint8_t> lens, std::uint16_t flags) {
    // An empty list means the default table, so a test passes its own only to differ from it.
    if (lens.empty()) lens = PostHeaderLens57();
    std::string body;
    Put(body, 4, 2);
    std::string v = version.substr(0, 50);
    // The version always fills 50 bytes, cut or padded with zeros, so the fields after it keep
    // their offsets.
    v.resize(50, '\0');
    body += v;
    Put(body, createTs, 4);
    // Has to match the header length that Append writes.
    body += static_cast<char>(19);
    body.append(lens.begin(), lens.end());
    // The algorithm byte; the format description itself always carries a checksum
    body += static_cast<char>(m_checksum ? 1 : 0);
    return Append(ts, 15, body, flags, true);
}

std::uint64_t BinlogBuilder::Query(std::uint32_t ts, std::uint32_t threadId, std::uint32_t execTime,
                                   const StatusVars& vars, const std::string& db, const std::string& sql,
                                   std::uint16_t flags, std::uint16_t errorCode) {
    std::string body;
    Put(body, threadId, 4);
    Put(body, execTime, 4);
    Put(body, db.size(), 1);
    Put(body, errorCode, 2);
    // The lengths of the status variables and the database stand ahead of both texts. The SQL has
    // none and runs to the end of the body.
    Put(body, vars.b.size(), 2);
    body += vars.b;
    body += db;
    body += '\0';
    body += sql;
    return Append(ts, 2, body, flags, m_checksum);
}

std::uint64_t BinlogBuilder::TableMap(std::uint32_t ts, std::uint64_t tableId, const std::string& db,
                                      const std::string& table, const std::vector<std::uint8_t>& types,
                                      const std::string& meta, const std::vector<bool>& nullable,
                                      const std::string& optionalMeta, std::uint16_t mapFlags, std::uint16_t flags) {
    Bytes body;
    body.Le(tableId, 6).Le(mapFlags, 2);
    // The length byte leaves out the closing zero, which is written as well.
    body.U8(static_cast<unsigned>(db.size())).Raw(db).U8(0);
    body.U8(static_cast<unsigned>(table.size())).Raw(table).U8(0);
    body.Packed(types.size()).Raw(std::string(types.begin(), types.end()));
    body.Packed(meta.size()).Raw(meta);
    // No bit count is written, so nullable needs one entry for each type; a reader sizes the
    // bitmap by the column count.
    body.Bits(nullable).Raw(optionalMeta);
    return Append(ts, 19, body.b, flags, m_checksum);
}

std::uint64_t BinlogBuilder::Rows(std::uint32_t ts, std::uint8_t type, std::uint64_t tableId, std::uint64_t columns,
                                  const std::vector<bool>& present, const std::vector<bool>& presentAfter,
                                  const std::string& rows, std::uint16_t rowsFlags, const std::string& extra,
                                  std::uint16_t flags) {
    // The server sets the unused bits of the last byte of a columns-present bitmap
    auto padded = [](std::vector<bool> bits) {
        while (bits.size() % 8) bits.push_back(true);
        // Three columns with the middle one absent give 101 plus five ones, the byte 0xFD.
        return bits;
    };
    Bytes body;
    // The extra length counts its own two bytes, so without extra data it is 2.
    body.Le(tableId, 6).Le(rowsFlags, 2).Le(extra.size() + 2, 2).Raw(extra);
    body.Packed(columns).Bits(padded(present));
    // Type 31 is the update event, with one bitmap for the row before and one for the row after;
    // for other types presentAfter is ignored.
    if (type == 31) body.Bits(padded(presentAfter));
    body.Raw(rows);
    return Append(ts, type, body.b, flags, m_checksum);
}

std::uint64_t BinlogBuilder::Xid(std::uint32_t ts, std::uint64_t xid, std::uint16_t flags) {
    std::string body;
    Put(body, xid, 8);
    return Append(ts, 16, body, flags, m_checksum);
}

std::uint64_t BinlogBuilder::Rotate(std::uint32_t ts, std::uint64_t position, const std::string& next,
                                    std::uint16_t flags) {
    std::string body;
    Put(body, position, 8);
    // The next file's name has neither length nor closing zero; it ends where the body ends.
    body += next;
    return Append(ts, 4, body, flags, m_checksum);
}

std::uint64_t BinlogBuilder::Intvar(std::uint32_t ts, std::uint8_t kind, std::uint64_t value, std::uint16_t flags) {
    std::string body(1, static_cast<char>(kind));
    Put(body, value, 8);
    return Append(ts, 5, body, flags, m_checksum);
}

// Takes type and body as given, for events without a method of their own and for bodies that break
// the format.
std::uint64_t BinlogBuilder::Event(std::uint32_t ts, std::uint8_t type, const std::string& body, std::uint16_t flags) {
    return Append(ts, type, body, flags, m_checksum);
}

void BinlogBuilder::WriteTo(const std::filesystem::path& path) const {
    // Binary mode keeps newline bytes as they are on platforms that translate them, and an
    // existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(m_data.data(), static_cast<std::streamsize>(m_data.size()));
}

// Expects a table without columns, since the types below are set through indexes 0 and 1.
void DefineTemporalRoundTable(BinLogInfo& t) {
    t.m_strDatabase = "test";
    t.m_strTable = "t1";
    t.m_strFormat = "STATEMENT";
    for (const char* c : {"id", "a"}) {
        t.AppendColumn();
        t.m_pLastColumn->m_strName = c;
        // Stores the pointer of the column just appended, so list and array share the same objects
        // and the settings below reach both.
        t.m_arrColumns.push_back(t.m_pLastColumn);
    }
    t.m_arrColumns[0]->m_strType = "bigint";
    t.m_arrColumns[0]->m_strAttr = "unsigned";
    t.m_arrColumns[0]->m_bAutoIncrement = 1;
    t.m_arrColumns[1]->m_strType = "datetime";
    t.m_arrColumns[1]->m_nLength = 3;
}

}  // namespace velquor::test

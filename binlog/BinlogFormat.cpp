/*
 * Takes the raw bytes of a version 4 MySQL binary log apart into structs. The format description
 * comes first: it says whether events carry checksums, where the first event lies and how long
 * each event type's post-header is, and that length is the phl the event parsers take. A Table_map
 * event then gives the column types and metadata that rows events are read by. The event parsers
 * hold no state between calls and report damage by returning false with a text in err. Their len
 * must leave out a trailing checksum, because query text, optional metadata and rows all run up to
 * it.
 */
#include "binlog/BinlogFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/Crc32.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace velquor::binlog {

std::uint32_t Crc32(const void* data, std::size_t len, std::uint32_t crc) {
    // The server's own CRC-32 (the same polynomial and conditioning), folding 64 bytes a step where it can
    return velquor::Crc32(data, len, crc);
}


// Reads the fixed 19 bytes without a length check, so the caller must have that many at p. The pos
// is the caller's own file offset and is just stored; nextPos is what the event itself claims.
EventHeader ParseEventHeader(const std::uint8_t* p, std::uint64_t pos) {
    EventHeader h;
    h.pos = pos;
    h.timestamp = static_cast<std::uint32_t>(LoadLE(p, 4));
    h.type = p[4];
    h.serverId = static_cast<std::uint32_t>(LoadLE(p + 5, 4));
    h.size = static_cast<std::uint32_t>(LoadLE(p + 9, 4));
    h.nextPos = static_cast<std::uint32_t>(LoadLE(p + 13, 4));
    h.flags = static_cast<std::uint16_t>(LoadLE(p + 17, 2));
    return h;
}

// Cuts a version text before its second dot or its first character that is neither digit nor dot:
// "5.6.4-m7" gives "5.6", and a text that starts with a letter gives "".
std::string MajorMinor(std::string_view v) {
    std::size_t i = 0, dots = 0;
    while (i < v.size() && (std::isdigit(static_cast<unsigned char>(v[i])) || v[i] == '.')) {
        if (v[i] == '.' && ++dots == 2) break;
        ++i;
    }
    return std::string(v.substr(0, i));
}

// The version numbers of a version text ("5.6.4-m7" -> 5, 6, 4).
static std::array<int, 3> VersionNumbers(std::string_view v) {
    // Parts the text does not have stay 0, so "8.0" compares as 8, 0, 0.
    std::array<int, 3> n {0, 0, 0};
    std::size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        int x = 0;
        bool any = false;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) {
            x = x * 10 + (v[i] - '0');
            // The cap keeps a long run of digits from overflowing the int: x never passes 1000009
            // before it is cut back.
            if (x > 100000) x = 100000;
            ++i;
            any = true;
        }
        if (!any) break;
        n[static_cast<std::size_t>(k)] = x;
        if (i >= v.size() || v[i] != '.') break;
        ++i;
    }
    return n;
}

// Fills the format step by step and sets valid only at the very end; on each earlier return, error
// says why, and fields read up to then may already be filled.
FileFormat ParseFileFormat(const std::uint8_t* data, std::size_t size) {
    FileFormat f;
    if (size < 4 || std::memcmp(data, "\xFE" "bin", 4) != 0) {
        f.error = "it does not start with the binary log magic number";
        return f;
    }
    if (size < 4 + kHeaderLen) {
        f.error = "it ends before its first event";
        return f;
    }
    // The first event follows the 4 magic bytes, hence position 4.
    EventHeader h = ParseEventHeader(data + 4, 4);
    if (h.type != kFormatDescription) {
        f.error = h.type == kStartV3 ? "it is written in a binary log format older than version 4, which is not read"
                                     : Format("its first event is of type %u, not a format description", h.type);
        return f;
    }
    // These 57 bytes stand before the list of post-header lengths; the last of them, body[56], is
    // the event header length.
    constexpr std::size_t kFixed = 2 + 50 + 4 + 1;  // binlog version, server version, create time, header length
    // This one test bounds all the reads of body below and keeps bodyLen from wrapping below zero.
    if (h.size < kHeaderLen + kFixed || h.size > size - 4) {
        f.error = Format("its format description event claims %u bytes of the %zu the file has", h.size, size - 4);
        return f;
    }
    const std::uint8_t* body = data + 4 + kHeaderLen;
    std::size_t bodyLen = h.size - kHeaderLen;
    f.fdeTimestamp = h.timestamp;
    f.binlogVersion = static_cast<std::uint16_t>(LoadLE(body, 2));
    const char* ver = reinterpret_cast<const char*>(body + 2);
    // The field is 50 bytes padded with zeros; strnlen stops at its end even when damage has left
    // no zero in it.
    f.serverVersion.assign(ver, strnlen(ver, 50));
    f.majorMinor = MajorMinor(f.serverVersion);
    f.headerLen = body[56];
    if (f.binlogVersion != 4) {
        f.error = Format("it is a binary log of format version %u, not 4", f.binlogVersion);
        return f;
    }
    if (f.headerLen < kHeaderLen) {
        f.error = Format("its format description gives an event header of %u bytes", f.headerLen);
        return f;
    }
    // Servers from 5.6.1 on end the format description with the checksum algorithm (1 byte) and a checksum.
    auto vn = VersionNumbers(f.serverVersion);
    // True for 5.6.1, 5.7.0 and 8.0.11, false for 5.6.0 and 5.5.60. The third number counts only
    // within 5.6.
    bool hasAlg = vn[0] > 5 || (vn[0] == 5 && (vn[1] > 6 || (vn[1] == 6 && vn[2] >= 1)));
    std::size_t lensEnd = bodyLen;
    // The 5 is the algorithm byte plus the 4 checksum bytes. They are cut off whatever the
    // algorithm says, otherwise they would be taken for post-header lengths of further event
    // types.
    if (hasAlg && bodyLen >= kFixed + 5) {
        std::uint8_t alg = body[bodyLen - 5];
        f.checksum = alg == 1;
        lensEnd = bodyLen - 5;
    }
    // One byte per event type, beginning with type 1, so the length for type t is at index t - 1.
    f.postHeaderLens.assign(body + kFixed, body + lensEnd);
    f.firstEvent = 4 + static_cast<std::uint64_t>(h.size);
    f.valid = true;
    return f;
}

// Reads in two steps: the magic and the first event header, then the rest of that event as its
// size field tells. The checks and error texts are left to ParseFileFormat, which also gets
// whatever a short file yields.
FileFormat ReadFileFormat(ReadOnlyFile& file) {
    std::uint8_t head[4 + kHeaderLen];
    file.Seek(0);
    std::size_t got = file.Read(head, sizeof head);
    std::vector<std::uint8_t> buf(head, head + got);
    if (got == sizeof head && std::memcmp(head, "\xFE" "bin", 4) == 0) {
        // The event size is at offset 9 of the header, which itself starts after the 4 magic
        // bytes.
        std::uint32_t size = static_cast<std::uint32_t>(LoadLE(head + 4 + 9, 4));
        // A format description event is about a hundred bytes; a bigger claim is damage.
        if (size > sizeof head - 4 && size <= 65536) {
            // With a size of 120 the buffer becomes 124 bytes; 23 are there already and 101 are
            // read behind them.
            buf.resize(4 + size);
            got += file.Read(buf.data() + sizeof head, 4 + size - sizeof head);
            // Shrinks to what was really read, so that a file cut short fails the size check
            // instead of being parsed with zeros at its end.
            buf.resize(got);
        }
    }
    return ParseFileFormat(buf.data(), buf.size());
}

// Splits a Query event into its post-header, status variables, database name and statement.
// q.query is a view into ev, so ev must outlive it; queryOffset counts from the start of the
// event. On false, q may be partly filled.
bool ParseQueryEvent(const std::uint8_t* ev, std::size_t len, std::uint8_t phl, QueryEvent& q, std::string& err) {
    ByteCursor c {ev, len, kHeaderLen};
    std::uint64_t v = 0, dbLen = 0, svLen = 0;
    if (phl < 11 || !c.Has(phl)) {
        err = "its header is cut short";
        return false;
    }
    // The results of these reads need no check: Has(phl) has shown that the whole post-header is
    // there.
    c.Uint(4, v);
    q.threadId = static_cast<std::uint32_t>(v);
    c.Uint(4, v);
    q.execTime = static_cast<std::uint32_t>(v);
    c.Uint(1, dbLen);
    c.Uint(2, v);
    q.errorCode = static_cast<std::uint16_t>(v);
    // The 11-byte post-header of older logs has no length for status variables; svLen then stays 0
    // and nothing is skipped.
    if (phl >= 13) c.Uint(2, svLen);
    // Goes to the end of the post-header by its stated length, so that fields a longer one adds
    // are passed over.
    c.pos = kHeaderLen + phl;
    if (!c.Skip(svLen)) {
        err = Format("its status variables claim %llu bytes, more than it holds", static_cast<unsigned long long>(svLen));
        return false;
    }
    // The length does not count the zero byte that ends the name; Skip(1) steps over it.
    if (!c.Bytes(dbLen, q.database) || !c.Skip(1)) {
        err = "its database name runs past its end";
        return false;
    }
    q.queryOffset = c.pos;
    q.query = std::string_view(reinterpret_cast<const char*>(ev) + c.pos, c.Left());
    return true;
}

// Undoes the packing of CHAR, ENUM and SET, which all appear as kTypeString with the real type in
// the high byte of meta. An ENUM with meta 0xF701 gives type 0xF7 and meta 1. Other types, and a
// meta below 256 that has no type byte, pass unchanged.
void RealType(std::uint8_t type, std::uint16_t meta, std::uint8_t& realType, std::uint16_t& realMeta) {
    realType = type;
    realMeta = meta;
    if (type == kTypeString && meta >= 256) {
        std::uint8_t b0 = static_cast<std::uint8_t>(meta >> 8), b1 = static_cast<std::uint8_t>(meta & 0xFF);
        // In a plain type byte both of these bits are set, so a cleared one means that length bits
        // are stored there. For 0xCEFC, b0 is 0xCE with both bits clear: they give 0x300, with b1
        // 0xFC that is 0x3FC or 1020 bytes, and the type becomes 0xFE.
        if ((b0 & 0x30) != 0x30) {
            // CHAR longer than 255 bytes: two bits of the length are kept, inverted, in the type byte
            realMeta = static_cast<std::uint16_t>(b1 | (((b0 & 0x30) ^ 0x30) << 4));
            realType = static_cast<std::uint8_t>(b0 | 0x30);
        } else {
            realType = b0;
            realMeta = b1;
        }
    }
}

// The types that own a bit in the signedness field of a Table_map event. The bits are counted over
// these columns alone, so one type too many or too few would shift the sign of every numeric
// column after it.
static bool IsNumeric(std::uint8_t t) {
    switch (t) {
    case kTypeTiny: case kTypeShort: case kTypeInt24: case kTypeLong: case kTypeLongLong:
    case kTypeNewDecimal: case kTypeFloat: case kTypeDouble:
        return true;
    default:
        return false;
    }
}

// The types that the collation fields count. It must be given the type from RealType, or ENUM and
// SET columns would be counted as CHAR and shift the collations of later columns.
static bool IsCharacter(std::uint8_t realType) {
    switch (realType) {
    case kTypeString: case kTypeVarString: case kTypeVarchar: case kTypeBlob:
    case kTypeTinyBlob: case kTypeMediumBlob: case kTypeLongBlob:
        return true;
    default:
        return false;
    }
}

// Reads the names, column types, per-column metadata and null bitmap, all of which must be whole,
// and then the optional metadata, which may be missing or damaged without failing the event.
bool ParseTableMap(const std::uint8_t* ev, std::size_t len, std::uint8_t phl, TableMap& m, std::string& err) {
    ByteCursor c {ev, len, kHeaderLen};
    std::uint64_t v = 0;
    // A post-header of 6 bytes is the old form with a 4-byte table id; the later one has 6 bytes
    // of id and 2 of flags.
    int idLen = phl == 6 ? 4 : 6;
    if (!c.Uint(idLen, m.tableId) || !c.Uint(2, v)) {
        err = "its header is cut short";
        return false;
    }
    m.flags = static_cast<std::uint16_t>(v);
    c.pos = kHeaderLen + (phl >= 6 ? phl : 8);
    std::uint64_t dl = 0, tl = 0, n = 0, metaLen = 0;
    if (!c.Uint(1, dl) || !c.Bytes(dl, m.database) || !c.Skip(1) || !c.Uint(1, tl) || !c.Bytes(tl, m.table) ||
        !c.Skip(1)) {
        err = "its database or table name runs past its end";
        return false;
    }
    // The limit of 4096 is MySQL's own for columns in a table; it also keeps a damaged count from
    // sizing the vectors below.
    if (!c.Packed(n) || n == 0 || n > 4096 || !c.Has(n)) {
        err = "its column count or column types are damaged";
        return false;
    }
    m.types.assign(ev + c.pos, ev + c.pos + n);
    c.pos += n;
    if (!c.Packed(metaLen) || !c.Has(metaLen)) {
        err = "its column metadata runs past its end";
        return false;
    }
    // The metadata gets a cursor of its own, so a wrong entry cannot read on into the null bitmap,
    // and c lands on the bitmap however much of the metadata is used.
    ByteCursor mc {ev + c.pos, static_cast<std::size_t>(metaLen), 0};
    c.pos += metaLen;
    m.meta.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t t = m.types[i];
        std::uint64_t a = 0, b = 0;
        bool ok = true;
        // The metadata has no separators: each type takes 1, 2 or no bytes, and a wrong width here
        // would misread all columns after it.
        switch (t) {
        case kTypeTinyBlob: case kTypeBlob: case kTypeMediumBlob: case kTypeLongBlob:
        case kTypeDouble: case kTypeFloat: case kTypeGeometry: case kTypeJson:
        case kTypeTime2: case kTypeDateTime2: case kTypeTimestamp2:
            ok = mc.Uint(1, a);
            m.meta[i] = static_cast<std::uint16_t>(a);
            break;
        case kTypeBit: case kTypeVarchar:
            ok = mc.Uint(2, a);  // little-endian: BIT gives bits mod 8, then bytes
            m.meta[i] = static_cast<std::uint16_t>(a);
            break;
        case kTypeNewDecimal: case kTypeSet: case kTypeEnum: case kTypeString:
            ok = mc.Uint(1, a) && mc.Uint(1, b);  // precision then scale; real type then length
            // The first byte goes high: DECIMAL(10,2) gives 0x0A02, and for a string the real type
            // lands where RealType looks for it.
            m.meta[i] = static_cast<std::uint16_t>((a << 8) | b);
            break;
        default:
            break;
        }
        if (!ok) {
            err = "its column metadata is shorter than its column types need";
            return false;
        }
    }
    std::size_t nb = (n + 7) / 8;
    if (!c.Has(nb)) {
        err = "its null bitmap runs past its end";
        return false;
    }
    m.nullable.assign(n, false);
    // Lowest bit first: column 9 is bit 1 of the second byte.
    for (std::size_t i = 0; i < n; ++i) m.nullable[i] = (ev[c.pos + i / 8] >> (i % 8)) & 1;
    c.pos += nb;

    // Optional metadata: type, packed length, value.
    std::vector<std::size_t> numeric, character, enumset;
    // Optional fields number columns within these groups, not within the table. For INT, VARCHAR,
    // INT the numeric list is {0, 2}, so the second signedness bit belongs to column 2.
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t rt;
        std::uint16_t rm;
        RealType(m.types[i], m.meta[i], rt, rm);
        if (IsNumeric(rt)) numeric.push_back(i);
        if (IsCharacter(rt)) character.push_back(i);
        if (rt == kTypeEnum || rt == kTypeSet) enumset.push_back(i);
    }
    while (c.Left() > 0) {
        std::uint64_t kind = 0, flen = 0;
        if (!c.Uint(1, kind) || !c.Packed(flen) || !c.Has(flen)) break;  // damaged optional part: ignore the rest
        ByteCursor f {ev + c.pos, static_cast<std::size_t>(flen), 0};
        // Moves past the field before it is read, so an unknown kind or a half-read value does not
        // disturb the next field.
        c.pos += flen;
        switch (kind) {
        case 1:  // signedness, one bit per numeric column, most significant bit first
            // -1 stays for columns without a signedness bit, which tells them from signed ones
            // (0).
            m.isUnsigned.assign(n, -1);
            for (std::size_t k = 0; k < numeric.size() && k / 8 < f.size; ++k)
                m.isUnsigned[numeric[k]] = (f.data[k / 8] >> (7 - k % 8)) & 1;
            break;
        case 2: {  // default collation, then (column, collation) pairs for the others
            std::uint64_t def = 0, col = 0, coll = 0;
            if (!f.Packed(def)) break;
            m.collations.assign(n, 0);
            for (std::size_t k : character) m.collations[k] = static_cast<int>(def);
            // col is a position among the character columns; one beyond the list is ignored.
            while (f.Packed(col) && f.Packed(coll))
                if (col < character.size()) m.collations[character[col]] = static_cast<int>(coll);
            break;
        }
        case 3: {  // collation per character column
            m.collations.assign(n, 0);
            std::uint64_t coll = 0;
            for (std::size_t k = 0; k < character.size() && f.Packed(coll); ++k)
                m.collations[character[k]] = static_cast<int>(coll);
            break;
        }
        case 4: {  // column names
            std::vector<std::string> names;
            std::uint64_t l = 0;
            std::string s;
            while (names.size() < n && f.Packed(l) && f.Bytes(l, s)) names.push_back(s);
            // Names are taken only when all n were read, since a partial list would leave some
            // columns without one.
            if (names.size() == n) m.columnNames = std::move(names);
            break;
        }
        case 5: case 6: {  // SET / ENUM member texts per such column, in column order
            // SET and ENUM texts come as two fields that share this vector, so the second must not
            // wipe what the first stored.
            if (m.enumSetValues.empty()) m.enumSetValues.assign(n, {});
            std::vector<std::size_t> cols;
            for (std::size_t k : enumset) {
                std::uint8_t rt;
                std::uint16_t rm;
                RealType(m.types[k], m.meta[k], rt, rm);
                // Kind 5 has the SET columns and kind 6 the ENUM ones; this keeps a column only
                // when field and type agree.
                if ((kind == 5) == (rt == kTypeSet)) cols.push_back(k);
            }
            for (std::size_t k : cols) {
                std::uint64_t count = 0, l = 0;
                if (!f.Packed(count)) break;
                std::vector<std::string> vals;
                std::string s;
                // A damaged count does no harm to memory: the loop also ends when the field has no
                // more bytes.
                for (std::uint64_t j = 0; j < count && f.Packed(l) && f.Bytes(l, s); ++j) vals.push_back(s);
                m.enumSetValues[k] = std::move(vals);
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// Gets the table id alone, without parsing the rest of the rows event, with the same id width rule
// as ParseRowsEventHeader.
bool RowsEventTableId(const std::uint8_t* ev, std::size_t len, std::uint8_t phl, std::uint64_t& id) {
    int idLen = phl == 6 ? 4 : 6;
    if (len < kHeaderLen + static_cast<std::size_t>(idLen)) return false;
    id = LoadLE(ev + kHeaderLen, idLen);
    return true;
}

// Stops at n, so the padding in the last byte is not counted: 10 columns take 2 bytes and leave 6
// such bits.
std::size_t CountBits(const std::vector<std::uint8_t>& bits, std::size_t n) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += BitSet(bits, i);
    return c;
}

// Reads a rows event up to its first row image. The rows themselves are left as the range from
// rowsOffset to rowsEnd, both counted from the start of the event.
bool ParseRowsEventHeader(const std::uint8_t* ev, std::size_t len, std::uint8_t phl, RowsEvent& r, std::string& err) {
    ByteCursor c {ev, len, 0};
    if (len < kHeaderLen) {
        err = "it is shorter than an event header";
        return false;
    }
    r.type = ev[4];
    c.pos = kHeaderLen;
    int idLen = phl == 6 ? 4 : 6;
    std::uint64_t v = 0;
    if (!c.Uint(idLen, r.tableId) || !c.Uint(2, v)) {
        err = "its header is cut short";
        return false;
    }
    r.flags = static_cast<std::uint16_t>(v);
    bool v2 = IsRowsV2(r.type) && phl >= 10;
    if (v2) {
        std::uint64_t extra = 0;
        // The length counts its own 2 bytes: 2 means no extra data, and anything less would make
        // the subtraction wrap.
        if (!c.Uint(2, extra) || extra < 2 || !c.Skip(extra - 2)) {
            err = Format("its extra-data length %llu does not fit", static_cast<unsigned long long>(extra));
            return false;
        }
    } else if (phl > 8) {
        c.pos = kHeaderLen + phl;
    }
    if (!c.Packed(r.columnCount) || r.columnCount == 0 || r.columnCount > 4096) {
        err = "its column count is damaged";
        return false;
    }
    std::size_t nb = static_cast<std::size_t>((r.columnCount + 7) / 8);
    std::string bits;
    if (!c.Bytes(nb, bits)) {
        err = "its columns-present bitmap runs past its end";
        return false;
    }
    r.present.assign(bits.begin(), bits.end());
    // An update has one bitmap for the row before the change and one for the row after it; the
    // other types leave presentAfter untouched.
    if (r.type == kUpdateRows || r.type == kUpdateRowsV1) {
        if (!c.Bytes(nb, bits)) {
            err = "its second columns-present bitmap runs past its end";
            return false;
        }
        r.presentAfter.assign(bits.begin(), bits.end());
    }
    r.rowsOffset = c.pos;
    r.rowsEnd = len;
    return true;
}

// Maps a MySQL collation id to its character set: 45 and 255 both give "utf8mb4", 63 gives
// "binary". Ids in none of the ranges, such as 17, or the 0 that ParseTableMap leaves for columns
// without a collation, give "".
std::string CharsetOfCollation(int id) {
    struct Range {
        int from, to;
        const char* name;
    };
    static const Range ranges[] = {
        {1, 1, "big5"},       {2, 2, "latin2"},     {3, 3, "dec8"},       {4, 4, "cp850"},      {5, 5, "latin1"},
        {6, 6, "hp8"},        {7, 7, "koi8r"},      {8, 8, "latin1"},     {9, 9, "latin2"},     {10, 10, "swe7"},
        {11, 11, "ascii"},    {12, 12, "ujis"},     {13, 13, "sjis"},     {14, 14, "cp1251"},   {15, 15, "latin1"},
        {16, 16, "hebrew"},   {18, 18, "tis620"},   {19, 19, "euckr"},    {20, 20, "latin7"},   {21, 21, "latin2"},
        {22, 22, "koi8u"},    {23, 23, "cp1251"},   {24, 24, "gb2312"},   {25, 25, "greek"},    {26, 26, "cp1250"},
        {27, 27, "latin2"},   {28, 28, "gbk"},      {29, 29, "cp1257"},   {30, 30, "latin5"},   {31, 31, "latin1"},
        {32, 32, "armscii8"}, {33, 33, "utf8"},     {34, 34, "cp1250"},   {35, 35, "ucs2"},     {36, 36, "cp866"},
        {37, 37, "keybcs2"},  {38, 38, "macce"},    {39, 39, "macroman"}, {40, 40, "cp852"},    {41, 42, "latin7"},
        {43, 43, "macce"},    {44, 44, "cp1250"},   {45, 46, "utf8mb4"},  {47, 49, "latin1"},   {50, 52, "cp1251"},
        {53, 53, "macroman"}, {54, 55, "utf16"},    {56, 56, "utf16le"},  {57, 57, "cp1256"},   {58, 59, "cp1257"},
        {60, 61, "utf32"},    {62, 62, "utf16le"},  {63, 63, "binary"},   {64, 64, "armscii8"}, {65, 65, "ascii"},
        {66, 66, "cp1250"},   {67, 67, "cp1256"},   {68, 68, "cp866"},    {69, 69, "dec8"},     {70, 70, "greek"},
        {71, 71, "hebrew"},   {72, 72, "hp8"},      {73, 73, "keybcs2"},  {74, 74, "koi8r"},    {75, 75, "koi8u"},
        {77, 77, "latin2"},   {78, 78, "latin5"},   {79, 79, "latin7"},   {80, 80, "cp850"},    {81, 81, "cp852"},
        {82, 82, "swe7"},     {83, 83, "utf8"},     {84, 84, "big5"},     {85, 85, "euckr"},    {86, 86, "gb2312"},
        {87, 87, "gbk"},      {88, 88, "sjis"},     {89, 89, "tis620"},   {90, 90, "ucs2"},     {91, 91, "ujis"},
        {92, 93, "geostd8"},  {94, 94, "latin1"},   {95, 96, "cp932"},    {97, 98, "eucjpms"},  {99, 99, "cp1250"},
        {101, 124, "utf16"},  {128, 159, "ucs2"},   {160, 183, "utf32"},  {192, 215, "utf8"},   {223, 223, "utf8"},
        {224, 247, "utf8mb4"}, {248, 250, "gb18030"}, {255, 323, "utf8mb4"},
    };
    // The ranges do not overlap, so their order does not matter; both ends belong to a range.
    for (const auto& r : ranges)
        if (id >= r.from && id <= r.to) return r.name;
    return {};
}

// Gives the length of p without its trailing zeros: n when the last byte is not zero, 0 when all
// are.
std::size_t ZeroRunStart(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    return n;
}

// Tells whether an event's tail was never written and reads as zeros. In an event of 100 bytes
// whose last 30 are zero, zeroFrom becomes 70 and the result is true. Data that itself ended in
// zeros is counted in, so the real cut may lie later than zeroFrom.
bool CutByZeros(const std::uint8_t* ev, std::size_t size, std::size_t& zeroFrom) {
    if (size < kHeaderLen + kChecksumLen || LoadLE(ev + size - kChecksumLen, 4) != 0) return false;
    if (Crc32(ev, size - kChecksumLen) == 0) return false;  // a checksum that happens to be zero, and matches
    zeroFrom = ZeroRunStart(ev, size);
    // At least one byte before the checksum must be zero too; a zero checksum alone does not count
    // as a cut.
    return zeroFrom < size - kChecksumLen;
}

std::string EventTypeName(std::uint8_t t) {
    switch (t) {
    case kStartV3: return "Start_v3";
    case kQuery: return "Query";
    case kStop: return "Stop";
    case kRotate: return "Rotate";
    case kIntvar: return "Intvar";
    case kLoad: return "Load";
    case kCreateFile: return "Create_file";
    case kExecLoad: return "Exec_load";
    case kNewLoad: return "New_load";
    case kAppendBlock: return "Append_block";
    case kBeginLoadQuery: return "Begin_load_query";
    case kExecuteLoadQuery: return "Execute_load_query";
    case kRand: return "Rand";
    case kUserVar: return "User_var";
    case kFormatDescription: return "Format_description";
    case kXid: return "Xid";
    case kTableMap: return "Table_map";
    case kWriteRowsV1: return "Write_rows_v1";
    case kUpdateRowsV1: return "Update_rows_v1";
    case kDeleteRowsV1: return "Delete_rows_v1";
    case kRowsQuery: return "Rows_query";
    case kWriteRows: return "Write_rows";
    case kUpdateRows: return "Update_rows";
    case kDeleteRows: return "Delete_rows";
    case kGtid: return "Gtid";
    case kAnonymousGtid: return "Anonymous_Gtid";
    case kPreviousGtids: return "Previous_gtids";
    case kTransactionPayload: return "Transaction_payload";
    default: return Format("type %u", t);
    }
}

// Names a column type when there is just the Table_map event to go by. It expects the type and
// meta from RealType, otherwise an ENUM would come out as "char". TEXT columns share the BLOB
// codes and are named as blobs.
std::string TypeNameOf(std::uint8_t t, std::uint16_t meta) {
    switch (t) {
    case kTypeTiny: return "tinyint";
    case kTypeShort: return "smallint";
    case kTypeInt24: return "mediumint";
    case kTypeLong: return "int";
    case kTypeLongLong: return "bigint";
    case kTypeFloat: return "float";
    case kTypeDouble: return "double";
    case kTypeDecimal: case kTypeNewDecimal: return "decimal";
    case kTypeTimestamp: case kTypeTimestamp2: return "timestamp";
    case kTypeDateTime: case kTypeDateTime2: return "datetime";
    case kTypeTime: case kTypeTime2: return "time";
    case kTypeDate: case kTypeNewDate: return "date";
    case kTypeYear: return "year";
    case kTypeVarchar: case kTypeVarString: return "varchar";
    case kTypeString: return "char";
    case kTypeBit: return "bit";
    case kTypeJson: return "json";
    case kTypeEnum: return "enum";
    case kTypeSet: return "set";
    case kTypeTinyBlob: return "tinyblob";
    case kTypeMediumBlob: return "mediumblob";
    case kTypeLongBlob: return "longblob";
    case kTypeBlob:
        // For a BLOB, meta is the number of length bytes before each value; 2 is the plain blob.
        return meta == 1 ? "tinyblob" : meta == 3 ? "mediumblob" : meta == 4 ? "longblob" : "blob";
    case kTypeGeometry: return "geometry";
    case kTypeNull: return "null";
    default: return Format("type %u", t);
    }
}

// Writes a UTF-8 name the way MySQL names its files: ASCII letters, digits and "_" stay, and
// everything else becomes "@" and four hex digits, so "my-db" gives "my@002ddb". As "@" itself
// becomes "@0040", a bare "@" in the result always starts a code.
std::string EncodeFileName(std::string_view s) {
    std::string out;
    auto hex4 = [&](unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "@%04x", v & 0xFFFF);
        out += b;
    };
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Decode one UTF-8 sequence; a byte that starts none is encoded by itself.
        unsigned cp = c;
        std::size_t n = 1;
        // C0, C1 and F5 upward start no valid UTF-8 sequence; they keep n at 1 and fail the test
        // below.
        if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
        // A single byte must be ASCII, which rules out a stray continuation byte; a longer
        // sequence must end within the text before its bytes are looked at.
        bool ok = n == 1 ? c < 0x80 : i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            hex4(c);
            // Just one byte is used up, so a valid character right after the bad byte is still
            // decoded.
            ++i;
            continue;
        }
        // Four hex digits hold 16 bits, so a larger code point is written as a UTF-16 surrogate
        // pair: U+1F600 gives "@d83d@de00".
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            hex4(0xD800 + (cp >> 10));
            hex4(0xDC00 + (cp & 0x3FF));
        } else {
            hex4(cp);
        }
        i += n;
    }
    return out;
}

}  // namespace velquor::binlog

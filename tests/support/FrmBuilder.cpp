/*
 * Assembles the bytes of a .frm table definition file in memory from the settings, columns,
 * ENUM/SET lists and keys collected on the builder. Build() first makes the variable-size parts as
 * separate strings, then derives their offsets from their sizes, and last copies them into one
 * zero-filled string at those offsets. The default-values record comes first, because the key
 * parts and field records both quote the column positions found there. The offsets stay in
 * m_layout, which Where() hands out, so they describe the file only once Build() has run. The
 * static helpers encode the stored values that callers put into a column's value.
 */
#include "FrmBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace velquor::test {

namespace {

// Overwrites two bytes in place, low byte first, and drops the higher bits of v. The string must
// already reach past at + 1, since nothing here makes it grow; Append16 is the one that does.
void Put16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put24(std::string& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v);
    b[at + 2] = static_cast<char>((v >> 16) & 0xFF);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
void Append16(std::string& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
// Integer division gives the next multiple of `to`: 4097 becomes 8192 for 4096, while 4096 itself
// stays. `to` must not be 0.
std::size_t RoundUp(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }

}  // namespace

// Takes at most 8 bytes, since a shift by 64 bits or more is undefined.
std::string FrmBuilder::Le(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string FrmBuilder::Be(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The width of the length prefix follows the column's byteLength, not the text: "ab" in 5 bytes
// gives 02, the text and three zeros, while in 300 bytes the prefix is 02 00 and the value takes
// 302 bytes.
std::string FrmBuilder::VarChar(const std::string& text, std::uint16_t byteLength) {
    std::string s = Le(text.size(), byteLength < 256 ? 1 : 2) + text;
    s.resize((byteLength < 256 ? 1u : 2u) + byteLength, '\0');
    return s;
}

// The resize pads short text and cuts text longer than byteLength, so the width is the same either
// way.
std::string FrmBuilder::Char(const std::string& text, std::uint16_t byteLength, char pad) {
    std::string s = text;
    s.resize(byteLength, pad);
    return s;
}

// Packs groups of nine digits into 4 big-endian bytes, counted outwards from the decimal point,
// with the leftover digits at both ends in fewer bytes. "-12.50" with precision 4 and scale 2
// gives 0C 32, then 8C 32 with the top bit set, then 73 CD after the inversion.
std::string FrmBuilder::Decimal(const std::string& text, int precision, int scale) {
    // Indexed by the number of leftover digits: three digits reach 999 and so need 2 bytes.
    static const int dig2bytes[10] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    bool negative = !text.empty() && text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    std::size_t dot = digits.find('.');
    std::string ip = digits.substr(0, dot), fp = dot == std::string::npos ? "" : digits.substr(dot + 1);
    const int intg = precision - scale;
    // Zeros on the left bring the integer part up to its declared digits, so that the groups line
    // up: "12" with 11 integer digits becomes 00000000012, split into 2 and 9 digits.
    ip = std::string(static_cast<std::size_t>(std::max(0, intg - static_cast<int>(ip.size()))), '0') + ip;
    // Zeros go on the right here, and digits beyond the scale are cut off without rounding.
    fp.resize(static_cast<std::size_t>(scale), '0');
    std::string out;
    auto group = [&](const std::string& d) { return d.empty() ? 0ull : std::stoull(d); };
    std::size_t p = 0;
    if (intg % 9) {
        out += Be(group(ip.substr(0, static_cast<std::size_t>(intg % 9))), dig2bytes[intg % 9]);
        p = static_cast<std::size_t>(intg % 9);
    }
    for (; p < ip.size(); p += 9) out += Be(group(ip.substr(p, 9)), 4);
    for (p = 0; p + 9 <= fp.size(); p += 9) out += Be(group(fp.substr(p, 9)), 4);
    if (scale % 9) out += Be(group(fp.substr(p)), dig2bytes[scale % 9]);
    // Precision and scale of 0 leave no byte to carry the sign.
    if (out.empty()) return out;
    // The set top bit marks a non-negative value. Inverting the whole result for a negative one
    // clears it again and makes the values sort correctly as plain bytes.
    out[0] = static_cast<char>(out[0] | 0x80);
    if (negative)
        for (char& c : out) c = static_cast<char>(~c);
    return out;
}

std::string FrmBuilder::Build() {
    // Starts from an empty layout, or a second Build() would append its column positions after the
    // earlier ones.
    m_layout = Layout();
    // The two limits differ: version 8 combines the 17-byte field records with the short key
    // headers.
    const bool oldLayout = m_version < 8;
    const bool oldKeys = m_version < 9;
    const std::size_t recordSize = oldLayout ? 11 : 17;

    // The default-values record: the null flags (a reserved first bit unless the rows are packed), then the
    // values one after the other.
    std::vector<bool> bits;
    if (!(m_options & 1)) bits.push_back(true);
    for (const FrmColumnSpec& c : m_columns) {
        // Bit 0x8000 of packFlag marks a nullable column, and such a column takes a flag here
        // whether or not its default is NULL.
        if (c.packFlag & 0x8000) bits.push_back(c.null);
        // A BIT without flag 0x1000 keeps its odd bits here, lowest first: a length of 10 adds two
        // bits and a length of 8 none.
        if (c.type == 16 && !(c.packFlag & 0x1000))
            for (int k = 0; k < (c.length & 7); ++k) bits.push_back(((c.bitTop >> k) & 1) != 0);
    }
    std::size_t nullBytes = (bits.size() + 7) / 8;
    std::string record(nullBytes, '\0');
    // Unused bits at the end of the last byte are set to 1: the flags 1, 0, 1 give 0xFD. The size
    // test must come first, as bits[i] does not exist for those.
    for (std::size_t i = 0; i < nullBytes * 8; ++i)
        if (i >= bits.size() || bits[i]) record[i / 8] = static_cast<char>(record[i / 8] | (1 << (i % 8)));
    std::uint32_t timestampPos = 0;
    for (const FrmColumnSpec& c : m_columns) {
        // Positions count from 1, so with one null byte the first column lies at 2. That leaves 0
        // free to mean "no such column" in timestampPos.
        std::uint32_t pos = static_cast<std::uint32_t>(record.size() + 1);
        m_layout.recpos.push_back(pos);
        if (!timestampPos && c.type == 7 && c.unireg) timestampPos = pos;
        record += c.value;
    }

    // The key section: counts, keys with their parts, the names, the key comments.
    std::string keys(6, '\0');
    unsigned totalParts = 0;
    for (const FrmKeySpec& k : m_keys) {
        std::uint32_t keyLength = 0;
        for (const auto& p : k.parts) keyLength += p.second;
        // The key header takes 4 bytes in the old form and 8 in the new one; the sum for
        // keyInfoUsed further down relies on these sizes and on 9 bytes per part.
        if (oldKeys) {
            keys += static_cast<char>(k.storedFlags & 0xFF);
            Append16(keys, keyLength);
            keys += static_cast<char>(k.parts.size());
        } else {
            Append16(keys, k.storedFlags);
            Append16(keys, keyLength);
            keys += static_cast<char>(k.parts.size());
            keys += static_cast<char>(k.algorithm);
            Append16(keys, 0);
        }
        for (const auto& [column, length] : k.parts) {
            // Column numbers start at 1. Both 0 and a number past the last column make at() throw
            // std::out_of_range.
            const FrmColumnSpec& c = m_columns.at(column - 1u);
            Append16(keys, column | 0x8000u);
            Append16(keys, m_layout.recpos.at(column - 1u));
            keys += '\0';
            Append16(keys, c.packFlag);
            Append16(keys, length);
        }
        totalParts += static_cast<unsigned>(k.parts.size());
    }
    std::size_t namesAt = keys.size();
    // The separator stands before the first name and after each one, and a zero byte ends the
    // list: FF, name, FF, name, FF, 00.
    keys += '\xFF';
    for (const FrmKeySpec& k : m_keys) keys += k.name + '\xFF';
    keys += '\0';
    for (const FrmKeySpec& k : m_keys) {
        if (k.comment.empty()) continue;
        Append16(keys, static_cast<std::uint32_t>(k.comment.size()));
        keys += k.comment;
    }
    keys[0] = static_cast<char>(m_keys.size());
    keys[1] = static_cast<char>(totalParts);
    // The length runs from the first separator to the end of the key comments, so it has to be
    // taken before the section is padded.
    Put16(keys, 4, static_cast<std::uint32_t>(keys.size() - namesAt));
    // Without a requested length the section is exactly as long as its contents; a longer one is
    // filled with zeros.
    const std::size_t keyLength = m_keyLength ? m_keyLength : keys.size();
    if (keys.size() > keyLength) throw std::invalid_argument("the keys do not fit the key section");
    keys.resize(keyLength, '\0');

    // The column block: names, ENUM/SET lists, comments.
    std::string names = "\xFF";
    for (const FrmColumnSpec& c : m_columns) names += c.name + '\xFF';
    names += '\0';
    std::string intervals;
    unsigned intervalParts = 0;
    // Each list opens with its own separator and ends with a zero byte. It counts one part more
    // than it has members, so {"a", "b"} adds 3.
    for (const auto& [members, sep] : m_intervals) {
        intervals += sep;
        for (const std::string& m : members) intervals += m + sep;
        intervals += '\0';
        intervalParts += static_cast<unsigned>(members.size()) + 1;
    }
    std::string comments;
    for (const FrmColumnSpec& c : m_columns) comments += c.comment;

    // The fixed 64 bytes, then the extra2 block or a 3-byte name, then the 4-byte position of the
    // column block: 71 bytes in the ordinary layout.
    const std::size_t headerBlock = 64 + (m_compact ? m_extra2.size() : 3) + 4;
    m_layout.keySection = m_compact ? headerBlock : 4096;
    m_layout.keySectionLength = keyLength;
    m_layout.record = m_layout.keySection + keyLength;
    m_layout.recordLength = record.size();
    const std::size_t afterRecord = m_layout.record + record.size() + m_extra.size();
    // The ordinary layout starts the column block on a 4096-byte boundary: a record area ending at
    // 4616 puts it at 8192.
    m_layout.form = m_compact ? afterRecord : RoundUp(afterRecord, 4096);
    m_layout.fieldRecords = m_layout.form + 288;
    m_layout.names = m_layout.fieldRecords + m_columns.size() * recordSize;
    m_layout.intervals = m_layout.names + names.size();
    m_layout.comments = m_layout.intervals + intervals.size();
    m_layout.end = m_layout.comments + comments.size() + m_expressions.size();

    std::string out(m_layout.end, '\0');
    // Header.
    out[0] = '\xFE';
    out[1] = '\x01';
    out[2] = static_cast<char>(m_version);
    out[3] = static_cast<char>(m_dbType);
    Put16(out, 4, m_compact ? static_cast<std::uint32_t>(m_extra2.size()) : 3);
    Put16(out, 6, static_cast<std::uint32_t>(m_layout.keySection));
    Put16(out, 8, 1);
    Put32(out, 10, static_cast<std::uint32_t>(m_layout.form + 4096));
    // 0xFFFF says that the length does not fit here and is to be read from the 32-bit field at 47,
    // which is written in both cases.
    Put16(out, 14, m_longKeys || keyLength >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(keyLength));
    Put16(out, 16, static_cast<std::uint32_t>(record.size()));
    out[27] = 2;
    // The bytes of the key section in use: counts, keys, then the names and key comments.
    std::size_t info = 6;
    // One key of two parts comes to 6 + 8 + 18 = 32 bytes in the new form, before the names.
    for (const FrmKeySpec& k : m_keys) info += (oldKeys ? 4 : 8) + 9 * k.parts.size();
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise turn negative
    // and spoil the sum.
    std::size_t keyNamesLength = static_cast<unsigned char>(keys[4]) | (static_cast<unsigned char>(keys[5]) << 8);
    m_layout.keyInfoUsed = info + keyNamesLength;
    Put16(out, 28, static_cast<std::uint32_t>(m_layout.keyInfoUsed));
    Put16(out, 30, m_options);
    out[33] = 5;
    out[38] = static_cast<char>(m_tableCharset);
    Put32(out, 47, static_cast<std::uint32_t>(keyLength));
    Put32(out, 51, m_serverVersion);
    Put32(out, 55, static_cast<std::uint32_t>(m_extra.size()));
    if (m_compact) {
        out.replace(64, m_extra2.size(), m_extra2);
    } else {
        out[64] = '/';
        out[65] = '/';
    }
    Put32(out, headerBlock - 4, static_cast<std::uint32_t>(m_layout.form));
    // These replacements put in as many bytes as they take out, so the offsets after them stay
    // valid.
    out.replace(m_layout.keySection, keys.size(), keys);
    out.replace(m_layout.record, record.size(), record);
    out.replace(m_layout.record + record.size(), m_extra.size(), m_extra);

    // Column block counts.
    const std::size_t f = m_layout.form;
    std::uint32_t total = 0;
    for (const FrmColumnSpec& c : m_columns) total += c.length;
    const std::size_t blockLength = m_columns.size() * recordSize + 288 + names.size() + intervals.size() + comments.size();
    Put16(out, f, static_cast<std::uint32_t>(blockLength));
    // Adds 1000 bytes of room before rounding: a block of 3200 bytes gives 8192, not 4096.
    Put16(out, f + 2, static_cast<std::uint32_t>(RoundUp(blockLength + 1000, 4096)));
    Put16(out, f + 258, static_cast<std::uint32_t>(m_columns.size()));
    Put16(out, f + 262, total);
    Put16(out, f + 266, static_cast<std::uint32_t>(record.size()));
    Put16(out, f + 268, static_cast<std::uint32_t>(names.size()));
    Put16(out, f + 270, static_cast<std::uint32_t>(m_intervals.size()));
    Put16(out, f + 272, intervalParts);
    Put16(out, f + 274, static_cast<std::uint32_t>(intervals.size()));
    Put16(out, f + 276, timestampPos);
    Put16(out, f + 278, 80);
    Put16(out, f + 280, 22);
    unsigned nullable = 0;
    for (const FrmColumnSpec& c : m_columns)
        if (c.packFlag & 0x8000) ++nullable;
    Put16(out, f + 282, nullable);
    Put16(out, f + 284, static_cast<std::uint32_t>(comments.size()));
    Put16(out, f + 286, static_cast<std::uint32_t>(m_expressions.size()));

    // Field records.
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const FrmColumnSpec& c = m_columns[i];
        const std::size_t r = m_layout.fieldRecords + i * recordSize;
        // The old record holds one byte of length and two of position, and has no place for the
        // type, collation or comment length.
        if (oldLayout) {
            out[r + 3] = static_cast<char>(c.length & 0xFF);
            Put16(out, r + 4, m_layout.recpos[i]);
            Put16(out, r + 6, c.packFlag);
            out[r + 8] = static_cast<char>(c.unireg);
            out[r + 10] = static_cast<char>(c.interval);
        } else {
            Put16(out, r + 3, c.length);
            Put24(out, r + 5, m_layout.recpos[i]);
            Put16(out, r + 8, c.packFlag);
            out[r + 10] = static_cast<char>(c.unireg);
            // For GEOMETRY (255) the field holds a geometry type instead of a collation, so the
            // high byte stays 0 and the type goes into byte 14.
            out[r + 11] = static_cast<char>(c.type == 255 ? 0 : c.collation >> 8);
            out[r + 12] = static_cast<char>(c.interval);
            out[r + 13] = static_cast<char>(c.type);
            out[r + 14] = static_cast<char>(c.collation & 0xFF);
            // The comments are stored end to end without separators, so these lengths are what
            // tells them apart.
            Put16(out, r + 15, static_cast<std::uint32_t>(c.comment.size()));
        }
    }
    out.replace(m_layout.names, names.size(), names);
    out.replace(m_layout.intervals, intervals.size(), intervals);
    out.replace(m_layout.comments, comments.size(), comments);
    out.replace(m_layout.comments + comments.size(), m_expressions.size(), m_expressions);
    return out;
}

}  // namespace velquor::test

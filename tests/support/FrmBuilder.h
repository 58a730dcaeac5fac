// Writes .frm files the way a MySQL 5.x server lays them out, for the cases the real files do not cover
// (many columns, every default kind, damaged offsets and lengths, the old version-7 layout). The parts it builds
// (header fields, key section, default-values record, column block counts, field records, names, ENUM/SET
// lists, comments) are checked byte for byte against a real file in tests/schema.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velquor::test {

struct FrmColumnSpec {
    std::string name;
    std::uint8_t type = 3;          // MySQL field type code (record byte 13)
    std::uint16_t length = 11;      // record bytes 3-4
    std::uint16_t packFlag = 0x1B;  // record bytes 8-9
    std::uint8_t unireg = 0;        // record byte 10 (15 AUTO_INCREMENT, 21-23 CURRENT_TIMESTAMP kinds)
    std::uint16_t collation = 8;    // record bytes 11 (high) and 14 (low); GEOMETRY: the geometry type
    std::uint8_t interval = 0;      // 1-based number of its ENUM/SET list (record byte 12)
    std::string comment;
    std::string value;              // its bytes in the default-values record
    bool null = false;              // its null flag is set in the default-values record
    std::uint8_t bitTop = 0;        // a BIT kept as bits: its top (length % 8) bits, kept among the null flags
};

struct FrmKeySpec {
    std::uint16_t storedFlags = 0;  // as the file stores them (the unique bit inverted: 0 unique, 1 not)
    std::string name;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> parts;  // 1-based column, part length in bytes
    std::uint8_t algorithm = 0;
    std::string comment;  // written after the key names (set 0x1000 in the flags with it)
};

class FrmBuilder {
public:
    FrmBuilder& Version(std::uint8_t v) { m_version = v; return *this; }
    FrmBuilder& LegacyDbType(std::uint8_t t) { m_dbType = t; return *this; }
    FrmBuilder& CreateOptions(std::uint16_t o) { m_options = o; return *this; }
    FrmBuilder& TableCharset(std::uint8_t c) { m_tableCharset = c; return *this; }
    FrmBuilder& ServerVersion(std::uint32_t v) { m_serverVersion = v; return *this; }
    // The room the key section takes (MySQL reserves more than it fills); 0: what the keys need.
    FrmBuilder& KeySectionLength(std::uint32_t n) { m_keyLength = n; return *this; }
    // Writes 0xFFFF at offset 14 and the key-section length at 47 only, as for a long key section.
    FrmBuilder& LongKeySection(bool on = true) { m_longKeys = on; return *this; }
    // MariaDB's layout: a block of `extra2` bytes after the header, the key section right behind it and the
    // column block right behind the default-values record.
    FrmBuilder& Compact(std::string extra2) { m_compact = true; m_extra2 = std::move(extra2); return *this; }
    FrmBuilder& Extra(std::string bytes) { m_extra = std::move(bytes); return *this; }  // after the record
    FrmBuilder& Column(FrmColumnSpec c) { m_columns.push_back(std::move(c)); return *this; }
    FrmBuilder& Interval(std::vector<std::string> members, char separator = '\xFF') {
        m_intervals.emplace_back(std::move(members), separator);
        return *this;
    }
    FrmBuilder& Key(FrmKeySpec k) { m_keys.push_back(std::move(k)); return *this; }
    // The block of generated-column expressions after the comments, as it stands (its length at 286).
    FrmBuilder& Expressions(std::string block) { m_expressions = std::move(block); return *this; }

    std::string Build();

    // Where the parts of the last Build() lie.
    struct Layout {
        std::size_t keySection = 0, keyInfoUsed = 0, keySectionLength = 0, record = 0, recordLength = 0, form = 0,
                    fieldRecords = 0, names = 0, intervals = 0, comments = 0, end = 0;
        std::vector<std::uint32_t> recpos;  // per column, 1-based as the field record holds it
    };
    const Layout& Where() const { return m_layout; }

    // Value bytes.
    static std::string Le(std::uint64_t v, int bytes);
    static std::string Be(std::uint64_t v, int bytes);
    // A VARCHAR of `byteLength` bytes at most: its length (1 or 2 bytes), the text, zeros up to the full width.
    static std::string VarChar(const std::string& text, std::uint16_t byteLength);
    // A CHAR/BINARY: the text padded with `pad` to the full width.
    static std::string Char(const std::string& text, std::uint16_t byteLength, char pad = ' ');
    // MySQL's packed DECIMAL of a decimal text such as "-12.50".
    static std::string Decimal(const std::string& text, int precision, int scale);

private:
    std::uint8_t m_version = 10, m_dbType = 12, m_tableCharset = 8;
    std::uint16_t m_options = 9;
    std::uint32_t m_serverVersion = 50537, m_keyLength = 0;
    bool m_longKeys = false, m_compact = false;
    std::string m_extra2, m_extra, m_expressions;
    std::vector<FrmColumnSpec> m_columns;
    std::vector<std::pair<std::vector<std::string>, char>> m_intervals;
    std::vector<FrmKeySpec> m_keys;
    Layout m_layout;
};

}  // namespace velquor::test

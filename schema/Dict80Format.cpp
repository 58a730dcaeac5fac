/*
 * Turns raw bytes of MySQL 8.0's data dictionary into record fields and column types. A release,
 * told from a server version number or from five characters of SDI text, selects the root numbers
 * and the column layouts of the dictionary's tables. A layout lists its fields in the order they
 * lie in a record, and ParseCompactRecord walks a record along it, so a wrong entry misplaces the
 * fields after it. A column's type code and type text then give a finer type, and the text of an
 * enum or set its members. Nothing is kept between calls but the checksum's constant table.
 */
#include "schema/Dict80Format.h"

#include <cctype>
#include <cstring>

#include "platform/Text.h"

namespace velquor::dict80 {

// Byte-wise table CRC of the reflected Castagnoli polynomial. Passing an earlier result as `crc`
// continues it over the next bytes, since the inversion on entry undoes the one on return. A size
// of 0 gives `crc` back unchanged.
std::uint32_t Crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    // Built on the first call; the language makes the initialisation of a local static safe
    // against concurrent first calls.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Two separate checksums joined by XOR, not one carried on over both ranges: the second starts
// afresh. Bytes before kFilPageOffset, between the two-byte page type and kFilHeaderEnd, and from
// kFilTrailer on do not count, so a change there leaves the result as it was.
std::uint32_t PageChecksumCrc32(const Page& page) {
    const std::uint8_t* p = page.bytes.data();
    return Crc32c(p + kFilPageOffset, kFilPageType + 2 - kFilPageOffset) ^
           Crc32c(p + kFilHeaderEnd, kFilTrailer - kFilHeaderEnd);
}

std::size_t Layout::NullableCount() const {
    std::size_t n = 0;
    for (const auto& f : fields) n += f.nullable;
    return n;
}

// An unknown name gives fields.size(), which is no valid index: compare before using it. This is
// how a caller learns that a release's layout lacks a column.
std::size_t Layout::Index(std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (name == fields[i].name) return i;
    return fields.size();
}

// Reads the first `upTo` fields of the record whose data starts at `origin`. Data is read upwards
// from there, while null bits and lengths are read downwards from the header before it. Entry i of
// `out` belongs to layout field i, nulls included. On failure `why` holds the reason and `out` the
// fields read before the bad one, so its content counts only when true comes back.
bool ParseCompactRecord(const Page& page, std::uint32_t origin, std::uint32_t limit, const Layout& layout,
                        std::size_t upTo, std::vector<Field>& out, std::string& why) {
    out.clear();
    if (upTo > layout.fields.size()) upTo = layout.fields.size();
    if (limit > kFilTrailer) limit = kFilTrailer;
    // The lower bound also keeps the subtraction of kRecExtraBytes below from wrapping around in
    // unsigned arithmetic.
    if (origin < kPageData + kRecExtraBytes || origin >= limit) {
        why = Format("a record at offset %u outside the page's records", origin);
        return false;
    }
    // Going backwards from the header: the null bitmap, then one or two length bytes per variable field.
    const std::uint32_t bitmap = static_cast<std::uint32_t>(layout.NullBitmapBytes());
    std::uint32_t lens = origin - kRecExtraBytes;  // one past the next byte to read, going down
    // The bitmap is sized by the whole layout even when `upTo` is smaller, because the lengths
    // start below all of it.
    if (lens < kPageData + bitmap) {
        why = Format("the header of the record at offset %u reaches before the page's records", origin);
        return false;
    }
    // Bits run from the lowest up and bytes go downwards: nullable field 9 (counted from 0) has
    // bit 1 of the byte at nulls - 1.
    const std::uint32_t nulls = lens - 1;  // the byte holding the first nullable fields' bits
    lens -= bitmap;
    std::uint32_t pos = origin;
    std::size_t nullable = 0;
    for (std::size_t i = 0; i < upTo; ++i) {
        const FieldDef& d = layout.fields[i];
        Field f;
        // Set for a null field too, where it is merely the place the next stored field starts.
        f.offset = pos;
        if (d.nullable) {
            // Counts nullable fields only; a field that cannot be null has no bit, so the field's
            // own number would pick the wrong one.
            const std::uint32_t bit = static_cast<std::uint32_t>(nullable++);
            f.null = (page.U8(nulls - bit / 8) >> (bit % 8)) & 1;
        }
        // A null field has neither a length byte nor data, so `lens` and `pos` must both stay
        // where they are.
        if (!f.null) {
            if (d.fixed) {
                f.length = d.fixed;
            } else {
                // Checked before each step down, since `lens` is one past the byte to read and may
                // already stand at the start of the records.
                if (lens <= kPageData) {
                    why =
                        Format("the field lengths of the record at offset %u reach before the page's records", origin);
                    return false;
                }
                std::uint32_t len = page.U8(--lens);
                // Only a big field can have a second length byte. For others a high first byte is
                // the length itself: 0xC0 in a name is 192 bytes.
                if (d.big && (len & 0x80)) {
                    if (lens <= kPageData) {
                        why = Format("the field lengths of the record at offset %u reach before the page's records",
                                     origin);
                        return false;
                    }
                    // The first byte read is the high one: 0x81 then 0x2C gives 0x812C, and
                    // without the two flag bits 0x012C, a length of 300. With 0xC0 then 0x14 bit
                    // 0x4000 is set, so the field is external and 20 bytes of it lie in the
                    // record.
                    len = (len << 8) | page.U8(--lens);
                    f.external = (len & 0x4000) != 0;
                    len &= 0x3FFF;
                    if (f.external && len < kExternRefSize) {
                        why = Format(
                            "field %s of the record at offset %u is stored elsewhere with a reference of %u bytes",
                            d.name, origin, len);
                        return false;
                    }
                }
                f.length = len;
            }
            // `pos` never passes `limit`, so the difference cannot wrap; adding the length to
            // `pos` first would lose that guarantee.
            if (f.length > limit - pos) {
                why = Format("field %s of the record at offset %u is %u bytes long and runs past the page's records",
                             d.name, origin, f.length);
                return false;
            }
            pos += f.length;
        }
        out.push_back(f);
    }
    return true;
}

// Versions between the listed ranges, such as 80005, and those after 80021 give Unknown rather
// than the nearest layout. The two pre-releases are told by ReleaseOfSdiText instead.
Release ReleaseOfServerVersion(std::uint32_t version) {
    if (version == 80004 || version == 80011) return Release::V804_811;
    if (version >= 80012 && version <= 80015) return Release::V812_815;
    if (version >= 80016 && version <= 80020) return Release::V816_820;
    if (version == 80021) return Release::V821;
    return Release::Unknown;
}

// Compares exactly five characters and needs no terminator: "80002" gives V802, "80003" V803.
Release ReleaseOfSdiText(const char (&text)[5]) {
    if (std::memcmp(text, "8000", 4) != 0) return Release::Unknown;
    if (text[4] == '2') return Release::V802;
    if (text[4] == '3') return Release::V803;
    return Release::Unknown;
}

// The numbers are positional, in the order Roots declares its members. Unknown gets a default
// Roots, so callers have to rule it out first.
Roots RootsOf(Release release) {
    switch (release) {
    case Release::V804_811: return {62, 76, 22};
    case Release::V812_815: return {62, 77, 22};
    case Release::V816_820:
    case Release::V821: return {65, 80, 25};
    case Release::V802: return {19, 24, 34};
    case Release::V803: return {20, 25, 35};
    case Release::Unknown: break;
    }
    return {};
}

namespace {

// The initialiser's order is name, fixed length (0 for a variable one), nullable, big.
constexpr FieldDef Id(const char* n) { return {n, 8, false, false}; }
constexpr FieldDef Fixed(const char* n, std::uint16_t len, bool nullable = false) { return {n, len, nullable, false}; }
// VARCHAR(64) in utf8mb3: at most 192 bytes, so its length always takes one byte.
constexpr FieldDef Name(const char* n) { return {n, 0, false, false}; }
// Columns that can outgrow one length byte or be stored elsewhere; without the flag a two-byte
// length would be read as two fields' lengths.
constexpr FieldDef Big(const char* n, bool nullable) { return {n, 0, nullable, true}; }

// Has to come first in each layout: the clustered index stores the key, then the transaction id
// and roll pointer, ahead of the other columns.
void PrimaryAndSystem(Layout& l) {
    l.fields.push_back(Id("id"));
    l.fields.push_back(Fixed("DB_TRX_ID", 6));
    l.fields.push_back(Fixed("DB_ROLL_PTR", 7));
}

bool PreRelease(Release r) { return r == Release::V802 || r == Release::V803; }

}  // namespace

Layout SchemataLayout(Release release) {
    Layout l;
    l.table = "schemata";
    PrimaryAndSystem(l);
    l.fields.push_back(Id("catalog_id"));
    l.fields.push_back(Name("name"));
    l.fields.push_back(Id("default_collation_id"));
    l.fields.push_back(Fixed("created", 4));
    l.fields.push_back(Fixed("last_altered", 4));
    // The pre-releases have no nullable column here: the name's length stands right before the record header.
    if (!PreRelease(release)) l.fields.push_back(Big("options", true));
    // Not nullable and of fixed length, so it adds a data byte at the end but moves neither bitmap
    // nor lengths.
    if (release == Release::V816_820 || release == Release::V821) l.fields.push_back(Fixed("default_encryption", 1));
    return l;
}

// Has 24 nullable columns before 8.0.21, which fill three bitmap bytes exactly. Making one more
// nullable, or one fewer, changes the bits of those after it and can move the lengths.
Layout TablesLayout(Release release) {
    Layout l;
    l.table = "tables";
    PrimaryAndSystem(l);
    l.fields.push_back(Id("schema_id"));
    l.fields.push_back(Name("name"));
    l.fields.push_back(Fixed("type", 1));
    l.fields.push_back(Name("engine"));
    l.fields.push_back(Fixed("mysql_version_id", 4));
    l.fields.push_back(Fixed("row_format", 1, true));
    l.fields.push_back(Fixed("collation_id", 8, true));
    l.fields.push_back(Big("comment", false));
    l.fields.push_back(Fixed("hidden", 1));
    l.fields.push_back(Big("options", true));
    l.fields.push_back(Big("se_private_data", true));
    l.fields.push_back(Fixed("se_private_id", 8, true));
    l.fields.push_back(Fixed("tablespace_id", 8, true));
    l.fields.push_back(Fixed("partition_type", 1, true));
    l.fields.push_back(Big("partition_expression", true));
    l.fields.push_back(Big("partition_expression_utf8", true));
    l.fields.push_back(Fixed("default_partitioning", 1, true));
    l.fields.push_back(Fixed("subpartition_type", 1, true));
    l.fields.push_back(Big("subpartition_expression", true));
    l.fields.push_back(Big("subpartition_expression_utf8", true));
    l.fields.push_back(Fixed("default_subpartitioning", 1, true));
    l.fields.push_back(Fixed("created", 4));
    l.fields.push_back(Fixed("last_altered", 4));
    l.fields.push_back(Big("view_definition", true));
    l.fields.push_back(Big("view_definition_utf8", true));
    l.fields.push_back(Fixed("view_check_option", 1, true));
    l.fields.push_back(Fixed("view_is_updatable", 1, true));
    l.fields.push_back(Fixed("view_algorithm", 1, true));
    l.fields.push_back(Fixed("view_security_type", 1, true));
    l.fields.push_back(Big("view_definer", true));
    l.fields.push_back(Fixed("view_client_collation_id", 8, true));
    l.fields.push_back(Fixed("view_connection_collation_id", 8, true));
    l.fields.push_back(Big("view_column_names", true));
    l.fields.push_back(Fixed("last_checked_for_upgrade_version_id", 4));
    // 8.0.21 adds two nullable columns: the null bitmap grows to 4 bytes and every length moves one byte down.
    if (release == Release::V821) {
        l.fields.push_back(Big("engine_attribute", true));
        l.fields.push_back(Big("secondary_engine_attribute", true));
    }
    return l;
}

// Nullable flags matter as much as the order here: 19 columns share the bitmap, and each bit is
// found by counting the nullable ones before it.
Layout ColumnsLayout(Release release) {
    Layout l;
    l.table = "columns";
    PrimaryAndSystem(l);
    l.fields.push_back(Id("table_id"));
    l.fields.push_back(Name("name"));
    l.fields.push_back(Fixed("ordinal_position", 4));
    l.fields.push_back(Fixed("type", 1));
    l.fields.push_back(Fixed("is_nullable", 1));
    l.fields.push_back(Fixed("is_zerofill", 1, true));
    l.fields.push_back(Fixed("is_unsigned", 1, true));
    l.fields.push_back(Fixed("char_length", 4, true));
    l.fields.push_back(Fixed("numeric_precision", 4, true));
    l.fields.push_back(Fixed("numeric_scale", 4, true));
    l.fields.push_back(Fixed("datetime_precision", 4, true));
    l.fields.push_back(Fixed("collation_id", 8, true));
    l.fields.push_back(Fixed("has_no_default", 1, true));
    l.fields.push_back(Big("default_value", true));
    l.fields.push_back(Big("default_value_utf8", true));
    l.fields.push_back(Big("default_option", true));
    l.fields.push_back({"update_option", 0, true, false});  // VARCHAR(32): at most 96 bytes
    l.fields.push_back(Fixed("is_auto_increment", 1, true));
    l.fields.push_back(Fixed("is_virtual", 1, true));
    l.fields.push_back(Big("generation_expression", true));
    l.fields.push_back(Big("generation_expression_utf8", true));
    l.fields.push_back(Big("comment", false));
    l.fields.push_back(Fixed("hidden", 1));
    l.fields.push_back(Big("options", true));
    l.fields.push_back(Big("se_private_data", true));
    l.fields.push_back(Fixed("column_key", 1));
    l.fields.push_back(Big("column_type_utf8", false));
    l.fields.push_back(Fixed("srs_id", 4, true));
    // Unlike in the tables layout the bitmap keeps its size: 19 nullable columns become 21, and
    // both fit three bytes.
    if (release == Release::V821) {
        l.fields.push_back(Big("engine_attribute", true));
        l.fields.push_back(Big("secondary_engine_attribute", true));
    }
    return l;
}

// The code alone does not tell binary from character types, so blobs get their text names and
// strings "char" or "varchar"; ReadTypeText tells them apart by the type's text. An unknown code
// gives "".
const char* DictTypeName(std::uint8_t type) {
    switch (type) {
    case kDictTiny: return "tinyint";
    case kDictShort: return "smallint";
    case kDictLong: return "int";
    case kDictFloat: return "float";
    case kDictDouble: return "double";
    case kDictLongLong: return "bigint";
    case kDictInt24: return "mediumint";
    case kDictYear: return "year";
    case kDictNewDate: return "date";
    case kDictVarchar: return "varchar";
    case kDictBit: return "bit";
    case kDictTimestamp2: return "timestamp";
    case kDictDatetime2: return "datetime";
    case kDictTime2: return "time";
    case kDictNewDecimal: return "decimal";
    case kDictEnum: return "enum";
    case kDictSet: return "set";
    case kDictTinyBlob: return "tinytext";
    case kDictMediumBlob: return "mediumtext";
    case kDictLongBlob: return "longtext";
    case kDictBlob: return "text";
    case kDictString: return "char";
    case kDictGeometry: return "spatial";
    case kDictJson: return "json";
    default: return "";
    }
}

// Refines a dictionary code by the column's type text: kDictVarchar with "varbinary(16)" gives the
// name "varbinary", the code kOwnVarbinary and a declared length of 16. A name without a mapping
// keeps the dictionary's code.
TypeText ReadTypeText(std::uint8_t type, std::string_view text) {
    TypeText t;
    t.code = type;
    // The name ends at "(", a blank or a control character, so "int unsigned" gives "int". The
    // cast keeps bytes from 0x80 up from counting as negative and ending it early.
    std::size_t end = 0;
    while (end < text.size() && text[end] != '(' && static_cast<unsigned char>(text[end]) > ' ') ++end;
    t.name = ToLowerAscii(text.substr(0, end));
    struct Map {
        const char* name;
        std::uint8_t code;
    };
    auto replace = [&](std::initializer_list<Map> maps) {
        for (const Map& m : maps)
            if (t.name == m.name) t.code = m.code;
    };
    switch (type) {
    case kDictVarchar:
    case kDictString: {
        replace({{"binary", kOwnBinary}, {"varbinary", kOwnVarbinary}});
        if (end < text.size() && text[end] == '(') {
            std::uint64_t n = 0;
            std::size_t i = end + 1;
            // Stopping once `n` passes 32 bits keeps the 64-bit sum from overflowing however many
            // digits follow; "(4294967296)" ends the loop at its last digit and is refused below.
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n <= 0xFFFFFFFFu)
                n = n * 10 + static_cast<unsigned>(text[i++] - '0');
            // At least one digit and a ")" right after them are required. hasDeclared tells a
            // declared 0, as in "char(0)", from no length at all.
            if (i > end + 1 && i < text.size() && text[i] == ')' && n <= 0xFFFFFFFFu) {
                t.declared = static_cast<std::uint32_t>(n);
                t.hasDeclared = true;
            }
        }
        break;
    }
    case kDictTinyBlob:
    case kDictMediumBlob:
    case kDictLongBlob:
    case kDictBlob:
        replace({{"tinyblob", kOwnTinyBlob},
                 {"mediumblob", kOwnMediumBlob},
                 {"blob", kOwnBlob},
                 {"longblob", kOwnLongBlob}});
        break;
    // One dictionary code covers the spatial types, so only the text can say which it is.
    case kDictGeometry:
        replace({{"geometry", kOwnGeometry},
                 {"point", kOwnPoint},
                 {"linestring", kOwnLineString},
                 {"polygon", kOwnPolygon},
                 {"multipoint", kOwnMultiPoint},
                 {"multilinestring", kOwnMultiLineString},
                 {"multipolygon", kOwnMultiPolygon}});
        break;
    default: break;
    }
    return t;
}

// Gives the members in their written order, so a member's place in the result follows its place in
// the definition. Text without "(" gives none; malformed text gives the members read up to the
// fault, with no error reported.
std::vector<std::string> EnumMembers(std::string_view text) {
    // The server writes each member in single quotes, an embedded quote doubled and a backslash, NUL, newline
    // or carriage return escaped with a backslash; the separators are the commas between the quoted members,
    // never a comma inside one.
    std::vector<std::string> out;
    std::size_t i = text.find('(');
    if (i == std::string_view::npos) return out;
    ++i;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size() || text[i] != '\'') break;
        std::string member;
        ++i;
        bool closed = false;
        while (i < text.size()) {
            if (text[i] == '\'') {
                // A doubled quote has to be tried before the closing one: 'it''s' is the one
                // member it's. In ('','a') the second quote is followed by a comma, so the empty
                // member closes properly.
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    member += '\'';
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            if (text[i] == '\\' && i + 1 < text.size()) {
                const char e = text[i + 1];
                // Any other escaped character stands for itself, so an escaped backslash gives one
                // backslash and an escaped quote does not close the member.
                member += e == '0' ? '\0' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
                i += 2;
                continue;
            }
            member += text[i++];
        }
        // A member whose closing quote is missing is dropped, while those before it stay.
        if (!closed) break;
        out.push_back(std::move(member));
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        break;  // ")" or anything else ends the list
    }
    return out;
}

}  // namespace velquor::dict80

/*
 * Turns the type bytes of .frm field records into type names and, where needed, into the program's
 * own type codes. Newer records carry a type code that is refined by the collation, while old ones
 * are worked out from their pack flags. Both functions change the type byte in place, and the
 * numeric attribute is then found from that new code together with the low pack byte. The engine's
 * methods wrap these functions and add its state: a count of variable-length columns and the
 * packed-rows flag.
 */
#include "schema/MySqlTypeNames.h"

#include "app/Engine.h"
#include "schema/MySqlCharsets.h"

namespace velquor {

// Call this once per field record: a type already replaced by one of the program's own codes
// matches no case and gives an empty name. Types that are not replaced keep their code, so both
// decimal codes are still distinct for decoders although they share a name.
std::string FrmFieldTypeName(std::uint8_t& type, std::uint16_t collation, bool* varLength) {
    const bool binary = collation == kBinaryCollation;
    bool var = false;
    std::string name;
    switch (type) {
        case kTypeDecimalOld:
        case kTypeNewDecimal: name = "decimal"; break;
        case kTypeTiny: name = "tinyint"; break;
        case kTypeShort: name = "smallint"; break;
        case kTypeLong: name = "int"; break;
        case kTypeFloat: name = "float"; break;
        case kTypeDouble: name = "double"; break;
        case kTypeTimestamp:
        case kTypeTimestamp2: name = "timestamp"; break;
        case kTypeLongLong: name = "bigint"; break;
        case kTypeInt24: name = "mediumint"; break;
        case kTypeDate:
        case kTypeNewDate: name = "date"; break;
        case kTypeTime:
        case kTypeTime2: name = "time"; break;
        case kTypeDatetime:
        case kTypeDatetime2: name = "datetime"; break;
        case kTypeYear: name = "year"; break;
        case kTypeVarchar:
        case kTypeVarString:
            name = binary ? "varbinary" : "varchar";
            if (binary) type = kOwnVarbinary;
            var = true;
            break;
        case kTypeBit: name = "bit"; break;
        case kTypeEnum: name = "enum"; break;
        case kTypeSet: name = "set"; break;
        case kTypeTinyBlob:
            name = binary ? "tinyblob" : "tinytext";
            if (binary) type = kOwnTinyBlob;
            var = true;
            break;
        case kTypeMediumBlob:
            name = binary ? "mediumblob" : "mediumtext";
            if (binary) type = kOwnMediumBlob;
            var = true;
            break;
        case kTypeLongBlob:
            name = binary ? "longblob" : "longtext";
            if (binary) type = kOwnLongBlob;
            var = true;
            break;
        case kTypeBlob:
            name = binary ? "blob" : "text";
            if (binary) type = kOwnBlob;
            var = true;
            break;
        case kTypeString: {
            name = binary ? "binary" : "char";
            if (binary) type = kOwnBinary;
            // A CHAR is of fixed width in a compact record only when its set is: in utf8, say, it is not.
            const MySqlCharset& cs = CharsetOfCollation(collation);
            // With latin1 (1 to 1 byte) or ucs2 (2 to 2) the width is fixed; with utf8 (1 to 3) it
            // varies. BINARY is fixed as well.
            var = !binary && cs.m_nMinLen < cs.m_nMaxLen;
            break;
        }
        case kTypeGeometry: {
            static const char* const kinds[] = {"geometry",   "point",           "linestring",   "polygon",
                                                "multipoint", "multilinestring", "multipolygon", "geometrycollection"};
            // For GEOMETRY the character-set byte holds the geometry type.
            unsigned g = collation & 0xFF;
            // A geometry type of 8 or more has no entry in kinds: the name stays empty and the
            // code stays kTypeGeometry.
            if (g < 8) {
                name = kinds[g];
                // This relies on kinds and the own codes being in the same order: 3 is "polygon"
                // and gives 167 + 3 = 170, kOwnPolygon.
                type = static_cast<std::uint8_t>(kOwnGeometry + g);
                var = true;  // InnoDB keeps spatial values as blobs
            }
            break;
        }
        case kTypeJson:
            name = "json";
            var = true;  // InnoDB keeps it as a blob
            break;
        // A code without a case, such as kTypeNull, leaves the name empty and counts as fixed
        // length.
        default: break;
    }
    // Written on each call, so a value left from the previous column does not survive.
    if (varLength) *varLength = var;
    return name;
}

// The pack byte in type is overwritten on success. A caller that also wants FrmNumericAttribute
// must keep a copy of it, as that function needs both the new code and the old byte.
std::string FrmOldFieldTypeName(std::uint8_t& type, std::uint8_t packHigh, bool packedRows) {
    std::uint8_t c = type;
    auto set = [&](std::uint8_t code, const char* name) {
        type = code;
        return std::string(name);
    };
    switch (c) {
        case 0: return packedRows ? set(kTypeVarchar, "varchar") : set(kTypeString, "char");
        case 1: return set(kOwnBinary, "binary");
        case 3: return set(kTypeDecimalOld, "decimal");
        case 8:
        case 10:
        case 11:
            // These low bytes are shared by several types, so the high byte decides. For 10, a
            // high byte of 128 gives "tinyint" and 130 gives "set".
            switch (packHigh) {
                case 1:
                case 129: return set(kTypeEnum, "enum");
                case 2:
                case 130: return set(kTypeSet, "set");
                case 128: return set(kTypeTiny, "tinyint");
                case 132: return set(kTypeTinyBlob, "tinytext");
                default: return {};
            }
        case 9:
        case 41: return set(kOwnTinyBlob, "tinyblob");
        case 15:
        case 253: return packHigh == 63 ? set(kOwnVarbinary, "varbinary") : set(kTypeVarchar, "varchar");
        case 16:
        case 20: return set(kTypeBlob, "text");
        case 17:
        case 21: return set(kOwnBlob, "blob");
        // For the integer types the two cases are the unsigned and the signed form: 18 is 16 + 2
        // and 19 is 16 + 3, the sums that FrmNumericAttribute tests.
        case 18:
        case 19: return set(kTypeShort, "smallint");
        case 24:
        case 36: return set(kTypeLongBlob, "longtext");
        case 25:
        case 37: return set(kOwnLongBlob, "longblob");
        case 26:
        case 27: return set(kTypeLong, "int");
        case 35: return set(kTypeFloat, "float");
        case 40: return set(kTypeTinyBlob, "tinytext");
        case 43:
        case 171: return set(kTypeDouble, "double");
        case 59:
        case 62: return set(kTypeTimestamp, "timestamp");
        case 66:
        case 67: return set(kTypeLongLong, "bigint");
        case 72: return set(kTypeMediumBlob, "mediumtext");
        case 73: return set(kOwnMediumBlob, "mediumblob");
        case 74:
        case 75: return set(kTypeInt24, "mediumint");
        case 89: return set(kTypeTime, "time");
        case 96: return set(kTypeDatetime, "datetime");
        case 104: return set(kTypeYear, "year");
        case 112: return set(kTypeDate, "date");
        // On an empty name, type still holds the raw pack byte, which can look like a type code:
        // an unlisted 12 equals kTypeDatetime. Test the name before using the type.
        default: return {};
    }
}

std::string FrmNumericAttribute(std::uint8_t type, std::uint8_t packLow) {
    // The low byte is the storage kind shifted by three, with 2 for a number, 1 for signed and 4 for zerofill.
    int base;
    // The base is the storage kind times eight, such as 3 * 8 = 24 for int. A low byte of 26 is
    // then "unsigned", 27 "signed" and 30 "unsigned zerofill".
    switch (type) {
        case kTypeDecimalOld:
        case kTypeNewDecimal: base = 0; break;
        case kTypeTiny: base = 8; break;
        case kTypeShort: base = 16; break;
        case kTypeLong: base = 24; break;
        case kTypeFloat: base = 32; break;
        case kTypeDouble: base = 40; break;
        case kTypeLongLong: base = 64; break;
        case kTypeInt24: base = 72; break;
        default: return {};
    }
    if (packLow == base + 2) return "unsigned";
    if (packLow == base + 3) return "signed";
    if (packLow == base + 6) return "unsigned zerofill";
    // Other sums give no attribute, among them 31 for an int, which has both the signed and the
    // zerofill bit.
    return {};
}

bool IsBlobLikeType(std::uint8_t type) {
    // The ranges depend on the numeric order of the enums. kOwnBinary and kOwnVarbinary lie just
    // below kOwnBlob and must stay outside, as must kTypeVarString just above kTypeBlob.
    return (type >= kTypeTinyBlob && type <= kTypeBlob) || type == kTypeGeometry || type == kTypeJson ||
           (type >= kOwnBlob && type <= kOwnGeometryCollection);
}

// The engine's operations, as the loaders and the dictionary readers call them.
std::string EngineSchemaPart::GetFieldTypeName(std::uint8_t* type, std::uint8_t charset) {
    // The counter grows with each variable-length column, so a column should pass through here
    // once. The character set is a single byte here, so collations above 255 cannot be given.
    bool var = false;
    std::string name = FrmFieldTypeName(*type, charset, &var);
    if (var) ++m_nVarLenColumns;
    return name;
}

std::string EngineSchemaPart::GetOldFrmTypeName(std::uint8_t* type, std::uint8_t packHigh) {
    // m_bFrmPackedRows must be set from the table's header before its fields are named, as it
    // decides between "char" and "varchar".
    return FrmOldFieldTypeName(*type, packHigh, m_bFrmPackedRows != 0);
}

std::string EngineSchemaPart::GetNumericAttribute(std::uint8_t type, std::uint8_t packLow) {
    return FrmNumericAttribute(type, packLow);
}

}  // namespace velquor

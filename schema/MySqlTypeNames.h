// MySQL's type names for the field records of a .frm file, and the program's own type codes. Binary strings,
// blobs and the spatial types get codes above MySQL's range (161 to 174), so that one byte tells every value
// decoder both how the value is stored and how it is shown.
#pragma once
#include <cstdint>
#include <string>

namespace velquor {

// MySQL's field type codes as a .frm file stores them.
enum MySqlFieldType : std::uint8_t {
    kTypeDecimalOld = 0, kTypeTiny = 1, kTypeShort = 2, kTypeLong = 3, kTypeFloat = 4, kTypeDouble = 5,
    kTypeNull = 6, kTypeTimestamp = 7, kTypeLongLong = 8, kTypeInt24 = 9, kTypeDate = 10, kTypeTime = 11,
    kTypeDatetime = 12, kTypeYear = 13, kTypeNewDate = 14, kTypeVarchar = 15, kTypeBit = 16,
    kTypeTimestamp2 = 17, kTypeDatetime2 = 18, kTypeTime2 = 19, kTypeJson = 245, kTypeNewDecimal = 246,
    kTypeEnum = 247, kTypeSet = 248, kTypeTinyBlob = 249, kTypeMediumBlob = 250, kTypeLongBlob = 251,
    kTypeBlob = 252, kTypeVarString = 253, kTypeString = 254, kTypeGeometry = 255,
};

// The program's own codes.
enum OwnFieldType : std::uint8_t {
    kOwnBinary = 161, kOwnVarbinary = 162, kOwnBlob = 163, kOwnTinyBlob = 164, kOwnMediumBlob = 165,
    kOwnLongBlob = 166, kOwnGeometry = 167, kOwnPoint = 168, kOwnLineString = 169, kOwnPolygon = 170,
    kOwnMultiPoint = 171, kOwnMultiLineString = 172, kOwnMultiPolygon = 173, kOwnGeometryCollection = 174,
};

// The type name of a 5.x field record from its type code and character set (for GEOMETRY: the geometry
// type); replaces the code by the program's own code where one applies. Empty for a code without a name.
// `varLength` (when given) is set when InnoDB keeps the column's length in a compact record's header.
std::string FrmFieldTypeName(std::uint8_t& type, std::uint16_t collation, bool* varLength = nullptr);
// The same for the old (version 7) field record, which has no type code: `type` holds the pack flags' low
// byte on entry and a type code on return. A CHAR of such a table is a VARCHAR when the table's rows are
// packed (the create option HA_OPTION_PACK_RECORD of the .frm header).
std::string FrmOldFieldTypeName(std::uint8_t& type, std::uint8_t packHigh, bool packedRows);
// "unsigned", "signed", "unsigned zerofill" or "" for a type code and the pack flags' low byte.
std::string FrmNumericAttribute(std::uint8_t type, std::uint8_t packLow);

// True for the codes whose values are kept outside the row (BLOB, TEXT, spatial, JSON).
bool IsBlobLikeType(std::uint8_t type);

}  // namespace velquor

// The on-disk format of the MySQL 8.0 data dictionary tablespace mysql.ibd, as far as the dictionary reader needs
// it: 16 KB InnoDB index pages, compact records, and the column lists of the dictionary tables mysql.schemata,
// mysql.tables and mysql.columns per release. A page is read from its file by the one page reader of
// schema/DictPage.h; everything here works on the page held in memory and checks every offset and length against
// that page.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "schema/DictPage.h"

namespace velquor::dict80 {

constexpr std::uint32_t kPageSize = kDictPageSize;
constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;

// FIL header and trailer.
constexpr std::uint32_t kFilPageOffset = 4;  // the page's own number
constexpr std::uint32_t kFilPagePrev = 8;    // on page 0: the server version 800xx that wrote the file
constexpr std::uint32_t kFilPageNext = 12;
constexpr std::uint32_t kFilPageLsn = 16;
constexpr std::uint32_t kFilPageType = 24;
constexpr std::uint32_t kFilSpaceId = 34;
constexpr std::uint32_t kFilHeaderEnd = 38;
constexpr std::uint32_t kFilTrailer = kPageSize - 8;
constexpr std::uint16_t kPageTypeIndex = 17855;  // FIL_PAGE_INDEX
constexpr std::uint16_t kPageTypeFspHdr = 8;     // page 0 of a tablespace

// Page 0: the tablespace flags of the FSP header.
constexpr std::uint32_t kFspSpaceFlags = kFilHeaderEnd + 16;

// Index page header (from kFilHeaderEnd) and the fixed records.
constexpr std::uint32_t kPageNDirSlots = 38;
constexpr std::uint32_t kPageHeapTop = 40;
constexpr std::uint32_t kPageNHeap = 42;  // top bit: compact records
constexpr std::uint32_t kPageFree = 44;
constexpr std::uint32_t kPageGarbage = 46;
constexpr std::uint32_t kPageLastInsert = 48;
constexpr std::uint32_t kPageDirection = 50;
constexpr std::uint32_t kPageNDirection = 52;
constexpr std::uint32_t kPageNRecs = 54;
constexpr std::uint32_t kPageMaxTrxId = 56;
constexpr std::uint32_t kPageLevel = 64;
constexpr std::uint32_t kPageIndexId = 66;
constexpr std::uint32_t kPageBtrSegLeaf = 74;
constexpr std::uint32_t kPageBtrSegTop = 84;
constexpr std::uint32_t kInfimum = 99;    // origin of the infimum record (compact)
constexpr std::uint32_t kSupremum = 112;  // origin of the supremum record
constexpr std::uint32_t kPageData = 120;  // the first user record's header starts here

// Compact record header (the 5 bytes before the origin) and record kinds.
constexpr std::uint32_t kRecExtraBytes = 5;
constexpr std::uint8_t kRecInfoMinRec = 0x10;
constexpr std::uint8_t kRecInfoDeleted = 0x20;
constexpr std::uint8_t kRecInfoUnknown = 0xC0;  // instant-column and row-version flags: layouts not read here
enum RecStatus : std::uint8_t { kRecOrdinary = 0, kRecNodePtr = 1, kRecInfimum = 2, kRecSupremum = 3 };
constexpr std::uint32_t kExternRefSize = 20;  // a column stored outside the record keeps this reference in it

// One page in memory (reads outside the page give 0), with the header fields of its compact records.
class Page : public InnoDbPage {
public:
    // Record header fields of the record at origin.
    std::uint8_t InfoBits(std::uint32_t origin) const { return static_cast<std::uint8_t>(U8(origin - 5) & 0xF0); }
    std::uint8_t Status(std::uint32_t origin) const { return static_cast<std::uint8_t>(U8(origin - 3) & 0x07); }
    // The origin of the record after the one at origin (next-record offsets count modulo the page).
    std::uint32_t NextOrigin(std::uint32_t origin) const { return (origin + U16(origin - 2)) & (kPageSize - 1); }
};

// InnoDB's page checksum (innodb_checksum_algorithm=crc32): CRC-32C of bytes 4..25 xor that of 38..16375.
std::uint32_t PageChecksumCrc32(const Page& page);
std::uint32_t Crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

// How a column of a dictionary table is stored in a compact record.
struct FieldDef {
    const char* name;
    std::uint16_t fixed;  // bytes of a fixed-length field; 0: variable length
    bool nullable;
    bool big;  // a variable field whose length may take two bytes (longer than 255 bytes at most, or a BLOB/TEXT)
};

// The fields of a clustered-index record in the order stored: the 8-byte primary key id, DB_TRX_ID,
// DB_ROLL_PTR, then the other columns in table order.
struct Layout {
    std::string table;
    std::vector<FieldDef> fields;
    std::size_t NullableCount() const;
    std::size_t NullBitmapBytes() const { return (NullableCount() + 7) / 8; }
    // Position of a field by name; fields.size() when there is none.
    std::size_t Index(std::string_view name) const;
};

// Where one field of a parsed record lies in the page.
struct Field {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool null = false;
    bool external = false;  // stored outside the record: `length` bytes are the reference (and any local prefix)
};

// Parses the fields [0, upTo) of the compact record whose origin is given, with every header byte and field
// checked to lie within [kPageData, limit). False with a reason when the record does not fit its layout.
bool ParseCompactRecord(const Page& page, std::uint32_t origin, std::uint32_t limit, const Layout& layout,
                        std::size_t upTo, std::vector<Field>& out, std::string& why);

// The dictionary releases this reader knows, told apart by the server version page 0 carries (8.0.4 and
// 8.0.11 to 8.0.21) or, for the pre-release 8.0.2 and 8.0.3, by the version text of performance_sche_3.sdi.
enum class Release : std::uint8_t { Unknown, V802, V803, V804_811, V812_815, V816_820, V821 };

struct Roots {
    std::uint16_t schemata = 0;
    std::uint16_t tables = 0;
    std::uint16_t columns = 0;
};

// The release of a server version number (80004, 80011 .. 80021); Unknown for any other number.
Release ReleaseOfServerVersion(std::uint32_t version);
// The release named by the 5 bytes at offset 27 of performance_sche_3.sdi ("80002", "80003"); Unknown otherwise.
Release ReleaseOfSdiText(const char (&text)[5]);
// The root pages of the three indexes a fresh data folder of that release has; all 0 for Unknown.
Roots RootsOf(Release release);

Layout SchemataLayout(Release release);
Layout TablesLayout(Release release);
Layout ColumnsLayout(Release release);

// Column types of the dictionary's numbering (mysql.columns.type) and the system's own replacement codes.
enum DictType : std::uint8_t {
    kDictTiny = 2,
    kDictShort = 3,
    kDictLong = 4,
    kDictFloat = 5,
    kDictDouble = 6,
    kDictLongLong = 9,
    kDictInt24 = 10,
    kDictYear = 14,
    kDictNewDate = 15,
    kDictVarchar = 16,
    kDictBit = 17,
    kDictTimestamp2 = 18,
    kDictDatetime2 = 19,
    kDictTime2 = 20,
    kDictNewDecimal = 21,
    kDictEnum = 22,
    kDictSet = 23,
    kDictTinyBlob = 24,
    kDictMediumBlob = 25,
    kDictLongBlob = 26,
    kDictBlob = 27,
    kDictString = 29,
    kDictGeometry = 30,
    kDictJson = 31,
    kOwnBinary = 161,
    kOwnVarbinary = 162,
    kOwnTinyBlob = 163,
    kOwnMediumBlob = 164,
    kOwnBlob = 165,
    kOwnLongBlob = 166,
    kOwnGeometry = 167,
    kOwnPoint = 168,
    kOwnLineString = 169,
    kOwnPolygon = 170,
    kOwnMultiPoint = 171,
    kOwnMultiLineString = 172,
    kOwnMultiPolygon = 173,
};

// The type name of a dictionary type code ("" for a code the dictionary reader does not name).
const char* DictTypeName(std::uint8_t type);

// What the column's type text (mysql.columns.column_type_utf8, such as "varbinary(16)" or "enum('a','b')")
// says beyond the type code.
struct TypeText {
    std::string name;            // the type's word: "varchar", "varbinary", "longblob", "point", ...
    std::uint8_t code = 0;       // the code the column gets: the dictionary's, or 161..173
    std::uint32_t declared = 0;  // the declared length of CHAR/VARCHAR/BINARY/VARBINARY, in characters
    bool hasDeclared = false;
};
TypeText ReadTypeText(std::uint8_t type, std::string_view text);

// The members of an ENUM or SET type text, unquoted: "enum('x','y,z','it''s')" gives x, "y,z" and it's.
std::vector<std::string> EnumMembers(std::string_view text);

}  // namespace velquor::dict80

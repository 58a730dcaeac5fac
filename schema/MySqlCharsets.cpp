/*
 * Maps collation numbers to character sets and turns a column's stored bytes into UTF-8. The
 * lookup walks a table of number ranges that point at the constants above it, so the reference it
 * returns stays valid for the whole run. The conversion looks the set up first and then picks a
 * path: binary bytes pass through, text of a UTF-8 set is checked, and other sets with an iconv
 * name go through ConvertCharset. Bytes that cannot be converted are kept when they already form
 * UTF-8 and are otherwise read as Latin-1, so a caller gets a string in each case.
 */
#include "schema/MySqlCharsets.h"


#include "platform/Text.h"

namespace velquor {

namespace {

// MySQL's latin1 is Windows-1252.
const MySqlCharset kBig5{"big5", "BIG5", 1, 2}, kLatin2{"latin2", "ISO-8859-2", 1, 1},
    kDec8{"dec8", "DEC-MCS", 1, 1}, kCp850{"cp850", "CP850", 1, 1}, kLatin1{"latin1", "CP1252", 1, 1},
    kHp8{"hp8", "HP-ROMAN8", 1, 1}, kKoi8r{"koi8r", "KOI8-R", 1, 1}, kSwe7{"swe7", "SEN_850200_B", 1, 1},
    kAscii{"ascii", "ASCII", 1, 1}, kUjis{"ujis", "EUC-JP", 1, 3}, kSjis{"sjis", "SJIS", 1, 2},
    kCp1251{"cp1251", "CP1251", 1, 1}, kHebrew{"hebrew", "ISO-8859-8", 1, 1}, kTis620{"tis620", "TIS-620", 1, 1},
    kEuckr{"euckr", "EUC-KR", 1, 2}, kLatin7{"latin7", "ISO-8859-13", 1, 1}, kKoi8u{"koi8u", "KOI8-U", 1, 1},
    kGb2312{"gb2312", "GB2312", 1, 2}, kGreek{"greek", "ISO-8859-7", 1, 1}, kCp1250{"cp1250", "CP1250", 1, 1},
    kGbk{"gbk", "GBK", 1, 2}, kCp1257{"cp1257", "CP1257", 1, 1}, kLatin5{"latin5", "ISO-8859-9", 1, 1},
    kArmscii8{"armscii8", "ARMSCII-8", 1, 1}, kUtf8{"utf8", "UTF-8", 1, 3}, kUcs2{"ucs2", "UCS-2BE", 2, 2},
    kCp866{"cp866", "CP866", 1, 1}, kKeybcs2{"keybcs2", nullptr, 1, 1},
    kMacce{"macce", "MAC-CENTRALEUROPE", 1, 1}, kMacroman{"macroman", "MACINTOSH", 1, 1},
    kCp852{"cp852", "CP852", 1, 1}, kUtf8mb4{"utf8mb4", "UTF-8", 1, 4}, kUtf16{"utf16", "UTF-16BE", 2, 4},
    kUtf16le{"utf16le", "UTF-16LE", 2, 4}, kCp1256{"cp1256", "CP1256", 1, 1}, kUtf32{"utf32", "UTF-32BE", 4, 4},
    kBinary{"binary", nullptr, 1, 1}, kGeostd8{"geostd8", "GEORGIAN-PS", 1, 1}, kCp932{"cp932", "CP932", 1, 2},
    kEucjpms{"eucjpms", "EUC-JP-MS", 1, 3}, kGb18030{"gb18030", "GB18030", 1, 4}, kUnknown{"", nullptr, 1, 1};

// Both ends are inclusive, and a single collation has first equal to last. Several ranges may
// share one set: 5, 8, 15, 31, 47 to 49 and 94 all point at kLatin1.
struct Range {
    std::uint16_t first, last;
    const MySqlCharset* set;
};

// Collation numbers of MySQL 5.x/8.0 and of the MariaDB releases that write .frm files.
const Range kRanges[] = {
    {1, 1, &kBig5},        {2, 2, &kLatin2},      {3, 3, &kDec8},         {4, 4, &kCp850},
    {5, 5, &kLatin1},      {6, 6, &kHp8},         {7, 7, &kKoi8r},        {8, 8, &kLatin1},
    {9, 9, &kLatin2},      {10, 10, &kSwe7},      {11, 11, &kAscii},      {12, 12, &kUjis},
    {13, 13, &kSjis},      {14, 14, &kCp1251},    {15, 15, &kLatin1},     {16, 16, &kHebrew},
    {18, 18, &kTis620},    {19, 19, &kEuckr},     {20, 20, &kLatin7},     {21, 21, &kLatin2},
    {22, 22, &kKoi8u},     {23, 23, &kCp1251},    {24, 24, &kGb2312},     {25, 25, &kGreek},
    {26, 26, &kCp1250},    {27, 27, &kLatin2},    {28, 28, &kGbk},        {29, 29, &kCp1257},
    {30, 30, &kLatin5},    {31, 31, &kLatin1},    {32, 32, &kArmscii8},   {33, 33, &kUtf8},
    {34, 34, &kCp1250},    {35, 35, &kUcs2},      {36, 36, &kCp866},      {37, 37, &kKeybcs2},
    {38, 38, &kMacce},     {39, 39, &kMacroman},  {40, 40, &kCp852},      {41, 42, &kLatin7},
    {43, 43, &kMacce},     {44, 44, &kCp1250},    {45, 46, &kUtf8mb4},    {47, 49, &kLatin1},
    {50, 52, &kCp1251},    {53, 53, &kMacroman},  {54, 55, &kUtf16},      {56, 56, &kUtf16le},
    {57, 57, &kCp1256},    {58, 59, &kCp1257},    {60, 61, &kUtf32},      {62, 62, &kUtf16le},
    {63, 63, &kBinary},    {64, 64, &kArmscii8},  {65, 65, &kAscii},      {66, 66, &kCp1250},
    {67, 67, &kCp1256},    {68, 68, &kCp866},     {69, 69, &kDec8},       {70, 70, &kGreek},
    {71, 71, &kHebrew},    {72, 72, &kHp8},       {73, 73, &kKeybcs2},    {74, 74, &kKoi8r},
    {75, 75, &kKoi8u},     {76, 76, &kUtf8},      {77, 77, &kLatin2},     {78, 78, &kLatin5},
    {79, 79, &kLatin7},    {80, 80, &kCp850},     {81, 81, &kCp852},      {82, 82, &kSwe7},
    {83, 83, &kUtf8},      {84, 84, &kBig5},      {85, 85, &kEuckr},      {86, 86, &kGb2312},
    {87, 87, &kGbk},       {88, 88, &kSjis},      {89, 89, &kTis620},     {90, 90, &kUcs2},
    {91, 91, &kUjis},      {92, 93, &kGeostd8},   {94, 94, &kLatin1},     {95, 96, &kCp932},
    {97, 98, &kEucjpms},   {99, 99, &kCp1250},    {101, 124, &kUtf16},    {128, 151, &kUcs2},
    {159, 159, &kUcs2},    {160, 183, &kUtf32},   {192, 215, &kUtf8},     {223, 223, &kUtf8},
    {224, 247, &kUtf8mb4}, {248, 250, &kGb18030}, {255, 323, &kUtf8mb4},  {576, 578, &kUtf8},
    {608, 610, &kUtf8mb4}, {640, 642, &kUcs2},    {672, 674, &kUtf16},    {736, 738, &kUtf32},
};

// Each byte is taken as the code point of the same number, so no input can fail. Bytes 0x80 to
// 0x9F therefore become control characters here, not the Windows-1252 signs that kLatin1 gives
// through iconv.
std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes are enough, as the highest value is 0xFF. For 0xE9, the top two bits give
            // 0xC3 and the low six give 0xA9, the UTF-8 form of "é".
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

const MySqlCharset& CharsetOfCollation(std::uint16_t collation) {
    // The ranges do not overlap, so at most one can match. A new range must keep to that, or the
    // earlier one hides it.
    for (const Range& r : kRanges)
        if (collation >= r.first && collation <= r.last) return *r.set;
    // Numbers in the gaps end here, such as 0, 17 or 100.
    return kUnknown;
}

std::string CharsetBytesToUtf8(std::string_view bytes, std::uint16_t collation) {
    const MySqlCharset& cs = CharsetOfCollation(collation);
    // The test is on the object's address because a null iconv name would not single out the
    // binary set: kKeybcs2 and kUnknown have none either.
    if (&cs == &kBinary) return std::string(bytes);
    // Comparing the iconv name covers both kUtf8 and kUtf8mb4.
    if (cs.m_szIconv && std::string_view(cs.m_szIconv) == "UTF-8") {
        if (IsValidUtf8(bytes)) return std::string(bytes);
        return Latin1ToUtf8(bytes);
    }
    if (cs.m_szIconv) {
        if (auto converted = ConvertCharset(bytes, cs.m_szIconv, "UTF-8")) return *converted;
    }
    // Reached by sets without an iconv name and by text that ConvertCharset could not convert.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Latin1ToUtf8(bytes);
}

}  // namespace velquor

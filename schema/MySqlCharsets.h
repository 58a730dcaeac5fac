// MySQL's character sets as a table definition names them: by collation number. Lengths of CHAR and VARCHAR
// columns are stored in bytes, so the number of characters needs the set's widest character; text in a .frm
// (defaults, ENUM and SET members) is in the column's own set and is converted to UTF-8 here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velquor {

struct MySqlCharset {
    const char* m_szName;   // MySQL's name of the set ("utf8", "latin1", "binary", ...)
    const char* m_szIconv;  // iconv's name, or nullptr when the bytes are kept as they are
    std::uint8_t m_nMinLen;  // bytes of the narrowest character
    std::uint8_t m_nMaxLen;  // bytes of the widest character
};

constexpr std::uint16_t kBinaryCollation = 63;

// The set of a collation number. Unknown numbers give a single-byte set named "" whose bytes are kept.
const MySqlCharset& CharsetOfCollation(std::uint16_t collation);

// Bytes of a column's text converted to UTF-8. The binary set keeps the bytes; UTF-8 sets keep them when they
// are well formed; any other text that does not convert keeps its bytes read as Latin-1.
std::string CharsetBytesToUtf8(std::string_view bytes, std::uint16_t collation);

}  // namespace velquor

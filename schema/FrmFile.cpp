#include "schema/FrmFile.h"

#include <algorithm>

#include "platform/ByteCursor.h"
#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace {

// Bits of a field's pack flags and of the table's create options.
constexpr std::uint16_t kPackSigned = 0x0001;  // a signed number (a binary string in the old layout)
constexpr std::uint16_t kPackNumber = 0x0002;
constexpr std::uint16_t kPackInterval = 0x0100;
constexpr std::uint16_t kPackBitfield = 0x0200;
constexpr std::uint16_t kPackBitAsChar = 0x1000;  // a BIT kept in whole bytes (engines without bit fields)
constexpr std::uint16_t kPackNoDefault = 0x4000;
constexpr std::uint16_t kPackMaybeNull = 0x8000;
constexpr std::uint16_t kOptionPackRecord = 0x0001;  // rows are packed: no reserved first null bit

// Key flags as the server means them (the file stores them with the "unique" bit inverted).
constexpr std::uint16_t kKeyUnique = 0x0001;
constexpr std::uint16_t kKeyFulltext = 0x0080;
constexpr std::uint16_t kKeySpatial = 0x0400;
constexpr std::uint16_t kKeyGenerated = 0x2000;  // made by the server for a foreign key

// The unireg kind of a MySQL generated column.
constexpr std::uint8_t kUniregGenerated = 128;

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kFormInfoSize = 288;

// The file's bytes, read at the offsets its header and column block give; every read fails past the end.
class Bytes {
public:
    explicit Bytes(std::string_view b) : m_b(b) {}
    std::uint64_t Size() const { return m_b.size(); }
    bool Has(std::uint64_t pos, std::uint64_t n) const { return pos <= m_b.size() && n <= m_b.size() - pos; }
    // A cursor at `pos` that reads no further than `end` (nor the end of the file); false beyond either.
    bool At(std::uint64_t pos, ByteCursor& c, std::uint64_t end = UINT64_MAX) const {
        c = ByteCursor::Over(m_b.substr(0, std::min<std::uint64_t>(end, m_b.size())));
        return c.Seek(pos);
    }
    template <typename T>
    bool Uint(std::uint64_t pos, int n, T& v) const {
        ByteCursor c;
        return At(pos, c) && c.Uint(n, v);
    }
    bool View(std::uint64_t pos, std::uint64_t n, std::string_view& out) const {
        ByteCursor c;
        return At(pos, c) && c.View(static_cast<std::size_t>(n), out);
    }
    std::string_view All() const { return m_b; }

private:
    std::string_view m_b;
};

void Damage(FrmDefinition& d, const std::string& why) {
    if (d.m_status == FrmDefinition::kOk) {
        d.m_status = FrmDefinition::kDamaged;
        d.m_strProblem = why;
    }
}

// Names and comments of the server's own tables are UTF-8; the oldest files may hold Latin-1.
std::string SystemText(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : CharsetBytesToUtf8(bytes, 8);
}

// A list of strings as a .frm keeps them: a separator byte, each string followed by the separator, and a zero.
// Reads from `pos` below `end`; false when the zero is missing. `pos` ends after the zero.
bool ReadTypelib(std::string_view b, std::uint64_t& pos, std::uint64_t end, std::vector<std::string>& out) {
    end = std::min<std::uint64_t>(end, b.size());
    if (pos >= end) return false;
    char sep = b[pos];
    if (sep == '\0') {
        ++pos;
        return true;
    }
    std::uint64_t zero = pos + 1;
    while (zero < end && b[zero] != '\0') ++zero;
    bool closed = zero < end;
    std::uint64_t start = pos + 1;
    for (std::uint64_t i = start; i < zero; ++i) {
        if (b[i] == sep) {
            out.emplace_back(b.substr(start, i - start));
            start = i + 1;
        }
    }
    pos = closed ? zero + 1 : end;
    return closed;
}

// Bytes of an ENUM or SET value from the pack flags' low byte; 0 when it says none.
std::uint16_t EnumSetStorage(bool isEnum, std::uint8_t packLow) {
    if (isEnum) return packLow >= 8 && packLow <= 15 ? 1 : packLow > 15 ? 2 : 0;
    if (packLow >= 8 && packLow <= 15) return 1;
    switch (packLow) {
        case 16: return 2;
        case 72: return 3;
        case 24: return 4;
        case 64: return 8;
        default: return 0;
    }
}

// Lengths of the fractional-seconds temporal types that MariaDB writes under the old type codes.
const std::uint8_t kTimeHiresBytes[7] = {3, 4, 4, 5, 5, 5, 6};
const std::uint8_t kDatetimeHiresBytes[7] = {5, 6, 6, 7, 7, 7, 8};
const std::uint8_t kSecPartBytes[7] = {0, 1, 1, 2, 2, 3, 3};

// Type name, attribute, nullability, length, scale and widths of one column.
void DeriveField(FrmFieldInfo& f, std::uint16_t pack, int version, std::uint16_t createOptions) {
    f.m_byPackLow = static_cast<std::uint8_t>(pack & 0xFF);
    f.m_byPackHigh = static_cast<std::uint8_t>(pack >> 8);
    f.m_bNullable = (pack & kPackMaybeNull) ? 1 : 0;
    f.m_bHasDefault = (f.m_bNullable || !(pack & kPackNoDefault)) ? 1 : 0;
    f.m_bAutoIncrement = f.m_byUnireg == 15 ? 1 : 0;
    f.m_strNull = f.m_bNullable ? "NULL" : "NOT NULL";

    bool var = false;
    if (version < 8) {
        std::uint8_t code = f.m_byPackLow;
        const std::uint8_t h = f.m_byPackHigh;
        const bool enumOrSet = h == 1 || h == 2 || h == 129 || h == 130;
        if (enumOrSet) code = 8;
        f.m_strType = FrmOldFieldTypeName(code, h, (createOptions & kOptionPackRecord) != 0);
        f.m_byType = code;
        f.m_strAttr = FrmNumericAttribute(code, enumOrSet ? h : f.m_byPackLow);
        var = f.m_byType == kTypeVarchar || f.m_byType == kOwnVarbinary || IsBlobLikeType(f.m_byType);
    } else {
        std::uint8_t code = f.m_byStoredType;
        // Servers of 4.1 wrote ENUM and SET as strings, telling them apart by the pack flags only.
        if (code == kTypeString && (pack & (kPackInterval | kPackNumber)) == kPackInterval) code = kTypeEnum;
        if (code == kTypeString && (pack & (kPackBitfield | kPackNumber)) == kPackBitfield) code = kTypeSet;
        std::uint16_t naming = code == kTypeGeometry ? f.m_byCharset : f.m_nCollation;
        f.m_strType = FrmFieldTypeName(code, naming, &var);
        f.m_byType = code;
        f.m_strAttr = FrmNumericAttribute(code, f.m_byPackLow);
    }
    f.m_bVarLength = var ? 1 : 0;

    const std::uint16_t stored = f.m_nStoredLength;
    const std::uint8_t decimals = static_cast<std::uint8_t>((pack >> 8) & 0x1F);
    f.m_nLength = stored;
    switch (f.m_byType) {
        case kTypeString:
        case kOwnBinary:
        case kTypeVarchar:
        case kOwnVarbinary:
        case kTypeVarString: {
            unsigned mb = version < 8 ? 1 : CharsetOfCollation(f.m_nCollation).m_nMaxLen;
            if (mb > 1 && stored >= mb) f.m_nLength = static_cast<std::uint16_t>(stored / mb);
            break;
        }
        case kTypeNewDecimal: {
            f.m_nScale = decimals;
            int cut = (decimals ? 1 : 0) + ((pack & kPackSigned) ? 1 : 0);
            f.m_nLength = static_cast<std::uint16_t>(stored > cut ? stored - cut : 0);
            break;
        }
        case kTypeDecimalOld: {
            // The old DECIMAL keeps its sign and its point in the stored length; the server shows neither.
            f.m_nScale = decimals;
            int cut = (decimals ? 1 : 0) + ((pack & kPackSigned) ? 1 : 0);
            f.m_nLength = static_cast<std::uint16_t>(stored > cut ? stored - cut : 0);
            break;
        }
        case kTypeFloat:
        case kTypeDouble:
            if (decimals == 31) {
                f.m_nScale = 0;
            } else {
                f.m_nScale = decimals;
                f.m_bFixedDecimals = 1;
            }
            break;
        case kTypeTime:
        case kTypeTime2:
            if (stored > 10) f.m_nScale = static_cast<std::uint16_t>(std::min(6, stored - 11));
            break;
        case kTypeTimestamp:
        case kTypeTimestamp2:
        case kTypeDatetime:
        case kTypeDatetime2:
            if (stored > 19) f.m_nScale = static_cast<std::uint16_t>(std::min(6, stored - 20));
            break;
        case kTypeEnum:
        case kTypeSet: {
            std::uint16_t s = EnumSetStorage(f.m_byType == kTypeEnum, f.m_byPackLow);
            if (s) f.m_nLength = s;
            break;
        }
        default: break;
    }

    // The value's width in a row, and the length of a key part that covers the whole column.
    std::uint32_t w = 0;
    const int fsp = f.m_nScale;
    switch (f.m_byType) {
        case kTypeTiny:
        case kTypeYear: w = 1; break;
        case kTypeShort: w = 2; break;
        case kTypeInt24:
        case kTypeDate:
        case kTypeNewDate: w = 3; break;
        case kTypeLong:
        case kTypeFloat: w = 4; break;
        case kTypeLongLong:
        case kTypeDouble: w = 8; break;
        case kTypeNewDecimal: w = static_cast<std::uint32_t>(DecimalBinarySize(f.m_nLength, f.m_nScale)); break;
        case kTypeDecimalOld: w = stored; break;
        case kTypeTimestamp: w = stored > 19 ? 4u + kSecPartBytes[fsp] : 4u; break;
        case kTypeTimestamp2: w = 4u + (fsp + 1) / 2; break;
        case kTypeTime: w = stored > 10 ? kTimeHiresBytes[fsp] : 3u; break;
        case kTypeTime2: w = 3u + (fsp + 1) / 2; break;
        case kTypeDatetime: w = stored > 19 ? kDatetimeHiresBytes[fsp] : 8u; break;
        case kTypeDatetime2: w = 5u + (fsp + 1) / 2; break;
        case kTypeVarchar:
        case kOwnVarbinary:
            // The old VARCHAR (type 253) is kept at its full width, without a length in front.
            if (version < 8 || f.m_byStoredType == kTypeVarString) w = stored;
            else w = stored + (stored < 256 ? 1u : 2u);
            f.m_nKeyLength = stored;
            break;
        case kTypeVarString:
        case kTypeString:
        case kOwnBinary: w = stored; break;
        case kTypeBit: w = (pack & kPackBitAsChar) ? (stored + 7u) / 8u : stored / 8u; break;
        case kTypeEnum:
        case kTypeSet: w = f.m_nLength; break;
        case kTypeTinyBlob:
        case kOwnTinyBlob: w = 1 + 8; break;
        case kTypeBlob:
        case kOwnBlob: w = 2 + 8; break;
        case kTypeMediumBlob:
        case kOwnMediumBlob: w = 3 + 8; break;
        case kTypeLongBlob:
        case kOwnLongBlob:
        case kTypeGeometry:
        case kTypeJson: w = 4 + 8; break;
        default:
            if (f.m_byType >= kOwnGeometry && f.m_byType <= kOwnGeometryCollection) w = 4 + 8;
            break;
    }
    f.m_nRecordWidth = w;
    if (!IsBlobLikeType(f.m_byType) && f.m_byType != kTypeVarchar && f.m_byType != kOwnVarbinary)
        f.m_nKeyLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(w, 0xFFFF));
}

void ReadKeys(const Bytes& b, std::uint64_t keyPos, std::uint64_t keyLength, int version, FrmDefinition& d) {
    const std::uint64_t end = keyLength ? std::min(b.Size(), keyPos + keyLength) : b.Size();
    auto cut = [&](const char* what) {
        Damage(d, Format("the key section is cut short or damaged (%s); the keys read before are kept", what));
    };
    ByteCursor c;
    unsigned keys = 0, totalParts = 0, wideParts = 0;
    if (!b.At(keyPos, c, end) || !c.Uint(1, keys) || !c.Uint(1, totalParts) || !c.Uint(2, wideParts) ||
        !c.Skip(2)) {
        if (keyLength) cut("its header lies beyond the end");
        return;
    }
    if (keys & 0x80) {
        keys = (totalParts << 7) | (keys & 0x7F);
        totalParts = wideParts;
    }
    const bool newHeader = version >= 9;
    const unsigned partSize = version >= 7 ? 9 : 7;

    struct Key {
        std::uint16_t flags;
        std::vector<KeysInformation> parts;
    };
    std::vector<Key> read;
    unsigned partsSeen = 0;
    for (unsigned k = 0; k < keys; ++k) {
        Key key;
        unsigned nparts;
        std::uint16_t flags;
        if (newHeader ? !(c.Uint(2, flags) && c.Skip(2) && c.Uint(1, nparts) && c.Skip(3))
                      : !(c.Uint(1, flags) && c.Skip(2) && c.Uint(1, nparts)))
            return cut("a key header lies beyond the section");
        key.flags = static_cast<std::uint16_t>(flags ^ kKeyUnique);
        partsSeen += nparts;
        if (partsSeen > totalParts) return cut("more key parts than the section counts");
        for (unsigned p = 0; p < nparts; ++p) {
            KeysInformation part;
            std::uint16_t column, length;
            if (partSize == 9 ? !(c.Uint(2, column) && c.Skip(5) && c.Uint(2, length))
                              : !(c.Uint(2, column) && c.Skip(2) && c.Uint(1, length) && c.Skip(2)))
                return cut("a key part lies beyond the section");
            part.m_nColumn = static_cast<std::uint16_t>(column & 0x3FFF);
            part.m_nKeyParts = static_cast<std::uint8_t>(std::min(nparts, 255u));
            if (part.m_nColumn >= 1 && part.m_nColumn <= d.m_arrFields.size() && !(key.flags & kKeyFulltext)) {
                const FrmFieldInfo& f = d.m_arrFields[part.m_nColumn - 1];
                if (length < f.m_nKeyLength || f.m_nKeyLength == 0) part.m_nPrefixLength = length;
            }
            key.parts.push_back(part);
        }
        read.push_back(std::move(key));
    }

    // The key names follow the parts.
    std::uint64_t namesPos = c.pos;
    if (!ReadTypelib(b.All(), namesPos, end, d.m_arrKeyNames) && keys) cut("the key names are cut short");
    d.m_arrKeyNames.resize(read.size());

    // The primary key is the one named PRIMARY; without one, the server (and InnoDB, which orders the rows by
    // it) takes the first unique key whose columns are all NOT NULL and indexed whole.
    int primary = -1;
    for (std::size_t k = 0; k < read.size(); ++k)
        if (d.m_arrKeyNames[k] == "PRIMARY") primary = static_cast<int>(k);
    if (primary < 0) {
        for (std::size_t k = 0; k < read.size() && primary < 0; ++k) {
            const Key& key = read[k];
            if (!(key.flags & kKeyUnique) || (key.flags & (kKeyFulltext | kKeySpatial)) || key.parts.empty()) continue;
            bool whole = true;
            for (const KeysInformation& p : key.parts) {
                if (p.m_nColumn < 1 || p.m_nColumn > d.m_arrFields.size() || p.m_nPrefixLength ||
                    d.m_arrFields[p.m_nColumn - 1].m_bNullable)
                    whole = false;
            }
            if (whole) primary = static_cast<int>(k);
        }
    }
    for (std::size_t k = 0; k < read.size(); ++k) {
        const std::uint16_t fl = read[k].flags;
        const char* kind;
        if (static_cast<int>(k) == primary) kind = "Primary Key";
        else if (fl & kKeyFulltext) kind = "FULLTEXT Key";
        else if (fl & kKeySpatial) kind = "Key";
        else if (fl & kKeyGenerated) kind = "Foreign Key";
        else if (fl & kKeyUnique) kind = "Unique Key";
        else kind = "Key";
        for (KeysInformation p : read[k].parts) {
            p.m_strKeyType = kind;
            d.m_arrKeys.push_back(std::move(p));
        }
    }
}

// Which columns are generated, and whether VIRTUAL or STORED, from the block of expressions that follows the
// column comments. MySQL marks such a field by its unireg kind and keeps, field by field in order, a version
// byte, the expression's length, a stored flag and the expression. MariaDB (version byte 11) keeps a base of
// 16 bytes and then, per expression, its kind, the field's number, the expression's and the name's lengths,
// the name and the expression; its kinds above 1 are defaults and checks, not generated columns.
void MarkGeneratedColumns(const Bytes& b, std::uint64_t at, std::uint64_t length, FrmDefinition& d) {
    const std::uint64_t end = std::min<std::uint64_t>(b.Size(), at + length);
    if (length && !b.Has(at, length)) Damage(d, "the file is cut short: its block of column expressions runs past the end");
    if (d.m_nVersion >= 11) {
        if (length == 0) return;
        ByteCursor c;
        if (!b.At(at, c, end) || !c.Skip(16)) return;  // no expression follows the base
        while (c.Left()) {
            unsigned kind, field, expression, name;
            if (!c.Uint(1, kind) || !c.Uint(2, field) || !c.Uint(2, expression) || !c.Uint(1, name) ||
                !c.Skip(static_cast<std::size_t>(name) + expression))
                return Damage(d, "the block of column expressions is cut short or damaged");
            if (kind <= 1 && field < d.m_arrFields.size())
                d.m_arrFields[field].m_byGenerated = kind == 0 ? kColumnGeneratedVirtual : kColumnGeneratedStored;
        }
        return;
    }
    ByteCursor c;
    bool inside = b.At(at, c, end);
    for (FrmFieldInfo& f : d.m_arrFields) {
        if (f.m_byUnireg != kUniregGenerated) continue;
        // VIRTUAL is what the server takes when the definition names neither; it stands where the block fails.
        f.m_byGenerated = kColumnGeneratedVirtual;
        unsigned length = 0, stored = 0;
        inside = inside && c.Skip(1) && c.Uint(2, length) && c.Uint(1, stored) && c.Skip(length);
        if (!inside) {
            Damage(d, Format("the expression of generated column %s lies beyond its block; the column is taken "
                             "as VIRTUAL",
                             f.m_strName.c_str()));
            continue;
        }
        if (stored) f.m_byGenerated = kColumnGeneratedStored;
    }
}

}  // namespace

FrmDefinition ParseFrm(std::string_view bytes) {
    FrmDefinition d;
    const Bytes b(bytes);
    if (bytes.substr(0, 9) == "TYPE=VIEW") {
        d.m_status = FrmDefinition::kView;
        d.m_strProblem = "it is the definition of a view, not of a table, so it has no rows of its own";
        return d;
    }
    std::uint16_t signature = 0;
    if (!b.Uint(0, 2, signature) || signature != 0x01FE) {
        d.m_status = FrmDefinition::kNotFrm;
        d.m_strProblem = bytes.empty() ? "the file is empty"
                                       : "it is not a table definition: it does not begin with the .frm signature";
        return d;
    }
    if (bytes.size() < kHeaderSize) {
        d.m_status = FrmDefinition::kDamaged;
        d.m_strProblem = Format("the file is cut short: %zu bytes, where its header alone needs %zu", bytes.size(),
                                kHeaderSize);
        return d;
    }
    // The header's fields; the 64 bytes are there, so a failed read would be a fault of this reader
    std::uint64_t keyPos = 0, keyLength = 0, formOffsetLength = 0;
    std::uint32_t recLength = 0;
    std::uint8_t tableCharset = 0;
    if (!b.Uint(2, 1, d.m_nVersion) || !b.Uint(4, 2, formOffsetLength) || !b.Uint(6, 2, keyPos) ||
        !b.Uint(14, 2, keyLength) || (keyLength == 0xFFFF && !b.Uint(47, 4, keyLength)) ||
        !b.Uint(16, 2, recLength) || !b.Uint(30, 2, d.m_nCreateOptions) || !b.Uint(38, 1, tableCharset) ||
        !b.Uint(51, 4, d.m_nServerVersion)) {
        d.m_status = FrmDefinition::kDamaged;
        d.m_strProblem = "the file is cut short inside its header";
        return d;
    }
    if (d.m_nVersion < 6 || d.m_nVersion > 11) {
        d.m_status = FrmDefinition::kNotFrm;
        d.m_strProblem = Format("its version byte %d is not that of a table definition (6 to 11)", d.m_nVersion);
        return d;
    }
    std::uint64_t form = 0;
    if (!b.Uint(kHeaderSize + formOffsetLength, 4, form)) {
        Damage(d, "the file is cut short: the position of its column block lies beyond the end");
        return d;
    }
    if (form == 0) form = (b.Size() / 4096) * 4096;  // a lost position: the block usually opens the last 4 KB
    if (form < kHeaderSize || !b.Has(form, kFormInfoSize)) {
        Damage(d, Format("the file is cut short: its column block at offset %llu needs %zu bytes and the file has "
                         "%llu",
                         static_cast<unsigned long long>(form), kFormInfoSize,
                         static_cast<unsigned long long>(b.Size())));
        ReadKeys(b, keyPos, keyLength, d.m_nVersion, d);
        return d;
    }
    unsigned columns = 0, intervalCount = 0;
    std::uint64_t screens = 0, namesLength = 0, intervalsLength = 0, commentsLength = 0, expressionsLength = 0;
    if (!b.Uint(form + 258, 2, columns) || !b.Uint(form + 260, 2, screens) || !b.Uint(form + 268, 2, namesLength) ||
        !b.Uint(form + 270, 2, intervalCount) || !b.Uint(form + 274, 2, intervalsLength) ||
        !b.Uint(form + 282, 2, d.m_nNullableCount) || !b.Uint(form + 284, 2, commentsLength) ||
        !b.Uint(form + 286, 2, expressionsLength)) {
        Damage(d, "the file is cut short inside its column block");
        return d;
    }
    d.m_nColumnCount = static_cast<std::uint16_t>(columns);

    const unsigned recordSize = d.m_nVersion < 8 ? 11 : 17;
    const std::uint64_t records = form + kFormInfoSize + screens;
    const std::uint64_t namesAt = records + static_cast<std::uint64_t>(columns) * recordSize;
    if (columns == 0) Damage(d, "its column block counts no columns");
    if (!b.Has(records, static_cast<std::uint64_t>(columns) * recordSize)) {
        Damage(d, Format("the file is cut short: the field records of its %u columns run past the end", columns));
        ReadKeys(b, keyPos, keyLength, d.m_nVersion, d);
        return d;
    }

    // Names, then the ENUM/SET lists right after them, then the comments.
    const std::uint64_t intervalsEnd = namesAt + namesLength + intervalsLength;
    std::vector<std::string> names;
    std::uint64_t pos = namesAt;
    if (!ReadTypelib(bytes, pos, intervalsEnd, names)) Damage(d, "the block of column names is cut short or damaged");
    if (names.size() != columns && d.m_status == FrmDefinition::kOk)
        Damage(d, Format("the block of column names holds %zu names for %u columns", names.size(), columns));
    std::vector<std::vector<std::string>> intervals;
    for (unsigned i = 0; i < intervalCount && pos < intervalsEnd; ++i) {
        std::vector<std::string> list;
        bool ok = ReadTypelib(bytes, pos, intervalsEnd, list);
        intervals.push_back(std::move(list));
        if (!ok) {
            Damage(d, "the ENUM/SET member lists are cut short or damaged");
            break;
        }
    }
    if (intervals.size() < intervalCount) Damage(d, "the ENUM/SET member lists are cut short");
    const std::uint64_t commentsAt = intervalsEnd;
    std::string_view comments;
    if (!b.View(commentsAt, commentsLength, comments)) {
        Damage(d, "the file is cut short: its column comments run past the end");
        if (commentsAt < b.Size()) b.View(commentsAt, b.Size() - commentsAt, comments);
    }

    const std::size_t count = std::min<std::size_t>(names.size(), columns);
    std::size_t commentPos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        FrmFieldInfo f;
        f.m_strName = SystemText(names[i]);
        std::uint16_t pack = 0;
        std::uint32_t recpos = 0;
        ByteCursor r;
        bool read = b.At(records + i * recordSize, r, records + (i + 1) * recordSize) && r.Skip(3);
        if (recordSize == 17) {
            read = read && r.Uint(2, f.m_nStoredLength) && r.Uint(3, recpos) && r.Uint(2, pack) &&
                   r.Uint(1, f.m_byUnireg) && r.Uint(2, f.m_nIntervalKey) && r.Uint(1, f.m_byStoredType) &&
                   r.Uint(1, f.m_byCharset) && r.Uint(2, f.m_nCommentLength);
            // the collation's high byte is the low byte of the list number's field
            f.m_nCollation = f.m_byStoredType == kTypeGeometry
                                 ? kBinaryCollation
                                 : static_cast<std::uint16_t>(((f.m_nIntervalKey & 0xFF) << 8) | f.m_byCharset);
        } else {
            read = read && r.Uint(1, f.m_nStoredLength) && r.Uint(2, recpos) && r.Uint(2, pack) &&
                   r.Uint(1, f.m_byUnireg) && r.Uint(2, f.m_nIntervalKey);
            pack = static_cast<std::uint16_t>(pack & ~kPackNoDefault);
            f.m_nCollation = tableCharset;
            f.m_byCharset = tableCharset;
        }
        if (!read) {
            Damage(d, Format("the field record of column %s runs past the end", f.m_strName.c_str()));
            break;
        }
        if (recpos == 0) Damage(d, Format("column %s has no place in the row", f.m_strName.c_str()));
        f.m_nRecordOffset = recpos ? recpos - 1 : 0;
        DeriveField(f, pack, d.m_nVersion, d.m_nCreateOptions);
        // Only MySQL 5.7.8 and later give type 245 to JSON; MariaDB's older files give it to a virtual column
        // whose real type sits in its expression block, a layout not read here.
        if (f.m_byStoredType == kTypeJson && recordSize == 17 &&
            d.m_nServerVersion != 0 &&
            (d.m_nServerVersion < 50708 || d.m_nServerVersion >= 100000)) {
            Damage(d, Format("column %s is a virtual column of an older MariaDB layout, which is not read",
                             f.m_strName.c_str()));
        }

        if (f.m_nCommentLength) {
            if (commentPos + f.m_nCommentLength <= comments.size()) {
                f.m_strComment = SystemText(comments.substr(commentPos, f.m_nCommentLength));
                commentPos += f.m_nCommentLength;
            } else {
                Damage(d, Format("the comment of column %s runs past the comments block", f.m_strName.c_str()));
                commentPos = comments.size();
            }
        }
        if (f.m_byType == kTypeEnum || f.m_byType == kTypeSet) {
            unsigned list = f.m_nIntervalKey >> 8;  // byte 12 (10 in the old layout)
            if (list >= 1 && list <= intervals.size()) {
                const MySqlCharset& cs = CharsetOfCollation(f.m_nCollation);
                for (const std::string& raw : intervals[list - 1]) {
                    std::string value = raw;
                    // Members in a set of two or more bytes per character are kept as hex digits.
                    if (cs.m_nMinLen > 1) {
                        std::string unhexed;
                        for (std::size_t k = 0; k + 1 < raw.size(); k += 2) {
                            auto hv = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
                            unhexed += static_cast<char>((hv(raw[k]) << 4) | (hv(raw[k + 1]) & 15));
                        }
                        value = unhexed;
                    }
                    f.m_arrValues.push_back(CharsetBytesToUtf8(value, f.m_nCollation));
                }
            } else {
                Damage(d, Format("the member list of column %s is missing", f.m_strName.c_str()));
            }
        }
        d.m_arrFields.push_back(std::move(f));
    }

    MarkGeneratedColumns(b, commentsAt + commentsLength, expressionsLength, d);

    // The default values: one row right after the key section, its null bitmap first.
    const std::uint64_t recAt = keyPos + keyLength;
    std::string_view record;
    if (!b.View(recAt, recLength, record)) {
        if (count) Damage(d, "the file is cut short: its record of default values runs past the end");
        if (recAt < b.Size()) b.View(recAt, b.Size() - recAt, record);
    }
    std::uint64_t nullBit = (d.m_nCreateOptions & kOptionPackRecord) ? 0 : 1;
    for (FrmFieldInfo& f : d.m_arrFields) {
        bool isNull = false;
        if (f.m_bNullable) {
            if (nullBit / 8 < record.size()) {
                isNull = (static_cast<unsigned char>(record[nullBit / 8]) >> (nullBit % 8)) & 1;
            } else if (count) {
                Damage(d, "the null flags of the default values run past their record");
            }
        }
        std::uint64_t unevenBitsAt = nullBit + (f.m_bNullable ? 1 : 0);
        unsigned unevenBits = 0;
        if (f.m_byType == kTypeBit && !((f.m_byPackHigh << 8) & kPackBitAsChar)) unevenBits = f.m_nStoredLength & 7;
        nullBit = unevenBitsAt + unevenBits;

        std::string value;
        if (f.m_nRecordOffset + static_cast<std::uint64_t>(f.m_nRecordWidth) <= record.size()) {
            value.assign(record.substr(f.m_nRecordOffset, f.m_nRecordWidth));
            if (unevenBits) {
                // A bit field's top bits live among the null flags.
                unsigned top = 0;
                for (unsigned k = 0; k < unevenBits; ++k) {
                    std::uint64_t bit = unevenBitsAt + k;
                    if (bit / 8 < record.size() && ((static_cast<unsigned char>(record[bit / 8]) >> (bit % 8)) & 1))
                        top |= 1u << k;
                }
                value.insert(value.begin(), static_cast<char>(top));
            }
        } else if (f.m_nRecordWidth && count) {
            Damage(d, Format("the default of column %s lies beyond the record of default values",
                             f.m_strName.c_str()));
        }
        DecodeFrmDefaultValue(f, value, isNull, d.m_nVersion);
    }

    ReadKeys(b, keyPos, keyLength, d.m_nVersion, d);
    for (const FrmFieldInfo& f : d.m_arrFields)
        if (f.m_bVarLength) ++d.m_nVarLenColumns;
    return d;
}

}  // namespace velquor

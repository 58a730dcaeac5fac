/*
 * Turns the index description logged with a page change into a list of fields, and uses that list
 * to find where each field lies in a compact record. The description has to be read first, since
 * the record itself does not say which fields may be NULL or vary in length. The cut then moves
 * through the record in two directions: null flags and lengths backwards through the header, data
 * forwards from the origin. Nothing is copied; the spans are offsets into the caller's bytes.
 */
#include "redo/RedoCompactRecord.h"

#include "platform/Text.h"

namespace velquor {

namespace {

constexpr std::uint64_t kMaxIndexFields = 1026;  // 1017 columns, the row id, DB_TRX_ID and DB_ROLL_PTR
constexpr std::uint32_t kBaseExtra = 5;          // REC_N_NEW_EXTRA_BYTES
constexpr std::uint32_t kExternalReference = 20;  // BTR_EXTERN_FIELD_REF_SIZE

}  // namespace

bool ReadRedoIndex(RedoByteReader& r, std::vector<RedoIndexField>& fields, std::uint16_t& unique) {
    std::uint64_t n = 0, u = 0;
    if (!r.Fixed(2, n) || !r.Fixed(2, u) || n == 0 || n > kMaxIndexFields || u == 0 || u > n) return false;
    fields.assign(static_cast<std::size_t>(n), RedoIndexField());
    for (RedoIndexField& f : fields) {
        std::uint64_t v = 0;
        if (!r.Fixed(2, v)) return false;
        // 0x8004 is a NOT NULL field of 4 bytes; 0x7FFF is a nullable long field, and 0 a nullable
        // one with a one-byte length.
        f.m_bNotNull = (v & 0x8000) != 0;
        const auto len = static_cast<std::uint16_t>(v & 0x7FFF);
        f.m_bLong = len == 0x7FFF;
        f.m_nFixedLength = f.m_bLong ? 0 : len;
    }
    unique = static_cast<std::uint16_t>(u);
    return true;
}

bool CutRedoCompactRecord(std::string_view rec, std::uint32_t extraSize, const std::vector<RedoIndexField>& fields,
                          RedoCut cut, std::vector<RedoFieldSpan>& out, std::string* err) {
    const auto fail = [&](std::string why) {
        if (err) *err = std::move(why);
        return false;
    };
    out.assign(fields.size(), RedoFieldSpan());
    std::size_t nullable = 0;
    for (const RedoIndexField& f : fields) nullable += !f.m_bNotNull;
    const std::size_t nullBytes = (nullable + 7) / 8;
    // Keeps the null flag reads inside the record and the subtraction for lens from wrapping.
    if (extraSize < kBaseExtra + nullBytes || extraSize > rec.size())
        return fail(Format("the record's header of %u bytes cannot hold its null flags and its header", extraSize));
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(rec[i]); };
    std::size_t nullIndex = 0;
    // The next length byte lies just below this position (the lengths run backwards from the null flags).
    std::size_t lens = extraSize - kBaseExtra - nullBytes;
    std::size_t data = extraSize;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const RedoIndexField& f = fields[k];
        RedoFieldSpan& span = out[k];
        span.offset = static_cast<std::uint32_t>(data);
        if (!f.m_bNotNull) {
            const bool isNull = (at(extraSize - kBaseExtra - 1 - nullIndex / 8) >> (nullIndex % 8)) & 1;
            ++nullIndex;
            if (isNull) {
                span.isNull = true;
                // A NULL field has neither a length byte nor data, so lens and data stay put.
                continue;
            }
        }
        std::size_t len = f.m_nFixedLength;
        if (len == 0) {
            if (lens == 0) return fail(Format("the record's header ends before the length of field %zu", k + 1));
            len = at(--lens);
            if (f.m_bLong && (len & 0x80)) {
                if (lens == 0) return fail(Format("the record's header ends inside the length of field %zu", k + 1));
                // The bytes 0x81 0x2C give 0x812C, a length of 300; 0xC0 0x14 gives an external
                // field holding just its 20-byte reference.
                len = (len << 8) | at(--lens);
                span.external = (len & 0x4000) != 0;
                len &= 0x3FFF;
            }
        }
        // data never passes rec.size(), so the subtraction cannot wrap.
        if (len > rec.size() - data)
            return fail(Format("field %zu of %zu bytes runs past the end of the record (%zu bytes left)", k + 1, len,
                               rec.size() - data));
        span.length = static_cast<std::uint32_t>(len);
        if (cut == RedoCut::Whole && span.external && len < kExternalReference)
            return fail(Format("field %zu is marked as stored outside the record but holds no reference to it", k + 1));
        data += len;
    }
    if (cut == RedoCut::Whole && lens != 0)
        return fail(Format("the record's header holds %zu bytes that no field uses", lens));
    if (data != rec.size()) return fail(Format("the record holds %zu bytes after its last field", rec.size() - data));
    return true;
}

}  // namespace velquor

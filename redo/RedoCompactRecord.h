// The compact records of an index page as the redo log carries them: the index description a page change logs
// (the field count, the unique fields and a word per field), and the record cut into its fields by it. The row
// readers and the record walk's page model read both here, through the bounded reader.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "redo/RedoByteReader.h"

namespace velquor {

// A field of the index a page record describes.
struct RedoIndexField {
    std::uint16_t m_nFixedLength = 0;  // 0 for a variable-length field
    bool m_bNotNull = false;
    bool m_bLong = false;  // a variable field whose length may take two bytes (longer than 255 bytes, or a BLOB)
};

// The index description: false when it is short or describes no index (no field, more than a record can have,
// no unique field or more unique fields than fields).
bool ReadRedoIndex(RedoByteReader& r, std::vector<RedoIndexField>& fields, std::uint16_t& unique);

// Where one field of a cut record lies in the record's bytes.
struct RedoFieldSpan {
    std::uint32_t offset = 0;  // from the record's first byte (for a NULL field: where its bytes would begin)
    std::uint32_t length = 0;
    bool isNull = false;
    bool external = false;  // the record keeps the value outside: the bytes are its local part and the reference
};

// How much of the record the cut accounts for.
enum class RedoCut {
    Whole,   // every byte of the header used by a length and every field stored outside holding a reference
    Fields,  // only the fields' bytes, up to the record's end
};

// Cuts a compact record (`extraSize` bytes before its origin, then its data) into its fields: the null flags
// (bit j of the bytes before the 5-byte header, counted backwards from the origin, for the j-th nullable
// field), the lengths of the variable-length fields (one byte, or two when the first has its top bit set and the
// field is long; bit 0x40 of a two-byte length marks a value kept outside), then the fields' bytes in index
// order up to the record's end. False, with why in `err` when it is given, when the record does not fit.
bool CutRedoCompactRecord(std::string_view rec, std::uint32_t extraSize, const std::vector<RedoIndexField>& fields,
                          RedoCut cut, std::vector<RedoFieldSpan>& out, std::string* err = nullptr);

}  // namespace velquor

// The update and delete path of the redo reader: a filed update or delete mark read again from its modify undo
// record, on to the change of the row on its page, to the row's values (see RedoUpdateRecord.h for the records).
//
// DecodeUndoInsertRecord has read the undo-insert record whole (m_insertUndo, its bytes after the table id in
// m_strRest) and left the cursor right after it. The undo record is cut in memory, each length checked against
// what it holds. The page change is looked for in the bytes that follow (a bounded window of the log's stream of
// record bytes, read from the blocks in their order, so that block ends and the other log files are crossed as
// everywhere else, and that ends where the stream ends: no byte past it is read): the first in-place update,
// delete mark or insert of a new version whose index is the table's clustered index and whose new roll pointer
// names the undo page of this undo record. The search ends before the next undo record written into the same undo
// page (the transaction's next change), at the end of the log, at the window's end or on the stop flag.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/ByteCursor.h"
#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "redo/RedoCompactRecord.h"
#include "redo/RedoRecordReader.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"
#include "schema/KeyOrder.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace {

constexpr std::uint32_t kSqlNull = 0xFFFFFFFFu;                // UNIV_SQL_NULL
constexpr std::uint32_t kExternStorage = kSqlNull - 16384;     // UNIV_EXTERN_STORAGE_FIELD
constexpr std::uint32_t kMaxFieldNo = 1023;                    // REC_MAX_N_FIELDS: numbers above are virtual columns
constexpr std::uint16_t kMaxIndexFields = 1026;
constexpr std::uint32_t kMaxRecordBytes = 65536;
constexpr std::size_t kSearchWindow = 64 * 1024;  // payload bytes after the undo record searched for its change
constexpr std::size_t kMaxSearchWindow = 64 * 1024 * 1024;  // with the BLOB pages of a value moved off the page
constexpr std::uint64_t kSysTablesId = 1;

bool ParseBigEndian(std::string_view s, std::size_t& i, int width, std::uint64_t& value) {
    if (width < 0 || static_cast<std::size_t>(width) > s.size() - std::min(i, s.size())) return false;
    value = LoadBE(s, i, width);
    i += static_cast<std::size_t>(width);
    return true;
}

// A field's stored length as the undo record and the update vector write it: SQL NULL, a value kept outside the
// record (its local part and reference follow), or the plain length. False for what cannot be read here (the
// spatial forms, whose minimum bounding rectangle follows apart) and for lengths past the record's end.
bool ParseFieldValue(std::string_view s, std::size_t& i, RedoStoredField& out, std::string& err) {
    std::uint64_t len = 0;
    if (!ParseRedoCompressed(s, i, len)) {
        err = "the record ends inside a field's length";
        return false;
    }
    out = RedoStoredField();
    if (len == kSqlNull) {
        out.m_bNull = true;
        return true;
    }
    if (len >= kExternStorage) {
        out.m_bExternal = true;
        if (len == kExternStorage) {
            // An ordering column kept outside: its length, then the length of the longer prefix written.
            std::uint64_t original = 0;
            if (!ParseRedoCompressed(s, i, original) || !ParseRedoCompressed(s, i, len)) {
                err = "the record ends inside the lengths of a value stored outside";
                return false;
            }
        } else {
            len -= kExternStorage;
        }
        // The spatial status in bits 12 and 13 (5.7): 1 is none; others carry a bounding rectangle.
        const std::uint64_t spatial = len >> 12;
        if (spatial > 1) {
            err = "a spatial value stored outside the record";
            return false;
        }
        len &= 0x0FFF;
    }
    if (len > s.size() - i) {
        err = Format("a field of %llu bytes runs past the end of the record", static_cast<unsigned long long>(len));
        return false;
    }
    out.m_strBytes = std::string(s.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
    return true;
}

// The index description of a compact page record: the field count, the unique fields and each field's word.
bool ParseIndex(std::string_view s, std::size_t& i, std::vector<RedoIndexField>& fields, std::uint16_t& unique) {
    RedoByteReader r(s, i);
    if (i > s.size() || !ReadRedoIndex(r, fields, unique)) return false;
    i = r.At();
    return true;
}

// Cuts a compact record into its fields by the index description; every byte must be accounted for.
bool CutRecord(const std::string& rec, std::uint32_t extraSize, const std::vector<RedoIndexField>& fields,
               std::vector<RedoStoredField>& out) {
    std::vector<RedoFieldSpan> spans;
    if (!CutRedoCompactRecord(rec, extraSize, fields, RedoCut::Whole, spans)) return false;
    out.assign(spans.size(), RedoStoredField());
    for (std::size_t k = 0; k < spans.size(); ++k) {
        out[k].m_bNull = spans[k].isNull;
        out[k].m_bExternal = spans[k].external;
        if (!spans[k].isNull) out[k].m_strBytes = rec.substr(spans[k].offset, spans[k].length);
    }
    return true;
}

// The key of a row as one text of its stored fields (each behind its length), to file the row's versions by.
std::string KeyOf(const std::vector<std::string>& fields) {
    std::string k;
    for (const std::string& f : fields) k += Format("%zu:", f.size()) + f;
    return k;
}

bool RollPtrNamesUndoPage(std::uint64_t roll, std::uint32_t undoPage) {
    return ((roll >> 55) & 1) == 0 && ((roll >> 16) & 0xFFFFFFFFu) == undoPage;
}

// Whether an undo-insert record into the same undo page starts at i: the transaction's next undo record.
bool UndoInsertIntoPage(std::string_view w, std::size_t i, std::uint32_t space, std::uint32_t page) {
    const auto b = static_cast<std::uint8_t>(w[i]);
    if (b != kUndoInsertSingle && b != kUndoInsertMulti) return false;
    std::size_t p = i + 1;
    std::uint64_t s = 0, pg = 0, len = 0;
    if (!ParseRedoCompressed(w, p, s) || !ParseRedoCompressed(w, p, pg) || !ParseBigEndian(w, p, 2, len)) return false;
    if (s != space || pg != page || len < 3 || len > 16384 || p >= w.size()) return false;
    const std::uint8_t type = static_cast<std::uint8_t>(w[p]) & 0x0F;
    return type >= 11 && type <= 14;
}

}  // namespace

void RedoRecordReader::ResetUpdatePathState() {
    m_mapRowVersions.clear();
    m_mapRebuiltRefs.clear();
    m_setUndoneRecords.clear();
    m_nImagesIndexed = 0;
    m_arrClusteredIndex.clear();
    m_modifyRow = RedoModifyRow();
}

bool RedoRecordReader::ParseModifyUndo(RedoModifyUndo& out, std::string& err) {
    out = RedoModifyUndo();
    out.m_byTypeCmpl = m_insertUndo.m_byUndoType;
    out.m_byType = static_cast<std::uint8_t>(out.m_byTypeCmpl & 0x0F);
    const std::string& s = m_insertUndo.m_strRest;
    std::size_t i = 0;
    if (s.empty()) {
        err = "the undo record ends after its table id";
        return false;
    }
    out.m_byInfoBits = static_cast<std::uint8_t>(s[i++]);
    if (!ParseRedoU64Compressed(s, i, out.m_ullTrxId) || !ParseRedoU64Compressed(s, i, out.m_ullRollPtr)) {
        err = "the undo record ends inside its system fields";
        return false;
    }
    std::size_t keys = 0;
    for (const tempColInfo& c : m_host.RecordColumns()) keys += c.m_bKey ? 1 : 0;
    keys = std::max<std::size_t>(keys, 1);
    for (std::size_t k = 0; k < keys; ++k) {
        RedoStoredField f;
        if (!ParseFieldValue(s, i, f, err) || f.m_bNull || f.m_bExternal) {
            if (err.empty()) err = Format("key field %zu of the undo record is not a stored value", k + 1);
            return false;
        }
        out.m_arrKeyFields.push_back(f.m_strBytes);
    }
    if (out.m_byType == 14) return true;
    std::uint64_t n = 0;
    if (!ParseRedoCompressed(s, i, n) || n > kMaxIndexFields) {
        err = "the undo record's update vector has no readable count";
        return false;
    }
    for (std::uint64_t k = 0; k < n && !Stopped(); ++k) {
        RedoUpdateField f;
        std::uint64_t no = 0;
        if (!ParseRedoCompressed(s, i, no)) {
            err = "the undo record ends inside its update vector";
            return false;
        }
        if (no >= kMaxFieldNo) {
            err = "the update vector names a virtual column";
            return false;
        }
        f.m_nFieldNo = static_cast<std::uint32_t>(no);
        if (!ParseFieldValue(s, i, f.m_value, err)) return false;
        out.m_arrFields.push_back(std::move(f));
    }
    return true;
}

bool RedoRecordReader::ParsePageChangeAt(std::string_view w, std::size_t at, RedoPageChange& out,
                                         const std::optional<RedoPlace>& place) {
    const auto& cols = m_host.RecordColumns();
    std::size_t keyCols = 0;
    for (const tempColInfo& c : cols) keyCols += c.m_bKey ? 1 : 0;
    const std::size_t unique = std::max<std::size_t>(keyCols, 1);
    const std::size_t fieldCount = RecordFieldsOf(cols).count;
    const std::uint8_t type = static_cast<std::uint8_t>(w[at]) & ~kSingleRecFlag;
    out = RedoPageChange();
    out.m_byType = type;
    std::size_t i = at + 1;
    std::uint64_t space = 0, page = 0;
    if (!ParseRedoCompressed(w, i, space) || !ParseRedoCompressed(w, i, page)) return false;
    out.m_nSpace = static_cast<std::uint32_t>(space);
    out.m_nPage = static_cast<std::uint32_t>(page);
    if (!ParseIndex(w, i, out.m_arrIndex, out.m_nUnique)) return false;
    if (out.m_nUnique != unique || out.m_arrIndex.size() != fieldCount) return false;
    if (out.m_arrIndex[unique].m_nFixedLength != 6 || out.m_arrIndex[unique + 1].m_nFixedLength != 7) return false;
    if (keyCols == 0 && out.m_arrIndex[0].m_nFixedLength != 6) return false;
    const std::uint32_t undoPage = m_insertUndo.m_nUndoPage;
    if (type == kCompUpdateInPlace || type == kCompDeleteMark) {
        std::uint64_t flags = 0, mark = 0, pos = 0, offset = 0;
        if (!ParseBigEndian(w, i, 1, flags)) return false;
        if (type == kCompDeleteMark && (!ParseBigEndian(w, i, 1, mark) || mark > 1)) return false;
        if (!ParseRedoCompressed(w, i, pos) || pos != unique) return false;
        if (!ParseBigEndian(w, i, 7, out.m_ullRollPtr) || !ParseRedoU64Compressed(w, i, out.m_ullTrxId)) return false;
        if (!RollPtrNamesUndoPage(out.m_ullRollPtr, undoPage)) return false;
        if (!ParseBigEndian(w, i, 2, offset) || offset < 99 || offset >= 16384) return false;
        out.m_nOffset = static_cast<std::uint16_t>(offset);
        if (type == kCompDeleteMark) return mark == 1;
        std::uint64_t infoBits = 0, n = 0;
        if (!ParseBigEndian(w, i, 1, infoBits) || !ParseRedoCompressed(w, i, n) || n > fieldCount) return false;
        for (std::uint64_t k = 0; k < n; ++k) {
            RedoUpdateField f;
            std::uint64_t no = 0;
            std::string err;
            if (!ParseRedoCompressed(w, i, no) || no >= fieldCount) return false;
            f.m_nFieldNo = static_cast<std::uint32_t>(no);
            if (!ParseFieldValue(w, i, f.m_value, err) || f.m_value.m_bExternal) return false;
            const RedoIndexField& d = out.m_arrIndex[f.m_nFieldNo];
            if (f.m_value.m_bNull ? d.m_bNotNull : (d.m_nFixedLength && f.m_value.m_strBytes.size() != d.m_nFixedLength))
                return false;
            out.m_arrFields.push_back(std::move(f));
        }
        return true;
    }
    if (type != kCompInsert) return false;
    // A new version of the row: the record after the cursor record, from its mismatch index on.
    std::uint64_t cursor = 0, endSegment = 0, infoBits = 0, extraSize = 0, mismatch = 0;
    if (!ParseBigEndian(w, i, 2, cursor) || !ParseRedoCompressed(w, i, endSegment)) return false;
    const bool extra = (endSegment & 1) != 0;
    if (extra && (!ParseBigEndian(w, i, 1, infoBits) || !ParseRedoCompressed(w, i, extraSize) || !ParseRedoCompressed(w, i, mismatch)))
        return false;
    const std::uint64_t tailLen = endSegment >> 1;
    if (tailLen == 0 || tailLen > kMaxRecordBytes || tailLen > w.size() - i || extraSize >= kMaxRecordBytes ||
        mismatch >= kMaxRecordBytes)
        return false;
    const std::string tail(w.substr(i, static_cast<std::size_t>(tailLen)));

    // The leading bytes are the cursor record's: the row's own version before (when it lay before its new place),
    // the record at the cursor's offset, another record of the page, or the infimum. The rebuilt record must cut
    // into the index's fields, hold the undo record's key, name this undo record, and keep every field the update
    // does not change as the row had it.
    std::vector<std::optional<RedoRecordImageView>> sources;  // none: no record before it
    const std::uint64_t pageKey = (space << 32) | page;
    // The record as the log rebuilds its page, where the log follows the page: the tail behind the bytes it takes
    // from the record before it on the page.
    RedoRecordImage rebuilt;
    if (const RedoRecordPrefixes* prefixes = m_host.RecordPrefixes();
        place && prefixes && prefixes->Find(*place, rebuilt.m_strBytes, rebuilt.m_nExtraSize)) {
        rebuilt.m_ullPageKey = pageKey;
        rebuilt.m_strBytes += tail;
        sources.push_back(RedoRecordImageView(rebuilt));
    }
    if (cursor == kCompactInfimum) sources.push_back(RedoRecordImageView(InfimumImage()));
    const auto byOrigin = m_mapImageByOrigin.find({pageKey, static_cast<int>(cursor)});
    if (byOrigin != m_mapImageByOrigin.end()) sources.push_back(m_arrRecordImages[byOrigin->second]);
    const RowVersion* before = m_pBeforeVersion;
    if (before && !before->m_image.m_strBytes.empty()) sources.push_back(RedoRecordImageView(before->m_image));
    int looked = 0;
    for (std::size_t k = m_arrRecordImages.size(); k-- > 0 && looked < 256;) {
        if (m_arrRecordImages.PageKey(k) != pageKey) continue;
        ++looked;
        sources.push_back(m_arrRecordImages[k]);
    }
    // Where the page predates the log: the record's leading bytes are the record before it, whose header (the
    // lengths and null flags) the new record shares, and the first bytes of the key, which the undo record holds
    // whole. The header is then made again from the fields' lengths: the key's, the fixed ones, those the update
    // left as the row's version before had them, and at most one more that the rest of the record's bytes give.
    const std::vector<RedoRecordImage> keyed = KeyedNewRecords(out.m_arrIndex, unique, extra, extraSize, mismatch, infoBits, tail);
    for (const RedoRecordImage& k : keyed) sources.push_back(RedoRecordImageView(k));
    if (extra && mismatch == 0) sources.assign(1, std::nullopt);
    std::vector<bool> changed;
    for (const RedoUpdateField& f : m_modifyUndo.m_arrFields)
        if (f.m_nFieldNo < fieldCount) {
            if (changed.size() < fieldCount) changed.assign(fieldCount, false);
            changed[f.m_nFieldNo] = true;
        }
    // The first source whose record fits is the row's; records made again from the key alone may fit in more than
    // one way (a nullable field of a fixed length NULL or not): then none is taken.
    const std::size_t firstKeyed = sources.size() >= keyed.size() ? sources.size() - keyed.size() : 0;
    const auto fits = [&](const std::optional<RedoRecordImageView>& src, RedoRecordImage& image,
                          std::vector<RedoStoredField>& cut, std::uint64_t& roll) -> bool {
        image.m_ullPageKey = pageKey;
        if (!src) {
            image.m_nExtraSize = static_cast<std::uint32_t>(extraSize);
            image.m_strBytes = tail;
        } else if (extra) {
            if (src->m_nExtraSize != extraSize || src->m_strBytes.size() < mismatch) return false;
            image.m_nExtraSize = static_cast<std::uint32_t>(extraSize);
            image.m_strBytes.assign(src->m_strBytes.substr(0, static_cast<std::size_t>(mismatch)));
            image.m_strBytes += tail;
        } else {
            if (src->m_strBytes.size() < tail.size()) return false;
            image.m_nExtraSize = src->m_nExtraSize;
            image.m_strBytes.assign(src->m_strBytes.substr(0, src->m_strBytes.size() - tail.size()));
            image.m_strBytes += tail;
        }
        if (!CutRecord(image.m_strBytes, image.m_nExtraSize, out.m_arrIndex, cut)) return false;
        bool ok = true;
        for (std::size_t k = 0; ok && k < m_modifyUndo.m_arrKeyFields.size(); ++k)
            ok = !cut[k].m_bNull && cut[k].m_strBytes == m_modifyUndo.m_arrKeyFields[k];
        roll = LoadBE(cut[unique + 1].m_strBytes);
        ok = ok && RollPtrNamesUndoPage(roll, undoPage);
        if (ok && before && before->m_arrFields.size() == cut.size())
            for (std::size_t k = 0; ok && k < cut.size(); ++k) {
                if (k == unique || k == unique + 1 || (!changed.empty() && changed[k])) continue;
                const RedoStoredField& a = before->m_arrFields[k];
                // A value kept off the page is the same value whatever its reference says: an inserted record is
                // logged with a zero reference that later writes fill in, a moved one carries the live one.
                if (a.m_bExternal && cut[k].m_bExternal) {
                    ok = a.m_strBytes.size() == cut[k].m_strBytes.size() &&
                         a.m_strBytes.compare(0, a.m_strBytes.size() - 20, cut[k].m_strBytes, 0,
                                              cut[k].m_strBytes.size() - 20) == 0;
                    continue;
                }
                ok = a.m_bNull == cut[k].m_bNull && a.m_strBytes == cut[k].m_strBytes;
            }
        return ok;
    };
    for (std::size_t n = 0; n < sources.size(); ++n) {
        RedoRecordImage image;
        std::vector<RedoStoredField> cut;
        std::uint64_t roll = 0;
        if (!fits(sources[n], image, cut, roll)) continue;
        bool other = false;
        for (std::size_t k = n + 1; n >= firstKeyed && k < sources.size() && !other; ++k) {
            RedoRecordImage otherImage;
            std::vector<RedoStoredField> otherCut;
            std::uint64_t otherRoll = 0;
            other = fits(sources[k], otherImage, otherCut, otherRoll) && otherImage.m_strBytes != image.m_strBytes;
        }
        if (other) {
            m_strPageChangeMiss = "its new record is logged without its header and the first bytes it shares with the "
                                  "record before it on its page (the page is older than the log), and more than one "
                                  "header fits the rest of it";
            return false;
        }
        out.m_ullRollPtr = roll;
        out.m_arrRecord = std::move(cut);
        m_newVersionImage = std::move(image);
        return true;
    }
    // None fits. When the tail holds this row's roll pointer it is the row's new record all the same: say why.
    for (std::size_t p = 0; (!extra || mismatch > 0) && p + 7 <= tail.size(); ++p) {
        const std::uint64_t roll = LoadBE(tail, p, 7);
        if (!RollPtrNamesUndoPage(roll, undoPage)) continue;
        m_strPageChangeMiss =
            extra ? Format("its new record is logged as the bytes after the first %llu of the record before it on its "
                           "page, which the log does not hold (the page is older than the log)",
                           static_cast<unsigned long long>(mismatch))
                  : "its new record is logged as the bytes in which it differs from the record before it on its page, "
                    "which the log does not hold (the page is older than the log)";
        break;
    }
    return false;
}

std::vector<RedoRecordImage> RedoRecordReader::KeyedNewRecords(const std::vector<RedoIndexField>& index,
                                                               std::size_t unique, bool extra, std::uint64_t extraSize,
                                                               std::uint64_t mismatch, std::uint64_t infoBits,
                                                               const std::string& tail) const {
    std::vector<RedoRecordImage> out;
    std::string key;
    for (const std::string& k : m_modifyUndo.m_arrKeyFields) key += k;
    if (m_modifyUndo.m_arrKeyFields.size() != unique) return out;
    std::vector<bool> changed(index.size(), false);
    for (const RedoUpdateField& f : m_modifyUndo.m_arrFields)
        if (f.m_nFieldNo < index.size()) changed[f.m_nFieldNo] = true;
    const RowVersion* before = m_pBeforeVersion && m_pBeforeVersion->m_arrFields.size() == index.size() ? m_pBeforeVersion : nullptr;
    // Each field's length where it is known (-1: NULL), -2 where it is not. A nullable field of a fixed length
    // not known otherwise is that length or NULL: each of the two is tried.
    std::vector<long> length(index.size(), -2);
    std::vector<bool> external(index.size(), false);
    std::vector<std::size_t> fixedOrNull;
    std::size_t nullable = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        const RedoIndexField& f = index[k];
        nullable += !f.m_bNotNull;
        if (k < unique) length[k] = static_cast<long>(m_modifyUndo.m_arrKeyFields[k].size());
        else if (f.m_bNotNull && f.m_nFixedLength > 0) length[k] = f.m_nFixedLength;
        else if (before && !changed[k]) {
            const RedoStoredField& b = before->m_arrFields[k];
            length[k] = b.m_bNull ? -1 : static_cast<long>(b.m_strBytes.size());
            external[k] = b.m_bExternal;
        } else if (f.m_nFixedLength > 0) {
            fixedOrNull.push_back(k);
        }
    }
    constexpr std::size_t kMaxFixedOrNull = 6;  // 64 headers at most
    if (fixedOrNull.size() > kMaxFixedOrNull) return out;
    // The header for these lengths: the lengths of the variable fields backwards, the null flags, the 5 bytes.
    const auto header = [&](const std::vector<long>& len) -> std::optional<std::string> {
        std::string lens, nulls((nullable + 7) / 8, '\0');
        std::size_t n = 0;
        for (std::size_t k = 0; k < index.size(); ++k) {
            const RedoIndexField& f = index[k];
            if (!f.m_bNotNull) {
                char& bits = nulls[nulls.size() - 1 - n / 8];
                if (len[k] == -1) bits = static_cast<char>(bits | (1 << (n % 8)));
                ++n;
                if (len[k] == -1) continue;
            }
            if (f.m_nFixedLength > 0) continue;
            const auto l = static_cast<std::size_t>(len[k]);
            if (f.m_bLong && (l >= 128 || external[k])) {
                const std::size_t word = 0x8000 | (external[k] ? 0x4000 : 0) | l;
                lens.insert(lens.begin(), static_cast<char>(word & 0xFF));
                lens.insert(lens.begin(), static_cast<char>(word >> 8));
            } else if (l < 256) {
                lens.insert(lens.begin(), static_cast<char>(l));
            } else {
                return std::nullopt;
            }
        }
        std::string h = lens + nulls + std::string(5, '\0');
        h[h.size() - 5] = static_cast<char>(infoBits & 0xF0);
        return h;
    };
    // The key bytes the leading part takes: as many as the logged mismatch index says past the header, or, when the
    // header size is not logged (the record has its cursor record's sizes), each count the tail goes on from.
    const std::vector<long> lengths = length;
    for (std::size_t choice = 0; choice < (std::size_t{1} << fixedOrNull.size()); ++choice)
    for (std::size_t shared = 0; shared <= key.size(); ++shared) {
        if (extra && (mismatch < extraSize || mismatch - extraSize != shared)) continue;
        const std::string data = key.substr(0, shared) + tail;
        if (data.compare(0, key.size(), key) != 0) continue;
        length = lengths;
        for (std::size_t c = 0; c < fixedOrNull.size(); ++c)
            length[fixedOrNull[c]] = (choice >> c) & 1 ? -1 : index[fixedOrNull[c]].m_nFixedLength;
        long rest = static_cast<long>(data.size());
        std::vector<std::size_t> unknown;
        for (std::size_t k = 0; k < index.size(); ++k) {
            if (length[k] == -2) unknown.push_back(k);
            else if (length[k] > 0) rest -= length[k];
        }
        if (rest < 0 || unknown.size() > 1 || (unknown.empty() && rest != 0)) continue;
        std::vector<std::vector<long>> tries(1, length);
        if (!unknown.empty()) {
            tries[0][unknown[0]] = rest;
            if (rest == 0 && !index[unknown[0]].m_bNotNull) {
                tries.push_back(length);
                tries.back()[unknown[0]] = -1;  // NULL takes no length byte: the header size tells the two apart
            }
        }
        for (const std::vector<long>& t : tries) {
            const std::optional<std::string> h = header(t);
            if (!h || (extra && h->size() != extraSize)) continue;
            RedoRecordImage image;
            image.m_nExtraSize = static_cast<std::uint32_t>(h->size());
            image.m_strBytes = *h + data;
            out.push_back(std::move(image));
        }
    }
    return out;
}

std::optional<std::uint64_t> RedoRecordReader::StreamAfterUndoRecord() {
    if (!m_bReadPlaced || !m_window.Blocks()) return std::nullopt;
    std::uint64_t pos = m_ullReadPos;
    const std::string_view end = m_window.At(pos, 1);
    if (m_bMultiRecUndo && !end.empty() && static_cast<std::uint8_t>(end[0]) == kMultiRecEnd) ++pos;
    return pos;
}

std::uint64_t RedoRecordReader::PageChangeWindow(std::uint64_t from) {
    const RedoLogBlocks* blocks = m_window.Blocks();
    std::uint64_t n = std::min<std::uint64_t>(kSearchWindow, blocks->Size() - from);
    if (m_modifyUndo.m_byType == 14) return n;
    // An update that moves a value off the page writes its BLOB pages (one mini-transaction each) before the
    // mini-transaction of the new record, as 5.6 does: the pages of the chains that start in the window do not
    // count against it. Only a table with a column that can be stored off-page has them.
    bool offPage = false;
    for (std::size_t j = 0; j < m_host.RecordColumns().size() && !offPage; ++j) {
        const RedoValueKind k = RedoColumnTypeOf(j).kind;
        offPage = k == RedoValueKind::Blob || k == RedoValueKind::Json || k == RedoValueKind::Geometry ||
                  (k == RedoValueKind::Varchar && m_host.RecordColumns()[j].m_nLength > 255);
    }
    RedoPlace start;
    if (!offPage || !blocks->PlaceOf(from, start)) return n;
    const std::vector<RedoBlobChain>& chains = RedoBlobs().Chains();
    auto next = std::lower_bound(chains.begin(), chains.end(), RedoLogSpot{start.file, start.offset},
                                 [](const RedoBlobChain& c, const RedoLogSpot& at) { return c.start < at; });
    std::uint64_t pages = 0;
    for (RedoPlace end; next != chains.end() && blocks->PlaceOf(from + n - 1, end);) {
        if (!(next->pagesFrom <= RedoLogSpot{end.file, end.offset})) break;
        // The parts, and for each page of at most 16 KiB its header writes and the blocks' own bytes.
        pages += next->data.size() + next->data.size() / 8 + 1024;
        ++next;
        n = std::min<std::uint64_t>({kSearchWindow + pages, kMaxSearchWindow, blocks->Size() - from});
    }
    return n;
}

bool RedoRecordReader::FindPageChange(const std::optional<std::uint64_t>& from, RedoPageChange& out) {
    m_strPageChangeMiss.clear();
    m_pageChangeSearchEnd.reset();
    const RedoLogBlocks* blocks = m_window.Blocks();
    if (!from || !blocks || *from > blocks->Size()) return false;
    // The bytes that follow the undo record in the log's stream, each with its place.
    std::string w;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(PageChangeWindow(*from), blocks->Size() - *from));
    if (Stopped() || !blocks->Read(*from, n, w)) return false;
    const auto placeAt = [&](std::size_t at) -> std::optional<RedoPlace> {
        RedoPlace p;
        if (!blocks->PlaceOf(*from + at, p)) return std::nullopt;
        return p;
    };
    // Where the window ends in its file: on the byte after it, or just past the stream's last byte.
    RedoPlace last;
    if (const auto next = placeAt(w.size()))
        m_pageChangeSearchEnd = RedoLogSpot{next->file, next->offset};
    else if (!w.empty() && blocks->PlaceOf(*from + w.size() - 1, last))
        m_pageChangeSearchEnd = RedoLogSpot{last.file, last.offset + 1};
    const bool update = m_modifyUndo.m_byType != 14;
    for (std::size_t at = 0; at < w.size(); ++at) {
        if ((at & 0xFFF) == 0 && Stopped()) return false;
        if (UndoInsertIntoPage(w, at, m_insertUndo.m_nUndoSpace, m_insertUndo.m_nUndoPage)) return false;
        const std::uint8_t type = static_cast<std::uint8_t>(w[at]) & ~kSingleRecFlag;
        const bool candidate = update ? (type == kCompUpdateInPlace || type == kCompInsert) : type == kCompDeleteMark;
        if (!candidate) continue;
        if (!ParsePageChangeAt(w, at, out, type == kCompInsert ? placeAt(at) : std::nullopt)) continue;
        if (type == kCompUpdateInPlace) {
            // The same update vector as the undo record's: the same fields, in the same order.
            bool same = out.m_arrFields.size() == m_modifyUndo.m_arrFields.size();
            for (std::size_t k = 0; same && k < out.m_arrFields.size(); ++k)
                same = out.m_arrFields[k].m_nFieldNo == m_modifyUndo.m_arrFields[k].m_nFieldNo;
            if (!same) continue;
        }
        return true;
    }
    return false;
}

void RedoRecordReader::IndexRowVersions() {
    // The rows the insert path rebuilt since the last look, filed by key as the first version of their row.
    if (m_arrClusteredIndex.empty()) return;
    std::size_t unique = 0;
    for (const tempColInfo& c : m_host.RecordColumns()) unique += c.m_bKey ? 1 : 0;
    unique = std::max<std::size_t>(unique, 1);
    if (m_nImagesIndexed > m_arrRecordImages.size()) m_nImagesIndexed = 0;
    for (; m_nImagesIndexed < m_arrRecordImages.size(); ++m_nImagesIndexed) {
        if (m_arrRecordImages.RecordIndex(m_nImagesIndexed) < 0) continue;  // a copy on another page
        RedoRecordImage image = m_arrRecordImages[m_nImagesIndexed].Copy();
        RowVersion v;
        if (!CutRecord(image.m_strBytes, image.m_nExtraSize, m_arrClusteredIndex, v.m_arrFields)) continue;
        std::vector<std::string> key;
        for (std::size_t k = 0; k < unique && k < v.m_arrFields.size(); ++k) key.push_back(v.m_arrFields[k].m_strBytes);
        v.m_nRecordIndex = image.m_nRecordIndex;
        if (const auto refs = m_mapRebuiltRefs.find(v.m_nRecordIndex); refs != m_mapRebuiltRefs.end())
            StampRebuiltRefs(v.m_arrFields, refs->second);
        v.m_image = std::move(image);
        FileRowVersion(KeyOf(key), std::move(v));
    }
}

void RedoRecordReader::ForgetRowVersions(int recordIndex) {
    m_setUndoneRecords.insert(recordIndex);
    for (auto& [key, list] : m_mapRowVersions)
        std::erase_if(list, [&](const RowVersion& v) { return v.m_nRecordIndex == recordIndex; });
}

void RedoRecordReader::FileRowVersion(const std::string& key, RowVersion version) {
    // A rollback put the row back as it was before this operation: no later operation finds it in this version.
    if (m_setUndoneRecords.count(version.m_nRecordIndex)) return;
    auto& list = m_mapRowVersions[key];
    for (auto& v : list)
        if (v.m_nRecordIndex == version.m_nRecordIndex) {
            v = std::move(version);
            return;
        }
    list.push_back(std::move(version));
    std::stable_sort(list.begin(), list.end(),
                     [](const RowVersion& a, const RowVersion& b) { return a.m_nRecordIndex < b.m_nRecordIndex; });
}

const RedoRecordReader::RowVersion* RedoRecordReader::LatestRowVersion(const std::string& key, int before,
                                                                   bool pastDelete) const {
    const auto it = m_mapRowVersions.find(key);
    if (it == m_mapRowVersions.end()) return nullptr;
    const RowVersion* found = nullptr;
    for (const RowVersion& v : it->second)
        if (v.m_nRecordIndex < before && !(pastDelete && v.m_bDeleted)) found = &v;
    return found && !found->m_bDeleted ? found : nullptr;
}

std::vector<std::string> RedoRecordReader::ModifyKeyTexts(const std::vector<std::string>& fields) {
    std::vector<const tempColInfo*> keyCols;
    for (const tempColInfo& c : m_host.RecordColumns())
        if (c.m_bKey) keyCols.push_back(&c);
    std::vector<std::string> out;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        out.push_back(RedoKeyText(k < keyCols.size() ? keyCols[k] : nullptr, fields[k]));
    }
    return out;
}

std::string RedoRecordReader::RedoKeyText(const tempColInfo* col, const std::string& f) {
    if (std::optional<std::string> text = TextKeyField(col, f)) return std::move(*text);
    if (f.size() > 8) return BytesToDisplay(f);
    return Format("%llx", static_cast<unsigned long long>(LoadBE(f)));
}

void RedoRecordReader::DecodeModifyRecord() {
    // The end of this row's search places only its own values stored outside.
    struct ForgetSearchEnd {
        std::optional<RedoLogSpot>& end;
        ~ForgetSearchEnd() { end.reset(); }
    } forget{m_pageChangeSearchEnd};
    m_pageChangeSearchEnd.reset();
    m_modifyRow = RedoModifyRow();
    RedoModifyRow& row = m_modifyRow;
    row.m_byUndoType = m_insertUndo.m_byUndoType;
    std::string err;
    if (!ParseModifyUndo(m_modifyUndo, err)) {
        row.m_strError = err;
        return;
    }
    row.m_arrKeyTexts = ModifyKeyTexts(m_modifyUndo.m_arrKeyFields);
    const std::string key = KeyOf(m_modifyUndo.m_arrKeyFields);
    // The bytes after the undo record, where the change of the row on its page follows.
    const std::optional<std::uint64_t> changeFrom = StreamAfterUndoRecord();

    const auto& cols = m_host.RecordColumns();
    std::size_t keyCols = 0;
    for (const tempColInfo& c : cols) keyCols += c.m_bKey ? 1 : 0;
    const std::size_t unique = std::max<std::size_t>(keyCols, 1);
    // The key's SQL forms, from the undo record alone: what names the row when its insert is not in the log.
    for (std::size_t k = 0; k < keyCols && k < m_modifyUndo.m_arrKeyFields.size(); ++k) {
        RedoValue v;
        std::string keyErr;
        if (!DecodeRedoFieldValue(RedoColumnTypeOf(k), m_modifyUndo.m_arrKeyFields[k], false, v, keyErr)) {
            row.m_arrKeySql.clear();
            break;
        }
        row.m_arrKeySql.push_back(v.m_bBinary ? HexLiteral(m_modifyUndo.m_arrKeyFields[k]) : v.m_strSql);
    }
    if (row.m_arrKeySql.size() != keyCols) row.m_arrKeySql.clear();
    // A clustered index field's column: the key fields, DB_TRX_ID and DB_ROLL_PTR (no column), then the others.
    const RecordFields layout = RecordFieldsOf(cols);
    auto columnOf = [&](std::uint32_t field) -> int { return field < layout.count ? layout.columnOf[field] : -1; };
    // The clustered index as the table's last insert record described it, until a page change describes it.
    const std::size_t fieldCount = layout.count;
    if (m_arrClusteredIndex.empty() && m_insertRecord.m_arrFields.size() == fieldCount && m_insertRecord.m_nUnique == unique)
        m_arrClusteredIndex = m_insertRecord.m_arrFields;

    if (m_modifyUndo.m_byType == 14) {
        // A delete mark: the key names the row. Its page change confirms it when it is found; the row it
        // removes is its latest version.
        row.m_bDecoded = true;
        RedoPageChange change;
        if (FindPageChange(changeFrom, change)) row.m_byPageChange = change.m_byType;
        if (m_arrClusteredIndex.empty() && !change.m_arrIndex.empty()) m_arrClusteredIndex = change.m_arrIndex;
        IndexRowVersions();
        if (const RowVersion* v = LatestRowVersion(key, m_nRecordIndex)) {
            row.m_nBeforeFrom = v->m_nRecordIndex;
            DecodeRowFields(v->m_arrFields, row.m_arrRowBefore);
            row.m_bRowKnown = !row.m_arrRowBefore.empty();
            if (row.m_bRowKnown) row.m_arrBeforeFields = v->m_arrFields;
            // The page change names the record's place on its page: an UPDATE of the row's key inserts the new
            // record right after it, logged against its bytes, and the insert path finds them by that place.
            if (row.m_byPageChange == kCompDeleteMark && !v->m_image.m_strBytes.empty()) {
                RedoRecordImage placed = v->m_image;
                placed.m_ullPageKey = (static_cast<std::uint64_t>(change.m_nSpace) << 32) | change.m_nPage;
                placed.m_nOrigin = change.m_nOffset;
                placed.m_nRecordIndex = -1;  // a copy: no row of its own
                m_arrRecordImages.push_back(placed);
                m_mapImageByOrigin[{placed.m_ullPageKey, change.m_nOffset}] = m_arrRecordImages.size() - 1;
            }
        }
        RowVersion gone;
        gone.m_nRecordIndex = m_nRecordIndex;
        gone.m_bDeleted = true;
        FileRowVersion(key, std::move(gone));
        return;
    }

    RedoPageChange change;
    IndexRowVersions();
    // An insert onto a delete-marked record changes the version the delete left on the page.
    const bool ontoDeleted = m_modifyUndo.m_byType == 13;
    m_pBeforeVersion = LatestRowVersion(key, m_nRecordIndex, ontoDeleted);
    // Where the search begins: a new version of the record follows, and the BLOB pages of its off-page values
    // (logged with zero references) are written after it.
    RedoLogSpot searchFrom = SpotAfter(m_ullReadPos);
    if (RedoPlace p; changeFrom && m_window.Blocks() && m_window.Blocks()->PlaceOf(*changeFrom, p))
        searchFrom = RedoLogSpot{p.file, p.offset};
    const bool found = FindPageChange(changeFrom, change);
    m_pBeforeVersion = nullptr;
    if (!found) {
        row.m_strError = Stopped()                     ? "stopped"
                         : !m_strPageChangeMiss.empty() ? m_strPageChangeMiss
                                                        : "the change of the row on its page was not found after its undo record";
        if (Stopped()) return;
        // The undo record alone still names the row and tells which columns changed and what they held.
        for (const RedoUpdateField& f : m_modifyUndo.m_arrFields) {
            const int j = columnOf(f.m_nFieldNo);
            if (j < 0) continue;
            row.m_arrColumns.push_back(j);
        }
        DecodeOldValues(row, columnOf);
        row.m_bNewValuesMissing = !row.m_arrColumns.empty();
        return;
    }
    row.m_byPageChange = change.m_byType;
    if (m_arrClusteredIndex.empty()) {
        m_arrClusteredIndex = change.m_arrIndex;
        IndexRowVersions();
    }
    const RowVersion* before = LatestRowVersion(key, m_nRecordIndex, ontoDeleted);

    // The row after the change, field by field, when it is known: the new version inserted, or the version
    // before with the new values put in.
    std::vector<RedoStoredField> after;
    if (change.m_byType == kCompInsert) {
        after = change.m_arrRecord;
    } else if (before && before->m_arrFields.size() == change.m_arrIndex.size()) {
        after = before->m_arrFields;
        for (const RedoUpdateField& f : change.m_arrFields) after[f.m_nFieldNo] = f.m_value;
    }
    // The changed columns: those of the undo record's update vector (the same as the page change's in place).
    for (const RedoUpdateField& f : m_modifyUndo.m_arrFields) {
        const int j = columnOf(f.m_nFieldNo);
        if (j < 0) continue;
        row.m_arrColumns.push_back(j);
    }
    const std::span<std::uint8_t> nullFlags = m_host.NullFlags();
    const std::vector<std::uint8_t> savedFlags(nullFlags.begin(), nullFlags.end());
    if (!after.empty()) {
        if (change.m_byType == kCompInsert) {
            m_ullExternalPageKey = (static_cast<std::uint64_t>(change.m_nSpace) << 32) | change.m_nPage;
            m_externalRecordSpot = searchFrom;
            std::vector<RedoFieldExtent> extents;
            for (const RedoStoredField& f : after) extents.push_back({f.m_bNull ? 0 : f.m_strBytes.size(), f.m_bExternal});
            SetExternalFields(extents, layout.fieldOf);
        }
        const bool afterRead = DecodeRowFields(after, row.m_arrRowAfter);
        m_ullExternalPageKey = 0;
        // The new version's values stored off-page stay found by their references.
        if (change.m_byType == kCompInsert) StampRebuiltRefs(after, m_arrRebuiltRefs);
        if (!afterRead) {
            row.m_strError = m_insertRow.m_strError;
            return;
        }
        // The undo record keeps what the changed columns held before: a version that holds other values there
        // is not the row this update changed (an operation of the row the log's history missed), and the row
        // after with those values put back is.
        bool agrees = before != nullptr;
        for (const RedoUpdateField& f : m_modifyUndo.m_arrFields) {
            if (!agrees) break;
            if (f.m_value.m_bExternal || f.m_nFieldNo >= before->m_arrFields.size()) continue;
            const RedoStoredField& had = before->m_arrFields[f.m_nFieldNo];
            agrees = had.m_bNull == f.m_value.m_bNull && (had.m_bNull || had.m_strBytes == f.m_value.m_strBytes);
        }
        if (agrees) {
            row.m_nBeforeFrom = before->m_nRecordIndex;
            // The row before: the version it had, in its literal forms (it names the row; only the row after
            // goes into a statement as parameters).
            ++m_bSavingHeld;
            if (DecodeRowFields(before->m_arrFields, row.m_arrRowBefore)) row.m_arrBeforeFields = before->m_arrFields;
            --m_bSavingHeld;
        } else {
            // The row before from the row after and the old values the undo record keeps.
            std::vector<RedoStoredField> old = after;
            bool complete = true;
            for (const RedoUpdateField& f : m_modifyUndo.m_arrFields) {
                if (f.m_nFieldNo >= old.size() || f.m_value.m_bExternal) {
                    complete = false;
                    break;
                }
                old[f.m_nFieldNo] = f.m_value;
            }
            ++m_bSavingHeld;
            if (complete && DecodeRowFields(old, row.m_arrRowBefore)) row.m_arrBeforeFields = std::move(old);
            --m_bSavingHeld;
        }
        row.m_bRowKnown = true;
        for (int j : row.m_arrColumns) row.m_arrNewValues.push_back(row.m_arrRowAfter[static_cast<std::size_t>(j)]);
    } else {
        // Only the new values are known: each decoded alone.
        for (const RedoUpdateField& f : change.m_arrFields) {
            const int j = columnOf(f.m_nFieldNo);
            if (j < 0) continue;
            RedoValue v;
            if (!DecodeOneField(static_cast<std::size_t>(j), f.m_value, v)) {
                row.m_strError = m_insertRow.m_strError;
                row.m_arrNewValues.clear();
                return;
            }
            row.m_arrNewValues.push_back(std::move(v));
        }
        if (row.m_arrNewValues.size() != row.m_arrColumns.size()) {
            row.m_strError = "the page change's update vector is not the undo record's";
            return;
        }
    }
    // A new value stored off-page whose BLOB pages the log does not hold is not known: no text stands in for it.
    for (std::size_t k = 0; k < row.m_arrNewValues.size() && k < row.m_arrColumns.size(); ++k) {
        if (!row.m_arrNewValues[k].m_bExternal) continue;
        row.m_strError = "the new value of column " + cols[static_cast<std::size_t>(row.m_arrColumns[k])].m_strName +
                         " is stored off-page and is not in the log";
        row.m_arrNewValues.clear();
        row.m_arrRowAfter.clear();
        row.m_bRowKnown = false;
        std::copy(savedFlags.begin(), savedFlags.end(), nullFlags.begin());
        return;
    }
    DecodeOldValues(row, columnOf);
    std::copy(savedFlags.begin(), savedFlags.end(), nullFlags.begin());
    row.m_bDecoded = true;
    if (!after.empty()) {
        RowVersion v;
        v.m_nRecordIndex = m_nRecordIndex;
        v.m_arrFields = std::move(after);
        if (change.m_byType == kCompInsert) v.m_image = m_newVersionImage;
        FileRowVersion(key, std::move(v));
    }
}

void RedoRecordReader::DecodeOldValues(RedoModifyRow& row, const std::function<int(std::uint32_t)>& columnOf) {
    // The values before of the changed columns, from the undo record, in their literal forms (no statement
    // takes them as parameters).
    ++m_bSavingHeld;
    for (const RedoUpdateField& f : m_modifyUndo.m_arrFields) {
        const int j = columnOf(f.m_nFieldNo);
        if (j < 0) continue;
        RedoValue v;
        if (f.m_value.m_bExternal) {
            v.m_strText = v.m_strSql = kRedoExternalValueText;
            v.m_bExternal = true;
        } else {
            DecodeOneField(static_cast<std::size_t>(j), f.m_value, v);
        }
        row.m_arrOldValues.push_back(std::move(v));
    }
    --m_bSavingHeld;
}

bool RedoRecordReader::DecodeOneField(std::size_t j, const RedoStoredField& f, RedoValue& out) {
    const tempColInfo& c = m_host.RecordColumns()[j];
    const std::span<std::uint8_t> nullFlags = m_host.NullFlags();
    std::fill(nullFlags.begin(), nullFlags.end(), std::uint8_t{0});
    if (f.m_bNull && c.m_nNullBit >= 0 && static_cast<std::size_t>(c.m_nNullBit) < nullFlags.size())
        nullFlags[c.m_nNullBit] = 1;
    std::string err;
    out = DecodeRedoColumnValue(c, static_cast<int>(j), RedoColumnTypeOf(j), f.m_strBytes, f.m_bNull, f.m_bExternal, err);
    if (!err.empty()) {
        m_insertRow.m_strError = "column " + c.m_strName + ": " + err;
        return false;
    }
    return true;
}

bool RedoRecordReader::DecodeRowFields(const std::vector<RedoStoredField>& fields, std::vector<RedoValue>& out) {
    const auto& cols = m_host.RecordColumns();
    out.clear();
    const RecordFields layout = RecordFieldsOf(cols);
    if (fields.size() != layout.count) return false;
    // The null flags of the nullable columns by their ordinals, as the value decoders read them.
    const std::span<std::uint8_t> nullFlags = m_host.NullFlags();
    std::fill(nullFlags.begin(), nullFlags.end(), std::uint8_t{0});
    auto fieldOf = [&](std::size_t j) { return layout.fieldOf[j]; };
    for (std::size_t j = 0; j < cols.size(); ++j)
        if (fields[fieldOf(j)].m_bNull && cols[j].m_nNullBit >= 0 &&
            static_cast<std::size_t>(cols[j].m_nNullBit) < nullFlags.size())
            nullFlags[cols[j].m_nNullBit] = 1;
    for (std::size_t j = 0; j < cols.size() && !Stopped(); ++j) {
        const RedoStoredField& f = fields[fieldOf(j)];
        std::string err;
        RedoValue v = DecodeRedoColumnValue(cols[j], static_cast<int>(j), RedoColumnTypeOf(j), f.m_strBytes, f.m_bNull,
                                            f.m_bExternal, err);
        if (!err.empty()) {
            m_insertRow.m_strError = "column " + cols[j].m_strName + ": " + err;
            out.clear();
            return false;
        }
        out.push_back(std::move(v));
    }
    if (Stopped()) out.clear();
    return !out.empty();
}

RedoColumnType RedoRecordReader::RedoColumnTypeOf(std::size_t j) {
    const tempColInfo& c = m_host.RecordColumns()[j];
    const ColumnInfo* def = nullptr;
    if (m_host.RecordTable())
        for (const ColumnInfo* d = m_host.RecordTable()->m_pFirstColumn; d; d = d->m_pNext)
            if (d->m_strName == c.m_strName) {
                def = d;
                break;
            }
    return ClassifyRedoColumn(c.m_byType, m_host.ServerIsMySql8(), c.m_strAttr, c.m_nLength, c.m_nScale,
                              def ? def->m_nCollation : 0, def && !def->m_arrValues.empty() ? &def->m_arrValues : nullptr);
}

void RedoRecordReader::TakeModifyRow() {
    const RedoModifyRow& row = m_modifyRow;
    RowValues* h = m_host.RowHolder();
    if (row.m_byUndoType % 16 == 14) {
        if (!row.m_bDecoded) return;
        m_host.DeletedKeyTexts().insert(m_host.DeletedKeyTexts().end(), row.m_arrKeyTexts.begin(), row.m_arrKeyTexts.end());
        if (h) h->m_lstDeleteMarks.push_back("Delete");
        ++m_nModifyRowsDecoded;
        return;
    }
    // The builder names the updated row by the key texts of this record alone.
    m_host.UpdatedKeyTexts() = row.m_arrKeyTexts;
    m_arrUpdFieldNos.clear();
    if (row.m_bNewValuesMissing) {
        // Listed with its key, its changed columns and their old values: one empty text per new value.
        m_arrUpdFieldNos = row.m_arrColumns;
        if (h) h->m_arrUpdateValues.assign(row.m_arrColumns.size(), std::string());
        return;
    }
    if (!row.m_bDecoded) {
        if (++m_nModifyRowsNotRead == 1) m_strModifyFirstNotRead = row.m_strError;
        return;
    }
    ++m_nModifyRowsDecoded;
    m_arrUpdFieldNos = row.m_arrColumns;
    if (!h) return;
    h->m_arrUpdateValues.clear();
    for (const RedoValue& v : row.m_arrNewValues) h->m_arrUpdateValues.push_back(RedoValueText(v));
    h->m_arrUpdatedRow.clear();
    h->m_arrUpdatedRowParams.clear();
    for (const RedoValue& v : row.m_arrRowAfter) {
        h->m_arrUpdatedRow.push_back(RedoValueText(v));
        if (v.m_bParam) h->m_arrUpdatedRowParams.push_back(v.m_param);
    }
}

void RedoRecordReader::ProcessDeleteMarkRecord(std::uint16_t, std::uint16_t) {
    if (m_insertUndo.m_ullTableId == kSysTablesId && (!m_host.RecordTable() || m_host.RecordTable()->m_ullTableId != kSysTablesId)) {
        // A dictionary row of SYS_TABLES delete-marked: a table dropped. Its key is the table's name.
        m_modifyRow = RedoModifyRow();
        const std::string& s = m_insertUndo.m_strRest;
        std::size_t i = 1;
        std::uint64_t trx = 0, roll = 0;
        RedoStoredField name;
        std::string err;
        if (!s.empty() && ParseRedoU64Compressed(s, i, trx) && ParseRedoU64Compressed(s, i, roll) &&
            ParseFieldValue(s, i, name, err) && !name.m_bNull && !name.m_bExternal) {
            const std::string table = SplitRedoName(RedoBytesToText(name.m_strBytes)).second;
            m_host.TableDropped(table);
            m_strDroppedTable = table;
            if (m_host.RowHolder()) m_host.RowHolder()->m_arrDroppedTables.push_back(table);
        }
        return;
    }
    if (!m_host.RecordTable() || m_insertUndo.m_ullTableId != m_host.RecordTable()->m_ullTableId) return;
    DecodeModifyRecord();
    TakeModifyRow();
}

void RedoRecordReader::ParseUndoUpdateRecordCmpl() {
    m_bSeenUndoType28 = 1;
    DecodeModifyRecord();
    TakeModifyRow();
}

void RedoRecordReader::ParseUndoUpdateRecord() {
    DecodeModifyRecord();
    TakeModifyRow();
}

// An insert onto a delete-marked record (undo type 13). When a row is inserted with the key of a row that was
// deleted and not yet purged, InnoDB writes the new row over the delete-marked record: the undo record is that of
// an update (the key, and the old values of the columns that differ), and the page change is an in-place update
// of the record or a new version of it. To the user it is an INSERT: the row is back with its new values. The
// update path reads it against the version the delete left on the page; the row after is the inserted row.
void RedoRecordReader::ReadReinsertedRow() {
    DecodeModifyRecord();
    const RedoModifyRow& row = m_modifyRow;
    m_insertRow.m_arrKeyTexts = row.m_arrKeyTexts;
    if (!row.m_bDecoded) {
        m_insertRow.m_strError = row.m_strError;
        return;
    }
    if (!row.m_bRowKnown || row.m_arrRowAfter.empty()) {
        // Only the changed columns are in the log: the others were the deleted row's, which it does not hold.
        m_insertRow.m_strError =
            "a row inserted onto its deleted record: the deleted row is not in the log, so only the columns the insert "
            "changed are known";
        return;
    }
    m_insertRow.m_arrValues = row.m_arrRowAfter;
    m_insertRow.m_bDecoded = true;
    AddRowValues(m_insertRow.m_arrValues);
}

}  // namespace velquor


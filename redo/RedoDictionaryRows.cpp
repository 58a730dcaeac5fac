// The dictionary rows of a redo log, and the table definitions they give.
//
// The dictionary tables keep the old (redundant) row format, so their inserts are MLOG_REC_INSERT records:
// space 0, the page, the cursor record's offset, the end segment's length (its low bit: the info bits, the
// header size and the mismatch index follow), and the new record from the mismatch index on; the bytes before
// it are those of the cursor record, the row the new one follows in key order, which is not always the row
// inserted last (SYS_TABLES is ordered by name). The log never says where a new row lands on its page; an
// insert's cursor says it afterwards, for the row it follows. A record is taken only when its header (field
// count, one- or two-byte end offsets) describes exactly the bytes it has, its fields have the lengths of one
// of the four dictionary tables, and its key follows its cursor record's.
#include "redo/RedoDictionaryRows.h"

#include <algorithm>
#include <set>

#include "redo/EngineRedoPart.h"
#include "platform/ByteCursor.h"
#include "platform/File.h"
#include "platform/MySqlValues.h"
#include "platform/Text.h"
#include "redo/EngineRedoPart.h"
#include "redo/RedoRecordTypes.h"
#include "redo/RedoText.h"
#include "schema/MySqlFileName.h"
#include "schema/MySqlCharsets.h"
#include "schema/MySqlTypeNames.h"

namespace velquor {

namespace {

constexpr std::size_t kMaxRecord = 16384;     // a record never spans more than its page
constexpr std::size_t kWindow = 2 * kMaxRecord + 64;
constexpr std::size_t kMaxTablesCounted = 1u << 16;  // distinct table ids whose undo records are counted

// InnoDB's type numbers and flags of SYS_COLUMNS.
constexpr std::uint32_t kMtypeFixBinary = 3, kMtypeInt = 6;
constexpr std::uint32_t kPrtypeNotNull = 256, kPrtypeUnsigned = 512, kPrtypeBinary = 1024, kPrtypeVirtual = 8192;
constexpr std::uint32_t kIndexClustered = 1;
constexpr std::uint64_t kInfimumOrigin = 101;  // the page offset of a redundant page's infimum record
constexpr std::uint64_t kSysTablesId = 1, kSysFieldsId = 4;  // the dictionary tables' own ids, 1 to 4

// A redundant-format record: its fields' bytes, from the record's bytes and the offset of its origin.
bool SplitRedundantRecord(std::string_view rec, std::size_t origin, std::vector<std::string_view>& fields,
                          std::vector<bool>& nulls) {
    if (origin < 6 || origin > rec.size()) return false;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(rec[i]); };
    const auto nFields = static_cast<std::uint32_t>((LoadBE(rec, origin - 4, 2) & 0x7FE) >> 1);
    const bool oneByte = (at(origin - 3) & 1) != 0;
    if (nFields == 0 || origin != 6 + nFields * (oneByte ? 1u : 2u)) return false;
    fields.clear();
    nulls.clear();
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < nFields; ++i) {
        std::uint32_t end;
        bool isNull;
        if (oneByte) {
            end = at(origin - 7 - i) & 0x7F;
            isNull = (at(origin - 7 - i) & 0x80) != 0;
        } else {
            const auto w = static_cast<std::uint32_t>(LoadBE(rec, origin - 8 - 2 * i, 2));
            if (w & 0x4000) return false;  // a field kept outside the page: no dictionary row has one
            end = w & 0x3FFF;
            isNull = (w & 0x8000) != 0;
        }
        if (end < start || origin + end > rec.size()) return false;
        fields.push_back(rec.substr(origin + start, end - start));
        nulls.push_back(isNull);
        start = end;
    }
    return origin + start == rec.size();
}

bool Lengths(const std::vector<std::string_view>& f, std::initializer_list<int> want) {
    if (f.size() != want.size()) return false;
    std::size_t i = 0;
    for (int w : want) {
        const std::size_t n = f[i++].size();
        if (w > 0 ? n != static_cast<std::size_t>(w) : (n == 0 || n > 192 * 2)) return false;
    }
    return true;
}

// Which dictionary table a record's fields are a row of, by their count and lengths.
RedoDictKind KindOf(const std::vector<std::string_view>& f) {
    if (Lengths(f, {8, 4, 6, 7, 0, 4, 4, 4, 4})) return RedoDictKind::kColumns;
    if (Lengths(f, {8, 8, 6, 7, 0, 4, 4, 4, 4}) || Lengths(f, {8, 8, 6, 7, 0, 4, 4, 4, 4, 4})) return RedoDictKind::kIndexes;
    if (Lengths(f, {8, 4, 6, 7, 0})) return RedoDictKind::kFields;
    if (f.size() == 10 && !f[0].empty() && f[0].find('/') != std::string_view::npos && f[1].size() == 6 &&
        f[2].size() == 7 && f[3].size() == 8 && f[4].size() == 4)
        return RedoDictKind::kTables;
    return RedoDictKind::kNone;
}

// The fixed lengths of a SYS_TABLES row's fields after its NAME: DB_TRX_ID, DB_ROLL_PTR, ID, N_COLS, TYPE, MIX_ID,
// MIX_LEN, CLUSTER_NAME (always NULL, no bytes), SPACE.
constexpr std::size_t kTablesRowFixed[] = {6, 7, 8, 4, 4, 8, 4, 0, 4};
constexpr std::size_t kTablesRowFixedBytes = 45;
constexpr std::size_t kTablesClusterName = 8;  // the field of kTablesRowFixed that is NULL

}  // namespace

bool RedoDictRows::RebuildRecord(const PageRecord* source, std::string_view tail, bool extraInfo, std::uint64_t origin,
                                 std::uint64_t mismatch, PageRecord& rec) {
    if (!extraInfo) {
        // The header size and the record size are the cursor record's.
        if (!source || source->bytes.size() < tail.size()) return false;
        origin = source->header;
        mismatch = source->bytes.size() - tail.size();
    }
    if (mismatch > kMaxRecord || (mismatch > 0 && (!source || source->bytes.size() < mismatch))) return false;
    rec.bytes.clear();
    if (mismatch > 0) rec.bytes = source->bytes.substr(0, static_cast<std::size_t>(mismatch));
    rec.bytes.append(tail);
    rec.header = static_cast<std::size_t>(origin);
    std::vector<std::string_view> f;
    std::vector<bool> nulls;
    rec.kind = SplitRedundantRecord(rec.bytes, rec.header, f, nulls) ? KindOf(f) : RedoDictKind::kNone;
    if (rec.kind == RedoDictKind::kNone) return false;
    rec.key = std::string(f[0]);
    if (rec.kind != RedoDictKind::kTables) rec.key += f[1];
    // A record follows the one its cursor names in key order, and both are rows of one table.
    return !source || (source->kind == rec.kind && rec.key > source->key);
}

bool RedoDictRows::HeaderlessTablesRow(std::string_view tail, PageRecord& rec) {
    // A row inserted after one of the same size whose data differ from the first byte on is logged as its data
    // alone: the header is the cursor record's, which the log may never have written (a row of the bootstrap, as
    // SYS_TABLESPACES is before a table of a three-letter database). The new row's NAME is the key its undo
    // record just wrote, and the other fields have fixed lengths, so the header is the one those lengths give.
    const std::string& name = m_lastInsertKey;
    if (m_lastInsertKind != RedoDictKind::kTables || name.empty() || name.find('/') == std::string::npos || tail.size() != name.size() + kTablesRowFixedBytes ||
        tail.substr(0, name.size()) != name)
        return false;
    constexpr std::size_t kFields = 1 + std::size(kTablesRowFixed);
    const bool oneByte = tail.size() <= 0x7F;
    const std::size_t header = 6 + kFields * (oneByte ? 1 : 2);
    std::string bytes(header, '\0');
    std::size_t end = name.size();
    for (std::size_t k = 0; k < kFields; ++k) {
        if (k > 0) end += kTablesRowFixed[k - 1];
        const bool isNull = k == kTablesClusterName + 1;
        if (oneByte) {
            bytes[header - 7 - k] = static_cast<char>(end | (isNull ? 0x80 : 0));
        } else {
            const std::size_t w = end | (isNull ? 0x8000 : 0);
            bytes[header - 8 - 2 * k] = static_cast<char>(w >> 8);
            bytes[header - 7 - 2 * k] = static_cast<char>(w & 0xFF);
        }
    }
    bytes[header - 4] = static_cast<char>(kFields >> 7);
    bytes[header - 3] = static_cast<char>((kFields << 1 & 0xFE) | (oneByte ? 1 : 0));
    bytes.append(tail);
    std::vector<std::string_view> f;
    std::vector<bool> nulls;
    if (!SplitRedundantRecord(bytes, header, f, nulls) || KindOf(f) != RedoDictKind::kTables) return false;
    rec.bytes = std::move(bytes);
    rec.header = header;
    rec.kind = RedoDictKind::kTables;
    rec.key = name;
    return true;
}

void RedoDictRows::Read(std::string_view stream) { ReadFrom(stream, 0, stream.size()); }

std::size_t RedoDictRows::ReadFrom(std::string_view s, std::size_t from, std::size_t limit) {
    std::vector<std::string_view> f;
    std::vector<bool> nulls;
    std::size_t p = from;
    for (; p < limit && p < s.size(); ++p) {
        const std::uint8_t type = static_cast<std::uint8_t>(s[p]) & 0x7F;
        std::size_t i = p + 1;
        std::uint64_t space = 0, page = 0;
        if (type != kRecInsert && type != kUndoInsertMulti) continue;
        if (!EngineRedoPart::ParseCompressed(s, i, space) || space != 0) continue;
        if (!EngineRedoPart::ParseCompressed(s, i, page) || page == 0 || page > 0xFFFFFFFFu) continue;

        if (type == kUndoInsertMulti) {
            // An undo record: its type, undo number and table id say which table one row operation is of.
            if (i + 2 > s.size()) continue;
            const std::size_t len = static_cast<std::size_t>(LoadBE(s.substr(i, 2)));
            i += 2;
            if (len < 3 || len > s.size() - i) continue;
            const std::string_view u = s.substr(i, len);
            const std::uint8_t kind = static_cast<std::uint8_t>(u[0]) & 0x0F;
            if (kind < 11 || kind > 14) continue;
            std::size_t k = 1;
            std::uint64_t undoNo = 0, hi = 0, lo = 0, tableId = 0;
            auto much = [&](std::uint64_t& v) {
                if (k < u.size() && static_cast<std::uint8_t>(u[k]) == 0xFF) {
                    ++k;
                    if (!EngineRedoPart::ParseCompressed(u, k, hi) || !EngineRedoPart::ParseCompressed(u, k, lo))
                        return false;
                    v = hi << 32 | lo;
                    return true;
                }
                return EngineRedoPart::ParseCompressed(u, k, v);
            };
            if (!much(undoNo) || !much(tableId) || tableId == 0) continue;
            if (undoRecordsByTable.size() < kMaxTablesCounted || undoRecordsByTable.count(tableId))
                ++undoRecordsByTable[tableId];
            // The key of a new dictionary row (SYS_TABLES' NAME, the other tables' two key fields), which the
            // row's page insert may not write whole.
            m_lastInsertKey.clear();
            if (kind == 11 && tableId >= kSysTablesId && tableId <= kSysFieldsId) {
                const RedoDictKind kinds[] = {RedoDictKind::kTables, RedoDictKind::kColumns, RedoDictKind::kIndexes,
                                              RedoDictKind::kFields};
                m_lastInsertKind = kinds[tableId - kSysTablesId];
                std::string key;
                std::uint64_t keyLength = 0;
                bool whole = true;
                for (int n = tableId == kSysTablesId ? 1 : 2; n > 0 && whole; --n) {
                    whole = EngineRedoPart::ParseCompressed(u, k, keyLength) && keyLength > 0 && keyLength <= u.size() - k;
                    if (whole) key.append(u.substr(k, static_cast<std::size_t>(keyLength)));
                    k += whole ? static_cast<std::size_t>(keyLength) : 0;
                }
                if (whole) m_lastInsertKey = std::move(key);
            }
            p = i + len - 1;
            continue;
        }

        if (i + 2 > s.size()) continue;
        const std::uint64_t cursor = LoadBE(s.substr(i, 2));
        i += 2;
        if (cursor < kInfimumOrigin || cursor >= kMaxRecord) continue;
        std::uint64_t endSeg = 0, origin = 0, mismatch = 0;
        if (!EngineRedoPart::ParseCompressed(s, i, endSeg) || endSeg < 2) continue;
        const std::size_t length = static_cast<std::size_t>(endSeg >> 1);
        const bool extraInfo = (endSeg & 1) != 0;
        if (extraInfo) {
            // The info bits of an old-format record: its byte's low half is not theirs and is written as 0.
            if (i >= s.size() || (static_cast<std::uint8_t>(s[i]) & 0x0F) != 0) continue;
            ++i;
            if (!EngineRedoPart::ParseCompressed(s, i, origin) || !EngineRedoPart::ParseCompressed(s, i, mismatch))
                continue;
        }
        if (length > kMaxRecord || length > s.size() - i || mismatch > kMaxRecord || origin > kMaxRecord) continue;
        const auto page32 = static_cast<std::uint32_t>(page);

        // The record the cursor names gives the bytes before the mismatch index (and, when they are not
        // written, the header size and the record size). It is the one known to stand at that offset, or
        // else the page's newest record, whose offset no insert has named yet: rows inserted in key order
        // each follow the one inserted before them. A row the server deleted leaves its offset to a later one,
        // so the row known at an offset may be gone: the key the insert's undo record just wrote tells which
        // of the two the new row continues.
        const PageRecord* known = nullptr;
        const PageRecord* newest = nullptr;
        if (!extraInfo || mismatch > 0) {
            const auto onPage = m_recordsByOffset.find(page32);
            if (onPage != m_recordsByOffset.end()) {
                const auto at = onPage->second.find(static_cast<std::uint16_t>(cursor));
                if (at != onPage->second.end()) known = &at->second;
            }
            const auto last = m_newestRecord.find(page32);
            if (last != m_newestRecord.end()) newest = &last->second;
        }
        const std::string_view tail = s.substr(i, length);
        const auto rebuild = [&](const PageRecord* source, PageRecord& out) {
            return RebuildRecord(source, tail, extraInfo, origin, mismatch, out);
        };
        const auto undoKey = [&](const PageRecord& r) {
            return !m_lastInsertKey.empty() && r.kind == m_lastInsertKind && r.key == m_lastInsertKey;
        };
        bool taken = false, placing = false;
        PageRecord rec;
        if (extraInfo && mismatch == 0) {
            taken = rebuild(nullptr, rec);
        } else {
            PageRecord fromKnown, fromNewest;
            const bool knownFits = known && rebuild(known, fromKnown);
            const bool newestFits = newest && newest != known && rebuild(newest, fromNewest);
            if (knownFits && (undoKey(fromKnown) || !newestFits || !undoKey(fromNewest))) {
                rec = std::move(fromKnown);
                taken = true;
            } else if (newestFits && (!known || undoKey(fromNewest))) {
                rec = std::move(fromNewest);
                taken = placing = true;
            } else if (!extraInfo && !known) {
                taken = HeaderlessTablesRow(tail, rec);
            }
        }
        if (taken) {
            SplitRedundantRecord(rec.bytes, rec.header, f, nulls);
            if (undoKey(rec)) m_lastInsertKey.clear();
        }
        if (!taken) {
            // An insert into a dictionary page that cannot be rebuilt (its header says a row of 5 to 10 fields):
            // the page's newest record is now one this reader does not know, so the next insert whose cursor it
            // cannot place must not borrow another row's bytes.
            const bool rowHeader = !extraInfo || (origin >= 6 + 5 && origin <= 6 + 2 * 10);
            if (rowHeader && (!extraInfo || mismatch > 0)) m_newestRecord.erase(page32);
            continue;
        }
        auto num = [&](std::size_t k) { return LoadBE(f[k]); };
        auto text = [&](std::size_t k) { return std::string(f[k]); };
        switch (rec.kind) {
            case RedoDictKind::kColumns:
                columns.push_back({num(0), static_cast<std::uint32_t>(num(1)), text(4), static_cast<std::uint32_t>(num(5)),
                                   static_cast<std::uint32_t>(num(6)), static_cast<std::uint32_t>(num(7))});
                break;
            case RedoDictKind::kIndexes:
                indexes.push_back({num(0), num(1), text(4), static_cast<std::uint32_t>(num(5)),
                                   static_cast<std::uint32_t>(num(6))});
                break;
            case RedoDictKind::kFields: fields.push_back({num(0), static_cast<std::uint32_t>(num(1)), text(4)}); break;
            case RedoDictKind::kTables:
                tables.push_back({text(0), num(3), static_cast<std::uint32_t>(num(4) & 0xFFFF), (num(4) & 0x80000000u) != 0,
                                  f[5].size() == 4 ? static_cast<std::uint32_t>(num(5)) : 0u});
                break;
            case RedoDictKind::kNone: break;
        }
        if (placing) m_recordsByOffset[page32][static_cast<std::uint16_t>(cursor)] = std::move(m_newestRecord[page32]);
        m_newestRecord[page32] = std::move(rec);
        p = i + length - 1;
    }
    return std::max(p, limit);
}

void RedoDictRows::ReadFiles(const std::vector<std::filesystem::path>& files) {
    std::string window;
    std::size_t resume = 0;  // where the scan goes on in the window (past the last record taken)
    for (const auto& path : files) {
        ReadOnlyFile file(64 * 1024);
        if (!file.Open(path) || !file.Seek(2048)) continue;
        char block[512];
        while (file.ReadExact(block, sizeof block)) {
            const std::size_t used = LoadBE(reinterpret_cast<const std::uint8_t*>(block) + 4, 2) & 0x7FFF;
            if (used > 12) window.append(block + 12, std::min<std::size_t>(used, 508) - 12);
            if (window.size() >= 2 * kWindow) {
                // The records that begin here end within the window; what may still be cut is kept.
                const std::size_t cut = window.size() - kWindow;
                resume = ReadFrom(window, resume, cut) - cut;
                window.erase(0, cut);
            }
        }
    }
    ReadFrom(window, resume, window.size());
}

const RedoDictRows::Table* RedoDictRows::FindTable(const std::string& name) const {
    for (auto t = tables.rbegin(); t != tables.rend(); ++t) {
        if (t->name != name) continue;
        for (const Column& c : columns)
            if (c.tableId == t->id) return &*t;
    }
    return nullptr;
}

bool DefinitionFromDictRows(const RedoDictRows& rows, std::uint64_t id, TableInfo& table, std::string& why,
                            const std::vector<RedoBinlogTableShape>& shapes, std::vector<std::string>* storedBytes,
                            std::vector<std::string>* sources) {
    // The table's column rows, the last of each position (a row the log holds twice is the same row).
    std::map<std::uint32_t, const RedoDictRows::Column*> stored, virtuals;
    for (const RedoDictRows::Column& c : rows.columns) {
        if (c.tableId != id) continue;
        if (c.prtype & kPrtypeVirtual) virtuals[c.pos & 0xFFFF] = &c;
        else stored[c.pos] = &c;
    }
    if (stored.empty()) {
        why = "the log holds none of its column rows";
        return false;
    }
    std::uint32_t expect = 0;
    for (const auto& [pos, c] : stored)
        if (pos != expect++) {
            why = Format("the log holds no row of its column %u", expect);
            return false;
        }
    for (const RedoDictRows::Table& t : rows.tables)
        if (t.id == id && t.columns && stored.size() + virtuals.size() < t.columns) {
            why = Format("the log holds %zu of its %u column rows", stored.size() + virtuals.size(), t.columns);
            return false;
        }
    // Definition order: a virtual column has its place in its own position, the stored ones fill the rest.
    std::vector<const RedoDictRows::Column*> order(stored.size() + virtuals.size(), nullptr);
    for (const auto& [pos, c] : virtuals)
        if (pos < order.size() && !order[pos]) order[pos] = c;
    auto next = stored.begin();
    for (auto& slot : order)
        if (!slot && next != stored.end()) slot = (next++)->second;
    if (std::find(order.begin(), order.end(), nullptr) != order.end() || next != stored.end()) {
        why = "the positions of its virtual columns do not fit its columns";
        return false;
    }

    table.DeleteColumns();
    table.m_lstColumnNames.clear();
    table.m_arrKeys.clear();
    table.m_lstPrimaryKey.clear();
    table.m_nColumnCount = 0;
    table.m_nNullableCount = 0;
    table.m_nVarLenColumns = 0;
    for (std::size_t at = 0; at < order.size(); ++at) {
        const RedoDictRows::Column* d = order[at];
        std::uint8_t code = static_cast<std::uint8_t>(d->prtype & 0xFF);
        std::uint16_t collation = static_cast<std::uint16_t>((d->prtype >> 16) & 0xFF);
        if ((d->prtype & kPrtypeBinary) || collation == 0) collation = kBinaryCollation;
        const bool fixBinary = d->mtype == kMtypeFixBinary;
        std::uint16_t scale = 0, length = static_cast<std::uint16_t>(std::min<std::uint32_t>(d->len, 0xFFFF));
        // The fractional digits of a temporal column are not kept; its bytes give them up to one.
        auto fsp = [&](std::uint32_t base) {
            return static_cast<std::uint16_t>(d->len > base ? std::min(6u, (d->len - base) * 2) : 0u);
        };
        switch (code) {
            case kTypeDecimalOld:
            case kTypeNewDecimal: {
                // A shape's DECIMAL in this place (a Table_map's) or of this name (a definition's), if its
                // precision and scale take the column's bytes.
                bool shaped = false;
                for (const RedoBinlogTableShape& s : shapes) {
                    if (s.types.size() != order.size() || s.meta.size() != order.size()) continue;
                    std::size_t in = at;
                    if (!s.names.empty()) {
                        if (s.names.size() != order.size()) continue;
                        in = std::find_if(s.names.begin(), s.names.end(),
                                          [&](const std::string& n) { return EqualsNoCase(n, d->name); }) -
                             s.names.begin();
                        if (in == s.names.size()) continue;
                    }
                    if (s.types[in] != kTypeNewDecimal) continue;
                    const int precision = s.meta[in] >> 8, digits = s.meta[in] & 0xFF;
                    if (DecimalBinarySize(precision, digits) != static_cast<int>(d->len)) continue;
                    code = kTypeNewDecimal;
                    length = static_cast<std::uint16_t>(precision);
                    scale = static_cast<std::uint16_t>(digits);
                    shaped = true;
                    if (sources && !s.source.empty() && std::find(sources->begin(), sources->end(), s.source) == sources->end())
                        sources->push_back(s.source);
                    break;
                }
                if (shaped) break;
                if (!storedBytes) {
                    why = Format("its DECIMAL column %s keeps neither precision nor scale in the dictionary",
                                 d->name.c_str());
                    table.DeleteColumns();
                    return false;
                }
                storedBytes->push_back(d->name);
                code = kTypeString;
                collation = kBinaryCollation;
                break;
            }
            case kTypeTimestamp:
            case kTypeTimestamp2:
                if (fixBinary) code = kTypeTimestamp2, scale = fsp(4);
                break;
            case kTypeDatetime:
            case kTypeDatetime2:
                if (fixBinary) code = kTypeDatetime2, scale = fsp(5);
                break;
            case kTypeTime:
            case kTypeTime2:
                if (fixBinary) code = kTypeTime2, scale = fsp(3);
                break;
            case kTypeDate: code = kTypeNewDate; break;
            case kTypeBit: length = static_cast<std::uint16_t>(d->len * 8); break;
            case kTypeBlob:
                // Every BLOB and TEXT says 252; its length (the pointer's 8 bytes and 1 to 4 of length) tells them.
                code = d->len == 9 ? kTypeTinyBlob : d->len == 11 ? kTypeMediumBlob : d->len == 12 ? kTypeLongBlob
                                                                                                     : kTypeBlob;
                break;
            case kTypeString:
                // ENUM and SET are kept as their numbers; their members are not in the dictionary.
                if (d->mtype == kMtypeInt) {
                    static const std::uint8_t ints[9] = {0, kTypeTiny, kTypeShort, kTypeInt24, kTypeLong,
                                                         kTypeLongLong, kTypeLongLong, kTypeLongLong, kTypeLongLong};
                    code = ints[std::min<std::uint32_t>(d->len, 8)];
                }
                break;
            default: break;
        }
        bool var = false;
        std::string name = FrmFieldTypeName(code, code == kTypeGeometry ? 0 : collation, &var);
        if (name.empty()) {
            why = Format("the type %u of its column %s is not known", d->prtype & 0xFF, d->name.c_str());
            table.DeleteColumns();
            return false;
        }
        ColumnInfo* c = table.AppendColumn();
        c->m_strName = d->name;
        c->m_strType = name;
        c->m_byType = code;
        const bool isUnsigned = (d->prtype & kPrtypeUnsigned) != 0;
        switch (code) {
            case kTypeTiny: length = isUnsigned ? 3 : 4; break;
            case kTypeShort: length = isUnsigned ? 5 : 6; break;
            case kTypeInt24: length = isUnsigned ? 8 : 9; break;
            case kTypeLong: length = isUnsigned ? 10 : 11; break;
            case kTypeLongLong: length = 20; break;
            // A time's dictionary length is its bytes; a definition gives its display width, as a .frm does.
            case kTypeTimestamp:
            case kTypeTimestamp2:
            case kTypeDatetime:
            case kTypeDatetime2: length = static_cast<std::uint16_t>(19 + (scale ? scale + 1 : 0)); break;
            case kTypeTime:
            case kTypeTime2: length = static_cast<std::uint16_t>(10 + (scale ? scale + 1 : 0)); break;
            case kTypeNewDate: length = 10; break;
            case kTypeYear: length = 4; break;
            case kTypeFloat:
            case kTypeDouble: c->m_byPackFlagHigh = 0x1F; break;  // no fixed decimals
            case kTypeString:
            case kTypeVarchar:
            case kTypeVarString: {
                const unsigned mb = CharsetOfCollation(collation).m_nMaxLen;
                if (mb > 1) length = static_cast<std::uint16_t>(length / mb);
                break;
            }
            default: break;
        }
        const bool numeric = code == kTypeTiny || code == kTypeShort || code == kTypeInt24 || code == kTypeLong ||
                             code == kTypeLongLong || code == kTypeFloat || code == kTypeDouble ||
                             code == kTypeNewDecimal;
        c->m_strAttr = numeric ? (isUnsigned ? "unsigned" : "signed") : "";
        const bool nullable = !(d->prtype & kPrtypeNotNull);
        c->m_strNull = nullable ? "NULL" : "NOT NULL";
        c->m_nLength = length;
        c->m_nScale = scale;
        c->m_nCollation = collation;
        c->m_byCharset = static_cast<std::uint8_t>(collation & 0xFF);
        c->m_byGenerated = (d->prtype & kPrtypeVirtual) ? kColumnGeneratedVirtual : kColumnStored;
        c->m_byDefaultKind = kDefaultNone;
        if (nullable) ++table.m_nNullableCount;
        if (var) ++table.m_nVarLenColumns;
        table.m_arrColumns.push_back(c);
        table.m_lstColumnNames.push_back(d->name);
        ++table.m_nColumnCount;
    }

    // The clustered key: the clustered index's fields, unless InnoDB made it itself (a row id).
    const RedoDictRows::Index* clustered = nullptr;
    for (const RedoDictRows::Index& x : rows.indexes)
        if (x.tableId == id && (x.type & kIndexClustered)) clustered = &x;
    if (clustered && clustered->name != "GEN_CLUST_INDEX") {
        std::map<std::uint32_t, std::string> parts;
        for (const RedoDictRows::Field& x : rows.fields)
            if (x.indexId == clustered->id) parts[x.pos] = x.column;
        const bool prefixed = !parts.empty() && parts.rbegin()->first > 0xFFFF;
        for (const auto& [pos, column] : parts) {
            KeysInformation k;
            for (std::size_t i = 0; i < table.m_arrColumns.size(); ++i)
                if (table.m_arrColumns[i]->m_strName == column) k.m_nColumn = static_cast<std::uint16_t>(i + 1);
            if (!k.m_nColumn) continue;
            k.m_nKeyParts = static_cast<std::uint8_t>(std::min<std::size_t>(parts.size(), 255));
            k.m_strKeyType = "Primary Key";
            if (prefixed) k.m_nPrefixLength = static_cast<std::uint16_t>(pos & 0xFFFF);
            table.m_arrKeys.push_back(k);
            table.m_lstPrimaryKey.push_back("Primary Key");
        }
    }
    return true;
}

const RedoDictRows& RedoSchemaReader::DictRows() {
    if (!m_pRedoDictRows) {
        m_pRedoDictRows = std::make_shared<RedoDictRows>();
        std::vector<std::filesystem::path> files;
        const std::string log = m_host.RedoLogPath();
        if (!log.empty()) {
            files.emplace_back(log);
            if (RedoFileName(log) == "ib_logfile0") {
                const std::vector<std::string> group = RedoLogFilesOf(RedoFolderOf(log));
                for (std::size_t f = 1; f < group.size(); ++f)
                    if (RedoFileExists(group[f])) files.emplace_back(group[f]);
            }
        }
        m_pRedoDictRows->ReadFiles(files);
    }
    return *m_pRedoDictRows;
}

void RedoSchemaReader::NameAlterCopies() {
    m_mapAlterCopies.clear();
    const std::vector<RedoDictRows::Table>& rows = DictRows().tables;
    // Where the dictionary rows first name a table id "#sql-...": the copies are named in the order the
    // server made them, so that a copy of a copy finds the name its first copy took.
    const auto createdAt = [&](std::uint64_t id, const std::string& database) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const auto [db, table] = SplitRedoName(rows[k].name);
            if (rows[k].id == id && EqualsNoCase(db, database) && table.rfind("#sql-", 0) == 0) return k;
        }
        return rows.size();
    };
    std::vector<std::pair<std::size_t, TableInfo*>> copies;
    for (const auto& t : m_host.Tables()) {
        if (t->m_ullTableId == 0 || t->m_strTable.rfind("#sql-", 0) != 0) continue;
        const std::string database = EncodeMySqlFileName(t->m_strDatabase).value_or(t->m_strDatabase);
        copies.emplace_back(createdAt(t->m_ullTableId, database), t.get());
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [created, t] : copies) {
        const std::string database = EncodeMySqlFileName(t->m_strDatabase).value_or(t->m_strDatabase);
        // The last name the dictionary rows give table `id` in the database that is not one of the server's own,
        // or the name an earlier copy of that id was given.
        const auto userName = [&](std::uint64_t id) {
            std::string out;
            for (const RedoDictRows::Table& row : rows) {
                const auto [db, table] = SplitRedoName(row.name);
                if (row.id != id || !EqualsNoCase(db, database)) continue;
                const std::string name = DecodeMySqlFileName(table).value_or(table);
                if (name.rfind("#sql", 0) != 0) out = name;
            }
            if (const auto copy = m_mapAlterCopies.find(id); out.empty() && copy != m_mapAlterCopies.end())
                out = copy->second;
            return out;
        };
        // The rename writes the table's SYS_TABLES row anew under the new name, with the same id.
        std::string renamed = userName(t->m_ullTableId);
        if (renamed.empty()) {
            // That row is not always rebuilt from the log; the server moves the table it replaces out of the way
            // under "#sql2-P-T" for its copy "#sql-P_T" (P the server's process, T the connection), and the old
            // table's id gives the name. Each ALTER of one connection reuses both names: the table its copy
            // replaced is the one moved away after the copy was made, the first such row after the copy's own.
            const std::size_t cut = t->m_strTable.rfind('_');
            if (cut == std::string::npos) continue;
            const std::string backup = database + "/#sql2-" + t->m_strTable.substr(5, cut - 5) + "-" + t->m_strTable.substr(cut + 1);
            for (std::size_t k = created < rows.size() ? created + 1 : 0; k < rows.size() && renamed.empty(); ++k)
                if (rows[k].name == backup && rows[k].id != t->m_ullTableId) {
                    renamed = userName(rows[k].id);
                    if (created < rows.size()) break;
                }
        }
        if (renamed.empty()) continue;
        m_mapAlterCopies[t->m_ullTableId] = renamed;
        const std::string built = t->m_strTable;
        t->m_strTable = renamed;
        const auto held = std::find_if(m_arrCopyLines.begin(), m_arrCopyLines.end(),
                                       [t = t](const auto& p) { return p.first == t; });
        if (held == m_arrCopyLines.end() || Stopped()) continue;
        m_arrCopyLines.erase(held);
        // The copy's definition was found by its temporary name, which every ALTER of the connection reuses: it
        // is read again from its own id's rows, and the renamed table's other definitions (its .frm file, the
        // binary log's CREATE) give its DECIMALs' digits.
        TableInfo own;
        std::string why;
        std::vector<std::string> lines;
        TableInfo* const current = m_pCurrentTable;
        m_pCurrentTable = t;
        if (DefineFromDictRows(t->m_ullTableId, own, t->m_strDatabase, renamed, why, lines)) {
            DefineFromDictRows(t->m_ullTableId, *t, t->m_strDatabase, renamed, why, lines = {});
            t->m_nFrmVersion = 0;
            m_host.DictionaryDefinitionLoaded(*t);
        }
        m_pCurrentTable = current;
        m_host.Log(Format("The table %s of database %s of id %llu, which a copying ALTER TABLE built as %s, is read "
                          "with the definition the dictionary rows of the redo log give it. Defaults, ENUM and SET "
                          "members and the exact fractional digits of times are not in those rows.",
                          renamed.c_str(), t->m_strDatabase.c_str(), static_cast<unsigned long long>(t->m_ullTableId),
                          built.c_str()));
        for (const std::string& line : lines) m_host.Log(line);
    }
    // The copies that took no other name say what they are as they are.
    for (const auto& [table, lines] : m_arrCopyLines)
        for (const std::string& line : lines) m_host.Log(line);
    m_arrCopyLines.clear();
}

void RedoSchemaReader::SeparateTableGenerations() {
    std::map<std::pair<std::string, std::string>, std::vector<TableInfo*>> byName;
    for (const auto& t : m_host.Tables())
        if (t->m_ullTableId != 0) byName[{ToLowerAscii(t->m_strDatabase), ToLowerAscii(t->m_strTable)}].push_back(t.get());
    TableInfo* const current = m_pCurrentTable;
    const auto names = [](const TableInfo& t) {
        std::vector<std::string> out;
        for (const ColumnInfo* c = t.m_pFirstColumn; c; c = c->m_pNext) out.push_back(c->m_strName);
        return out;
    };
    for (const auto& [name, tables] : byName) {
        if (tables.size() < 2 || Stopped()) continue;
        for (TableInfo* t : tables) {
            TableInfo own;
            std::string why;
            std::vector<std::string> storedBytes;
            const auto shapes = m_host.BinlogTableShapes(t->m_strDatabase, t->m_strTable);
            if (!DefinitionFromDictRows(DictRows(), t->m_ullTableId, own, why, shapes, &storedBytes) ||
                names(own) == names(*t))
                continue;
            // The later table's definition (its .frm file) may give a DECIMAL of the same name and bytes.
            RedoBinlogTableShape later;
            later.source = "the .frm file of the later table " + t->m_strDatabase + "." + t->m_strTable;
            for (const ColumnInfo* c = t->m_pFirstColumn; c; c = c->m_pNext) {
                later.names.push_back(c->m_strName);
                later.types.push_back(c->m_byType);
                later.meta.push_back(c->m_byType == kTypeNewDecimal ? static_cast<std::uint16_t>(c->m_nLength << 8 | (c->m_nScale & 0xFF)) : 0);
            }
            m_pCurrentTable = t;
            std::vector<std::string> lines;
            DefineFromDictRows(t->m_ullTableId, *t, t->m_strDatabase, t->m_strTable, why, lines, {later});
            t->m_nFrmVersion = 0;
            m_host.DictionaryDefinitionLoaded(*t);
            const bool altered = std::any_of(tables.begin(), tables.end(), [&](const TableInfo* other) {
                return other != t && m_mapAlterCopies.count(other->m_ullTableId) > 0;
            });
            m_host.Log(Format("The table %s of database %s was %s with other columns: the rows of the table of id "
                              "%llu are read with the definition the dictionary rows of the redo log give it, not with "
                              "the later table's.",
                              t->m_strTable.c_str(), t->m_strDatabase.c_str(),
                              altered ? "rebuilt by a copying ALTER TABLE" : "dropped and created again",
                              static_cast<unsigned long long>(t->m_ullTableId)));
            for (const std::string& line : lines) m_host.Log(line);
        }
    }
    m_pCurrentTable = current;
}

bool RedoSchemaReader::DefineFromDictRows(std::uint64_t id, TableInfo& table, const std::string& database,
                                          const std::string& name, std::string& why, std::vector<std::string>& lines,
                                          const std::vector<RedoBinlogTableShape>& more) {
    std::vector<std::string> storedBytes, sources;
    std::vector<RedoBinlogTableShape> shapes = m_host.BinlogTableShapes(database, name);
    if (!DefinitionFromDictRows(DictRows(), id, table, why, shapes, &storedBytes, &sources)) return false;
    if (!storedBytes.empty()) {
        // The table maps leave a DECIMAL without its digits: the folder's definitions of the name may give them.
        shapes.insert(shapes.end(), more.begin(), more.end());
        const std::vector<RedoBinlogTableShape> texts = m_host.DefinitionTextShapes(database, name);
        shapes.insert(shapes.end(), texts.begin(), texts.end());
        storedBytes.clear();
        sources.clear();
        if (!DefinitionFromDictRows(DictRows(), id, table, why, shapes, &storedBytes, &sources)) return false;
    }
    for (const std::string& from : sources)
        lines.push_back(Format("The precision and scale of DECIMAL columns of %s.%s, which the dictionary "
                                           "rows of the redo log do not keep, are taken from %s.",
                                           database.c_str(), name.c_str(), from.c_str()));
    if (!storedBytes.empty()) lines.push_back(DecimalsAsStoredBytesLine(database, name, storedBytes));
    return true;
}

std::string RedoSchemaReader::DecimalsAsStoredBytesLine(const std::string& database, const std::string& table,
                                                       const std::vector<std::string>& columns) {
    std::string names;
    for (const std::string& c : columns) names += (names.empty() ? "" : ", ") + c;
    return Format("The DECIMAL column(s) %s of %s.%s keep neither precision nor scale in the dictionary rows of the "
                  "redo log, and no binary log, general log or .frm file of the folder gives them: their values are "
                  "shown and saved as their stored bytes, the other columns as they are.",
                  names.c_str(), database.c_str(), table.c_str());
}

std::string RedoSchemaReader::LoadRedoDictionaryDefinition(const std::string& database, const std::string& table) {
    // The server's own tables are never loaded, whatever defines them.
    if (database == "mysql" || !m_pCurrentTable || Stopped()) return {};
    DictRows();
    const std::string name = database + "/" + table;
    const RedoDictRows::Table* found = m_pRedoDictRows->FindTable(name);
    if (!found) {
        // The log may name the table as the server's file names spell it, or by its plain names.
        const auto db = EncodeMySqlFileName(database), t = EncodeMySqlFileName(table);
        if (db && t) found = m_pRedoDictRows->FindTable(*db + "/" + *t);
    }
    std::string why = "the log holds no dictionary rows of it";
    std::vector<std::string> lines;
    if (found && DefineFromDictRows(found->id, *m_pCurrentTable, database, table, why, lines)) {
        m_pCurrentTable->m_nFrmVersion = 0;
        m_host.DictionaryDefinitionLoaded(*m_pCurrentTable);
        std::erase(m_arrUndefinedRedoTables, name);
        // Where a .frm file may be there but could not be read, the line says so, with the system's reason.
        const std::string problem = m_host.DefinitionFileProblem(database, table);
        lines.insert(lines.begin(), "The definition of table " + table + " of database " + database +
                                        " was rebuilt from the dictionary rows of the redo log: " +
                                        (problem.empty() ? std::string("no .frm file and no entry in ibdata1 define it")
                                                         : problem + ", and no entry in ibdata1 defines it") +
                                        ". Defaults, ENUM and SET members and the exact fractional digits of times "
                                        "are not in those rows.");
        if (table.rfind("#sql-", 0) == 0) {
            // A copying ALTER TABLE's copy: its lines wait for the name it is renamed into.
            m_arrCopyLines.emplace_back(m_pCurrentTable, std::move(lines));
        } else {
            for (const std::string& line : lines) m_host.Log(line);
        }
        return "redo log dictionary rows of " + name;
    }
    if (std::find(m_arrUndefinedRedoTables.begin(), m_arrUndefinedRedoTables.end(), name) ==
        m_arrUndefinedRedoTables.end()) {
        m_arrUndefinedRedoTables.push_back(name);
        // Its id, for the count of its operations: from its SYS_TABLES row, even one without column rows.
        const RedoDictRows::Table* named = found;
        for (auto t = m_pRedoDictRows->tables.rbegin(); !named && t != m_pRedoDictRows->tables.rend(); ++t)
            if (SplitRedoName(t->name) == SplitRedoName(name)) named = &*t;
        if (named) m_mapUndefinedRedoTableIds[name] = named->id;
        if (found)
            m_host.Log("The definition of table " + table + " of database " + database +
                        " could not be rebuilt from the dictionary rows of the redo log: " + why + ".");
    }
    return {};
}

void RedoSchemaReader::LogUndefinedRedoTables() {
    if (m_arrUndefinedRedoTables.empty()) return;
    std::uint64_t operations = 0;
    std::string names;
    for (const std::string& n : m_arrUndefinedRedoTables) {
        if (!names.empty()) names += ", ";
        const auto [database, table] = SplitRedoName(n);
        names += database + "." + table;
        // Every table id the log gives the name (a name a copying ALTER TABLE reuses, or one dropped and created
        // again, has several), but those of tables that are listed under it or another name.
        std::set<std::uint64_t> ids;
        if (auto id = m_mapUndefinedRedoTableIds.find(n); id != m_mapUndefinedRedoTableIds.end()) ids.insert(id->second);
        if (m_pRedoDictRows)
            for (const RedoDictRows::Table& row : m_pRedoDictRows->tables)
                if (SplitRedoName(row.name) == SplitRedoName(n)) ids.insert(row.id);
        for (const std::uint64_t id : ids) {
            if (FindTableByEncodedId(EngineRedoPart::EncodeCompressed(id))) continue;
            // The record walk's count, which parses every record; the dictionary rows' byte search where it did
            // not run.
            if (const std::optional<std::uint64_t> walked = m_host.WalkedOperationsOf(id)) {
                operations += *walked;
            } else if (m_pRedoDictRows) {
                auto count = m_pRedoDictRows->undoRecordsByTable.find(id);
                if (count != m_pRedoDictRows->undoRecordsByTable.end()) operations += count->second;
            }
        }
    }
    m_host.Log(Format("%zu table(s) named in the redo log have no definition (no .frm file, no entry in "
                                  "ibdata1, no dictionary rows in the log that describe them) and are not "
                                  "recovered: %s. Row operations of them the log holds: %llu.",
                                  m_arrUndefinedRedoTables.size(), names.c_str(),
                                  static_cast<unsigned long long>(operations)));
}

}  // namespace velquor

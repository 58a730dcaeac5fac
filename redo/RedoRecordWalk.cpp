// The record walk (RedoRecordWalk.h). The log is a ring of 512-byte blocks behind a 2048-byte header in each
// file; a block's header gives its number, how many of its bytes are written and where its first record group
// begins. The payloads of blocks with consecutive numbers are one stream of records; every record is parsed by
// the layout of its type, so that its end is known and the next record is found without guessing.
//
// Undo pages are followed by their free offset (the 2-byte field at byte 42 of the page): a page made an undo
// page, or given a new undo log header, sets it; each MLOG_UNDO_INSERT appends its undo record there. A rollback
// writes the free offset back to where the first record it undid began: every record of the page at or above it
// was undone.
//
// Each undo log belongs to one transaction: its header (MLOG_UNDO_HDR_CREATE or _REUSE, with the transaction's
// id) lies on the first page of its undo segment, and a page added to the segment later is linked into the
// segment's page list in the same mini-transaction (the list's length on the header page is written there). The
// state of the segment (2 bytes at byte 56 of that page) is written when the transaction prepares (5) and when it
// ends (committed or rolled back: 2, 3 or 4); at a prepare the server's XA identifier is written into the log
// header beside it. A transaction whose header the log holds and whose state is never written after it was open
// when the log ends; one whose last state is 5 was only prepared.
#include "redo/RedoRecordWalk.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "redo/RedoByteReader.h"
#include "redo/RedoLogBlocks.h"
#include "redo/RedoPageModel.h"

namespace velquor {

namespace {

constexpr std::uint64_t kBlock = 512;
constexpr std::uint32_t kBlockHeader = 12;
constexpr std::uint32_t kBlockTrailer = 4;
constexpr std::size_t kLongestRecord = 256 * 1024;

// Undo page layout: the page header after the 38-byte file page header, the undo segment header after it.
constexpr std::uint32_t kUndoPageFree = 38 + 4;                 // TRX_UNDO_PAGE_HDR + TRX_UNDO_PAGE_FREE
constexpr std::int32_t kUndoPageFirstFree = 38 + 18;            // after TRX_UNDO_PAGE_HDR_SIZE
constexpr std::uint32_t kUndoSegState = 38 + 18;                // TRX_UNDO_SEG_HDR + TRX_UNDO_STATE
constexpr std::uint32_t kUndoPageListLength = 38 + 18 + 14;     // TRX_UNDO_SEG_HDR + TRX_UNDO_PAGE_LIST (FLST_LEN)
constexpr std::uint64_t kUndoPrepared = 5;                      // TRX_UNDO_PREPARED
constexpr std::uint64_t kUndoActive = 1;                        // TRX_UNDO_ACTIVE
constexpr std::size_t kXidDataSize = 128;                       // XIDDATASIZE
constexpr std::string_view kServerXidPrefix = "MySQLXid";       // the XA identifier of a server's own transaction
constexpr std::int32_t kUndoLogHeaderSize = 34 + 12;            // TRX_UNDO_LOG_OLD_HDR_SIZE
constexpr std::int32_t kUndoSegHeaderEnd = kUndoPageFirstFree + 30;  // after TRX_UNDO_SEG_HDR_SIZE

enum : std::uint8_t {
    k1Byte = 1, k2Bytes = 2, k4Bytes = 4, k8Bytes = 8,
    kRecInsert = 9, kRecClustDeleteMark = 10, kRecSecDeleteMark = 11, kRecUpdateInPlace = 13, kRecDelete = 14,
    kListEndDelete = 15, kListStartDelete = 16, kListEndCopyCreated = 17, kPageReorganize = 18, kPageCreate = 19,
    kUndoInsert = 20, kUndoEraseEnd = 21, kUndoInit = 22, kUndoHdrDiscard = 23, kUndoHdrReuse = 24,
    kUndoHdrCreate = 25, kRecMinMark = 26, kIbufBitmapInit = 27, kInitFilePage = 29, kWriteString = 30,
    kMultiRecEnd = 31, kDummyRecord = 32, kFileCreate = 33, kFileRename = 34, kFileDelete = 35,
    kCompRecMinMark = 36, kCompPageCreate = 37, kCompRecInsert = 38, kCompRecClustDeleteMark = 39,
    kCompRecSecDeleteMark = 40, kCompRecUpdateInPlace = 41, kCompRecDelete = 42, kCompListEndDelete = 43,
    kCompListStartDelete = 44, kCompListEndCopyCreated = 45, kCompPageReorganize = 46, kFileCreate2 = 47,
    kZipWriteNodePtr = 48, kZipWriteBlobPtr = 49, kZipWriteHeader = 50, kZipPageCompress = 51,
    kZipPageCompressNoData = 52, kZipPageReorganize = 53, kFileRename2 = 54, kFileName = 55, kCheckpoint = 56,
    kPageCreateRtree = 57, kCompPageCreateRtree = 58, kInitFilePage2 = 59, kTruncate = 60, kIndexLoad = 61,
};

using Reader = RedoByteReader;

enum class Parse { Done, Short, Bad };

// One parsed record: its type and page, and what the undo page follow needs of it.
struct Record {
    std::uint8_t type = 0;
    std::uint64_t space = 0, page = 0;
    bool hasPage = false;
    std::uint64_t offset = 0;  // of an n-byte write
    std::uint64_t value = 0;   // of a 1-, 2- or 4-byte write
    std::uint64_t undoLen = 0;
    std::uint64_t trxId = 0;   // of an undo log header
    std::string_view data;     // of an MLOG_WRITE_STRING (valid while the record is handled)
    std::size_t bodyAt = 0;    // where its bytes after the page number begin in the gathered bytes
    std::string_view body;     // those bytes (valid while the record is handled)
    RedoUndoHead head;  // of an MLOG_UNDO_INSERT
    std::size_t typeAt = 0, tableIdAt = 0;  // where its undo type and table id lie in the gathered bytes
};

bool Index(Reader& r) {
    std::uint64_t n = 0, uniq = 0;
    return r.Fixed(2, n) && r.Fixed(2, uniq) && r.Skip(2 * n);
}

bool SysValues(Reader& r) {
    std::uint64_t pos = 0;
    return r.Compressed(pos) && r.Skip(7) && r.U64Compressed();
}

bool Name(Reader& r) {
    std::uint64_t len = 0;
    return r.Fixed(2, len) && r.Skip(len);
}

// The body of a record after its type byte (and its space and page, for the types that have them).
Parse Body(Reader& r, Record& rec) {
    const std::uint8_t t = rec.type;
    const bool comp = t >= kCompRecMinMark && t <= kCompPageReorganize;
    std::uint64_t v = 0;
    bool ok = true;
    switch (t) {
    case k1Byte: case k2Bytes: case k4Bytes:
        ok = r.Fixed(2, rec.offset) && r.Compressed(rec.value);
        break;
    case k8Bytes:
        ok = r.Fixed(2, rec.offset) && r.U64Compressed();
        break;
    case kRecInsert: case kCompRecInsert: {
        std::uint64_t endSeg = 0;
        ok = (!comp || Index(r)) && r.Fixed(2, v) && r.Compressed(endSeg);
        if (ok && (endSeg & 1)) ok = r.Skip(1) && r.Compressed(v) && r.Compressed(v);
        ok = ok && r.Skip(endSeg >> 1);
        break;
    }
    case kRecClustDeleteMark: case kCompRecClustDeleteMark:
        ok = (!comp || Index(r)) && r.Skip(2) && SysValues(r) && r.Skip(2);
        break;
    case kRecSecDeleteMark:
        ok = r.Skip(3);
        break;
    case kCompRecSecDeleteMark:
        ok = Index(r) && r.Skip(3);
        break;
    case kRecUpdateInPlace: case kCompRecUpdateInPlace: {
        std::uint64_t fields = 0;
        ok = (!comp || Index(r)) && r.Skip(1) && SysValues(r) && r.Skip(2) && r.Skip(1) && r.Compressed(fields);
        for (std::uint64_t i = 0; ok && i < fields; ++i) {
            std::uint64_t no = 0, len = 0;
            ok = r.Compressed(no) && r.Compressed(len) && (len == 0xFFFFFFFF || r.Skip(len));
        }
        break;
    }
    case kRecDelete: case kListEndDelete: case kListStartDelete: case kRecMinMark:
        ok = r.Skip(2);
        break;
    case kCompRecDelete: case kCompListEndDelete: case kCompListStartDelete:
        ok = Index(r) && r.Skip(2);
        break;
    case kCompRecMinMark:
        ok = r.Skip(2);
        break;
    case kListEndCopyCreated: case kCompListEndCopyCreated:
        ok = (!comp || Index(r)) && r.Fixed(4, v) && r.Skip(v);
        break;
    case kCompPageReorganize:
        ok = Index(r);
        break;
    case kZipPageReorganize: case kZipPageCompressNoData:
        ok = Index(r) && r.Skip(1);
        break;
    case kPageReorganize: case kPageCreate: case kCompPageCreate: case kPageCreateRtree: case kCompPageCreateRtree:
    case kUndoEraseEnd: case kUndoHdrDiscard: case kIbufBitmapInit: case kInitFilePage: case kInitFilePage2:
        break;
    case kUndoInsert: {
        ok = r.Fixed(2, rec.undoLen);
        if (!ok) break;
        const std::size_t at = r.At();
        if (!r.Skip(rec.undoLen)) {
            ok = false;
            break;
        }
        Reader u(std::string_view(r.Data()).substr(0, at + rec.undoLen), at);
        rec.typeAt = at;
        rec.head.headRead = u.Byte(rec.head.type) && u.MuchCompressed(rec.head.undoNo);
        rec.tableIdAt = u.At();
        rec.head.headRead = rec.head.headRead && u.MuchCompressed(rec.head.tableId);
        rec.head.tableIdLength = static_cast<std::uint8_t>(u.At() - rec.tableIdAt);
        break;
    }
    case kUndoInit:
        ok = r.Compressed(v);
        break;
    case kUndoHdrReuse: case kUndoHdrCreate:
        ok = r.U64Compressed(rec.trxId);
        break;
    case kWriteString:
        ok = r.Fixed(2, rec.offset) && r.Fixed(2, v) && r.Data().size() - r.At() >= v;
        if (ok) rec.data = r.Data().substr(r.At(), v);
        ok = ok && r.Skip(v);
        break;
    case kFileCreate: case kFileDelete: case kFileName:
        ok = Name(r);
        break;
    case kFileRename: case kFileRename2:
        ok = Name(r) && Name(r);
        break;
    case kFileCreate2:
        ok = r.Skip(4) && Name(r);
        break;
    case kZipWriteNodePtr:
        ok = r.Skip(8);
        break;
    case kZipWriteBlobPtr:
        ok = r.Skip(24);
        break;
    case kZipWriteHeader:
        ok = r.Skip(1) && r.Fixed(1, v) && r.Skip(v);
        break;
    case kZipPageCompress: {
        std::uint64_t size = 0, trailer = 0;
        ok = r.Fixed(2, size) && r.Fixed(2, trailer) && r.Skip(8 + size + trailer);
        break;
    }
    case kTruncate: case kIndexLoad:
        ok = r.Skip(8);  // an LSN
        break;
    default:
        return Parse::Bad;
    }
    return ok ? Parse::Done : Parse::Short;
}

Parse One(Reader& r, Record& rec) {
    std::uint8_t b = 0;
    if (!r.Byte(b)) return Parse::Short;
    rec = Record{};
    rec.type = b & 0x7F;
    rec.head.single = (b & 0x80) != 0;
    if (rec.type == kMultiRecEnd || rec.type == kDummyRecord) return Parse::Done;
    if (rec.type == kCheckpoint) return r.Skip(8) ? Parse::Done : Parse::Short;
    if (rec.type == 0 || rec.type > kIndexLoad) return Parse::Bad;
    if (!r.Compressed(rec.space) || !r.Compressed(rec.page)) return Parse::Short;
    rec.hasPage = true;
    rec.bodyAt = r.At();
    return Body(r, rec);
}

// What is known of one undo page: its free offset (while known) and the undo records appended since it was
// last set from a header, each with where it begins.
struct UndoPage {
    std::optional<std::int32_t> free;
    std::vector<std::pair<std::int32_t, RedoPlace>> records;
};

using PageKey = std::pair<std::uint64_t, std::uint64_t>;  // space, page

// One undo log (one transaction's) as far as the log shows it: its id, and how it stands.
struct UndoLog {
    std::uint64_t trxId = 0;
    std::uint64_t state = kUndoActive;  // the last state written since its header (TRX_UNDO_ACTIVE before any)
    bool hasXid = false;
    std::uint64_t xid = 0;
    bool seenWhole = true;  // no part of the log after its header was passed over unread
};

class Walker {
public:
    Walker(RedoRecordWalk& out) : m_out(out) {}

    void Record(const velquor::Record& rec, RedoPlace place) {
        ++m_out.records;
        const bool groupEnds = rec.head.single || rec.type == kMultiRecEnd;
        if (rec.hasPage) {
            Page(rec, place);
            m_model.Apply(rec.type, rec.space, rec.page, rec.body, place);
        }
        if (groupEnds) EndGroup();
    }

    // The undo records of the logs the log does not end, with how each log stands.
    void Finish() {
        for (const auto& [place, log] : m_recordLog) {
            const UndoLog& l = m_logs[log];
            if (!l.seenWhole) continue;  // its end may lie in what could not be read
            RedoTrxEnd end;
            if (l.state == kUndoActive) end.state = RedoTrxEnd::State::Open;
            else if (l.state == kUndoPrepared) end.state = RedoTrxEnd::State::Prepared;
            else continue;
            end.trxId = l.trxId;
            end.hasXid = l.hasXid;
            end.xid = l.xid;
            m_out.unfinished.emplace(place, end);
        }
        m_out.prefixes = std::make_shared<RedoRecordPrefixes>(std::move(m_model.Prefixes()));
        m_out.pagesForgotten = m_model.PagesForgotten();
    }

private:
    // The mini-transaction's end: a page the segment was given in it belongs to the segment whose page list it
    // lengthened; a prepare's XA identifier goes to the log it prepared.
    void EndGroup() {
        for (const PageKey& p : m_groupInits)
            for (const PageKey& h : m_groupListWrites)
                if (h.first == p.first && (h == p || m_headers.count(h))) m_headerOf[p] = h;
        for (const auto& [h, xid] : m_groupXids) {
            const auto it = m_headers.find(h);
            if (it == m_headers.end() || m_logs[it->second].state != kUndoPrepared) continue;
            // The server's own identifier: its prefix, its server id and its transaction number; the number is the
            // last 8 bytes of the transaction part (its length as the log header's field gives it), little-endian.
            const std::uint64_t gtrid = m_groupXidLengths.count(h) ? m_groupXidLengths[h] : 24;
            if (xid.size() < kXidDataSize || gtrid < kServerXidPrefix.size() + 8 || gtrid > kXidDataSize ||
                xid.compare(0, kServerXidPrefix.size(), kServerXidPrefix) != 0)
                continue;
            std::uint64_t n = 0;
            for (std::size_t i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(xid[gtrid - 8 + i])) << (8 * i);
            m_logs[it->second].hasXid = true;
            m_logs[it->second].xid = n;
        }
        ForgetGroup();
    }

public:
    // The log could not be parsed on from here: a transaction begun before may end in what is passed over.
    void LostRun() {
        ForgetGroup();
        m_model.ForgetAll();  // a change of any page may lie in what is passed over
        for (UndoLog& l : m_logs)
            if (l.state == kUndoActive || l.state == kUndoPrepared) l.seenWhole = false;
    }
    // What the mini-transaction in hand did so far is not known whole.
    void ForgetGroup() {
        m_groupInits.clear();
        m_groupListWrites.clear();
        m_groupXids.clear();
        m_groupXidFields.clear();
        m_groupXidLengths.clear();
    }

private:

    // The undo log an undo record appended to page `key` belongs to, or -1 when the log does not show it.
    int LogOfPage(const PageKey& key) const {
        const auto h = m_headerOf.find(key);
        const PageKey header = h != m_headerOf.end() ? h->second : key;
        const auto it = m_headers.find(header);
        return it == m_headers.end() ? -1 : it->second;
    }

    void Page(const velquor::Record& rec, RedoPlace place) {
        const PageKey key{rec.space, rec.page};
        switch (rec.type) {
        case kUndoInit:
            m_pages[key] = UndoPage{kUndoPageFirstFree, {}};
            m_headerOf.erase(key);
            m_headers.erase(key);
            m_groupInits.push_back(key);
            break;
        case kUndoHdrReuse:
            m_pages[key] = UndoPage{kUndoSegHeaderEnd + kUndoLogHeaderSize, {}};
            NewLog(key, rec.trxId);
            break;
        case kUndoHdrCreate: {
            UndoPage& p = m_pages[key];
            if (p.free) *p.free += kUndoLogHeaderSize;
            NewLog(key, rec.trxId);
            break;
        }
        case k4Bytes:
            if (rec.offset == kUndoPageListLength) m_groupListWrites.push_back(key);
            else if (m_headers.count(key)) m_groupXidFields[key][rec.offset] = rec.value;
            break;
        case kWriteString:
            if (rec.data.size() == kXidDataSize && m_headers.count(key)) {
                m_groupXids.emplace_back(key, std::string(rec.data));
                // The transaction part's length is the 4-byte field 8 bytes before the identifier's data.
                const auto f = m_groupXidFields.find(key);
                if (f != m_groupXidFields.end() && rec.offset >= 8) {
                    const auto len = f->second.find(rec.offset - 8);
                    if (len != f->second.end()) m_groupXidLengths[key] = len->second;
                }
            }
            m_groupXidFields.erase(key);
            break;
        case kUndoHdrDiscard:
            if (auto it = m_pages.find(key); it != m_pages.end()) it->second.free.reset();
            break;
        case kUndoInsert: {
            m_out.undoHeads.push_back(rec.head);
            m_out.undoHeads.back().place = place;
            UndoPage& p = m_pages[key];
            p.records.emplace_back(p.free.value_or(-1), place);
            if (p.free) *p.free += static_cast<std::int32_t>(rec.undoLen + 4);
            if (const int log = LogOfPage(key); log >= 0) m_recordLog.emplace_back(place, log);
            break;
        }
        case k2Bytes: {
            if (rec.offset == kUndoSegState) {
                if (const auto h = m_headers.find(key); h != m_headers.end()) m_logs[h->second].state = rec.value;
                break;
            }
            if (rec.offset != kUndoPageFree) break;
            auto it = m_pages.find(key);
            if (it == m_pages.end()) break;
            UndoPage& p = it->second;
            const auto to = static_cast<std::int32_t>(rec.value);
            if (p.free && to < *p.free) {
                // Moved back: the records at or above the new end were undone.
                auto first = std::stable_partition(p.records.begin(), p.records.end(),
                                                   [&](const auto& r) { return r.first < 0 || r.first < to; });
                for (auto i = first; i != p.records.end(); ++i) m_out.rolledBack.insert(i->second);
                p.records.erase(first, p.records.end());
            }
            p.free = to;
            break;
        }
        case kPageCreate: case kCompPageCreate: case kPageCreateRtree: case kCompPageCreateRtree:
        case kInitFilePage: case kInitFilePage2:
            m_pages.erase(key);  // the page is an index or a new page now
            m_headers.erase(key);
            m_headerOf.erase(key);
            break;
        default:
            break;
        }
    }

    // A new undo log on a segment's first page: the records appended to the segment from now on are its own.
    void NewLog(const PageKey& key, std::uint64_t trxId) {
        m_logs.push_back(UndoLog{trxId});
        m_headers[key] = static_cast<int>(m_logs.size() - 1);
        m_headerOf[key] = key;
    }

    RedoRecordWalk& m_out;
    std::map<PageKey, UndoPage> m_pages;
    std::vector<UndoLog> m_logs;
    std::map<PageKey, int> m_headers;       // a segment's first page -> its current undo log
    std::map<PageKey, PageKey> m_headerOf;  // an undo page -> the first page of its segment
    std::vector<std::pair<RedoPlace, int>> m_recordLog;  // each undo record -> its undo log
    // What the mini-transaction in hand did so far.
    std::vector<PageKey> m_groupInits;
    std::vector<PageKey> m_groupListWrites;
    std::vector<std::pair<PageKey, std::string>> m_groupXids;
    std::map<PageKey, std::map<std::uint64_t, std::uint64_t>> m_groupXidFields;  // 4-byte writes on header pages
    std::map<PageKey, std::uint64_t> m_groupXidLengths;
    RedoPageModel m_model;
};

}  // namespace

RedoRecordWalk WalkRedoRecords(const std::string& folderIn, const std::atomic<int>* stop) {
    RedoRecordWalk out;
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // The blocks in LSN order, from the oldest the log still holds.
    RedoLogBlocks blocks;
    if (!blocks.Open(folder, stop)) return out;
    out.read = true;
    out.fileBlocks = blocks.GroupFileBlocks();
    out.badChecksums.assign(blocks.FileCount(), 0);
    out.badBlocks.assign(blocks.FileCount(), {});
    out.blocksCut.assign(blocks.FileCount(), 0);
    for (std::size_t f = 0; f < blocks.FileCount(); ++f)
        out.blocksCut[f] = blocks.GroupFileBlocks() - blocks.FileBlocks(static_cast<int>(f));

    Walker walker(out);
    std::string buf;                                      // stream bytes not parsed yet
    std::vector<std::pair<std::size_t, RedoPlace>> where;  // buf offset -> place of the block bytes from there
    std::size_t at = 0;
    bool inSync = false;
    std::uint64_t prevLsn = 0;
    auto placeOf = [&](std::size_t i) {
        auto it = std::upper_bound(where.begin(), where.end(), i,
                                   [](std::size_t v, const auto& w) { return v < w.first; });
        --it;
        return RedoPlace{it->second.file, it->second.offset + (i - it->first)};
    };
    auto lose = [&] {
        walker.LostRun();
        if (inSync) ++out.lostRuns;
        inSync = false;
        buf.clear();
        where.clear();
        at = 0;
    };
    std::string bytes;
    for (std::size_t k = 0; k < blocks.BlockCount(); ++k) {
        if (stop && stop->load()) break;
        const RedoBlockPlace& ref = blocks.Block(k);
        if (!blocks.ReadBlock(k, bytes)) break;
        if (!RedoLogBlocks::ChecksumHolds(bytes) && static_cast<std::size_t>(ref.file) < out.badChecksums.size()) {
            ++out.badChecksums[static_cast<std::size_t>(ref.file)];
            out.badBlocks[static_cast<std::size_t>(ref.file)].push_back(ref.FileOffset());
        }
        const auto* block = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const std::uint64_t origin = ref.FileOffset();
        const std::uint32_t len = ref.dataLen;
        const std::uint32_t first = ref.firstGroup;
        if (k > 0 && ref.lsn != prevLsn + kBlock) {  // blocks missing in between
            out.blocksMissing += (ref.lsn - prevLsn) / kBlock - 1;
            lose();
        }
        prevLsn = ref.lsn;
        const std::uint32_t end = std::min<std::uint32_t>(len, kBlock - kBlockTrailer);
        std::uint32_t from = kBlockHeader;
        if (!inSync) {
            if (first < kBlockHeader || first >= end) continue;  // no record group begins in this block
            from = first;
            inSync = true;
        }
        if (from < end) {
            where.emplace_back(buf.size(), RedoPlace{ref.file, origin + from});
            buf.append(reinterpret_cast<const char*>(block) + from, end - from);
        }
        // Every record complete in what is gathered.
        for (;;) {
            Reader r(buf, at);
            velquor::Record rec;
            const Parse p = One(r, rec);
            // No record of InnoDB's is longer than a page or two: a longer one is a misread.
            if (p == Parse::Short && buf.size() - at <= kLongestRecord) break;
            if (p != Parse::Done) {
                lose();
                break;
            }
            if (rec.type == kUndoInsert && rec.head.headRead) {
                rec.head.typePlace = placeOf(rec.typeAt);
                rec.head.tableIdPlace = placeOf(rec.tableIdAt);
            }
            if (rec.hasPage) rec.body = std::string_view(buf).substr(rec.bodyAt, r.At() - rec.bodyAt);
            walker.Record(rec, placeOf(at));
            at = r.At();
        }
        if (at > 0 && at == buf.size()) {
            buf.clear();
            where.clear();
            at = 0;
        } else if (at > (1u << 20)) {
            // Keep what is not parsed yet, with its places.
            const RedoPlace p = placeOf(at);
            std::vector<std::pair<std::size_t, RedoPlace>> kept{{0, p}};
            for (const auto& w : where)
                if (w.first > at) kept.emplace_back(w.first - at, w.second);
            buf.erase(0, at);
            where = std::move(kept);
            at = 0;
        }
        if (len < kBlock) break;  // the last block written: what follows is older or empty
    }
    walker.Finish();
    for (auto& bad : out.badBlocks) std::sort(bad.begin(), bad.end());  // a wrapped log has them out of order
    return out;
}

}  // namespace velquor

// The row operations the undo record scan passes over, filed from the record walk: the walk reads every
// MLOG_UNDO_INSERT by its layout, so an undo record the byte search missed (one written inside a record group,
// 0x14, or one whose bytes the search read as another record's) is still filed where it lies in the log. Undo
// records of a kind the row readers cannot rebuild are counted per table and said in the log pane.
#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <tuple>

#include "platform/ByteCursor.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "redo/RedoRecordReader.h"
#include "redo/RedoText.h"

namespace velquor {

namespace {

constexpr std::uint64_t kFirstUserTableId = 11;  // ids below are the dictionary's own tables
constexpr std::uint64_t kSysTables = 1, kSysIndexes = 3;
constexpr std::uint32_t kSysTablesIdField = 3;   // NAME, DB_TRX_ID, DB_ROLL_PTR, ID, ...
constexpr std::uint64_t kFileHeader = 2048;
// Type, space, page, length and the shortest undo record (type, undo number, table id).
constexpr std::uint64_t kShortestUndoInsert = 8;

// The undo record type byte: the type in the low four bits (11 insert, 12 update, 13 insert onto a
// delete-marked record, 14 delete mark), 16 times the update's compilation info, 64 for a change of a BLOB
// page (not a row change), 128 when a changed column is stored off-page. Every row change is rebuilt.
constexpr std::uint8_t kUndoBlobFlag = 0x40;

bool Rebuildable(std::uint8_t type) {
    const std::uint8_t base = type & 0x0F;
    if (type & kUndoBlobFlag) return false;
    return base == 11 ? type == 11 : base >= 12 && base <= 14;
}

std::string KindName(std::uint8_t type) {
    if (type & kUndoBlobFlag) return "changes of off-page values";
    return Format("undo records of type %u", static_cast<unsigned>(type));
}

// Puts the table's per-operation arrays in log order: by their records' places in the LSN order of the blocks
// (in a log that has wrapped, the end of its last file comes before the start of ib_logfile0), else by file and offset.
void SortOperations(TableInfo& t, const RedoLogBlocks& blocks) {
    if (!t.m_redoOperations.Even()) return;
    const std::size_t n = t.m_arrRecOffset.size();
    // One 8-byte position per operation (and a bit for the ones the blocks do not place); ties, and the
    // unplaced ones among themselves, go by the file suffix and the offset, read from the table.
    std::vector<std::uint64_t> pos(n);
    std::vector<bool> unplaced(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int file = RedoFileNumberOf(t.m_arrRecLogFile[i]);
        unplaced[i] = !(file >= 0 && blocks.PositionOf({file, t.m_arrRecOffset[i]}, pos[i]));
        if (unplaced[i]) pos[i] = 0;
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) -> bool {
        if (unplaced[a] != unplaced[b]) return unplaced[b];
        if (pos[a] != pos[b]) return pos[a] < pos[b];
        const int fa = RedoFileNumberOf(t.m_arrRecLogFile[a]), fb = RedoFileNumberOf(t.m_arrRecLogFile[b]);
        if (fa != fb) return fa < fb;
        const int bySuffix = t.m_arrRecLogFile[a].compare(t.m_arrRecLogFile[b]);
        if (bySuffix != 0) return bySuffix < 0;
        return t.m_arrRecOffset[a] < t.m_arrRecOffset[b];
    });
    std::vector<std::uint64_t>().swap(pos);
    t.m_redoOperations.Reorder(order);
}

// The places of the table's filed operations in the files of the log.
std::vector<std::pair<int, std::uint64_t>> FiledPlaces(const TableInfo& t) {
    std::vector<std::pair<int, std::uint64_t>> places;
    for (std::size_t i = 0; i < t.m_arrRecOffset.size(); ++i) {
        const int file = RedoFileNumberOf(t.m_arrRecLogFile[i]);
        if (file >= 0) places.emplace_back(file, t.m_arrRecOffset[i]);
    }
    std::sort(places.begin(), places.end());
    return places;
}

// The undo type byte of a filed operation (its byte before the recorded type place), or -1.
int FiledUndoType(const std::string& folder, const TableInfo& t, std::size_t i) {
    ReadOnlyFile f(16);
    if (RedoFileNumberOf(t.m_arrRecLogFile[i]) < 0 || !f.Open(folder + "ib_logfile" + t.m_arrRecLogFile[i]) ||
        t.m_arrRecState1[i] == 0 || !f.Seek(t.m_arrRecState1[i] - 1))
        return -1;
    return f.ReadByte();
}

// The dictionary's undo records that end a table's generation: a TRUNCATE writes the table a new id into its
// SYS_TABLES row (an update undo record with the old ID among its old values); a DROP delete-marks the table's
// SYS_INDEXES rows (delete-mark undo records keyed by its id) and no TRUNCATE of that id names it.
bool EndsATable(const RedoUndoHead& h) {
    const std::uint8_t type = h.type & 0x0F;
    return h.headRead && ((h.tableId == kSysTables && type == 12) || (h.tableId == kSysIndexes && type == 14));
}

std::map<std::uint64_t, RedoTableEnd> DictionaryTableEnds(const RedoRecordWalk& walk, const RedoLogBlocks& blocks) {
    std::map<std::uint64_t, RedoTableEnd> truncated, dropped;
    std::string bytes;
    for (const RedoUndoHead& h : walk.undoHeads) {
        if (!EndsATable(h)) continue;
        // The undo record from its table id on (the names and ids it holds are short), read across blocks.
        std::uint64_t pos = 0;
        bytes.clear();
        if (!blocks.PositionOf(RedoPlace{h.place.file, h.tableIdPlace.offset}, pos) ||
            !blocks.Read(pos, static_cast<std::size_t>(std::min<std::uint64_t>(512, blocks.Size() - pos)), bytes))
            continue;
        std::size_t i = h.tableIdLength;  // past the table id: the info bits, DB_TRX_ID, DB_ROLL_PTR, the key
        std::uint64_t v = 0, len = 0;
        const auto u64 = [&] { return ParseRedoCompressed(bytes, i, v) && bytes.size() - i >= 4 && (i += 4, true); };
        if (bytes.empty() || !(++i, u64()) || !u64()) continue;
        const auto field = [&](std::string& out) {
            if (!ParseRedoCompressed(bytes, i, len) || len > bytes.size() - i) return false;
            out = bytes.substr(i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
            return true;
        };
        std::string key;
        if (!field(key)) continue;
        if (h.tableId == kSysIndexes) {
            if (key.size() == 8) dropped.try_emplace(LoadBE(key), RedoTableEnd{RedoTableEnd::Kind::Dropped, h.place});
            continue;
        }
        std::uint64_t n = 0;
        if (!ParseRedoCompressed(bytes, i, n)) continue;
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint64_t no = 0;
            std::string old;
            if (!ParseRedoCompressed(bytes, i, no) || !field(old)) break;
            if (no == kSysTablesIdField && old.size() == 8)
                truncated.try_emplace(LoadBE(old), RedoTableEnd{RedoTableEnd::Kind::Truncated, h.place});
        }
    }
    for (const auto& [id, end] : dropped) truncated.try_emplace(id, end);
    return truncated;
}

}  // namespace

bool RedoTrxEndCommits(const RedoTrxEnd& end, const std::function<bool(std::uint64_t)>& binlogCommits) {
    return end.state == RedoTrxEnd::State::Prepared && end.hasXid && binlogCommits && binlogCommits(end.xid);
}

std::string RedoTrxEndRule(const RedoTrxEnd& end, const std::function<bool(std::uint64_t)>& binlogCommits) {
    if (end.state == RedoTrxEnd::State::Open)
        return "was still open when the log ends, and the server rolls it back when it starts again";
    if (!end.hasXid) return "was prepared by an XA PREPARE of its own and waits for its XA COMMIT or XA ROLLBACK";
    const std::string xid = Format("Xid %llu", static_cast<unsigned long long>(end.xid));
    if (RedoTrxEndCommits(end, binlogCommits))
        return "is only prepared in the redo log, and the folder's binary log holds its commit (" + xid +
               "), from which the server commits it";
    return std::string("is only prepared in the redo log, and ") +
           (binlogCommits ? "no binary log of the folder holds its commit (" + xid + ")"
                          : "the folder has no binary log that could hold its commit (" + xid + ")") +
           ", so the server rolls it back when it starts again";
}

static void CountRedoOperation(RedoWalkFiling& counts, int type, int step) {
    // By the low four bits: an insert onto a delete-marked record puts the row back, so it is an insert.
    if (type < 0 || !Rebuildable(static_cast<std::uint8_t>(type))) return;
    const int base = type & 0x0F;
    if (base == 11 || base == 13) counts.inserts += step;
    else if (base == 14) counts.deletes += step;
    else counts.updates += step;
}

RedoWalkFiling FileWalkedUndoRecords(const RedoRecordWalk& walk, const std::vector<TableInfo*>& tables,
                                     const std::function<TableInfo*(std::uint64_t)>& tableOf,
                                     const std::string& firstRedoLog, const std::atomic<int>* stop,
                                     const std::function<bool(std::uint64_t)>& binlogCommits) {
    RedoWalkFiling r;
    const auto stopped = [stop] { return stop && *stop; };
    std::map<TableInfo*, std::map<std::string, int>> notRebuilt;
    std::set<TableInfo*> added;
    {
        // Per table, what was filed before the walk (sorted). The walk reads every place once, so what it files
        // itself never comes again.
        std::map<TableInfo*, std::vector<std::pair<int, std::uint64_t>>> filed;
        for (const RedoUndoHead& h : walk.undoHeads) {
            if (stopped()) return r;
            if (!h.headRead || h.tableId < kFirstUserTableId || h.place.file < 0 || h.place.file >= kMaxRedoLogFiles) continue;
            const std::uint8_t kind = h.type & 0x0F;
            if (kind >= 11 && kind <= 14) ++r.operationsByTable[h.tableId];
            TableInfo* t = tableOf(h.tableId);
            if (!t) continue;
            const std::size_t n = t->m_arrRecOffset.size();
            if (t->m_arrRecLogFile.size() != n || t->m_arrRecState1.size() != n || t->m_arrRecState2.size() != n ||
                t->m_arrRecState3.size() != n || t->m_arrRecState4.size() != n || t->m_arrRecCompressedLen.size() != n)
                continue;
            auto [it, fresh] = filed.try_emplace(t);
            if (fresh) it->second = FiledPlaces(*t);
            const std::string digit = RedoFileDigits(h.place.file);
            const std::pair<int, std::uint64_t> place{h.place.file, h.place.offset};
            if (std::binary_search(it->second.begin(), it->second.end(), place)) continue;
            if (!Rebuildable(h.type)) {
                ++notRebuilt[t][KindName(h.type)];
                continue;
            }
            if (h.place.offset < kFileHeader + 12) continue;
            // The cursor's state at the record's type byte, as the scan files it.
            const auto offset = static_cast<std::int64_t>((h.place.offset - kFileHeader) % 512) - 6;
            t->m_arrRecLogFile.push_back(digit);
            t->m_arrRecOffset.push_back(h.place.offset);
            t->m_arrRecState4.push_back(static_cast<std::uint64_t>(offset));
            t->m_arrRecState3.push_back(static_cast<std::uint64_t>(502 - offset));
            t->m_arrRecState1.push_back(h.typePlace.offset + 1);
            t->m_arrRecState2.push_back(h.tableIdPlace.offset);
            t->m_arrRecCompressedLen.push_back(h.tableIdLength);
            added.insert(t);
            CountRedoOperation(r, h.type, 1);
        }
    }
    {
        // What the byte search filed a few bytes before or after an undo-insert record of the same table that
        // the walk read is a misread (bytes of a record next to it): no record of the log is that short, and it
        // would list a row the log never held in place of the real one. Per table, the walked records as 4-byte
        // indexes into the walk, sorted by place.
        if (walk.undoHeads.size() > UINT32_MAX) throw std::length_error("too many undo records walked");
        std::map<std::uint64_t, std::vector<std::uint32_t>> walkedByTable;
        for (std::size_t i = 0; i < walk.undoHeads.size(); ++i)
            if (walk.undoHeads[i].headRead)
                walkedByTable[walk.undoHeads[i].tableId].push_back(static_cast<std::uint32_t>(i));
        const auto placeOf = [&](std::uint32_t i) -> const RedoPlace& { return walk.undoHeads[i].place; };
        const auto before = [&](std::uint32_t a, std::uint32_t b) { return placeOf(a) < placeOf(b); };
        for (auto& [id, heads] : walkedByTable) std::sort(heads.begin(), heads.end(), before);
        auto misread = [&](const TableInfo& t, const RedoPlace& p) {
            const auto it = walkedByTable.find(t.m_ullTableId);
            if (it == walkedByTable.end()) return false;
            const auto& heads = it->second;
            const auto next = std::upper_bound(heads.begin(), heads.end(), p,
                                               [&](const RedoPlace& v, std::uint32_t h) { return v < placeOf(h); });
            if (next != heads.begin() && placeOf(*std::prev(next)) == p) return false;  // the walk read it there
            if (next != heads.end() && placeOf(*next).file == p.file &&
                placeOf(*next).offset < p.offset + kShortestUndoInsert)
                return true;
            return next != heads.begin() && placeOf(*std::prev(next)).file == p.file &&
                   p.offset < placeOf(*std::prev(next)).offset + kShortestUndoInsert;
        };
        for (TableInfo* t : tables) {
            const std::size_t n = t->m_arrRecOffset.size();
            if (t->m_arrRecLogFile.size() != n || t->m_arrRecState1.size() != n || t->m_arrRecState2.size() != n ||
                t->m_arrRecState3.size() != n || t->m_arrRecState4.size() != n || t->m_arrRecCompressedLen.size() != n)
                continue;
            std::vector<std::size_t> keep;
            for (std::size_t i = 0; i < n; ++i) {
                if (!misread(*t, {RedoFileNumberOf(t->m_arrRecLogFile[i]), t->m_arrRecOffset[i]})) {
                    keep.push_back(i);
                    continue;
                }
                // It was counted by the undo type the search read for it.
                CountRedoOperation(r, FiledUndoType(RedoFolderOf(firstRedoLog), *t, i), -1);
            }
            if (keep.size() == n) continue;
            t->m_redoOperations.Reorder(keep);
        }
    }
    if (!added.empty() || std::any_of(walk.undoHeads.begin(), walk.undoHeads.end(), EndsATable)) {
        RedoLogBlocks blocks;
        blocks.Open(RedoFolderOf(firstRedoLog), stop);
        for (TableInfo* t : added) SortOperations(*t, blocks);
        r.tableEnds = DictionaryTableEnds(walk, blocks);
    }
    // What a rollback undid is no insert, update or delete done: counted apart. So is what the server's recovery
    // rolls back: the work of a transaction still open at the log's end, or prepared and not committed.
    for (TableInfo* t : tables) {
        // (transaction, rule, committed) -> operations
        std::map<std::tuple<std::uint64_t, std::string, bool>, int> unfinished;
        for (std::size_t i = 0; i < t->m_arrRecOffset.size() && !stopped(); ++i) {
            const RedoPlace place{RedoFileNumberOf(t->m_arrRecLogFile[i]), t->m_arrRecOffset[i]};
            bool undone = walk.rolledBack.count(place) > 0;
            if (!undone) {
                const auto end = walk.unfinished.find(place);
                if (end == walk.unfinished.end()) continue;
                undone = !RedoTrxEndCommits(end->second, binlogCommits);
                ++unfinished[{end->second.trxId, RedoTrxEndRule(end->second, binlogCommits), !undone}];
            }
            if (!undone) continue;
            CountRedoOperation(r, FiledUndoType(RedoFolderOf(firstRedoLog), *t, i), -1);
            ++r.rolledBack;
        }
        for (const auto& [trx, count] : unfinished)
            r.logLines.push_back(Format("Redo log: %d operations of %s.%s belong to transaction %llu, which %s: %s.", count,
                                        t->m_strDatabase.c_str(), t->m_strTable.c_str(),
                                        static_cast<unsigned long long>(std::get<0>(trx)), std::get<1>(trx).c_str(),
                                        std::get<2>(trx) ? "they count as committed" : "they are not counted as done"));
    }
    r.finished = true;
    for (const auto& [t, kinds] : notRebuilt)
        for (const auto& [kind, count] : kinds) {
            r.notRebuilt += count;
            r.logLines.push_back(Format("Redo log: %d logged row operations of %s.%s cannot be rebuilt and are not listed (%s).",
                                        count, t->m_strDatabase.c_str(), t->m_strTable.c_str(), kind.c_str()));
        }
    return r;
}

}  // namespace velquor

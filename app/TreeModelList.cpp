#include "app/TreeModelList.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include <sys/mman.h>

#include "app/RecoverThread.h"
#include "app/redo/RedoTableCopies.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor {

std::int32_t ToInt32(const std::string& text) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(LeadingInt64(text), INT32_MIN, INT32_MAX));
}

std::vector<ListColumnLayout> ParseColumnLayout(const std::string& layout) {
    std::vector<ListColumnLayout> out;
    std::size_t pos = 0;
    while (pos <= layout.size()) {
        const std::size_t comma = layout.find(',', pos);
        if (comma == std::string::npos) break;
        ListColumnLayout col;
        col.m_strTitle = layout.substr(pos, comma - pos);
        pos = comma + 1;
        std::size_t semi = layout.find(';', pos);
        if (semi == std::string::npos) semi = layout.size();
        col.m_nWidth = ToInt32(layout.substr(pos, semi - pos));
        pos = semi + 1;
        out.push_back(std::move(col));
    }
    return out;
}

RecordListKind CurrentListKind(const CVelquorApp& app) {
    if (!app.m_arrTables.empty() && app.m_bViewRedo) return RecordListKind::REDO;
    if (!app.m_arrBinLogTables.empty() && app.m_bViewBinary) return RecordListKind::BINARY;
    if (!app.m_arrGeneralTables.empty() && app.m_bViewGeneral)
        return app.m_bOtherTransactions ? RecordListKind::OTHER : RecordListKind::GENERAL;
    return RecordListKind::NONE;
}

LogKind LogKindOfList(RecordListKind kind) {
    switch (kind) {
        case RecordListKind::REDO: return LogKind::Redo;
        case RecordListKind::BINARY: return LogKind::Binary;
        case RecordListKind::GENERAL: return LogKind::General;
        case RecordListKind::OTHER: return LogKind::Other;
        case RecordListKind::NONE: break;
    }
    return LogKind::None;
}

namespace {

struct KindText {
    const char* text;
    int image;
};

KindText TextOfKind(RecordListKind kind, std::uint8_t type) {
    switch (kind) {
        case RecordListKind::REDO:
            if (type == 1) return {"Insert", REC_PIC_INSERT};
            if (type == 3) return {"Update", REC_PIC_UPDATE};
            if (type == 2) return {"Delete", REC_PIC_DELETE};
            break;
        case RecordListKind::BINARY:
        case RecordListKind::GENERAL:
            if (type == 0) return {"Create", REC_PIC_CREATE};
            if (type == 1) return {"Insert", REC_PIC_INSERT};
            if (type == 3) return {"Update", REC_PIC_UPDATE};
            if (type == 2) return {"Delete", REC_PIC_DELETE};
            break;
        case RecordListKind::OTHER:
            if (type == 0) return {"OTHER", REC_PIC_OTHER};
            break;
        case RecordListKind::NONE:
            break;
    }
    return {"", -1};
}

}  // namespace

namespace {

// The entry texts the columns after the first show, per list kind (the first shows the kind text).
struct ColumnFields {
    const RecordEntryBlock::Field* fields;
    std::size_t count;
};

ColumnFields FieldsOf(RecordListKind kind) {
    using F = RecordEntryBlock::Field;
    static constexpr F kRedo[] = {F::TRANSACTION, F::TABLE, F::QUERY, F::RECORD_ID};
    static constexpr F kLog[] = {F::TIME, F::TRANSACTION, F::TABLE, F::QUERY, F::RECORD_ID};
    static constexpr F kOther[] = {F::TIME, F::TRANSACTION, F::QUERY};
    switch (kind) {
        case RecordListKind::REDO: return {kRedo, std::size(kRedo)};
        case RecordListKind::BINARY:
        case RecordListKind::GENERAL: return {kLog, std::size(kLog)};
        case RecordListKind::OTHER: return {kOther, std::size(kOther)};
        case RecordListKind::NONE: break;
    }
    return {nullptr, 0};
}

// The member of an entry that holds a field's text.
std::string structQueryListAll::* const kFieldMembers[RecordEntryBlock::FIELDS] = {
    &structQueryListAll::m_strTime, &structQueryListAll::m_strTransactionName, &structQueryListAll::m_strTableName,
    &structQueryListAll::m_strQuery, &structQueryListAll::m_strRecordId};

// The row of an entry, its texts copied (a const entry) or moved (an entry the caller gives up). Each cell is
// made once in its place: a braced list would copy every text twice.
template <class Entry>
RecordRow RowOf(RecordListKind kind, Entry&& e, int nColumns) {
    RecordRow row;
    if (kind == RecordListKind::NONE) return row;
    const KindText k = TextOfKind(kind, e.m_nType);
    row.m_nImage = k.image;
    auto& cells = row.m_arrCells;
    cells.reserve(std::max(nColumns, 6));
    cells.emplace_back(k.text);
    const ColumnFields f = FieldsOf(kind);
    for (std::size_t i = 0; i < f.count; ++i) cells.emplace_back(std::forward<Entry>(e).*kFieldMembers[f.fields[i]]);
    cells.resize(nColumns > 0 ? static_cast<std::size_t>(nColumns) : 0);
    return row;
}

}  // namespace

RecordRow MakeRecordRow(RecordListKind kind, const structQueryListAll& e, int nColumns) {
    return RowOf(kind, e, nColumns);
}

RecordRow MakeRecordRow(RecordListKind kind, structQueryListAll&& e, int nColumns) {
    return RowOf(kind, std::move(e), nColumns);
}

// ---------------------------------------------------------------------------------------------------------
// Sorting

namespace {

enum CellClass { CELL_EMPTY = 0, CELL_NUMBER = 1, CELL_DATE = 2, CELL_TEXT = 3 };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// DD/MM/YYYY: ten characters, digits but at the third and sixth, which are "/".
bool IsDate(std::string_view s) {
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!IsDigit(s[i])) return false;
    return true;
}

CellClass ClassOf(std::string_view s) {
    if (s.empty()) return CELL_EMPTY;
    if (std::all_of(s.begin(), s.end(), IsDigit)) return CELL_NUMBER;
    if (IsDate(s)) return CELL_DATE;
    return CELL_TEXT;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Digit texts by value, of any length: without their leading zeros, the longer is the larger.
int CompareDigits(std::string_view a, std::string_view b) {
    std::size_t ia = a.find_first_not_of('0'), ib = b.find_first_not_of('0');
    std::string_view va = ia == std::string_view::npos ? std::string_view() : a.substr(ia);
    std::string_view vb = ib == std::string_view::npos ? std::string_view() : b.substr(ib);
    if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
    return Sign(va.compare(vb));
}

int CompareDates(std::string_view a, std::string_view b) {
    if (int c = a.substr(6, 4).compare(b.substr(6, 4))) return Sign(c);  // year
    if (int c = a.substr(3, 2).compare(b.substr(3, 2))) return Sign(c);  // month
    return Sign(a.substr(0, 2).compare(b.substr(0, 2)));                 // day
}

// CompareCellTexts of two texts that are each followed by a NUL (the collation reads C strings).
int CompareTerminated(std::string_view a, std::string_view b) {
    const CellClass ca = ClassOf(a), cb = ClassOf(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    int c = 0;
    switch (ca) {
        case CELL_EMPTY:
            return 0;
        case CELL_NUMBER:
            c = CompareDigits(a, b);
            break;
        case CELL_DATE:
            c = CompareDates(a, b);
            break;
        case CELL_TEXT:
            c = Sign(std::strcoll(a.data(), b.data()));
            break;
    }
    // Texts that the order above holds equal ("7" and "007", collation ties) are ordered by their bytes, so
    // that only equal texts compare equal.
    return c != 0 ? c : Sign(a.compare(b));
}

}  // namespace

int CompareCellTexts(const std::string& a, const std::string& b) { return CompareTerminated(a, b); }

int CompareRows(const RecordRow& a, const RecordRow& b, int column, bool ascending) {
    static const std::string empty;
    auto cell = [column](const RecordRow& r) -> const std::string& {
        return column >= 0 && static_cast<std::size_t>(column) < r.m_arrCells.size() ? r.m_arrCells[column] : empty;
    };
    return ascending ? CompareCellTexts(cell(a), cell(b)) : CompareCellTexts(cell(b), cell(a));
}

void SortRecordRows(std::vector<RecordRow>& rows, int column, bool ascending) {
    std::stable_sort(rows.begin(), rows.end(), [column, ascending](const RecordRow& a, const RecordRow& b) {
        return CompareRows(a, b, column, ascending) < 0;
    });
}

// ---------------------------------------------------------------------------------------------------------
// The list's rows

namespace {
// The room the first piece of entry texts of a block is made with: a few hundred entries, well within the heap's
// own blocks. Each further piece of the block has twice the room of the one before, up to kLargePieceBytes.
constexpr std::size_t kPieceBytes = 64 * 1024;
// Pieces of this room or more are mapped from the system at huge-page bounds, asked to be backed by huge pages
// and made present at once: a big table's texts run to hundreds of megabytes, and taking them one 4 KiB page
// fault at a time costs more than building them.
constexpr std::size_t kLargePieceBytes = 2 * 1024 * 1024;
// The offsets are 32 bits: no piece holds more.
constexpr std::size_t kMaxPieceBytes = UINT32_MAX;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages come on first write
#endif
}  // namespace

// A buffer of fixed room; its bytes are written once, front to back, and never moved.
struct RecordEntryBlock::Piece {
    explicit Piece(std::size_t bytes) {
        if (bytes < kLargePieceBytes) {
            data = static_cast<char*>(::operator new(bytes));
            room = bytes;
            return;
        }
        const std::size_t mapped = (bytes + kLargePieceBytes - 1) / kLargePieceBytes * kLargePieceBytes;
        void* p = mmap(nullptr, mapped + kLargePieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // The room starts at the first huge-page bound; the slack on either side goes back at once
        const auto base = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t start = (base + kLargePieceBytes - 1) & ~(kLargePieceBytes - 1);
        const std::uintptr_t end = base + mapped + kLargePieceBytes;
        if (start > base) munmap(p, start - base);
        if (end > start + mapped) munmap(reinterpret_cast<void*>(start + mapped), end - start - mapped);
        data = reinterpret_cast<char*>(start);
        room = mapped;
        m_bMapped = true;
        // Advice only: where it is refused the piece is still sound, its pages come as they are written
        madvise(data, room, MADV_HUGEPAGE);
        madvise(data, room, MADV_POPULATE_WRITE);
    }
    ~Piece() {
        if (m_bMapped)
            munmap(data, room);
        else
            ::operator delete(data);
    }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    char* data = nullptr;
    std::size_t room = 0;

private:
    bool m_bMapped = false;
};

void RecordEntryBlock::clear() {
    // The first piece is refilled only when no other block reads what it holds
    if (!m_pieces.empty() && m_pieces.front().use_count() == 1) {
        m_pieces.resize(1);
        m_bLastIsOurs = true;
    } else {
        m_pieces.clear();
        m_bLastIsOurs = false;
    }
    m_nFill = 0;
    m_pieceOf.clear();
    m_starts.clear();
    m_types.clear();
}

RecordEntryBlock RecordEntryBlock::Continuation() {
    RecordEntryBlock next;
    next.m_nNextRoom = m_nNextRoom;
    if (m_bLastIsOurs && !m_pieces.empty()) {
        next.m_pieces.push_back(m_pieces.back());
        next.m_nFill = m_nFill;
        next.m_bLastIsOurs = true;
        m_bLastIsOurs = false;
    }
    next.m_pieceOf.reserve(m_pieceOf.size());
    next.m_starts.reserve(m_starts.size());
    next.m_types.reserve(m_types.size());
    return next;
}

void RecordEntryBlock::Add(const structQueryListAll& entry) {
    std::size_t bytes = 0;
    for (auto member : kFieldMembers) bytes += (entry.*member).size() + 1;
    bytes = std::min(bytes, kMaxPieceBytes);
    if (!m_bLastIsOurs || m_pieces.empty() || m_pieces.back()->room - m_nFill < bytes) {
        if (m_nNextRoom == 0) m_nNextRoom = kPieceBytes;
        m_pieces.push_back(std::make_shared<Piece>(std::min(std::max(bytes, m_nNextRoom), kMaxPieceBytes)));
        m_nNextRoom = std::min(m_nNextRoom * 2, kLargePieceBytes);
        m_nFill = 0;
        m_bLastIsOurs = true;
    }
    Piece& piece = *m_pieces.back();
    const std::size_t room = std::min(piece.room, kMaxPieceBytes);
    m_pieceOf.push_back(static_cast<std::uint32_t>(m_pieces.size() - 1));
    for (auto member : kFieldMembers) {
        const std::string& text = entry.*member;
        m_starts.push_back(static_cast<std::uint32_t>(m_nFill));
        const std::size_t left = room - m_nFill;
        if (left == 0) continue;
        const std::size_t n = std::min(text.size(), left - 1);
        std::memcpy(piece.data + m_nFill, text.data(), n);
        piece.data[m_nFill + n] = '\0';
        m_nFill += n + 1;
    }
    m_starts.push_back(static_cast<std::uint32_t>(m_nFill));
    m_types.push_back(entry.m_nType);
}

std::string_view RecordEntryBlock::Text(std::size_t i, Field f) const {
    const Piece& piece = *m_pieces[m_pieceOf[i]];
    const std::size_t k = i * (FIELDS + 1) + f;
    const std::size_t begin = m_starts[k], end = m_starts[k + 1];
    // Each text ends in its NUL, which the view leaves out (a text cut to nothing has none).
    return std::string_view(piece.data + begin, end > begin ? end - begin - 1 : 0);
}

structQueryListAll RecordEntryBlock::Entry(std::size_t i) const {
    structQueryListAll e;
    e.m_nType = m_types[i];
    for (int f = 0; f < FIELDS; ++f) e.*kFieldMembers[f] = std::string(Text(i, static_cast<Field>(f)));
    return e;
}

std::size_t RecordEntryBlock::MemoryBytes() const {
    std::size_t bytes = m_pieceOf.capacity() * sizeof(std::uint32_t) + m_starts.capacity() * sizeof(std::uint32_t) +
                        m_types.capacity();
    for (const auto& piece : m_pieces) bytes += piece->room;
    return bytes;
}

namespace {
// An entry in the scratch file: its texts' lengths (4 bytes each), then the texts, each followed by a NUL.
constexpr std::size_t kSpillHead = RecordEntryBlock::FIELDS * 4;
// The most of the scratch file a sort reads at a time.
constexpr std::size_t kSortChunk = 1u << 20;
// What a sort holds of each entry of a part besides its text: its start, its number, its place in the order.
constexpr std::size_t kSortEntryBytes = sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t);
constexpr char kNoText[] = "";

std::uint32_t SpilledLength(const unsigned char* head, int field) {
    const unsigned char* h = head + field * 4;
    return static_cast<std::uint32_t>(h[0]) | static_cast<std::uint32_t>(h[1]) << 8 |
           static_cast<std::uint32_t>(h[2]) << 16 | static_cast<std::uint32_t>(h[3]) << 24;
}
}  // namespace

RecordRowStore::RecordRowStore(std::filesystem::path spillFolder, std::size_t sortMemory)
    : m_spillFolder(std::move(spillFolder)), m_nSortMemory(std::max<std::size_t>(sortMemory, 1)) {}

RecordRowStore::~RecordRowStore() = default;

bool RecordRowStore::Spill(const RecordEntryBlock& entries) {
    if (m_bSpillFailed) return false;
    if (!m_spill.IsOpen()) {
        const std::filesystem::path folder = m_spillFolder.empty() ? ProcessWorkFolder().Path() : m_spillFolder;
        if (folder.empty() || !m_spill.Create(folder)) {
            m_bSpillFailed = true;
            return false;
        }
    }
    const std::size_t before = m_offsets.size();
    bool ok = true;
    for (std::size_t i = 0; i < entries.size() && ok; ++i) {
        m_offsets.push_back(m_spill.Size());
        char head[kSpillHead];
        for (int f = 0; f < RecordEntryBlock::FIELDS; ++f) {
            const auto n = static_cast<std::uint32_t>(entries.Text(i, static_cast<RecordEntryBlock::Field>(f)).size());
            for (int k = 0; k < 4; ++k) head[f * 4 + k] = static_cast<char>((n >> (8 * k)) & 0xFF);
        }
        ok = m_spill.Append(head, sizeof head);
        for (int f = 0; f < RecordEntryBlock::FIELDS && ok; ++f)
            ok = m_spill.Append(entries.Text(i, static_cast<RecordEntryBlock::Field>(f))) && m_spill.Append("", 1);
    }
    // Each batch is in the file before its rows can be drawn
    if (ok && m_spill.Flush()) return true;
    // The batches from here on keep their texts in memory; those before stay in the file, written whole
    m_offsets.resize(before);
    m_bSpillFailed = true;
    return false;
}

void RecordRowStore::Append(RecordListKind kind, int nColumns, RecordEntryBlock&& entries) {
    if (kind == RecordListKind::NONE || entries.empty()) return;
    const std::size_t n = entries.size();
    if (m_types.size() + n > UINT32_MAX) return;  // more rows than the order can number
    const auto first = static_cast<std::uint32_t>(m_types.size());
    // No reserve of the batch's size in these arrays: it would move every row already listed once per batch, and
    // a big table comes in many batches; the arrays' own growth moves each row a few times at most.
    for (std::size_t i = 0; i < n; ++i) m_types.push_back(entries.Type(i));
    const bool spilled = Spill(entries);
    if (!spilled) m_offsets.resize(m_types.size(), 0);
    m_blocks.push_back(Block{kind, std::max(nColumns, 0), first, spilled ? RecordEntryBlock() : std::move(entries),
                             !spilled});
    for (std::size_t i = 0; i < n; ++i) m_rows.push_back(first + static_cast<std::uint32_t>(i));
}

void RecordRowStore::Clear() {
    m_rows = {};
    m_blocks = {};
    m_types = {};
    m_offsets = {};
    m_readBack = {};
    m_nNextReadBack = 0;
    if (m_spill.IsOpen()) m_spill.Clear();
    m_bSpillFailed = false;
}

const RecordRowStore::Block& RecordRowStore::BlockOf(std::uint32_t entry) const {
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), entry,
                               [](std::uint32_t e, const Block& b) { return e < b.first; });
    return *(it - 1);
}

const RecordRowStore::ReadBack* RecordRowStore::Read(std::uint32_t entry) const {
    for (const ReadBack& r : m_readBack)
        if (r.entry == entry) return &r;
    // The slots never move (their room is made once), so the views of the rows read before stay where they are
    if (m_readBack.empty()) m_readBack.reserve(kViewedRows);
    ReadBack* slot = nullptr;
    if (m_readBack.size() < kViewedRows) {
        slot = &m_readBack.emplace_back();
    } else {
        slot = &m_readBack[m_nNextReadBack];  // the row read longest ago
        m_nNextReadBack = (m_nNextReadBack + 1) % kViewedRows;
    }
    ReadBack& r = *slot;
    r.entry = UINT32_MAX;
    unsigned char head[kSpillHead];
    const std::uint64_t at = m_offsets[entry];
    if (!m_spill.ReadAt(at, head, sizeof head)) return nullptr;
    std::uint64_t total = 0;
    r.starts[0] = 0;
    for (int f = 0; f < RecordEntryBlock::FIELDS; ++f) {
        total += static_cast<std::uint64_t>(SpilledLength(head, f)) + 1;
        if (total > UINT32_MAX) return nullptr;
        r.starts[f + 1] = static_cast<std::uint32_t>(total);
    }
    r.bytes.resize(static_cast<std::size_t>(total));
    if (!m_spill.ReadAt(at + kSpillHead, r.bytes.data(), r.bytes.size())) return nullptr;
    r.entry = entry;
    return &r;
}

std::string_view RecordRowStore::Text(std::uint32_t entry, RecordEntryBlock::Field field) const {
    const Block& b = BlockOf(entry);
    if (b.inMemory) return b.entries.Text(entry - b.first, field);
    const ReadBack* r = Read(entry);
    if (!r) return kNoText;  // the scratch file could not be read back: the cell shows nothing
    return std::string_view(r->bytes.data() + r->starts[field], r->starts[field + 1] - r->starts[field] - 1);
}

std::string_view RecordRowStore::Cell(std::size_t row, int column) const {
    const std::uint32_t e = m_rows[row];
    const Block& b = BlockOf(e);
    if (column < 0 || column >= b.nColumns) return kNoText;
    if (column == 0) return TextOfKind(b.kind, m_types[e]).text;
    const ColumnFields f = FieldsOf(b.kind);
    const auto at = static_cast<std::size_t>(column - 1);
    if (at >= f.count) return kNoText;
    return Text(e, f.fields[at]);
}

std::vector<std::string> RecordRowStore::Cells(std::size_t row) const {
    const int n = BlockOf(m_rows[row]).nColumns;
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) cells.emplace_back(Cell(row, c));
    return cells;
}

int RecordRowStore::Image(std::size_t row) const {
    const std::uint32_t e = m_rows[row];
    return TextOfKind(BlockOf(e).kind, m_types[e]).image;
}

void RecordRowStore::Sort(int column, bool ascending) {
    const std::size_t n = m_types.size();
    if (n < 2) return;
    // The column's text of every entry is gathered front to back (the scratch file read a large piece at a time,
    // not a row at a time), each followed by its NUL
    std::vector<char> chunk;
    std::uint64_t chunkAt = 0;
    auto bytesAt = [&](std::uint64_t at, std::size_t count) -> const char* {
        if (at < chunkAt || at + count > chunkAt + chunk.size()) {
            const std::uint64_t left = m_spill.Size() > at ? m_spill.Size() - at : 0;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kSortChunk), left));
            if (take < count) return nullptr;
            chunk.resize(take);
            chunkAt = at;
            if (!m_spill.ReadAt(at, chunk.data(), take)) {
                chunk.clear();
                return nullptr;
            }
        }
        return chunk.data() + (at - chunkAt);
    };
    auto spilledText = [&](std::uint32_t e, int field) -> std::string_view {
        const std::uint64_t at = m_offsets[e];
        const char* head = bytesAt(at, kSpillHead);
        if (!head) return {};
        std::uint64_t skip = 0;
        std::uint32_t len = 0;
        for (int f = 0; f <= field; ++f) {
            len = SpilledLength(reinterpret_cast<const unsigned char*>(head), f);
            if (f < field) skip += static_cast<std::uint64_t>(len) + 1;
        }
        const char* text = bytesAt(at + kSpillHead + skip, len);
        return text ? std::string_view(text, len) : std::string_view();
    };
    // The view lasts until the next call
    auto textOf = [&](std::uint32_t e) -> std::string_view {
        const Block& b = BlockOf(e);
        const ColumnFields f = FieldsOf(b.kind);
        if (column == 0 && column < b.nColumns) return TextOfKind(b.kind, m_types[e]).text;
        if (column > 0 && column < b.nColumns && static_cast<std::size_t>(column - 1) < f.count) {
            const RecordEntryBlock::Field field = f.fields[column - 1];
            return b.inMemory ? b.entries.Text(e - b.first, field) : spilledText(e, field);
        }
        return {};
    };
    // Rows whose texts compare equal keep the order they are shown in now
    std::vector<std::uint32_t> rank(n);
    for (std::size_t p = 0; p < n; ++p) rank[m_rows[p]] = static_cast<std::uint32_t>(p);
    auto before = [&](std::string_view ka, std::uint32_t a, std::string_view kb, std::uint32_t b) {
        const int c = ascending ? CompareTerminated(ka, kb) : CompareTerminated(kb, ka);
        return c != 0 ? c < 0 : rank[a] < rank[b];
    };

    // The texts of a big table's column do not fit in memory at once: where they take more than the sort's
    // memory, each part of that size is sorted and written to a scratch file as a run (entry, length, text),
    // and the runs are merged into the new order. Where a run cannot be written or read back, the sort starts
    // again with the texts in memory.
    for (const bool bounded : {true, false}) {
        ScratchFile runFile;
        struct Run {
            std::uint64_t at, end;
        };
        std::vector<Run> runs;
        std::string keys;
        std::vector<std::uint64_t> starts;
        std::vector<std::uint32_t> ids;
        bool failed = false;
        auto sortPart = [&]() {
            std::vector<std::uint32_t> order(ids.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
            auto key = [&](std::uint32_t i) {
                return std::string_view(keys.data() + starts[i], starts[i + 1] - starts[i] - 1);
            };
            starts.push_back(keys.size());
            std::sort(order.begin(), order.end(),
                      [&](std::uint32_t i, std::uint32_t j) { return before(key(i), ids[i], key(j), ids[j]); });
            return order;
        };
        auto writeRun = [&]() {
            if (!runFile.IsOpen()) {
                const std::filesystem::path folder = m_spillFolder.empty() ? ProcessWorkFolder().Path() : m_spillFolder;
                if (folder.empty() || !runFile.Create(folder)) return false;
            }
            const std::vector<std::uint32_t> order = sortPart();
            const std::uint64_t at = runFile.Size();
            for (const std::uint32_t i : order) {
                const std::uint32_t head[2] = {ids[i], static_cast<std::uint32_t>(starts[i + 1] - starts[i] - 1)};
                if (!runFile.Append(head, sizeof head) || !runFile.Append(keys.data() + starts[i], head[1]))
                    return false;
            }
            runs.push_back({at, runFile.Size()});
            keys.clear();
            starts.clear();
            ids.clear();
            return true;
        };
        for (std::uint32_t e = 0; e < n && !failed; ++e) {
            const std::string_view text = textOf(e);
            ids.push_back(e);
            starts.push_back(keys.size());
            keys.append(text);
            keys.push_back('\0');
            // (an entry costs its text and its places in the arrays of the part)
            if (bounded && keys.size() + ids.size() * kSortEntryBytes >= m_nSortMemory && e + 1 < n)
                failed = !writeRun();
        }
        chunk = {};
        if (failed) continue;
        if (runs.empty()) {
            const std::vector<std::uint32_t> order = sortPart();
            for (std::size_t p = 0; p < n; ++p) m_rows[p] = ids[order[p]];
            return;
        }
        if (!writeRun() || !runFile.Flush()) continue;
        keys = {};
        starts = {};
        ids = {};

        // The merge: each run read through a buffer of its share of the sort's memory
        struct Reader {
            std::uint64_t at, end;
            std::vector<char> buf;
            std::size_t pos = 0;
            std::uint32_t id = 0;
            std::string key;
        };
        const std::size_t share = std::clamp<std::size_t>(m_nSortMemory / runs.size(), 4096, kSortChunk);
        std::vector<Reader> readers;
        readers.reserve(runs.size());
        for (const Run& r : runs) readers.push_back({r.at, r.end, {}, 0, 0, {}});
        auto read = [&](Reader& r, void* out, std::size_t count) {
            auto* dst = static_cast<char*>(out);
            while (count > 0) {
                if (r.pos == r.buf.size()) {
                    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(share, r.end - r.at));
                    if (take == 0) return false;
                    r.buf.resize(take);
                    if (!runFile.ReadAt(r.at, r.buf.data(), take)) return false;
                    r.at += take;
                    r.pos = 0;
                }
                const std::size_t k = std::min(count, r.buf.size() - r.pos);
                std::memcpy(dst, r.buf.data() + r.pos, k);
                r.pos += k;
                dst += k;
                count -= k;
            }
            return true;
        };
        // The run's next entry; false at its end or where it cannot be read
        auto advance = [&](Reader& r) {
            if (r.pos == r.buf.size() && r.at == r.end) return false;
            std::uint32_t head[2];
            if (!read(r, head, sizeof head)) return failed = true, false;
            r.id = head[0];
            r.key.resize(head[1]);
            if (!read(r, r.key.data(), head[1])) return failed = true, false;
            return true;
        };
        auto later = [&](std::size_t a, std::size_t b) {
            return before(readers[b].key, readers[b].id, readers[a].key, readers[a].id);
        };
        std::vector<std::size_t> heap;
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (advance(readers[i])) heap.push_back(i);
        std::make_heap(heap.begin(), heap.end(), later);
        std::size_t p = 0;
        while (!heap.empty() && !failed && p < n) {
            std::pop_heap(heap.begin(), heap.end(), later);
            const std::size_t i = heap.back();
            m_rows[p++] = readers[i].id;
            if (advance(readers[i]))
                std::push_heap(heap.begin(), heap.end(), later);
            else
                heap.pop_back();
        }
        if (!failed && p == n) return;
        // The order as it was, for the sort in memory
        for (std::uint32_t e = 0; e < n; ++e) m_rows[rank[e]] = e;
    }
}

std::size_t RecordRowStore::MemoryBytes() const {
    std::size_t bytes = m_blocks.capacity() * sizeof(Block) + m_types.capacity() +
                        m_offsets.capacity() * sizeof(std::uint64_t) + m_rows.capacity() * sizeof(std::uint32_t);
    for (const Block& b : m_blocks)
        if (b.inMemory) bytes += b.entries.MemoryBytes();
    for (const ReadBack& r : m_readBack) bytes += sizeof r + r.bytes.capacity();
    return bytes;
}

bool RecordRowStore::Spilled() const { return m_spill.IsOpen() && !m_bSpillFailed; }

std::uint32_t RowBackground(long row) { return row % 2 == 1 ? 0xC5D5F4u : 0xFFFFFFu; }

// ---------------------------------------------------------------------------------------------------------
// Clicks

namespace {

const std::string& Cell(const std::vector<std::string>& cells, std::size_t i) {
    static const std::string empty;
    return i < cells.size() ? cells[i] : empty;
}

bool IsDecodedKind(const std::string& type) {
    return EqualsNoCase(type, "INSERT") || EqualsNoCase(type, "DELETE") || EqualsNoCase(type, "UPDATE");
}

}  // namespace

std::string EntryDoubt(const std::string& transactionName) {
    auto marked = [&](const char* mark) {
        const std::string m(mark);
        return transactionName.size() >= m.size() &&
               transactionName.compare(transactionName.size() - m.size(), m.size(), m) == 0;
    };
    if (marked(kDamagedBlockMark))
        return "Doubtful: read from redo log blocks whose checksum fails; these values may not be the server's.";
    if (marked(kChecksumFailedMark))
        return "Doubtful: read from a binary-log event whose checksum does not match its bytes; these values may "
               "not be the server's.";
    return std::string();
}

RowClickPlan PlanRowClick(CVelquorApp& app, const std::vector<std::string>& cells) {
    RowClickPlan plan;
    plan.kind = CurrentListKind(app);
    CQueryDetails& d = app.m_dlgQueryDetails;
    if (plan.kind == RecordListKind::REDO) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTransaction = Cell(cells, 1);
        d.m_strTable = Cell(cells, 2);
        d.m_strQuery = Cell(cells, 3);
        // The key: the ib_logfile suffix, "$", the record number.
        const std::string& key = Cell(cells, 4);
        const std::size_t dollar = key.find('$');
        const std::string suffix = dollar == std::string::npos ? std::string() : key.substr(0, dollar);
        plan.record = ToInt32(dollar == std::string::npos ? key : key.substr(dollar + 1));
        plan.text = suffix;
        plan.clearDataView = true;
        plan.doubt = EntryDoubt(d.m_strTransaction);
        if (IsDecodedKind(d.m_strKind) && plan.record >= 0) plan.action = RowClickPlan::DECODE_REDO;
        // The list numbers the rows on over every record the log holds of the table: the row's own record
        // becomes the current table, and the number its own.
        if (plan.action == RowClickPlan::DECODE_REDO && app.m_nCurTable >= 0) {
            if (auto own = RedoCopyOfNumber(app, static_cast<std::size_t>(app.m_nCurTable), plan.record)) {
                app.m_nCurTable = static_cast<int>(own->first);
                plan.record = own->second;
            }
        }
    } else if (plan.kind == RecordListKind::BINARY || plan.kind == RecordListKind::GENERAL) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTime = Cell(cells, 1);
        d.m_strTransaction = Cell(cells, 2);
        d.m_strTable = Cell(cells, 3);
        d.m_strQuery = Cell(cells, 4);
        const std::string& key = Cell(cells, 5);
        plan.record = ToInt32(key);
        plan.text = key;
        plan.clearDataView = true;
        plan.doubt = EntryDoubt(d.m_strTransaction);
        if (IsDecodedKind(d.m_strKind)) plan.action = RowClickPlan::LOAD_ROW;
    }
    return plan;
}

void StartRowLoad(CVelquorApp& app, const RowClickPlan& plan, MessageTarget* notify) {
    if (plan.action != RowClickPlan::LOAD_ROW) return;
    CRecoverThread* t = CRecoverThread::Begin();
    t->m_hNotifyWnd = notify;
    t->m_bLoadRow = 1;
    t->m_nRow = plan.record;
    t->m_strRowKey = plan.text;
    app.m_bIdle = 0;  // before the resume, so that the run's end can never be overtaken
    t->Resume(RunRequest::Browse(LogKindOfList(plan.kind)));  // the kind of the list clicked
}

void PrepareRowDetails(CVelquorApp& app, const std::vector<std::string>& cells) {
    CQueryDetails& d = app.m_dlgQueryDetails;
    RecordListKind kind = CurrentListKind(app);
    if (kind == RecordListKind::REDO) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTransaction = Cell(cells, 1);
        d.m_strTable = Cell(cells, 2);
        d.m_strQuery = Cell(cells, 3);
    } else if (kind == RecordListKind::BINARY) {
        d.m_strKind = Cell(cells, 0);
        d.m_strTime = Cell(cells, 1);
        d.m_strTransaction = Cell(cells, 2);
        d.m_strTable = Cell(cells, 3);
        d.m_strQuery = Cell(cells, 4);
    } else if (kind == RecordListKind::GENERAL || kind == RecordListKind::OTHER) {
        // The last browse listed the other statements: this is their list.
        if (app.m_bLastOther) app.m_bOtherTransactions = 1;
        d.m_strKind = Cell(cells, 0);
        d.m_strTime = Cell(cells, 1);
        d.m_strTransaction = Cell(cells, 2);
        if (!app.m_bOtherTransactions) {
            d.m_strTable = Cell(cells, 3);
            d.m_strQuery = Cell(cells, 4);
        } else {
            d.m_strQuery = Cell(cells, 3);
        }
    }
}

WelcomePicture WelcomePictureFor(float dpiX) {
    if (dpiX < 110.0f) return {311, 750, 379};
    if (dpiX < 144.0f) return {402, 937, 473};
    return {390, 1125, 568};
}

}  // namespace velquor

// The record list without a window: its column layouts, the log kind it shows, the row each
// transaction entry becomes, the order its rows sort in, and what a click or a double click on a row asks for.
// The record list in ui/ shows these rows; the tests check them without a display.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Records.h"
#include "output/RunRequest.h"
#include "platform/File.h"
#include "platform/Messages.h"

namespace velquor {

class CVelquorApp;

// One column of a column layout ("title,width;title,width;...").
struct ListColumnLayout {
    std::string m_strTitle;
    int m_nWidth = 0;
};
// Every "title,width" pair of the text, in order; the text after the last "," that has no width reads 0.
std::vector<ListColumnLayout> ParseColumnLayout(const std::string& layout);

// The C library's base-10 conversion held to 32 bits: leading blanks, an optional sign, then digits; no digits
// give 0; a value beyond the range is held at the largest or smallest 32-bit value.
std::int32_t ToInt32(const std::string& text);

// The log kind of the list, by the application's arrays and view flags (redo, binary, general in this order).
enum class RecordListKind { NONE, REDO, BINARY, GENERAL, OTHER };
RecordListKind CurrentListKind(const CVelquorApp& app);
// The log a click on the list's rows reads again: the kind the list shows.
LogKind LogKindOfList(RecordListKind kind);

// A row of the record list: the copies of its cell texts in column order and the picture of its first cell
// (an index of the record-list pictures, -1 for none).
struct RecordRow {
    std::vector<std::string> m_arrCells;
    int m_nImage = -1;
};

// The pictures of the record list's picture list.
enum RecordPicture : int {
    REC_PIC_INSERT = 0,
    REC_PIC_DELETE = 1,
    REC_PIC_UPDATE = 2,
    REC_PIC_REDO = 3,
    REC_PIC_BINARY = 4,
    REC_PIC_GENERAL = 5,
    REC_PIC_INSERT2 = 6,
    REC_PIC_CREATE = 7,
    REC_PIC_OTHER = 8,
};

// The row a transaction entry becomes in a list of the given kind with nColumns columns: the kind text and
// the entry's members, one copy per column (a column the row does not fill is empty).
RecordRow MakeRecordRow(RecordListKind kind, const structQueryListAll& entry, int nColumns);
// The same with the entry's texts moved into the row (the entry is left with empty texts).
RecordRow MakeRecordRow(RecordListKind kind, structQueryListAll&& entry, int nColumns);

// The entries of one batch of the record list with their texts in a few large pieces: an entry costs its bytes
// and a few offsets, not a string each, a growing batch never moves what it holds, and the whole batch moves from
// the pass to the list in one piece. Each text is followed by a NUL, so a view of it is also a C string.
// A piece may be shared with the batches before and after this one (see Continuation): each block reads only the
// bytes its own entries wrote, and only the last block of a piece writes into it.
class RecordEntryBlock {
public:
    enum Field { TIME, TRANSACTION, TABLE, QUERY, RECORD_ID, FIELDS };
    // Appends the entry's texts and type (an entry of over 4 GiB of texts is cut to that).
    void Add(const structQueryListAll& entry);
    // Empties the block; its first piece keeps its room when no other block reads it, so a block refilled entry
    // by entry does not allocate.
    void clear();
    std::size_t size() const { return m_types.size(); }
    bool empty() const { return m_types.empty(); }
    std::uint8_t Type(std::size_t i) const { return m_types[i]; }
    std::string_view Text(std::size_t i, Field f) const;
    // A copy of entry i as the pass listed it.
    structQueryListAll Entry(std::size_t i) const;
    // The memory the block holds (its pieces and arrays), in bytes.
    std::size_t MemoryBytes() const;
    // An empty block whose entries go on in the room this one's last piece has left, with room for as many
    // entries as this one holds; this block writes no more into that piece. A sink that hands batches to a
    // window often fills one large piece over many batches instead of starting a piece for each.
    RecordEntryBlock Continuation();

private:
    struct Piece;
    std::vector<std::shared_ptr<Piece>> m_pieces;
    std::size_t m_nFill = 0;        // the bytes of the last piece written, by this block or the blocks before it
    bool m_bLastIsOurs = false;     // whether this block may write on in its last piece
    std::size_t m_nNextRoom = 0;    // the room the next piece is made with: the pieces grow as a block does
    std::vector<std::uint32_t> m_pieceOf;  // per entry, the piece that holds its texts
    std::vector<std::uint32_t> m_starts;   // per entry, where each text begins in its piece, and where the last ends
    std::vector<std::uint8_t> m_types;
};

// The rows of the record list: the batches as they came, each read in the list kind and column count it came
// in, and the order the rows are shown in. A cell's text is made only when it is asked for (the list draws the
// rows in view); the cells are those MakeRecordRow gives.
//
// The entries' texts go to a scratch file of the program's working folder as they come, and are read back from
// it when a row is drawn: the store keeps an entry's type, the place of its texts and its place in the order, some
// 13 bytes, so that a table of ten million changes can be listed. Where no scratch file can be made or written,
// the batches from then on keep their texts in memory.
class RecordRowStore {
public:
    // The most bytes of a column's texts a sort holds at once; a sort of more merges sorted runs of that size
    // from a scratch file.
    static constexpr std::size_t kSortMemory = 64u << 20;
    // The scratch files are made in `spillFolder`, by default the program's working folder.
    explicit RecordRowStore(std::filesystem::path spillFolder = {}, std::size_t sortMemory = kSortMemory);
    ~RecordRowStore();
    RecordRowStore(const RecordRowStore&) = delete;
    RecordRowStore& operator=(const RecordRowStore&) = delete;

    // The entries as rows at the end; a list of no kind takes none.
    void Append(RecordListKind kind, int nColumns, RecordEntryBlock&& entries);
    void Clear();
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    // The text of a cell, empty beyond the row's cells; followed by a NUL. The view lasts while fewer than
    // kViewedRows other rows are read.
    std::string_view Cell(std::size_t row, int column) const;
    static constexpr std::size_t kViewedRows = 64;
    // Every cell of the row, copied.
    std::vector<std::string> Cells(std::size_t row) const;
    int Image(std::size_t row) const;
    // The rows ordered at a column as SortRecordRows orders them; rows that compare equal keep their order. The
    // sort's memory is held to about kSortMemory whatever the number of rows (past 4 bytes a row).
    void Sort(int column, bool ascending);
    // The memory the store holds (its arrays, the texts it keeps in memory and the rows read back), in bytes.
    std::size_t MemoryBytes() const;
    // Whether the texts of the rows listed so far are in the scratch file.
    bool Spilled() const;

private:
    struct Block {
        RecordListKind kind;
        int nColumns;
        std::uint32_t first;        // the block's first entry
        RecordEntryBlock entries;   // the texts, when they are not in the scratch file
        bool inMemory;
    };
    // One entry's texts read back from the scratch file.
    struct ReadBack {
        std::uint32_t entry = UINT32_MAX;
        std::string bytes;  // the texts, each followed by a NUL
        std::uint32_t starts[RecordEntryBlock::FIELDS + 1] = {};
    };
    const Block& BlockOf(std::uint32_t entry) const;
    std::string_view Text(std::uint32_t entry, RecordEntryBlock::Field field) const;
    const ReadBack* Read(std::uint32_t entry) const;
    bool Spill(const RecordEntryBlock& entries);

    std::filesystem::path m_spillFolder;
    std::size_t m_nSortMemory;
    mutable ScratchFile m_spill;
    bool m_bSpillFailed = false;
    std::vector<Block> m_blocks;
    std::vector<std::uint8_t> m_types;      // per entry
    std::vector<std::uint64_t> m_offsets;   // per entry, where its texts begin in the scratch file
    std::vector<std::uint32_t> m_rows;      // the entries in the order shown
    mutable std::vector<ReadBack> m_readBack;  // the last rows read, kViewedRows at most
    mutable std::size_t m_nNextReadBack = 0;
};

// The order of two cell texts, ascending: negative, zero or positive. It is a strict weak order over all
// texts: empty texts first, then texts of decimal digits by their value, then dates written DD/MM/YYYY by year,
// month and day, then every other text by the locale's collation (ties by bytes).
int CompareCellTexts(const std::string& a, const std::string& b);
// The order of two rows at a column (a row without that cell reads empty); descending swaps the rows.
int CompareRows(const RecordRow& a, const RecordRow& b, int column, bool ascending);
// Sorts rows at a column; rows that compare equal keep their order.
void SortRecordRows(std::vector<RecordRow>& rows, int column, bool ascending);

// The background of a row: RGB(197, 213, 244) for the second, fourth, ... row, white for the others.
std::uint32_t RowBackground(long row);  // 0xRRGGBB

// What a click on a row asks for, once the row's texts are in the query-detail texts.
struct RowClickPlan {
    enum Action { NOTHING, DECODE_REDO, LOAD_ROW };
    RecordListKind kind = RecordListKind::NONE;
    Action action = NOTHING;
    bool clearDataView = false;  // the Data View rows go before the new ones come
    int record = 0;              // the record number of the row's key
    std::string text;            // redo: the log-file suffix of the key; others: the whole key
    std::string doubt;           // what the entry's mark says of its rows, shown over them; "" none
};
// What the mark a pass put on an entry's transaction name says of the entry's rows, or "" when it bears none.
std::string EntryDoubt(const std::string& transactionName);
// The row click (the application is idle): copies the row's texts into the query-detail texts and works
// out the decode the row asks for. The redo list numbers its rows on over every record the log holds of the
// table (see RedoTableCopies.h): the record of a redo row becomes CVelquorApp::m_nCurTable, and plan.record
// its own number there.
RowClickPlan PlanRowClick(CVelquorApp& app, const std::vector<std::string>& cells);
// Starts the worker that decodes one binary-log or general-log row; the application is busy until its end.
void StartRowLoad(CVelquorApp& app, const RowClickPlan& plan, MessageTarget* notify);
// The double click: the row's texts into the query-detail texts, before the dialog is shown.
void PrepareRowDetails(CVelquorApp& app, const std::vector<std::string>& cells);

// The welcome picture of the list view for a horizontal resolution: its bitmap resource and size.
struct WelcomePicture {
    int m_nResource;
    int m_nWidth;
    int m_nHeight;
};
WelcomePicture WelcomePictureFor(float dpiX);

}  // namespace velquor

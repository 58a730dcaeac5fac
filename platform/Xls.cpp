/*
 * Builds an Excel 97 workbook (BIFF8) in memory and saves it as a compound file. Cells hold their
 * text as UTF-16LE, while fonts and cell formats are registered in the book, which hands out the
 * indexes that the cells carry. On saving, the stream is put together as a run of records: first
 * the workbook's globals with fonts, formats and the shared strings, then each sheet. Positions
 * that become known only later are patched in. libgsf wraps the stream, and only the finished
 * bytes go to the target file.
 */
#include "platform/Xls.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/File.h"
#include "platform/Text.h"

namespace velquor {
namespace {

// BIFF8 record types.
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kDefColWidth = 0x0055;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kWindow2 = 0x023E;

constexpr std::size_t kMaxRecordData = 8224;   // BIFF8: longer data goes on in CONTINUE records
constexpr std::size_t kMaxCellUnits = 32767;   // UTF-16 units a cell can hold
constexpr std::uint16_t kDefaultCellXf = 15;   // XF 0..14 are style formats, 15 the default cell format
// WorkbookStream must write exactly 16 fixed XF records before the registered ones, or every index
// from RegisterCellXf would point at the wrong format.
constexpr std::uint16_t kFirstOwnXf = 16;
constexpr std::size_t kMinStreamSize = 4096;   // keeps the stream out of the compound file's short-sector store

// Put16 and Put32 rest on this and write the low byte first, as BIFF wants it. Higher bits are
// dropped without notice, so callers keep values in range.
void Put8(std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF); }
void Put16(std::string& s, unsigned v) {
    Put8(s, v);
    Put8(s, v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
// Overwrites four bytes already written, in the order Put32 uses; at + 4 must not pass the end of
// s.
void Patch32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header is four bytes, type and length, which the position sums in WorkbookStream count on.
// Nothing is split here: the caller keeps data within kMaxRecordData.
void Record(std::string& out, std::uint16_t type, const std::string& data) {
    Put16(out, type);
    Put16(out, static_cast<unsigned>(data.size()));
    out += data;
}

void Bof(std::string& out, std::uint16_t kind) {
    std::string d;
    Put16(d, 0x0600);  // BIFF8
    Put16(d, kind);    // 0x0005 workbook globals, 0x0010 worksheet
    Put16(d, 0x0DBB);  // build
    Put16(d, 0x07CC);  // year
    Put32(d, 0);
    Put32(d, 0x00000006);
    Record(out, kBof, d);
}

// A short Unicode string (FONT, BOUNDSHEET): 8-bit length, flags, UTF-16 units; at most 255 units.
void PutShortString(std::string& d, const std::string& utf8) {
    std::string u = Utf8ToUtf16LE(utf8);
    // The length byte counts units, not bytes, so 255 units take up to 510 bytes.
    std::size_t units = std::min<std::size_t>(u.size() / 2, 255);
    if (units > 0) {
        unsigned last = static_cast<unsigned char>(u[units * 2 - 1]);
        if (last >= 0xD8 && last <= 0xDB) --units;  // never end on half a surrogate pair
    }
    Put8(d, static_cast<unsigned>(units));
    Put8(d, 0x01);
    d.append(u, 0, units * 2);
}

void XfRecord(std::string& out, std::uint16_t font, std::uint16_t flags, std::uint8_t used) {
    std::string d;
    Put16(d, font);
    Put16(d, 0);      // number format 0, "General"
    Put16(d, flags);  // locked; style XF with no parent, or cell XF with parent style 0
    Put8(d, 0x20);    // horizontal alignment general, vertical bottom
    Put8(d, 0);       // no rotation
    Put8(d, 0);       // no indent
    Put8(d, used);
    Put32(d, 0);      // no borders
    Put32(d, 0);
    Put16(d, 64 | (65 << 7));  // pattern colour indexes 64 and 65
    Record(out, kXf, d);
}

// gsf_init has to run before other libgsf calls; the flag makes it happen once, even when several
// threads save.
void EnsureGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

}  // namespace

std::uint16_t XlsFormatManager::FontIndex(const XlsFont& font) { return m_book.RegisterFont(font); }

void XlsCellFormat::SetFont(const XlsFont& font) { m_nFont = m_manager.FontIndex(font); }

// Asks the book on each call, so formats with the same font share one XF, and a font that is not
// used this way gets none.
std::uint16_t XlsCellFormat::XfIndex() { return m_manager.Book().RegisterCellXf(m_nFont); }

// Keeps the text as UTF-16LE because the cell limit and the file both count in units. False means
// that the text was cut, not that it was refused.
bool XlsCell::SetText(std::string_view utf8) {
    m_strText = Utf8ToUtf16LE(utf8);
    if (m_strText.size() / 2 <= kMaxCellUnits) return true;
    std::size_t units = kMaxCellUnits;
    // The high byte of the last unit kept. D8 to DB marks the first half of a pair whose second
    // half was cut off, so one unit more goes.
    unsigned last = static_cast<unsigned char>(m_strText[units * 2 - 1]);
    if (last >= 0xD8 && last <= 0xDB) --units;
    m_strText.resize(units * 2);
    return false;
}

// The key sorts by row and then by column: row 2, column 3 is 2 * 256 + 3 = 515. WorkbookStream
// takes row and column out of it again. The cell is made when it is not there yet.
XlsCell* XlsSheet::CellAt(unsigned row, unsigned column) {
    if (row >= kMaxRows || column >= kMaxColumns) return nullptr;
    return &m_cells[(static_cast<std::uint32_t>(row) << 8) | column];
}

void XlsSheet::SetColumnWidth(unsigned column, std::uint16_t width) {
    if (column < kMaxColumns) m_widths[column] = width;
}

XlsBook::XlsBook() { CreateNew(1); }
XlsBook::~XlsBook() = default;

// Destroys the old sheets and empties the font and format lists, so sheet pointers and indexes
// from before must not be used afterwards.
void XlsBook::CreateNew(unsigned sheets) {
    m_sheets.clear();
    for (unsigned i = 0; i < sheets; ++i) m_sheets.push_back(std::make_unique<XlsSheet>(Format("Sheet%u", i + 1)));
    m_fonts.assign(4, XlsFont{});  // fonts 0..3: the default font, as Excel writes them
    m_cellXfFonts.clear();
    m_strError.clear();
}

XlsSheet* XlsBook::SheetAt(unsigned index) { return index < m_sheets.size() ? m_sheets[index].get() : nullptr; }

// BIFF leaves out font index 4: the fifth font in the list is number 5. Hence positions from 4 on
// are raised by one. A font equal to the default is found at position 0.
std::uint16_t XlsBook::RegisterFont(const XlsFont& font) {
    auto it = std::find(m_fonts.begin(), m_fonts.end(), font);
    std::size_t pos = static_cast<std::size_t>(it - m_fonts.begin());
    if (it == m_fonts.end()) m_fonts.push_back(font);
    return static_cast<std::uint16_t>(pos < 4 ? pos : pos + 1);
}

// Font 0 needs no format of its own. The first other font gets XF 16, the next 17, and a font seen
// before gets its old number.
std::uint16_t XlsBook::RegisterCellXf(std::uint16_t font) {
    if (font == 0) return kDefaultCellXf;
    auto it = std::find(m_cellXfFonts.begin(), m_cellXfFonts.end(), font);
    std::size_t pos = static_cast<std::size_t>(it - m_cellXfFonts.begin());
    if (it == m_cellXfFonts.end()) m_cellXfFonts.push_back(font);
    return static_cast<std::uint16_t>(kFirstOwnXf + pos);
}

// Writes the globals and then the sheets, in the order BIFF wants them. The string table is
// collected first, since the cells refer to their texts by number.
std::string XlsBook::WorkbookStream() const {
    // The shared string table: every distinct cell text once, in the order of first use.
    std::vector<const std::string*> strings;
    // The list above points at this map's keys, which stay where they are when an unordered_map
    // grows.
    std::unordered_map<std::string, std::uint32_t> stringIndex;
    // Counts each use, while the list counts distinct texts: A, B, A gives 3 and 2. The table's
    // header holds both.
    std::uint32_t totalRefs = 0;
    for (const auto& sheet : m_sheets)
        for (const auto& [key, cell] : sheet->Cells()) {
            if (cell.Text().empty()) continue;
            ++totalRefs;
            auto [it, added] = stringIndex.emplace(cell.Text(), static_cast<std::uint32_t>(strings.size()));
            if (added) strings.push_back(&it->first);
        }

    std::string out;
    Bof(out, 0x0005);
    {
        std::string d;
        Put16(d, 1200);  // text is UTF-16
        Record(out, kCodePage, d);
    }
    {
        std::string d;
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, 16384);
        Put16(d, 8192);
        Put16(d, 0x0038);  // horizontal and vertical scroll bars, sheet tabs
        Put16(d, 0);       // active sheet
        Put16(d, 0);       // first visible tab
        Put16(d, 1);       // selected sheets
        Put16(d, 600);     // tab bar width ratio
        Record(out, kWindow1, d);
    }
    // The list order is the numbering that RegisterFont gave out, so it must not change here.
    for (const XlsFont& f : m_fonts) {
        std::string d;
        Put16(d, f.m_nHeight);
        // Bit 0 is reserved in BIFF8, but readers take it for bold; set it along with the weight, as others do.
        Put16(d, f.m_nOptions | (f.m_nWeight >= 700 ? 0x0001 : 0));
        Put16(d, f.m_nColour);
        Put16(d, f.m_nWeight);
        Put16(d, f.m_nEscapement);
        Put8(d, f.m_nUnderline);
        Put8(d, f.m_nFamily);
        Put8(d, f.m_nCharset);
        Put8(d, 0);
        PutShortString(d, f.m_strName);
        Record(out, kFont, d);
    }
    // One XF, fourteen more and the default cell format make up the fixed numbers 0 to 15.
    XfRecord(out, 0, 0xFFF5, 0x00);
    for (int i = 1; i < 15; ++i) XfRecord(out, 0, 0xFFF5, 0xF4);
    XfRecord(out, 0, 0x0001, 0x00);
    // In the order of registration, so that the position plus 16 is the index the cells hold.
    for (std::uint16_t font : m_cellXfFonts) XfRecord(out, font, 0x0001, 0x08);  // font differs from the style
    {
        std::string d;
        Put16(d, 0x8000);  // built-in style of XF 0: "Normal"
        Put8(d, 0);
        Put8(d, 0xFF);
        Record(out, kStyle, d);
    }
    std::vector<std::size_t> sheetOffsetAt;
    for (const auto& sheet : m_sheets) {
        std::string d;
        Put32(d, 0);  // the sheet's BOF position, patched below
        Put8(d, 0);   // visible
        Put8(d, 0);   // worksheet
        PutShortString(d, sheet->Name());
        // Taken before the record is added: the position field comes first in its data, right
        // after the four header bytes.
        sheetOffsetAt.push_back(out.size() + 4);
        Record(out, kBoundSheet, d);
    }

    // SST, split into CONTINUE records at the record limit. A string's length and flags never split from its
    // first character; a string that goes on in the next record starts there again with its flags byte.
    std::vector<std::string> sst(1);
    Put32(sst[0], totalRefs);
    Put32(sst[0], static_cast<std::uint32_t>(strings.size()));
    // At least 8 strings share an index entry, and more when needed to stay within 128 entries:
    // 5000 strings give 40 per entry and 125 entries. This also keeps the EXTSST record far below
    // the record limit.
    const std::size_t perBucket = std::max<std::size_t>(8, (strings.size() + 127) / 128);
    std::vector<std::pair<std::size_t, std::size_t>> buckets;  // record number, offset in its data
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const std::string& s = *strings[i];
        std::size_t units = s.size() / 2;
        // Five bytes are the length, the flags and one unit. Empty texts are not in the table, so
        // each string has a first unit.
        if (kMaxRecordData - sst.back().size() < 5) sst.emplace_back();
        // Noted after a possible new record and before the length is written, so it marks the
        // string's true start. The position in the stream is not known until the records are
        // written.
        if (i % perBucket == 0) buckets.emplace_back(sst.size() - 1, sst.back().size());
        Put16(sst.back(), static_cast<unsigned>(units));
        Put8(sst.back(), 0x01);  // uncompressed UTF-16
        std::size_t done = 0;
        while (done < units) {
            // Whole units only; an odd byte at the end stays unused. A first string of 32767 units
            // finds room for (8224 - 11) / 2 = 4106 in the SST record and, at up to 4111 each,
            // goes on through seven CONTINUE records.
            std::size_t room = (kMaxRecordData - sst.back().size()) / 2;
            if (room == 0) {
                sst.emplace_back();
                Put8(sst.back(), 0x01);
                continue;
            }
            std::size_t take = std::min(room, units - done);
            sst.back().append(s, done * 2, take * 2);
            done += take;
        }
    }
    std::vector<std::size_t> sstRecordAt;
    for (std::size_t r = 0; r < sst.size(); ++r) {
        sstRecordAt.push_back(out.size());
        Record(out, r == 0 ? kSst : kContinue, sst[r]);
    }
    {
        std::string d;
        Put16(d, static_cast<unsigned>(perBucket));
        for (auto [rec, off] : buckets) {
            // First the position in the whole stream, then the one from the start of the record,
            // both counting the four header bytes. The first string has offset 8; with the SST
            // record at 2000 this writes 2012 and 12.
            Put32(d, static_cast<std::uint32_t>(sstRecordAt[rec] + 4 + off));
            Put16(d, static_cast<unsigned>(off + 4));
            Put16(d, 0);
        }
        Record(out, kExtSst, d);
    }
    Record(out, kEof, {});

    for (std::size_t si = 0; si < m_sheets.size(); ++si) {
        const XlsSheet& sheet = *m_sheets[si];
        // The sheet begins here, so its entry in the globals can now be completed. Sheets must
        // come in the order of their BOUNDSHEET records.
        Patch32(out, sheetOffsetAt[si], static_cast<std::uint32_t>(out.size()));
        Bof(out, 0x0010);
        {
            std::string d;
            Put16(d, 8);
            Record(out, kDefColWidth, d);
        }
        for (auto [col, width] : sheet.ColumnWidths()) {
            std::string d;
            Put16(d, col);
            Put16(d, col);
            Put16(d, width);
            Put16(d, kDefaultCellXf);
            Put16(d, 0);
            Put16(d, 0);
            Record(out, kColInfo, d);
        }
        // The cells that get a record: a text, or a format of their own.
        std::vector<std::pair<std::uint32_t, const XlsCell*>> cells;
        for (const auto& [key, cell] : sheet.Cells())
            if (!cell.Text().empty() || cell.Xf() != kDefaultCellXf) cells.emplace_back(key, &cell);
        std::uint32_t firstRow = 0, lastRow = 0;
        unsigned firstCol = 0, lastCol = 0;
        // The ends are one past the last row and column: cells at rows 2 and 4, columns 1 and 3,
        // give 2, 5, 1, 4. Rows come from the first and last cell, which relies on ascending keys;
        // columns need the full pass. An empty sheet keeps four zeros.
        if (!cells.empty()) {
            firstRow = cells.front().first >> 8;
            lastRow = (cells.back().first >> 8) + 1;
            firstCol = 255;
            for (const auto& c : cells) {
                firstCol = std::min(firstCol, static_cast<unsigned>(c.first & 0xFF));
                lastCol = std::max(lastCol, static_cast<unsigned>(c.first & 0xFF) + 1);
            }
        }
        {
            std::string d;
            Put32(d, firstRow);
            Put32(d, lastRow);
            Put16(d, firstCol);
            Put16(d, lastCol);
            Put16(d, 0);
            Record(out, kDimensions, d);
        }
        // Blocks of up to 32 rows: the ROW records of the block, then its cells.
        std::size_t i = 0;
        while (i < cells.size()) {
            // Rounds down to a multiple of 32: row 70 starts the block of rows 64 to 95. Blocks
            // without cells are passed over, and the cell at i is in its own block, so each round
            // moves on.
            std::uint32_t blockStart = (cells[i].first >> 8) / 32 * 32;
            std::size_t end = i;
            while (end < cells.size() && (cells[end].first >> 8) < blockStart + 32) ++end;
            for (std::size_t k = i; k < end;) {
                std::uint32_t row = cells[k].first >> 8;
                unsigned c0 = cells[k].first & 0xFF, c1 = c0;
                std::size_t j = k;
                // Cells of a row follow each other by column, so the last one seen is the
                // rightmost. Columns 2 to 7 are written as 2 and 8, the end being exclusive.
                for (; j < end && (cells[j].first >> 8) == row; ++j) c1 = cells[j].first & 0xFF;
                std::string d;
                Put16(d, row);
                Put16(d, c0);
                Put16(d, c1 + 1);
                Put16(d, 0x00FF);  // default height
                Put16(d, 0);
                Put16(d, 0);
                Put32(d, 0x000F0100);  // default format, as Excel writes it
                Record(out, kRow, d);
                k = j;
            }
            for (std::size_t k = i; k < end; ++k) {
                const XlsCell& cell = *cells[k].second;
                std::string d;
                Put16(d, cells[k].first >> 8);
                Put16(d, cells[k].first & 0xFF);
                Put16(d, cell.Xf());
                // Such a cell is here only for its format, which BLANK carries without a text.
                if (cell.Text().empty()) {
                    Record(out, kBlank, d);
                } else {
                    // The lookup cannot fail, since the table was built from these same cells.
                    Put32(d, stringIndex.at(cell.Text()));
                    Record(out, kLabelSst, d);
                }
            }
            i = end;
        }
        {
            std::string d;
            Put16(d, si == 0 ? 0x06B6 : 0x04B6);  // grid, headings, zeros, outline symbols; the first selected
            Put16(d, 0);
            Put16(d, 0);
            Put16(d, 64);
            Put16(d, 0);
            Put16(d, 0);
            Put16(d, 0);
            Put32(d, 0);
            Record(out, kWindow2, d);
        }
        Record(out, kEof, {});
    }
    // The zeros follow the last sheet's EOF record, so no position written earlier moves.
    if (out.size() < kMinStreamSize) out.resize(kMinStreamSize, '\0');
    return out;
}

// The compound file is completed in memory first, so a failure there leaves the target untouched.
// The reason for a false return is in m_strError.
bool XlsBook::SaveToFile(const std::filesystem::path& path) {
    m_strError.clear();
    EnsureGsf();
    const std::string stream = WorkbookStream();

    GsfOutput* sink = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    bool ok = ole != nullptr;
    if (ok) {
        // Readers of BIFF8 look for the stream by this name.
        GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
        ok = child && gsf_output_write(child, stream.size(), reinterpret_cast<const guint8*>(stream.data()));
        if (child) {
            // The close stands on the left so that it runs even after a failed write, and ok stays
            // false once it is.
            ok = gsf_output_close(child) && ok;
            g_object_unref(child);
        }
        // Closing the container completes its directory and sector tables, so the bytes may be
        // read from the sink only after this.
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    std::string bytes;
    if (ok) {
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        gsf_off_t size = gsf_output_size(sink);
        // Copied because the data belongs to the sink, which is released below.
        if (data && size > 0) bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        ok = !bytes.empty();
    }
    if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
    g_object_unref(sink);
    if (!ok) {
        m_strError = "the compound file could not be made";
        return false;
    }

    OutputFile file;
    if (!file.Create(path)) {
        m_strError = file.LastError();
        return false;
    }
    // The result of the write is judged at Close, which must therefore be checked before success
    // is reported.
    file.Write(bytes);
    if (!file.Close()) {
        m_strError = file.LastError().empty() ? "the file could not be written" : file.LastError();
        return false;
    }
    return true;
}

}  // namespace velquor

// An .xls workbook writer: Excel 97-2003 (BIFF8) records that we write ourselves, kept in the stream "Workbook"
// of an OLE compound file made with libgsf.
//
// The workbook is built in memory (sheets of text cells, column widths, fonts and cell formats) and turned into
// records only by SaveToFile. Text is UTF-8 here and becomes UTF-16 in the file; every cell text goes through the
// shared string table, so a cell may hold up to Excel's 32767 characters.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

class XlsBook;

// A font as the FONT record holds it.
struct XlsFont {
    std::string m_strName = "Arial";
    std::uint16_t m_nHeight = 200;      // twentieths of a point
    std::uint16_t m_nOptions = 0;       // italic 0x02, struck out 0x08, ...
    std::uint16_t m_nColour = 0x7FFF;   // palette index; 0x7FFF the automatic colour
    std::uint16_t m_nWeight = 400;      // 400 normal, 700 bold
    std::uint16_t m_nEscapement = 0;
    std::uint8_t m_nUnderline = 0;
    std::uint8_t m_nFamily = 0;
    std::uint8_t m_nCharset = 0;
    bool operator==(const XlsFont&) const = default;
};

// The register of a workbook's fonts and cell formats: gives them their indexes in the workbook, reusing an equal
// one already registered.
class XlsFormatManager {
public:
    explicit XlsFormatManager(XlsBook& book) : m_book(book) {}
    XlsBook& Book() const { return m_book; }
    // The font's index in the workbook (the FONT records skip index 4, as Excel's do).
    std::uint16_t FontIndex(const XlsFont& font);

private:
    XlsBook& m_book;
};

// A cell format: general alignment and number format, no borders; only its font can be chosen.
class XlsCellFormat {
public:
    explicit XlsCellFormat(XlsFormatManager& manager) : m_manager(manager) {}
    void SetFont(const XlsFont& font);
    // The format's XF index in the workbook, registered the first time it is asked for.
    std::uint16_t XfIndex();

private:
    XlsFormatManager& m_manager;
    std::uint16_t m_nFont = 0;
};

class XlsCell {
public:
    // Stores the text (UTF-8; ill-formed bytes become U+FFFD). False when the text had to be cut to the 32767
    // UTF-16 units that a cell holds.
    bool SetText(std::string_view utf8);
    void SetFormat(XlsCellFormat& format) { m_nXf = format.XfIndex(); }
    const std::string& Text() const { return m_strText; }
    std::uint16_t Xf() const { return m_nXf; }

private:
    std::string m_strText;  // UTF-16LE
    std::uint16_t m_nXf = 15;  // the default cell format
};

class XlsSheet {
public:
    static constexpr unsigned kMaxRows = 65536;
    static constexpr unsigned kMaxColumns = 256;

    explicit XlsSheet(std::string name) : m_strName(std::move(name)) {}
    const std::string& Name() const { return m_strName; }
    // The cell, made when missing; nullptr beyond row 65535 or column 255.
    XlsCell* CellAt(unsigned row, unsigned column);
    // Adds a column-information record for that one column; width in 1/256 of the width of the digit zero.
    void SetColumnWidth(unsigned column, std::uint16_t width);

    const std::map<std::uint32_t, XlsCell>& Cells() const { return m_cells; }  // key: row << 8 | column
    const std::map<unsigned, std::uint16_t>& ColumnWidths() const { return m_widths; }

private:
    std::string m_strName;
    std::map<std::uint32_t, XlsCell> m_cells;
    std::map<unsigned, std::uint16_t> m_widths;
};

class XlsBook {
public:
    XlsBook();
    ~XlsBook();
    XlsBook(const XlsBook&) = delete;
    XlsBook& operator=(const XlsBook&) = delete;

    // Resets the workbook to a new one with that many empty sheets ("Sheet1", "Sheet2", ...); the fonts and
    // formats of the previous workbook are dropped.
    void CreateNew(unsigned sheets);
    XlsSheet* SheetAt(unsigned index);
    unsigned SheetCount() const { return static_cast<unsigned>(m_sheets.size()); }

    // Writes the workbook to the path, replacing a file there (a symbolic link there is refused). False with
    // LastError() set when the file could not be written.
    bool SaveToFile(const std::filesystem::path& path);
    // Nothing is held open between saves; kept for the callers' order of operations.
    void CloseFile() {}
    const std::string& LastError() const { return m_strError; }

    // The BIFF8 records of the stream "Workbook".
    std::string WorkbookStream() const;

private:
    friend class XlsFormatManager;
    friend class XlsCellFormat;
    std::uint16_t RegisterFont(const XlsFont& font);
    std::uint16_t RegisterCellXf(std::uint16_t font);

    std::vector<std::unique_ptr<XlsSheet>> m_sheets;
    std::vector<XlsFont> m_fonts;              // in index order, index 4 left out
    std::vector<std::uint16_t> m_cellXfFonts;  // the registered cell formats from XF 16 on, by their font
    std::string m_strError;
};

}  // namespace velquor

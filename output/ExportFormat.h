// The file formats of an export, one class each behind one interface: what opening a part writes (its header),
// how a row goes into the open part, and what finishing a part does. The writer (ExportWriter.h) picks the
// format once per table from the request's target and hands it every part and row of that table; the part
// files' names and folders, the part count and the failure count stay the writer's.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"

namespace velquor {

class XlsBook;

enum class ExportKind { Redo, Binary, General };

// What a part's header takes from a table record: its names, and whether it stands for the other transactions.
struct ExportNames {
    std::string m_strDatabase;
    std::string m_strTable;
    std::vector<std::string> m_arrColumns;
    bool m_bOther = false;
};

// The header row's texts: the column names (layout 1) or the kind's transaction titles (layout 2).
std::vector<std::string> ExportHeaderTexts(ExportKind kind, const ExportNames& names, int layout, bool html);

// What a format asks of the writer whose parts it fills.
class ExportPartSite {
public:
    // The path of the current part's file; empty (reported) when it cannot be made.
    virtual std::string PartPath(ExportKind kind, const ExportNames& names, const char* extension) = 0;
    // A failure of the table's export, with the log line that says what.
    virtual void Failed(const std::string& line) = 0;
    virtual unsigned PartNumber() const = 0;

protected:
    ~ExportPartSite() = default;
};

class ExportFormat {
public:
    explicit ExportFormat(ExportPartSite& site) : m_site(site) {}
    virtual ~ExportFormat() = default;
    ExportFormat(const ExportFormat&) = delete;
    ExportFormat& operator=(const ExportFormat&) = delete;

    // Finishes a part still open, then opens the current part and writes its header row for the layout; false,
    // reported, when the part cannot be made.
    virtual bool OpenPart(ExportKind kind, const ExportNames& names, int layout) = 0;
    virtual bool PartOpen() const = 0;
    // One row into the open part; `rowInPart` rows are in it already.
    virtual void WriteRow(const std::vector<std::string>& cells, unsigned rowInPart) = 0;
    // Finishes the open part (nothing when none is open); false when it could not be written.
    virtual bool FinishPart(ExportKind kind, const ExportNames& names) = 0;
    // Ends the open part when no more rows can follow: what it holds is kept where the format can keep it.
    virtual void AbandonPart() = 0;

protected:
    ExportPartSite& m_site;
};

// A format whose part is one text file written as its rows come: finishing or abandoning a part closes it.
class TextExport : public ExportFormat {
public:
    using ExportFormat::ExportFormat;
    bool PartOpen() const override { return m_file.IsOpen(); }
    bool FinishPart(ExportKind, const ExportNames&) override { return Close(); }
    void AbandonPart() override { Close(); }
    // Writes what the part still lacks and closes its file (nothing when none is open); false, reported, when
    // the file could not be written.
    virtual bool Close() = 0;

protected:
    OutputFile m_file;
    std::string m_strPartPath;
};

// UTF-8 without a byte-order mark, lines ended by CR LF, every field quoted with its quotes doubled.
class CsvExport final : public TextExport {
public:
    using TextExport::TextExport;
    ~CsvExport() override;
    bool OpenPart(ExportKind kind, const ExportNames& names, int layout) override;
    void WriteRow(const std::vector<std::string>& cells, unsigned rowInPart) override;
    bool Close() override;

    // A row whose values are all short ASCII without a double quote, as most are, laid into `out` in one
    // piece; false, with `out` as it was, for any other row.
    static bool AppendPlainRow(std::string& out, const std::vector<std::string>& cells);
    // A value of kPiece bytes or more goes to the file from where it lies, that many bytes at a time, instead
    // of into the block.
    static constexpr std::size_t kPiece = 64 * 1024;

private:
    // The rows not yet handed to the part's file, written as one block of at least kBlock bytes: a part of
    // short rows goes to its file in one or two writes.
    std::string m_strRowBuffer;
    static constexpr std::size_t kBlock = 1024 * 1024;
};

// UTF-16LE after its byte-order mark, one table row per row, cell texts escaped.
class HtmlExport final : public TextExport {
public:
    using TextExport::TextExport;
    bool OpenPart(ExportKind kind, const ExportNames& names, int layout) override;
    void WriteRow(const std::vector<std::string>& cells, unsigned rowInPart) override;
    bool Close() override;

private:
    std::string m_strRow;  // the row being laid out, its storage kept from row to row
};

// One workbook per part, a bold header in row 0 and the rows below it; the part's file is written when the
// part is finished.
class XlsExport final : public ExportFormat {
public:
    explicit XlsExport(ExportPartSite& site);
    ~XlsExport() override;
    bool OpenPart(ExportKind kind, const ExportNames& names, int layout) override;
    bool PartOpen() const override { return m_bPartOpen; }
    void WriteRow(const std::vector<std::string>& cells, unsigned rowInPart) override;
    bool FinishPart(ExportKind kind, const ExportNames& names) override;
    // A workbook is written only when its part is finished: an abandoned one is dropped.
    void AbandonPart() override { m_bPartOpen = false; }

private:
    XlsBook& Book();
    std::unique_ptr<XlsBook> m_book;  // made for the first part
    bool m_bPartOpen = false;         // the workbook holds a part not yet saved
    std::string m_strTable;           // the table of the workbook being built, for messages
    bool m_bCutReported = false;      // a value cut to fit a cell was reported for this part
    bool m_bWideReported = false;     // columns past the sheet's last were reported for this part
};

}  // namespace velquor

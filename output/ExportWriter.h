// The file writers of a save: the CSV, HTML and XLS part files of the tables it writes and the row writer that
// fills them.
//
// A saved table becomes a series of part files of at most 5000 rows each, named by the table, "_", the part
// number and the extension, in a folder per database below the kind's output folder; the general log's statements
// without a table go to "Other Transaction_N" files in the general-log folder itself. A table whose file name
// would be another's (names that map to the same file-name text) gets a numbered name, and the log says which.
// The save run begins each table with its request, whose target picks the table's format (ExportFormat.h) once,
// opens part 0 with WriteHeader, the per-table pass hands every row to WriteRow, which starts the next part when
// the current one is full, and the run finishes the last part with FinishTable.
//
// CSV: UTF-8 without a byte-order mark, lines ended by CR LF, every field quoted with its quotes doubled.
// HTML: UTF-16LE after its byte-order mark, one table row per row, cell texts escaped.
// XLS: one workbook per part, a bold header in row 0 and the rows below it.
//
// Every failure (a part file that cannot be made, written or saved, a value that does not fit) goes to the host's
// log and marks the table's export as failed; the save run reads TableFailed() and Failures().
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "output/ExportFormat.h"
#include "output/RunRequest.h"

namespace velquor {

struct TableInfo;
struct BinLogInfo;
struct GeneralLogInfo;
// What the writer needs of the run that uses it.
class ExportHost {
public:
    // The folder of the kind's part files; empty when none is set.
    virtual std::string OutputFolder(ExportKind kind) = 0;
    // The record at an index of the kind's array, whose header the table's next part repeats; null when there is
    // no record there.
    virtual const TableInfo* RedoTable(int index) = 0;
    virtual const BinLogInfo* BinaryTable(int index) = 0;
    virtual const GeneralLogInfo* GeneralTable(int index) = 0;
    // A line for the log pane.
    virtual void Log(const std::string& line) = 0;

protected:
    ~ExportHost() = default;
};

class ExportWriter final : ExportPartSite {
public:
    static constexpr unsigned kPartRows = 5000;

    explicit ExportWriter(ExportHost& host);
    ~ExportWriter();
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    // Starts a table's export for the request of its pass: part 0, no rows written, nothing failed yet. The
    // request's log kind says whose part a row goes into (the general log's other transactions have no table),
    // its target which format writes the files; they hold for the table's parts, until the next table begins.
    void BeginTable(const RunRequest& request);
    bool TableFailed() const { return m_bExportFailed; }
    // Failures reported since the writer was made.
    int Failures() const { return m_nExportFailures; }
    // A failure of something the table's rows came through (the log line says what): the table's export fails.
    void ReportFailure(const std::string& line) { Failed(line); }
    // The same, when the line that says why was written already (one line for a cause that fails several tables).
    void FailTable() {
        m_bExportFailed = true;
        ++m_nExportFailures;
    }
    // The part being written (the number does not wrap) and the rows written into it.
    unsigned PartNumber() const override { return m_nPartNumber; }
    unsigned PartRows() const { return m_nPartRows; }
    // Places the writer at a part number and a count of rows in it, as if it had written them.
    void SetPartNumber(unsigned number) { m_nPartNumber = number; }
    void SetPartRows(unsigned rows) { m_nPartRows = rows; }

    // Writes `cells` as one row of the open part of the table's kind and target. When the part already holds
    // 5000 rows it is finished and the next one opened first, with the header of `layout` for the record at
    // `tableIndex` of the kind's array (for the other transactions, an empty record). Nothing is written while no
    // part is open, nor for a request of no log kind.
    void WriteRow(const std::vector<std::string>& cells, int layout, int tableIndex);

    // The header of the table's format: opens the part PartNumber() of the table and writes its header row for
    // the layout (1 one column per table column, 2 one row per transaction). False, reported, when the part file
    // cannot be made; false without a line when the table's target is no file format. A general-log record of a
    // request for the other transactions stands for them: its names are not used.
    bool WriteHeader(const TableInfo* table, int layout);
    bool WriteHeader(const BinLogInfo* table, int layout);
    bool WriteHeader(const GeneralLogInfo* table, int layout);
    // Finishes the open part of the table's format (the XLS workbook is written as the part's file); true when
    // nothing of it failed.
    bool FinishTable(const TableInfo* table);
    bool FinishTable(const BinLogInfo* table);
    bool FinishTable(const GeneralLogInfo* table);

    // Each format by its name, whatever the table's target.
    bool WriteCsvHeader(const TableInfo* table, int layout) { return OpenPart(m_csv, table, layout); }
    bool WriteCsvHeader(const BinLogInfo* table, int layout) { return OpenPart(m_csv, table, layout); }
    bool WriteCsvHeader(const GeneralLogInfo* table, int layout) { return OpenPart(m_csv, table, layout); }
    bool WriteHtmlHeader(const TableInfo* table, int layout) { return OpenPart(m_html, table, layout); }
    bool WriteHtmlHeader(const BinLogInfo* table, int layout) { return OpenPart(m_html, table, layout); }
    bool WriteHtmlHeader(const GeneralLogInfo* table, int layout) { return OpenPart(m_html, table, layout); }
    bool WriteXlsHeader(const TableInfo* table, int layout) { return OpenPart(m_xls, table, layout); }
    bool WriteXlsHeader(const BinLogInfo* table, int layout) { return OpenPart(m_xls, table, layout); }
    bool WriteXlsHeader(const GeneralLogInfo* table, int layout) { return OpenPart(m_xls, table, layout); }
    void CloseCsv() { m_csv.Close(); }
    void CloseHtml() { m_html.Close(); }
    bool SaveXls(const TableInfo* table) { return Finish(m_xls, table); }
    bool SaveXls(const BinLogInfo* table) { return Finish(m_xls, table); }
    bool SaveXls(const GeneralLogInfo* table) { return Finish(m_xls, table); }

    // Text forms. Ill-formed UTF-8 becomes U+FFFD; a CSV field is quoted with its quotes doubled and followed
    // by its comma; HTML text has & < > " as character references; a path component has every character that
    // cannot stand in a file name (on this system or on the one the files may be copied to) replaced by "_".
    static std::string ValidUtf8(std::string_view text);
    static std::string CsvField(std::string_view value);
    // The same field appended to `out`.
    static void AppendCsvField(std::string& out, std::string_view value);
    static std::string HtmlText(std::string_view value);
    static std::string PathComponent(std::string_view name);

private:
    static ExportNames NamesOf(const TableInfo* table);
    static ExportNames NamesOf(const BinLogInfo* table);
    ExportNames NamesOf(const GeneralLogInfo* table);
    static ExportKind KindOf(const TableInfo*) { return ExportKind::Redo; }
    static ExportKind KindOf(const BinLogInfo*) { return ExportKind::Binary; }
    static ExportKind KindOf(const GeneralLogInfo*) { return ExportKind::General; }
    template <class Record>
    bool OpenPart(ExportFormat& format, const Record* table, int layout) {
        m_nPartRows = 0;
        return format.OpenPart(KindOf(table), NamesOf(table), layout);
    }
    template <class Record>
    bool Finish(ExportFormat& format, const Record* table) {
        return format.FinishPart(KindOf(table), NamesOf(table));
    }
    // The format of a target; null for one that writes no files.
    ExportFormat* FormatOf(int target);

    std::string PartPath(ExportKind kind, const ExportNames& names, const char* extension) override;
    // The file-name stem of a table's part files. Distinct names can map to one stem (`a/b`, `a?b`, `a_b`); the
    // first table keeps it and a later one gets "stem (2)", "stem (3)", ... for all its parts, so that no table's
    // files replace another's. A save run writes into folders of its own, so the claims are keyed by folder.
    std::string PartStem(const std::string& dbDir, const ExportNames& names);
    bool NextPart(ExportKind kind, int layout, int tableIndex);
    void Failed(const std::string& line) override;

    ExportHost& m_host;
    // The kind of the table being written and the format its target names (none before a table begins:
    // nothing is written).
    LogKind m_kind = LogKind::None;
    ExportFormat* m_format = nullptr;
    unsigned m_nPartNumber = 0;
    unsigned m_nPartRows = 0;     // rows written into the open part
    bool m_bExportFailed = false;  // something of the current table's export failed
    int m_nExportFailures = 0;

    CsvExport m_csv{*this};
    HtmlExport m_html{*this};
    XlsExport m_xls{*this};

    std::map<std::string, std::string> m_mapPartStems;  // folder, database and table names -> the table's stem
    std::set<std::string> m_setClaimedStems;            // folder and stem of every table exported so far
    std::set<std::string> m_setInsideFolders;           // part folders found inside their output folder
};

}  // namespace velquor

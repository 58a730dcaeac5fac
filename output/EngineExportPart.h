// The engine's output part (export): the CSV, HTML and XLS part files of a file save and the row writer that
// fills them.
//
// A saved table becomes a series of part files of at most 5000 rows each, named by the table, "_", the part
// number and the extension, in a folder per database below the kind folder (CVelquorApp::m_strRedoOutDir,
// m_strBinaryOutDir, m_strGeneralOutDir); the general log's statements without a table go to "Other
// Transaction_N" files in the general-log folder itself. A table whose file name would be another's (names that map to
// the same file-name text) gets a numbered name, and the log says which. The save run opens part 0 with a header writer, the
// per-table pass hands every row to WriteExportRow, which starts the next part when the current one is full, and
// the run finishes the last part with the closer (CSV, HTML) or the save (XLS).
//
// CSV: UTF-8 without a byte-order mark, lines ended by CR LF, every field quoted with its quotes doubled.
// HTML: UTF-16LE after its byte-order mark, one table row per row, cell texts escaped.
// XLS: one workbook per part (CVelquorApp::m_xlsBook), a bold header in row 0 and the rows below it.
//
// Every failure (a part file that cannot be made, written or saved, a value that does not fit) is written to the
// log pane and marks the table's export as failed; the save run reads ExportTableFailed() and m_nExportFailures.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

struct TableInfo;
struct BinLogInfo;
struct GeneralLogInfo;

struct EngineExportPart {
    static constexpr unsigned kExportPartRows = 5000;

    // Starts a table's export: part 0, no rows written, nothing failed yet.
    void BeginExportTable();
    bool ExportTableFailed() const { return m_bExportFailed != 0; }

    // Writes `cells` as one row of the open part of the run's kind and target (the request's kind, and its
    // target CSV, HTML or XLS). When the part already holds 5000 rows it is finished and the next one opened
    // first, with the header of nLayout for the record at nTableIndex of the kind's array (for the other
    // transactions, an empty record). Nothing is written while no part is open, nor for a request of no log kind.
    void WriteExportRow(const std::vector<std::string>& cells, int nLayout, int nTableIndex);

    // Headers: open the part m_nPartNumber of the table and write its header row for the layout (1 one column per
    // table column, 2 one row per transaction). False, reported, when the part file cannot be made.
    bool WriteCsvHeaderRedo(const TableInfo* table, int nLayout);
    bool WriteCsvHeaderBinary(const BinLogInfo* table, int nLayout);
    bool WriteCsvHeaderGeneral(const GeneralLogInfo* table, int nLayout);
    bool WriteHtmlHeaderRedo(const TableInfo* table, int nLayout);
    bool WriteHtmlHeaderBinary(const BinLogInfo* table, int nLayout);
    bool WriteHtmlHeaderGeneral(const GeneralLogInfo* table, int nLayout);
    bool WriteXlsHeaderRedo(const TableInfo* table, int nLayout);
    bool WriteXlsHeaderBinary(const BinLogInfo* table, int nLayout);
    bool WriteXlsHeaderGeneral(const GeneralLogInfo* table, int nLayout);

    // Finish the open part (nothing when none is open). The XLS saves write the workbook as the part's file.
    void CloseCsvRedo() { FinishCsvPart(); }
    void CloseCsvBinary() { FinishCsvPart(); }
    void CloseCsvGeneral() { FinishCsvPart(); }
    void CloseHtmlRedo() { FinishHtmlPart(); }
    void CloseHtmlBinary() { FinishHtmlPart(); }
    void CloseHtmlGeneral() { FinishHtmlPart(); }
    bool SaveXlsRedo(const TableInfo* table);
    bool SaveXlsBinary(const BinLogInfo* table);
    bool SaveXlsGeneral(const GeneralLogInfo* table);

    unsigned m_nPartRows = 0;     // rows written into the open part
    std::string m_strRowBuffer;   // the CSV row being written, kept so that its room is reused row after row
    int m_bXlsPartOpen = 0;       // the workbook holds a part not yet saved
    int m_bExportFailed = 0;      // something of the current table's export failed
    int m_nExportFailures = 0;    // failures reported since the engine was made
    std::string m_strCsvPartPath;
    std::string m_strHtmlPartPath;

    // What the writers take from a table record: its names, and whether it stands for the other transactions.
    struct ExportNames {
        std::string m_strDatabase;
        std::string m_strTable;
        std::vector<std::string> m_arrColumns;
        bool m_bOther = false;
    };
    enum class ExportKind { Redo, Binary, General };

    // Text forms. Ill-formed UTF-8 becomes U+FFFD; a CSV field is quoted with its quotes doubled and followed
    // by its comma; HTML text has & < > " as character references; a path component has every character that
    // cannot stand in a file name (on this system or on the one the files may be copied to) replaced by "_".
    static std::string ExportValidUtf8(std::string_view text);
    static std::string ExportCsvField(std::string_view value);
    // The same field appended to `out`.
    static void AppendCsvField(std::string& out, std::string_view value);
    static std::string ExportHtmlText(std::string_view value);
    static std::string ExportPathComponent(std::string_view name);

private:
    static ExportNames NamesOf(const TableInfo* table);
    static ExportNames NamesOf(const BinLogInfo* table);
    // The other transactions (a request of LogKind::Other) have no table: their names are empty.
    ExportNames NamesOf(const GeneralLogInfo* table) const;
    // The header row's texts: the column names (layout 1) or the kind's transaction titles (layout 2).
    static std::vector<std::string> HeaderTexts(ExportKind kind, const ExportNames& names, int nLayout, bool html);
    // The part file's path for the current part number; empty (reported) when it cannot be made.
    std::string PartPath(ExportKind kind, const ExportNames& names, const char* extension);

    bool OpenCsvPart(ExportKind kind, const ExportNames& names, int nLayout);
    bool OpenHtmlPart(ExportKind kind, const ExportNames& names, int nLayout);
    bool StartXlsPart(const ExportNames& names, int nLayout, ExportKind kind);
    bool SaveXlsPart(ExportKind kind, const ExportNames& names);
    void FinishCsvPart();
    void FinishHtmlPart();
    bool NextExportPart(ExportKind kind, int target, int nLayout, int nTableIndex);
    void WriteCsvRow(const std::vector<std::string>& cells);
    void WriteHtmlRow(const std::vector<std::string>& cells);
    void WriteXlsRow(const std::vector<std::string>& cells);
    void ExportFailed(const std::string& line);

    // The file-name stem of a table's part files. Distinct names can map to one stem (`a/b`, `a?b`, `a_b`); the
    // first table keeps it and a later one gets "stem (2)", "stem (3)", ... for all its parts, so that no table's
    // files replace another's. A save run writes into folders of its own, so the claims are keyed by folder.
    std::string PartStem(const std::string& dbDir, const ExportNames& names);
    std::map<std::string, std::string> m_mapPartStems;  // folder, database and table names -> the table's stem
    std::set<std::string> m_setClaimedStems;            // folder and stem of every table exported so far

    std::string m_strXlsTable;  // the table of the workbook being built, for messages
    int m_bXlsCutReported = 0;   // a value cut to fit a cell was reported for this part
    int m_bXlsWideReported = 0;  // columns past the sheet's last were reported for this part
};

}  // namespace velquor

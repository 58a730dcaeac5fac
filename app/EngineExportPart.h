// The engine's export part: the engine's operations on output/'s file writers (ExportWriter.h describes the part
// files), which it holds. Held by the engine as a member (CRecoveryEngine::Export()), which hands it its core
// part and the application when it makes it: the writer asks the core part, through its host, for the run's
// request and the log pane, and the application for the kind's output folder (CVelquorApp::m_strRedoOutDir,
// m_strBinaryOutDir, m_strGeneralOutDir) and the table records of the kind's array.
//
// The save run opens part 0 with the header of the table's format, the per-table pass hands every row to
// WriteExportRow, and the run finishes the last part with the format's closer (for XLS: the workbook's save). Every failure is written to the log
// pane and marks the table's export as failed; the save run reads ExportTableFailed() and Exporter().Failures().
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "output/ExportWriter.h"

namespace velquor {

class CVelquorApp;
struct EngineCorePart;

struct EngineExportPart {
    static constexpr unsigned kExportPartRows = ExportWriter::kPartRows;

    EngineExportPart(EngineCorePart& core, CVelquorApp& app) : m_exportOwner(core, app) {}
    EngineExportPart(const EngineExportPart&) = delete;
    EngineExportPart& operator=(const EngineExportPart&) = delete;

    // Starts a table's export for the request of its pass (ExportWriter::BeginTable).
    void BeginExportTable(const RunRequest& request);
    bool ExportTableFailed() const;

    // Writes `cells` as one row of the open part of the table's kind and target (ExportWriter::WriteRow).
    void WriteExportRow(const std::vector<std::string>& cells, int nLayout, int nTableIndex);

    // The header of the table's format, chosen from the request at BeginExportTable: opens the part
    // Exporter().PartNumber() of the table and writes its header row for the layout (1 one column per table
    // column, 2 one row per transaction). False, reported, when the part file cannot be made.
    template <class Record>
    bool WriteExportHeader(const Record* table, int nLayout) {
        return m_exportWriter.WriteHeader(table, nLayout);
    }
    // Finishes the open part of the table's format (for XLS: writes the workbook as the part's file).
    template <class Record>
    bool FinishExportTable(const Record* table) {
        return m_exportWriter.FinishTable(table);
    }

    // Each format's header and closer by its name, whatever the table's target.
    bool WriteCsvHeaderRedo(const TableInfo* t, int nLayout) { return m_exportWriter.WriteCsvHeader(t, nLayout); }
    bool WriteCsvHeaderBinary(const BinLogInfo* t, int nLayout) { return m_exportWriter.WriteCsvHeader(t, nLayout); }
    bool WriteCsvHeaderGeneral(const GeneralLogInfo* t, int nLayout) {
        return m_exportWriter.WriteCsvHeader(t, nLayout);
    }
    bool WriteHtmlHeaderRedo(const TableInfo* t, int nLayout) { return m_exportWriter.WriteHtmlHeader(t, nLayout); }
    bool WriteHtmlHeaderBinary(const BinLogInfo* t, int nLayout) {
        return m_exportWriter.WriteHtmlHeader(t, nLayout);
    }
    bool WriteHtmlHeaderGeneral(const GeneralLogInfo* t, int nLayout) {
        return m_exportWriter.WriteHtmlHeader(t, nLayout);
    }
    bool WriteXlsHeaderRedo(const TableInfo* t, int nLayout) { return m_exportWriter.WriteXlsHeader(t, nLayout); }
    bool WriteXlsHeaderBinary(const BinLogInfo* t, int nLayout) { return m_exportWriter.WriteXlsHeader(t, nLayout); }
    bool WriteXlsHeaderGeneral(const GeneralLogInfo* t, int nLayout) {
        return m_exportWriter.WriteXlsHeader(t, nLayout);
    }
    void CloseCsvRedo() { m_exportWriter.CloseCsv(); }
    void CloseCsvBinary() { m_exportWriter.CloseCsv(); }
    void CloseCsvGeneral() { m_exportWriter.CloseCsv(); }
    void CloseHtmlRedo() { m_exportWriter.CloseHtml(); }
    void CloseHtmlBinary() { m_exportWriter.CloseHtml(); }
    void CloseHtmlGeneral() { m_exportWriter.CloseHtml(); }
    bool SaveXlsRedo(const TableInfo* t) { return m_exportWriter.SaveXls(t); }
    bool SaveXlsBinary(const BinLogInfo* t) { return m_exportWriter.SaveXls(t); }
    bool SaveXlsGeneral(const GeneralLogInfo* t) { return m_exportWriter.SaveXls(t); }

    // Text forms (ExportWriter's).
    static std::string ExportValidUtf8(std::string_view text) { return ExportWriter::ValidUtf8(text); }
    static std::string ExportCsvField(std::string_view value) { return ExportWriter::CsvField(value); }
    static void AppendCsvField(std::string& out, std::string_view value) { ExportWriter::AppendCsvField(out, value); }
    static std::string ExportHtmlText(std::string_view value) { return ExportWriter::HtmlText(value); }
    static std::string ExportPathComponent(std::string_view name) { return ExportWriter::PathComponent(name); }

private:
    // What the writer asks of the engine: the log pane of its core part, the output folders and the records of
    // the application.
    struct ExportOwner final : ExportHost {
        ExportOwner(EngineCorePart& core, CVelquorApp& app) : m_core(core), m_app(app) {}
        std::string OutputFolder(ExportKind kind) override;
        const TableInfo* RedoTable(int index) override;
        const BinLogInfo* BinaryTable(int index) override;
        const GeneralLogInfo* GeneralTable(int index) override;
        void Log(const std::string& line) override;
        EngineCorePart& m_core;
        CVelquorApp& m_app;
    };
    ExportOwner m_exportOwner;
    ExportWriter m_exportWriter{m_exportOwner};

public:
    // The file writer: its part number and rows, and the failures it reported since the engine was made.
    ExportWriter& Exporter() { return m_exportWriter; }
    const ExportWriter& Exporter() const { return m_exportWriter; }
};

}  // namespace velquor

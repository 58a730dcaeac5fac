// The engine's export part: the engine's operations on output/'s file writers (ExportWriter.h describes the part
// files), which it holds. Held by the engine as a member (CRecoveryEngine::Export()), which hands it its core
// part and the application when it makes it: the writer asks the core part, through its host, for the run's
// request and the log pane, and the application for the kind's output folder (CVelquorApp::m_strRedoOutDir,
// m_strBinaryOutDir, m_strGeneralOutDir) and the table records of the kind's array.
//
// The save run opens part 0 with a header writer, the per-table pass hands every row to WriteExportRow, and the
// run finishes the last part with the closer (CSV, HTML) or the save (XLS). Every failure is written to the log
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

    // Headers: open the part Exporter().PartNumber() of the table and write its header row for the layout (1 one column per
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
    void CloseCsvRedo();
    void CloseCsvBinary();
    void CloseCsvGeneral();
    void CloseHtmlRedo();
    void CloseHtmlBinary();
    void CloseHtmlGeneral();
    bool SaveXlsRedo(const TableInfo* table);
    bool SaveXlsBinary(const BinLogInfo* table);
    bool SaveXlsGeneral(const GeneralLogInfo* table);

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

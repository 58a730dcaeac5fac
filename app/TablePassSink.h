// Where a per-table pass puts what it makes: the record list's entries, the "Data View" rows, the rows of a file
// save, the log pane's lines, the record count and the progress bar; and where it learns that the user stopped
// the run. A pass of any log kind writes only through this, so it runs (and is tested) without the window, the
// application or the engine: the program's own sink forwards to them, a test's sink records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/Records.h"
#include "output/TableResult.h"

namespace velquor {

class CRecoveryEngine;
class CVelquorApp;

class TablePassSink {
public:
    virtual ~TablePassSink() = default;

    // The table the pass reads, as the window names it while the pass runs.
    virtual void TableShown(const std::string& database, const std::string& table) = 0;
    // One entry of the record list (its texts are copied: the pass may fill the same entry again).
    virtual void ListEntry(const structQueryListAll& entry) = 0;
    // One "Data View" row.
    virtual void DataRow(std::vector<std::string> row) = 0;
    // The count of records the pass listed or saved so far, shown when `show` (a pass shows it every few
    // records, and once at its end).
    virtual void RecordCount(std::int64_t count, bool show) = 0;
    // One row of a file save in this layout (1 "Log Record", 2 "Log Transaction") of the table of index
    // `tableIndex` in its kind's list.
    virtual void ExportRow(const std::vector<std::string>& cells, int layout, int tableIndex) = 0;
    // A line of the log pane.
    virtual void Log(const std::string& line) = 0;
    // The progress bar: Begin for n steps (the pass keeps n small), Step for one of them, Finish at the end.
    virtual void ProgressBegin(std::uint64_t steps) = 0;
    virtual void ProgressStep() = 0;
    virtual void ProgressFinish() = 0;
    // The user stopped the run: the pass ends at the next whole record.
    virtual bool Stopped() const = 0;
    // What the table's pass wrote, left out and doubts (TableResult.h): a pass adds its marks here, each in one
    // line (`Result().Doubt(1, why, place)`); the run that started the pass reads it when the pass ends.
    virtual TableResult& Result() { return m_result; }

private:
    TableResult m_result;
};

// The program's sink: the engine's batched row hand-over to the window, its export writer and log pane, and
// the application's record count, current table and stop flag.
class EngineTablePassSink final : public TablePassSink {
public:
    EngineTablePassSink(CRecoveryEngine& engine, CVelquorApp& app) : m_engine(engine), m_app(app) {}
    void TableShown(const std::string& database, const std::string& table) override;
    void ListEntry(const structQueryListAll& entry) override;
    void DataRow(std::vector<std::string> row) override;
    void RecordCount(std::int64_t count, bool show) override;
    void ExportRow(const std::vector<std::string>& cells, int layout, int tableIndex) override;
    void Log(const std::string& line) override;
    void ProgressBegin(std::uint64_t steps) override;
    void ProgressStep() override;
    void ProgressFinish() override;
    bool Stopped() const override;
    TableResult& Result() override;  // the save part's, which the save's closing reads

private:
    CRecoveryEngine& m_engine;
    CVelquorApp& m_app;
};

}  // namespace velquor

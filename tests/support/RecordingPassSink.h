// A pass sink that keeps what a pass made, for tests that run a pass with no window, application or engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/TablePassSink.h"

namespace velquor::test {

struct RecordingPassSink : TablePassSink {
    struct Export {
        std::vector<std::string> cells;
        int layout = 0;
        int tableIndex = 0;
    };
    std::string database, table;
    std::vector<structQueryListAll> entries;
    std::vector<std::vector<std::string>> dataRows;
    std::vector<Export> exports;
    std::vector<std::string> log;
    std::int64_t recordCount = 0;
    std::uint64_t progressSteps = 0, progressDone = 0;
    bool progressFinished = false;
    // Stopped() answers true once this many entries are listed (never when negative): a Stop the user gives
    // while the pass runs.
    std::int64_t stopAfterEntries = -1;

    void TableShown(const std::string& d, const std::string& t) override { database = d, table = t; }
    void ListEntry(const structQueryListAll& e) override { entries.push_back(e); }
    void DataRow(std::vector<std::string> row) override { dataRows.push_back(std::move(row)); }
    void RecordCount(std::int64_t n, bool) override { recordCount = n; }
    void ExportRow(const std::vector<std::string>& c, int layout, int index) override {
        exports.push_back({c, layout, index});
    }
    void Log(const std::string& line) override { log.push_back(line); }
    void ProgressBegin(std::uint64_t steps) override { progressSteps = steps, progressDone = 0; }
    void ProgressStep() override { ++progressDone; }
    void ProgressFinish() override { progressFinished = true; }
    bool Stopped() const override {
        return stopAfterEntries >= 0 && static_cast<std::int64_t>(entries.size()) >= stopAfterEntries;
    }
};

}  // namespace velquor::test

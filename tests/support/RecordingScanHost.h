// A binary-log scan host that keeps what the readers tell their owner, and the lists a rows decoder fills, for
// tests that scan and decode without the engine.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binlog/BinlogReader.h"
#include "platform/NodeList.h"

namespace velquor::test {

class RecordingScanHost final : public binlog::ScanHost {
public:
    void Log(const std::string& line) override { lines.push_back(line); }
    void Progress(std::uintptr_t stage, std::intptr_t) override { stages.push_back(stage); }
    void RowColumnsBegin() override { ++columnStarts; }
    void ShowTable(std::unique_ptr<BinLogInfo> table) override {
        shown.push_back(table->m_strDatabase + "." + table->m_strTable);
    }
    const TableInfo* DictionaryTable(const std::string&, const std::string&) override { return nullptr; }
    void FileScanned() override { ++filesScanned; }

    std::vector<std::string> lines;
    std::vector<std::string> shown;  // "database.table" of each table shown, in the scan's order
    std::vector<std::uintptr_t> stages;
    int columnStarts = 0, filesScanned = 0;
};

// The lists a rows decoder fills, of a test that decodes outside the engine.
struct DecoderLists {
    std::vector<binlog::DecodedStatement> statements;
    std::vector<std::string> columnNames;
    binlog::RowLists out {statements, columnNames};
    // The full values of the statements, where they were kept.
    std::vector<BinDecodedRow> Decoded() const {
        std::vector<BinDecodedRow> rows;
        for (const binlog::DecodedStatement& s : statements)
            if (s.full) rows.push_back(*s.full);
        return rows;
    }
};

}  // namespace velquor::test

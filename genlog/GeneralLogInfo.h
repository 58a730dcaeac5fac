// Tables on the general-query-log side. The general-log side keeps no statement text in memory: a statement
// is its start offset and its length in bytes in the log, and its text is read again from the log when needed.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

// A list of texts of which long runs are the same, as the entry times of a log's statements are (every statement
// of one second has the same time): each run is kept once, with the index of its first text, so that a log of
// millions of statements keeps thousands of texts. Read in order or at any index.
class RunTexts {
public:
    void push_back(const std::string& text) {
        if (m_texts.empty() || m_texts.back() != text) {
            m_starts.push_back(m_size);
            m_texts.push_back(text);
        }
        ++m_size;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() {
        m_starts.clear();
        m_texts.clear();
        m_size = 0;
    }
    // The text at index i < size(): the one of the last run starting at or before it.
    const std::string& operator[](std::size_t i) const {
        const auto run = std::upper_bound(m_starts.begin(), m_starts.end(), i) - m_starts.begin() - 1;
        return m_texts[static_cast<std::size_t>(run)];
    }

private:
    std::vector<std::size_t> m_starts;  // index of each run's first text
    std::vector<std::string> m_texts;   // each run's text
    std::size_t m_size = 0;
};

// One table of the general-log side, as the log tree, the record loader and the save see it.
struct GeneralLogInfo {
    // The name it is listed and saved with: the one it has at the end of the log (a RENAME moves it)
    std::string m_strDatabase;
    std::string m_strTable;  // a table created again in the same log carries "_" and a number after its name
    // The name its statements are kept under in the working store (and its ENUM/SET member lists under), when
    // a RENAME made it differ from the name above; empty otherwise
    std::string m_strStoreDatabase;
    std::string m_strStoreTable;
    const std::string& StoreDatabase() const { return m_strStoreTable.empty() ? m_strDatabase : m_strStoreDatabase; }
    const std::string& StoreTable() const { return m_strStoreTable.empty() ? m_strTable : m_strStoreTable; }
    bool m_bDropped = false;  // the log drops it with a DROP TABLE
    // One element per statement, in store order: the CREATE TABLE first, then INSERT, DELETE and UPDATE in log
    // order. Filled by EngineGenlogPart::ReadGeneralTableInfo.
    RunTexts m_arrStatementTimes;  // "YYYY-MM-DD HH:MM:SS" as written in the log (or empty)
    std::vector<std::uint64_t> m_arrStatementOffsets;
    std::vector<std::int32_t> m_arrStatementSizes;
    // One element per column of the table definition, in definition order (empty without a usable definition).
    std::vector<std::string> m_arrColumnNames;  // its length is the field count
    std::vector<std::string> m_arrColumnTypes;
    std::vector<std::string> m_arrColumnLengths;  // decimal text
    std::vector<std::string> m_arrColumnOptions;  // nullability and option text
    std::vector<std::int32_t> m_arrColumnFlags;   // 1 for the auto-increment column, else 0
    std::vector<std::string> m_arrColumnAttrs;    // "unsigned", "unsigned zerofill" or ""
    std::vector<std::string> m_arrColumnDefaults; // the default as FrmDefaultKind reads it
    std::vector<std::uint8_t> m_arrColumnDefaultKinds;  // FrmDefaultKind; empty when the definition did not say
    // The unique keys as column positions, the PRIMARY KEY first when m_bHasPrimaryKey
    std::vector<std::vector<int>> m_arrUniqueKeys;
    bool m_bHasPrimaryKey = false;
    // Per statement (as m_arrStatementOffsets): 1 when its connection rolled its transaction back
    std::vector<std::uint8_t> m_arrStatementRolledBack;
    // The statements that ran under a session auto_increment_increment / _offset other than 1 and 1, in
    // statement order (most logs have none)
    struct StatementStep {
        std::uint32_t statement = 0;  // index in m_arrStatementOffsets
        std::uint32_t increment = 1;
        std::uint32_t offset = 1;
    };
    std::vector<StatementStep> m_arrStatementSteps;
    // The statements the scan marked (genlog/StatementMarks.h: a trigger ran with it, a foreign key passed its
    // change on, a trigger or foreign key of another table changed this table's rows before it, ...), in order
    struct StatementMark {
        std::uint32_t statement = 0;
        std::string code;
    };
    std::vector<StatementMark> m_arrStatementMarks;
    // The save into a server: checked for saving, its creation tried, its table created.
    int m_bSelected = 0;
    int m_bHandled = 0;
    int m_bTableCreated = 0;
};

// One statement of a table as the working store gives it back (StatementCursor), with what the scan knew of it.
struct GeneralStatementEntry {
    std::uint32_t index = 0;  // its place among the table's statements, the CREATE TABLE being 0: the "Record Id"
    std::string time;         // "YYYY-MM-DD HH:MM:SS" as written in the log (or empty)
    std::uint64_t offset = 0;  // its extent in the log
    std::int32_t size = 0;
    bool rolledBack = false;  // its connection rolled its transaction back
    // The session's auto_increment_increment and _offset it ran under
    std::uint32_t increment = 1;
    std::uint32_t autoOffset = 1;
    std::string mark;  // the code the scan marked it with (genlog/StatementMarks.h), or ""
};

// A table created in the general log: one per CREATE TABLE the scan handled, with the name as written (no
// "_" and number added).
struct GenTableInfo {
    std::string m_strDatabase;
    std::string m_strTable;
};

// General-log statements that belong to no table ("Other Transaction"), in log order.
struct OtherTransactionGeneral {
    std::string m_strName;
    std::vector<std::uint64_t> m_arrOffsets;  // start offset of each statement in the log
    std::vector<std::int32_t> m_arrSizes;     // its length in bytes
    RunTexts m_arrTexts;                      // its entry time text (not the statement itself)
};

}  // namespace velquor

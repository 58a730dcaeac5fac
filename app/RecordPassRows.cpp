// What the record savers of the binary and general logs share: the export rows of a saved record, among them the
// insert texts the "Log Transaction" layout builds from a row's values.
#include "app/Engine.h"
#include "app/EnginePassAdapter.h"
#include "app/VelquorApp.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

namespace velquor {

// The row is counted before it is written, so m_nRecordCount takes in each row handed over,
// whatever the write gives. The savers use layout 1 for a record's own cells and 2 for "Log
// Transaction" rows.
void EnginePassPart::WritePassExportRow(int layout, std::vector<std::string> values) {
    const PassEngineParts p = PassEnginePartsOf(*this);
    ++p.app.m_nRecordCount;
    p.engine.Export().WriteExportRow(values, layout, m_nPassTableIndex);
}

// Cuts the flat cell list into rows of c and writes one INSERT text for each; the head with the
// table and column names is built once for them all. The cells go in as they stand, with no
// quoting here, so they must arrive in the form the text is to show.
void EnginePassPart::WriteRebuiltInsertRows(const std::vector<std::string>& cells, std::size_t c,
                                            const std::string& type, const std::string& name,
                                            const std::string& time) {
    const PassEngineParts p = PassEnginePartsOf(*this);
    CRecoveryEngine& e = p.engine;
    CVelquorApp& app = p.app;
    if (c == 0 || cells.size() < c) return;
    const std::string& table = app.m_strCurTableName;
    std::string head = "insert into " + QuoteIdentifier(table) + "( ";
    for (std::size_t i = 0; i < c; ++i)
        head += (i ? " , " : "") +
                QuoteIdentifier(i < e.m_arrRowColumnNames.size() ? e.m_arrRowColumnNames[i] : std::string());
    head += " ) ";
    for (std::size_t at = 0; at < cells.size() && !app.m_bStop; at += c) {
        std::string built = head + " values " + " ( ";
        const std::vector<std::string> group = PassCells(cells, at, c);
        for (std::size_t i = 0; i < c; ++i) built += (i ? " , " : "") + group[i];
        built += " ) ";
        WritePassExportRow(2, {type, time, name, table, built});
    }
}

// Copies one row and leaves `from` whole, unlike TakeRecordCells. Cells past the end come out
// empty: of 5 cells, at 4 and c 2 give the fifth cell and an empty text.
std::vector<std::string> EnginePassPart::PassCells(const std::vector<std::string>& from, std::size_t at,
                                                   std::size_t c) {
    std::vector<std::string> row;
    row.reserve(c);
    for (std::size_t i = 0; i < c; ++i) row.push_back(at + i < from.size() ? from[at + i] : std::string());
    return row;
}

}  // namespace velquor

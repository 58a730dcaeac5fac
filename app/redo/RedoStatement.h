// What the redo transaction builder makes of one recorded operation, and what the re-read of a row before a
// DELETE or UPDATE gives: values handed back to the pass, not fields left for it to read.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/Records.h"
#include "platform/Odbc.h"

namespace velquor {

struct RedoStatement {
    // The statement text ("" when the operation gives none). While saving, a DELETE's or UPDATE's text is the
    // INSERT of the row re-read for it (the "Log Record" layout), which is what the save runs or writes.
    std::string text;
    // The values of the "?" in text, in their order (a server save's INSERT).
    std::vector<DbParam> params;
    // The operation's one entry of the record list (none when it lists nothing).
    std::optional<structQueryListAll> entry;
    // The row the "Log Record" layout writes for the entry: an INSERT's row, or the row before a DELETE or an
    // UPDATE, re-read while saving.
    std::vector<std::string> rowBefore;
    // The text of the row's first column: an INSERT's own, a DELETE's or UPDATE's of the inserted row it names.
    std::string keyText;
    // The WHERE clause naming the row of a DELETE or UPDATE, or of an INSERT's row for later ones ("" none).
    std::string where;
};

// The rows of one recorded operation read again: the "Data View" rows (an update's row after it, then its row
// before), the row before a DELETE or UPDATE and, while saving, that row's INSERT text; `from` is the earlier
// operation it was read from (-1 none).
struct RedoRowRead {
    std::vector<std::vector<std::string>> shownRows;
    std::vector<std::string> rowBefore;
    std::string insertText;
    std::vector<DbParam> insertParams;  // the values of the "?" in insertText
    int from = -1;
};

}  // namespace velquor

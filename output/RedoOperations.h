// The history of the redo table being read: the records with which the redo transaction builder finds, for a
// DELETE or an UPDATE (whose undo record names its row only by its key), the row an earlier INSERT of the same
// table created, and knows whether it is still there.
//
// A key text is a key field as the undo-record readers render it: a number in lower-case hexadecimal, a string as
// its text. Records match a key when their first K texts equal the key's K texts, position by position, exactly;
// a missing text counts as empty.
#pragma once
#include <string>
#include <vector>

namespace velquor {

// One operation of the history: "INSERT" (its key texts), "DELETE" or "UPDATE" (K empty texts, so that a search
// for a key over the operations finds the INSERT of that key).
struct STATEMENT_Type {
    std::string m_strKind;
    std::vector<std::string> m_arrValues;
    // The operation's index in the table's recorded operations, for the re-read of its record.
    int m_nRecordIndex = -1;
};

// A row still present: its key texts (m_strKind stays empty).
struct STATEMENT {
    std::string m_strKind;
    std::vector<std::string> m_arrValues;
};

// A row inserted in the table: its key texts.
struct INSERT_STATEMENT_Type {
    std::vector<std::string> m_arrValues;
};

}  // namespace velquor

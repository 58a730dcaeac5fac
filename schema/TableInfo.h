// What the program knows of a table on the redo and schema side, and the column records the row decoders use.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "schema/RedoOperationList.h"

namespace velquor {

struct ColumnInfo {
    std::string m_strName;
    std::vector<std::string> m_arrValues;  // ENUM or SET members in declaration order
    std::string m_strType;                 // type name
    std::string m_strNull;                 // "NULL" / "NOT NULL" (compare without case)
    std::string m_strAttr;                 // "unsigned", "signed", "unsigned zerofill" or empty
    std::uint8_t m_byType = 0;             // field type code (MySQL's, or our own 161..174)
    std::uint8_t m_byCommentLength = 0;
    std::uint16_t m_nLength = 0;  // characters for CHAR/VARCHAR, precision for DECIMAL, storage length for ENUM/SET
    std::uint16_t m_nScale = 0;
    int m_bAutoIncrement = 0;
    std::uint8_t m_byCharset = 0;  // character-set number (low byte) or geometry type
    std::string m_strComment;
    std::uint8_t m_byPackFlagHigh = 0;
    // The default as text: "" none, "NULL" a NULL default, "CURRENT_TIMESTAMP[(n)]", a bit literal b'101', or
    // the value itself (UTF-8 text; the bytes themselves for binary columns). m_byDefaultKind tells them apart,
    // so that a text default 'NULL' is not taken for the keyword.
    std::string m_strDefault;
    std::uint8_t m_byDefaultKind = 0;  // FrmDefaultKind
    int m_bOnUpdateCurrentTimestamp = 0;
    std::uint16_t m_nCollation = 0;  // the whole character-set (collation) number; 63 is binary
    std::uint8_t m_byGenerated = 0;  // ColumnGenerated
    ColumnInfo* m_pNext = nullptr;
};

// Whether a column's value is computed by the server: a VIRTUAL column is never stored in an InnoDB record
// (row decoders step over it), a STORED generated column is stored like any other.
enum ColumnGenerated : std::uint8_t {
    kColumnStored = 0,            // an ordinary column
    kColumnGeneratedVirtual = 1,  // GENERATED ALWAYS AS (...) VIRTUAL
    kColumnGeneratedStored = 2,   // GENERATED ALWAYS AS (...) STORED
};

// How a column's default travels in ColumnInfo::m_strDefault.
enum FrmDefaultKind : std::uint8_t {
    kDefaultNone = 0,        // no default (NOT NULL without one, AUTO_INCREMENT, or a BLOB/TEXT NOT NULL)
    kDefaultNull = 1,        // DEFAULT NULL
    kDefaultValue = 2,       // a value, to be written as a quoted literal
    kDefaultExpression = 3,  // written as it stands: CURRENT_TIMESTAMP, b'...'
};

struct KeysInformation {
    std::uint16_t m_nColumn = 0;   // 1-based column number in definition order (a table may have 4096 columns)
    std::uint8_t m_nKeyParts = 0;  // parts of the key this part belongs to
    std::string m_strKeyType;      // "Primary Key", "Unique Key", "Key", "FULLTEXT Key", "Foreign Key"
    std::uint16_t m_nPrefixLength = 0;  // bytes of the column the part indexes when only a prefix, else 0
};

// The flattened column facts every row decoder walks, in record order.
struct tempColInfo {
    std::string m_strName;
    std::string m_strType;
    std::string m_strNull;
    std::string m_strAttr;
    std::uint8_t m_byType = 0;
    std::uint16_t m_nLength = 0;
    std::uint16_t m_nScale = 0;
    int m_nNullBit = 0;  // bit in the row's null bitmap for a nullable column (a VIRTUAL column has none)
    int m_bKey = 0;      // stored first as part of the clustered key
    // A key column the clustered key holds only a prefix of (its bytes): the record holds the whole value again
    // among the other columns, at m_nWholeField of the fields after DB_ROLL_PTR.
    std::uint16_t m_nPrefixLength = 0;
    int m_nWholeField = -1;
    std::uint8_t m_byGenerated = 0;  // ColumnGenerated: a VIRTUAL column has no bytes in an InnoDB record
};

struct TableInfo {
    TableInfo() = default;
    TableInfo(const TableInfo&) = delete;
    TableInfo& operator=(const TableInfo&) = delete;
    // The table owns its column nodes; they go with it.
    ~TableInfo() { DeleteColumns(); }

    // Links a new empty column at the tail and returns it (also m_pLastColumn).
    ColumnInfo* AppendColumn() {
        auto* c = new ColumnInfo();
        if (!m_pFirstColumn) {
            m_pFirstColumn = m_pLastColumn = c;
        } else {
            m_pLastColumn->m_pNext = c;
            m_pLastColumn = c;
        }
        return c;
    }
    void DeleteColumns() {
        while (m_pFirstColumn) {
            ColumnInfo* c = m_pFirstColumn;
            m_pFirstColumn = c->m_pNext;
            delete c;
        }
        m_pLastColumn = nullptr;
        m_arrColumns.clear();
    }
    // ceil(nullable / 8): the bytes of a row's null bitmap
    unsigned NullBitmapBytes() const { return (m_nNullableCount + 7u) / 8u; }

    std::vector<KeysInformation> m_arrKeys;
    std::string m_strDatabase;
    std::string m_strTable;
    std::string m_strLogFile;
    std::uint64_t m_ullTableId = 0;
    int m_bSelected = 0;
    std::uint16_t m_nColumnCount = 0;
    std::uint16_t m_nNullableCount = 0;
    std::uint16_t m_nVarLenColumns = 0;
    std::list<std::string> m_lstColumnNames;
    int m_nFrmVersion = 0;
    int m_bCreated = 0;
    int m_bDone = 0;
    std::list<std::string> m_lstPrimaryKey;
    // The recorded row operations, one small entry each; the columns below read and append their facts.
    RedoOperationList m_redoOperations;
    RedoOperationColumn<RedoOperationList::kLogFile, std::string> m_arrRecLogFile{m_redoOperations};
    RedoOperationColumn<RedoOperationList::kOffset, std::uint64_t> m_arrRecOffset{m_redoOperations};
    RedoOperationColumn<RedoOperationList::kState1, std::uint64_t> m_arrRecState1{m_redoOperations};
    RedoOperationColumn<RedoOperationList::kState2, std::uint64_t> m_arrRecState2{m_redoOperations};
    RedoOperationColumn<RedoOperationList::kCompressedLen, std::uint8_t> m_arrRecCompressedLen{m_redoOperations};
    RedoOperationColumn<RedoOperationList::kState3, std::uint64_t> m_arrRecState3{m_redoOperations};
    RedoOperationColumn<RedoOperationList::kState4, std::uint64_t> m_arrRecState4{m_redoOperations};
    std::vector<std::uint8_t> m_arrRecFlag;
    std::uint64_t m_ullLastUndoNo = 0;
    std::vector<ColumnInfo*> m_arrColumns;  // the same nodes as the list, in definition order; not owning
    ColumnInfo* m_pFirstColumn = nullptr;
    ColumnInfo* m_pLastColumn = nullptr;
    std::uint64_t m_ullDictTableId = 0;
    std::uint8_t m_byDictStamp[8] = {};
    std::string m_strEngine;
    std::string m_strSchema;
    std::uint16_t m_nDictColumnCount = 0;
    std::uint8_t m_bBinlogSeen = 0;
};

}  // namespace velquor

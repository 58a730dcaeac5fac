// Small value records passed between the readers, the worker thread and the main window.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velquor {

// One transaction entry of the table being shown: one row of the record list.
struct structQueryListAll {
    std::uint8_t m_nType = 0;  // 0 create (or "OTHER" in the general log's other list), 1 insert, 2 delete, 3 update
    std::string m_strTime;
    std::string m_strTransactionName;
    std::string m_strTableName;
    std::string m_strQuery;
    std::string m_strRecordId;
};

// One table ticked in the tree for saving.
struct StructTableSel {
    std::string m_strTable;
    std::string m_strDatabase;
};

// One MySQL server found on the machine.
struct MYSQL_SERVICE {
    std::string m_strImagePath;    // command line of the server
    std::string m_strDisplayName;  // service (unit) name
    std::string m_strMyIniPath;    // option file
    std::string m_strPort;
    std::string m_strIbdataPath;
    std::string m_strDataDir;
    std::string m_strServerDir;
    std::string m_strReserved;  // stays empty
};

// Nodes of the engine's row lists: rows of replayed statements and rows matched by them.
struct StatementRowNode {
    std::vector<std::string> m_arrValues;     // the rows a statement wrote or matched, one value per column
    std::vector<std::string> m_arrNewValues;  // an UPDATE's new images of the rows it matched
    StatementRowNode* m_pNext = nullptr;
};

// A node of the binary-log row images: copies of the row decoders' three work lists.
struct BinRowImageNode {
    std::vector<std::string> m_arrValues;
    std::vector<std::string> m_arrSecond;
    std::vector<std::string> m_arrThird;
    BinRowImageNode* m_pNext = nullptr;
};

// ENUM or SET members of one column.
struct EnumValueListNode {
    std::string m_strDatabase;
    std::string m_strTable;
    std::string m_strColumn;
    std::vector<std::string> m_arrMembers;
    EnumValueListNode* m_pNext = nullptr;
};

// One column of the table a replayed statement names.
struct StructColumnInfoTable {
    std::string m_strColumn;
    std::string m_strType;
    int m_bAutoIncrement = 0;
    int m_bUnknownColumn = 0;
};

// Three texts the statement replay collects for one item of a statement.
struct StructColumnDataINfo {
    std::string m_strFirst;
    std::string m_strSecond;
    std::string m_strThird;
};

// A singly linked list with head and tail, owning its nodes. Append links a new empty node at the tail and
// returns it; Clear frees every node.
template <class Node>
struct NodeList {
    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;

    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    ~NodeList() { Clear(); }

    Node* Append() {
        Node* n = new Node();
        if (!m_pHead) {
            m_pHead = m_pTail = n;
        } else {
            m_pTail->m_pNext = n;
            m_pTail = n;
        }
        m_pTail->m_pNext = nullptr;
        return n;
    }
    void Clear() {
        while (m_pHead) {
            Node* n = m_pHead;
            m_pHead = n->m_pNext;
            delete n;
        }
        m_pTail = nullptr;
    }
    bool Empty() const { return m_pHead == nullptr; }
    std::size_t Count() const {
        std::size_t c = 0;
        for (Node* n = m_pHead; n; n = n->m_pNext) ++c;
        return c;
    }
};

}  // namespace velquor

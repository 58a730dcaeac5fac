// A singly linked list with head and tail that owns its nodes.
#pragma once
#include <cstddef>

namespace velquor {

// Append links a new empty node at the tail and returns it; Clear frees every node.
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

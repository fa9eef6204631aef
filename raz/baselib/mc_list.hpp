#pragma once
// The engine's doubly linked list of plain values (pointers in every use).
// Nodes are carved from blocks of `nodesPerBlock` nodes; each block is one
// allocation that starts with a link to the block allocated before it. Blocks
// are freed only by RemoveAll and at destruction.
//
// Iteration: `for (auto* n = list.GetHeadNode(); n; n = n->pNext) ... n->data`.

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace RAZ_BaseLib {

template <class T, class ARG = T>
class mcList {
  static_assert(std::is_trivially_copyable_v<T>, "mcList holds raw-copied values only");

 public:
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    T data;
  };

  explicit mcList(int nodesPerBlock = 10) : m_nodesPerBlock(nodesPerBlock > 0 ? nodesPerBlock : 1) {}
  ~mcList() { RemoveAll(); }
  mcList(const mcList&) = delete;
  mcList& operator=(const mcList&) = delete;

  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  CNode* GetHeadNode() const { return m_head; }
  CNode* GetTailNode() const { return m_tail; }
  int BlockCount() const {
    int n = 0;
    for (Block* b = m_blocks; b != nullptr; b = b->prev) ++n;
    return n;
  }

  // Appends `v`; the new node, or null (list unchanged) when no block could
  // be allocated.
  CNode* AddTail(ARG v) {
    CNode* node = NewNode(m_tail, nullptr);
    if (node == nullptr) return nullptr;
    node->data = v;
    if (m_tail != nullptr) {
      m_tail->pNext = node;
    } else {
      m_head = node;
    }
    m_tail = node;
    return node;
  }

  void RemoveAll() {
    m_head = m_tail = nullptr;
    m_count = 0;
    m_free = nullptr;
    while (m_blocks != nullptr) {
      Block* prev = m_blocks->prev;
      std::free(m_blocks);
      m_blocks = prev;
    }
  }

 private:
  struct Block {
    Block* prev;
    CNode* nodes() { return reinterpret_cast<CNode*>(reinterpret_cast<char*>(this) + kNodesOffset); }
  };
  static constexpr size_t kNodesOffset = (sizeof(Block) + alignof(CNode) - 1) / alignof(CNode) * alignof(CNode);

  CNode* NewNode(CNode* prev, CNode* next) {
    if (m_free == nullptr) {
      Block* block = static_cast<Block*>(std::malloc(kNodesOffset + sizeof(CNode) * static_cast<size_t>(m_nodesPerBlock)));
      if (block == nullptr) return nullptr;
      block->prev = m_blocks;
      m_blocks = block;
      // Thread the nodes from the last to the first, so the first node of
      // the block is handed out first.
      CNode* nodes = block->nodes();
      for (int i = m_nodesPerBlock - 1; i >= 0; --i) {
        nodes[i].pNext = m_free;
        m_free = &nodes[i];
      }
    }
    CNode* node = m_free;
    m_free = m_free->pNext;
    node->pPrev = prev;
    node->pNext = next;
    node->data = T{};
    ++m_count;
    return node;
  }

  CNode* m_head = nullptr;
  CNode* m_tail = nullptr;
  int m_count = 0;
  CNode* m_free = nullptr;
  Block* m_blocks = nullptr;
  int m_nodesPerBlock;
};

}  // namespace RAZ_BaseLib

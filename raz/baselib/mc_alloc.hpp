#pragma once
// A bump allocator over a chain of equal blocks, for the hash map's entries.
// Each block is one allocation: the next block, the count of payload bytes
// still free, then the payload. Pieces are carved from the end of the payload
// towards its start. Nothing is freed piecewise; Reset makes every block free
// again and keeps it for reuse, and the destructor frees the chain.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace RAZ_BaseLib {

// Tag for a box of variable-sized pieces.
struct mcVarBox {};

template <class BOX>
class mcAllocT {
 public:
  // A payload size of 0 or less makes an allocator that hands out nothing.
  explicit mcAllocT(int payloadBytes) : m_payload(payloadBytes > 0 ? payloadBytes : 0) {
    m_first = m_current = NewBlock();
  }
  ~mcAllocT() {
    while (m_first != nullptr) {
      Block* next = m_first->next;
      std::free(m_first);
      m_first = next;
    }
  }
  mcAllocT(const mcAllocT&) = delete;
  mcAllocT& operator=(const mcAllocT&) = delete;

  // `n` bytes from the current block, or from the next one when the current
  // block has too few; null when neither has room.
  void* Alloc(int n) {
    if (m_current == nullptr || n <= 0) return nullptr;
    if (m_current->freeBytes >= n) return Carve(m_current, n);
    m_current->freeBytes = 0;
    if (!GetNext()) return nullptr;
    if (m_current->freeBytes >= n) return Carve(m_current, n);
    m_current->freeBytes = 0;
    return nullptr;
  }

  // Moves to the block after the current one, allocating it at the end of
  // the chain when there is none. false when that allocation failed.
  bool GetNext() {
    if (m_current == nullptr) return false;
    if (m_current->next == nullptr) {
      Block* block = NewBlock();
      if (block == nullptr) return false;
      m_current->next = block;
    }
    m_current = m_current->next;
    return true;
  }

  // Every block free again; the first block is current.
  void Reset() {
    for (Block* b = m_first; b != nullptr; b = b->next) b->freeBytes = m_payload;
    m_current = m_first;
  }

  int PayloadBytes() const { return m_payload; }
  int BlockCount() const {
    int n = 0;
    for (Block* b = m_first; b != nullptr; b = b->next) ++n;
    return n;
  }

 private:
  struct Block {
    Block* next;
    int freeBytes;
  };
  static constexpr size_t kPayloadOffset = (sizeof(Block) + alignof(std::max_align_t) - 1) /
                                           alignof(std::max_align_t) * alignof(std::max_align_t);

  Block* NewBlock() {
    Block* block = static_cast<Block*>(std::malloc(kPayloadOffset + static_cast<size_t>(m_payload)));
    if (block == nullptr) return nullptr;
    block->next = nullptr;
    block->freeBytes = m_payload;
    return block;
  }
  static void* Carve(Block* block, int n) {
    block->freeBytes -= n;
    return reinterpret_cast<char*>(block) + kPayloadOffset + block->freeBytes;
  }

  int m_payload;
  Block* m_first = nullptr;
  Block* m_current = nullptr;
};

}  // namespace RAZ_BaseLib

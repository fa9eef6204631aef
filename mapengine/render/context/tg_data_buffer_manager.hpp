#pragma once
// The two GL buffer objects that hold the vector geometry of every ready
// grid (one vertex buffer, one index buffer), sub-allocated with one free
// list each: first fit in list order (free blocks in the order they were
// given back), the used part cut from the front of a free block, neighbours
// merged on release. The lists are linked lists indexed by block start and
// end, so a release finds its neighbours at once however fragmented the
// buffer is. A grid takes one block of each for all its
// drawables and gives both back when it is released.
//
// Buffers start at 2 MiB and grow in 2 MiB steps up to 24 MiB. Growth keeps
// the blocks already handed out (same offsets, same bytes). Where the context
// can map a buffer for reading (GL_EXT_map_buffer_range), growth reads the
// old bytes out of the buffer into a copy that lives only while the buffer is
// specified again, and nothing else is kept on the CPU. Without it (plain
// GL ES 1, whose mapping is write-only) the manager keeps a CPU copy of each
// buffer, written by WriteBlock together with the GL buffer, and specifies
// the grown buffer from it; bytes written behind the manager's back would
// then not survive a growth: all writes go through WriteBlock.
//
// GL thread only, with the context current for PrepareGenArray, growth,
// writes and destruction. No locks.

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include "mapengine/render/bo_data_block_desc.hpp"

class TgDataBufferManager {
 public:
  static constexpr uint32_t kStep = 2u * 1024 * 1024;
  static constexpr uint32_t kMaxSize = 24u * 1024 * 1024;

  // `readBack` false keeps the CPU copy even where the buffers can be read
  // back (for tests of that path).
  explicit TgDataBufferManager(bool readBack = true);
  // Deletes both GL buffers (when made).
  ~TgDataBufferManager();
  TgDataBufferManager(const TgDataBufferManager&) = delete;
  TgDataBufferManager& operator=(const TgDataBufferManager&) = delete;

  // Creates both GL buffers at their sizes (no data, DYNAMIC_DRAW); each
  // free list becomes one block over the whole buffer. Decides whether the
  // buffers are read back on growth or copied on the CPU.
  void PrepareGenArray();
  // Whether a CPU copy of each buffer is kept (no read-back mapping).
  bool KeepsCpuCopy() const { return m_mapRange == nullptr; }

  // A free block of one of the lists (valid until that list changes).
  using Reference = const BoDataBlockDesc*;

  // First fit. 1 with the block (its offset, `size`) and the free block it
  // comes from; 0 for an empty list or when no free block is large enough.
  // A size of 0 succeeds with the first free block's offset and no
  // reference (nothing to mark used).
  int GetUnusedVboBlock(uint32_t size, BoDataBlockDesc* block, Reference* reference) const;
  int GetUnusedIboBlock(uint32_t size, BoDataBlockDesc* block, Reference* reference) const;
  // Marks `size` bytes at the front of free block `reference` used.
  void SetIteratorUsed(Reference reference, uint32_t size, int type);
  // Gives a block back, merging with free neighbours; size 0 is ignored.
  void ReleaseUsedBlock(const BoDataBlockDesc& block, int type);
  // Grows the buffer by 2 MiB keeping its contents; the new range becomes
  // free. 0 at 24 MiB, for an unknown type, or when GL refuses the memory
  // (the buffer then keeps its old size and contents).
  int EnlargeGlBuffer(int type);
  // The whole buffer free again.
  void ResetUsedBlock(int type);
  // Both buffers wholly free again (vertex, then index).
  void ResetUsedBlocks();
  // Forgets every free block of both buffers: nothing can be handed out
  // until blocks are given back or the buffers are reset. The buffers keep
  // their sizes and bytes.
  void ClearValidBlocks();

  uint32_t GetVboStartOffset(uint32_t offset) const { return offset; }
  uint32_t GetIboStartOffset(uint32_t offset) const { return offset; }
  // Where a range past the largest buffer would start: 24 MiB for either.
  uint32_t GetExtraVboStartOffset() const { return kMaxSize; }
  uint32_t GetExtraIboStartOffset() const { return kMaxSize; }

  // Writes `size` bytes at `offset` of the buffer into the GL buffer (bound
  // here), and into the CPU copy when one is kept. 0 when the range lies
  // outside the buffer.
  int WriteBlock(int type, uint32_t offset, const void* data, uint32_t size);

  // One vertex and one index block for a grid, with the fallback order of an
  // upload: ask for both; if either fails, call `evict` (which frees the
  // grids the frame does not need) and ask again; while one still fails,
  // grow that buffer (vertex first) and ask again, stopping when a growth is
  // refused. On success both blocks are marked used (index, then vertex) and
  // 1 is returned; otherwise nothing is held and both blocks are empty.
  int AllocateGridBlocks(uint32_t vertexBytes, uint32_t indexBytes, const std::function<void()>& evict,
                         BoDataBlockDesc* vertex, BoDataBlockDesc* index);

  uint32_t GetVboSize() const { return m_size[kBlockVertex]; }
  uint32_t GetIboSize() const { return m_size[kBlockIndex]; }
  uint32_t GetBufferName(int type) const { return Valid(type) ? m_name[type] : 0; }
  // The free blocks of a buffer in list order.
  std::vector<BoDataBlockDesc> FreeBlocks(int type) const;

 private:
  static bool Valid(int type) { return type == kBlockVertex || type == kBlockIndex; }
  using FreeList = std::list<BoDataBlockDesc>;
  struct Free {
    FreeList blocks;
    std::unordered_map<uint32_t, FreeList::iterator> byStart;
    std::unordered_map<uint32_t, FreeList::iterator> byEnd;
  };
  int FirstFit(int type, uint32_t size, BoDataBlockDesc* block, Reference* reference) const;
  void Insert(int type, const BoDataBlockDesc& block);
  void Erase(int type, FreeList::iterator it);
  void Clear(int type);
  uint32_t Target(int type) const;
  void Specify(int type, uint32_t size);
  // The first `size` bytes of the bound buffer `type`, read back through a
  // mapping (empty when the mapping fails).
  std::vector<uint8_t> ReadBack(int type, uint32_t size) const;

  using MapRange = void* (*)(uint32_t target, intptr_t offset, intptr_t length, uint32_t access);
  using Unmap = uint8_t (*)(uint32_t target);

  uint32_t m_size[2] = {kStep, kStep};
  Free m_free[2];
  std::vector<uint8_t> m_shadow[2];
  uint32_t m_name[2] = {0, 0};
  bool m_readBack;
  MapRange m_mapRange = nullptr;
  Unmap m_unmap = nullptr;
};

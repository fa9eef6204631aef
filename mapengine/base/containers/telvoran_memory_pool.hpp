#pragma once
// telvoran::MemoryPool: a bump allocator for the many small records of one
// decoded tile (features, labels, sections, their smart pointer counts and
// small arrays), so that a tile costs a few large heap blocks instead of tens
// of thousands of small ones, and is released in a few frees.
//
// Memory taken from the pool is never given back one block at a time; it all
// goes when the pool goes. The pool is reference counted: its maker holds one
// reference, and every block made for a smart pointer or an array (see
// makeSmartPointerIn and vector::reservePooled) holds one more until that
// pointee or that storage is released. So a pooled record that is shared
// beyond its tile keeps the pool, and its memory, alive.
//
// Threads: blocks are taken (allocate, retainForBlock) by one thread only,
// the one filling the pool, before anything made from it is shared with
// other threads. References may then be dropped on any thread (release is
// atomic).

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace telvoran {

class MemoryPool;

namespace memory_pool_detail {
// The pool reference drops held back on one thread: `pending` of `pool`,
// while `depth` release batches are open.
struct Batch {
  MemoryPool* pool = nullptr;
  std::int64_t pending = 0;
  int depth = 0;
};
constinit inline thread_local Batch t_batch{};
}  // namespace memory_pool_detail

class MemoryPool {
 public:
  // Every block is aligned to this.
  static constexpr std::size_t kAlign = 16;

  // A new pool with one reference, held by the caller. Throws std::bad_alloc
  // when its first chunk cannot be had.
  static MemoryPool* create();

  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // `bytes` of raw storage aligned to kAlign, alive as long as the pool.
  // Throws std::bad_alloc when no chunk can be had. Filling thread only.
  // Always inline, as retainForBlock: a few instructions, made for every
  // record of a tile, that a large caller would otherwise call.
  __attribute__((always_inline)) void* allocate(std::size_t bytes) {
    const std::size_t n = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (n <= static_cast<std::size_t>(m_end - m_next)) {
      void* p = m_next;
      m_next += n;
      return p;
    }
    return allocateSlow(n);
  }

  // One more reference for a block just made from the pool. Filling thread
  // only (a plain read and write of the count: nothing else can reach the
  // pool's blocks yet).
  __attribute__((always_inline)) void retainForBlock() {
    m_refs.store(m_refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // One more reference from any thread that already holds one.
  void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one frees every chunk and the pool. While a
  // ReleaseBatch is open on this thread, drops of one pool in a row are
  // counted and made in one step when the run ends (another pool's drop, or
  // the end of the batch).
  void release() {
    Batch& batch = memory_pool_detail::t_batch;
    if (batch.depth != 0) {
      if (batch.pool == this) {
        ++batch.pending;
      } else {
        switchBatch(batch);
      }
      return;
    }
    drop(1);
  }

  // Gathers the pool reference drops made on this thread during its life,
  // as when a tile of tens of thousands of pooled records is torn down: one
  // atomic step per run of one pool instead of one per record. Drops are only
  // delayed, never lost: a pool is freed at the latest when the outermost
  // batch of its thread ends. Batches nest.
  class ReleaseBatch {
   public:
    ReleaseBatch() { openReleaseBatch(); }
    ReleaseBatch(const ReleaseBatch&) = delete;
    ReleaseBatch& operator=(const ReleaseBatch&) = delete;
    ~ReleaseBatch() { closeReleaseBatch(); }
  };
  // The two ends of a ReleaseBatch, for a scope that is not a block (such as
  // the destruction of an object's members): every open needs its close on
  // the same thread.
  static void openReleaseBatch() { ++memory_pool_detail::t_batch.depth; }
  static void closeReleaseBatch() {
    Batch& batch = memory_pool_detail::t_batch;
    if (--batch.depth == 0) flushBatch(batch);
  }

  std::int64_t references() const { return m_refs.load(std::memory_order_acquire); }
  // Bytes of chunk memory held, for budgets and tests.
  std::size_t chunkBytes() const { return m_chunk_bytes; }

 private:
  struct Chunk {
    Chunk* next;
    std::size_t bytes;
  };
  // Regular chunks are 16 KiB, doubling up to 256 KiB; released ones are kept
  // (up to a bound) for the next pools, so a steady stream of tiles reuses
  // memory that is already mapped instead of faulting in fresh pages.
  static constexpr std::size_t kFirstChunk = 16u << 10;
  static constexpr std::size_t kLargestChunk = 256u << 10;

  using Batch = memory_pool_detail::Batch;

  MemoryPool() = default;
  ~MemoryPool() = default;
  void* allocateSlow(std::size_t n);
  void destroy();
  void drop(std::int64_t n) {
    if (m_refs.fetch_sub(n, std::memory_order_acq_rel) == n) destroy();
  }
  // Makes the held drops, then holds this one.
  void switchBatch(Batch& batch);
  static void flushBatch(Batch& batch);

  char* m_next = nullptr;
  char* m_end = nullptr;
  Chunk* m_chunks = nullptr;
  std::size_t m_next_chunk = kFirstChunk;
  std::size_t m_chunk_bytes = 0;
  std::atomic<std::int64_t> m_refs{1};
};

// Holds one reference to a pool (or none); copies share it.
class MemoryPoolRef {
 public:
  MemoryPoolRef() = default;
  // Adopts the reference the caller holds.
  static MemoryPoolRef adopt(MemoryPool* pool) {
    MemoryPoolRef ref;
    ref.m_pool = pool;
    return ref;
  }
  MemoryPoolRef(const MemoryPoolRef& other) : m_pool(other.m_pool) {
    if (m_pool != nullptr) m_pool->retain();
  }
  MemoryPoolRef& operator=(const MemoryPoolRef& other) {
    if (other.m_pool != nullptr) other.m_pool->retain();
    reset();
    m_pool = other.m_pool;
    return *this;
  }
  ~MemoryPoolRef() { reset(); }

  void reset() {
    if (m_pool != nullptr) m_pool->release();
    m_pool = nullptr;
  }
  MemoryPool* get() const { return m_pool; }
  explicit operator bool() const { return m_pool != nullptr; }

 private:
  MemoryPool* m_pool = nullptr;
};

}  // namespace telvoran

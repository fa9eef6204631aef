#include "mapengine/base/containers/telvoran_memory_pool.hpp"

#include <mutex>
#include <new>

namespace telvoran {
namespace {

// Released chunks, one list per size (16 KiB doubling up to 4 MiB), shared by
// all threads: a pool may be released on another thread than the one that
// filled it. At most kCachedBytes are kept; the rest go back to the heap.
constexpr std::size_t kSizes = 9;
constexpr std::size_t kCachedBytes = 16u << 20;
constexpr std::size_t kLargestCached = (std::size_t{16} << 10) << (kSizes - 1);

// The chunk size for a block of `bytes` that needs a chunk of its own: the
// next cached size, so that large blocks are reused as well.
std::size_t roundToClass(std::size_t bytes) {
  if (bytes > kLargestCached) return bytes;
  std::size_t size = std::size_t{16} << 10;
  while (size < bytes) size *= 2;
  return size;
}

struct FreeChunk {
  FreeChunk* next;
};

struct ChunkCache {
  std::mutex mutex;
  FreeChunk* lists[kSizes] = {};
  std::size_t bytes = 0;
};

ChunkCache& cache() {
  // Never destroyed: pools may be released while the process exits.
  static ChunkCache* const instance = new ChunkCache;
  return *instance;
}

int sizeClass(std::size_t bytes) {
  for (std::size_t i = 0; i < kSizes; ++i) {
    if (bytes == (std::size_t{16} << 10) << i) return static_cast<int>(i);
  }
  return -1;
}

void* takeChunk(std::size_t bytes) {
  const int c = sizeClass(bytes);
  if (c >= 0) {
    ChunkCache& cc = cache();
    const std::lock_guard<std::mutex> lock(cc.mutex);
    if (FreeChunk* chunk = cc.lists[c]) {
      cc.lists[c] = chunk->next;
      cc.bytes -= bytes;
      return chunk;
    }
  }
  return ::operator new(bytes);
}

void giveChunk(void* block, std::size_t bytes) {
  const int c = sizeClass(bytes);
  if (c >= 0) {
    ChunkCache& cc = cache();
    const std::lock_guard<std::mutex> lock(cc.mutex);
    if (cc.bytes + bytes <= kCachedBytes) {
      FreeChunk* chunk = static_cast<FreeChunk*>(block);
      chunk->next = cc.lists[c];
      cc.lists[c] = chunk;
      cc.bytes += bytes;
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace

MemoryPool* MemoryPool::create() { return new MemoryPool(); }

// Chunks start small, so a small tile stays small, and double up to
// kLargestChunk; a request too big for a quarter of the next chunk gets a
// heap block of its own size, and the current chunk keeps its room for the
// blocks that follow.
void* MemoryPool::allocateSlow(std::size_t n) {
  constexpr std::size_t header = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);
  const bool own = n > m_next_chunk / 4;
  const std::size_t bytes = own ? roundToClass(header + n) : m_next_chunk;
  Chunk* chunk = static_cast<Chunk*>(takeChunk(bytes));
  chunk->next = m_chunks;
  chunk->bytes = bytes;
  m_chunks = chunk;
  m_chunk_bytes += bytes;
  char* start = reinterpret_cast<char*>(chunk) + header;
  if (own) return start;
  if (m_next_chunk < kLargestChunk) m_next_chunk *= 2;
  m_next = start + n;
  m_end = reinterpret_cast<char*>(chunk) + bytes;
  return start;
}

void MemoryPool::switchBatch(Batch& batch) {
  flushBatch(batch);
  batch.pool = this;
  batch.pending = 1;
}

void MemoryPool::flushBatch(Batch& batch) {
  MemoryPool* const pool = batch.pool;
  const std::int64_t n = batch.pending;
  batch.pool = nullptr;
  batch.pending = 0;
  if (pool != nullptr && n != 0) pool->drop(n);
}

void MemoryPool::destroy() {
  Chunk* chunk = m_chunks;
  while (chunk != nullptr) {
    Chunk* next = chunk->next;
    giveChunk(chunk, chunk->bytes);
    chunk = next;
  }
  delete this;
}

}  // namespace telvoran

/*
 * Hands out byte ranges of one GL vertex buffer and one GL index buffer, and carries their
 * contents over when a buffer grows. PrepareGenArray has to run first: it makes the buffers, picks
 * how old bytes are saved and fills the free lists. AllocateGridBlocks then searches, evicts,
 * grows and marks ranges used, WriteBlock fills them and ReleaseUsedBlock takes them back. A free
 * block is recorded in a list and in two maps, by start and by end offset, and every change must
 * leave the three in step.
 */
#include "mapengine/render/context/tg_data_buffer_manager.hpp"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>

namespace {

// Whether the current context's extension list names `name` (whole names
// only: one may be the start of another).
bool HasExtension(const char* name) {
  const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (list == nullptr) return false;
  const std::size_t n = std::strlen(name);
  // A rejected match can be skipped whole: extension names hold no spaces, so no listed name can
  // begin inside it.
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + n, name)) {
    if ((at == list || at[-1] == ' ') && (at[n] == ' ' || at[n] == 0)) return true;
  }
  return false;
}

}  // namespace

TgDataBufferManager::TgDataBufferManager(bool readBack) : m_readBack(readBack) {}

TgDataBufferManager::~TgDataBufferManager() {
  for (uint32_t& name : m_name) {
    if (name != 0) glDeleteBuffers(1, &name);
    name = 0;
  }
}

uint32_t TgDataBufferManager::Target(int type) const {
  return type == kBlockVertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
}

// Null data drops the old store and leaves the new bytes undefined, so a caller that needs the
// contents must hold a copy first. The buffer stays bound, which EnlargeGlBuffer relies on for its
// uploads.
void TgDataBufferManager::Specify(int type, uint32_t size) {
  glBindBuffer(Target(type), m_name[type]);
  glBufferData(Target(type), static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_DRAW);
}

void TgDataBufferManager::PrepareGenArray() {
  m_mapRange = nullptr;
  m_unmap = nullptr;
  if (m_readBack && HasExtension("GL_EXT_map_buffer_range") && HasExtension("GL_OES_mapbuffer")) {
    m_mapRange = reinterpret_cast<MapRange>(eglGetProcAddress("glMapBufferRangeEXT"));
    m_unmap = reinterpret_cast<Unmap>(eglGetProcAddress("glUnmapBufferOES"));
    // Both entry points are needed. KeepsCpuCopy looks at m_mapRange alone, so clearing it here
    // switches the manager to the CPU copy.
    if (m_unmap == nullptr) m_mapRange = nullptr;
  }
  for (int type : {kBlockIndex, kBlockVertex}) {
    if (m_name[type] == 0) glGenBuffers(1, &m_name[type]);
    Specify(type, m_size[type]);
    glBindBuffer(Target(type), 0);
    if (KeepsCpuCopy()) {
      m_shadow[type].assign(m_size[type], 0);
    } else {
      std::vector<uint8_t>().swap(m_shadow[type]);
    }
    ResetUsedBlock(type);
  }
}

std::vector<uint8_t> TgDataBufferManager::ReadBack(int type, uint32_t size) const {
  std::vector<uint8_t> bytes;
  const void* mapped = m_mapRange(Target(type), 0, static_cast<intptr_t>(size), GL_MAP_READ_BIT_EXT);
  if (mapped == nullptr) return bytes;
  bytes.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + size);
  m_unmap(Target(type));
  return bytes;
}

void TgDataBufferManager::Insert(int type, const BoDataBlockDesc& block) {
  Free& f = m_free[type];
  // List iterators survive insertions and the removal of other nodes, so both maps can keep them.
  auto it = f.blocks.insert(f.blocks.end(), block);
  f.byStart[block.offset] = it;
  f.byEnd[block.offset + block.size] = it;
}

void TgDataBufferManager::Erase(int type, FreeList::iterator it) {
  Free& f = m_free[type];
  f.byStart.erase(it->offset);
  f.byEnd.erase(it->offset + it->size);
  f.blocks.erase(it);
}

void TgDataBufferManager::Clear(int type) {
  m_free[type].blocks.clear();
  m_free[type].byStart.clear();
  m_free[type].byEnd.clear();
}

std::vector<BoDataBlockDesc> TgDataBufferManager::FreeBlocks(int type) const {
  if (!Valid(type)) return {};
  return {m_free[type].blocks.begin(), m_free[type].blocks.end()};
}

// Reserves nothing: the same request gets the same answer until the list changes. With free blocks
// {0, 100} and {300, 50}, a size of 40 gives {0, 40}, while a size of 120 fails although 150 bytes
// are free in total.
int TgDataBufferManager::FirstFit(int type, uint32_t size, BoDataBlockDesc* block, Reference* reference) const {
  const FreeList& list = m_free[type].blocks;
  if (list.empty()) return 0;
  if (size == 0) {
    if (block != nullptr) *block = {list.front().offset, 0};
    if (reference != nullptr) *reference = nullptr;
    return 1;
  }
  for (const BoDataBlockDesc& b : list) {
    if (b.size >= size) {
      if (block != nullptr) *block = {b.offset, size};
      if (reference != nullptr) *reference = &b;
      return 1;
    }
  }
  return 0;
}

int TgDataBufferManager::GetUnusedVboBlock(uint32_t size, BoDataBlockDesc* block, Reference* reference) const {
  return FirstFit(kBlockVertex, size, block, reference);
}

int TgDataBufferManager::GetUnusedIboBlock(uint32_t size, BoDataBlockDesc* block, Reference* reference) const {
  return FirstFit(kBlockIndex, size, block, reference);
}

void TgDataBufferManager::SetIteratorUsed(Reference reference, uint32_t size, int type) {
  if (!Valid(type) || reference == nullptr || size == 0) return;
  Free& f = m_free[type];
  auto found = f.byStart.find(reference->offset);
  // The address is compared too, so a descriptor that merely has the same offset, such as a copy,
  // is refused.
  if (found == f.byStart.end() || &*found->second != reference) return;
  const FreeList::iterator it = found->second;
  if (size >= it->size) {
    Erase(type, it);
    return;
  }
  // Cutting from the front moves the start but not the end, so byEnd stays right: {0, 100} less 40
  // becomes {40, 60}, still ending at 100.
  f.byStart.erase(it->offset);
  it->offset += size;
  it->size -= size;
  f.byStart[it->offset] = it;
}

// The caller must give back only ranges that are wholly in use, each once. Releasing {100, 50}
// between free {0, 100} and {150, 50} widens the left block to {0, 200} at its old place in the
// list and removes the right one.
void TgDataBufferManager::ReleaseUsedBlock(const BoDataBlockDesc& block, int type) {
  if (!Valid(type) || block.size == 0) return;
  Free& f = m_free[type];
  const uint32_t end = block.offset + block.size;
  const auto left = f.byEnd.find(block.offset);
  const auto right = f.byStart.find(end);
  const bool haveLeft = left != f.byEnd.end(), haveRight = right != f.byStart.end();
  if (haveLeft && haveRight) {
    const FreeList::iterator l = left->second, r = right->second;
    const uint32_t rightSize = r->size;
    Erase(type, r);
    f.byEnd.erase(l->offset + l->size);
    l->size += block.size + rightSize;
    f.byEnd[l->offset + l->size] = l;
  } else if (haveLeft) {
    const FreeList::iterator l = left->second;
    f.byEnd.erase(block.offset);
    l->size += block.size;
    f.byEnd[l->offset + l->size] = l;
  } else if (haveRight) {
    const FreeList::iterator r = right->second;
    f.byStart.erase(end);
    r->offset = block.offset;
    r->size += block.size;
    f.byStart[r->offset] = r;
  } else {
    Insert(type, block);
  }
}

int TgDataBufferManager::EnlargeGlBuffer(int type) {
  if (!Valid(type) || m_size[type] >= kMaxSize || m_name[type] == 0) return 0;
  const uint32_t old = m_size[type];
  const uint32_t grown = old + kStep;
  // Older errors are drained so that the check after Specify does not mistake them for a refused
  // growth.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindBuffer(Target(type), m_name[type]);
  // The old bytes: the CPU copy, or read back into a copy held only until
  // they are in the grown buffer.
  std::vector<uint8_t> readBack;
  if (!KeepsCpuCopy()) {
    readBack = ReadBack(type, old);
    if (readBack.size() != old) return 0;  // could not be read: nothing changed
  }
  const uint8_t* const bytes = KeepsCpuCopy() ? m_shadow[type].data() : readBack.data();
  Specify(type, grown);
  if (glGetError() != GL_NO_ERROR) {
    // Refused: put the old store back from the copy.
    Specify(type, old);
    glBufferSubData(Target(type), 0, static_cast<GLsizeiptr>(old), bytes);
    return 0;
  }
  glBufferSubData(Target(type), 0, static_cast<GLsizeiptr>(old), bytes);
  // Resized only after the upload, because resizing may move the storage that `bytes` points to.
  if (KeepsCpuCopy()) m_shadow[type].resize(grown, 0);
  m_size[type] = grown;
  // A free block that ends at the old size merges with the new range, so repeated growth can serve
  // a request larger than kStep.
  ReleaseUsedBlock({old, kStep}, type);
  return 1;
}

void TgDataBufferManager::ResetUsedBlock(int type) {
  if (!Valid(type)) return;
  Clear(type);
  // Blocks still held by callers are forgotten, so they must not be released afterwards.
  Insert(type, {0, m_size[type]});
}

void TgDataBufferManager::ResetUsedBlocks() {
  ResetUsedBlock(kBlockVertex);
  ResetUsedBlock(kBlockIndex);
}

void TgDataBufferManager::ClearValidBlocks() {
  Clear(kBlockVertex);
  Clear(kBlockIndex);
}

int TgDataBufferManager::WriteBlock(int type, uint32_t offset, const void* data, uint32_t size) {
  if (!Valid(type) || data == nullptr || m_name[type] == 0) return 0;
  // Subtracting avoids the wrap of offset + size: 4096 + 4294967295 would come out as 4095 and
  // pass.
  if (offset > m_size[type] || size > m_size[type] - offset) return 0;
  if (size == 0) return 1;
  if (KeepsCpuCopy()) std::memcpy(m_shadow[type].data() + offset, data, size);
  glBindBuffer(Target(type), m_name[type]);
  glBufferSubData(Target(type), static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
  return 1;
}

int TgDataBufferManager::AllocateGridBlocks(uint32_t vertexBytes, uint32_t indexBytes,
                                            const std::function<void()>& evict, BoDataBlockDesc* vertex,
                                            BoDataBlockDesc* index) {
  BoDataBlockDesc v, i;
  Reference vr = nullptr, ir = nullptr;
  bool haveV = GetUnusedVboBlock(vertexBytes, &v, &vr) != 0;
  bool haveI = GetUnusedIboBlock(indexBytes, &i, &ir) != 0;
  if ((!haveV || !haveI) && evict) {
    evict();
    haveV = GetUnusedVboBlock(vertexBytes, &v, &vr) != 0;
    haveI = GetUnusedIboBlock(indexBytes, &i, &ir) != 0;
  }
  // With a full 2 MiB buffer, a 5 MiB request takes three growths, whose ranges merge into one
  // free block of 6 MiB.
  while (!haveV) {
    if (EnlargeGlBuffer(kBlockVertex) == 0) break;
    haveV = GetUnusedVboBlock(vertexBytes, &v, &vr) != 0;
  }
  while (haveV && !haveI) {
    if (EnlargeGlBuffer(kBlockIndex) == 0) break;
    haveI = GetUnusedIboBlock(indexBytes, &i, &ir) != 0;
  }
  // Nothing has been marked used yet, so failure needs no rollback; a buffer that grew keeps its
  // new size.
  if (!haveV || !haveI) {
    if (vertex != nullptr) *vertex = {};
    if (index != nullptr) *index = {};
    return 0;
  }
  // Growth merges free blocks: look the references up again.
  GetUnusedIboBlock(indexBytes, &i, &ir);
  SetIteratorUsed(ir, indexBytes, kBlockIndex);
  GetUnusedVboBlock(vertexBytes, &v, &vr);
  SetIteratorUsed(vr, vertexBytes, kBlockVertex);
  if (vertex != nullptr) *vertex = v;
  if (index != nullptr) *index = i;
  return 1;
}

#include "mapengine/render/context/tg_data_buffer_manager.hpp"

#include <GLES/gl.h>

#include <cstring>

TgDataBufferManager::TgDataBufferManager() {
  m_free[0].reserve(32);
  m_free[1].reserve(32);
}

TgDataBufferManager::~TgDataBufferManager() {
  for (uint32_t& name : m_name) {
    if (name != 0) glDeleteBuffers(1, &name);
    name = 0;
  }
}

uint32_t TgDataBufferManager::Target(int type) const {
  return type == kBlockVertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
}

void TgDataBufferManager::Specify(int type, uint32_t size) {
  glBindBuffer(Target(type), m_name[type]);
  glBufferData(Target(type), static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_DRAW);
}

void TgDataBufferManager::PrepareGenArray() {
  for (int type : {kBlockIndex, kBlockVertex}) {
    if (m_name[type] == 0) glGenBuffers(1, &m_name[type]);
    Specify(type, m_size[type]);
    glBindBuffer(Target(type), 0);
    m_shadow[type].assign(m_size[type], 0);
    m_free[type].clear();
    m_free[type].push_back({0, m_size[type]});
  }
}

int TgDataBufferManager::FirstFit(int type, uint32_t size, BoDataBlockDesc* block, int* reference) const {
  const std::vector<BoDataBlockDesc>& list = m_free[type];
  if (list.empty()) return 0;
  if (size == 0) {
    if (block != nullptr) *block = {list.front().offset, 0};
    if (reference != nullptr) *reference = -1;
    return 1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].size >= size) {
      if (block != nullptr) *block = {list[i].offset, size};
      if (reference != nullptr) *reference = static_cast<int>(i);
      return 1;
    }
  }
  return 0;
}

int TgDataBufferManager::GetUnusedVboBlock(uint32_t size, BoDataBlockDesc* block, int* reference) const {
  return FirstFit(kBlockVertex, size, block, reference);
}

int TgDataBufferManager::GetUnusedIboBlock(uint32_t size, BoDataBlockDesc* block, int* reference) const {
  return FirstFit(kBlockIndex, size, block, reference);
}

void TgDataBufferManager::SetIteratorUsed(int reference, uint32_t size, int type) {
  if (!Valid(type)) return;
  std::vector<BoDataBlockDesc>& list = m_free[type];
  if (reference < 0 || static_cast<size_t>(reference) >= list.size()) return;
  BoDataBlockDesc& b = list[static_cast<size_t>(reference)];
  if (size >= b.size) {
    list.erase(list.begin() + reference);
  } else {
    b.size -= size;
    b.offset += size;
  }
}

void TgDataBufferManager::ReleaseUsedBlock(const BoDataBlockDesc& block, int type) {
  if (!Valid(type) || block.size == 0) return;
  std::vector<BoDataBlockDesc>& list = m_free[type];
  if (list.empty()) {
    list.push_back(block);
    return;
  }
  const uint32_t end = block.offset + block.size;
  int left = -1, right = -1;
  for (size_t i = 0; i < list.size() && (left < 0 || right < 0); ++i) {
    if (list[i].offset + list[i].size == block.offset) left = static_cast<int>(i);
    if (list[i].offset == end) right = static_cast<int>(i);
  }
  if (left >= 0 && right >= 0) {
    list[static_cast<size_t>(left)].size += block.size + list[static_cast<size_t>(right)].size;
    list.erase(list.begin() + right);
  } else if (left >= 0) {
    list[static_cast<size_t>(left)].size += block.size;
  } else if (right >= 0) {
    list[static_cast<size_t>(right)].offset = block.offset;
    list[static_cast<size_t>(right)].size += block.size;
  } else {
    list.push_back(block);
  }
}

int TgDataBufferManager::EnlargeGlBuffer(int type) {
  if (!Valid(type) || m_size[type] >= kMaxSize || m_name[type] == 0) return 0;
  const uint32_t old = m_size[type];
  const uint32_t grown = old + kStep;
  while (glGetError() != GL_NO_ERROR) {
  }
  Specify(type, grown);
  if (glGetError() != GL_NO_ERROR) {
    // Refused: put the old store back from the copy.
    Specify(type, old);
    glBufferSubData(Target(type), 0, static_cast<GLsizeiptr>(old), m_shadow[type].data());
    return 0;
  }
  glBufferSubData(Target(type), 0, static_cast<GLsizeiptr>(old), m_shadow[type].data());
  m_shadow[type].resize(grown, 0);
  m_size[type] = grown;
  ReleaseUsedBlock({old, kStep}, type);
  return 1;
}

void TgDataBufferManager::ResetUsedBlock(int type) {
  if (!Valid(type)) return;
  m_free[type].clear();
  m_free[type].push_back({0, m_size[type]});
}

int TgDataBufferManager::WriteBlock(int type, uint32_t offset, const void* data, uint32_t size) {
  if (!Valid(type) || data == nullptr || m_name[type] == 0) return 0;
  if (offset > m_size[type] || size > m_size[type] - offset) return 0;
  if (size == 0) return 1;
  std::memcpy(m_shadow[type].data() + offset, data, size);
  glBindBuffer(Target(type), m_name[type]);
  glBufferSubData(Target(type), static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
  return 1;
}

int TgDataBufferManager::AllocateGridBlocks(uint32_t vertexBytes, uint32_t indexBytes,
                                            const std::function<void()>& evict, BoDataBlockDesc* vertex,
                                            BoDataBlockDesc* index) {
  BoDataBlockDesc v, i;
  int vr = -1, ir = -1;
  bool haveV = GetUnusedVboBlock(vertexBytes, &v, &vr) != 0;
  bool haveI = GetUnusedIboBlock(indexBytes, &i, &ir) != 0;
  if ((!haveV || !haveI) && evict) {
    evict();
    haveV = GetUnusedVboBlock(vertexBytes, &v, &vr) != 0;
    haveI = GetUnusedIboBlock(indexBytes, &i, &ir) != 0;
  }
  while (!haveV) {
    if (EnlargeGlBuffer(kBlockVertex) == 0) break;
    haveV = GetUnusedVboBlock(vertexBytes, &v, &vr) != 0;
  }
  while (haveV && !haveI) {
    if (EnlargeGlBuffer(kBlockIndex) == 0) break;
    haveI = GetUnusedIboBlock(indexBytes, &i, &ir) != 0;
  }
  if (!haveV || !haveI) {
    if (vertex != nullptr) *vertex = {};
    if (index != nullptr) *index = {};
    return 0;
  }
  // Growth may have moved free-list entries: look the references up again.
  GetUnusedIboBlock(indexBytes, &i, &ir);
  SetIteratorUsed(ir, indexBytes, kBlockIndex);
  GetUnusedVboBlock(vertexBytes, &v, &vr);
  SetIteratorUsed(vr, vertexBytes, kBlockVertex);
  if (vertex != nullptr) *vertex = v;
  if (index != nullptr) *index = i;
  return 1;
}

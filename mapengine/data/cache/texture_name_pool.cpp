/*
 * Keeps GL texture names in two parallel arrays, where name 0 marks an empty slot. Taking a name
 * does not reserve it: until SetUsed marks it, the next TakeUnused gives the same one. Releasing a
 * name deletes the texture and empties the slot, which is refilled by Prepare or on demand.
 */
#include "mapengine/data/cache/texture_name_pool.hpp"

#include <algorithm>

#include <GLES/gl.h>

TextureNamePool::TextureNamePool(int32_t slots)
    : m_names(static_cast<size_t>(slots > 0 ? slots : 0), 0), m_used(m_names.size(), 0) {}

TextureNamePool::~TextureNamePool() { Clear(); }

void TextureNamePool::Prepare() {
  std::vector<size_t> empty;
  for (size_t i = 0; i < m_names.size(); ++i) {
    if (m_names[i] == 0) empty.push_back(i);
  }
  if (empty.empty()) return;
  std::vector<GLuint> made(empty.size(), 0);
  glGenTextures(static_cast<GLsizei>(made.size()), made.data());
  // With slots 1 and 3 empty, made[0] goes to slot 1 and made[1] to slot 3; a name left at 0 keeps
  // its slot empty for a later try.
  for (size_t k = 0; k < empty.size(); ++k) m_names[empty[k]] = made[k];
}

bool TextureNamePool::TakeUnused(uint32_t* name) {
  for (size_t i = 0; i < m_names.size(); ++i) {
    if (m_used[i] != 0) continue;
    if (m_names[i] == 0) {
      GLuint n = 0;
      glGenTextures(1, &n);
      if (n == 0) return false;
      m_names[i] = n;
    }
    if (name != nullptr) *name = m_names[i];
    return true;
  }
  return false;
}

bool TextureNamePool::SetUsed(uint32_t name, bool used) {
  // Zero would otherwise match the first empty slot.
  if (name == 0) return false;
  for (size_t i = 0; i < m_names.size(); ++i) {
    if (m_names[i] != name) continue;
    m_used[i] = used ? 1 : 0;
    if (!used) {
      GLuint n = name;
      glDeleteTextures(1, &n);
      m_names[i] = 0;
    }
    return true;
  }
  return false;
}

void TextureNamePool::Clear() {
  std::vector<GLuint> live;
  for (uint32_t n : m_names) {
    if (n != 0) live.push_back(n);
  }
  if (!live.empty()) glDeleteTextures(static_cast<GLsizei>(live.size()), live.data());
  std::fill(m_names.begin(), m_names.end(), 0);
  std::fill(m_used.begin(), m_used.end(), 0);
}

int32_t TextureNamePool::UsedCount() const {
  int32_t n = 0;
  for (uint8_t u : m_used) n += u;
  return n;
}

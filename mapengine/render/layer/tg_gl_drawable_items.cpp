#include "mapengine/render/layer/tg_gl_drawable_items.hpp"

#include <GLES/gl.h>

#include <cstring>

#include "mapengine/render/context/tg_data_buffer_manager.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"

void TgGLGeometry::AddBatch(const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) {
  if (vertexCount == 0 || indexCount == 0) return;
  Batch b;
  b.vertexByte = VertexBytes();
  b.firstIndex = IndexCount();
  b.indexCount = indexCount;
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  m_vertices.insert(m_vertices.end(), bytes, bytes + static_cast<size_t>(vertexCount) * m_stride);
  m_indices.insert(m_indices.end(), indices, indices + indexCount);
  m_batches.push_back(b);
}

uint32_t TgGLGeometry::AddVertices(const void* vertices, uint32_t vertexCount) {
  const uint32_t at = VertexBytes();
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  m_vertices.insert(m_vertices.end(), bytes, bytes + static_cast<size_t>(vertexCount) * m_stride);
  return at;
}

void TgGLGeometry::AddIndexBatch(const uint16_t* indices, uint32_t indexCount, uint32_t vertexByte) {
  Batch b;
  b.vertexByte = vertexByte;
  b.firstIndex = IndexCount();
  b.indexCount = indexCount;
  m_indices.insert(m_indices.end(), indices, indices + indexCount);
  m_batches.push_back(b);
}

void TgGLGeometry::OpenBatch() {
  m_openVertexByte = VertexBytes();
  m_openFirstIndex = IndexCount();
}

void TgGLGeometry::AppendToBatch(const void* vertices, uint32_t vertexCount, const uint16_t* indices,
                                 uint32_t indexCount) {
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  m_vertices.insert(m_vertices.end(), bytes, bytes + static_cast<size_t>(vertexCount) * m_stride);
  m_indices.insert(m_indices.end(), indices, indices + indexCount);
}

void TgGLGeometry::CloseBatch() {
  if (VertexBytes() == m_openVertexByte || IndexCount() == m_openFirstIndex) {
    m_vertices.resize(m_openVertexByte);
    m_indices.resize(m_openFirstIndex);
  } else {
    Batch b;
    b.vertexByte = m_openVertexByte;
    b.firstIndex = m_openFirstIndex;
    b.indexCount = IndexCount() - m_openFirstIndex;
    m_batches.push_back(b);
  }
  OpenBatch();
}

void TgGLGeometry::Reserve(size_t vertexCount, size_t indexCount) {
  m_vertices.reserve(m_vertices.size() + vertexCount * m_stride);
  m_indices.reserve(m_indices.size() + indexCount);
}

void TgGLGeometry::Clear() {
  m_vertices.clear();
  m_indices.clear();
  m_batches.clear();
  m_openVertexByte = m_openFirstIndex = 0;
  m_uploaded = false;
}

bool TgGLGeometry::Upload(TgRenderContext* context, TgGrid* grid) {
  if (grid == nullptr || context == nullptr) return false;
  if (Empty()) {
    std::vector<uint8_t>().swap(m_vertices);
    m_uploaded = true;
    return true;
  }
  uint32_t v = 0, i = 0;
  if (!grid->WriteGLData(context, kBlockVertex, m_vertices.data(), VertexBytes(), &v)) return false;
  if (!grid->WriteGLData(context, kBlockIndex, m_indices.data(), IndexBytes(), &i)) return false;
  m_vertexOffset = v;
  m_indexOffset = i;
  m_uploaded = true;
  // The shared buffers hold the geometry now; the batches stay.
  std::vector<uint8_t>().swap(m_vertices);
  std::vector<uint16_t>().swap(m_indices);
  return true;
}

namespace {

// Draws from client memory need no buffer bound: unbinds the shared buffers
// for the scope and binds them again after.
class ClientMemory {
 public:
  explicit ClientMemory(bool active) : m_active(active) {
    if (!m_active) return;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_array);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &m_element);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  ~ClientMemory() {
    if (!m_active) return;
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(m_array));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(m_element));
  }

 private:
  bool m_active;
  GLint m_array = 0, m_element = 0;
};

// The vertex array on, the texture coordinate array on or off: through the
// drawing state when given.
void SwitchClientArrays(TgDrawingState* state, bool texCoords) {
  if (state != nullptr) {
    state->ClientArrays(texCoords);
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  if (texCoords) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  } else {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

}  // namespace

void TgGLGeometry::DrawBatch(size_t i, uint32_t mode, int positions, TgDrawingState* state) const {
  if (i >= m_batches.size() || m_batches[i].indexCount == 0) return;
  const ClientMemory memory(!m_uploaded);
  const Batch& b = m_batches[i];
  SwitchClientArrays(state, false);
  const uintptr_t vbase = m_uploaded ? m_vertexOffset + b.vertexByte
                                     : reinterpret_cast<uintptr_t>(m_vertices.data()) + b.vertexByte;
  const uintptr_t ibase = m_uploaded ? m_indexOffset + 2u * b.firstIndex
                                     : reinterpret_cast<uintptr_t>(m_indices.data() + b.firstIndex);
  glVertexPointer(positions, GL_FLOAT, static_cast<GLsizei>(m_stride), reinterpret_cast<const void*>(vbase));
  glDrawElements(mode, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(ibase));
}

void TgGLGeometry::Draw(uint32_t mode, int positions, int texCoordOffset, TgDrawingState* state) const {
  if (m_batches.empty()) return;
  const ClientMemory memory(!m_uploaded);
  SwitchClientArrays(state, texCoordOffset >= 0);
  const auto stride = static_cast<GLsizei>(m_stride);
  for (const Batch& b : m_batches) {
    const uintptr_t vbase = m_uploaded ? m_vertexOffset + b.vertexByte
                                       : reinterpret_cast<uintptr_t>(m_vertices.data()) + b.vertexByte;
    const uintptr_t ibase = m_uploaded ? m_indexOffset + 2u * b.firstIndex
                                       : reinterpret_cast<uintptr_t>(m_indices.data() + b.firstIndex);
    glVertexPointer(positions, GL_FLOAT, stride, reinterpret_cast<const void*>(vbase));
    if (texCoordOffset >= 0) glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(vbase + texCoordOffset));
    glDrawElements(mode, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(ibase));
  }
}

void TgSetColor(const float rgba[4]) { glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]); }

void TgSetColor(TgRenderContext* context, const float rgba[4]) {
  if (context == nullptr) {
    TgSetColor(rgba);
  } else {
    context->GetDrawingState().SetColor(rgba);
  }
}

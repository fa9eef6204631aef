/*
 * Collects batches of geometry in one vertex list and one index list, moves them into the shared
 * GL buffers and draws them batch by batch, from client memory until the upload. A batch's indices
 * count from its own first vertex, and the vertex pointer is moved there for its draw. Under the
 * view's cull rectangle a batch is thinned in one of two ways: pieces given by the caller are
 * copied into a cached index list, while chunks made when a batch is closed are drawn in place as
 * runs of its indices. A batch grown in steps goes through OpenBatch, AppendToBatch and
 * CloseBatch, in that order.
 */
#include "mapengine/render/layer/tg_gl_drawable_items.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cstring>

#include "mapengine/render/context/tg_data_buffer_manager.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"

// Adds a closed batch without pieces or chunks, so it is drawn whole or not at all. With a stride
// of 24, a second batch after one of 100 vertices and 300 indices gets vertexByte 2400 and
// firstIndex 300; its own indices start at 0 again, which keeps them within 16 bits however long
// the lists grow.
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

// Returns the byte at which the vertices start, to be handed to AddIndexBatch as vertexByte.
// Several index batches can so share one set of vertices.
uint32_t TgGLGeometry::AddVertices(const void* vertices, uint32_t vertexCount) {
  const uint32_t at = VertexBytes();
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  m_vertices.insert(m_vertices.end(), bytes, bytes + static_cast<size_t>(vertexCount) * m_stride);
  return at;
}

// The pieces count their indices from the start of `indices` and are shifted here to the whole
// index list. Together they should cover the batch: once it has pieces, a draw under a cull
// rectangle takes indices from them alone, and an index in no piece is left out.
void TgGLGeometry::AddIndexBatch(const uint16_t* indices, uint32_t indexCount, uint32_t vertexByte,
                                 const std::vector<Piece>* pieces) {
  Batch b;
  b.vertexByte = vertexByte;
  b.firstIndex = IndexCount();
  b.indexCount = indexCount;
  b.firstPiece = static_cast<uint32_t>(m_pieces.size());
  if (pieces != nullptr) {
    for (Piece p : *pieces) {
      // Summed in 64 bits so that a large firstIndex cannot wrap round and pass the test. A piece
      // reaching past the batch is dropped, as it would take in indices of another batch.
      if (uint64_t{p.firstIndex} + p.indexCount > indexCount) continue;
      p.firstIndex += b.firstIndex;
      m_pieces.push_back(p);
    }
  }
  b.pieceCount = static_cast<uint32_t>(m_pieces.size()) - b.firstPiece;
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

// Ends the open batch as its own part and adds one further batch for each non-empty list in
// `more`, all over the same vertices. List k becomes part k + 1, so an empty first list still
// leaves the second as part 2. If the open batch has no vertices or no indices, both lists are cut
// back to where it began and `more` is dropped too.
void TgGLGeometry::CloseBatch(const std::vector<uint16_t>* const* more, size_t moreCount) {
  if (VertexBytes() == m_openVertexByte || IndexCount() == m_openFirstIndex) {
    m_vertices.resize(m_openVertexByte);
    m_indices.resize(m_openFirstIndex);
  } else {
    Batch b;
    b.vertexByte = m_openVertexByte;
    b.firstIndex = m_openFirstIndex;
    b.indexCount = IndexCount() - m_openFirstIndex;
    m_batches.push_back(b);
    // Chunks are made while the vertices are still in client memory, since their boxes are read
    // from there and an upload frees them.
    MakeChunks(m_batches.size() - 1);
    for (size_t k = 0; k < moreCount; ++k) {
      const std::vector<uint16_t>& list = *more[k];
      if (list.empty()) continue;
      b.firstIndex = IndexCount();
      b.indexCount = static_cast<uint32_t>(list.size());
      b.part = static_cast<uint32_t>(k + 1);
      m_indices.insert(m_indices.end(), list.begin(), list.end());
      m_batches.push_back(b);
      MakeChunks(m_batches.size() - 1);
    }
  }
  // The next batch starts where this one ended, so a caller can go on appending without calling
  // OpenBatch again.
  OpenBatch();
}

namespace {

// A box that grows to hold the points added to it; empty until the first.
struct GrowingBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  void Add(float x, float y) {
    x0 = any ? std::min(x0, x) : x, x1 = any ? std::max(x1, x) : x;
    y0 = any ? std::min(y0, y) : y, y1 = any ? std::max(y1, y) : y;
    any = true;
  }
  void Add(const GrowingBox& b) {
    if (!b.any) return;
    Add(b.x0, b.y0);
    Add(b.x1, b.y1);
  }
  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
};

}  // namespace

// Splits batch i into consecutive runs of whole triangles, each with the box of its vertices,
// taking the first two floats of a vertex as x and y. A batch that gets no chunks here is later
// drawn whole. With 64 triangles a chunk and 391 indices, where no box grows past the limit, the
// chunks hold 192, 192 and 7 indices, the last including the one left over.
void TgGLGeometry::MakeChunks(size_t i) {
  Batch& b = m_batches[i];
  b.firstChunk = static_cast<uint32_t>(m_chunks.size());
  b.chunkCount = 0;
  if (m_chunkTriangles == 0 || m_stride < 8 || b.indexCount < 3) return;
  // Counts from the batch's first vertex to the end of the list; the min keeps the unsigned
  // subtraction from wrapping when vertexByte lies past the end.
  const size_t vertexCount = (m_vertices.size() - std::min<size_t>(b.vertexByte, m_vertices.size())) / m_stride;
  auto add = [&](uint16_t v, GrowingBox* box) {
    if (v >= vertexCount) return;  // not drawn by GL either
    float xy[2];
    std::memcpy(xy, m_vertices.data() + b.vertexByte + size_t{v} * m_stride, sizeof xy);
    box->Add(xy[0], xy[1]);
  };
  const uint32_t end = b.firstIndex + b.indexCount - b.indexCount % 3;  // whole triangles
  // A chunk ends after that many triangles, or before a triangle that would
  // make it wider or higher than an eighth of the batch (where the band
  // jumps from one road to another far off).
  GrowingBox whole;
  for (uint32_t k = b.firstIndex; k < end; ++k) add(m_indices[k], &whole);
  // A batch 800 wide and 200 high gives a limit of 100 for both sides of a chunk's box.
  const float limit = std::max(whole.Width(), whole.Height()) / 8;
  auto close = [&](uint32_t first, uint32_t last, const GrowingBox& box) {
    Piece c;
    c.firstIndex = first;
    c.indexCount = last - first;
    c.x0 = box.x0, c.y0 = box.y0, c.x1 = box.x1, c.y1 = box.y1;
    m_chunks.push_back(c);
  };
  GrowingBox chunk;
  uint32_t first = b.firstIndex;
  uint32_t triangles = 0;
  for (uint32_t k = b.firstIndex; k < end; k += 3) {
    GrowingBox triangle;
    for (uint32_t j = k; j < k + 3; ++j) add(m_indices[j], &triangle);
    GrowingBox grown = chunk;
    grown.Add(triangle);
    // A chunk holds at least one triangle before it may be closed, so a single triangle larger
    // than the limit gets a chunk of its own and the loop still moves on.
    if (triangles > 0 && (triangles >= m_chunkTriangles ||
                          (chunk.any && triangle.any && (grown.Width() > limit || grown.Height() > limit)))) {
      close(first, k, chunk);
      first = k;
      triangles = 0;
      chunk = GrowingBox();
      // The triangle that did not fit opens the new chunk, so the box starts again from it alone.
      grown = triangle;
    }
    chunk = grown;
    ++triangles;
  }
  // Indices past the last whole triangle draw nothing: the last chunk takes
  // them, so the chunks cover the batch.
  if (b.firstIndex + b.indexCount > first) close(first, b.firstIndex + b.indexCount, chunk);
  b.chunkCount = static_cast<uint32_t>(m_chunks.size()) - b.firstChunk;
}

// Fills `runs` with the (first index, count) ranges to draw for batch i. No rectangle or no chunks
// gives the whole batch; an empty result means that nothing of it meets the rectangle.
void TgGLGeometry::ChunkRuns(size_t i, const float* rect, std::vector<std::pair<uint32_t, uint32_t>>* runs) const {
  runs->clear();
  if (i >= m_batches.size()) return;
  const Batch& b = m_batches[i];
  if (b.indexCount == 0) return;
  if (rect == nullptr || b.chunkCount == 0 || size_t{b.firstChunk} + b.chunkCount > m_chunks.size()) {
    runs->emplace_back(b.firstIndex, b.indexCount);
    return;
  }
  for (uint32_t k = b.firstChunk; k < b.firstChunk + b.chunkCount; ++k) {
    const Piece& c = m_chunks[k];
    // A box that only touches the rectangle's edge is kept.
    if (c.x1 < rect[0] || c.x0 > rect[2] || c.y1 < rect[1] || c.y0 > rect[3]) continue;
    // Neighbouring visible chunks are joined to save draw calls: (0, 192) and (192, 192) become
    // the one run (0, 384).
    if (!runs->empty() && runs->back().first + runs->back().second == c.firstIndex) {
      runs->back().second += c.indexCount;
    } else {
      runs->emplace_back(c.firstIndex, c.indexCount);
    }
  }
}

void TgGLGeometry::Reserve(size_t vertexCount, size_t indexCount) {
  m_vertices.reserve(m_vertices.size() + vertexCount * m_stride);
  m_indices.reserve(m_indices.size() + indexCount);
}

void TgGLGeometry::Clear() {
  m_vertices.clear();
  m_indices.clear();
  m_batches.clear();
  m_pieces.clear();
  m_chunks.clear();
  m_keptIndices.clear();
  // The culled lists are remembered by rectangle alone, so new geometry under an unchanged view
  // would otherwise be drawn with the old indices.
  m_culledValid = false;
  m_openVertexByte = m_openFirstIndex = 0;
  m_uploaded = false;
}

// Writes both lists into the grid's blocks and frees the client copies. The offsets and the
// uploaded flag are set only after both writes succeed; if one fails the lists stay, and a
// geometry not yet uploaded goes on drawing from client memory.
bool TgGLGeometry::Upload(TgRenderContext* context, TgGrid* grid) {
  if (grid == nullptr || context == nullptr) return false;
  if (Empty()) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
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
  // The shared buffers hold the geometry now; the batches stay, and with
  // pieces the indices, to draw pieces alone.
  std::vector<uint8_t>().swap(m_vertices);
  // Pieces are drawn by copying their indices into a new list, so those must stay readable here.
  // Chunks need only offsets into the index buffer.
  if (!m_pieces.empty()) {
    m_keptIndices.swap(m_indices);
    m_keptIndices.shrink_to_fit();
  }
  std::vector<uint16_t>().swap(m_indices);
  m_culledValid = false;
  return true;
}

namespace {

// Draws from client memory need no buffer bound: unbinds the shared buffers
// for the scope and binds them again after.
class ClientMemory {
 public:
  // While a buffer is bound, GL takes the pointer arguments as offsets into it, so addresses in
  // client memory work only with both bindings at 0. The old bindings are read back first, for the
  // destructor to restore.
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

// Has three outcomes: null with the batch's full count means draw it unculled, a list with its
// count means draw that list, and a count of 0 means draw nothing. The list points into m_culled
// and holds until that is rebuilt. Though const, the method fills this cache, so one geometry must
// not be drawn from two threads at once.
const uint16_t* TgGLGeometry::CulledIndices(size_t i, const TgDrawingState* state, uint32_t* count) const {
  const Batch& b = m_batches[i];
  *count = b.indexCount;
  const float* rect = state != nullptr ? state->CullRect() : nullptr;
  const std::vector<uint16_t>& indices = m_uploaded ? m_keptIndices : m_indices;
  if (rect == nullptr || b.pieceCount == 0 || indices.size() < size_t{b.firstIndex} + b.indexCount) return nullptr;
  // A new rectangle rebuilds the lists of all batches at once; the other batches drawn under the
  // same rectangle then find theirs ready.
  if (!m_culledValid || std::memcmp(m_culledFor, rect, sizeof(m_culledFor)) != 0) {
    // One list per batch: its pieces that reach the rectangle, in order.
    m_culled.clear();
    m_culledStart.assign(m_batches.size() + 1, 0);
    for (size_t k = 0; k < m_batches.size(); ++k) {
      m_culledStart[k] = static_cast<uint32_t>(m_culled.size());
      const Batch& kb = m_batches[k];
      for (uint32_t p = kb.firstPiece; p < kb.firstPiece + kb.pieceCount && p < m_pieces.size(); ++p) {
        const Piece& piece = m_pieces[p];
        if (piece.x1 < rect[0] || piece.x0 > rect[2] || piece.y1 < rect[1] || piece.y0 > rect[3]) continue;
        if (size_t{piece.firstIndex} + piece.indexCount > indices.size()) continue;
        m_culled.insert(m_culled.end(), indices.begin() + piece.firstIndex,
                        indices.begin() + piece.firstIndex + piece.indexCount);
      }
    }
    // The extra last entry closes the final batch, so the list of batch i runs from
    // m_culledStart[i] to m_culledStart[i + 1].
    m_culledStart[m_batches.size()] = static_cast<uint32_t>(m_culled.size());
    std::memcpy(m_culledFor, rect, sizeof(m_culledFor));
    m_culledValid = true;
  }
  const uint32_t n = m_culledStart[i + 1] - m_culledStart[i];
  // Three pieces of 99 indices with two in view give 198 of 297 and a list; with all three in view
  // the batch's own indices serve and the copy is not needed.
  if (n == b.indexCount) return nullptr;  // every piece reaches the view
  *count = n;
  return n > 0 ? m_culled.data() + m_culledStart[i] : nullptr;
}

// `b` must be an element of m_batches, not a copy, because its number is found from its address. A
// negative texCoordOffset leaves the texture coordinate pointer alone.
void TgGLGeometry::DrawIndices(const Batch& b, uint32_t mode, int positions, int texCoordOffset, const uint16_t* culled,
                               uint32_t count, const TgDrawingState* state) const {
  // Without a culled list: the whole batch, or the runs of its chunks that
  // meet the rectangle, straight from its indices.
  const std::pair<uint32_t, uint32_t> whole(b.firstIndex, count);
  const bool chunked = culled == nullptr && b.chunkCount > 0 && state != nullptr && state->CullRect() != nullptr;
  if (chunked) {
    ChunkRuns(static_cast<size_t>(&b - m_batches.data()), state->CullRect(), &m_runs);
    if (m_runs.empty()) return;
  }
  // Either an offset into the bound vertex buffer or an address in client memory; the same sums
  // then serve for both.
  const uintptr_t vbase = m_uploaded ? m_vertexOffset + b.vertexByte
                                     : reinterpret_cast<uintptr_t>(m_vertices.data()) + b.vertexByte;
  const auto stride = static_cast<GLsizei>(m_stride);
  glVertexPointer(positions, GL_FLOAT, stride, reinterpret_cast<const void*>(vbase));
  if (texCoordOffset >= 0) glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(vbase + texCoordOffset));
  if (culled == nullptr) {
    const std::pair<uint32_t, uint32_t>* runs = chunked ? m_runs.data() : &whole;
    const size_t runCount = chunked ? m_runs.size() : 1;
    for (size_t r = 0; r < runCount; ++r) {
      const auto [first, n] = runs[r];
      // An index takes two bytes, so the run's first index is doubled for the buffer offset; the
      // client pointer scales by itself.
      const uintptr_t ibase = m_uploaded ? m_indexOffset + 2u * first
                                         : reinterpret_cast<uintptr_t>(m_indices.data() + first);
      glDrawElements(mode, static_cast<GLsizei>(n), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(ibase));
    }
    return;
  }
  // The culled list is in memory: no element buffer for this draw.
  GLint element = 0;
  // Only the element buffer is unbound, as the vertices still come from the shared buffer. A
  // geometry not uploaded has had both unbound by the caller's ClientMemory.
  if (m_uploaded) {
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    if (element != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  glDrawElements(mode, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, culled);
  if (element != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(element));
}

// Draws one batch without texture coordinates and whatever its part.
void TgGLGeometry::DrawBatch(size_t i, uint32_t mode, int positions, TgDrawingState* state) const {
  if (i >= m_batches.size() || m_batches[i].indexCount == 0) return;
  uint32_t count = 0;
  const uint16_t* culled = CulledIndices(i, state, &count);
  if (count == 0) return;
  const ClientMemory memory(!m_uploaded);
  SwitchClientArrays(state, false);
  DrawIndices(m_batches[i], mode, positions, -1, culled, count, state);
}

void TgGLGeometry::Draw(uint32_t mode, int positions, int texCoordOffset, TgDrawingState* state,
                        uint32_t parts) const {
  if (m_batches.empty()) return;
  // Lives to the end of the method, so the bindings are switched once around all batches and not
  // for each.
  const ClientMemory memory(!m_uploaded);
  SwitchClientArrays(state, texCoordOffset >= 0);
  for (size_t i = 0; i < m_batches.size(); ++i) {
    // Bit n of `parts` stands for part n: 5 draws parts 0 and 2 and skips part 1. The test against
    // 32 comes first because shifting a 32-bit value that far is undefined.
    if (m_batches[i].part >= 32 || ((parts >> m_batches[i].part) & 1u) == 0) continue;
    uint32_t count = 0;
    const uint16_t* culled = CulledIndices(i, state, &count);
    if (count > 0) DrawIndices(m_batches[i], mode, positions, texCoordOffset, culled, count, state);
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

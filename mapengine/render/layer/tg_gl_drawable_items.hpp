#pragma once
// GL drawables of a style layer: objects that hold triangle or line geometry
// of one style and draw it in the frame's passes. Each collects many
// features, is built on the expansion worker, is copied once into its grid's
// blocks of the shared GL buffers on the GL thread (OnGLGenarator) and then
// draws from there; a drawable of a grid without shared buffers draws from
// its own arrays.
//
// Geometry is held as draw batches, each with its own 16-bit index space
// (below 65,536 vertices), so no drawable's indices can wrap however much
// it collects.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class TgDrawingState;
class TgGrid;
class TgRenderContext;
class VmapStyleRecord;

enum TgGeoType : int32_t {
  kGeoPolygons = 0,
  kGeoThinLines = 1,
  kGeoWideLines = 3,
  kGeoDashLines = 4,
};

// Passes as the drawables see them.
enum TgDrawPass : int32_t {
  kPassAreas = 1,
  kPassBackStroke = 2,
  kPassFrontStroke = 4,
  kPassBuildings = 8,
  kPassIndoorAreas = 35,
};

// Vertices and 16-bit indices of one primitive kind, in batches.
class TgGLGeometry {
 public:
  struct Batch {
    uint32_t vertexByte = 0;  // first vertex, in bytes from the geometry's start
    uint32_t firstIndex = 0;  // first index of the batch
    uint32_t indexCount = 0;
    uint32_t firstPiece = 0, pieceCount = 0;  // its pieces, when it has them
    uint32_t firstChunk = 0, chunkCount = 0;  // its chunks, when it has them
    uint32_t part = 0;  // which part of the drawable's geometry (0 unless its maker says)
  };
  // A part of a batch's indices (one feature's) and the box of its
  // vertices' x and y.
  struct Piece {
    uint32_t firstIndex = 0, indexCount = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  explicit TgGLGeometry(uint32_t stride) : m_stride(stride) {}

  // With a count above 0, every batch closed from then on (CloseBatch, its
  // extra lists too) is cut into chunks: runs of consecutive triangles in
  // index order, at most that many, and no wider or higher than an eighth
  // of the batch unless a single triangle is, each with the box of the x and
  // y of the vertices its triangles use. Under a cull rectangle only the
  // chunks whose box meets it are drawn, consecutive ones in one draw
  // straight from the batch's indices. The geometry must then be triangles
  // with x and y as the first two floats of each vertex.
  void SetChunkTriangles(uint32_t triangles) { m_chunkTriangles = triangles; }

  // Appends a batch (indices relative to its own first vertex).
  void AddBatch(const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount);
  // Appends vertices without indices (for AddIndexBatch); returns the byte
  // offset of the first one.
  uint32_t AddVertices(const void* vertices, uint32_t vertexCount);
  // Appends a batch of indices over vertices already added from `vertexByte`
  // on (an empty batch is kept, so batch numbers stay fixed).
  // With `pieces` (their first indices counted from the start of
  // `indices`), the batch can be drawn piece by piece.
  void AddIndexBatch(const uint16_t* indices, uint32_t indexCount, uint32_t vertexByte,
                     const std::vector<Piece>* pieces = nullptr);
  // A batch built in place, for makers that add it piece by piece: opened at
  // the current end, appended to (indices relative to its first vertex) and
  // closed; closed without indices it goes, vertices and all, as AddBatch
  // would not take it.
  void OpenBatch();
  uint32_t OpenBatchVertexCount() const { return (VertexBytes() - m_openVertexByte) / m_stride; }
  void AppendToBatch(const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount);
  // With `more` lists (indices relative to the same first vertex), list k
  // goes in a batch of part k + 1 over the same vertices right after it
  // (an empty list makes no batch).
  void CloseBatch(const std::vector<uint16_t>* const* more = nullptr, size_t moreCount = 0);
  // Room for that many more vertices and indices, so that a maker that
  // knows about how much it adds appends without regrowing the arrays.
  void Reserve(size_t vertexCount, size_t indexCount);
  void Clear();
  uint32_t VertexBytes() const { return static_cast<uint32_t>(m_vertices.size()); }
  uint32_t IndexBytes() const { return static_cast<uint32_t>(m_indices.size() * 2); }
  uint32_t IndexCount() const { return static_cast<uint32_t>(m_indices.size()); }
  uint32_t Stride() const { return m_stride; }
  const std::vector<Batch>& Batches() const { return m_batches; }
  bool Empty() const { return m_indices.empty(); }
  // The arrays (empty once uploaded).
  const std::vector<uint8_t>& VertexData() const { return m_vertices; }
  const std::vector<uint16_t>& IndexData() const { return m_indices; }

  // Copies the geometry into the grid's blocks (the grid's running offsets)
  // and frees the arrays; false when the grid has no room.
  bool Upload(TgRenderContext* context, TgGrid* grid);
  bool Uploaded() const { return m_uploaded; }
  // Draws every batch as `mode` with `positions` floats per vertex; from the
  // bound shared buffers once uploaded, else from the arrays. With
  // `texCoordOffset` >= 0 the texture coordinates at that byte are used.
  // With `state`, the client arrays are switched through it. Only batches
  // whose part's bit (1 << part) is in `parts` are drawn.
  void Draw(uint32_t mode, int positions, int texCoordOffset = -1, TgDrawingState* state = nullptr,
            uint32_t parts = ~0u) const;
  // Draws batch `i` alone.
  void DrawBatch(size_t i, uint32_t mode, int positions, TgDrawingState* state = nullptr) const;
  const std::vector<Piece>& Pieces() const { return m_pieces; }
  const std::vector<Piece>& Chunks() const { return m_chunks; }
  // The index runs of batch `i` that a draw under `rect` hands to GL, as
  // first index and count: the consecutive chunks whose box meets `rect`
  // (edges touching count), one run for each stretch of them; the whole
  // batch as one run when it has no chunks or `rect` is null.
  void ChunkRuns(size_t i, const float* rect, std::vector<std::pair<uint32_t, uint32_t>>* runs) const;

 private:
  // Cuts batch `i` into chunks (see SetChunkTriangles).
  void MakeChunks(size_t i);
  // The indices of batch `i` to draw under the state's cull rectangle: all
  // of them (null, `*count` the batch's), none (null, 0) or those of its
  // pieces that reach the rectangle, in their order (the list, made again
  // only when the rectangle changed).
  const uint16_t* CulledIndices(size_t i, const TgDrawingState* state, uint32_t* count) const;
  // Draws `count` indices of batch `b`: the culled list when given, else
  // from the batch's own indices (only its chunks that meet the state's
  // cull rectangle, when it has chunks and a rectangle is set).
  void DrawIndices(const Batch& b, uint32_t mode, int positions, int texCoordOffset, const uint16_t* culled,
                   uint32_t count, const TgDrawingState* state) const;

  uint32_t m_stride;
  std::vector<uint8_t> m_vertices;
  std::vector<uint16_t> m_indices;
  std::vector<Batch> m_batches;
  uint32_t m_openVertexByte = 0, m_openFirstIndex = 0;  // of the open batch
  std::vector<Piece> m_pieces;
  std::vector<Piece> m_chunks;
  uint32_t m_chunkTriangles = 0;
  mutable std::vector<std::pair<uint32_t, uint32_t>> m_runs;  // the runs of the batch being drawn
  // Pieces drawn alone need the indices in memory: kept here after the
  // upload (the arrays themselves are freed as without pieces).
  std::vector<uint16_t> m_keptIndices;
  // The culled lists of all batches, for the rectangle they were made for.
  mutable std::vector<uint16_t> m_culled;
  mutable std::vector<uint32_t> m_culledStart;  // per batch, its list's start; one more at the end
  mutable float m_culledFor[4] = {};
  mutable bool m_culledValid = false;
  bool m_uploaded = false;
  uint32_t m_vertexOffset = 0, m_indexOffset = 0;  // in the shared buffers
};

class TgGLDrawableItems {
 public:
  TgGLDrawableItems(bool vbo, const VmapStyleRecord* record) : vbo(vbo ? 1 : 0), record(record) {}
  virtual ~TgGLDrawableItems() = default;
  TgGLDrawableItems(const TgGLDrawableItems&) = delete;
  TgGLDrawableItems& operator=(const TgGLDrawableItems&) = delete;

  virtual TgGeoType GetGeoType() const = 0;
  virtual void Draw(TgRenderContext* context, int pass) = 0;
  // Copies the geometry into the grid's blocks and sets the uploaded flag.
  virtual void OnGLGenarator(TgRenderContext* context, TgGrid* grid) = 0;
  // The grid gives its blocks back itself: nothing to do.
  virtual void OnGLRlease(TgRenderContext*, TgGrid*) {}
  // Adds the bytes the geometry needs in the shared buffers.
  virtual void GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const = 0;
  // Whether `more` points or vertices still fit this drawable.
  virtual bool isValid(int more) const = 0;

  uint8_t uploaded = 0;
  uint8_t vbo = 0;
  const VmapStyleRecord* record = nullptr;  // not owned
  uint64_t key = 0;  // the subway line id of a record-20015 line drawable
};

// Sets GL's colour from RGBA floats.
void TgSetColor(const float rgba[4]);
// The same through the context's drawing state (which leaves out a colour
// already set while it tracks); straight to GL without a context.
void TgSetColor(TgRenderContext* context, const float rgba[4]);

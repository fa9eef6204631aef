#pragma once
// A ready vector grid (data kinds 0, 1, 7, 8): what the ready vector grid
// cache holds and the viewport lists point at once the grid is ready. This
// record carries the grid's identity (name, key, data kind, levels), its
// empty flag and the two blocks it holds in the shared GL vertex and index
// buffers; the style layers and drawing grow on top of it.
//
// Built on the expansion worker, then owned by its task result and, from the
// result's installation on, by the ready vector grid cache. GL work and block
// accounting run on the GL thread.

#include <cstdint>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/render/bo_data_block_desc.hpp"

class TgRenderContext;
struct VmapEngine;

constexpr int kTgGridKeyField = 50;

class TgGrid : public TvGridObject {
 public:
  explicit TgGrid(bool useSharedBuffers);
  ~TgGrid() override = default;
  TgGrid(const TgGrid&) = delete;
  TgGrid& operator=(const TgGrid&) = delete;

  // Name (cut to 20 characters), data kind, level (the name's length), the
  // style level, and the key "%s-%s-%d-%d" (reference grid name, name, kind,
  // style level).
  void SetGrid(const char* reference, const char* name, int kind, int styleLevel);

  const char* GetGridName() const override { return m_name; }
  const char* GetKeyStr() const { return m_key; }
  int GetDataType() const { return m_kind; }
  int GetLevel() const { return m_level; }
  int GetStyleLevel() const { return m_styleLevel; }

  // Set from construction until the grid has content: an empty grid uploads,
  // draws and releases nothing.
  bool IsEmpty() const { return m_empty != 0; }
  void SetEmpty(bool empty) { m_empty = empty ? 1 : 0; }
  bool UsesSharedBuffers() const { return m_useSharedBuffers != 0; }

  // Takes one vertex and one index block of those sizes from the render
  // context's shared buffer manager, freeing the grids this frame does not
  // reference and growing the buffers when they are full, and counts them.
  // 1 with both blocks held (or for an empty grid, or nothing to hold); 0
  // when they do not fit, and the grid then holds no blocks.
  int AllocateGLBlocks(VmapEngine* engine, TgRenderContext* context, uint32_t vertexBytes, uint32_t indexBytes);
  // Takes the two blocks the upload filled and counts their bytes in the
  // context. Nothing for an empty grid.
  void SetGLBlocks(TgRenderContext* context, const BoDataBlockDesc& vertex, const BoDataBlockDesc& index);
  // Gives the vertex block, then the index block back to the context's
  // shared buffer manager (when it has one) and takes their bytes off the
  // context's count; the grid holds no blocks afterwards. Nothing for
  // an empty grid, a grid without blocks or without a context.
  void DeleteGLBuffer(TgRenderContext* context);

  const BoDataBlockDesc& GetVertexBlock() const { return m_vertexBlock; }
  const BoDataBlockDesc& GetIndexBlock() const { return m_indexBlock; }

 private:
  uint8_t m_empty = 1;  // first: read before anything else
  uint8_t m_useSharedBuffers = 0;
  char m_name[kGridNameField] = {};
  char m_key[kTgGridKeyField] = {};
  int32_t m_kind = 0;
  int32_t m_level = 0;
  int32_t m_styleLevel = 0;
  BoDataBlockDesc m_vertexBlock;
  BoDataBlockDesc m_indexBlock;
};

/*
 * Fills in a grid's name and key, and accounts for the two blocks it holds in the shared GL
 * buffers. AllocateGLBlocks releases the old blocks, asks the buffer manager for new ones and
 * passes them to SetGLBlocks, which records them and adds their bytes to the context's count;
 * DeleteGLBuffer undoes both. All three do nothing while the grid is marked empty.
 */
#include "mapengine/render/tg_grid.hpp"

#include <cstring>

#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/tg_render_context.hpp"

TgGrid::TgGrid(bool useSharedBuffers) : m_useSharedBuffers(useSharedBuffers ? 1 : 0) {}

void TgGrid::SetGrid(const char* reference, const char* name, int kind, int styleLevel) {
  memset(m_name, 0, sizeof(m_name));
  if (name != nullptr) strncpy(m_name, name, kMaxGridLevel);
  m_kind = kind;
  m_level = static_cast<int32_t>(strlen(m_name));
  m_styleLevel = styleLevel;
  // The key takes the name already cut, and the reference is not stored; SetGridKeyName reads the
  // one in m_parameters instead.
  CTvVexaEnv::SetTgGridKeyName(m_key, sizeof(m_key), reference != nullptr ? reference : "", m_name, kind,
                               styleLevel);
}

void TgGrid::SetGridKeyName(char* buffer, size_t size) const {
  CTvVexaEnv::SetTgGridKeyName(buffer, size, m_parameters.referenceName, m_name, m_kind, m_styleLevel);
}

int TgGrid::IsCropPoint(int section, int point,
                        const telvoran::vector<telvoran::SmartPointer<telvoran::PointCharacteristics>>& characteristics) {
  for (uint32_t k = 0; k < characteristics.size(); ++k) {
    const telvoran::PointCharacteristics* c = characteristics[k].get();
    if (c != nullptr && c->m_section_index == section && c->m_point_index == point) return c->m_char_flags[2];
  }
  return 0;
}

int TgGrid::CheckSubwaySationStyleChange(int subStyle) {
  // From 2 to 40 parity decides, so 4 gives 0 and 5 gives 1; above that only the listed values
  // give 0, so 54 gives 1.
  if (subStyle >= 2 && subStyle <= 40) return subStyle % 2 == 0 ? 0 : 1;
  switch (subStyle) {
    case 41: case 42: case 44: case 46: case 48: case 50: case 52: case 58: case 60: return 0;
    default: return 1;
  }
}

void TgGrid::SetGLBlocks(TgRenderContext* context, const BoDataBlockDesc& vertex, const BoDataBlockDesc& index) {
  if (m_empty != 0) return;
  DeleteGLBuffer(context);  // blocks held from an earlier upload are not counted twice
  m_vertexBlock = vertex;
  m_indexBlock = index;
  if (context != nullptr) context->AddGLBytes(int64_t{vertex.size} + index.size);
}

void TgGrid::DeleteGLBuffer(TgRenderContext* context) {
  // Blocks must be released before SetEmpty(true), since an empty grid returns here still holding
  // them.
  if (m_empty != 0 || context == nullptr) return;
  if (TgDataBufferManager* buffers = context->GetBufferManager(); buffers != nullptr && m_useSharedBuffers != 0) {
    buffers->ReleaseUsedBlock(m_vertexBlock, kBlockVertex);
    buffers->ReleaseUsedBlock(m_indexBlock, kBlockIndex);
  }
  context->AddGLBytes(-(int64_t{m_vertexBlock.size} + m_indexBlock.size));
  // Clearing both descriptors keeps a later call from giving back the same blocks again.
  m_vertexBlock = {};
  m_indexBlock = {};
}

int TgGrid::AllocateGLBlocks(VmapEngine* engine, TgRenderContext* context, uint32_t vertexBytes, uint32_t indexBytes) {
  if (m_empty != 0 || m_useSharedBuffers == 0 || vertexBytes == 0 || indexBytes == 0) return 1;
  TgDataBufferManager* buffers = context != nullptr ? context->GetBufferManager() : nullptr;
  if (buffers == nullptr) return 0;
  // Releasing first lets the old space be reused and leaves no blocks held if allocation fails.
  DeleteGLBuffer(context);
  BoDataBlockDesc vertex, index;
  const int ok = buffers->AllocateGridBlocks(
      vertexBytes, indexBytes, [&] { context->ReleaseNoRequiredGLBufferData(engine); }, &vertex, &index);
  if (ok == 0) return 0;
  SetGLBlocks(context, vertex, index);
  return 1;
}

#include "mapengine/render/tg_grid.hpp"

#include <cstring>

#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/render/tg_render_context.hpp"

TgGrid::TgGrid(bool useSharedBuffers) : m_useSharedBuffers(useSharedBuffers ? 1 : 0) {}

void TgGrid::SetGrid(const char* reference, const char* name, int kind, int styleLevel) {
  memset(m_name, 0, sizeof(m_name));
  if (name != nullptr) strncpy(m_name, name, kMaxGridLevel);
  m_kind = kind;
  m_level = static_cast<int32_t>(strlen(m_name));
  m_styleLevel = styleLevel;
  CTvVexaEnv::SetTgGridKeyName(m_key, sizeof(m_key), reference != nullptr ? reference : "", m_name, kind,
                               styleLevel);
}

void TgGrid::SetGLBlocks(TgRenderContext* context, const BoDataBlockDesc& vertex, const BoDataBlockDesc& index) {
  if (m_empty != 0) return;
  DeleteGLBuffer(context);  // blocks held from an earlier upload are not counted twice
  m_vertexBlock = vertex;
  m_indexBlock = index;
  if (context != nullptr) context->AddGLBytes(int64_t{vertex.size} + index.size);
}

void TgGrid::DeleteGLBuffer(TgRenderContext* context) {
  if (m_empty != 0 || context == nullptr) return;
  if (TgDataBufferManager* buffers = context->GetBufferManager(); buffers != nullptr && m_useSharedBuffers != 0) {
    buffers->ReleaseUsedBlock(m_vertexBlock, kBlockVertex);
    buffers->ReleaseUsedBlock(m_indexBlock, kBlockIndex);
  }
  context->AddGLBytes(-(int64_t{m_vertexBlock.size} + m_indexBlock.size));
  m_vertexBlock = {};
  m_indexBlock = {};
}

int TgGrid::AllocateGLBlocks(VmapEngine* engine, TgRenderContext* context, uint32_t vertexBytes, uint32_t indexBytes) {
  if (m_empty != 0 || m_useSharedBuffers == 0 || vertexBytes == 0 || indexBytes == 0) return 1;
  TgDataBufferManager* buffers = context != nullptr ? context->GetBufferManager() : nullptr;
  if (buffers == nullptr) return 0;
  DeleteGLBuffer(context);
  BoDataBlockDesc vertex, index;
  const int ok = buffers->AllocateGridBlocks(
      vertexBytes, indexBytes, [&] { context->ReleaseNoRequiredGLBufferData(engine); }, &vertex, &index);
  if (ok == 0) return 0;
  SetGLBlocks(context, vertex, index);
  return 1;
}

#include "mapengine/render/tg_render_context.hpp"

#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_texture_grid.hpp"

namespace {

// Grid and texture keys of the reference set: "%s-%d", grid name and kind.
constexpr size_t kReferenceKeyField = 30;

}  // namespace

void TgRenderContext::Init(VmapEngine* engine) {
  m_engine = engine;
  m_camera.fov = 70.0f;
  const float scale = scaleFactor();
  m_camera.distanceScale = scale > 0 ? 0.65f * 2.0f / scale : 0.65f;
  m_reference.clear();
}

void TgRenderContext::ResetReferenceGridList() { m_reference.clear(); }

void TgRenderContext::AddReferenceGridKey(const char* key) {
  if (key != nullptr && key[0] != '\0') m_reference.emplace(key);
}

bool TgRenderContext::IsReferenceGridKey(const char* key) const {
  return key != nullptr && m_reference.count(key) != 0;
}

void TgRenderContext::SetReferenceGridList(VmapEngine* engine) {
  if (engine == nullptr || engine->tilesMgr == nullptr) return;
  const int plain[] = {8, 0, 7, 1};
  const int satellite[] = {8, 3, 0};
  const int* kinds = satelliteMode != 0 ? satellite : plain;
  const int n = satelliteMode != 0 ? 3 : 4;
  char key[kReferenceKeyField];
  for (int k = 0; k < n; ++k) {
    const GridsDescription* list = engine->tilesMgr->GetMapTilesWithType(kinds[k]);
    if (list == nullptr) continue;
    for (int32_t i = 0; i < list->count; ++i) {
      list->GetKeyNameByIndex(i, key, sizeof(key));
      AddReferenceGridKey(key);
    }
  }
}

void TgRenderContext::ReleaseNoRequiredGLBufferData(VmapEngine* engine) {
  if (engine == nullptr || engine->tgGridCache == nullptr) return;
  char key[kReferenceKeyField];
  engine->tgGridCache->ReleaseGridsNotRequired(engine, [&](const TgGrid& grid) {
    GridsDescription::SetKeyName(grid.GetGridName(), sizeof(key), grid.GetDataType(), key);
    return IsReferenceGridKey(key);
  });
}

void TgRenderContext::ReleaseGLBitmapResource(bool force) {
  if (m_engine == nullptr || m_engine->bmpTextureCache == nullptr) return;
  char key[kReferenceKeyField];
  m_engine->bmpTextureCache->ReleaseTexturesNotRequired(m_engine, force, [&](const TgTextureGrid& grid) {
    GridsDescription::SetKeyName(grid.GetGridName(), sizeof(key), grid.GetDataType(), key);
    return IsReferenceGridKey(key);
  });
}

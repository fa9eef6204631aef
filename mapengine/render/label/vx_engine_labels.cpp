#include "mapengine/render/label/vx_engine_labels.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"

#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/layer/tg_grid_passes.hpp"
#include "mapengine/render/label/tile_labels.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/label/poi_selection.hpp"
#include "mapengine/render/tg_render_context.hpp"

struct VxEngineLabels::GridLabels {
  // What the templates were built from. The tile is watched, not held (the
  // templates copy what they need of it): while the entry lives, no other
  // tile can take its place unnoticed. The sheet is held, as the templates
  // point at its style records.
  std::weak_ptr<const telvoran::MapTile> tile;
  StyleSheetRef sheet;
  std::string gridName;
  int styleLevel = 0;
  TileLabelOptions options;
  tagGRQRECT reference;  // the camera's reference grid: the origin and unit of GL units
  TileLabels labels;

  bool BuiltFrom(const TgGrid& grid, const TileLabelOptions& o, const tagGRQRECT& r) const {
    const std::shared_ptr<const telvoran::MapTile>& now = grid.DecodedTile();
    const bool sameTile = !tile.expired() && !tile.owner_before(now) && !now.owner_before(tile);
    return sameTile && sheet == grid.Sheet() && styleLevel == grid.GetStyleLevel() &&
           options == o && reference.x == r.x && reference.y == r.y && reference.width == r.width &&
           reference.height == r.height && gridName == grid.GetGridName();
  }
};

namespace {

VxEngineLabels* Self(void* context) { return static_cast<VxEngineLabels*>(context); }

constexpr int kMaxQueuedTextTasks = 24;

// The areas of the ready road and standard grids that draw something.
LabelGround GroundOf(const TgReadyGrids& ready) {
  LabelGround ground;
  for (const std::vector<TgGrid*>* list : {&ready.roads, &ready.areas})
    for (const TgGrid* grid : *list) {
      if (grid == nullptr || grid->IsEmpty()) continue;
      tagGRQRECT r;
      CTvVexaEnv::GetGridArea20(grid->GetGridName(), &r);
      ground.all.push_back(r);
      if (list == &ready.roads) ground.roads.push_back(r);
    }
  return ground;
}

}  // namespace

VxEngineLabels::VxEngineLabels(GLMapper* engine) : m_engine(engine) {
  TgRenderContext* context = engine->GetRenderContext();
  const vx_mapenv_struct& env = engine->GetEnv();
  // The setup block's fields may lack their terminators.
  const std::string root(env.dataRoot, strnlen(env.dataRoot, sizeof env.dataRoot));
  const std::string signature(env.fontSignature, strnlen(env.fontSignature, sizeof env.fontSignature));
  m_maker = std::make_unique<CLabelMaker>(root, signature.c_str(), context->screenScale, true);
  m_manager = std::make_unique<MapLabelsManager>(context);
  context->labelMaker = m_maker.get();
  context->labelsManager = m_manager.get();
  GLMapperLabelHooks& hooks = engine->labelHooks;
  hooks.context = this;
  hooks.putGlyph = [](void* c, uint16_t code, const uint8_t* bitmap) { Self(c)->Maker().AddCharFont(code, bitmap); };
  hooks.fillChars = [](void* c, void* job) {
    VxEngineLabels* self = Self(c);
    const auto& slot = self->m_engine->callbacks.labelsrequired;
    self->Maker().FillRequiredChars(static_cast<LabelDescAsync*>(job), slot.fn, slot.context);
  };
  hooks.clearLabels = [](void* c) {
    Self(c)->Manager().ClearLabelItems();
    Self(c)->Maker().TextureCache().Reset();
  };
  hooks.clearSubwayLabels = [](void* c) { Self(c)->Manager().ClearSubwayPointLineLabels(); };
  hooks.labelItemCount = [](void* c) { return static_cast<int>(Self(c)->PlacedCount()); };
  hooks.selectPoi = [](void* c, int x, int y, int radius, vx_mappoi_struct* record) {
    return Self(c)->SelectPoi(x, y, radius, record);
  };
  SyncCallbacks();
}

VxEngineLabels::~VxEngineLabels() {
  GLMapperLabelHooks& hooks = m_engine->labelHooks;
  if (hooks.context == this) {
    hooks.putGlyph = nullptr;
    hooks.fillChars = nullptr;
    hooks.clearLabels = nullptr;
    hooks.clearSubwayLabels = nullptr;
    hooks.labelItemCount = nullptr;
    hooks.selectPoi = nullptr;
    hooks.context = nullptr;
  }
  TgRenderContext* context = m_engine->GetRenderContext();
  if (context != nullptr) {
    context->labelMaker = nullptr;
    context->labelsManager = nullptr;
  }
  m_manager.reset();
  m_grids.clear();
  m_maker.reset();
}

void VxEngineLabels::SyncCallbacks() {
  const auto& slot = m_engine->callbacks.getCharsWidth;
  m_maker->Widths().SetWidthCallback(slot.fn, slot.context);
}

int VxEngineLabels::SelectPoi(int x, int y, int radius, vx_mappoi_struct* record) {
  TgRenderContext* context = m_engine->GetRenderContext();
  // The icon sizes are read once per process, as the style scale is fixed.
  static const PoiSelectionSizes sizes = [this] {
    PoiSelectionSizes s;
    const VmapEngine* core = m_engine->GetEngine();
    s.iconHalfWidth = core != nullptr ? core->iconHalfWidth : 0;
    s.iconWidth = core != nullptr ? core->iconWidth : 0;
    s.bigIconWidth = core != nullptr ? core->bigIconWidth : 0;
    return s;
  }();
  const int64_t* ids = nullptr;
  int count = 0;
  if (SelectPoiAtWindowPoint(context, *m_manager, sizes, x, y, radius, record, &ids, &count) == 0) return 0;
  const int a = context->mapMode[0];
  if ((a == 0 || a == 2) && context->mapMode[1] == 0 && context->mapMode[2] == 0 && ids != nullptr && count > 0) {
    context->subwayIds.assign(ids, ids + count);
    context->subwaySelection = 1;
  }
  return 1;
}

size_t VxEngineLabels::PlacedCount() const {
  // Names laid out in the margin around the view wait there for a pan; the
  // picture has labels once some stand in the view.
  TgRenderContext* context = m_engine->GetRenderContext();
  size_t n = 0;
  for (const auto& item : m_manager->Placed())
    n += item->GetLabelShapeType() == 1 || m_manager->Filter().IsLabelItemInScreen(context, item.get()) == 1;
  return n;
}

void VxEngineLabels::Layout(int mode, const TgReadyGrids& ready) {
  TgRenderContext* context = m_engine->GetRenderContext();
  const MapState& camera = context->GetMapState();
  tagGFLOAT64RECT viewport;
  viewport.x = camera.viewportX;
  viewport.y = camera.viewportY;
  viewport.width = static_cast<float>(camera.viewportW);
  viewport.height = static_cast<float>(camera.viewportH);
  m_manager->ResetLablesRects(viewport, static_cast<float>(camera.labelMargin));
  const VmapEngine* core = m_engine->GetEngine();
  TileLabelOptions options;
  options.labelScale = core != nullptr ? core->labelScale : 1.0f;
  // The engine's icon sizes are for the style's scale; label texts are
  // measured in plain pixels (their font sizes), and so are the icons.
  const float style = styleScaleFactor() > 0 ? styleScaleFactor() : 1.0f;
  options.iconSize = core != nullptr && core->iconWidth > 0 ? core->iconWidth / style : 24.0f;
  options.bigIconSize = core != nullptr && core->bigIconWidth > 0 ? core->bigIconWidth / style : 64.0f;
  options.mapMode = context->mapMode[0];
  options.prefer10007 = m_manager->styleLookupMode != 0;
  const TgIndoorBuildingManager* indoor = (mode & 0x20) != 0 && core != nullptr ? core->indoorBuildingManager : nullptr;
  std::map<GridKey, std::shared_ptr<GridLabels>> grids;
  std::vector<std::unique_ptr<BaseLabelItem>> copies;
  std::vector<BaseLabelItem*> candidates;
  // A POI grid holds names only: its names stand where the ground of this
  // frame's road and standard grids is.
  const LabelGround ground = GroundOf(ready);
  auto add = [&](const std::vector<TgGrid*>& list, int kind) {
    for (const TgGrid* grid : list) {
      if (grid == nullptr || grid->IsEmpty() || !grid->DecodedTile() || !grid->Sheet()) continue;
      options.gridKind = kind;
      options.gridZoom = grid->BuildZoom();
      std::shared_ptr<GridLabels>& entry = grids[GridKey(grid, kind)];
      if (entry == nullptr) {
        const auto kept = m_grids.find(GridKey(grid, kind));
        if (kept != m_grids.end() && kept->second->BuiltFrom(*grid, options, camera.referenceRect)) {
          entry = kept->second;
        } else {
          entry = std::make_shared<GridLabels>();
          entry->tile = grid->DecodedTile();
          entry->sheet = grid->Sheet();
          entry->gridName = grid->GetGridName();
          entry->styleLevel = grid->GetStyleLevel();
          entry->options = options;
          entry->reference = camera.referenceRect;
          entry->labels.Build(*grid->DecodedTile(), grid->GetGridName(), entry->sheet.get(), entry->styleLevel, camera,
                              options);
        }
      }
      for (BaseLabelItem* item : entry->labels.Candidates()) {
        if (kind == 8 && !ground.Holds(*item)) continue;
        // The labels of a building whose indoor map is shown give way to it.
        if (indoor != nullptr && item->GetLabelShapeType() == 0) {
          const auto* point = static_cast<const PointLabelItem*>(item);
          if (point->indoorId[0] != '\0' && indoor->IsIndoorBuildingInView(point->indoorId, false)) continue;
        }
        copies.emplace_back(item->Clone());
        copies.back()->fromGrid = 1;
        candidates.push_back(copies.back().get());
      }
    }
  };
  // Standard map, POI and road map grids, in this order.
  add(ready.areas, 7);
  add(ready.pois, 8);
  add(ready.roads, 0);
  // The names of the indoor buildings shown and their floors' labels.
  if (indoor != nullptr) {
    std::vector<PointLabelItem*> labels;
    indoor->CollectLabels(static_cast<int>(camera.zoom), &labels);
    for (const PointLabelItem* item : labels) {
      copies.emplace_back(item->Clone());
      candidates.push_back(copies.back().get());
    }
  }
  m_manager->ProcessAllGirdsLabels(mode, candidates);
  // Placed items now point at the roads of this layout's grids only.
  m_grids = std::move(grids);
}

void VxEngineLabels::Draw(double frameRatio, const TgReadyGrids& ready) {
  const LabelGround ground = GroundOf(ready);
  m_manager->DrawLabels(static_cast<float>(frameRatio), &ground);
  m_engine->GetRenderContext()->ResetDrawingState();
}

int VxEngineLabels::StartFillRequiredChars(TgAsyncTaskManager* loader) {
  if (loader == nullptr) return 0;
  AsyncTaskList* list = loader->GetTaskList();
  int queued = 0;
  for (const LabelDesc& desc : m_maker->TextureCache().Required()) {
    if (desc.bitmapWidth == 0 || desc.bitmapHeight == 0) continue;
    // The loader's list drops its oldest tasks beyond its cap, and those are
    // the tile look-ups: text tasks wait for a later frame instead.
    if (list->Size() >= kMaxQueuedTextTasks) break;
    char name[50];
    std::snprintf(name, sizeof(name), "%u", desc.hashCode);
    if (list->FindTask(name)) continue;
    auto job = std::make_unique<LabelDescAsync>();
    job->SetByLabelDesc(desc);
    list->AddTask(new TextFontGenTask(m_maker.get(), name, std::move(job)));
    ++queued;
  }
  if (!m_maker->TextureCache().Required().empty()) loader->SendCondSignal(false);
  return queued;
}

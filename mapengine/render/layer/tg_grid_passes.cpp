/*
 * Gathers the grids that are ready this frame into lists by kind and draws them pass after pass in
 * a fixed order. TgCollectReadyGrids must run first, since the passes read only the lists it
 * fills. The two stroke passes share one sorted layer list, built by whichever of them runs first,
 * and road lines due for a new zoom are laid out again at that moment, before layer pointers are
 * taken. TgDrawGridPasses strings the passes together and brackets them with state tracking, while
 * the building pass relies on its caller for its drawing state.
 */
#include "mapengine/render/layer/tg_grid_passes.hpp"

#include <GLES/gl.h>

#include <cmath>

#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/layer/tg_gl_polygons.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"

void TgCollectReadyGrids(CTvVexaTilesMgr* tiles, TgReadyGrids* out) {
  *out = TgReadyGrids();
  // The output was reset just above, so a null manager leaves empty lists and linesSorted false,
  // never last frame's pointers.
  if (tiles == nullptr) return;
  const struct {
    int kind;
    std::vector<TgGrid*>* list;
  } kinds[] = {{0, &out->roads}, {7, &out->areas}, {8, &out->pois}, {1, &out->buildings}};
  for (const auto& k : kinds) {
    const GridsDescription* list = tiles->GetMapTilesWithType(k.kind);
    if (list == nullptr) continue;
    for (int32_t i = 0; i < list->count; ++i) {
      // States and objects are read as parallel arrays. A slot counts only when it is marked ready
      // and also holds an object, so the passes can use the road and area pointers without testing
      // them.
      if (list->states[i] != kGridReady || list->objects[i] == nullptr) continue;
      k.list->push_back(static_cast<TgGrid*>(list->objects[i]));
    }
  }
}

namespace {

// Runs its work once per TgReadyGrids: linesSorted makes the second stroke pass return at once, so
// both passes walk the same layers in the same order. Only a fresh TgReadyGrids clears the flag.
void SortLines(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  if (grids.linesSorted) return;
  TgRelayoutRoadLines(engine, context, grids);
  grids.sortedLines.clear();
  for (TgGrid* grid : grids.roads) {
    if (grid->IsEmpty()) continue;
    for (int i = 0; i < grid->GetLayerCount(); ++i) grids.sortedLines.push_back(grid->GetLayerByIndex(i));
  }
  // The sort is stable, so layers with equal draw order keep the order of their grids and do not
  // swap places between frames that list the grids alike.
  TgSortLayersByDrawOrder(&grids.sortedLines);
  grids.linesSorted = true;
}

}  // namespace

namespace {

// Whether this frame lays the grid's road lines out again (see
// TgRelayoutRoadLines).
bool RelayoutDue(const VmapEngine* engine, const TgRenderContext& context, TgGrid& grid) {
  const float zoom = context.GetMapState().zoom;
  const bool traffic = engine != nullptr && engine->showTraffic != 0;
  // The zoom is truncated, so with traffic shown 11.9 still counts as 11 and is refused, while
  // 12.0 goes on to the other tests.
  if (traffic && static_cast<int>(zoom) <= 11) return false;
  // The stationary count must equal 2 exactly. Higher counts do not qualify, so a camera that
  // stays at rest does not keep asking for new layouts.
  if (context.lineRelayout == 0 && context.GetStationaryCount() != 2) return false;
  if (grid.IsEmpty() || grid.IsLocked()) return false;
  // The distance is taken from the zoom in the grid's own parameters, in either direction: a grid
  // at 15.0 stays as it is for a camera at 15.1 and is laid out again at 15.25 or 14.75.
  return std::fabs(grid.MapParameters().zoom - zoom) >= 0.2f;
}

}  // namespace

int TgRelayoutRoadLines(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  if (context == nullptr) return 0;
  int count = 0;
  for (TgGrid* grid : grids.roads) {
    if (!RelayoutDue(engine, *context, *grid)) continue;
    grid->RelayoutLines(engine, context);
    ++count;
  }
  return count;
}

// Asks the same RelayoutDue test as the relayout itself but changes nothing, and stops at the
// first grid that is due.
bool TgRoadLinesRelayoutDue(const VmapEngine* engine, const TgRenderContext* context, const TgReadyGrids& grids) {
  if (context == nullptr) return false;
  for (TgGrid* grid : grids.roads)
    if (RelayoutDue(engine, *context, *grid)) return true;
  return false;
}

void TgPrepareLineArrows(VmapEngine* engine, TgRenderContext* context, const TgReadyGrids& grids) {
  if (context == nullptr) return;
  for (TgGrid* grid : grids.roads) grid->PrepareLineArror(engine, context);
}

void TgDrawAreaPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  context->CommitDrawingState(kDrawingStateBlendColour);
  for (TgGrid* grid : grids.areas) grid->DrawGrid(engine, context, kPassAreas);
}

void TgDrawBackStrokePass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  context->CommitDrawingState(kDrawingStateBlendTexture);
  SortLines(engine, context, grids);
  for (TgLayer* layer : grids.sortedLines) layer->DrawLayer(engine, context, kPassBackStroke);
}

// In satellite mode the back strokes are skipped, so this pass is then the one that triggers the
// relayout and the sort.
void TgDrawFrontStrokePass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  context->CommitDrawingState(kDrawingStateBlendTexture);
  SortLines(engine, context, grids);
  for (TgLayer* layer : grids.sortedLines) layer->DrawLayer(engine, context, kPassFrontStroke);
}

void TgDrawOverlapPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  if (context->GetMapState().zoom < 16.0f || context->satelliteMode != 0) return;
  context->CommitDrawingState(kDrawingStateBlendTexture);
  for (TgGrid* grid : grids.roads) grid->DrawGridOverlap(engine, context);
}

void TgDrawAfterZLinesPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  context->CommitDrawingState(kDrawingStateBlendTexture);
  for (TgGrid* grid : grids.roads) grid->DrawGridAfterZlevelLines(engine, context);
}

void TgDrawRoadArrowPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  context->SetBufferDataBindState(false);
  // Without the request the paths gathered earlier are drawn again. With it the manager is emptied
  // before the grids add their paths, or the old arrows would be drawn along with the new ones.
  if (context->arrowPrepare != 0) {
    context->arrowRoads.Reset();
    TgPrepareLineArrows(engine, context, grids);
  }
  context->CommitDrawingState(kDrawingStateBlendTexture);
  context->arrowRoads.DrawArrows(engine, context);
  context->SetBufferDataBindState(true);
}

void TgDrawSubwayAreaPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  if (context->mapMode[0] != 2) return;
  context->CommitDrawingState(kDrawingStateBlendColour);
  for (TgGrid* grid : grids.areas) grid->DrawGridSubwayPolygons(engine, context, kPassAreas);
}

void TgDrawBuildingPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  for (TgGrid* grid : grids.buildings) grid->DrawGrid(engine, context, kPassBuildings);
}

bool TgBuildingsNeedDepthPass(const TgReadyGrids& grids) {
  for (const TgGrid* grid : grids.buildings) {
    if (grid == nullptr) continue;
    for (int i = 0; i < grid->GetLayerCount(); ++i) {
      const TgLayer* layer = grid->GetLayerByIndex(i);
      if (layer == nullptr || layer->kind != kLayerAreas || layer->extruded == 0) continue;
      // Area drawables go into group 0, or group 2 when linked to an indoor building. Group 1
      // holds only highlight lines, so it is left out.
      for (int g : {0, 2}) {
        for (const auto& d : layer->Group(g)) {
          if (d->GetGeoType() != kGeoPolygons) continue;
          if (!static_cast<const TgGLPolygons*>(d.get())->IsOpaque()) return true;
        }
      }
    }
  }
  return false;
}

void TgDrawGridPasses(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids) {
  const bool satellite = context->satelliteMode != 0;
  // Only drawables draw in these passes (the arrows aside, after which the
  // state is forgotten): their texture, colour and client array calls that
  // would change nothing are left out.
  TgDrawingState& state = context->GetDrawingState();
  // Tracking spans all the passes and is switched off on the last line. An early return added in
  // between would leave it on for whatever draws next.
  state.Track(true);
  if (!satellite) {
    TgDrawAreaPass(engine, context, grids);
    TgDrawBackStrokePass(engine, context, grids);
  }
  TgDrawFrontStrokePass(engine, context, grids);
  TgDrawOverlapPass(engine, context, grids);
  TgDrawAfterZLinesPass(engine, context, grids);
  if (engine == nullptr || engine->showRoadArrows != 0) {
    TgDrawRoadArrowPass(engine, context, grids);
    state.Forget();
  }
  TgDrawSubwayAreaPass(engine, context, grids);
  // A null engine counts as arrows shown and night mode off, so buildings are drawn then, except
  // in satellite mode.
  if (!satellite && (engine == nullptr || engine->nightMode == 0)) {
    const MapState& camera = context->GetMapState();
    // The integer zoom must exceed 16: at 16.9 it is still 16 and only the colour run is made,
    // from 17.0 the depth run can come first. An untilted camera never gets the depth run.
    if (static_cast<int>(camera.zoom) > 16 && camera.tilt != 0 && TgBuildingsNeedDepthPass(grids)) {
      context->buildingPhase = 0;
      context->CommitDrawingState(kDrawingStateDepthOnly);
      TgDrawBuildingPass(engine, context, grids);
    }
    context->buildingPhase = 1;
    context->CommitDrawingState(kDrawingStateDepthColour);
    TgDrawBuildingPass(engine, context, grids);
    // Depth testing serves the buildings only. Left on, it would test what the frame draws next
    // against their depths.
    glDisable(GL_DEPTH_TEST);
  }
  state.Track(false);
}

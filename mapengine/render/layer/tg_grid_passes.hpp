#pragma once
// The vector grid passes of a frame, in their fixed order: areas of the
// standard-map grids (kind 7), back strokes then front strokes of the line
// layers of every road-map grid (kind 0) sorted together by draw order,
// overlap roads (from zoom 16), the lines drawn after the z levels, and the
// buildings (kind 1). The frame sets the building drawing states and the
// shared buffer binding around them; each pass here commits its own state.
//
// GL thread only, shared buffers bound.

#include <vector>

class CTvVexaTilesMgr;
class TgGrid;
class TgLayer;
class TgRenderContext;
struct VmapEngine;

struct TgReadyGrids {
  std::vector<TgGrid*> roads;      // kind 0
  std::vector<TgGrid*> areas;      // kind 7
  std::vector<TgGrid*> buildings;  // kind 1
  std::vector<TgGrid*> pois;       // kind 8 (labels only)
  // The line layers of the road grids sorted by draw order (made by the
  // back-stroke pass, or by the front-stroke pass when that did not run).
  std::vector<TgLayer*> sortedLines;
  bool linesSorted = false;
};

// The ready grids of this frame's viewport lists.
void TgCollectReadyGrids(CTvVexaTilesMgr* tiles, TgReadyGrids* out);

// Road lines of a ready road grid are laid out again for the camera's zoom
// once it moved 0.2 or more from the zoom they were built for, when the
// render context asks for it (parameter 4001) or the camera has just come
// to rest (its stationary count is 2); never for a locked grid, nor at zoom
// 11 or less while traffic is shown. The grid's blocks are made again.
// The count of grids laid out again.
int TgRelayoutRoadLines(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
// Whether TgRelayoutRoadLines would lay any grid's lines out in this frame.
bool TgRoadLinesRelayoutDue(const VmapEngine* engine, const TgRenderContext* context, const TgReadyGrids& grids);

// Every road grid's main layers hand their arrow paths to the render
// context's arrow manager (which the caller resets first).
void TgPrepareLineArrows(VmapEngine* engine, TgRenderContext* context, const TgReadyGrids& grids);

void TgDrawAreaPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
void TgDrawBackStrokePass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
void TgDrawFrontStrokePass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
// From zoom 16, not in satellite mode.
void TgDrawOverlapPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
void TgDrawAfterZLinesPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
// Road arrows, with the shared buffers unbound (bound again after): when
// the render context asks for it (the reference grid changed) the arrow
// paths are made anew from the line layers of the road grids, then drawn.
// Every label refresh makes them anew too (TgPrepareLineArrows).
void TgDrawRoadArrowPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
// The subway areas of kind-7 grids when the first map mode is 2.
void TgDrawSubwayAreaPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
// Draws the building layers in the drawing state the frame has set.
void TgDrawBuildingPass(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);
// Whether standing buildings need the depth-only run before their colour
// run: only when a building layer of the ready grids has a colour that is
// not opaque, so that a translucent wall or roof is blended once, over what
// lies under the buildings, and never over a building behind it. With every
// colour opaque the colour run alone (depth test LEQUAL with writes) leaves
// each pixel the last fragment drawn at the nearest depth, as the two runs
// do, and llvmpipe is not handed every wall and roof twice (each triangle
// handed on takes room in llvmpipe's copy of the frame, which it keeps
// until it reuses that room for a later frame).
bool TgBuildingsNeedDepthPass(const TgReadyGrids& grids);

// Every pass above in frame order, for a frame without traffic, sky or
// labels (arrows when the engine shows them; buildings with the depth-only
// run first when they stand up).
void TgDrawGridPasses(VmapEngine* engine, TgRenderContext* context, TgReadyGrids& grids);

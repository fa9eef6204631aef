#pragma once
// Per-frame scheduling of the grids in view (render thread). For each grid
// of a viewport list, in list order (nearest first), the first that holds:
// ready in its ready cache (state 2, the object set), pending in the
// expansion list (3), raw data in memory (1, an expansion queued), else
// looked for by the frame's one find task of the kind (state left as it was).

struct VmapEngine;
class TgRenderContext;
class TgAsyncTaskManager;
class AsyncTaskList;

// Vector kinds 0, 1, 7, 8: the number of expansion tasks queued. A find
// task with grids goes to the loader manager.
int vmap_scheduleViewportGrids(VmapEngine* engine, TgRenderContext* context, TgAsyncTaskManager* expansion,
                               TgAsyncTaskManager* loader, int kind);

// Marks the grids of the kind's list (the building grids, 1) that the ready
// vector grid cache holds under the camera's style level and reference
// grid: state 2, the object set. Others keep their state.
void tv_vmap_updateExistedBldStatus(VmapEngine* engine, TgRenderContext* context, int kind);

// Paints the level-20 area of every ready grid of the list (state 2) in the
// render context's ground colour, opaque, as one triangle list; nothing
// when none is ready. GL thread, camera matrices loaded.
struct GridsDescription;
void vmap_paintGridBackground(TgRenderContext* context, const GridsDescription* list);

// Lower-level substitutes: for every standard-map (7) and road-map (0) grid
// of this frame's lists that is not ready, the grid holding it at the zooms
// one and two below the camera's (as long as they share its reference
// level) is looked up in the ready vector grid cache, under that zoom's
// data level and style level; the first one found is collected into
// `substitutes` (state 2, its object set) unless it is there already, and
// the collected grids' areas are painted as grid backgrounds. From zoom 4
// up; the list is emptied first. The number collected. The frame loop does
// not call it.
int vmap_paintLowerLevelGrids(VmapEngine* engine, TgRenderContext* context, GridsDescription* substitutes);

// Whether the grids of the kind's viewport list that this frame's scheduling
// found ready cover the level-20 rectangle entirely. Grids that overlap each
// other answer false, so a gap is never hidden by an overlap.
struct tagGRQRECT;
bool vmap_readyGridsCoverRect(VmapEngine* engine, int kind, const tagGRQRECT& rect);

// The kind-4 list: ready traffic grids (2), pending (3), current raw data
// (1, a traffic expansion queued), else 0. The number of tasks queued.
int vmap_scheduleViewportTmcGrids(VmapEngine* engine, TgRenderContext* context, AsyncTaskList* expansions);
// Draws the ready traffic grids of the kind-4 list with the shared buffers
// unbound (they are bound again after).
void vmap_drawTmcGrids(VmapEngine* engine, TgRenderContext* context);

// Raster tiles of `kind` (3): pending (3), a texture ready (2), the empty
// tile (4), a converted bitmap made into a texture (2, the raw record
// dropped), the ring cache's image queued for conversion (3), else 0. The
// number of tasks queued.
int vmap_scheduleViewportBitmapTiles(VmapEngine* engine, AsyncTaskList* expansions, int kind);
// Draws the ready raster tiles of the kind-3 list (texture state committed).
void vmap_drawBitmapTiles(VmapEngine* engine, TgRenderContext* context);

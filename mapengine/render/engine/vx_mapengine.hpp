#pragma once
// The map engine's plain function interface. Every entry takes the engine
// handle first, then plain integers, pointers and fixed records; nothing is
// thrown across it. The handle is the engine object (GLMapper).
//
// Life cycle, on the GL thread with the host's GL context current:
//   vx_mapengine_new -> vx_mapengine_surface_initmap (viewport) -> set the
//   callbacks -> vx_mapengine_surface_create -> vx_mapengine_surface_rendermap
//   per frame -> vx_mapengine_destroy.
// Callbacks must be set again after each creation. The host pushes its edited
// camera copy with vx_mapengine_set_mapstate inside `processevent`.

#include <cstdint>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/camera/vx_projection.hpp"

class GLMapper;
struct vx_indoor_struct;

// The setup block, copied whole into the engine at creation and at a change
// of data root.
struct vx_mapenv_struct {
  char dataRoot[256];       // NUL-terminated path of the map data folder, ending with "/"
  char fontSignature[64];   // names the glyph set of the label glyph cache
};

// The four values that go with a parameter id.
struct vx_parameter_struct {
  int32_t value1;
  int32_t value2;
  int32_t value3;
  int32_t value4;
};

// Host callbacks; each receives its slot's context first.
using vx_fn_void = void (*)(void* context);
using vx_fn_renderer = void (*)(void* context, int stage);
using vx_fn_orthorender = void (*)(void* context, MapState* flatCamera);
using vx_fn_initmapview = void (*)(void* context, int width, int height);
using vx_fn_mapdatarequired = void (*)(void* context, int kind, vx_maptile_struct* tiles, int count);
using vx_fn_labelsrequired = void (*)(void* context, const uint16_t* codes, int count);
using vx_fn_getasciicharwidths = void (*)(void* context, const char* characters, int count);
using vx_fn_getCharsWidth = void (*)(void* context, const uint16_t* codes, int count, int cellSize, uint8_t* widths);
using vx_fn_referencechanged = void (*)(void* context, const char* previous, const char* current);
using vx_fn_networkactivitychange = void (*)(void* context, int state);
using vx_fn_downloaddata = void (*)(void* context, int a, int b, int c, int d);
using vx_fn_indoorBuildingActivity = void (*)(void* context, vx_indoor_struct* building);
using vx_fn_roadtips = VmapRoadTipsFn;
using vx_fn_transferparam = VmapTransferParamFn;

template <typename Fn>
struct vx_callback_slot {
  void* context = nullptr;
  Fn fn = nullptr;
};

// The host's callback slots of one engine; all empty at creation.
struct vx_mapengine_callbacks {
  vx_callback_slot<vx_fn_void> mapcreate;
  vx_callback_slot<vx_fn_void> processevent;
  vx_callback_slot<vx_fn_renderer> renderer;
  vx_callback_slot<vx_fn_orthorender> orthorender;
  vx_callback_slot<vx_fn_initmapview> initmapview;
  vx_callback_slot<vx_fn_void> destorymap;  // never called
  vx_callback_slot<vx_fn_mapdatarequired> mapdatarequired;
  vx_callback_slot<vx_fn_labelsrequired> labelsrequired;
  vx_callback_slot<vx_fn_getasciicharwidths> getasciicharwidths;  // never called
  vx_callback_slot<vx_fn_getCharsWidth> getCharsWidth;
  vx_callback_slot<vx_fn_referencechanged> referencechanged;
  vx_callback_slot<vx_fn_networkactivitychange> networkactivitychange;  // never called
  vx_callback_slot<vx_fn_downloaddata> downloaddata;                    // never called
  vx_callback_slot<vx_fn_indoorBuildingActivity> indoorBuildingActivity;
};

// Render stages passed to `renderer`, in frame order.
enum vx_render_stage : int {
  kStageFrameStart = 0,
  kStageCameraLoaded = 1,
  kStageScheduled = 11,
  kStageAfterBuildings = 3,
  kStageAfterLabels = 4,
  kStageFrameDrawn = 5,
  kStageAllDrawn = 999,
};

GLMapper* vx_mapengine_new(const vx_mapenv_struct* env);
void vx_mapengine_destroy(GLMapper* engine);
void vx_mapengine_surface_create(GLMapper* engine);
void vx_mapengine_surface_initmap(GLMapper* engine, int width, int height);
void vx_mapengine_surface_rendermap(GLMapper* engine);
void vx_mapengine_changeMapEnv(GLMapper* engine, const vx_mapenv_struct* env);
void vx_mapengine_set_mapstate(GLMapper* engine, const MapState* camera);
MapState* vx_mapengine_get_mapstate(GLMapper* engine);
void vx_mapengine_setparameter(GLMapper* engine, int id, const vx_parameter_struct* values);
void vx_mapengine_getparameter(GLMapper* engine, int id, vx_parameter_struct* values);
int vx_mapengine_get_asciiwidths(GLMapper* engine, const char* characters, int count, uint8_t* widths);
int vx_mapengine_canStopMapRender(GLMapper* engine);
void vx_mapengine_setcitybound(GLMapper* engine, const void* bound);
void vx_set_fn_logreport(void* context, void (*fn)(void* context, int level, const char* text));

// A new projection: a byte copy of the engine's live camera (GL thread).
// Null without an engine.
vx_projection* vx_projection_create(GLMapper* engine);

void vx_mapengine_set_fn_mapcreate(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_processevent(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_renderer(GLMapper* engine, vx_fn_renderer fn, void* context);
void vx_mapengine_set_fn_orthorender(GLMapper* engine, vx_fn_orthorender fn, void* context);
void vx_mapengine_set_fn_initmapview(GLMapper* engine, vx_fn_initmapview fn, void* context);
void vx_mapengine_set_fn_destorymap(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_mapdatarequired(GLMapper* engine, vx_fn_mapdatarequired fn, void* context);
void vx_mapengine_set_fn_labelsrequired(GLMapper* engine, vx_fn_labelsrequired fn, void* context);
void vx_mapengine_set_fn_getasciicharwidths(GLMapper* engine, vx_fn_getasciicharwidths fn, void* context);
void vx_mapengine_set_fn_getCharsWidth(GLMapper* engine, vx_fn_getCharsWidth fn, void* context);
void vx_mapengine_set_fn_referencechanged(GLMapper* engine, vx_fn_referencechanged fn, void* context);
void vx_mapengine_set_fn_networkactivitychange(GLMapper* engine, vx_fn_networkactivitychange fn, void* context);
void vx_mapengine_set_fn_downloaddata(GLMapper* engine, vx_fn_downloaddata fn, void* context);
void vx_mapengine_set_fn_indoorBuildingActivity(GLMapper* engine, vx_fn_indoorBuildingActivity fn, void* context);
void vx_mapengine_set_fn_clearcache(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_roadtips(GLMapper* engine, vx_fn_roadtips fn, void* context);
void vx_mapengine_set_fn_transferparam(GLMapper* engine, vx_fn_transferparam fn, void* context);

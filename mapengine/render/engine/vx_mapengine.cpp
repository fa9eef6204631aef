#include "mapengine/render/engine/vx_mapengine.hpp"

#include "mapengine/render/engine/gl_mapper.hpp"

GLMapper* vx_mapengine_new(const vx_mapenv_struct* env) { return new GLMapper(env); }

void vx_mapengine_destroy(GLMapper* engine) { delete engine; }

void vx_mapengine_surface_create(GLMapper* engine) {
  if (engine != nullptr) engine->SurfaceCreate();
}

void vx_mapengine_surface_initmap(GLMapper* engine, int width, int height) {
  if (engine != nullptr) engine->SurfaceInitMap(width, height);
}

void vx_mapengine_surface_rendermap(GLMapper* engine) {
  if (engine != nullptr) engine->drawFrame();
}

void vx_mapengine_changeMapEnv(GLMapper* engine, const vx_mapenv_struct* env) {
  if (engine != nullptr) engine->ChangeMapEnv(env);
}

void vx_mapengine_set_mapstate(GLMapper* engine, const MapState* camera) {
  if (engine == nullptr || camera == nullptr || engine->GetRenderContext() == nullptr) return;
  camera->CopyToMapState(&engine->GetRenderContext()->GetMapState());
}

MapState* vx_mapengine_get_mapstate(GLMapper* engine) {
  if (engine == nullptr || engine->GetRenderContext() == nullptr) return nullptr;
  return &engine->GetRenderContext()->GetMapState();
}

void vx_mapengine_setparameter(GLMapper* engine, int id, const vx_parameter_struct* values) {
  if (engine == nullptr) return;
  const vx_parameter_struct zeros{0, 0, 0, 0};
  engine->SetParameter(id, values != nullptr ? *values : zeros);
}

void vx_mapengine_getparameter(GLMapper*, int, vx_parameter_struct*) {}

int vx_mapengine_get_asciiwidths(GLMapper*, const char*, int, uint8_t*) { return 0; }

int vx_mapengine_canStopMapRender(GLMapper* engine) {
  return engine != nullptr && engine->CanStopRenderMap() ? 1 : 0;
}

void vx_mapengine_setcitybound(GLMapper*, const void*) {}

// The engine logs nothing; the hook is accepted and dropped.
void vx_set_fn_logreport(void*, void (*)(void*, int, const char*)) {}

vx_projection* vx_projection_create(GLMapper* engine) {
  MapState* live = vx_mapengine_get_mapstate(engine);
  if (live == nullptr) return nullptr;
  auto* copy = new MapState();
  live->CopyToMapState(copy);
  return copy;
}

#define VX_SETTER(name)                                                               \
  void vx_mapengine_set_fn_##name(GLMapper* engine, decltype(vx_mapengine_callbacks::name.fn) fn, void* context) { \
    if (engine == nullptr) return;                                                    \
    engine->callbacks.name.fn = fn;                                                   \
    engine->callbacks.name.context = context;                                         \
  }

VX_SETTER(mapcreate)
VX_SETTER(processevent)
VX_SETTER(renderer)
VX_SETTER(orthorender)
VX_SETTER(initmapview)
VX_SETTER(destorymap)
VX_SETTER(mapdatarequired)
VX_SETTER(labelsrequired)
VX_SETTER(getasciicharwidths)
VX_SETTER(getCharsWidth)
VX_SETTER(referencechanged)
VX_SETTER(networkactivitychange)
VX_SETTER(downloaddata)
VX_SETTER(indoorBuildingActivity)

#undef VX_SETTER

void vx_mapengine_set_fn_clearcache(GLMapper* engine, vx_fn_void fn, void* context) {
  if (engine == nullptr || engine->GetEngine() == nullptr) return;
  engine->GetEngine()->clearCacheFn = fn;
  engine->GetEngine()->clearCacheContext = context;
}

void vx_mapengine_set_fn_roadtips(GLMapper* engine, vx_fn_roadtips fn, void* context) {
  if (engine == nullptr || engine->GetEngine() == nullptr) return;
  engine->GetEngine()->roadTipsFn = fn;
  engine->GetEngine()->roadTipsContext = context;
}

void vx_mapengine_set_fn_transferparam(GLMapper* engine, vx_fn_transferparam fn, void* context) {
  if (engine == nullptr || engine->GetEngine() == nullptr) return;
  engine->GetEngine()->transferParamFn = fn;
  engine->GetEngine()->transferParamContext = context;
}

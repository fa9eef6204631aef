// Traffic payloads (tag, version, stream) decoded into a traffic grid and
// its line geometry built, as the expansion worker and the first draw do.

#include <cstdint>

#include "mapengine/data/core/tg_map_parameter.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TgRenderContext* context = [] {
    auto* c = new TgRenderContext;
    c->GetMapState().zoom = 15.0f;
    c->GetMapState().glUnitsPerWindowPixel = 1.0f;
    return c;
  }();
  TgMapParameter p;
  p.pixelsPerUnitX = 32;
  p.pixelsPerUnitY = 32;
  TgTMCGrid grid;
  grid.SetDataWithBuffer(p, "132100231012301", data, static_cast<uint32_t>(size), 0);
  grid.RebuildLinesIfNeeded(context);
  return 0;
}

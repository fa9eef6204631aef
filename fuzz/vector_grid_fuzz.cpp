// Decoded tiles into vector grids: any bytes that decode as a "VMP4" tile are
// built into road, standard-map and building grids against a sheet that
// styles every class the tile generator uses (lines of every stroke type,
// areas, buildings), then sized for upload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_grid.hpp"

namespace {

void U8(std::vector<uint8_t>& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void U16(std::vector<uint8_t>& b, uint32_t v) {
  U8(b, v);
  U8(b, v >> 8);
}
void U32(std::vector<uint8_t>& b, uint32_t v) {
  U16(b, v);
  U16(b, v >> 16);
}

StyleSheetRef MakeSheet() {
  std::vector<uint8_t> sheet(8, 0);
  std::vector<uint8_t> records;
  uint32_t count = 0;
  for (int first = 1; first <= 6; ++first) {
    for (int second = 0; second < 64; ++second) {
      const int kind = first <= 2 ? kStyleKindLine : (first <= 4 ? kStyleKindRegion : kStyleKindBuilding);
      std::vector<uint8_t> item;
      U8(item, 21);
      for (int l = 0; l <= 20; ++l) U8(item, l);
      U16(item, static_cast<uint32_t>(second * 7 % 50));
      if (kind == kStyleKindLine) {
        U8(item, second % 13);        // front type, every stroke type
        U8(item, 5 + second % 40);    // front width
        U8(item, (second / 13) % 13); // back type
        U8(item, second % 3 == 0 ? 0 : 8 + second % 30);
        U8(item, 12);
        for (int c = 0; c < 4; ++c) U32(item, 0xFF808080u + static_cast<uint32_t>(c));
      } else if (kind == kStyleKindRegion) {
        U8(item, 0);
        U32(item, 0xFF00FF00u);
      } else {
        for (int c = 0; c < 4; ++c) U32(item, 0xFFE0D0C0u);
        U8(item, 255);
      }
      std::vector<uint8_t> body;
      U32(body, static_cast<uint32_t>(first));
      U32(body, static_cast<uint32_t>(second));
      U8(body, static_cast<uint32_t>(kind));
      U16(body, 1);
      U32(body, static_cast<uint32_t>(item.size()));
      body.insert(body.end(), item.begin(), item.end());
      U32(records, static_cast<uint32_t>(body.size()));
      records.insert(records.end(), body.begin(), body.end());
      ++count;
    }
  }
  U32(sheet, count);
  sheet.insert(sheet.end(), records.begin(), records.end());
  return TvVmapV4StyleCache::Parse(sheet.data(), sheet.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const StyleSheetRef sheet = MakeSheet();
  static const char* kName = "132100231012301";
  telvoran::MapTile tile;
  if (telvoran::ZerudarDecoder::decodeTile(tile, data, static_cast<int>(size)) != 0) return 0;
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(kName, &area);
  TgMapParameter p;
  p.originX = area.x;
  p.originY = area.y;
  p.pixelsPerUnitX = p.pixelsPerUnitY = 64;
  p.zoom = 15.5f;
  p.level = 15;
  p.glUnitsPerStylePixel = 0.5f;
  p.glUnitsPerWindowPixel = 0.25f;
  p.screenScale = 2;
  static VmapEngine engine;
  for (int kind : {0, 7, 1}) {
    TgGrid grid(false);
    grid.SetDataWithDecodedTile(&engine, p, kind, kName, tile, sheet);
    uint32_t v = 0, i = 0;
    grid.GetGLPrepareBufferSize(&v, &i);
    // 16-bit indices: every batch stays below 65,536 vertices, so the index
    // bytes can never outgrow what the vertices allow.
    if (i > 0 && v == 0) __builtin_trap();
  }
  return 0;
}

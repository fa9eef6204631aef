// Glyph cache files from fuzzed bytes: the input is split into the index file
// and the glyph data file (a 4-byte little-endian length of the index part
// first), the cache opens them and serves, stores and serves again. A record
// handed out must be a whole glyph ending in the asked code; a damaged cache
// starts over and then keeps what it is given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/render/label/vx_font_model_cache.hpp"

namespace {

constexpr int kCell = 4;  // 32-byte glyphs keep the files small
constexpr uint16_t kCodes[] = {0x0000, 0x0041, 0x00FF, 0x3007, 0x3400, 0x4E00, 0x9FBF, 0xF900, 0xFAFF, 0xAC00, 0xFFFF};

void Check(VXFontModelCacheManager& cache, uint16_t code) {
  std::vector<uint8_t> record;
  if (!cache.GetCharFont(code, &record)) return;
  if (cache.UsesFiles() && record.size() != cache.GlyphSize() + 2) abort();
  if (cache.UsesFiles() && (record[record.size() - 2] | record[record.size() - 1] << 8) != code) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t split = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 | static_cast<size_t>(data[2]) << 16 |
                 static_cast<size_t>(data[3]) << 24;
  data += 4;
  size -= 4;
  if (split > size) split = size;
  static const bool made = std::filesystem::create_directories(fuzz_store::Folder() + "/cache");
  (void)made;
  fuzz_store::WriteFile("cache/vx_font_model.ind", data, split);
  fuzz_store::WriteFile("cache/vx_font_model.dat", data + split, size - split);
  VXFontModelCacheManager cache(fuzz_store::Folder() + "/", "fz", 2, kCell);
  for (uint16_t code : kCodes) Check(cache, code);
  std::vector<uint8_t> glyph(cache.GlyphSize(), 0x5A);
  for (uint16_t code : kCodes) {
    cache.AddCharFont(code, glyph.data());
    std::vector<uint8_t> record;
    if (cache.UsesFiles() && (!cache.GetCharFont(code, &record) || record.size() != glyph.size() + 2)) abort();
  }
  return 0;
}

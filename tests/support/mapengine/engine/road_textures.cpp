/*
 * Reads the texture files from the source tree and gives each, under its id, either to an engine
 * or straight to a render context. Both routes walk the same table in order and stop at the first
 * failure, so the textures ahead of the named one have already been handed over.
 */
#include "tests/support/mapengine/engine/road_textures.hpp"

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "tests/support/common/png_golden.hpp"

namespace test_support {
namespace {

// The committed texture files and the ids they go under.
constexpr std::pair<const char*, int> kTextures[] = {
    {"roadarrow", 2}, {"lineround", 3}, {"dash", 8}, {"dash_tq", 9}, {"dash_cd", 10}};

std::vector<uint8_t> ReadTexture(const char* file) {
  std::ifstream in(source_path(std::string("mapengine/render/layer/textures/") + file + ".data"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string hand_over_road_textures(GLMapper* engine) {
  for (const auto& [file, id] : kTextures) {
    const std::vector<uint8_t> bytes = ReadTexture(file);
    // A file that cannot be read gives no bytes and is reported without asking the engine.
    if (bytes.empty() ||
        vx_mapengine_set_internaltexture(engine, bytes.data(), static_cast<int>(bytes.size()), id) != 1) {
      return file;
    }
  }
  return {};
}

std::string set_road_line_textures(TgRenderContext* context) {
  for (const auto& [file, id] : kTextures) {
    const std::vector<uint8_t> bytes = ReadTexture(file);
    // An unreadable file arrives here with a size of 0, so the answer to that call decides whether
    // it is reported.
    if (TgSetLineTexture(context, id, bytes.data(), bytes.size()) != kTextureFileOk) return file;
  }
  return {};
}

}  // namespace test_support

#include "tests/support/mapengine/engine/road_textures.hpp"

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "tests/support/common/png_golden.hpp"

namespace test_support {

std::string hand_over_road_textures(GLMapper* engine) {
  const std::pair<const char*, int> textures[] = {
      {"roadarrow", 2}, {"lineround", 3}, {"dash", 8}, {"dash_tq", 9}, {"dash_cd", 10}};
  for (const auto& [file, id] : textures) {
    std::ifstream in(source_path(std::string("mapengine/render/layer/textures/") + file + ".data"), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty() ||
        vx_mapengine_set_internaltexture(engine, bytes.data(), static_cast<int>(bytes.size()), id) != 1) {
      return file;
    }
  }
  return {};
}

}  // namespace test_support

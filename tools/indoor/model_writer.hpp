#pragma once
// Writes 3D model files in the engine's tagged-block format from a plain
// description, independently of the engine's own writer, and a sample
// model: a box whose faces carry a checker texture in an uncompressed
// texture container (RGBA, 8 bits a channel, with its mipmap levels; block
// compressed textures are not offered by the GL the tests run on).

#include <cstdint>
#include <string>
#include <vector>

namespace model_writer {

struct Material {
  std::string name, textureFile;
  std::vector<uint8_t> texture;
};
struct Mesh {
  std::vector<float> vertices;  // x, y, z, u, v
};
struct SubMesh {
  uint32_t material = 0;
  uint8_t indexType = 2;  // 2: 16-bit, 1: 32-bit
  std::vector<uint32_t> indices;
};
struct Model {
  uint8_t width = 1;  // marker width
  std::string name;
  uint8_t mipmapped = 1;
  std::vector<Material> materials;
  std::vector<Mesh> meshes;
  std::vector<SubMesh> subMeshes;
};

std::vector<uint8_t> Write(const Model& m);
// An uncompressed RGBA texture container of side x side pixels (a power of
// two) with its mipmap levels: a checker of two colours (0xRRGGBBAA).
std::vector<uint8_t> CheckerTexture(int side, uint32_t a, uint32_t b);
// A unit box (from -0.5 to 0.5 on each axis), one material "box.pvr".
Model Box();

}  // namespace model_writer

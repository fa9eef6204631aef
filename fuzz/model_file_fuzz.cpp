// 3D model files from any bytes. A file that loads is saved into a scratch
// folder and loaded again: the second load must succeed and give the same
// object (names, states, materials with their texture bytes, meshes and
// sub-meshes).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/render/model/model_file.hpp"

namespace {

// An empty vector may give a null data(), which memcmp must not be handed even for zero bytes, so
// n == 0 counts as equal before the pointers are used.
bool SameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// Compares the list sizes first, because the loops below run to a's sizes and index b with the
// same i. Order matters: the same meshes in another order count as different.
bool Same(const CObject3D& a, const CObject3D& b) {
  if (a.name != b.name || a.materials.size() != b.materials.size() || a.meshes.size() != b.meshes.size() ||
      a.subMeshes.size() != b.subMeshes.size()) {
    return false;
  }
  const _tagGeometryState &g = a.geometry, &h = b.geometry;
  if (g.state102 != h.state102 || g.state103 != h.state103 || !SameBytes(g.scale, h.scale, sizeof(g.scale)) ||
      !SameBytes(g.offset, h.offset, sizeof(g.offset)) || a.material.state104 != b.material.state104 ||
      a.material.state109 != b.material.state109) {
    return false;
  }
  for (size_t i = 0; i < a.materials.size(); ++i) {
    const CMaterial &x = a.materials[i], &y = b.materials[i];
    if (x.name != y.name || x.textureFile != y.textureFile || x.textureBytes != y.textureBytes) return false;
  }
  for (size_t i = 0; i < a.meshes.size(); ++i) {
    const CMesh &x = a.meshes[i], &y = b.meshes[i];
    // The sizes must match before the byte comparison, which reads x's length from both buffers.
    // Comparing bytes rather than floats lets a NaN vertex equal its own copy, while 0.0 and -0.0
    // differ.
    if (x.value24 != y.value24 || x.vertexCount != y.vertexCount || x.vertexFormat != y.vertexFormat ||
        x.vertices.size() != y.vertices.size() ||
        !SameBytes(x.vertices.data(), y.vertices.data(), x.vertices.size() * sizeof(float))) {
      return false;
    }
  }
  for (size_t i = 0; i < a.subMeshes.size(); ++i) {
    const CSubMesh &x = a.subMeshes[i], &y = b.subMeshes[i];
    if (x.value23 != y.value23 || x.materialIndex != y.materialIndex || x.value31 != y.value31 ||
        x.indexType != y.indexType || x.indices != y.indices) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CObjectFile first;
  ModelFileError e = ModelFileError::kNone;
  const bool loaded = first.Load(data, size, &e);
  // The result and the error code must agree: success leaves kNone, and a refusal must name a
  // reason.
  if (loaded != (e == ModelFileError::kNone)) abort();
  if (!loaded) return 0;
  if (first.width != CObjectFile::LastWidth()) abort();
  // Built once, so every input that loads is saved to the same path, and the check relies on Save
  // replacing the previous model.
  static const std::string path = fuzz_store::Folder() + "/model";
  if (!first.Save(path)) abort();
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators copy every byte, whitespace included.
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  CObjectFile second;
  if (!second.Load(bytes.data(), bytes.size(), &e)) abort();
  if (second.width != first.width || !Same(first.object, second.object)) abort();
  if (!SameBytes(&first.meta, &second.meta, sizeof(first.meta))) abort();
  return 0;
}

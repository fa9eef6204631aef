#pragma once
// A textured 3D building mesh as one record of a tile's building mesh chapter
// carries it: vertices, and sub-meshes of 16-bit indices that each may name a
// texture. The mesh is decoded and kept with its tile; nothing draws it.

#include <cstdint>

#include "mapengine/base/containers/telvoran_smart_pointer.hpp"
#include "mapengine/base/containers/telvoran_vector.hpp"

namespace telvoran {

class A3D {
 public:
  // x, y, z in metres relative to the tile, then five values carried as they
  // are.
  struct Vertex {
    float x = 0, y = 0, z = 0;
    std::uint32_t extra[5] = {};
  };
  static_assert(sizeof(Vertex) == 32);

  // Layout of a sub-mesh header in the record (145 bytes, little-endian).
  struct SubMeshHeader {
    std::uint32_t index_offset = 0;
    std::uint32_t index_length = 0;
    std::uint8_t reserved = 0;
    std::uint32_t texture_offset = 0;
    std::uint32_t texture_length = 0;
    char texture_name[128] = {};
  };

  struct Texture {
    char name[128] = {};
    SmartPointer<unsigned char> data;  // null when the record gives no bytes
    std::uint32_t length = 0;
  };

  struct SubMesh {
    vector<std::uint16_t> indices;
    SmartPointer<Texture> texture;  // null when no texture matched
  };

  // Fills the mesh from one record's bytes. A record whose heads or any
  // offset and length fall outside it leaves the mesh empty. Returns 0.
  int decode(const std::uint8_t* data, std::uint32_t size);

  const Vertex& vertex(std::uint32_t i) const { return m_vertices[i]; }
  std::uint32_t vertex_count() const { return m_vertices.size(); }
  const SmartPointer<SubMesh>& sub_mesh(std::uint32_t i) const { return m_sub_meshes[i]; }
  std::uint32_t sub_mesh_count() const { return m_sub_meshes.size(); }
  void add_sub_mesh(const SmartPointer<SubMesh>& sub_mesh) { m_sub_meshes.push_back(sub_mesh); }

 private:
  vector<Vertex> m_vertices;
  vector<SmartPointer<SubMesh>> m_sub_meshes;
};

}  // namespace telvoran

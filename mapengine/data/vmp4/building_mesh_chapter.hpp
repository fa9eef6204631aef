#pragma once
// Textured 3D building meshes: per record an id, the mesh bytes (decoded into
// an A3D when the tile is assembled) and an optional style delta.

#include <cstdint>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/chapter_encodings.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

struct MeshInfo : StyleDelta {
  std::uint64_t m_id = 0;
  std::uint32_t m_size = 0;
  SmartPointer<unsigned char> m_data;  // m_size bytes
  std::uint8_t m_style_flag = 0;
};

class BuildingMeshChapter : public Chapter {
 public:
  BuildingMeshChapter() : Chapter(eCompress_Zlib) {}
  CHAPTER getChapterId() const override { return e3DBuilding_Mesh_Chapter; }
  bool isValid() const override { return m_meshes.size() != 0; }

  std::uint32_t m_mesh_count = 0;
  vector<MeshInfo> m_meshes;
  // The style pairs and removed keys of all records.
  StyleDeltaLists m_styles;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

}  // namespace telvoran

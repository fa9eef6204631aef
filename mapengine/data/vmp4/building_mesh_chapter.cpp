/*
 * Unpacks a chapter's building meshes record by record, charging the tile's budget as counts are
 * read; one bad record fails the chapter.
 */
#include "mapengine/data/vmp4/building_mesh_chapter.hpp"

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

// Excludes the mesh bytes, charged separately once their size is read.
constexpr std::uint64_t kMeshBytes = sizeof(MeshInfo) + 2 * 160;

}  // namespace

int BuildingMeshChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_mesh_count);
  if (!admit(m_mesh_count, kMeshBytes)) return -1;
  m_meshes.reallocate(m_mesh_count);
  for (std::uint32_t i = 0; i < m_mesh_count; ++i) {
    m_meshes.push_back(MeshInfo());
    MeshInfo& mesh = m_meshes.getLast();
    reader.readInt64(mesh.m_id, 64);
    reader.readVarint(mesh.m_size);
    // Past the payload's end the size reads as 0, so missing records fail here.
    if (mesh.m_size == 0) {
      callback("v4decoder Building Mesh Chapter assert failed!");
      return -1;
    }
    if (!admit(mesh.m_size, 1)) return -1;
    mesh.m_data.reset(new unsigned char[mesh.m_size]);
    reader.readBytes(mesh.m_data.get(), static_cast<int>(mesh.m_size));
    reader.readByte(mesh.m_style_flag, 8);
    // Unlike admit, readStyleDelta logs nothing when refused, so overBudget does.
    if (mesh.m_style_flag != 0 && !readStyleDelta(reader, mesh, budget(), m_styles)) return overBudget();
  }
  return 0;
}

}  // namespace telvoran

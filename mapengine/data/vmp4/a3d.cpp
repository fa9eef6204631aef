/*
 * Turns the bytes of one mesh record into vertices and sub-meshes held by the object. Decoding
 * checks and copies the sub-mesh headers, builds one texture per distinct name, and only then
 * replaces the members, so a refused record leaves the mesh as it was. Sub-meshes naming the same
 * texture share one object.
 */
#include "mapengine/data/vmp4/a3d.hpp"

#include <cstring>
#include <string>
#include <unordered_map>

namespace telvoran {
namespace {

constexpr std::uint64_t kHeadSize = 14;
constexpr std::uint64_t kSubMeshHeaderSize = 145;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // Subtracting instead of adding avoids wraparound, and the first test keeps the subtraction from
  // going below zero: offset 90, length 20, size 100 fails since 20 > 10.
  return offset <= size && length <= size - offset;
}

}  // namespace

int A3D::decode(const std::uint8_t* data, std::uint32_t size) {
  if (data == nullptr || size < kHeadSize) return 0;
  const std::uint32_t vertex_offset = le32(data + 4);
  const std::uint32_t vertex_length = le32(data + 8);
  const std::uint32_t sub_mesh_count = static_cast<std::uint32_t>(data[12] | data[13] << 8);
  // The 64-bit product cannot wrap; two headers need 14 + 2 * 145 = 304 bytes.
  if (!inside(kHeadSize, sub_mesh_count * kSubMeshHeaderSize, size)) return 0;
  if (!inside(vertex_offset, vertex_length, size)) return 0;

  vector<SubMeshHeader> headers;
  headers.reallocate(sub_mesh_count);
  for (std::uint32_t i = 0; i < sub_mesh_count; ++i) {
    // Fields are read at fixed byte positions because the record is unpadded (4 + 4 + 1 + 4 + 4 +
    // 128 = 145), unlike the struct in memory.
    const std::uint8_t* h = data + kHeadSize + i * kSubMeshHeaderSize;
    SubMeshHeader header;
    header.index_offset = le32(h);
    header.index_length = le32(h + 4);
    header.reserved = h[8];
    header.texture_offset = le32(h + 9);
    header.texture_length = le32(h + 13);
    std::memcpy(header.texture_name, h + 17, sizeof header.texture_name);
    if (!inside(header.index_offset, header.index_length, size) ||
        !inside(header.texture_offset, header.texture_length, size)) {
      return 0;
    }
    headers.push_back(header);
  }

  // Textures of one record are shared by every header that names them. The
  // regions a record names cannot together exceed the record: well-formed
  // records never overlap them, and this keeps a hostile record from making
  // many copies of one large region.
  std::unordered_map<std::string, SmartPointer<Texture>> by_name;
  std::uint64_t total = vertex_length;
  for (const SubMeshHeader& header : headers) {
    total += header.index_length;
    // A name may fill all 128 bytes with no terminator, so its length is bounded.
    const std::string name(header.texture_name, strnlen(header.texture_name, 128));
    if (by_name.count(name) != 0) continue;
    total += header.texture_length;
    by_name.emplace(name, SmartPointer<Texture>());
  }
  if (total > size) return 0;
  for (const SubMeshHeader& header : headers) {
    const std::string name(header.texture_name, strnlen(header.texture_name, 128));
    SmartPointer<Texture>& texture = by_name[name];
    // The first header with a name supplies the bytes; offsets and lengths of later ones are
    // ignored, matching the sum above.
    if (texture) continue;
    texture.reset(new Texture);
    std::memcpy(texture->name, name.data(), name.size());
    if (header.texture_length != 0) {
      texture->data.reset(new unsigned char[header.texture_length]);
      std::memcpy(texture->data.get(), data + header.texture_offset, header.texture_length);
      texture->length = header.texture_length;
    }
  }

  // Rounds down: 100 bytes give 3 vertices and the last 4 bytes are ignored.
  const std::uint32_t count = vertex_length / sizeof(Vertex);
  m_vertices.clear();
  m_vertices.set_used(count);
  if (count != 0) std::memcpy(m_vertices.pointer(), data + vertex_offset, count * sizeof(Vertex));

  m_sub_meshes.clear();
  m_sub_meshes.reallocate(sub_mesh_count);
  for (const SubMeshHeader& header : headers) {
    SmartPointer<SubMesh> sub(new SubMesh);
    // An odd trailing byte is dropped.
    const std::uint32_t n = header.index_length / 2;
    sub->indices.set_used(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* p = data + header.index_offset + 2 * i;
      sub->indices[i] = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    // Every header's name was entered above, so this lookup adds nothing.
    sub->texture = by_name[std::string(header.texture_name, strnlen(header.texture_name, 128))];
    m_sub_meshes.push_back(sub);
  }
  return 0;
}

}  // namespace telvoran

/*
 * Turns a Model into one byte stream of tagged blocks, each an id, a 32-bit length and then its
 * payload. Write walks the materials, meshes and submeshes in that order and emits through Out,
 * which owns the growing buffer and the marker width. Box builds a Model ready for Write, taking
 * its texture from CheckerTexture, which uses Out only for its little-endian words. Nothing is
 * shared between calls.
 */
#include "tools/indoor/model_writer.hpp"

#include <algorithm>
#include <cstring>

namespace model_writer {
namespace {

class Out {
 public:
  explicit Out(uint8_t width) : m_width(width) {}
  std::vector<uint8_t> bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Keeps only the low m_width bytes of the id, so ids must fit the width. With width 1, Value(8,
  // 2) gives 08, 04 00 00 00, 02 00 00 00.
  void Marker(uint32_t id, uint32_t length) {
    for (int i = 0; i < m_width; ++i) U8(static_cast<uint8_t>(id >> (8 * i)));
    U32(length);
  }
  void Block(uint32_t id, const void* p, size_t n) {
    Marker(id, static_cast<uint32_t>(n));
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  // The length counts the closing NUL, so "box" is written with length 4.
  void Text(uint32_t id, const std::string& s) { Block(id, s.c_str(), s.size() + 1); }
  void Value(uint32_t id, uint32_t v) {
    Marker(id, 4);
    U32(v);
  }
  void Byte(uint32_t id, uint8_t v) { Block(id, &v, 1); }
  // Goes through the bit pattern so that the bytes are little-endian on every host: 1.0f becomes
  // 00 00 80 3F.
  void Floats(uint32_t id, const float* f, size_t n) {
    Marker(id, static_cast<uint32_t>(4 * n));
    for (size_t i = 0; i < n; ++i) {
      uint32_t v;
      std::memcpy(&v, &f[i], 4);
      U32(v);
    }
  }

 private:
  uint8_t m_width;
};

}  // namespace

std::vector<uint8_t> Write(const Model& m) {
  Out o(m.width);
  // Stands before the first marker, since no id can be read until its width is known.
  o.U8(m.width);
  o.Text(1, "VEXA.Model.Format.1.0");
  // The 120 counts only the three payloads that follow (96 + 8 + 16), not their markers. A group
  // ends with its opening id plus 128, here 130.
  o.Marker(2, 120);
  const uint8_t zeros[96] = {};
  o.Block(101, zeros, 96);
  o.Block(107, zeros, 8);
  o.Block(108, zeros, 16);
  o.Marker(130, 0);
  o.Marker(3, 0);
  o.Text(4, m.name);
  o.Marker(5, 32);
  o.Byte(102, 0);
  o.Byte(103, 0);
  const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
  o.Floats(105, one, 3);
  o.Floats(106, zero, 3);
  o.Marker(133, 0);
  o.Marker(6, 8);
  o.Byte(104, m.mipmapped);
  o.Byte(109, 0);
  o.Marker(134, 0);
  o.Value(8, static_cast<uint32_t>(m.materials.size()));
  for (const Material& t : m.materials) {
    o.Marker(7, 0);
    o.Text(9, t.name);
    o.Value(27, 0);
    o.Text(10, t.textureFile);
    o.Block(12, t.texture.data(), t.texture.size());
    o.Marker(135, 0);
  }
  o.Value(14, static_cast<uint32_t>(m.meshes.size()));
  for (const Mesh& s : m.meshes) {
    o.Marker(13, 0);
    o.Value(24, 0);
    // Five floats make a vertex, so the box's 120 floats count as 24.
    o.Value(28, static_cast<uint32_t>(s.vertices.size() / 5));
    o.Byte(15, 1);
    o.Floats(17, s.vertices.data(), s.vertices.size());
    o.Marker(141, 0);
  }
  o.Value(19, static_cast<uint32_t>(m.subMeshes.size()));
  for (const SubMesh& s : m.subMeshes) {
    o.Marker(18, 0);
    o.Value(23, 0);
    o.Value(22, s.material);
    o.Value(31, 0);
    o.Byte(20, s.indexType);
    Out raw(1);
    for (uint32_t i : s.indices) {
      raw.U8(static_cast<uint8_t>(i));
      raw.U8(static_cast<uint8_t>(i >> 8));
      // Types 2 and 4 keep just the low 16 bits, so their indices must stay below 65536.
      if (s.indexType != 2 && s.indexType != 4) {
        raw.U8(static_cast<uint8_t>(i >> 16));
        raw.U8(static_cast<uint8_t>(i >> 24));
      }
    }
    o.Block(26, raw.bytes.data(), raw.bytes.size());
    o.Marker(146, 0);
  }
  o.Marker(131, 0);
  o.Marker(128, 0);
  return o.bytes;
}

std::vector<uint8_t> CheckerTexture(int side, uint32_t a, uint32_t b) {
  Out o(1);
  int levels = 0;
  // Must halve exactly as the pixel loop below does: side 64 gives 7 levels, 64 down to 1.
  for (int s = side; s >= 1; s /= 2) ++levels;
  const uint32_t header[13] = {0x03525650, 0, 0x61626772 /* "rgba" */, 0x08080808, 0, 0,
                               static_cast<uint32_t>(side), static_cast<uint32_t>(side), 1, 1, 1,
                               static_cast<uint32_t>(levels), 0};
  for (uint32_t v : header) o.U32(v);
  for (int s = side; s >= 1; s /= 2) {
    // Eight cells a side while s is at least 8; below that s / 8 is 0 and would divide by zero, so
    // cells stay one pixel wide.
    const int cell = std::max(1, s / 8);
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        const uint32_t c = ((x / cell + y / cell) % 2 == 0) ? a : b;
        for (int k = 3; k >= 0; --k) o.U8(static_cast<uint8_t>(c >> (8 * k)));
      }
  }
  return o.bytes;
}

Model Box() {
  Model m;
  m.name = "box";
  m.materials.push_back({"checker", "box.pvr", CheckerTexture(64, 0xE8703AFF, 0xFFF3E0FF)});
  Mesh mesh;
  SubMesh sub;
  // Six faces, four corners each, with their own texture corners.
  const float faces[6][4][3] = {
      {{-.5f, -.5f, .5f}, {.5f, -.5f, .5f}, {.5f, .5f, .5f}, {-.5f, .5f, .5f}},
      {{.5f, -.5f, -.5f}, {-.5f, -.5f, -.5f}, {-.5f, .5f, -.5f}, {.5f, .5f, -.5f}},
      {{.5f, -.5f, .5f}, {.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {.5f, .5f, .5f}},
      {{-.5f, -.5f, -.5f}, {-.5f, -.5f, .5f}, {-.5f, .5f, .5f}, {-.5f, .5f, -.5f}},
      {{-.5f, .5f, .5f}, {.5f, .5f, .5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f}},
      {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {-.5f, -.5f, .5f}},
  };
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int f = 0; f < 6; ++f) {
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size() / 5);
    for (int c = 0; c < 4; ++c) {
      mesh.vertices.insert(mesh.vertices.end(), {faces[f][c][0], faces[f][c][1], faces[f][c][2], uv[c][0], uv[c][1]});
    }
    // Two triangles share the diagonal from corner 0 to corner 2 and run counter-clockwise seen
    // from outside. The second face has base 4 and gives 4, 5, 6, 4, 6, 7.
    sub.indices.insert(sub.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  m.meshes.push_back(std::move(mesh));
  m.subMeshes.push_back(std::move(sub));
  return m;
}

}  // namespace model_writer

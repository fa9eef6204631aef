#pragma once
// Single-object 3D model files in a tagged-block format, the byte stream
// they are read from and the reader and writer.
//
//   1 byte   marker width W (1, 2 or 4)
//   blocks   each introduced by a marker: a W-byte little-endian id whose
//            first byte carries the end flag in bit 7 (the end of block N
//            reads as N + 128) and a 32-bit little-endian length. Plain
//            blocks hold that many bytes; a begin block is followed by child
//            blocks up to its end marker and its length is an in-memory
//            size. Unknown ids are skipped by their length.
//
//   1 format text "VEXA.Model.Format.1.0" (required, not compared)
//   2 metadata: 101 (8 x 3 int32), 107 (8 bytes), 108 (16 bytes)
//   3 the object: 4 name, 5 geometry state (102, 103 one byte; 105, 106
//     three floats), 6 material state (104, 109 one byte), 8 material
//     count and the materials (7: 9 name, 27 texture slot, 10 texture file
//     name, 12 texture bytes), 14 mesh count and the meshes (13: 24, 28
//     vertex count, 15 vertex format 1 = 3 position and 2 texture floats,
//     17 vertex data), 19 sub-mesh count and the sub-meshes (18: 23, 22
//     material index, 31, 20 index type 0/1 32-bit or 2/4 16-bit, 26
//     indices)
//   0 end of file (only its end form, 128, is written)
//
// Untrusted bytes: every length and count is checked against the bytes
// left; a file that does not add up fails to load. Nothing here draws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a memory buffer (a resource file's bytes or a model's data).
class TgSourceStream {
 public:
  TgSourceStream(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
  // False, without moving, when fewer than `length` bytes remain.
  bool Read(void* destination, size_t length);
  bool Skip(size_t length);
  size_t Left() const { return m_length - m_at; }
  size_t Position() const { return m_at; }

 private:
  const uint8_t* m_data;
  size_t m_length;
  size_t m_at = 0;
};

// The block reader over a stream.
class TgSource {
 public:
  explicit TgSource(TgSourceStream& stream) : m_stream(stream) {}
  bool Read8(uint8_t* v) { return m_stream.Read(v, 1); }
  bool Read32(uint32_t* v);
  bool ReadFloat(float* v);
  // `length` zeroed bytes (none for 0) read from the stream.
  bool ReadAfterAlloc(std::vector<uint8_t>* out, size_t length);
  TgSourceStream& Stream() { return m_stream; }

 private:
  TgSourceStream& m_stream;
};

struct _tagMetaData {
  int32_t entries[8][3] = {};
  uint8_t block107[8] = {};
  uint8_t block108[16] = {};
};

struct _tagGeometryState {
  uint8_t state102 = 0, state103 = 0;
  float scale[3] = {1, 1, 1};
  float offset[3] = {0, 0, 0};
};

struct _tagMaterialState {
  uint8_t state104 = 0;  // non-zero: mipmapped textures
  uint8_t state109 = 0;
};

class CMaterial {
 public:
  std::string name;
  uint32_t textureSlot = 0;  // the GL texture name once loaded
  std::string textureFile;
  std::vector<uint8_t> textureBytes;
};

class CMesh {
 public:
  uint32_t value24 = 0;
  uint32_t vertexCount = 0;
  uint8_t vertexFormat = 1;
  std::vector<float> vertices;  // x, y, z, u, v per vertex
};

class CSubMesh {
 public:
  uint32_t value23 = 0;
  uint32_t materialIndex = 0;
  uint32_t value31 = 0;
  uint8_t indexType = 2;
  std::vector<uint32_t> indices;
  bool SixteenBit() const { return indexType == 2 || indexType == 4; }
};

class CObject3D {
 public:
  std::string name;
  _tagGeometryState geometry;
  _tagMaterialState material;
  std::vector<CMaterial> materials;
  std::vector<CMesh> meshes;
  std::vector<CSubMesh> subMeshes;
};

// Why a load failed.
enum class ModelFileError { kNone, kTruncated, kBadWidth, kBadVertexFormat, kBadIndexType, kBadCount, kMissing };
const char* ToString(ModelFileError e);

class CObjectFile {
 public:
  static constexpr const char* kFormat = "VEXA.Model.Format.1.0";

  // All or nothing: a file that fails leaves `meta`, `object` and `width`
  // as they were.
  bool Load(const uint8_t* buffer, size_t length, ModelFileError* error = nullptr);
  // Writes the file with the marker width last read in this process (1 at
  // first); true only when every write succeeded.
  bool Save(const std::string& path) const;

  _tagMetaData meta;
  CObject3D object;
  uint8_t width = 1;

  // The width the last load read.
  static uint8_t LastWidth();
};

/*
 * Parses a tagged-block model buffer into a CObjectFile and writes one back to disk. Load reads
 * the width byte, then drives a Reader whose methods call one another the way the blocks nest,
 * each leaving the stream at the next marker. The parsed data replaces the old only when the
 * end-of-file marker is reached. Save emits the same layout through Writer, with each count ahead
 * of its items because the reader sizes its lists from it. Both sides share one process-wide
 * marker width.
 */
#include "mapengine/render/model/model_file.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Written by Load and read by Save and LastWidth, whichever CObjectFile they run on, so Save
// follows the latest load in the process.
std::atomic<uint8_t> g_width{1};

// Ids stay below 128 so that adding kEnd cannot produce another block's id and still fits a
// one-byte marker: the largest, 109, would end at 237.
enum : uint32_t {
  kEnd = 128,
  kFormatBlock = 1, kMeta = 2, kObject = 3, kName = 4, kGeometry = 5, kMaterialState = 6, kMaterial = 7,
  kMaterialCount = 8, kMaterialName = 9, kTextureFile = 10, kTextureBytes = 12, kMesh = 13, kMeshCount = 14,
  kVertexFormat = 15, kVertexData = 17, kSubMesh = 18, kSubMeshCount = 19, kIndexType = 20, kMaterialIndex = 22,
  kValue23 = 23, kValue24 = 24, kIndexData = 26, kTextureSlot = 27, kVertexCount = 28, kValue31 = 31,
  kMetaEntries = 101, kState102 = 102, kState103 = 103, kState104 = 104, kScale = 105, kOffset = 106,
  kMeta107 = 107, kMeta108 = 108, kState109 = 109,
};

struct Marker {
  uint32_t id = 0;
  uint32_t length = 0;
};

// A method given a Marker expects the stream just behind it and, on success, has consumed the
// whole block. On failure it returns false with `error` already set, so callers only pass the
// false along.
class Reader {
 public:
  Reader(TgSourceStream& s, uint8_t width) : m_source(s), m_width(width) {}
  ModelFileError error = ModelFileError::kNone;

  bool Next(Marker* m) {
    uint8_t b[4] = {};
    if (!m_source.Stream().Read(b, m_width) || !m_source.Read32(&m->length)) return Fail(ModelFileError::kTruncated);
    m->id = 0;
    // Runs from the last byte down because the id is little-endian. At width 2 the bytes 83 00
    // (hex) give 0, then 0x83 = 131, the end of block 3.
    for (int i = m_width - 1; i >= 0; --i) m->id = m->id << 8 | b[i];
    return true;
  }
  // Keeps the first error, so the innermost reason survives while the outer blocks unwind. The
  // constant false lets callers write `check || Fail(...)`.
  bool Fail(ModelFileError e) {
    if (error == ModelFileError::kNone) error = e;
    return false;
  }
  bool Skip(const Marker& m) { return m_source.Stream().Skip(m.length) || Fail(ModelFileError::kTruncated); }
  bool Bytes(const Marker& m, std::vector<uint8_t>* out) {
    return m_source.ReadAfterAlloc(out, m.length) || Fail(ModelFileError::kTruncated);
  }
  bool Text(const Marker& m, std::string* out) {
    std::vector<uint8_t> b;
    if (!Bytes(m, &b)) return false;
    if (b.empty()) return out->clear(), true;  // an empty block: no text
    // strnlen stops at the terminator Save writes but not beyond the block, so text without a NUL
    // is taken whole.
    out->assign(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
    return true;
  }
  // A fixed-size value block: shorter fails, longer is read in part.
  bool Fixed(const Marker& m, void* out, size_t size) {
    if (m.length < size) return Fail(ModelFileError::kTruncated);
    // The surplus must be skipped to reach the next marker: U32 on a 6-byte block reads 4 bytes
    // and skips 2.
    return (m_source.Stream().Read(out, size) && m_source.Stream().Skip(m.length - size)) ||
           Fail(ModelFileError::kTruncated);
  }
  bool U32(const Marker& m, uint32_t* v) {
    uint8_t b[4];
    if (!Fixed(m, b, 4)) return false;
    *v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  bool U8(const Marker& m, uint8_t* v) { return Fixed(m, v, 1); }
  // `n` may be at most 3, as the buffer holds 12 bytes. The values keep the machine's own byte
  // order, just as Save writes them.
  bool Floats(const Marker& m, float* v, int n) {
    uint8_t b[12];
    if (!Fixed(m, b, 4 * static_cast<size_t>(n))) return false;
    for (int i = 0; i < n; ++i) std::memcpy(&v[i], b + 4 * i, 4);
    return true;
  }
  // A count whose items take at least `each` bytes of what is left.
  bool Count(const Marker& m, uint32_t* n, size_t each) {
    if (!U32(m, n)) return false;
    // Dividing the bytes left avoids the overflow a multiplied count could cause. With 105 bytes
    // left and 10 per item, 10 passes and 11 fails.
    return *n <= m_source.Stream().Left() / each || Fail(ModelFileError::kBadCount);
  }

  // Only the end marker, 130, leads to success; if the bytes run out first, Next fails and so does
  // the block.
  bool Meta(_tagMetaData* meta) {
    Marker m;
    while (Next(&m)) {
      if (m.id == kMeta + kEnd) return true;
      bool ok = true;
      if (m.id == kMetaEntries) {
        uint8_t b[96];
        ok = Fixed(m, b, 96);
        if (ok) std::memcpy(meta->entries, b, 96);
      } else if (m.id == kMeta107) {
        ok = Fixed(m, meta->block107, 8);
      } else if (m.id == kMeta108) {
        ok = Fixed(m, meta->block108, 16);
      } else {
        ok = Skip(m);
      }
      if (!ok) return false;
    }
    return false;
  }

  // Children of a begin block up to its end marker; `child` reads the ones
  // it knows and answers false on a failure.
  template <class F>
  bool Children(uint32_t id, const F& child) {
    Marker m;
    while (Next(&m)) {
      // A material, id 7, ends at 135. The end marker of some other block does not stop the loop;
      // it goes to `child` like any other id.
      if (m.id == id + kEnd) return true;
      bool known = true;
      if (!child(m, &known)) return false;
      if (!known && !Skip(m)) return false;
    }
    return false;
  }

  // The children may come in any order, and a missing one leaves its field as `out` had it.
  // Texture bytes are stored undecoded.
  bool Material(CMaterial* out) {
    return Children(kMaterial, [&](const Marker& m, bool* known) {
      switch (m.id) {
        case kMaterialName: return Text(m, &out->name);
        case kTextureSlot: return U32(m, &out->textureSlot);
        case kTextureFile: return Text(m, &out->textureFile);
        case kTextureBytes: return Bytes(m, &out->textureBytes);
        default: *known = false; return true;
      }
    });
  }

  bool Mesh(CMesh* out) {
    // Vertex count and data may arrive in either order, so they are compared only after the end
    // marker: a count of 3 needs 15 floats. The product is taken in 64 bits so that a huge count
    // cannot wrap into a match.
    bool ok = Children(kMesh, [&](const Marker& m, bool* known) {
      switch (m.id) {
        case kValue24: return U32(m, &out->value24);
        case kVertexCount: return U32(m, &out->vertexCount);
        case kVertexFormat:
          if (!U8(m, &out->vertexFormat)) return false;
          return out->vertexFormat == 1 || Fail(ModelFileError::kBadVertexFormat);
        case kVertexData: {
          // A vertex is five 4-byte floats, so three vertices take 60 bytes.
          if (m.length % 20 != 0) return Fail(ModelFileError::kBadCount);
          std::vector<uint8_t> b;
          if (!Bytes(m, &b)) return false;
          out->vertices.resize(b.size() / 4);
          if (!b.empty()) std::memcpy(out->vertices.data(), b.data(), b.size());
          return true;
        }
        default: *known = false; return true;
      }
    });
    // The vertex count must match the data.
    return ok && (static_cast<uint64_t>(out->vertexCount) * 5 == out->vertices.size() || Fail(ModelFileError::kBadCount));
  }

  bool SubMesh(CSubMesh* out) {
    // Index bytes wait here until the end marker, because their width depends on the index type,
    // which may follow them. Without a type block the default of 2 applies, so 8 bytes become four
    // 16-bit indices rather than two 32-bit ones.
    std::vector<uint8_t> raw;
    bool haveIndices = false;
    bool ok = Children(kSubMesh, [&](const Marker& m, bool* known) {
      switch (m.id) {
        case kValue23: return U32(m, &out->value23);
        case kMaterialIndex: return U32(m, &out->materialIndex);
        case kValue31: return U32(m, &out->value31);
        case kIndexType:
          if (!U8(m, &out->indexType)) return false;
          return out->indexType == 0 || out->indexType == 1 || out->indexType == 2 || out->indexType == 4 ||
                 Fail(ModelFileError::kBadIndexType);
        case kIndexData: haveIndices = true; return Bytes(m, &raw);
        default: *known = false; return true;
      }
    });
    if (!ok) return false;
    const size_t each = out->SixteenBit() ? 2 : 4;
    if (haveIndices && raw.size() % each != 0) return Fail(ModelFileError::kBadCount);
    out->indices.resize(raw.size() / each);
    for (size_t i = 0; i < out->indices.size(); ++i) {
      const uint8_t* p = raw.data() + i * each;
      out->indices[i] = each == 2 ? static_cast<uint32_t>(p[0] | p[1] << 8)
                                  : p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    return true;
  }

  bool Object(CObject3D* o) {
    // The next slot to fill in each list. Items that arrive before their count find no slot and go
    // to a spare, a repeated count clears its list and starts over, and slots not filled keep
    // their defaults.
    size_t materials = 0, meshes = 0, subs = 0;
    return Children(kObject, [&](const Marker& m, bool* known) {
      switch (m.id) {
        case kName: return Text(m, &o->name);
        case kGeometry:
          return Children(kGeometry, [&](const Marker& c, bool* k) {
            switch (c.id) {
              case kState102: return U8(c, &o->geometry.state102);
              case kState103: return U8(c, &o->geometry.state103);
              case kScale: return Floats(c, o->geometry.scale, 3);
              case kOffset: return Floats(c, o->geometry.offset, 3);
              default: *k = false; return true;
            }
          });
        case kMaterialState:
          return Children(kMaterialState, [&](const Marker& c, bool* k) {
            switch (c.id) {
              case kState104: return U8(c, &o->material.state104);
              case kState109: return U8(c, &o->material.state109);
              default: *k = false; return true;
            }
          });
        case kMaterialCount: {
          uint32_t n = 0;
          // The smallest item is a begin and an end marker at width 1, 5 bytes each, hence 10.
          // Checking before the list is allocated keeps a short file from asking for a huge one.
          if (!Count(m, &n, 10)) return false;
          o->materials.assign(n, CMaterial{});
          materials = 0;
          return true;
        }
        case kMeshCount: {
          uint32_t n = 0;
          if (!Count(m, &n, 10)) return false;
          o->meshes.assign(n, CMesh{});
          meshes = 0;
          return true;
        }
        case kSubMeshCount: {
          uint32_t n = 0;
          if (!Count(m, &n, 10)) return false;
          o->subMeshes.assign(n, CSubMesh{});
          subs = 0;
          return true;
        }
        // Items beyond their count are read and dropped.
        case kMaterial: {
          CMaterial spare;
          // A dropped material is still parsed in full, since only its own end marker tells where
          // it stops, and an error inside it still fails the load.
          return Material(materials < o->materials.size() ? &o->materials[materials++] : &spare);
        }
        case kMesh: {
          CMesh spare;
          return Mesh(meshes < o->meshes.size() ? &o->meshes[meshes++] : &spare);
        }
        case kSubMesh: {
          CSubMesh spare;
          return SubMesh(subs < o->subMeshes.size() ? &o->subMeshes[subs++] : &spare);
        }
        default: *known = false; return true;
      }
    });
  }

 private:
  TgSource m_source;
  uint8_t m_width;
};

// Write errors collect in `ok` instead of being returned. Later calls carry on after a failure, so
// `ok` has to be checked at the end.
class Writer {
 public:
  Writer(std::FILE* f, uint8_t width) : m_file(f), m_width(width) {}
  bool ok = true;
  void Raw(const void* p, size_t n) {
    if (n != 0 && std::fwrite(p, 1, n, m_file) != n) ok = false;
  }
  void Marker(uint32_t id, uint32_t length) {
    uint8_t b[8];
    for (int i = 0; i < m_width; ++i) b[i] = static_cast<uint8_t>(id >> (8 * i));
    Raw(b, m_width);
    U32(length);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    Raw(b, 4);
  }
  void Block(uint32_t id, const void* p, size_t n) {
    Marker(id, static_cast<uint32_t>(n));
    Raw(p, n);
  }
  // The terminator counts towards the length, so an empty string makes a one-byte block. Anything
  // behind an embedded NUL is cut off when the text is read back.
  void Text(uint32_t id, const std::string& s) { Block(id, s.c_str(), s.size() + 1); }
  void Value32(uint32_t id, uint32_t v) {
    Marker(id, 4);
    U32(v);
  }
  void Value8(uint32_t id, uint8_t v) { Block(id, &v, 1); }

 private:
  std::FILE* m_file;
  uint8_t m_width;
};

}  // namespace

const char* ToString(ModelFileError e) {
  switch (e) {
    case ModelFileError::kNone: return "none";
    case ModelFileError::kTruncated: return "truncated";
    case ModelFileError::kBadWidth: return "bad marker width";
    case ModelFileError::kBadVertexFormat: return "bad vertex format";
    case ModelFileError::kBadIndexType: return "bad index type";
    case ModelFileError::kBadCount: return "count beyond the data";
    case ModelFileError::kMissing: return "format block or object missing";
  }
  return "?";
}

bool TgSourceStream::Read(void* destination, size_t length) {
  // Comparing with Left() instead of adding to m_at cannot overflow, however large `length` is.
  if (length > Left()) return false;
  if (length != 0) std::memcpy(destination, m_data + m_at, length);
  m_at += length;
  return true;
}

bool TgSourceStream::Skip(size_t length) {
  if (length > Left()) return false;
  m_at += length;
  return true;
}

bool TgSource::Read32(uint32_t* v) {
  uint8_t b[4];
  if (!m_stream.Read(b, 4)) return false;
  *v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool TgSource::ReadFloat(float* v) {
  uint32_t bits = 0;
  if (!Read32(&bits)) return false;
  std::memcpy(v, &bits, 4);
  return true;
}

bool TgSource::ReadAfterAlloc(std::vector<uint8_t>* out, size_t length) {
  // Allocated only once the bytes are known to be there.
  if (length > m_stream.Left()) return false;
  out->assign(length, 0);
  return length == 0 || m_stream.Read(out->data(), length);
}

uint8_t CObjectFile::LastWidth() { return g_width.load(); }

bool CObjectFile::Load(const uint8_t* buffer, size_t length, ModelFileError* error) {
  auto fail = [&](ModelFileError e) {
    if (error != nullptr) *error = e;
    return false;
  };
  if (error != nullptr) *error = ModelFileError::kNone;
  if (buffer == nullptr || length < 1) return fail(ModelFileError::kTruncated);
  TgSourceStream stream(buffer, length);
  uint8_t w = 0;
  stream.Read(&w, 1);
  if (w != 1 && w != 2 && w != 4) return fail(ModelFileError::kBadWidth);
  // Stored before the blocks are parsed, so a load that fails further on still changes the width
  // Save uses; one stopped by the width check does not.
  g_width.store(w);
  // Read aside: a file that fails leaves the object, metadata and width as
  // they were.
  _tagMetaData newMeta = meta;
  // The object starts empty, while the metadata starts as a copy of the current one, so a file
  // without a metadata block keeps what was there.
  CObject3D newObject;
  Reader r(stream, w);
  bool formatSeen = false, objectRead = false;
  Marker m;
  while (r.Next(&m)) {
    bool ok = true;
    switch (m.id) {
      case kFormatBlock: formatSeen = true; ok = r.Skip(m); break;
      case kMeta: ok = r.Meta(&newMeta); break;
      case kObject:
        newObject = CObject3D{};
        ok = r.Object(&newObject);
        objectRead = ok;
        break;
      case kEnd:
        // The format block only has to be present, and the object must have been read to its end
        // marker. Bytes behind this marker are not looked at.
        if (!formatSeen || !objectRead) return fail(ModelFileError::kMissing);
        meta = newMeta;
        object = std::move(newObject);
        width = w;
        return true;
      default: ok = r.Skip(m); break;
    }
    if (!ok) break;
  }
  return fail(r.error != ModelFileError::kNone ? r.error : ModelFileError::kTruncated);
}

bool CObjectFile::Save(const std::string& path) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  const uint8_t w = g_width.load();
  Writer o(f.get(), w);
  o.Raw(&w, 1);
  o.Block(kFormatBlock, kFormat, std::strlen(kFormat) + 1);
  // 120 is 96 + 8 + 16. The reader finds the end of a begin block by its end marker and ignores
  // this length, which is why the object can be written with 0.
  o.Marker(kMeta, 120);
  o.Block(kMetaEntries, meta.entries, 96);
  o.Block(kMeta107, meta.block107, 8);
  o.Block(kMeta108, meta.block108, 16);
  o.Marker(kMeta + kEnd, 0);
  o.Marker(kObject, 0);
  o.Text(kName, object.name);
  o.Marker(kGeometry, 32);
  o.Value8(kState102, object.geometry.state102);
  o.Value8(kState103, object.geometry.state103);
  o.Block(kScale, object.geometry.scale, 12);
  o.Block(kOffset, object.geometry.offset, 12);
  o.Marker(kGeometry + kEnd, 0);
  o.Marker(kMaterialState, 8);
  o.Value8(kState104, object.material.state104);
  o.Value8(kState109, object.material.state109);
  o.Marker(kMaterialState + kEnd, 0);
  o.Value32(kMaterialCount, static_cast<uint32_t>(object.materials.size()));
  for (const CMaterial& m : object.materials) {
    o.Marker(kMaterial, 0);
    o.Text(kMaterialName, m.name);
    o.Value32(kTextureSlot, m.textureSlot);
    o.Text(kTextureFile, m.textureFile);
    o.Block(kTextureBytes, m.textureBytes.data(), m.textureBytes.size());
    o.Marker(kMaterial + kEnd, 0);
  }
  o.Value32(kMeshCount, static_cast<uint32_t>(object.meshes.size()));
  for (const CMesh& m : object.meshes) {
    o.Marker(kMesh, 0);
    o.Value32(kValue24, m.value24);
    o.Value32(kVertexCount, m.vertexCount);
    o.Value8(kVertexFormat, m.vertexFormat);
    o.Block(kVertexData, m.vertices.data(), m.vertices.size() * 4);
    o.Marker(kMesh + kEnd, 0);
  }
  o.Value32(kSubMeshCount, static_cast<uint32_t>(object.subMeshes.size()));
  for (const CSubMesh& s : object.subMeshes) {
    o.Marker(kSubMesh, 0);
    o.Value32(kValue23, s.value23);
    o.Value32(kMaterialIndex, s.materialIndex);
    o.Value32(kValue31, s.value31);
    o.Value8(kIndexType, s.indexType);
    std::vector<uint8_t> raw;
    // Types 2 and 4 store two bytes per index, so their indices must not exceed 65535; those that
    // came from Load cannot. For example, 0x1234 is written as 34 12.
    for (uint32_t i : s.indices) {
      raw.push_back(static_cast<uint8_t>(i));
      raw.push_back(static_cast<uint8_t>(i >> 8));
      if (!s.SixteenBit()) {
        raw.push_back(static_cast<uint8_t>(i >> 16));
        raw.push_back(static_cast<uint8_t>(i >> 24));
      }
    }
    o.Block(kIndexData, raw.data(), raw.size());
    o.Marker(kSubMesh + kEnd, 0);
  }
  o.Marker(kObject + kEnd, 0);
  o.Marker(kEnd, 0);
  // fwrite may only have filled the stdio buffer, so the flush brings a failure such as a full
  // disk to light while it can still be returned.
  return o.ok && std::fflush(f.get()) == 0;
}

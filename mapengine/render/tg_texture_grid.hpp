#pragma once
// A raster tile texture (satellite imagery, data kind 3): what the raster
// texture cache holds and the satellite viewport list points at. It keeps
// the tile's grid name, its cache key, its data kind, the GL texture name the
// cache lends it (0 = none) and the byte count of the pixels uploaded into it.
//
// GL thread only. The texture name belongs to the cache's pool: the grid
// never makes or deletes textures.

#include <cstdint>

#include "mapengine/data/core/grids_description.hpp"

class TgRenderContext;

constexpr int kTgTextureGridKeyField = 50;
// Pixel bytes of a 256 x 256 tile: RGBA and RGB.
constexpr uint32_t kTileBytesRGBA = 256 * 256 * 4;
constexpr uint32_t kTileBytesRGB = 256 * 256 * 3;

class TgTextureGrid : public TvGridObject {
 public:
  TgTextureGrid() = default;
  ~TgTextureGrid() override = default;
  TgTextureGrid(const TgTextureGrid&) = delete;
  TgTextureGrid& operator=(const TgTextureGrid&) = delete;

  // At most 20 and 49 characters are kept.
  void SetGrid(const char* name, int kind);
  void SetKey(const char* key);

  const char* GetGridName() const override { return m_name; }
  const char* GetKeyStr() const { return m_key; }
  int GetDataType() const { return m_kind; }
  uint32_t GetTextureName() const { return m_texture; }
  void SetTextureName(uint32_t name) { m_texture = name; }
  uint32_t GetByteCount() const { return m_byteCount; }

  // Uploads a 256 x 256 tile into the lent texture: RGBA for 262,144 bytes,
  // RGB for 196,608, with linear filtering and edges clamped, and keeps the
  // byte count. False, with nothing uploaded or kept, without pixels,
  // without a texture name or for any other byte count (the texture would be
  // read past the end of the pixels).
  bool SetTextureWithBuffer(const void* pixels, uint32_t byteCount);

  // One textured quad over the tile's area (the caller has committed the
  // texture state and the vertex and texture coordinate arrays); an RGBA
  // tile is blended. Nothing without a texture.
  void Draw(const TgRenderContext* context) const;

 private:
  char m_name[kGridNameField] = {};
  char m_key[kTgTextureGridKeyField] = {};
  int32_t m_kind = 0;
  uint32_t m_texture = 0;
  uint32_t m_byteCount = 0;
};

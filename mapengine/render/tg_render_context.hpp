#pragma once
// The render context every drawing routine of a frame receives: it owns the
// live camera, counts the GL bytes that ready grids and raster textures hold,
// keeps the frame's reference set (the "%s-%d" keys, grid name and data kind,
// of every grid the viewport lists name) and frees cached GL resources that
// the frame no longer references.
//
// GL (main) thread only. The engine core's caches are told the context when
// the GL surface is created and call back into it when they release items;
// the context must outlive those caches or be detached from them first
// (vmap_map_setRenderContext with none).

#include <cstdint>
#include <string>
#include <unordered_set>

#include "mapengine/render/map_state.hpp"

struct VmapEngine;

class TgRenderContext {
 public:
  TgRenderContext() = default;
  TgRenderContext(const TgRenderContext&) = delete;
  TgRenderContext& operator=(const TgRenderContext&) = delete;

  // Keeps the engine core (not owned) and sets the camera's creation values.
  void Init(VmapEngine* engine);
  VmapEngine* GetEngine() const { return m_engine; }

  MapState& GetMapState() { return m_camera; }
  const MapState& GetMapState() const { return m_camera; }

  // Vertex and index bytes that ready grids hold in the shared GL buffers.
  int64_t GetGLBytesInUse() const { return m_glBytesInUse; }
  void AddGLBytes(int64_t delta) { m_glBytesInUse += delta; }
  // Pixel bytes of the raster textures in the raster texture cache.
  int64_t GetTextureBytes() const { return m_textureBytes; }
  void AddTextureBytes(int64_t delta) { m_textureBytes += delta; }

  uint8_t satelliteMode = 0;  // parameter 2011

  // The reference set of this frame: emptied at the frame start, then filled
  // from the viewport lists of the POI kind and, without satellite imagery,
  // the road map, standard map and building kinds, or with it the satellite
  // and road map kinds.
  void ResetReferenceGridList();
  void SetReferenceGridList(VmapEngine* engine);
  void AddReferenceGridKey(const char* key);
  bool IsReferenceGridKey(const char* key) const;
  size_t ReferenceGridCount() const { return m_reference.size(); }

  // Deletes every ready vector grid whose grid is not referenced this frame;
  // the deletion gives the grid's GL blocks back. Takes the cache's lock.
  void ReleaseNoRequiredGLBufferData(VmapEngine* engine);
  // Frees raster textures whose tiles are not referenced this frame: unless
  // forced only once the cache is full. Called by the raster texture cache
  // with its lock held (the lock is recursive).
  void ReleaseGLBitmapResource(bool force);

 private:
  VmapEngine* m_engine = nullptr;
  MapState m_camera;
  int64_t m_glBytesInUse = 0;
  int64_t m_textureBytes = 0;
  std::unordered_set<std::string> m_reference;
};

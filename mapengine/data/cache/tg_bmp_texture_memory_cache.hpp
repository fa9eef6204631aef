#pragma once
// Raster tile textures (satellite), keyed by the texture grid's key text, with
// a pool of one GL texture name per capacity slot. Main thread only (GL).
//
// `TextureGrid` provides: const char* GetKeyStr() const; uint32_t
// GetTextureName() const; void SetTextureName(uint32_t); bool
// SetTextureWithBuffer(const void* pixels, uint32_t byteCount) (uploads into
// the texture it was lent, false when it refuses the pixels).
// `Context` (the render context) provides: void ReleaseGLBitmapResource(bool
// force), which calls ReleaseTexturesNotRequired below with its view's
// required-tile test, and void AddTextureBytes(int64_t delta), its running
// count of texture bytes. In the engine core these are TgTextureGrid and
// TgRenderContext.

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "mapengine/data/cache/memory_cache.hpp"
#include "mapengine/data/cache/texture_name_pool.hpp"

template <class TextureGrid, class Context>
class TgBMPTextureMemoryCache : public MemoryCache<TextureGrid> {
  using Base = MemoryCache<TextureGrid>;

 public:
  explicit TgBMPTextureMemoryCache(int32_t capacity) : Base(capacity), m_pool(capacity) {}
  ~TgBMPTextureMemoryCache() override {
    this->Reset();
    m_pool.Clear();
  }

  void SetRenderContext(Context* context) { m_context = context; }

  // Called when the GL surface size is set; slots in use keep their names.
  void PrepareTextures() { m_pool.Prepare(); }
  bool FindUnUsedTextureIDUsed(uint32_t* name) { return m_pool.TakeUnused(name); }
  void SetTextureIDUsedState(uint32_t name, bool used) { m_pool.SetUsed(name, used); }
  const TextureNamePool& Pool() const { return m_pool; }

  // Gives the texture grid a pooled texture made from `pixels` and caches it.
  // When no slot is free even after a forced release (every cached texture
  // belongs to a tile in view), or the grid refuses the pixels, the insertion
  // is refused: false, the slot stays free and the caller frees the texture
  // grid. A cached grid with the same key is replaced.
  bool InsertItemWithMaxBufferSize(VmapEngine* engine, const void* pixels, uint32_t byteCount,
                                   TextureGrid* grid) {
    typename Base::Guard g(this, true);
    if (grid == nullptr || grid->GetKeyStr() == nullptr) return false;
    if (m_context != nullptr) m_context->ReleaseGLBitmapResource(false);
    uint32_t name = 0;
    if (!m_pool.TakeUnused(&name)) {
      if (m_context != nullptr) m_context->ReleaseGLBitmapResource(true);
      if (!m_pool.TakeUnused(&name)) return false;
    }
    grid->SetTextureName(name);
    if (!grid->SetTextureWithBuffer(pixels, byteCount)) {
      grid->SetTextureName(0);
      return false;
    }
    Base::DeleteItem(engine, grid->GetKeyStr(), false);
    m_pool.SetUsed(name, true);
    if (!this->Append(grid)) {
      m_pool.SetUsed(name, false);
      grid->SetTextureName(0);
      return false;
    }
    m_bytes[grid] = byteCount;
    if (m_context != nullptr) m_context->AddTextureBytes(byteCount);
    return true;
  }

  // The release step of the render context: unless forced, only when the
  // cache is at or above capacity; deletes, oldest first, every texture whose
  // tile `required` does not claim. Returns how many were deleted.
  int32_t ReleaseTexturesNotRequired(VmapEngine* engine, bool force,
                                     const std::function<bool(const TextureGrid&)>& required) {
    typename Base::Guard g(this, true);
    if (!force && this->CountLocked() < this->m_capacity) return 0;
    return this->DeleteItemsNotKeptLocked(engine, required);
  }

  void ReleaseItemData(TextureGrid* grid) override {
    auto it = m_bytes.find(grid);
    if (it != m_bytes.end()) {
      if (m_context != nullptr) m_context->AddTextureBytes(-static_cast<int64_t>(it->second));
      m_bytes.erase(it);
    }
    m_pool.SetUsed(grid->GetTextureName(), false);
    delete grid;
  }
  const char* GetKeyStr(const TextureGrid* grid) const override { return grid->GetKeyStr(); }

 private:
  TextureNamePool m_pool;
  Context* m_context = nullptr;
  std::unordered_map<const TextureGrid*, uint32_t> m_bytes;
};

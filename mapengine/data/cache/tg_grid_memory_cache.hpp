#pragma once
// Ready vector grids (data kinds 0, 1, 7, 8), keyed by the grid's key text.
// Filled, read and trimmed on the main thread. Insertions pass the capacity:
// the expansion result trims the cache through the render context.
//
// `Grid` provides: const char* GetKeyStr() const; int GetDataType() const;
// void DeleteGLBuffer(Context*) (gives its GL blocks back). `Context` is the
// renderer's render context (TgRenderContext, TgGrid in the engine core).

#include <cstdint>
#include <functional>

#include "mapengine/data/cache/memory_cache.hpp"

template <class Grid, class Context>
class TgGridMemoryCache : public MemoryCache<Grid> {
  using Base = MemoryCache<Grid>;

 public:
  explicit TgGridMemoryCache(int32_t capacity) : Base(capacity) {}
  ~TgGridMemoryCache() override { this->Reset(); }

  // Set when the engine's GL surface is created; GL buffers are released
  // through it from then on.
  void SetRenderContext(Context* context) { m_context = context; }
  Context* GetRenderContext() const { return m_context; }

  void ReleaseItemData(Grid* grid) override {
    if (m_context != nullptr) grid->DeleteGLBuffer(m_context);
    delete grid;
  }
  const char* GetKeyStr(const Grid* grid) const override { return grid->GetKeyStr(); }

  bool InsertItemWithMaxBufferSize(VmapEngine* engine, Grid* grid) {
    return this->InsertItem(engine, grid, true, true);
  }

  // Removes and frees every grid of data kind `kind`.
  void RemoveByGridType(int kind) {
    typename Base::Guard g(this, true);
    for (int32_t i = this->CountLocked() - 1; i >= 0; --i) {
      if (this->ItemAt(i)->GetDataType() == kind) Base::DeleteItem(nullptr, i, false);
    }
  }

  // Deletes, oldest first, every grid that `required` does not claim; the
  // position advances only past kept grids. Returns how many were deleted.
  int32_t ReleaseGridsNotRequired(VmapEngine* engine, const std::function<bool(const Grid&)>& required) {
    typename Base::Guard g(this, true);
    return this->DeleteItemsNotKeptLocked(engine, required);
  }

 private:
  Context* m_context = nullptr;
};

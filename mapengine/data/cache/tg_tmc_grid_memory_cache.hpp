#pragma once
// Ready traffic grids, keyed "%s-%s-%d" (reference grid name, grid name, 4).
// Only the main thread uses this cache; it passes the lock flag clear.
//
// `Grid` provides: const char* GetKeyStr() const; int32_t GetTrafficVersion()
// const; int64_t GetTimeStamp() const (seconds since the epoch).

#include <cstdint>

#include "mapengine/data/cache/memory_cache.hpp"
#include "mapengine/data/cache/traffic_currency.hpp"
#include "mapengine/data/cache/vmap_grid_data.hpp"

template <class Grid>
class TgTmcGridMemoryCache : public MemoryCache<Grid> {
  using Base = MemoryCache<Grid>;

 public:
  TgTmcGridMemoryCache(int32_t capacity, TrafficVersionCell* newest) : Base(capacity), m_newest(newest) {}
  ~TgTmcGridMemoryCache() override { this->Reset(); }

  // The grid's lines free their own buffers.
  void ReleaseItemData(Grid* grid) override { delete grid; }
  const char* GetKeyStr(const Grid* grid) const override { return grid->GetKeyStr(); }

  // A current grid, or none; a stale grid is deleted.
  Grid* GetItem(VmapEngine* engine, const char* key, bool lock) override {
    typename Base::Guard g(this, lock);
    Grid* grid = Base::GetItem(engine, key, false);
    if (grid != nullptr && IsStale(*grid, VmapGridDataNow())) {
      Base::DeleteItem(engine, key, false);
      return nullptr;
    }
    return grid;
  }

  // Grids that leave the view are never looked up again, so the insertion
  // trims: stale grids go first, then the oldest while the cache is full.
  template <class Context>
  bool InsertItemWithMaxBufferSize(VmapEngine* engine, Grid* grid, Context* /*context*/) {
    const int64_t now = VmapGridDataNow();
    for (int32_t i = this->CountLocked() - 1; i >= 0; --i) {
      if (IsStale(*this->ItemAt(i), now)) Base::DeleteItem(engine, i, false);
    }
    while (this->CountLocked() > 0 && this->CountLocked() >= this->m_capacity) Base::DeleteItem(engine, 0, false);
    return this->InsertItem(engine, grid, false, true);
  }

 private:
  bool IsStale(const Grid& grid, int64_t now) const {
    return IsTrafficStale(grid.GetTrafficVersion(), grid.GetTimeStamp(), now, m_newest != nullptr ? m_newest->Get() : 0);
  }
  TrafficVersionCell* m_newest;
};

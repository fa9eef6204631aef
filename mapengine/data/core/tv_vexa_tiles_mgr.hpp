#pragma once
// The viewport grid lists of one engine: one GridsDescription per list of
// data kinds, filled every frame from the camera by a square spiral of grid
// offsets around the view's centre grid (nearest first) tested against the
// view's ground footprint, and exported as tile request records or as a
// status summary.
//
// Lists: 1 traffic (4) and grid backgrounds (5) together, 2 POI (8),
// 3 standard map (7), 4 road map (0), 5 buildings (1), 6 satellite (3),
// 7 no kind. The lists are fixed arrays (no allocation per frame). The render
// thread owns the manager; the loader worker reads copies.

#include <cstddef>
#include <cstdint>

#include "mapengine/data/core/grids_description.hpp"

class MapState;

class CTvVexaTilesMgr {
 public:
  static constexpr int kListCount = 7;
  static constexpr int kSpiralSize = 169;

  CTvVexaTilesMgr() = default;
  virtual ~CTvVexaTilesMgr() = default;
  CTvVexaTilesMgr(const CTvVexaTilesMgr&) = delete;
  CTvVexaTilesMgr& operator=(const CTvVexaTilesMgr&) = delete;

  // Status summary of a kind's list: byte 0 the number of grids written, then
  // per grid its name length, name and state, stopping before the first grid
  // that would leave no free byte behind it. A kind without a list (and the
  // indoor kind 10, whose list is not kept here yet) writes one 0 byte.
  virtual void CopyMaptilesToBuffer(uint8_t* buffer, size_t size, int kind);
  // Refills the kind's list with the grids the camera sees, nearest first.
  virtual void FillViewportTilesWithType(const MapState& camera, int kind);
  // Writes the grids to ask for (state 0 or 6) into at most `capacity`
  // records; `count` gets how many (0 for a kind without a list).
  virtual void FillExportTiles(vx_maptile_struct* records, int capacity, int kind, int* count);
  virtual void FillExportTiles(vx_maptile_struct* records, int capacity, const GridsDescription* list, int* count);

  GridsDescription* GetMapTilesWithType(int kind);
  void ResetAll();

  // Spiral positions tried by device class: 169, 121 or 81.
  static int GetMaxSortedArrayUsingSize();
  // Spiral offset i (0 to 168): ring by ring outward from (0, 0).
  static void SpiralOffset(int i, int* dx, int* dy);

 private:
  GridsDescription m_lists[kListCount];
};

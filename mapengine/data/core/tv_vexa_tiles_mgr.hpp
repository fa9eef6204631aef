#pragma once
// The viewport grid lists of one engine: one GridsDescription per list of
// data kinds, filled every frame from the camera by a square spiral of grid
// offsets around the view's centre grid (nearest first) tested against the
// view's ground footprint, and exported as tile request records or as a
// status summary.
//
// Lists: 1 traffic (4) and grid backgrounds (5) together, 2 POI (8),
// 3 standard map (7), 4 road map (0), 5 buildings (1), 6 satellite (3),
// 7 no kind; beside them the frame's indoor building list (kind 10), which the
// manager makes and frees. The lists are fixed arrays (no allocation per
// frame). The render thread owns the manager; the loader worker reads copies.

#include <cstddef>
#include <cstdint>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/render/buildings_description.hpp"

class MapState;

class CTvVexaTilesMgr {
 public:
  static constexpr int kListCount = 7;
  static constexpr int kSpiralSize = 169;

  static constexpr int kIndoorKind = 10;

  CTvVexaTilesMgr();
  virtual ~CTvVexaTilesMgr();
  CTvVexaTilesMgr(const CTvVexaTilesMgr&) = delete;
  CTvVexaTilesMgr& operator=(const CTvVexaTilesMgr&) = delete;

  // Status summary of a kind's list: byte 0 the number of grids written, then
  // per grid its name length, name and state, stopping before the first grid
  // that would leave no free byte behind it. The indoor kind 10 writes the
  // building list: per building its id length, id, the two bytes of its
  // floor as stored and its state; a building that would leave no free byte
  // behind it is skipped and later (shorter) ones are still tried. A kind
  // without a list writes one 0 byte.
  virtual void CopyMaptilesToBuffer(uint8_t* buffer, size_t size, int kind);
  // Refills the kind's list with the grids the camera sees, nearest first.
  virtual void FillViewportTilesWithType(const MapState& camera, int kind);
  // Writes the grids to ask for (state 0 or 6) into at most `capacity`
  // records; `count` gets how many (0 for a kind without a list).
  virtual void FillExportTiles(vx_maptile_struct* records, int capacity, int kind, int* count);
  virtual void FillExportTiles(vx_maptile_struct* records, int capacity, const GridsDescription* list, int* count);

  // Writes the buildings to ask for (state 0 or 6) of `list`, or of the
  // manager's own list when none, into at most `capacity` records: id, floor
  // and version; `count` gets how many.
  void FillExportIndoorBuildingTiles(vx_maptile_struct* records, int capacity, int* count,
                                     const BuildingsDescription* list);

  GridsDescription* GetMapTilesWithType(int kind);
  BuildingsDescription* GetBuildingsDescription() { return m_buildings; }
  const BuildingsDescription* GetBuildingsDescription() const { return m_buildings; }
  // Empties every list, the indoor building list among them.
  void ResetAll();

  // Spiral positions tried by device class: 169, 121 or 81.
  static int GetMaxSortedArrayUsingSize();
  // Spiral offset i (0 to 168): ring by ring outward from (0, 0).
  static void SpiralOffset(int i, int* dx, int* dy);

 private:
  void CopyBuildingsToBuffer(uint8_t* buffer, size_t size) const;

  GridsDescription m_lists[kListCount];
  BuildingsDescription* m_buildings;
};

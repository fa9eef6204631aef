#pragma once
// The installed offline city files under the offline folder: one data file
// per city ("<folder>/<city>.dat") and the nation-wide overview
// "quanguogaiyaotu.dat", which alone serves grids below level 10.
//
// A city is available when its ".dat" exists and no ".zip", ".zip.tmp" or
// ".dat.tmp" of it lies beside it (an install in progress); the answer is kept
// until the manager is reopened. Up to 8 city indexes stay open, the least
// used of the older seven leaving first.
//
// City names become file names only when they are [0-9a-z]+ (up to 31
// characters); others are never available.
//
// No lock of its own: the engine calls it under its disk mutex.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mapengine/data/store/city_bounds_index.hpp"
#include "mapengine/data/store/city_mesh_index.hpp"

class OfflineMapManager {
 public:
  static constexpr const char* kSummaryName = "quanguogaiyaotu";
  static constexpr size_t kMeshCacheSize = 8;

  OfflineMapManager() = default;
  ~OfflineMapManager() { Close(); }
  OfflineMapManager(const OfflineMapManager&) = delete;
  OfflineMapManager& operator=(const OfflineMapManager&) = delete;

  // Opens with the built-in city bounds table. False for a folder longer
  // than 255 characters (the manager stays closed).
  bool Open(const char* folder);
  // Opens with another bounds table (tests, updated tables); false when the
  // table does not parse.
  bool Open(const char* folder, const uint8_t* boundsTable, size_t length);
  void Close();
  void SetOfflineFolder(const char* folder) { m_folder = folder != nullptr ? folder : ""; }

  bool IsExistOfflineMap(const char* city);
  bool IsExistGridData(const char* gridName, int tileType);
  // A malloc'ed copy of the grid's tile data (caller frees) and its length:
  // the inflated tile, or for an empty tile a record of 9 + n bytes (two zero
  // i32, the name length n, the name). None when no installed city has it.
  uint8_t* GetGridData(const char* gridName, int tileType, uint32_t* length);

  CityMeshIndex* GetFromCityMeshIndexCache(const std::string& city);
  void AddCityMeshIndexToCache(std::unique_ptr<CityMeshIndex> index);
  std::unique_ptr<CityMeshIndex> GetFromFolder(const std::string& city);
  static void SetSummaryBound(tagCityBoundsInfo* record, int level);

  const CityBoundsIndex& Bounds() const { return m_bounds; }
  std::vector<std::string> CachedCities() const;

  // The tile type of a data kind inside city files: road map 2, buildings 8,
  // standard map 4, every other kind 1.
  static int TileTypeOfDataKind(int kind);

 private:
  // The names of the available cities among a grid's candidates, in order.
  std::vector<std::string> AvailableCandidates(int32_t x, int32_t y, int level);
  // The city's index, from the cache or loaded from its file; none when not
  // available or not loadable.
  CityMeshIndex* IndexOf(const std::string& city, bool* loadFailed);
  // Decides and keeps whether the city is available; with the folder's
  // listing, a city whose data file is not listed is decided without a look
  // on disk.
  bool DecideAvailability(const std::string& name, const std::unordered_set<std::string>* listed);
  // Decides the cities of these bounds rows not decided yet, from one
  // listing of the folder.
  void DecideCities(const std::vector<uint16_t>& cities);

  bool m_open = false;
  std::string m_folder;
  CityBoundsIndex m_bounds;
  std::vector<std::unique_ptr<CityMeshIndex>> m_meshCache;  // oldest first
  std::unordered_map<std::string, int> m_availability;      // 1 not available, 2 available
  // The same by bounds row, 0 while not decided: a grid's look-up reads its
  // candidates' answers without a look-up by name.
  std::vector<uint8_t> m_cityState;
};

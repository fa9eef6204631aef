#pragma once
// The engine's single owner of everything indoor, made with the engine core
// record and living until it is destroyed. What it holds so far: the indoor
// disk cache front, the floor remembered per building (IndoorBuildingIDMaps)
// and the building the host chose, which together decide the floor asked for
// when a building comes into view.
//
// Threads: made and destroyed on the engine core's owner thread with the
// workers stopped. The floor map is written by the expansion worker and read
// on the render thread, under the manager's own lock; that lock is never held
// while the disk front's mutex is taken. The disk front locks itself.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "mapengine/render/indoor/tg_indoor_building_db.hpp"

class TgIndoorBuildingManager {
 public:
  static constexpr int kNoFloor = -9999;

  // `indoorFolder` holds the disk cache (opened here), `logoFolder` the
  // indoor logos; `entryCount` is the capacity of each memory cache.
  TgIndoorBuildingManager(const char* indoorFolder, const char* logoFolder, int entryCount);
  ~TgIndoorBuildingManager();
  TgIndoorBuildingManager(const TgIndoorBuildingManager&) = delete;
  TgIndoorBuildingManager& operator=(const TgIndoorBuildingManager&) = delete;

  // The disk cache front; none after releaseAllCache.
  TgIndoorBuildingDB* indoorDB() { return m_db.get(); }
  // Open and close the disk cache with the engine's other disk stores.
  bool OpenIndoorDB();
  void CloseIndoorDB();

  // The floor to show for a building coming into view. `floor` comes in as
  // -9999. A building whose floor is remembered keeps it (the host's chosen
  // floor when it is the chosen building); otherwise the building's default
  // floor from the disk cache, or -9999 when none is stored.
  void getActiveOrDefaultFloor(const char* id, int* floor);
  // Remembers `floor` as the floor shown for the building.
  void addValidFloorId2IndoorBuildingIDMaps(const char* id, int floor);
  // The remembered floor, or none.
  std::optional<int> rememberedFloor(const char* id) const;

  // Frees the disk cache front (closing its files) and forgets the floors.
  void releaseAllCache();

  int entryCount() const { return m_entryCount; }
  const std::string& indoorFolder() const { return m_indoorFolder; }
  const std::string& logoFolder() const { return m_logoFolder; }

 private:
  // The building the host chose: laid out like the first fields of the
  // indoor building record; floor -9999 until the host chooses.
  struct ChosenBuilding {
    char nameCn[64] = {};
    char nameEn[64] = {};
    char floorName[8] = {};
    int32_t floor = kNoFloor;
    char buildingId[20] = {};
  };

  std::string m_indoorFolder;
  std::string m_logoFolder;
  int m_entryCount = 0;
  std::unique_ptr<TgIndoorBuildingDB> m_db;
  mutable std::mutex m_floorsMutex;
  std::unordered_map<std::string, int16_t> m_floors;  // IndoorBuildingIDMaps
  ChosenBuilding m_chosen;
};

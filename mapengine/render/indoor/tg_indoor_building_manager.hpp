#pragma once
// The engine's single owner of everything indoor, made with the engine core
// record and living until it is destroyed. What it holds so far: the indoor
// disk cache front, the floor remembered per building (IndoorBuildingIDMaps)
// and the building the host chose, which together decide the floor asked for
// when a building comes into view, and the flags a host choice raises.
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
#include "mapengine/render/indoor/vx_indoor_struct.hpp"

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
  // The engine's data root changed: the disk cache is closed and opens in
  // the new folders from the next OpenIndoorDB on. Floors stay remembered.
  void SetFolders(const char* indoorFolder, const char* logoFolder);

  // The floor to show for a building coming into view. `floor` comes in as
  // -9999. A building whose floor is remembered keeps it (the host's chosen
  // floor when it is the chosen building); otherwise the building's default
  // floor from the disk cache, or -9999 when none is stored.
  void getActiveOrDefaultFloor(const char* id, int* floor);
  // Remembers `floor` as the floor shown for the building.
  void addValidFloorId2IndoorBuildingIDMaps(const char* id, int floor);
  // The remembered floor, or none.
  std::optional<int> rememberedFloor(const char* id) const;

  // The host chooses a building and floor (render thread). Ignored for a
  // null record, an active floor of 0, or the building and floor already
  // chosen. Otherwise the choice is kept, the floor animation restarts and
  // the labels-changed and recall flags are set. The record stays the
  // caller's.
  void setActiveBuildingInfo(const vx_indoor_struct* record);
  // The chosen building id ("" until the host chooses) and floor (-9999).
  std::string chosenBuildingId() const {
    std::lock_guard<std::mutex> lock(m_floorsMutex);
    return m_chosen.buildingId;
  }
  int chosenFloor() const {
    std::lock_guard<std::mutex> lock(m_floorsMutex);
    return m_chosen.floor;
  }

  // Set when the host chooses a building or floor: labels are laid out again
  // in the next frame; label placement clears it.
  bool labelsChanged() const { return m_labelsChanged != 0; }
  void clearLabelsChanged() { m_labelsChanged = 0; }
  // Set by a host choice: the next frame reports the building to the host.
  // Taking it clears it.
  bool takeRecall() {
    const bool set = m_recall != 0;
    m_recall = 0;
    return set;
  }
  // 0 none; 1 or 2 a switch up or down requested; 4 or 3 while it runs.
  int animationState() const { return m_animationState; }

  // A new record holding a copy of `record` (zero-filled for null); the
  // caller frees it with releaseBuildingInfo.
  static vx_indoor_struct* cloneBuildingInfo(const vx_indoor_struct* record);
  // Frees a record and its arrays; null is ignored.
  static void releaseBuildingInfo(vx_indoor_struct* record);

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
  // Guards the floor map and the chosen building, which the floor rule reads
  // together.
  mutable std::mutex m_floorsMutex;
  std::unordered_map<std::string, int16_t> m_floors;  // IndoorBuildingIDMaps
  ChosenBuilding m_chosen;
  uint8_t m_animationState = 0;
  uint8_t m_labelsChanged = 0;
  uint8_t m_recall = 0;
};

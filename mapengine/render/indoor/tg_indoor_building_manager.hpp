#pragma once
// The engine's single owner of everything indoor, made with the engine core
// record and living until it is destroyed: the indoor disk cache front, the
// two memory caches (parsed payloads, expanded buildings), the floor
// remembered per building (IndoorBuildingIDMaps) and the building the host
// chose, the active building of each frame (the first expanded building in
// view whose outline holds the map centre at zoom 18 or more) and the other
// buildings in view, the stored bound of the last active building, the floor
// switch animation, hit tests and the record the host is told about.
//
// Threads: made and destroyed on the engine core's owner thread with the
// workers stopped. The floor map is written by the expansion worker and read
// on the render thread, under the manager's own lock; that lock is never held
// while another is taken. The caches lock themselves (the data cache before
// the disk front). Everything else is the render thread's.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mapengine/render/indoor/tg_indoor_building_db.hpp"
#include "mapengine/render/indoor/vx_indoor_struct.hpp"

class IndoorBuildingDataMemoryCache;
class MapState;
class PointLabelItem;
class TgIndoorBuilding;
class TgIndoorBuildingCache;
struct TgIndoorBuildContext;
class TgRenderContext;
struct BuildingsDescription;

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
  // True while this manager's disk cache is open: it owns the indoor cache
  // folder's cache files, and only it may clear them.
  bool OwnsIndoorDB() const { return m_db != nullptr && m_db->IsOpen(); }
  // Open and close the disk cache with the engine's other disk stores.
  bool OpenIndoorDB();
  void CloseIndoorDB();
  // The disk cache was refused at its last open because another open cache
  // owns its files.
  bool IndoorDBInUse() const { return m_db != nullptr && m_db->RefusedInUse(); }
  // Empties the indoor cache folder while the cache stays open and locked
  // (see TgIndoorBuildingDB::ClearIndoorDB); floors in memory stay.
  bool ClearIndoorDB() { return m_db != nullptr && m_db->ClearIndoorDB(); }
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

  // The scrambling key of the indoor payloads (a setting of the host; no
  // payload parses until it is set). Any thread.
  void SetScrambleKey(uint64_t key) {
    m_key.store(key);
    m_keySet.store(true);
  }
  bool HasScrambleKey() const { return m_keySet.load(); }
  uint64_t ScrambleKey() const { return m_key.load(); }

  TgIndoorBuildingCache* buildingCache() { return m_buildingCache.get(); }
  IndoorBuildingDataMemoryCache* dataCache() { return m_dataCache.get(); }

  // One indoor data reply (host's data queue): 1 handled, 0 ignored. A new
  // payload that parses is kept on disk exactly as received and, parsed, in
  // the data cache; without a disk cache of its own (another engine owns
  // it) only in the data cache.
  int SaveIndoorBuildingData(const uint8_t* reply, size_t length);
  // The payload of "<id>-<floor>": in the data cache (1), read from disk
  // into it (1, or 6 when stored more than a day ago), else 0. `version`
  // gets the stored version. The caller holds the data cache's lock.
  int checkExistIndoorBuildingData(const char* id, int floor, int* version);
  // Builds the building of (id, floor) from the data cache, or none; the
  // floor is remembered for the building (expansion worker, the data
  // cache's lock held).
  TgIndoorBuilding* processIndoorBuildingData(const char* id, int floor, const std::string& key,
                                              const TgIndoorBuildContext& buildContext);

  // Frame start: no active building, none in view, no reference keys.
  void reset();
  // The building keys of the viewport building list are needed this frame.
  void SetReferenceGridList(const BuildingsDescription& list, const char* reference);
  // The active building rule over the viewport building list.
  void checkIndoorBuildingsWithinView(TgRenderContext* context, const BuildingsDescription& list);
  bool IsMapCenterInActiveBuilding(const MapState& camera) const;
  TgIndoorBuilding* activeBuilding() const { return m_active; }
  const std::vector<TgIndoorBuilding*>& inViewBuildings() const { return m_inView; }
  TgIndoorBuilding* animatedBuilding() const { return m_animated; }
  // The floor number the active building shows (0 without one).
  int activeFloor() const;
  // The stored bound's record (the last active building), or none.
  const vx_indoor_struct* storedRecord() const;
  // The floors, with the rise or drop of a floor switch.
  void drawIndoorBuildingsWithinView(TgRenderContext* context);
  void drawIndoorBuildingsInAnimation(TgRenderContext* context);
  int64_t animationOffset() const { return m_offset; }
  // When the building cache is full: the buildings not needed this frame go,
  // except the one being animated.
  void ReleaseNoRequiredIndoorGLBufferData();
  // A clone of the active building's record when the level-20 point lies in
  // its outline, else none (the caller frees it).
  vx_indoor_struct* indoorBuildingHitTest(int32_t x, int32_t y) const;
  static bool hitTest(int32_t x, int32_t y, const TgIndoorBuilding* building);
  // A point in the outline of a building in view or of the active one.
  bool IsPointInIndoorBuildingRect20(int32_t x, int32_t y) const;
  // Whether `text` holds the id of a building in view (unless `activeOnly`),
  // of the active building or of the chosen one.
  bool IsIndoorBuildingInView(const char* text, bool activeOnly) const;
  // The label items of the active and in-view buildings for a level: their
  // name labels, then their floors' labels.
  void CollectLabels(int level, std::vector<PointLabelItem*>* out) const;
  // After a finished expansion: labels are laid out again next frame.
  void setLabelsChanged() { m_labelsChanged = 1; }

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

  void setActiveBuildingBound(TgIndoorBuilding* building);
  void clearStoredBound();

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

  std::atomic<uint64_t> m_key{0};
  std::atomic<bool> m_keySet{false};
  std::unique_ptr<TgIndoorBuildingCache> m_buildingCache;
  std::unique_ptr<IndoorBuildingDataMemoryCache> m_dataCache;
  TgIndoorBuilding* m_active = nullptr;
  TgIndoorBuilding* m_animated = nullptr;
  std::vector<TgIndoorBuilding*> m_inView;
  std::unordered_set<std::string> m_reference;
  // The stored active bound: box, outline and record of the last active
  // building.
  struct StoredBound {
    int64_t left = 0, top = 0, width = 0, height = 0;
    std::vector<int32_t> outline;
    vx_indoor_struct record{};
  } m_bound;
  uint8_t m_idleFrames = 0;
  int64_t m_offset = 0;
};

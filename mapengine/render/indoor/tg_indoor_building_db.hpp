#pragma once
// The indoor engine's front to its disk cache: the IndoorCache "v4_indoor_db"
// in the indoor cache folder (26-byte record extension, 8 blocks per item of
// 5000 bytes, at most 3000 items), guarded by one recursive mutex.
//
// Threads: the host's data queue saves replies, the loader worker reads
// payloads, the render thread asks for default floors, the engine core opens
// and closes it; every operation runs under the front's mutex, so any thread
// may call any of them. Lock order: a caller holding the indoor data cache's
// lock takes it before this mutex, never after.
//
// Payloads are kept exactly as received. This front does not parse them: the
// reply intake asks an inspector for the few facts the index needs (version,
// floor, default-floor flag), and reads hand back the stored bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mapengine/render/indoor/indoor_cache.hpp"
#include "mapengine/render/indoor/vmap_indoor_building_data.hpp"

// What the payload parser tells the intake about a payload that parsed and
// carries at least one floor.
struct IndoorPayloadFacts {
  int32_t dataVersion = 0;  // header data version; its low 16 bits are kept
  int firstFloor = 0;       // number of the first floor the payload carries
  int defaultFloor = 0;     // the building record's default floor number
};
// None when the payload does not parse or carries no floor.
using IndoorPayloadInspector = std::function<std::optional<IndoorPayloadFacts>(const uint8_t* payload, size_t size)>;

// What one reply intake did.
enum class IndoorSaveAction {
  kIgnored,          // bad reply or closed cache (result 0)
  kRefreshedTime,    // status 1, the stored floor's time set to now
  kNotModifiedMissing,  // status 1 for a floor that is not stored
  kStoredPayload,    // status 0, payload stored under the parsed floor
  kUnusablePayload,  // status 0, payload missing, unparsed or without floor
  kRemovedFloor,     // status 2 or more, the stored floor removed
  kMarkedNoData,     // status 2 or more, an item without data stored
  kStoreFailed,      // the disk write failed
};
const char* ToString(IndoorSaveAction a);

struct IndoorSaveReport {
  IndoorSaveAction action = IndoorSaveAction::kIgnored;
  std::optional<IndoorPayloadFacts> facts;  // set for kStoredPayload
  int floor = 0;                            // the floor the item is kept as
};

class TgIndoorBuildingDB {
 public:
  static constexpr const char* kCacheName = "v4_indoor_db";
  static constexpr int kBlocksPerItem = 8;
  static constexpr int kBlockSize = 5000;
  static constexpr int kMaxItems = 3000;
  static constexpr int kNoFloor = -9999;
  static constexpr int64_t kExpirySeconds = 86400;

  // Opens the cache in `folder` (refused, and the front stays closed, when
  // the folder is missing or longer than 255 characters).
  explicit TgIndoorBuildingDB(const char* folder);
  // Closes the cache and takes `folder` for the next open: the engine's data
  // root changed. A folder longer than 255 bytes leaves none.
  void SetFolder(const char* folder);
  ~TgIndoorBuildingDB();
  TgIndoorBuildingDB(const TgIndoorBuildingDB&) = delete;
  TgIndoorBuildingDB& operator=(const TgIndoorBuildingDB&) = delete;

  // Opens the cache when it is not open; true when it is open afterwards.
  bool OpenIndoorDB();
  // Closes and frees the cache; nothing when closed.
  void CloseIndoorDB();
  bool IsOpen() const;
  // The last open was refused because another open cache, in this process
  // or another, owns the files (not for a lock file or cache file that
  // cannot be used).
  bool RefusedInUse() const;
  // Empties the open cache without ever letting go of it: every other entry
  // of the folder is removed (a link as a link), then the cache's own files
  // are emptied in place under the lock it holds. False when the cache is
  // not open or something could not be removed.
  bool ClearIndoorDB();

  // The default floor number of the building, or -9999 when the cache is
  // closed, the id is unknown or no default floor is stored.
  int GetDefaultFloorIndex(const char* id);

  // Takes one indoor data reply: 1 handled, 0 ignored (bad reply, closed
  // cache). `inspect` stands for the payload parser; without one no payload
  // is usable. `report` (optional) receives what was done.
  int SaveIndoorBuildingData(const uint8_t* reply, size_t length, const IndoorPayloadInspector& inspect,
                             IndoorSaveReport* report = nullptr);

  // The stored floor: for floor -9999 the building's default floor, else (or
  // when there is none) "<id>_<floor>". `expired`: stored more than a day
  // ago; `version`: the payload version (0 when nothing is found). None when
  // closed, not found, or the stored bytes cannot be read back.
  std::unique_ptr<VmapIndoorBuildingData> GetIndoorBuildingData(const char* id, int floor, bool* expired, int* version);

  // For tests and tools: the open cache's figures, or none when closed.
  struct Figures {
    int usedSlots, nextSlot, blockCount, recordSize, usedBlocks;
  };
  std::optional<Figures> figures() const;

 private:
  std::string m_folder;
  std::unique_ptr<IndoorCache> m_cache;
  bool m_refusedInUse = false;
  mutable std::recursive_mutex m_mutex;
};

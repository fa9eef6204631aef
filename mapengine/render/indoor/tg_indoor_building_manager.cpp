/*
 * Turns indoor replies into parsed floors, builds drawables from them, and picks and draws the
 * buildings in view, animating floor switches. Data moves from a reply or the disk into the memory
 * cache, from there into a drawable, and the view check then sorts drawables into the active
 * building and the others. A frame must call reset before it fills the reference keys and runs the
 * view check, and draw or release after those. The active, in-view and animated pointers are
 * borrowed, so they must be dropped before their building is freed. Remembered floors and the
 * chosen building share one mutex.
 */
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"

#include <GLES/gl.h>

#include <cstdlib>
#include <cstring>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/render/indoor/indoor_data_reply.hpp"
#include "mapengine/render/indoor/int_point_in_polygon.hpp"
#include "mapengine/render/indoor/tg_indoor_tasks.hpp"
#include "mapengine/render/map_state.hpp"
#include "mapengine/render/tg_render_context.hpp"

// Both caches are sized from m_entryCount, so that member has to be declared before them. A
// negative count becomes 0. Creating the disk front already tries to open its files.
TgIndoorBuildingManager::TgIndoorBuildingManager(const char* indoorFolder, const char* logoFolder, int entryCount)
    : m_indoorFolder(indoorFolder != nullptr ? indoorFolder : ""),
      m_logoFolder(logoFolder != nullptr ? logoFolder : ""),
      m_entryCount(entryCount > 0 ? entryCount : 0),
      m_db(std::make_unique<TgIndoorBuildingDB>(indoorFolder)),
      m_buildingCache(std::make_unique<TgIndoorBuildingCache>(m_entryCount)),
      m_dataCache(std::make_unique<IndoorBuildingDataMemoryCache>(m_entryCount)) {
  m_inView.reserve(16);
}

TgIndoorBuildingManager::~TgIndoorBuildingManager() {
  clearStoredBound();
  releaseAllCache();
}

bool TgIndoorBuildingManager::OpenIndoorDB() { return m_db != nullptr && m_db->OpenIndoorDB(); }

void TgIndoorBuildingManager::CloseIndoorDB() {
  if (m_db != nullptr) m_db->CloseIndoorDB();
}

void TgIndoorBuildingManager::SetFolders(const char* indoorFolder, const char* logoFolder) {
  m_indoorFolder = indoorFolder != nullptr ? indoorFolder : "";
  m_logoFolder = logoFolder != nullptr ? logoFolder : "";
  // This closes the disk cache, so OpenIndoorDB has to be called before stored floors can be found
  // again.
  if (m_db != nullptr) m_db->SetFolder(indoorFolder);
}

// `floor` is read and written. A remembered floor replaces whatever was passed, and for the chosen
// building the user's floor wins over that. For a building not remembered, a passed 3 stays 3, and
// only -9999 is looked up on disk.
void TgIndoorBuildingManager::getActiveOrDefaultFloor(const char* id, int* floor) {
  if (id == nullptr || floor == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(m_floorsMutex);
    auto it = m_floors.find(id);
    if (it != m_floors.end()) {
      const bool chosen = m_chosen.buildingId[0] != '\0' && std::strcmp(id, m_chosen.buildingId) == 0;
      const int16_t shown = chosen ? static_cast<int16_t>(m_chosen.floor) : it->second;
      // Writing the choice back makes rememberedFloor return the new floor, so the drawable of the
      // old floor stops passing the view check.
      it->second = shown;
      *floor = shown;
      return;
    }
  }
  // Reached with m_floorsMutex released, so it is not held while the disk front waits for its own
  // mutex.
  if (*floor == kNoFloor) *floor = m_db != nullptr ? m_db->GetDefaultFloorIndex(id) : kNoFloor;
}

void TgIndoorBuildingManager::addValidFloorId2IndoorBuildingIDMaps(const char* id, int floor) {
  if (id == nullptr) return;
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  m_floors[id] = static_cast<int16_t>(floor);
}

std::optional<int> TgIndoorBuildingManager::rememberedFloor(const char* id) const {
  if (id == nullptr) return std::nullopt;
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  auto it = m_floors.find(id);
  if (it == m_floors.end()) return std::nullopt;
  return it->second;
}

void TgIndoorBuildingManager::setActiveBuildingInfo(const vx_indoor_struct* record) {
  // Floor 0 stands for no floor, as in activeFloor, and never becomes a choice.
  if (record == nullptr || record->floor == 0) return;
  char id[sizeof(m_chosen.buildingId)];
  std::memcpy(id, record->poiid, sizeof(id));
  // The copied id is always terminated, which the strcmp and strstr calls on m_chosen.buildingId
  // rely on.
  id[sizeof(id) - 1] = '\0';
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  // Repeating the current choice must not restart a switch that is already running.
  if (std::strcmp(id, m_chosen.buildingId) == 0 && record->floor == m_chosen.floor) return;
  // The rise or drop of a floor switch needs the building shown as active;
  // with none shown the switch is immediate.
  m_animationState = 0;
  if (m_active != nullptr && m_active->record() != nullptr && std::strcmp(m_active->record()->poiid, id) == 0) {
    // Going from floor 1 to 3 gives 1, from 3 to 1 gives 2; the draw call moves these on to the
    // running states 4 and 3.
    m_animationState = record->floor > m_active->record()->floor ? 1 : 2;
  }
  std::memcpy(m_chosen.buildingId, id, sizeof(id));
  // Text fields as the record holds them: a name that fills its field has
  // no terminator and keeps every byte.
  std::memcpy(m_chosen.nameCn, record->name_cn, sizeof(m_chosen.nameCn));
  std::memcpy(m_chosen.nameEn, record->name_en, sizeof(m_chosen.nameEn));
  std::memcpy(m_chosen.floorName, record->floor_name, sizeof(m_chosen.floorName));
  m_chosen.floor = record->floor;
  // Keeps storedRecord in step with the choice, because setActiveBuildingBound does not copy the
  // record again for the same building.
  if (std::strcmp(m_bound.record.poiid, id) == 0) m_bound.record.floor = record->floor;
  m_labelsChanged = 1;
  m_recall = 1;
  // This is still the drawable of the old floor. It is drawn while the new one is being built and
  // is kept from release until the switch ends.
  m_animated = m_active;
}

vx_indoor_struct* TgIndoorBuildingManager::cloneBuildingInfo(const vx_indoor_struct* record) {
  // The memory comes from calloc, so the copy must be returned through releaseBuildingInfo and not
  // deleted. The result is null when the allocation fails.
  auto* copy = static_cast<vx_indoor_struct*>(std::calloc(1, sizeof(vx_indoor_struct)));
  if (copy != nullptr) vx_indoor_building_copy(copy, record);
  return copy;
}

void TgIndoorBuildingManager::releaseBuildingInfo(vx_indoor_struct* record) {
  if (record == nullptr) return;
  // Has to run before free, as it still reads the record.
  VexaMGR_UnInit_vx_indoor_building(record);
  std::free(record);
}

void TgIndoorBuildingManager::releaseAllCache() {
  // The borrowed pointers are cleared before the cache that owns their buildings goes. Afterwards
  // the null tests make saving, checking and building return 0 or null.
  m_active = nullptr;
  m_animated = nullptr;
  m_inView.clear();
  m_buildingCache.reset();
  m_dataCache.reset();
  m_db.reset();
  m_reference.clear();
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  m_floors.clear();
}

// ---- data ----

int TgIndoorBuildingManager::SaveIndoorBuildingData(const uint8_t* reply, size_t length) {
  if (m_db == nullptr || m_dataCache == nullptr) return 0;
  const std::optional<IndoorDataReply> decoded = DecodeIndoorDataReply(reply, length);
  if (!decoded) return 0;
  // Filled by the inspector as a side effect, so one parse serves both the index facts and the
  // memory cache.
  std::unique_ptr<indoor_parser::Building> parsed;
  const bool keyed = HasScrambleKey();
  const uint64_t key = ScrambleKey();
  IndoorPayloadInspector inspect = [&](const uint8_t* p, size_t n) -> std::optional<IndoorPayloadFacts> {
    if (!keyed) return std::nullopt;
    parsed = indoor_parser::parse_indoor_building_data(p, n, key);
    if (!parsed || parsed->floors.empty()) return std::nullopt;
    IndoorPayloadFacts f;
    f.dataVersion = parsed->header.dataVersion;
    f.firstFloor = parsed->floors[0].record.number;
    f.defaultFloor = parsed->record.defaultFloor;
    return f;
  };
  // Taken before the disk front locks its own mutex; the reverse order could deadlock with another
  // thread.
  m_dataCache->Lock();
  IndoorSaveReport report;
  int result = 1;
  if (m_db->IsOpen()) {
    result = m_db->SaveIndoorBuildingData(reply, length, inspect, &report);
  } else if (decoded->status == 0 && decoded->payloadSize > 0) {
    // No disk cache of its own (another engine owns the indoor cache, or
    // it could not be opened): a floor that parses is kept in memory only,
    // so it is still drawn, and not asked for again while it is there.
    if (const std::optional<IndoorPayloadFacts> facts =
            inspect(decoded->payload, static_cast<size_t>(decoded->payloadSize))) {
      report.action = IndoorSaveAction::kStoredPayload;
      report.floor = facts->firstFloor;
    }
  }
  // Both tests are needed: `parsed` is also set when the payload has no floors or when the disk
  // write failed.
  if (report.action == IndoorSaveAction::kStoredPayload && parsed) {
    auto data = std::make_unique<VmapIndoorBuildingData>();
    // The same cut to 32 characters as in the disk front, so both ways into the memory cache give
    // the same key.
    data->buildingId = decoded->buildingId.substr(0, 32);
    data->floor = static_cast<int16_t>(report.floor);
    data->parsed = std::move(parsed);
    // A floor already in memory stays. The cache owns the data only once InsertItem succeeds,
    // hence the release after it; otherwise the data is freed at the end of the scope.
    if (m_dataCache->GetItem(nullptr, data->GetKeyName(), false) == nullptr &&
        m_dataCache->InsertItem(nullptr, data.get(), false, false)) {
      data.release();
    }
  }
  m_dataCache->UnLock();
  return result;
}

// Returns 0 when the floor is in neither cache, 1 when it is there, and 6 when the disk copy is
// over a day old but was still loaded. `version` is written only for a disk hit.
int TgIndoorBuildingManager::checkExistIndoorBuildingData(const char* id, int floor, int* version) {
  if (id == nullptr || m_dataCache == nullptr) return 0;
  char key[64];
  BuildingsDescription::SetKeyName(id, floor, key, sizeof(key));
  // A hit in memory is answered without looking at its age.
  if (m_dataCache->GetItem(nullptr, key, false) != nullptr) return 1;
  if (m_db == nullptr || !m_db->IsOpen()) return 0;
  bool expired = false;
  int stored = 0;
  std::unique_ptr<VmapIndoorBuildingData> data = m_db->GetIndoorBuildingData(id, floor, &expired, &stored);
  if (!data) return 0;
  if (version != nullptr) *version = stored;
  // A no-data marker has no payload and keeps `parsed` null. It is still put in memory, so the
  // floor counts as known although nothing can be built from it.
  if (!data->payload.empty() && HasScrambleKey()) {
    data->parsed = indoor_parser::parse_indoor_building_data(data->payload.data(), data->payload.size(), ScrambleKey());
  }
  // Swapping with an empty vector gives the raw bytes back; clear() would keep their capacity.
  std::vector<uint8_t>().swap(data->payload);
  // Looked up under the data's own key, because a request for -9999 may have returned, say, floor
  // 1.
  if (m_dataCache->GetItem(nullptr, data->GetKeyName(), false) == nullptr &&
      m_dataCache->InsertItem(nullptr, data.get(), false, false)) {
    data.release();
  }
  return expired ? 6 : 1;
}

// The caller owns the returned building. Null means there was nothing to build from: no item, a
// no-data marker or a payload that did not parse.
TgIndoorBuilding* TgIndoorBuildingManager::processIndoorBuildingData(const char* id, int floor, const std::string& key,
                                                                     const TgIndoorBuildContext& ctx) {
  if (id == nullptr || m_dataCache == nullptr) return nullptr;
  char dataKey[64];
  BuildingsDescription::SetKeyName(id, floor, dataKey, sizeof(dataKey));
  VmapIndoorBuildingData* data = m_dataCache->GetItem(nullptr, dataKey, false);
  if (data == nullptr || data->parsed == nullptr) return nullptr;
  auto building = std::make_unique<TgIndoorBuilding>();
  // The same limit of 63 characters as KeyName, so the key can match those in m_reference.
  building->SetKeyName(key.substr(0, 63));
  if (!building->processIndoorBuildingData(*data, ctx)) return nullptr;
  // Done only after a successful build. The view check skips a building whose floor is not
  // remembered.
  addValidFloorId2IndoorBuildingIDMaps(id, floor);
  return building.release();
}

// ---- the frame ----

void TgIndoorBuildingManager::reset() {
  // The view check takes an active building only while this is null. The chosen floor, the stored
  // bound and a running animation carry over to the next frame.
  m_active = nullptr;
  m_inView.clear();
  m_reference.clear();
}

void TgIndoorBuildingManager::SetReferenceGridList(const BuildingsDescription& list, const char* reference) {
  for (int32_t i = 0; i < list.count; ++i) {
    TgIndoorBuildingPrimary p;
    p.SetTgIndoorBuildingPrimaryName(reference, list.entries[i].id);
    p.floor = list.entries[i].floor;
    // Keys add up until the next reset, so several lists can be passed in one frame. Reference
    // "a", id "b" and floor 2 give "a-b-2-17".
    m_reference.insert(p.KeyName());
  }
}

namespace {

bool BoundOverlapsView(int64_t left, int64_t top, int64_t width, int64_t height, const tagGRQRECT& area) {
  // Touching edges do not overlap: left 100 with width 50 ends at 150 and misses an area that
  // starts at 150.
  return left < area.x + area.width && left + width > area.x && top < area.y + area.height && top + height > area.y;
}

}  // namespace

void TgIndoorBuildingManager::checkIndoorBuildingsWithinView(TgRenderContext* context,
                                                             const BuildingsDescription& list) {
  if (context == nullptr) return;
  const MapState& camera = context->GetMapState();
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.states[i] != kGridReady || list.objects[i] == nullptr) continue;
    TgIndoorBuilding* b = list.objects[i];
    if (b->record() == nullptr) continue;
    const std::optional<int> shown = rememberedFloor(b->record()->poiid);
    // Drawables of several floors of one building may be ready at once; only the one on the
    // remembered floor goes on.
    if (!shown || *shown != b->record()->floor) continue;
    if (!BoundOverlapsView(b->left, b->top, b->width, b->height, camera.visibleRect)) continue;
    // The first building under the map centre wins, and a later one there is drawn as inactive.
    // The zoom is truncated, so 17.9 still gives no active building.
    if (m_active == nullptr && static_cast<int>(camera.zoom) >= 18 && b->hitTest(camera.centerX, camera.centerY)) {
      m_active = b;
      setActiveBuildingBound(b);
    } else {
      m_inView.push_back(b);
    }
  }
}

void TgIndoorBuildingManager::clearStoredBound() {
  // The record gives up what it holds before the assignment below overwrites it.
  VexaMGR_UnInit_vx_indoor_building(&m_bound.record);
  m_bound = StoredBound{};
}

void TgIndoorBuildingManager::setActiveBuildingBound(TgIndoorBuilding* b) {
  // A payload format below 2 leaves the bound of the previous building in place, while a newer one
  // without an outline clears it.
  if (b == nullptr || b->formatVersion() < 2) return;
  if (b->outlineCount() == 0) {
    clearStoredBound();
    return;
  }
  // The same id and the same number of coordinates count as the same outline, which spares a copy
  // in each frame.
  if (b->record() != nullptr && std::strcmp(m_bound.record.poiid, b->record()->poiid) == 0 &&
      m_bound.outline.size() == b->outline().size()) {
    return;
  }
  m_bound.outline = b->outline();
  m_bound.left = b->left;
  m_bound.top = b->top;
  m_bound.width = b->width;
  m_bound.height = b->height;
  vx_indoor_building_copy(&m_bound.record, b->record());
}

bool TgIndoorBuildingManager::IsMapCenterInActiveBuilding(const MapState& camera) const {
  // Six coordinates are three points, the fewest that enclose an area.
  if (m_bound.outline.size() < 6 || static_cast<int>(camera.zoom) < 18) return false;
  if (!BoundOverlapsView(m_bound.left, m_bound.top, m_bound.width, m_bound.height, camera.visibleRect)) return false;
  return VexaMGR_IntPointInPolygon(camera.centerX, camera.centerY, m_bound.outline.data(),
                                   static_cast<int>(m_bound.outline.size() / 2), 2);
}

// Points into the stored bound, so the caller must not free it and its contents change with the
// next active building.
const vx_indoor_struct* TgIndoorBuildingManager::storedRecord() const {
  return m_bound.outline.empty() ? nullptr : &m_bound.record;
}

int TgIndoorBuildingManager::activeFloor() const {
  return m_active != nullptr && m_active->record() != nullptr ? m_active->record()->floor : 0;
}

void TgIndoorBuildingManager::drawIndoorBuildingsWithinView(TgRenderContext* context) {
  const int z = context != nullptr ? static_cast<int>(context->GetMapState().zoom) : 0;
  // The distance is ten steps at any zoom: 400 and 40 at zoom 18, 240 and 24 at zoom 20.
  const int64_t range = context != nullptr ? 1840 - 80 * z : 400;
  const int64_t step = context != nullptr ? 184 - 8 * z : 40;
  for (TgIndoorBuilding* b : m_inView) b->draw(context, false, 0);
  if (m_active == nullptr) {
    // Counts frames of a running switch in which no building is active. Once ten have passed the
    // switch is given up, so the old floor does not stay on screen for good.
    if (m_idleFrames == 10) m_animationState = 0;
    ++m_idleFrames;
  }
  bool animatedDrawn = false;
  switch (m_animationState) {
    case 1:
      // Going up, the new floor starts at full height and sinks onto the old one, which is drawn
      // first at 0.
      m_offset = range;
      m_animationState = 4;
      if (m_animated != nullptr) m_animated->draw(context, true, 0);
      animatedDrawn = true;
      break;
    case 4:
      if (m_animated != nullptr) m_animated->draw(context, true, 0);
      animatedDrawn = true;
      break;
    case 2:
      // Going down, the new floor is drawn at 0 and the old one lifts away from it.
      m_offset = 0;
      m_animationState = 3;
      break;
    default: break;
  }
  // The offset moves only while an active building is drawn, so a switch waits for the new floor
  // to be built. At zoom 18 a rise draws it at 400, 360 and so on down to 40.
  if (m_active != nullptr) {
    m_active->draw(context, true, m_animationState == 3 ? 0 : m_offset);
    if (m_animationState == 3) m_offset += step;
    if (m_animationState == 4) m_offset -= step;
  }
  // In state 3 the old floor is drawn after the new one, at the offset just increased.
  if (!animatedDrawn) drawIndoorBuildingsInAnimation(context);
  // Tested with <= and >=, because a zoom change during the switch alters range and step, and the
  // offset may then pass the end without hitting it.
  if ((m_offset <= 0 && m_animationState == 4) || (m_offset >= range && m_animationState == 3) ||
      m_animationState == 0) {
    m_animationState = 0;
    // From here on the old floor's drawable may be released.
    m_animated = nullptr;
    m_offset = 0;
    m_idleFrames = 0;
  }
}

void TgIndoorBuildingManager::drawIndoorBuildingsInAnimation(TgRenderContext* context) {
  if (m_animationState == 0 || m_animated == nullptr) return;
  m_animated->draw(context, true, m_animationState == 4 ? 0 : m_offset);
}

void TgIndoorBuildingManager::ReleaseNoRequiredIndoorGLBufferData() {
  if (m_buildingCache == nullptr) return;
  // Needs the keys of the current frame: right after reset the set is empty and only the animated
  // building would stay. The active and in-view buildings are not tested, so the reference lists
  // must cover them.
  m_buildingCache->ReleaseNotKept([this](const TgIndoorBuilding& b) {
    return &b == m_animated || m_reference.count(b.GetKeyStr()) != 0;
  });
}

bool TgIndoorBuildingManager::hitTest(int32_t x, int32_t y, const TgIndoorBuilding* building) {
  return building != nullptr && building->hitTest(x, y);
}

vx_indoor_struct* TgIndoorBuildingManager::indoorBuildingHitTest(int32_t x, int32_t y) const {
  if (m_active == nullptr || !m_active->hitTest(x, y)) return nullptr;
  // A copy that the caller hands back to releaseBuildingInfo, so it outlives the drawable.
  return cloneBuildingInfo(m_active->record());
}

bool TgIndoorBuildingManager::IsPointInIndoorBuildingRect20(int32_t x, int32_t y) const {
  for (const TgIndoorBuilding* b : m_inView)
    if (hitTest(x, y, b)) return true;
  return hitTest(x, y, m_active);
}

bool TgIndoorBuildingManager::IsIndoorBuildingInView(const char* text, bool activeOnly) const {
  if (text == nullptr || text[0] == '\0') return false;
  // Looks for the id inside the text, so a longer key that contains it matches. An empty id is
  // ruled out first, as strstr finds it in any text.
  auto holds = [text](const TgIndoorBuilding* b) {
    return b != nullptr && b->record() != nullptr && b->record()->poiid[0] != '\0' &&
           std::strstr(text, b->record()->poiid) != nullptr;
  };
  if (!activeOnly) {
    for (const TgIndoorBuilding* b : m_inView)
      if (holds(b)) return true;
  }
  if (holds(m_active)) return true;
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  // The chosen building counts even when no drawable of it is in view yet.
  return m_chosen.buildingId[0] != '\0' && std::strstr(text, m_chosen.buildingId) != nullptr;
}

void TgIndoorBuildingManager::CollectLabels(int level, std::vector<PointLabelItem*>* out) const {
  if (out == nullptr) return;
  std::vector<const TgIndoorBuilding*> shown;
  // The active building leads both passes, and all building names come before the first floor
  // label. The pointers stay owned by the buildings and end with them.
  if (m_active != nullptr) shown.push_back(m_active);
  for (const TgIndoorBuilding* b : m_inView) shown.push_back(b);
  for (const TgIndoorBuilding* b : shown)
    if (PointLabelItem* name = b->getIndoorBuildingPOI(level)) out->push_back(name);
  for (const TgIndoorBuilding* b : shown) {
    for (const auto& f : b->floors()) {
      if (const std::vector<PointLabelItem*>* labels = f->getIndoorFloorLabelItems(level)) {
        out->insert(out->end(), labels->begin(), labels->end());
      }
    }
  }
}

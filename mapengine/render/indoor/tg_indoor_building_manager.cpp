#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"

#include <cstdlib>
#include <cstring>

TgIndoorBuildingManager::TgIndoorBuildingManager(const char* indoorFolder, const char* logoFolder, int entryCount)
    : m_indoorFolder(indoorFolder != nullptr ? indoorFolder : ""),
      m_logoFolder(logoFolder != nullptr ? logoFolder : ""),
      m_entryCount(entryCount > 0 ? entryCount : 0),
      m_db(std::make_unique<TgIndoorBuildingDB>(indoorFolder)) {}

TgIndoorBuildingManager::~TgIndoorBuildingManager() { releaseAllCache(); }

bool TgIndoorBuildingManager::OpenIndoorDB() { return m_db != nullptr && m_db->OpenIndoorDB(); }

void TgIndoorBuildingManager::CloseIndoorDB() {
  if (m_db != nullptr) m_db->CloseIndoorDB();
}

void TgIndoorBuildingManager::SetFolders(const char* indoorFolder, const char* logoFolder) {
  m_indoorFolder = indoorFolder != nullptr ? indoorFolder : "";
  m_logoFolder = logoFolder != nullptr ? logoFolder : "";
  if (m_db != nullptr) m_db->SetFolder(indoorFolder);
}

void TgIndoorBuildingManager::getActiveOrDefaultFloor(const char* id, int* floor) {
  if (id == nullptr || floor == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(m_floorsMutex);
    auto it = m_floors.find(id);
    if (it != m_floors.end()) {
      const bool chosen = m_chosen.buildingId[0] != '\0' && std::strcmp(id, m_chosen.buildingId) == 0;
      const int16_t shown = chosen ? static_cast<int16_t>(m_chosen.floor) : it->second;
      it->second = shown;
      *floor = shown;
      return;
    }
  }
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
  if (record == nullptr || record->floor == 0) return;
  char id[sizeof(m_chosen.buildingId)];
  std::memcpy(id, record->poiid, sizeof(id));
  id[sizeof(id) - 1] = '\0';
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  if (std::strcmp(id, m_chosen.buildingId) == 0 && record->floor == m_chosen.floor) return;
  // The rise or drop of a floor switch needs the building shown as active;
  // with none shown the switch is immediate.
  m_animationState = 0;
  std::memcpy(m_chosen.buildingId, id, sizeof(id));
  std::memcpy(m_chosen.nameCn, record->name_cn, sizeof(m_chosen.nameCn));
  m_chosen.nameCn[sizeof(m_chosen.nameCn) - 1] = '\0';
  std::memcpy(m_chosen.nameEn, record->name_en, sizeof(m_chosen.nameEn));
  m_chosen.nameEn[sizeof(m_chosen.nameEn) - 1] = '\0';
  std::memcpy(m_chosen.floorName, record->floor_name, sizeof(m_chosen.floorName));
  m_chosen.floorName[sizeof(m_chosen.floorName) - 1] = '\0';
  m_chosen.floor = record->floor;
  m_labelsChanged = 1;
  m_recall = 1;
}

vx_indoor_struct* TgIndoorBuildingManager::cloneBuildingInfo(const vx_indoor_struct* record) {
  auto* copy = static_cast<vx_indoor_struct*>(std::calloc(1, sizeof(vx_indoor_struct)));
  if (copy != nullptr) vx_indoor_building_copy(copy, record);
  return copy;
}

void TgIndoorBuildingManager::releaseBuildingInfo(vx_indoor_struct* record) {
  if (record == nullptr) return;
  VexaMGR_UnInit_vx_indoor_building(record);
  std::free(record);
}

void TgIndoorBuildingManager::releaseAllCache() {
  m_db.reset();
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  m_floors.clear();
}

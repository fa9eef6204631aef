#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"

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

void TgIndoorBuildingManager::releaseAllCache() {
  m_db.reset();
  std::lock_guard<std::mutex> lock(m_floorsMutex);
  m_floors.clear();
}

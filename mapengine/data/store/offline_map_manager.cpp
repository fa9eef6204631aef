/*
 * Answers whether an offline tile exists and fetches its bytes from per-city data files in one
 * folder. A grid name becomes a tile column, row and level; the bounds table narrows these to
 * candidate cities, availability is settled from the files on disk, and a small cache of loaded
 * mesh indexes locates the tile. Open must succeed before any query answers, and Close drops the
 * bounds, the cache and every remembered answer. Availability is kept twice, by name and by
 * position in the bounds table, with 0 for undecided (position only), 1 for absent and 2 for
 * available.
 */
#include "mapengine/data/store/offline_map_manager.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "mapengine/data/store/city_bounds_table.hpp"
#include "mapengine/data/store/le_bytes.hpp"
#include "mapengine/data/store/store_name.hpp"

using namespace vmap_store;

namespace {

// Only digits and lower-case letters pass, so no dot or path separator can get into the file names
// built from a city name.
bool IsCityName(const std::string& name) {
  if (name.empty() || name.size() > 31) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool FileExists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Tile column and row of a quadtree grid name (bit 0 east, bit 1 south).
void GridToTile(const std::string& name, int32_t* x, int32_t* y) {
  // Each digit adds one bit to both numbers, most significant first: "12" gives x = 1 then 2, y =
  // 0 then 1, so tile (2, 1) at level 2.
  int32_t tx = 0, ty = 0;
  for (char c : name) {
    const int d = c - '0';
    tx = (tx << 1) | (d & 1);
    ty = (ty << 1) | ((d >> 1) & 1);
  }
  *x = tx;
  *y = ty;
}

}  // namespace

int OfflineMapManager::TileTypeOfDataKind(int kind) {
  switch (kind) {
    case 0: return 2;
    case 1: return 8;
    case 7: return 4;
    default: return 1;
  }
}

bool OfflineMapManager::Open(const char* folder) {
  const std::vector<uint8_t> table = BuiltInCityBoundsTable();
  return Open(folder, table.data(), table.size());
}

// Closes any earlier state first, so a refused folder or bounds table leaves the manager closed
// rather than on its old folder.
bool OfflineMapManager::Open(const char* folder, const uint8_t* boundsTable, size_t length) {
  Close();
  if (folder == nullptr || std::strlen(folder) > 255) return false;
  if (!m_bounds.SetIndexBuffer(boundsTable, length)) return false;
  SetOfflineFolder(folder);
  // Indexed by a city's position in the bounds table, so it can be sized only once that table is
  // loaded.
  m_cityState.assign(static_cast<size_t>(m_bounds.Count()), 0);
  m_open = true;
  return true;
}

void OfflineMapManager::Close() {
  m_meshCache.clear();
  m_availability.clear();
  m_cityState.clear();
  m_bounds.SetIndexBuffer(nullptr, 0);
  m_folder.clear();
  m_open = false;
}

// A remembered answer is returned without touching the disk, so a file added or removed afterwards
// goes unnoticed while the entry stays.
bool OfflineMapManager::IsExistOfflineMap(const char* city) {
  if (!m_open || city == nullptr) return false;
  const std::string name(city);
  auto it = m_availability.find(name);
  if (it != m_availability.end()) return it->second == 2;
  return DecideAvailability(name, nullptr);
}

bool OfflineMapManager::DecideAvailability(const std::string& name, const std::unordered_set<std::string>* listed) {
  bool available = false;
  // A city whose data file the folder's listing lacks is not installed; one
  // listed is checked on disk as a city asked for alone is.
  if (IsCityName(name) && (listed == nullptr || listed->count(name + ".dat") != 0)) {
    const std::filesystem::path dir(m_folder);
    // An archive or temporary file beside the data file makes the city unavailable, even though
    // its .dat is present.
    available = !FileExists(dir / (name + ".zip")) && !FileExists(dir / (name + ".zip.tmp")) &&
                !FileExists(dir / (name + ".dat.tmp")) && FileExists(dir / (name + ".dat"));
  }
  // Refused names are remembered as absent too.
  m_availability[name] = available ? 2 : 1;
  return available;
}

// Gives every listed city a state of 1 or 2, so callers may read m_cityState for these cities
// straight afterwards.
void OfflineMapManager::DecideCities(const std::vector<uint16_t>& cities) {
  std::vector<uint16_t> undecided;
  for (uint16_t i : cities) {
    if (m_cityState[i] != 0) continue;
    // A city asked for on its own keeps that answer.
    auto it = m_availability.find(m_bounds.City(i).name);
    if (it != m_availability.end()) {
      m_cityState[i] = static_cast<uint8_t>(it->second);
    } else {
      undecided.push_back(i);
    }
  }
  if (undecided.empty()) return;
  // Every city of unknown bounds is a candidate for every grid: deciding
  // them from one listing of the folder costs one directory read, not four
  // file look-ups per city.
  std::unordered_set<std::string> listed;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    listed.insert(it->path().filename().string());
  }
  // No folder holds no city; one that cannot be read (all of it) may still
  // let a file be looked up: each city is, on its own.
  const bool none = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
  if (none) listed.clear();
  // A listing that broke off with an error may lack installed cities, and marking those absent
  // would be remembered; null makes each city be looked up on disk instead.
  const std::unordered_set<std::string>* listing = ec && !none ? nullptr : &listed;
  for (uint16_t i : undecided) m_cityState[i] = DecideAvailability(m_bounds.City(i).name, listing) ? 2 : 1;
}

void OfflineMapManager::SetSummaryBound(tagCityBoundsInfo* record, int level) {
  if (record == nullptr) return;
  *record = tagCityBoundsInfo{};
  std::strcpy(record->name, kSummaryName);
}

// Reads a 20-byte header whose signed value at offset 16 is the index size s, then the index: a
// 16-bit length a, a bytes of level info, and the row entities. With s = 100 and a = 10, the rows
// take 88 bytes and tile data starts at file offset 120. Any size that does not fit gives null.
std::unique_ptr<CityMeshIndex> OfflineMapManager::GetFromFolder(const std::string& city) {
  if (!IsCityName(city)) return nullptr;
  DiskFile file;
  if (!file.OpenReadOnly((std::filesystem::path(m_folder) / (city + ".dat")).string())) return nullptr;
  const int64_t size = file.Size();
  uint8_t h[20];
  if (!file.ReadAt(0, h, sizeof(h))) return nullptr;
  const int32_t s = get_i32(h + 16);
  // Rejects negative and tiny sizes before the allocation, and sizes reaching past the end of the
  // file; the sum is 64-bit so it cannot overflow.
  if (s <= 2 || 20 + static_cast<int64_t>(s) > size) return nullptr;
  std::vector<uint8_t> index(static_cast<size_t>(s));
  if (!file.ReadAt(20, index.data(), index.size())) return nullptr;
  const size_t a = get_u16(index.data());
  // Two length bytes, the level info and at least one byte of rows must fit, which also keeps the
  // row length below from wrapping.
  if (static_cast<size_t>(s) < a + 3) return nullptr;
  // The open file moves into the index, which reads tiles from it later.
  auto mesh = std::make_unique<CityMeshIndex>(city, std::move(file), static_cast<uint32_t>(20 + s));
  mesh->SetLevelInfo(index.data() + 2, a);
  mesh->SetRowEntity(index.data() + 2 + a, static_cast<size_t>(s) - 2 - a);
  return mesh;
}

CityMeshIndex* OfflineMapManager::GetFromCityMeshIndexCache(const std::string& city) {
  for (auto& m : m_meshCache) {
    if (m->Name() == city) {
      // Hits decide which index is evicted when the cache is full.
      m->AddHit();
      return m.get();
    }
  }
  return nullptr;
}

void OfflineMapManager::AddCityMeshIndexToCache(std::unique_ptr<CityMeshIndex> index) {
  if (index == nullptr) return;
  if (m_meshCache.size() >= kMeshCacheSize) {
    // Among all but the newest: the fewest hits, the oldest on a tie.
    size_t victim = 0;
    // The last entry is exempt because a newly loaded index has had little chance to gather hits.
    // With hits 3, 1, 1, 0 the second entry goes: the strict comparison keeps the older of the
    // tied pair.
    for (size_t i = 1; i + 1 < m_meshCache.size(); ++i) {
      if (m_meshCache[i]->Hits() < m_meshCache[victim]->Hits()) victim = i;
    }
    m_meshCache.erase(m_meshCache.begin() + static_cast<std::ptrdiff_t>(victim));
  }
  m_meshCache.push_back(std::move(index));
}

std::vector<std::string> OfflineMapManager::CachedCities() const {
  std::vector<std::string> out;
  for (const auto& m : m_meshCache) out.push_back(m->Name());
  return out;
}

std::vector<std::string> OfflineMapManager::AvailableCandidates(int32_t x, int32_t y, int level) {
  std::vector<std::string> out;
  // Below level 10 only the summary map is consulted, never the single cities.
  if (level < 10) {
    if (IsExistOfflineMap(kSummaryName)) out.emplace_back(kSummaryName);
    return out;
  }
  std::vector<uint16_t> found(static_cast<size_t>(m_bounds.Count()));
  // Passed in as the room in the buffer, one slot per city, and read back as the number found.
  int count = static_cast<int>(found.size());
  m_bounds.FindCityWithTile(x, y, level, found.data(), &count);
  found.resize(static_cast<size_t>(count));
  DecideCities(found);
  for (uint16_t i : found) {
    if (m_cityState[i] == 2) out.emplace_back(m_bounds.City(i).name);
  }
  return out;
}

// The returned pointer belongs to the cache and a later call may evict it, so use it before asking
// for another city. loadFailed is set only when an available city's file could not be loaded; that
// failure is not remembered, so the next query tries again.
CityMeshIndex* OfflineMapManager::IndexOf(const std::string& city, bool* loadFailed) {
  *loadFailed = false;
  if (!IsExistOfflineMap(city.c_str())) return nullptr;
  if (CityMeshIndex* cached = GetFromCityMeshIndexCache(city)) return cached;
  std::unique_ptr<CityMeshIndex> loaded = GetFromFolder(city);
  if (loaded == nullptr) {
    *loadFailed = true;
    return nullptr;
  }
  // Taken before the move; the cache then owns the same object at the same address.
  CityMeshIndex* raw = loaded.get();
  AddCityMeshIndexToCache(std::move(loaded));
  m_availability[city] = 2;
  return raw;
}

bool OfflineMapManager::IsExistGridData(const char* gridName, int tileType) {
  if (!m_open || gridName == nullptr || !IsGridName(gridName, 20)) return false;
  const std::string name(gridName);
  const int level = static_cast<int>(name.size());
  int32_t x = 0, y = 0;
  GridToTile(name, &x, &y);
  for (const std::string& city : AvailableCandidates(x, y, level)) {
    bool failed = false;
    CityMeshIndex* index = IndexOf(city, &failed);
    if (index == nullptr) continue;
    tagMeshIndexFoundResult result;
    // 2 is the search result that counts as found; otherwise the next candidate city is tried.
    if (index->SearchDataWithTile(x, y, level, tileType, &result) == 2) return true;
  }
  return false;
}

// The first candidate city that finds the tile decides the answer. Length is zeroed up front, so
// early refusals leave it at 0.
uint8_t* OfflineMapManager::GetGridData(const char* gridName, int tileType, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (!m_open || gridName == nullptr || !IsGridName(gridName, 20)) return nullptr;
  const std::string name(gridName);
  const int level = static_cast<int>(name.size());
  if (level < 3 || level > 19) return nullptr;
  int32_t x = 0, y = 0;
  GridToTile(name, &x, &y);
  for (const std::string& city : AvailableCandidates(x, y, level)) {
    // A city whose index cannot be loaded is passed over, as the existence
    // test does, so "exists" and "get" agree.
    bool failed = false;
    CityMeshIndex* index = IndexOf(city, &failed);
    if (index == nullptr) continue;
    tagMeshIndexFoundResult result;
    if (index->SearchDataWithTile(x, y, level, tileType, &result) != 2) continue;
    // A tile marked empty has no stored bytes to read, so a stand-alone record is built: eight
    // zero bytes, the name length, then the name without a terminator. "0123" gives 13 bytes with
    // byte 8 equal to 4.
    if (result.empty) {
      const uint32_t n = static_cast<uint32_t>(name.size());
      auto* out = static_cast<uint8_t*>(std::calloc(9 + n, 1));
      if (out == nullptr) return nullptr;
      out[8] = static_cast<uint8_t>(n);
      std::memcpy(out + 9, name.data(), n);
      if (length != nullptr) *length = 9 + n;
      return out;
    }
    return index->ReadTile(result.dataOffset, length);
  }
  return nullptr;
}

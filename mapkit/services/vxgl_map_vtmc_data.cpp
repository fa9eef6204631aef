/*
 * Parses payloads into records with a tag and a time stamp, and caches them by name. Adding a
 * payload raises the newest stamp seen, then refreshes or replaces the held record; a lookup
 * measures a record against that stamp and its own age. One mutex guards the map, the insertion
 * order and the newest stamp, which must change together.
 */
#include "mapkit/services/vxgl_map_vtmc_data.hpp"

#include <algorithm>
#include <chrono>

namespace {
constexpr std::size_t kMaxRecords = 500;
constexpr double kFreshSeconds = 300;
}  // namespace

double vx_now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<VXGLMapVTMCData> VXGLMapVTMCData::dataWithGridName(const std::string& name, ByteSpan payload) {
  using F = VXCCommonFunctions;
  // Two length-prefixed fields precede the stamp. With n = 3 and m = 2, the second length is at 8,
  // the tag at 9 to 10 and the stamp at 11 to 14. Reading the stamp successfully proves the tag
  // lies inside the payload too.
  const std::optional<std::uint8_t> n = F::getByte(payload, 4);
  if (!n) return nullptr;
  const std::optional<std::uint8_t> m = F::getByte(payload, 5 + std::size_t(*n));
  if (!m) return nullptr;
  const std::size_t stampAt = 6 + std::size_t(*n) + *m;
  const std::optional<std::int32_t> stamp = F::getInt(payload, stampAt);
  if (!stamp) return nullptr;
  auto r = std::make_shared<VXGLMapVTMCData>();
  r->m_data.assign(payload.begin(), payload.end());
  r->m_name = name;
  r->m_tag.assign(reinterpret_cast<const char*>(payload.data() + 6 + *n), *m);
  r->m_stamp = *stamp;
  r->m_stampOffset = stampAt;
  r->m_created = vx_now_seconds();
  return r;
}

void VXGLMapVTMCData::updateTimeStamp(std::int32_t stamp) {
  m_created = vx_now_seconds();
  m_stamp = stamp;
  // The stored bytes carry the stamp as well, so both copies must change together.
  VXCCommonFunctions::wirteInt(m_data, m_stampOffset, stamp);
}

VXGLMapVTMCDataCache& VXGLMapVTMCDataCache::cache() {
  static VXGLMapVTMCDataCache instance;
  return instance;
}

void VXGLMapVTMCDataCache::reset() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_records.clear();
  m_order.clear();
}

std::size_t VXGLMapVTMCDataCache::size() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_records.size();
}

std::shared_ptr<VXGLMapVTMCData> VXGLMapVTMCDataCache::addDataRetain(ByteSpan payload, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::shared_ptr<VXGLMapVTMCData> fresh = VXGLMapVTMCData::dataWithGridName(name, payload);
  if (!fresh) return nullptr;
  // Done even when the tag is unchanged, so one newer payload makes every record with an older
  // stamp fail the lookup's freshness test.
  m_newest = std::max(m_newest, fresh->timeStamp());
  auto held = m_records.find(name);
  if (held != m_records.end()) {
    // An equal tag keeps the held bytes and the record's place in the eviction order.
    if (held->second->eTag() == fresh->eTag()) {
      held->second->updateTimeStamp(fresh->timeStamp());
      return held->second;
    }
    // The name must leave both containers, or a stale entry could later evict the new record.
    m_records.erase(held);
    m_order.erase(std::find(m_order.begin(), m_order.end(), name));
  }
  if (m_records.size() > kMaxRecords) {
    m_records.erase(m_order.front());
    m_order.pop_front();
  }
  m_records[name] = fresh;
  m_order.push_back(name);
  return fresh;
}

std::shared_ptr<VXGLMapVTMCData> VXGLMapVTMCDataCache::dataRetainWithName(const std::string& name, bool existOnly) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_records.find(name);
  if (it == m_records.end()) return nullptr;
  if (existOnly) return it->second;
  const VXGLMapVTMCData& r = *it->second;
  // Refused records stay cached and can still be had with existOnly. If the newest stamp is 200, a
  // record stamped 150 is refused however recently it was added.
  if (r.createTime() > 0 && vx_now_seconds() - r.createTime() > kFreshSeconds) return nullptr;
  if (r.timeStamp() < m_newest) return nullptr;
  return it->second;
}

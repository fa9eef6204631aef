#pragma once
// Traffic records read from the head of a traffic payload, and a cache of
// them by grid name.
//
// Traffic payload head (integers little-endian): 4 bytes not read, a name
// length n, n bytes of grid name, a tag length m, m bytes of tag, an int32
// stamp, then the traffic data. A payload too short for its own head makes
// no record.
//
// Ownership: records are shared between the process-wide cache (a reference) and the caller.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mapkit/services/vxc_common_functions.hpp"

class VXGLMapVTMCData {
 public:
  // Nothing when the payload does not hold its whole head.
  static std::shared_ptr<VXGLMapVTMCData> dataWithGridName(const std::string& name, ByteSpan payload);

  // Renews the record: now becomes its time, and the stamp is also written
  // into the payload it holds.
  void updateTimeStamp(std::int32_t stamp);

  const std::vector<std::uint8_t>& vtmcData() const { return m_data; }
  const std::string& gridName() const { return m_name; }
  const std::string& eTag() const { return m_tag; }
  std::int32_t timeStamp() const { return m_stamp; }
  double createTime() const { return m_created; }
  // Tests age a record with this.
  void setCreateTime(double seconds) { m_created = seconds; }

 private:
  std::vector<std::uint8_t> m_data;
  std::string m_name;
  std::string m_tag;
  std::int32_t m_stamp = 0;
  std::size_t m_stampOffset = 0;
  double m_created = 0;
};

// Wall-clock seconds since 1970.
double vx_now_seconds();

// At most 501 records: adding the 502nd distinct name drops the oldest.
// Any thread; one lock serialises every access.
class VXGLMapVTMCDataCache {
 public:
  static VXGLMapVTMCDataCache& cache();

  void reset();
  // The record held for the name afterwards; nothing when the payload makes
  // no record (the cache is left as it was).
  std::shared_ptr<VXGLMapVTMCData> addDataRetain(ByteSpan payload, const std::string& name);
  // Nothing for an unknown name; with `existOnly` false also nothing for a
  // record older than 300 s or with a stamp older than the newest seen.
  std::shared_ptr<VXGLMapVTMCData> dataRetainWithName(const std::string& name, bool existOnly);
  std::size_t size() const;

 private:
  mutable std::recursive_mutex m_mutex;
  std::map<std::string, std::shared_ptr<VXGLMapVTMCData>> m_records;
  std::deque<std::string> m_order;
  std::int32_t m_newest = 0;
};

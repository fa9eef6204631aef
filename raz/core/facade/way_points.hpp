#pragma once
// The facade's own list of the navigated route's way points (position,
// passed flag, name) and destination, and the target list: the names the
// host gave for the request that created the route. Names follow positions,
// not indexes, so a reroute that drops a passed way point keeps the names of
// the others. Also the skip-way bookkeeping guidance asks for.
//
// Coordinates are engine units (1/3,600,000 degree). Names are the host's
// bytes, at most 63 of them, always zero-terminated.
//
// Threads: refreshed on the host's networking thread when a route arrives,
// named from the host's control thread, read by the traffic frames; every
// operation takes the list's own mutex.

#include <cstdint>
#include <mutex>

#include "raz/baselib/geo_point.hpp"

namespace raz {

class IRoute;

struct WayPointEntry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t passed = 0;  // 0 not yet, 1 passed or given up
  char name[64] = {};
};

class WayPoints {
 public:
  static constexpr int kMaxWayPoints = 10;

  // Rebuilds the way points and destination from `route` (a segment ending
  // with the arrive-way action ends at a way point; the last segment's last
  // shape point is the destination). With `carryNames` (reroute, parallel
  // road) names are copied from the target list by position; otherwise the
  // target list is rebuilt from the new points without names. Segments
  // without shape points contribute nothing. Nothing without a route.
  void Obtain(IRoute* route, bool carryNames);
  // The target list from the way points and destination, names empty.
  void setTargetListData();
  // Names separated by ";": one per target entry, then the destination. The
  // part count is checked before any name changes, so a refused text leaves
  // every name as it was. A text without ";" names the destination when
  // there are no way points. 1 when applied, 0 when refused.
  int setTargetListName(const char* names);
  // Copies each target name onto the way point within 9 units of it.
  int updateRouteTargetName();
  void ClearTargetList();

  // The not-yet-passed way points in order, at most `capacity`; their count.
  int GetRemainViaPoint(tag_GeoPoint* points, int capacity) const;
  void MarkPassed(int wayId);  // 1-based
  int Count() const;
  WayPointEntry At(int index) const;       // a zero entry for a bad index
  WayPointEntry Destination() const;       // position of the route's end
  WayPointEntry TargetDestination() const; // the target list's destination entry
  int TargetCount() const;

  // Skip-way state. pending 1 with way point `wayId` (1-based); 0 clears.
  void SetSkipInfo(int pending, int wayId);
  int SkipPending() const;
  int SkipWayID() const;
  int SkipRerouteCount() const;
  void AddSkipReroute();
  // Renumbers the skipped way point among the ones not yet passed; 1 when
  // renumbered.
  int updateSkipWayID();

 private:
  mutable std::mutex m_mutex;
  WayPointEntry m_ways[kMaxWayPoints];
  int m_count = 0;
  WayPointEntry m_dest;
  WayPointEntry m_targets[kMaxWayPoints];
  int m_targetCount = 0;
  WayPointEntry m_targetDest;
  int m_skipPending = 0;
  int m_skipRerouteCount = 0;
  int m_skipWayID = -1;
};

}  // namespace raz

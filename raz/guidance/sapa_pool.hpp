#pragma once
// The service and parking areas ahead of the car (up to 300 km), in a ring
// of 64 items keyed like the camera pool by the route remaining distance at
// each area. Areas within 1000 m of the one before are taken as one.
// Used under the guidance mutex only.

#include <cstdint>

class CRouteForDG;

class CSAPAPool {
 public:
  static constexpr int kRing = 64;

  struct Item {
    int32_t segment = 0;
    int32_t distance = 0;  // route remaining distance at the area
    int32_t type = 0;      // 0 on a motorway link, else 1
    int32_t playState = 0;  // 0 not announced, 2 announced or passed
  };

  CSAPAPool() { Clear(); }
  void Clear();

  int UpdateSAPA(CRouteForDG* view, unsigned int segment, unsigned int routeRemain);
  void recycleItems(int routeRemain);
  void autoChange(int routeRemain);
  // Metres to the next service area and its type; -1 when none is loaded.
  int GetNextArriveDist(unsigned int routeRemain, int& type);
  int GetSecondArriveDist(int routeRemain);
  // 1 the last announced area is ahead within `lookAhead`; 2 the next one is
  // (this wins); else 0.
  int IsNeedPlay(int routeRemain, int lookAhead);
  void UpdatePlayState();

  static int getNextID(int i) { return (i + 1) % kRing; }
  int getLastID() const { return m_count == 0 ? -1 : (m_head + m_count - 1) % kRing; }
  int getEndID() const { return (m_head + m_count) % kRing; }
  int Count() const { return m_count; }
  const Item& At(int i) const { return m_items[i % kRing]; }
  int AllLoaded() const { return m_allLoaded; }

 private:
  bool live(int i) const;
  int after(int i) const;
  int afterLastPlayed() const;
  static bool ahead(const Item& item, int routeRemain) { return item.distance < routeRemain; }

  Item m_items[kRing];
  int m_count = 0;
  int m_head = 0;
  int m_nearest = 0;
  int m_lastPlayed = -1;
  int m_loadedSeg = -1;
  int m_loadedDist = -1;
  int m_allLoaded = 0;
};

#pragma once
// The service and parking areas ahead of the car (up to 300 km), in a ring
// of 64 items keyed like the camera pool by the route remaining distance at
// each area. Areas within 1000 m of the one before are taken as one.
// Used under the guidance mutex only.

#include <cstdint>

#include "raz/guidance/guidance_ring.hpp"

class CRouteForDG;

struct SAPAPoolItem {
  int32_t segment = 0;
  int32_t distance = 0;  // route remaining distance at the area
  int32_t type = 0;      // 0 on a motorway link, else 1
  int32_t playState = 0;  // 0 not announced, 2 announced or passed
};

class CSAPAPool : public CGuidanceItemRing<SAPAPoolItem> {
 public:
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

  int AllLoaded() const { return m_allLoaded; }

 private:
  int m_loadedSeg = -1;
  int m_loadedDist = -1;
  int m_allLoaded = 0;
};

#pragma once
// The traffic cameras ahead of the car, loaded from the route about 5 km
// ahead in route order into a ring of 64 items. Each item keeps the route
// remaining distance at the camera, so the distance from the car is a
// subtraction from the car's own remaining distance (R): an item is ahead
// while its distance is below R and passed once it is R or more.
//
// The loader never overwrites an item: with a full ring it stops where it
// is and goes on from there once passed cameras have left the ring. A
// segment the route view cannot supply ends the load for that step; the
// next step tries again from the same place.
//
// Used under the guidance mutex only.

#include <cstdint>

#include "raz/guidance/dg_navi_info.hpp"
#include "raz/guidance/guidance_ring.hpp"

class CRouteForDG;

struct CameraPoolItem {
  int32_t segment = 0;
  int32_t distance = 0;  // route remaining distance at the camera
  int32_t speedLimit = 0;
  int32_t sequence = 0;
  int32_t type = 0;  // 0 speed camera
  int32_t playState = 0;  // 0 not announced, 2 announced or passed
  int32_t passAnnounced = 0;
  int32_t flag = 0;
};

class CCameraPool : public CGuidanceItemRing<CameraPoolItem> {
 public:
  static constexpr int kHorizon = 5000;  // metres loaded ahead
  static constexpr int kGroupGap = 200;  // cameras this close form a group


  CCameraPool() { Clear(); }
  // The state of the start positioning: empty, nothing loaded.
  void Clear();

  // Recycles what the car has passed, then loads ahead. Returns 1.
  int UpdateCamera(CRouteForDG* view, unsigned int segment, unsigned int routeRemain);
  void recycleItems(int routeRemain);
  void autoChange(int routeRemain);

  // The next camera for the navigation information.
  int GetNextArriveInfo(unsigned int routeRemain, unsigned int lookAhead, int& distance, int& type, int& limit,
                        int& index);
  // The approaching cameras for the host: the nearest and a close follower
  // on the same segment, at most `capacity`.
  int GetApproachCamerasInfo(unsigned int segment, unsigned int routeRemain, unsigned int lookAhead, int capacity,
                             int& count, tag_RouteCameraInfo* entries);

  // --- Play state, for the camera announcements ---
  // 1 the last announced camera is still ahead within `lookAhead`; 2 the
  // camera after it is ahead within `lookAhead` on `segment`; else 0.
  int IsNeedPlay(int segment, int routeRemain, int lookAhead, int& distance);
  int IsConsequent(int next, int segment);
  int GetLimitSpeed(int& single, int both);
  void UpdatePlayState();
  int IsPlayPassCamera(int routeRemain, int& index, int& limit, int& passingSpeed, int currentSpeed);
  int GetActiveCameraDist(int current);
  const Item* getActiveItem(int current) const;
  int GetActiveCameraType(int current, int withNext, int* nextType);
  int GetIllegalHighFlag(int both);

  // --- The ring ---
  int Nearest() const { return m_count == 0 ? -1 : m_nearest; }
  int AllLoaded() const { return m_allLoaded; }

 private:
  int m_sequence = 0;
  int m_prevPlayed = -1;
  int m_loadedSeg = -1;
  int m_loadedLink = -1;
  int m_loadedDist = -1;
  int m_allLoaded = 0;
  // Where a load that stopped inside a link (full ring, missing segment)
  // goes on: segment, link, camera of the link, and the route remaining
  // distance at the start of that segment. -1 when none.
  int m_resumeSeg = -1, m_resumeLink = 0, m_resumeCamera = 0;
  int64_t m_resumeStart = 0;
};

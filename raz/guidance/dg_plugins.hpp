#pragma once
// The plug-ins that guidance calls during a step: junction pictures,
// cameras, service areas, the junction prompt, jam speech, drive
// statistics, city codes, toll gates, scene phrases, the exit watcher,
// parallel roads, turn information and the points without guidance.
//
// These are minimal plug-ins behind their real operations: each answers as
// a route without such features would (nothing to show, nothing to say, no
// camera, no service area), so guidance runs its whole step through them.
// Each class is replaced whole when the plug-in itself is built.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "raz/guidance/city_code_plugin.hpp"
#include "raz/guidance/dg_navi_info.hpp"
#include "raz/guidance/navi_static_info.hpp"
#include "raz/guidance/navi_static_plugin.hpp"

class CRouteForDG;
class IFrameForDG;
class IDG;

// Junction pictures near a maneuver. Its frame calls during a step run
// under the guidance mutex.
class CCrossPlugin {
 public:
  void Init(IDG*, IFrameForDG*) {}
  void AdaptRoute(unsigned int) {}
  void UpdateCross(unsigned int, unsigned int) {}
  void NotifyAfterChanged() {}
  int HideCross() { return 1; }
  void SetVecMagMapSwitch(int) {}
};

// Cameras along the route ahead of the car.
class CCameraPool {
 public:
  void Clear() {}
  void UpdateCamera(CRouteForDG*, unsigned int, unsigned int) {}
  // Distance, type, limit and pool index of the next camera within
  // `lookAhead` metres; 0 and distance -1 when there is none.
  int GetNextArriveInfo(unsigned int, unsigned int, int& distance, int& type, int& limit, int& index) {
    distance = -1;
    type = 0;
    limit = 0;
    index = -1;
    return 0;
  }
  int GetApproachCamerasInfo(unsigned int, unsigned int, unsigned int, int, int& count, tag_RouteCameraInfo*) {
    count = 0;
    return 0;
  }
};

// Service areas along the route ahead of the car.
class CSAPAPool {
 public:
  void Clear() {}
  void UpdateSAPA(CRouteForDG*, unsigned int, unsigned int) {}
  // Metres to the next service area, -1 when there is none.
  int GetNextArriveDist(unsigned int, int& type) {
    type = 0;
    return -1;
  }
};

// The prompt for a junction inside a segment.
class CPlayCrossPlugin {
 public:
  void Update(CRouteForDG*, unsigned int) {}
};

// Jam announcements; the speed of the last position.
class CJamPlayPlugin {
 public:
  void UpdateSpeed(int) {}
  void Reset() {}
};

// Toll gates: 1 hide the toll notice, 2 show it, 0 nothing.
class CTollGatePlugin {
 public:
  int CheckState(unsigned int) { return 0; }
  int GetChargeCost() { return 0; }
  const char16_t* GetTollGateName() { return nullptr; }
  void AfterNotified() {}
  void Reset() {}
};

// Phrases chosen by the time of day and the drive.
class CScenePlayPlugin {
 public:
  int GetScene() { return 0; }
  void ResetPlayState(int) {}
};

// Watches the car leaving the route near the destination.
class CExitControl {
 public:
  int IsClose() { return m_close; }
  void UpdateMatchState(int) {}
  void ActiveCloseState() { m_close = 1; }
  void Reset() { m_close = 0; }

 private:
  int m_close = 0;
};

// The parallel-road notice.
class CParallePlugin {
 public:
  int GetParalleRoadStatus() { return 0; }
  // 0 when a changed status waits to be told to the frame.
  int GetNotifiedStatus() { return 1; }
  void AfterNotified() {}
  void ResetParalleState() {}
};

// Curves and turn information ahead.
class CTurnInfoPlugin {
 public:
  void UpdateTurnInfo(CRouteForDG*, unsigned int, unsigned int) {}
  void Reset() {}
};

// Points along the route that get no maneuver announcement.
class CNonGuidePointPlugin {
 public:
  void Update(unsigned int, unsigned int) {}
  void Reset() {}
};

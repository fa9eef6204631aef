#pragma once
// The plug-ins that guidance calls during a step. Built ones have files of
// their own (included here): junction pictures, drive statistics, city
// codes, the jam counter, toll gates, remark variants, the exit watcher,
// parallel roads and the points without guidance.
//
// The rest are minimal plug-ins behind their real operations: cameras,
// service areas, the junction prompt and turn information. Each answers as a route without such features would (nothing
// to show, nothing to say, no camera, no service area), so guidance runs its
// whole step through them. Each class is replaced whole when the plug-in
// itself is built.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "raz/guidance/city_code_plugin.hpp"
#include "raz/guidance/cross_plugin.hpp"
#include "raz/guidance/dg_navi_info.hpp"
#include "raz/guidance/exit_control.hpp"
#include "raz/guidance/jam_play_plugin.hpp"
#include "raz/guidance/navi_static_info.hpp"
#include "raz/guidance/navi_static_plugin.hpp"
#include "raz/guidance/non_guide_point_plugin.hpp"
#include "raz/guidance/parallel_plugin.hpp"
#include "raz/guidance/scene_play_plugin.hpp"
#include "raz/guidance/toll_gate_plugin.hpp"

class CRouteForDG;
class IFrameForDG;
class IDG;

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

// Curves and turn information ahead.
class CTurnInfoPlugin {
 public:
  void UpdateTurnInfo(CRouteForDG*, unsigned int, unsigned int) {}
  void Reset() {}
};


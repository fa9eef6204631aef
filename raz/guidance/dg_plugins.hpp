#pragma once
// The plug-ins that guidance calls during a step. Built ones have files of
// their own (included here): junction pictures, drive statistics, city
// codes, the jam counter, toll gates, remark variants, the exit watcher,
// parallel roads, the points without guidance, cameras, service areas and
// the junction prompt.
//
// The turn information is a minimal plug-in behind its real operations: it
// answers as a route without curves would, so guidance runs its whole step
// through it. It is replaced whole when the plug-in itself is built.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "raz/guidance/camera_pool.hpp"
#include "raz/guidance/city_code_plugin.hpp"
#include "raz/guidance/cross_plugin.hpp"
#include "raz/guidance/dg_navi_info.hpp"
#include "raz/guidance/exit_control.hpp"
#include "raz/guidance/jam_play_plugin.hpp"
#include "raz/guidance/navi_static_info.hpp"
#include "raz/guidance/navi_static_plugin.hpp"
#include "raz/guidance/non_guide_point_plugin.hpp"
#include "raz/guidance/parallel_plugin.hpp"
#include "raz/guidance/play_cross_plugin.hpp"
#include "raz/guidance/sapa_pool.hpp"
#include "raz/guidance/scene_play_plugin.hpp"
#include "raz/guidance/toll_gate_plugin.hpp"

class CRouteForDG;
class IFrameForDG;
class IDG;

// Curves and turn information ahead.
class CTurnInfoPlugin {
 public:
  void UpdateTurnInfo(CRouteForDG*, unsigned int, unsigned int) {}
  void Reset() {}
};


#pragma once
// The plug-ins that guidance calls during a step, each in files of its own:
// junction pictures, drive statistics, city codes, the jam counter, toll
// gates, remark variants, the exit watcher, parallel roads, the points
// without guidance, cameras, service areas, the junction prompt and the
// curve list.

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
#include "raz/guidance/turn_info_plugin.hpp"

class CRouteForDG;
class IFrameForDG;
class IDG;

/*
 * Builds the table of functions that hand out and release the facade's modules, and keeps the one
 * in use, which starts as the defaults and can be overwritten through the returned reference.
 */
#include "raz/core/facade/module_factories.hpp"

#include "raz/core/planning/irp.hpp"
#include "raz/core/route/route_mgr_factory.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/maneuver/imaneuver_render.hpp"
#include "raz/position/ivp.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/traffic/itraffic_radar.hpp"

namespace raz {

ModuleFactories DefaultModuleFactories() {
  // The values are matched by position, so their order must follow the members of ModuleFactories;
  // swapped release functions share one type and would still compile.
  return ModuleFactories{
      &CCrossFactory::GetInstance,        &CCrossFactory::Release,
      &CVectorCrossFactory::GetInstance,  &CVectorCrossFactory::Release,
      &CDGFactory::GetInstance,           &CDGFactory::Release,
      &CRouteMgrFactory::GetInstance,     &CRouteMgrFactory::Release,
      &CRPFactory::GetInstance,           &CRPFactory::Release,
      &CVPFactory::GetInstance,           &CVPFactory::Release,
      &CTrafficRadarFactory::GetInstance, &CTrafficRadarFactory::Release,
      &CTMCFactory::GetInstance,          &CTMCFactory::Release,
      &CManeuverRenderFactory::GetInstance, &CManeuverRenderFactory::Release,
  };
}

ModuleFactories& ActiveModuleFactories() {
  static ModuleFactories active = DefaultModuleFactories();
  return active;
}

}  // namespace raz

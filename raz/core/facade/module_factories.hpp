#pragma once
// Where the facade takes its modules from. By default these are the
// modules' own factories; a test may install other functions to hand the
// facade modules of its own (for example, modules that record what reaches
// them). The table is read by `Init`, `Destroy` and the maneuver icon query.

namespace raz {
class IRouteManager;
}
class IDG;
class IVP;
class IRP;
class ITMC;
class ITrafficRadar;
class ICrossMgr;
class IVectorCrossMgr;
class IManeuverRender;

namespace raz {

struct ModuleFactories {
  ICrossMgr* (*getCross)();
  void (*releaseCross)();
  IVectorCrossMgr* (*getVectorCross)();
  void (*releaseVectorCross)();
  IDG* (*getDG)();
  void (*releaseDG)();
  raz::IRouteManager* (*getRouteManager)();
  void (*releaseRouteManager)();
  IRP* (*getRP)();
  void (*releaseRP)();
  IVP* (*getVP)();
  void (*releaseVP)();
  ITrafficRadar* (*getTrafficRadar)();
  void (*releaseTrafficRadar)();
  ITMC* (*getTMC)();
  void (*releaseTMC)();
  IManeuverRender* (*getManeuverRender)();
  void (*releaseManeuverRender)();
};

// The modules' own factories.
ModuleFactories DefaultModuleFactories();
// The table in use; a test installs its own between engine instances and
// restores DefaultModuleFactories() afterwards.
ModuleFactories& ActiveModuleFactories();

}  // namespace raz

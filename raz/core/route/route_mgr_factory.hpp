#pragma once

#include "raz/core/route/i_route_manager.hpp"

namespace raz {

// The process-wide route store. GetInstance creates it on first use; Release
// destroys it, and a later GetInstance makes a fresh one. Both may be called
// from any thread.
class CRouteMgrFactory {
 public:
  static IRouteManager* GetInstance();
  static void Release();
};

}  // namespace raz

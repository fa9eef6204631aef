#pragma once

#include "raz/core/route/i_route.hpp"

namespace raz {

// A counted route reference from the route store, released exactly once on
// every path out of the scope that holds it.
class RouteHold {
 public:
  explicit RouteHold(IRoute* route) : m_route(route) {}
  ~RouteHold() {
    if (m_route != nullptr) m_route->DecreaseRefNum();
  }
  RouteHold(const RouteHold&) = delete;
  RouteHold& operator=(const RouteHold&) = delete;
  IRoute* operator->() const { return m_route; }
  IRoute* get() const { return m_route; }
  explicit operator bool() const { return m_route != nullptr; }

 private:
  IRoute* m_route;
};

}  // namespace raz

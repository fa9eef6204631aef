#pragma once
// The walking engine's store of routes (at most 16), grouped in teams (the
// routes of one reply), each with a unique id that only grows.
//
// GetRouteByUID, GetSelectedRoute and GetNaviRoute raise the route's
// reference count; the caller gives it back with DecreaseRefNum. A removed
// route that is still referenced stays listed, discarded and invisible, and
// is deleted by a later CreateRoute or Clear. GetRoute hands out a plain
// pointer for the decoder while it holds Lock.
//
// Threads: the manager lock is recursive; every list operation takes it.

#include "vudo/core/route/i_route.hpp"

namespace vudo {

class IRouteManager {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void Clear() = 0;
  // The list index of the new route, or -1 when 16 routes remain listed.
  virtual int CreateRoute() = 0;
  virtual int GetRouteNum() = 0;
  // Ids of the valid routes in list order, in a buffer of the manager that
  // the next such call overwrites; null when there is none.
  virtual const int* GetAllRouteID(int& count) = 0;
  virtual const int* GetAllRouteIDInSameTeam(IRoute* route, int& count) = 0;
  virtual IRoute* GetRoute(int index) = 0;
  virtual IRoute* GetRouteByUID(int id) = 0;
  // The selected route's strategy, or -1 when nothing is selected.
  virtual int SelectRoute(int id) = 0;
  virtual IRoute* GetSelectedRoute() = 0;
  virtual int SetNaviRoute(int id) = 0;
  virtual IRoute* GetNaviRoute() = 0;
  virtual int GetNewestRouteUID() = 0;
  virtual int GetFirstRouteIDInLastTeam() = 0;
  virtual int GetLastTeamID() = 0;
  virtual int CreateNewTeam() = 0;
  virtual void SetActiveTeamID(int id) = 0;
  virtual int GetActiveTeamID() = 0;
  virtual int RemoveRoute(int id) = 0;
  virtual int RemoveRouteExceptTeam(int team) = 0;
  virtual int RemoveRouteInSameTeam(int id) = 0;
  virtual ~IRouteManager() = default;
};

}  // namespace vudo

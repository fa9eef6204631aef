#pragma once

#include <cstdint>

#include "raz/core/route/i_route.hpp"

namespace raz {

// The car engine's one store of routes (at most 32). Each route gets a unique
// id (UID) that is never reused in the life of the store; the routes of one
// planning answer share a team id. The store remembers the selected route (the
// one the host looks at) and the navigation route (the one being driven).
//
// Counted references: GetRouteByUID, GetSelectedRoute and GetNaviRoute raise
// the route's count before returning it; the caller calls DecreaseRefNum on it
// exactly once, on every path. A removed route stays (discarded, invisible to
// every valid-only operation) until its last reference is gone, and is
// destroyed by the next compaction. GetRoute hands out a plain pointer and is
// meant for the decoder while it holds Lock.
//
// Threads: every route-list operation takes the store's recursive lock, so the
// decoder can hold Lock for a whole answer and call CreateNewTeam, CreateRoute
// and GetRoute inside it. The plain getters and setters (newest UID, last and
// active team, end point coordinates, navigation id) take no lock.
class IRouteManager {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void Clear() = 0;
  // The new route's UID, or -1 when 32 routes remain after compaction.
  virtual int CreateRoute() = 0;
  virtual unsigned int GetRouteNum() = 0;
  // UIDs of the valid routes in slot order, in a buffer of the store that
  // the next call overwrites; absent when there is none.
  virtual const int* GetAllRouteID(int& count) = 0;
  virtual const int* GetAllRouteIDInSameTeam(IRoute* route, int& count) = 0;
  virtual IRoute* GetRoute(int uid) = 0;
  virtual IRoute* GetRouteByUID(int uid) = 0;
  // The selected route's strategy, or -1 when nothing could be selected.
  virtual int SelectRoute(int uid) = 0;
  virtual IRoute* GetSelectedRoute() = 0;
  virtual int SetNaviRoute(int uid) = 0;
  virtual IRoute* GetNaviRoute() = 0;
  virtual unsigned int GetNewestRouteUID() = 0;
  virtual int GetFirstRouteIDInLastTeam() = 0;
  virtual int GetLastTeamID() = 0;
  virtual int CreateNewTeam() = 0;
  virtual void SetActiveTeamID(int id) = 0;
  virtual int GetActiveTeamID() = 0;
  virtual int SetEndPOIDisplayCoor(unsigned int x, unsigned int y) = 0;
  virtual int GetEndPOIDisplayCoor(unsigned int& x, unsigned int& y) = 0;
  virtual int RemoveRoute(int uid) = 0;
  virtual int RemoveRouteExceptTeam(int team) = 0;
  virtual int RemoveRouteInSameTeam(int uid) = 0;
  virtual void SetNaviID(const char* id) = 0;
  virtual void GetNaviID(char* buffer, int size) = 0;
  virtual ~IRouteManager() = default;
};

}  // namespace raz

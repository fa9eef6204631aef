#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "raz/baselib/mutex.hpp"
#include "raz/core/route/i_route_manager.hpp"

// The route store behind raz::IRouteManager. Occupied slots are packed at the
// front in creation order; a slot may hold a discarded route until nothing
// references it any more.
class CRouteManager final : public raz::IRouteManager {
 public:
  static constexpr int kMaxRoutes = 32;
  static constexpr int kNaviIdSize = 64;  // 63 characters and a terminator
  // Passes of Clear over routes that are still referenced, and the pause
  // between two passes (the lock stays held throughout).
  static constexpr int kClearPasses = 4;
  static constexpr unsigned long kClearPauseMs = 50;

  CRouteManager();
  ~CRouteManager() override;
  CRouteManager(const CRouteManager&) = delete;
  CRouteManager& operator=(const CRouteManager&) = delete;

  void Lock() override;
  void Unlock() override;
  void Clear() override;
  int CreateRoute() override;
  unsigned int GetRouteNum() override;
  const int* GetAllRouteID(int& count) override;
  const int* GetAllRouteIDInSameTeam(raz::IRoute* route, int& count) override;
  raz::IRoute* GetRoute(int uid) override;
  raz::IRoute* GetRouteByUID(int uid) override;
  int SelectRoute(int uid) override;
  raz::IRoute* GetSelectedRoute() override;
  int SetNaviRoute(int uid) override;
  raz::IRoute* GetNaviRoute() override;
  unsigned int GetNewestRouteUID() override { return m_newestUid.load(); }
  int GetFirstRouteIDInLastTeam() override;
  int GetLastTeamID() override { return m_lastTeamId.load(); }
  int CreateNewTeam() override;
  void SetActiveTeamID(int id) override { m_activeTeamId.store(id); }
  int GetActiveTeamID() override { return m_activeTeamId.load(); }
  int SetEndPOIDisplayCoor(unsigned int x, unsigned int y) override;
  int GetEndPOIDisplayCoor(unsigned int& x, unsigned int& y) override;
  int RemoveRoute(int uid) override;
  int RemoveRouteExceptTeam(int team) override;
  int RemoveRouteInSameTeam(int uid) override;
  void SetNaviID(const char* id) override;
  void GetNaviID(char* buffer, int size) override;

 private:
  // Destroys free routes and packs the rest to the front. Lock held.
  void compact();
  // Index of the first route with this UID, -1 when none. Lock held.
  int findSlot(int uid) const;
  // Removes the route in slot i; true when the slot now holds the next route
  // (the removed one was destroyed). Lock held.
  bool removeAt(int i);

  RAZ_BaseLib::Mutex m_lock;
  raz::IRoute* m_routes[kMaxRoutes] = {};
  int m_validIds[kMaxRoutes] = {};
  int m_teamIds[kMaxRoutes] = {};
  unsigned int m_routeCount = 0;
  std::atomic<unsigned int> m_endX{0};
  std::atomic<unsigned int> m_endY{0};
  std::atomic<int> m_endValid{0};
  raz::IRoute* m_naviRoute = nullptr;
  raz::IRoute* m_selectedRoute = nullptr;
  std::atomic<unsigned int> m_newestUid{0};
  std::atomic<int> m_lastTeamId{0};
  std::atomic<int> m_activeTeamId{0};
  // The id is set and read without the store lock, from several threads.
  mutable std::mutex m_naviIdMutex;
  char m_naviId[kNaviIdSize] = {};
};

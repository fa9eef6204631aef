#pragma once

#include <array>
#include <atomic>

#include "vudo/baselib/mutex.hpp"
#include "vudo/core/route/i_route_manager.hpp"
#include "vudo/core/route/route.hpp"

namespace vudo {

class CRouteManager : public IRouteManager {
 public:
  static constexpr int kMaxRoutes = 16;
  // Clear's passes, and the pause between them while routes are referenced.
  static constexpr int kClearPasses = 4;
  static constexpr unsigned long kClearPauseMs = 50;

  CRouteManager() = default;
  ~CRouteManager() override;
  CRouteManager(const CRouteManager&) = delete;
  CRouteManager& operator=(const CRouteManager&) = delete;

  void Lock() override { m_mutex.lock(); }
  void Unlock() override { m_mutex.unlock(); }
  void Clear() override;
  int CreateRoute() override;
  int GetRouteNum() override;
  const int* GetAllRouteID(int& count) override;
  const int* GetAllRouteIDInSameTeam(IRoute* route, int& count) override;
  IRoute* GetRoute(int index) override;
  IRoute* GetRouteByUID(int id) override;
  int SelectRoute(int id) override;
  IRoute* GetSelectedRoute() override;
  int SetNaviRoute(int id) override;
  IRoute* GetNaviRoute() override;
  int GetNewestRouteUID() override { return m_newestId; }
  int GetFirstRouteIDInLastTeam() override;
  int GetLastTeamID() override { return m_lastTeam; }
  int CreateNewTeam() override;
  void SetActiveTeamID(int id) override { m_activeTeam = id; }
  int GetActiveTeamID() override { return m_activeTeam; }
  int RemoveRoute(int id) override;
  int RemoveRouteExceptTeam(int team) override;
  int RemoveRouteInSameTeam(int id) override;

  // Routes listed, valid or not (for tests and the decoder's room check).
  int ListedCount();
  // Slots a new reply may fill: routes already given back are compacted away
  // first, so a reply is never refused while the manager has room.
  int FreeSlots();

 private:
  void Compact();
  void RemoveAt(int index);
  int IndexOf(int id) const;
  CRoute* FirstValid() const;

  VUDO_BaseLib::Mutex m_mutex;
  std::array<CRoute*, kMaxRoutes> m_routes{};
  int m_count = 0;
  std::array<int, kMaxRoutes> m_idBuffer{};
  std::array<int, kMaxRoutes> m_teamIdBuffer{};
  CRoute* m_navi = nullptr;
  CRoute* m_selected = nullptr;
  std::atomic<int> m_newestId{0};
  std::atomic<int> m_lastTeam{0};
  std::atomic<int> m_activeTeam{0};
};

// The process's route manager: made on the first GetInstance, deleted by
// Release.
class CRouteMgrFactory {
 public:
  static IRouteManager* GetInstance();
  static void Release();
};

}  // namespace vudo

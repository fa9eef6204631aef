/*
 * Keeps up to 32 routes in a fixed array and hands them out by UID, as the selected route or as
 * the navigation route. Removal happens in two steps: a route is discarded first and deleted only
 * once IsFree() reports true, so a discarded route can keep its slot for a while. The store lock
 * guards the array, its count and the two special pointers, while the end coordinates are atomics
 * and the navigation ID has its own mutex. Some getters take a counted reference for the caller,
 * others return a bare pointer.
 */
#include "raz/core/route/route_manager.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/core/route/route.hpp"

using raz::IRoute;

CRouteManager::CRouteManager() = default;

CRouteManager::~CRouteManager() { Clear(); }

void CRouteManager::Lock() { m_lock.lock(); }

void CRouteManager::Unlock() { m_lock.unlock(); }

// Stable packing: with slots A, B, C and only B free, B is deleted, C moves to slot 1, slot 2
// becomes null and the count drops from 3 to 2. The selected and navigation pointers are not
// adjusted here, so they must not point at a route that is free.
void CRouteManager::compact() {
  unsigned int kept = 0;
  for (unsigned int i = 0; i < m_routeCount; ++i) {
    IRoute* route = m_routes[i];
    if (route->IsFree()) {
      delete route;
    } else {
      m_routes[kept++] = route;
    }
  }
  for (unsigned int i = kept; i < m_routeCount; ++i) m_routes[i] = nullptr;
  m_routeCount = kept;
}

int CRouteManager::findSlot(int uid) const {
  for (unsigned int i = 0; i < m_routeCount; ++i) {
    if (m_routes[i]->GetUniqueID() == uid) return int(i);
  }
  return -1;
}

bool CRouteManager::removeAt(int i) {
  IRoute* route = m_routes[i];
  if (route == m_naviRoute) m_naviRoute = nullptr;
  // The navigation pointer has to be cleared first: when the removed route holds both roles, the
  // selection then becomes null instead of pointing at a route about to be deleted.
  if (route == m_selectedRoute) m_selectedRoute = m_naviRoute;
  route->Discard();
  if (!route->IsFree()) return false;  // still referenced: a later compaction frees it
  delete route;
  for (unsigned int j = unsigned(i); j + 1 < m_routeCount; ++j) m_routes[j] = m_routes[j + 1];
  m_routes[--m_routeCount] = nullptr;
  return true;
}

void CRouteManager::Clear() {
  RAZ_BaseLib::Lock guard(&m_lock);
  m_selectedRoute = nullptr;
  m_naviRoute = nullptr;
  // At most four discard passes with three pauses of 50 ms between them, so a caller can block for
  // about 150 ms. Routes still referenced after the last pass keep their slots.
  for (int pass = 1; pass <= kClearPasses; ++pass) {
    for (unsigned int i = 0; i < m_routeCount; ++i) m_routes[i]->Discard();
    compact();
    if (m_routeCount == 0 || pass == kClearPasses) break;
    // Give holders of counted references a moment to release them.
    RAZ_BaseLib::GetClock().Sleep(std::chrono::milliseconds(kClearPauseMs));
  }
}

int CRouteManager::CreateRoute() {
  RAZ_BaseLib::Lock guard(&m_lock);
  // Frees slots before the limit check; discarded routes that are still referenced count towards
  // the 32.
  compact();
  if (m_routeCount >= unsigned(kMaxRoutes)) return -1;
  auto* route = new raz::CRoute;
  m_routes[m_routeCount++] = route;
  int uid = int(m_newestUid.fetch_add(1) + 1);
  route->SetUniqueID(uid);
  return uid;
}

unsigned int CRouteManager::GetRouteNum() {
  RAZ_BaseLib::Lock guard(&m_lock);
  unsigned int n = 0;
  for (unsigned int i = 0; i < m_routeCount; ++i) n += m_routes[i]->IsValid() ? 1 : 0;
  return n;
}

const int* CRouteManager::GetAllRouteID(int& count) {
  RAZ_BaseLib::Lock guard(&m_lock);
  int n = 0;
  for (unsigned int i = 0; i < m_routeCount; ++i) {
    if (m_routes[i]->IsValid()) m_validIds[n++] = m_routes[i]->GetUniqueID();
  }
  // The returned array belongs to the manager and is overwritten by the next call, so callers must
  // not free it.
  count = n;
  return n > 0 ? m_validIds : nullptr;
}

const int* CRouteManager::GetAllRouteIDInSameTeam(IRoute* route, int& count) {
  RAZ_BaseLib::Lock guard(&m_lock);
  count = 0;
  if (route == nullptr) return nullptr;
  int team = route->GetTeamID();
  int n = 0;
  for (unsigned int i = 0; i < m_routeCount; ++i) {
    if (m_routes[i]->IsValid() && m_routes[i]->GetTeamID() == team) m_teamIds[n++] = m_routes[i]->GetUniqueID();
  }
  count = n;
  return n > 0 ? m_teamIds : nullptr;
}

// Gives a bare pointer without a reference or a validity check, unlike GetRouteByUID, whose caller
// must release the reference it receives.
IRoute* CRouteManager::GetRoute(int uid) {
  RAZ_BaseLib::Lock guard(&m_lock);
  int i = findSlot(uid);
  return i < 0 ? nullptr : m_routes[i];
}

IRoute* CRouteManager::GetRouteByUID(int uid) {
  RAZ_BaseLib::Lock guard(&m_lock);
  int i = findSlot(uid);
  if (i < 0 || !m_routes[i]->IsValid()) return nullptr;
  m_routes[i]->IncreaseRefNum();
  return m_routes[i];
}

int CRouteManager::SelectRoute(int uid) {
  RAZ_BaseLib::Lock guard(&m_lock);
  if (m_routeCount == 0) return -1;
  int i = findSlot(uid);
  if (i >= 0) {
    m_selectedRoute = m_routes[i];
  } else {
    // An unknown UID selects the first valid route in slot order; the result is -1 only when there
    // is none.
    m_selectedRoute = nullptr;
    for (unsigned int j = 0; j < m_routeCount && m_selectedRoute == nullptr; ++j) {
      if (m_routes[j]->IsValid()) m_selectedRoute = m_routes[j];
    }
  }
  return m_selectedRoute ? int(m_selectedRoute->GetRouteStrategy()) : -1;
}

IRoute* CRouteManager::GetSelectedRoute() {
  RAZ_BaseLib::Lock guard(&m_lock);
  if (m_routeCount > 0 && m_selectedRoute == nullptr) {
    for (unsigned int j = 0; j < m_routeCount && m_selectedRoute == nullptr; ++j) {
      if (m_routes[j]->IsValid()) m_selectedRoute = m_routes[j];
    }
  }
  if (m_selectedRoute == nullptr) return nullptr;
  if (!m_selectedRoute->IsValid()) {
    // A selection that has become invalid is dropped and this call returns null; the next call
    // searches for a valid route again.
    m_selectedRoute = nullptr;
    return nullptr;
  }
  m_selectedRoute->IncreaseRefNum();
  return m_selectedRoute;
}

int CRouteManager::SetNaviRoute(int uid) {
  RAZ_BaseLib::Lock guard(&m_lock);
  int i = findSlot(uid);
  if (i < 0) {
    // An unknown UID clears the navigation route but leaves the selection as it was.
    m_naviRoute = nullptr;
    return 0;
  }
  m_naviRoute = m_routes[i];
  if (m_selectedRoute == nullptr) m_selectedRoute = m_naviRoute;
  return 1;
}

IRoute* CRouteManager::GetNaviRoute() {
  RAZ_BaseLib::Lock guard(&m_lock);
  if (m_naviRoute == nullptr || !m_naviRoute->IsValid()) {
    m_naviRoute = nullptr;
    return nullptr;
  }
  m_naviRoute->IncreaseRefNum();
  return m_naviRoute;
}

int CRouteManager::GetFirstRouteIDInLastTeam() {
  RAZ_BaseLib::Lock guard(&m_lock);
  int team = m_lastTeamId.load();
  for (unsigned int i = 0; i < m_routeCount; ++i) {
    if (m_routes[i]->GetTeamID() == team) return m_routes[i]->GetUniqueID();
  }
  // Without a route in the last team, the newest UID ever issued is returned, or 0 before the
  // first route.
  return int(m_newestUid.load());
}

int CRouteManager::CreateNewTeam() {
  RAZ_BaseLib::Lock guard(&m_lock);
  return m_lastTeamId.fetch_add(1) + 1;
}

int CRouteManager::SetEndPOIDisplayCoor(unsigned int x, unsigned int y) {
  // Zero in either coordinate means no end point, and both are then stored as 0.
  bool valid = x != 0 && y != 0;
  m_endX.store(valid ? x : 0);
  m_endY.store(valid ? y : 0);
  m_endValid.store(valid ? 1 : 0);
  return valid ? 1 : 0;
}

int CRouteManager::GetEndPOIDisplayCoor(unsigned int& x, unsigned int& y) {
  x = m_endX.load();
  y = m_endY.load();
  return m_endValid.load();
}

int CRouteManager::RemoveRoute(int uid) {
  RAZ_BaseLib::Lock guard(&m_lock);
  if (m_routeCount == 0) return 0;
  int i = findSlot(uid);
  if (i < 0) return 0;
  removeAt(i);
  return 1;
}

int CRouteManager::RemoveRouteExceptTeam(int team) {
  RAZ_BaseLib::Lock guard(&m_lock);
  if (m_routeCount == 0) return 0;
  int removed = 0;
  unsigned int i = 0;
  while (i < m_routeCount) {
    if (m_routes[i]->GetTeamID() != team) {
      ++removed;
      if (removeAt(int(i))) continue;  // slot i now holds the next route
    }
    ++i;
  }
  return removed > 0 ? 1 : 0;
}

int CRouteManager::RemoveRouteInSameTeam(int uid) {
  RAZ_BaseLib::Lock guard(&m_lock);
  if (m_routeCount == 0) return 0;
  int first = findSlot(uid);
  if (first < 0) return 0;
  // Read before removeAt, which may delete the route.
  int team = m_routes[first]->GetTeamID();
  removeAt(first);
  if (team < 0) return 0;
  unsigned int i = 0;
  while (i < m_routeCount) {
    // Advances unless the slot was refilled; a route that stays because it is referenced would
    // otherwise be visited forever.
    if (m_routes[i]->GetTeamID() == team && removeAt(int(i))) continue;
    ++i;
  }
  return 1;
}

void CRouteManager::SetNaviID(const char* id) {
  if (id == nullptr) return;
  size_t len = strnlen(id, kNaviIdSize);
  // A length of 64 means no terminator was found within the limit, so the ID is rejected and the
  // previous one stays.
  if (len >= size_t(kNaviIdSize)) return;
  std::lock_guard<std::mutex> guard(m_naviIdMutex);
  std::memcpy(m_naviId, id, len);
  m_naviId[len] = 0;
}

void CRouteManager::GetNaviID(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  std::memset(buffer, 0, size_t(size));
  std::lock_guard<std::mutex> guard(m_naviIdMutex);
  size_t len = strnlen(m_naviId, kNaviIdSize);
  // The zeroed buffer supplies the terminator, and longer IDs are cut: a size of 8 yields at most
  // 7 characters.
  std::memcpy(buffer, m_naviId, std::min(len, size_t(size) - 1));
}

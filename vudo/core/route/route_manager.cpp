/*
 * Keeps the list of routes, the selected and the navigated one, and decides when a route may be
 * deleted. Look-ups raise the count while they hold the manager lock and only for valid routes, so
 * a discarded route gains no new references through them and is deleted once its count is 0.
 * Deletion happens in RemoveAt for a route nobody holds, and in Compact for those given back
 * later. Both shift the list, so an index is good only while the lock is held.
 */
#include "vudo/core/route/route_manager.hpp"

#include <mutex>

#include "vudo/baselib/lock.hpp"
#include "vudo/baselib/tool_kit.hpp"

namespace vudo {

using Guard = VUDO_BaseLib::Lock;

CRouteManager::~CRouteManager() {
  Clear();
  // Whatever is still referenced now belongs to nobody who can give it back.
  for (int i = 0; i < m_count; ++i) delete m_routes[static_cast<size_t>(i)];
  m_count = 0;
}

int CRouteManager::ListedCount() {
  Guard lock(m_mutex);
  return m_count;
}

int CRouteManager::FreeSlots() {
  Guard lock(m_mutex);
  Compact();
  return kMaxRoutes - m_count;
}

// Closes the gaps in place: with B free, A, B, C becomes A, C, null and the count 2. The caller
// must hold the lock.
void CRouteManager::Compact() {
  int kept = 0;
  for (int i = 0; i < m_count; ++i) {
    CRoute* r = m_routes[static_cast<size_t>(i)];
    if (r->IsFree()) {
      // Both pointers are plain and own nothing, so they must be cleared before the route they
      // name is deleted.
      if (r == m_navi) m_navi = nullptr;
      if (r == m_selected) m_selected = nullptr;
      delete r;
    } else {
      m_routes[static_cast<size_t>(kept++)] = r;
    }
  }
  // GetRoute checks its index against the array size and not the count, so unused slots have to be
  // null.
  for (int i = kept; i < m_count; ++i) m_routes[static_cast<size_t>(i)] = nullptr;
  m_count = kept;
}

// The first id given is 1. The new route is listed at once but stays out of the valid-only queries
// until SetIsRouteOK.
int CRouteManager::CreateRoute() {
  Guard lock(m_mutex);
  Compact();
  if (m_count >= kMaxRoutes) return -1;
  CRoute* r = new CRoute();
  r->SetUniqueID(++m_newestId);
  m_routes[static_cast<size_t>(m_count)] = r;
  return m_count++;
}

// Counts valid routes only, so it is no upper bound for the indexes of GetRoute, which also cover
// routes being built or discarded.
int CRouteManager::GetRouteNum() {
  Guard lock(m_mutex);
  int n = 0;
  for (int i = 0; i < m_count; ++i) n += m_routes[static_cast<size_t>(i)]->IsValid() ? 1 : 0;
  return n;
}

const int* CRouteManager::GetAllRouteID(int& count) {
  Guard lock(m_mutex);
  count = 0;
  for (int i = 0; i < m_count; ++i) {
    CRoute* r = m_routes[static_cast<size_t>(i)];
    if (r->IsValid()) m_idBuffer[static_cast<size_t>(count++)] = r->GetUniqueID();
  }
  return count > 0 ? m_idBuffer.data() : nullptr;
}

// Uses a buffer apart from GetAllRouteID's, so the two results do not overwrite each other.
const int* CRouteManager::GetAllRouteIDInSameTeam(IRoute* route, int& count) {
  Guard lock(m_mutex);
  count = 0;
  if (route == nullptr) return nullptr;
  const int team = route->GetTeamID();
  for (int i = 0; i < m_count; ++i) {
    CRoute* r = m_routes[static_cast<size_t>(i)];
    if (r->IsValid() && r->GetTeamID() == team) m_teamIdBuffer[static_cast<size_t>(count++)] = r->GetUniqueID();
  }
  return count > 0 ? m_teamIdBuffer.data() : nullptr;
}

IRoute* CRouteManager::GetRoute(int index) {
  if (index < 0 || index >= kMaxRoutes) return nullptr;
  return m_routes[static_cast<size_t>(index)];
}

// Also finds routes that are discarded or not yet valid; callers that hand a route out must check
// IsValid themselves.
int CRouteManager::IndexOf(int id) const {
  for (int i = 0; i < m_count; ++i) {
    if (m_routes[static_cast<size_t>(i)]->GetUniqueID() == id) return i;
  }
  return -1;
}

CRoute* CRouteManager::FirstValid() const {
  for (int i = 0; i < m_count; ++i) {
    if (m_routes[static_cast<size_t>(i)]->IsValid()) return m_routes[static_cast<size_t>(i)];
  }
  return nullptr;
}

IRoute* CRouteManager::GetRouteByUID(int id) {
  Guard lock(m_mutex);
  const int i = IndexOf(id);
  if (i < 0) return nullptr;
  CRoute* r = m_routes[static_cast<size_t>(i)];
  if (!r->IsValid()) return nullptr;
  // Raised before the lock is released, as otherwise the route could be removed and deleted before
  // the caller holds it.
  r->IncreaseRefNum();
  return r;
}

// An unknown id falls back to the first valid route in the list.
int CRouteManager::SelectRoute(int id) {
  Guard lock(m_mutex);
  const int i = IndexOf(id);
  if (i >= 0) {
    m_selected = m_routes[static_cast<size_t>(i)];
  } else if (m_count > 0) {
    m_selected = FirstValid();
  }
  return m_selected != nullptr ? m_selected->GetRouteStrategy() : -1;
}

IRoute* CRouteManager::GetSelectedRoute() {
  Guard lock(m_mutex);
  if (m_count > 0 && m_selected == nullptr) m_selected = FirstValid();
  if (m_selected == nullptr) return nullptr;
  // A selection that is no longer valid is dropped and this call answers null; the next call picks
  // the first valid route.
  if (!m_selected->IsValid()) {
    m_selected = nullptr;
    return nullptr;
  }
  m_selected->IncreaseRefNum();
  return m_selected;
}

// An unknown id ends navigation by clearing the pointer. A known one also becomes the selection
// when there is none.
int CRouteManager::SetNaviRoute(int id) {
  Guard lock(m_mutex);
  const int i = IndexOf(id);
  if (i < 0) {
    m_navi = nullptr;
    return 0;
  }
  m_navi = m_routes[static_cast<size_t>(i)];
  if (m_selected == nullptr) m_selected = m_navi;
  return 1;
}

IRoute* CRouteManager::GetNaviRoute() {
  Guard lock(m_mutex);
  if (m_navi == nullptr) return nullptr;
  if (!m_navi->IsValid()) {
    m_navi = nullptr;
    return nullptr;
  }
  m_navi->IncreaseRefNum();
  return m_navi;
}

// Falls back to the newest id given when no listed route belongs to the last team.
int CRouteManager::GetFirstRouteIDInLastTeam() {
  Guard lock(m_mutex);
  for (int i = 0; i < m_count; ++i) {
    CRoute* r = m_routes[static_cast<size_t>(i)];
    if (r->GetTeamID() == m_lastTeam) return r->GetUniqueID();
  }
  return m_newestId;
}

int CRouteManager::CreateNewTeam() {
  Guard lock(m_mutex);
  return ++m_lastTeam;
}

void CRouteManager::RemoveAt(int index) {
  CRoute* r = m_routes[static_cast<size_t>(index)];
  // The navigated route is cleared first, so the selection can fall back to it without ever
  // landing on the route being removed.
  if (r == m_navi) m_navi = nullptr;
  if (r == m_selected) m_selected = m_navi;
  r->Discard();
  // A route still referenced keeps its slot, so the list shrinks only when the route is deleted
  // here.
  if (!r->IsFree()) return;
  delete r;
  for (int i = index; i + 1 < m_count; ++i) m_routes[static_cast<size_t>(i)] = m_routes[static_cast<size_t>(i + 1)];
  m_routes[static_cast<size_t>(--m_count)] = nullptr;
}

int CRouteManager::RemoveRoute(int id) {
  Guard lock(m_mutex);
  const int i = IndexOf(id);
  if (i < 0) return 0;
  RemoveAt(i);
  return 1;
}

int CRouteManager::RemoveRouteExceptTeam(int team) {
  Guard lock(m_mutex);
  int removed = 0;
  // Runs from the end because RemoveAt may shift the later routes down; going up, the one moved
  // into slot i would be skipped.
  for (int i = m_count - 1; i >= 0; --i) {
    CRoute* r = m_routes[static_cast<size_t>(i)];
    if (r->GetTeamID() == team) continue;
    // A route discarded before and still referenced was removed already.
    if (!r->IsDiscarded()) removed = 1;
    RemoveAt(i);
  }
  return removed;
}

int CRouteManager::RemoveRouteInSameTeam(int id) {
  Guard lock(m_mutex);
  const int i = IndexOf(id);
  if (i < 0) return 0;
  // Read before RemoveAt, which may delete the route.
  const int team = m_routes[static_cast<size_t>(i)]->GetTeamID();
  RemoveAt(i);
  if (team < 0) return 0;
  for (int k = m_count - 1; k >= 0; --k) {
    if (m_routes[static_cast<size_t>(k)]->GetTeamID() == team) RemoveAt(k);
  }
  return 1;
}

void CRouteManager::Clear() {
  Guard lock(m_mutex);
  m_navi = nullptr;
  m_selected = nullptr;
  // Four passes with three pauses give holders up to about 150 ms to let go. DecreaseRefNum needs
  // only the route's own mutex, so it gets through while the manager lock stays held; other
  // manager calls wait.
  for (int pass = 0; pass < kClearPasses; ++pass) {
    for (int i = 0; i < m_count; ++i) m_routes[static_cast<size_t>(i)]->Discard();
    Compact();
    if (m_count == 0 || pass + 1 == kClearPasses) break;
    VUDO_BaseLib::ToolKit::OS_Sleep(kClearPauseMs);
  }
}

namespace {
std::mutex g_factoryMutex;
CRouteManager* g_manager = nullptr;
}  // namespace

IRouteManager* CRouteMgrFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  if (g_manager == nullptr) g_manager = new CRouteManager();
  return g_manager;
}

// Pointers from GetInstance are dead after this, and the next GetInstance makes a new manager
// whose ids start again at 1.
void CRouteMgrFactory::Release() {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  delete g_manager;
  g_manager = nullptr;
}

}  // namespace vudo

/*
 * Maps connection ids back to the request id and module that sent them, using a fixed array
 * searched from the front. Lookups return a copy of the routing data, so the caller can act on it
 * after the lock is released. Allocate has to come before Add, and the id counter carries on
 * through Free and a later Allocate.
 */
#include "raz/core/facade/connection_list.hpp"

namespace raz {

const char* ToString(ConnectModle model) {
  switch (model) {
    case kModelNone: return "None";
    case kModelRoutePlanning: return "RoutePlanning";
    case kModelTrafficUpdate: return "TrafficUpdate";
    case kModelTrafficRadio1: return "TrafficRadio1";
    case kModelTrafficRadio2: return "TrafficRadio2";
    case kModelTrafficRadio3: return "TrafficRadio3";
    case kModelCross: return "Cross";
    case kModelVectorCross: return "VectorCross";
    case kModelETAReport: return "ETAReport";
    case kModelVehiclePosition: return "VehiclePosition";
    case kModelOffRouteReport: return "OffRouteReport";
  }
  // Reached by integers that match no enumerator. Leaving out a default label lets compilers warn
  // about an enumerator without a case.
  return "Unknown";
}

const char* ToString(NetRequestState state) {
  switch (state) {
    case kNetFinished: return "Finished";
    case kNetFailed: return "Failed";
    case kNetTimedOut: return "TimedOut";
    case kNetCancelled: return "Cancelled";
  }
  return "Unknown";
}

// Calling this again discards the entries held so far.
void ConnectionList::Allocate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries = std::make_unique<ConnectionEntry[]>(kCapacity);
  m_count = 0;
}

void ConnectionList::Free() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.reset();
  m_count = 0;
}

bool ConnectionList::Allocated() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries != nullptr;
}

// The caller must hold m_mutex. Without an array m_count is 0, so the loop never touches the null
// pointer.
int ConnectionList::FindLocked(int32_t connectionId) const {
  for (int i = 0; i < m_count; ++i) {
    if (m_entries[i].connectionId == connectionId) return i;
  }
  return -1;
}

std::optional<int32_t> ConnectionList::Add(int32_t model, int32_t requestId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Tested before the counter moves, so a refused Add uses up no id.
  if (!m_entries || m_count >= kCapacity) return std::nullopt;
  m_lastId = NextConnectionId(m_lastId);
  m_entries[m_count++] = ConnectionEntry{m_lastId, requestId, model, 1};
  return m_lastId;
}

std::optional<ConnectionList::Route> ConnectionList::MarkReceived(int32_t connectionId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_entries) return std::nullopt;
  const int i = FindLocked(connectionId);
  if (i < 0) return std::nullopt;
  m_entries[i].state = 2;
  return Route{m_entries[i].requestId, m_entries[i].model};
}

std::optional<ConnectionList::Route> ConnectionList::Finish(int32_t connectionId, int32_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_entries) return std::nullopt;
  const int i = FindLocked(connectionId);
  if (i < 0) return std::nullopt;
  // Copied before the removal below overwrites the slot.
  const Route route{m_entries[i].requestId, m_entries[i].model};
  if (state >= kNetFinished && state <= kNetCancelled) {
    // Removing index 1 of 4 moves entries 2 and 3 down to 1 and 2, then clears slot 3. A second
    // Finish for the same id finds nothing, unless that id has been given out again.
    for (int j = i + 1; j < m_count; ++j) m_entries[j - 1] = m_entries[j];
    --m_count;
    m_entries[m_count] = ConnectionEntry{};
  }
  return route;
}

int ConnectionList::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

void ConnectionList::SetLastConnectionId(int32_t last) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastId = last;
}

}  // namespace raz

#pragma once
// The facade's list of host-performed requests: which module sent each
// connection the host is working on, so that its reply and final state reach
// that module again.
//
// Life of one entry: Add (state 1 sent) -> MarkReceived (state 2, reply data
// came) -> Finish with a final state 1..4 (removed). Used entries are always
// the first Count() ones, in sending order.
//
// Threads: modules add from their own threads, the host finishes from its
// networking threads. Every operation takes the list's own mutex and holds it
// only for the list itself, never across a call into a module or the host.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "raz/core/request_states.hpp"

namespace raz {

// Request model of a host-performed request (`ConnectModle`).
enum ConnectModle : int {
  kModelNone = 0,
  kModelRoutePlanning = 1,
  kModelTrafficUpdate = 2,
  kModelTrafficRadio1 = 3,
  kModelTrafficRadio2 = 4,
  kModelTrafficRadio3 = 5,
  kModelCross = 6,
  kModelVectorCross = 7,  // handed to the host as 6
  kModelETAReport = 8,
  kModelVehiclePosition = 9,
  kModelOffRouteReport = 101,
};

const char* ToString(ConnectModle model);
const char* ToString(NetRequestState state);

struct ConnectionEntry {
  int32_t connectionId = 0;
  int32_t requestId = 0;
  int32_t model = 0;
  int32_t state = 0;  // 1 sent, 2 reply data received, 0 finished
};

class ConnectionList {
 public:
  static constexpr int kCapacity = 512;
  // Ids count up from 1 and wrap to 0 after this one.
  static constexpr int32_t kLastId = 0x0FFFFFFF;

  struct Route {
    int32_t requestId;
    int32_t model;
  };

  static int32_t NextConnectionId(int32_t last) { return last >= kLastId ? 0 : last + 1; }

  // Allocates the zeroed entries; Add refuses until then and after Free.
  void Allocate();
  void Free();
  bool Allocated() const;

  // The new connection id, or nothing when the list is full or not allocated.
  std::optional<int32_t> Add(int32_t model, int32_t requestId);
  // Found: the entry's state becomes 2 and its module is returned.
  std::optional<Route> MarkReceived(int32_t connectionId);
  // Found: a final state (1..4) removes the entry, keeping the others in
  // order; any other state leaves it. The module is returned either way.
  std::optional<Route> Finish(int32_t connectionId, int32_t state);

  int Count() const;
  // Test seam: the id the next Add counts up from.
  void SetLastConnectionId(int32_t last);

 private:
  int FindLocked(int32_t connectionId) const;

  mutable std::mutex m_mutex;
  std::unique_ptr<ConnectionEntry[]> m_entries;
  int m_count = 0;
  int32_t m_lastId = 0;
};

}  // namespace raz

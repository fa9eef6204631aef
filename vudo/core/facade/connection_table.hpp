#pragma once
// The walking facade's table of host-performed requests: for each connection
// the host is working on, the request kind and module it came from, so its
// reply and final state reach that module again.
//
// Life of an entry: Add (1 waiting) -> MarkReceived (2 reply received) ->
// Finish with a final state 1..4 (freed; the live entries move down in their
// order). Ids count 1, 2, ... 0x0FFFFFFF, then 0 and on.
//
// Threads: requests are added on the caller's thread, replies and final
// states arrive on the host's worker threads; the table's own lock guards
// it and is never held while the host or a module is called.

#include <cstdint>
#include <optional>
#include <vector>

#include "vudo/baselib/mutex.hpp"

namespace vudo {

class CConnectionTable {
 public:
  static constexpr int kCapacity = 512;
  static constexpr int32_t kLastId = 0x0FFFFFFF;

  struct Entry {
    int32_t connectionId = 0;
    int32_t requestKind = 0;
    int32_t module = 0;
    int32_t state = 0;  // 0 free, 1 waiting, 2 reply received
  };

  static int32_t NextId(int32_t last) { return last >= kLastId ? 0 : last + 1; }

  void Allocate();
  void Free();
  bool Allocated();

  // The new connection id, or nothing when 512 are in use (or no table).
  std::optional<int32_t> Add(int32_t requestKind, int32_t module);
  // The first entry with the id: its state becomes 2.
  std::optional<Entry> MarkReceived(int32_t connectionId);
  // The first entry with the id, as it was; a final state (1-4) frees it.
  std::optional<Entry> Finish(int32_t connectionId, int32_t state);

  int Count();
  std::vector<Entry> Live();

 private:
  VUDO_BaseLib::Mutex m_mutex;
  std::vector<Entry> m_entries;  // the live ones, in the order of their requests
  bool m_allocated = false;
  int32_t m_lastId = 0;
};

}  // namespace vudo

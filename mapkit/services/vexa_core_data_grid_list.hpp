#pragma once
// The registry of grids in flight, one per process and shared by every data
// provider: a grid entered here is not asked for again until its batch is
// over. Keys are "<kind>-<name>-<index>". Any thread; test-and-enter is
// atomic.
//
// Ownership: one process-wide registry (a reference); grid names are copied in.

#include <cstddef>
#include <mutex>
#include <set>
#include <string>

class VexaCoreDataGridList {
 public:
  static VexaCoreDataGridList& sharedGridlist();

  // True when the grid was already in flight; otherwise enters it.
  bool isGridProcessingWithTileName(const std::string& name, int kind, long index);
  // An empty name removes nothing.
  void removeTileWithTileName(const std::string& name, int kind, long index);
  std::size_t count() const;

 private:
  VexaCoreDataGridList() = default;
  mutable std::mutex m_mutex;
  std::set<std::string> m_keys;
};

/*
 * Keeps a locked set of text keys, one for each grid being loaded; whoever enters a grid must
 * remove it when its load ends, or it stays refused.
 */
#include "mapkit/services/vexa_core_data_grid_list.hpp"

namespace {
std::string Key(const std::string& name, int kind, long index) {
  return std::to_string(kind) + "-" + name + "-" + std::to_string(index);
}
}  // namespace

VexaCoreDataGridList& VexaCoreDataGridList::sharedGridlist() {
  static VexaCoreDataGridList* instance = new VexaCoreDataGridList();
  return *instance;
}

bool VexaCoreDataGridList::isGridProcessingWithTileName(const std::string& name, int kind, long index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // One insert both tests and enters: its flag is false for a key already present, hence the
  // negation.
  return !m_keys.insert(Key(name, kind, index)).second;
}

void VexaCoreDataGridList::removeTileWithTileName(const std::string& name, int kind, long index) {
  if (name.empty()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_keys.erase(Key(name, kind, index));
}

std::size_t VexaCoreDataGridList::count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_keys.size();
}

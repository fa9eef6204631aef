/*
 * Matches host replies to the requests behind them by the id that `Add` hands out; lookups work
 * under the table's lock and return copies, so a caller holds nothing that points into the vector.
 */
#include "vudo/core/facade/connection_table.hpp"

#include "vudo/baselib/lock.hpp"

namespace vudo {

using Guard = VUDO_BaseLib::Lock;

void CConnectionTable::Allocate() {
  Guard lock(m_mutex);
  m_entries.clear();
  m_entries.reserve(kCapacity);
  m_allocated = true;
}

void CConnectionTable::Free() {
  Guard lock(m_mutex);
  m_entries.clear();
  // m_lastId is kept, so ids count on after the next `Allocate` instead of starting again at 1,
  // where a late reply could hit a new entry.
  m_allocated = false;
}

bool CConnectionTable::Allocated() {
  Guard lock(m_mutex);
  return m_allocated;
}

std::optional<int32_t> CConnectionTable::Add(int32_t requestKind, int32_t module) {
  Guard lock(m_mutex);
  if (!m_allocated || static_cast<int>(m_entries.size()) >= kCapacity) return std::nullopt;
  m_lastId = NextId(m_lastId);
  m_entries.push_back(Entry{m_lastId, requestKind, module, 1});
  return m_lastId;
}

std::optional<CConnectionTable::Entry> CConnectionTable::MarkReceived(int32_t connectionId) {
  Guard lock(m_mutex);
  for (Entry& e : m_entries) {
    if (e.connectionId != connectionId) continue;
    const Entry before = e;
    e.state = 2;
    // The copy shows state 1 on the first reply and 2 on a repeated one, so the caller can tell
    // them apart.
    return before;
  }
  return std::nullopt;
}

std::optional<CConnectionTable::Entry> CConnectionTable::Finish(int32_t connectionId, int32_t state) {
  Guard lock(m_mutex);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->connectionId != connectionId) continue;
    const Entry found = *it;
    // Any other state returns the entry but leaves it live. `found` has to be a copy, as erase
    // invalidates the iterator.
    if (state >= 1 && state <= 4) m_entries.erase(it);
    return found;
  }
  return std::nullopt;
}

int CConnectionTable::Count() {
  Guard lock(m_mutex);
  return static_cast<int>(m_entries.size());
}

std::vector<CConnectionTable::Entry> CConnectionTable::Live() {
  Guard lock(m_mutex);
  return m_entries;
}

}  // namespace vudo

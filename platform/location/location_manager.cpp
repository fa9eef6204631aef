#include "platform/location/location_manager.hpp"

#include <algorithm>

namespace platform::location {

location_source::~location_source() = default;

location_source& location_source::shared() {
  static location_source source;
  return source;
}

void location_source::add(location_manager* manager) { m_managers.push_back(manager); }

void location_source::remove(location_manager* manager) {
  m_managers.erase(std::remove(m_managers.begin(), m_managers.end(), manager), m_managers.end());
}

// A delegate may make or release managers while it is called, so the list is
// copied first and each manager is looked up again before its call.
template <class Call>
void location_source::each(Call call) {
  const std::vector<location_manager*> managers = m_managers;
  for (location_manager* manager : managers) {
    if (std::find(m_managers.begin(), m_managers.end(), manager) == m_managers.end()) continue;
    call(*manager);
  }
}

void location_source::set_authorization_status(int status) {
  m_status = status;
  each([status](location_manager& m) {
    if (m.m_delegate != nullptr) m.m_delegate->did_change_authorization(m, status);
  });
}

void location_source::deliver(const fix& location) {
  each([&location](location_manager& m) {
    if (m.m_location && m.m_delegate != nullptr) m.m_delegate->did_update_location(m, location);
  });
}

void location_source::deliver(const heading& value) {
  each([&value](location_manager& m) {
    if (m.m_heading && m.m_delegate != nullptr) m.m_delegate->did_update_heading(m, value);
  });
}

void location_source::fail(int code) {
  each([code](location_manager& m) {
    if ((m.m_location || m.m_heading) && m.m_delegate != nullptr) m.m_delegate->did_fail(m, code);
  });
}

location_manager::location_manager(location_source& source) : m_source(source) { m_source.add(this); }

location_manager::~location_manager() { m_source.remove(this); }

bool location_manager::set_allows_background_location_updates(bool allows) {
  if (allows && !m_source.background_updates_declared()) return false;
  m_background = allows;
  return true;
}

}  // namespace platform::location

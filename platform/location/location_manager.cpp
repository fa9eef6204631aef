#include "platform/location/location_manager.hpp"

#include <algorithm>
#include <cmath>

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

namespace {

// Great-circle metres between two positions (mean earth radius).
double metres_between(const coordinate& a, const coordinate& b) {
  constexpr double kRadius = 6371008.8;
  constexpr double kRad = 3.14159265358979323846 / 180;
  const double dlat = (b.latitude - a.latitude) * kRad, dlon = (b.longitude - a.longitude) * kRad;
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kRadius * std::asin(std::sqrt(std::min(1.0, h)));
}

}  // namespace

void location_source::deliver(const fix& location) {
  each([&location](location_manager& m) {
    if (!m.m_location) return;
    // Closer to the last fix than the distance filter: not delivered. A
    // comparison that is not a number (bad positions) lets the fix through
    // for the delegate to judge.
    if (m.m_has_previous && m.m_distance_filter >= 0 &&
        metres_between(m.m_previous.position, location.position) < m.m_distance_filter)
      return;
    const bool had = m.m_has_previous;
    const fix previous = m.m_previous;
    m.m_previous = location;
    m.m_has_previous = true;
    if (m.m_delegate != nullptr) m.m_delegate->did_update_to_location(m, location, had ? &previous : nullptr);
  });
}

void location_source::deliver(const heading& value) {
  each([&value](location_manager& m) {
    if (!m.m_heading) return;
    const double h = value.true_heading >= 0 ? value.true_heading : value.magnetic_heading;
    if (m.m_has_heading && m.m_heading_filter >= 0 && std::isfinite(h)) {
      double turn = std::fabs(std::fmod(h - m.m_last_heading, 360.0));
      turn = std::min(turn, 360 - turn);
      if (turn < m.m_heading_filter) return;
    }
    if (std::isfinite(h)) {
      m.m_last_heading = h;
      m.m_has_heading = true;
    }
    if (m.m_delegate != nullptr) m.m_delegate->did_update_heading(m, value);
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

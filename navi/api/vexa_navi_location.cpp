/*
 * Formats dates in UTC and keeps the time stamps of the reported position and of the latest fix.
 * Both stamps start at construction; VexaNaviLocation::setTimestamp and
 * VexaNaviGPSInfo::setLocation then accept only a strictly later one.
 */
#include "navi/api/vexa_navi_location.hpp"

#include <ctime>

#include "navi/api/vexa_navi_text.hpp"

namespace navi {

std::string FormatDate(Date date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm parts{};
  // Fills the local struct, not a shared one, and gives UTC, which the literal +0000 below relies
  // on.
  gmtime_r(&t, &parts);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return std::string(buffer, n);
}

}  // namespace navi

VexaNaviLocation::VexaNaviLocation() : m_timestamp(std::chrono::system_clock::now()) {}

void VexaNaviLocation::setTimestamp(std::optional<navi::Date> date) {
  if (date && *date > m_timestamp) m_timestamp = *date;
}

std::string VexaNaviLocation::description() const {
  const VexaNaviPoint p = m_coordinate.value_or(VexaNaviPoint());
  // The prefix is the car location's, as hosts' log filters expect.
  return "VexaNaviCarLocation:{longitude:" + navi::FormatDouble(p.longitude()) +
         "; latitude:" + navi::FormatDouble(p.latitude()) + "; accuracy:" + navi::FormatDouble(m_accuracy) +
         "; heading:" + navi::FormatInteger(m_heading) + "; speed:" + navi::FormatInteger(m_speed) +
         "; timestamp:" + navi::FormatDate(m_timestamp) + "; isMatichNaviPath:" + (m_isMatchNaviPath ? "1" : "0") +
         ";}";
}

VexaNaviGPSInfo::VexaNaviGPSInfo() : VexaNaviGPSInfo(std::chrono::system_clock::now()) {}

VexaNaviGPSInfo::VexaNaviGPSInfo(navi::Date made) : m_timestamp(made) {}

bool VexaNaviGPSInfo::updateTimestamp(navi::Date date) {
  if (date <= m_timestamp) return false;
  m_timestamp = date;
  return true;
}

// The check also moves the stamp. With a holder made at second 100, a fix of 99 is dropped, one of
// 101 is stored, and a second one of 101 is dropped.
void VexaNaviGPSInfo::setLocation(std::optional<platform::location::fix> location) {
  // A missing fix has no stamp to compare, so it changes nothing either.
  if (!location || !updateTimestamp(location->timestamp)) return;
  m_location = std::move(location);
}

/*
 * Keeps what the callbacks deliver in vectors and counters behind one mutex. Callbacks append or
 * increment, and the getters take the same lock and return by value. A test therefore holds a
 * snapshot that later callbacks do not change.
 */
#include "tests/support/raz/position/recording_vp_frame.hpp"

namespace raz_test {

void RecordingVPFrame::VehiclePositionChange(VPLocation location) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_locations.push_back({Change, location});
}

// Goes into the same list as VehiclePositionChange, so the order across both kinds is kept.
void RecordingVPFrame::InvalidGPSUpdate(VPLocation location) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_locations.push_back({Invalid, location});
}

void RecordingVPFrame::GPSException() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_exceptions;
}

void RecordingVPFrame::Reroute() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_reroutes;
}

void RecordingVPFrame::SetProbeInfo(tag_ProbeInformation& probe) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stores a copy, so the caller may reuse its probe after the call.
  m_probes.push_back(probe);
}

void RecordingVPFrame::AppendLogInfo(const char* data, int length, int, int, int, int) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A length of zero or below adds an empty entry, so the call still shows in the log. Otherwise
  // exactly `length` bytes are taken, zeros included.
  m_logs.emplace_back(data, data + (length > 0 ? length : 0));
}

std::vector<RecordingVPFrame::Location> RecordingVPFrame::Locations() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_locations;
}

// Spares a polling test the copy of the whole list.
size_t RecordingVPFrame::LocationCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_locations.size();
}

std::vector<tag_ProbeInformation> RecordingVPFrame::Probes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_probes;
}

std::vector<std::string> RecordingVPFrame::Logs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_logs;
}

int RecordingVPFrame::Reroutes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reroutes;
}

int RecordingVPFrame::Exceptions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_exceptions;
}

}  // namespace raz_test

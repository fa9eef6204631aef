/*
 * Records what the engine tells its host and lets a test thread wait for it. Engine callbacks
 * append to separate lists under one mutex, event texts going through Note, and the readers return
 * copies taken under the same mutex. The waits sleep on one condition variable, which new events
 * and states signal; new requests and route destructions do not, so a test learns of those by
 * reading.
 */
#include "tests/support/vudo/test_host.hpp"

#include <algorithm>
#include <cstdio>

#include "vudo/baselib/gb_code.hpp"

namespace vudo_test {

int VudoTestHost::RequestHTTP(int module, int connectionId, int type, const char* path, const char* header,
                              const uint8_t* body, int bodyLength) {
  HostRequest r;
  r.module = module;
  r.connectionId = connectionId;
  r.type = type;
  r.path = path != nullptr ? path : "";
  r.hasHeader = header != nullptr;
  if (body != nullptr && bodyLength > 0) r.body.assign(reinterpret_cast<const char*>(body), size_t(bodyLength));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(r);
  }
  // Runs with the mutex released, so the handler may call requests() or cause a
  // SetRouteRequestState without deadlocking on the non-recursive mutex. The request is already
  // listed by then.
  if (onRequest) onRequest(r);
  return 1;
}

void VudoTestHost::Note(const std::string& event) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
  }
  m_changed.notify_all();
}

std::vector<std::string> VudoTestHost::events() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

void VudoTestHost::PlayNaviSound(int type, const char16_t* text, int length) {
  // A UTF-16 unit needs at most three bytes in UTF-8, so four per unit is enough.
  std::string utf8(size_t(std::max(length, 0)) * 4, '\0');
  int count = int(utf8.size());
  if (text != nullptr && length > 0) {
    VUDO_BaseLib::mcGBCodeT<VUDO_BaseLib::mcCode>::UnicodeToUTF8(
        utf8.data(), count, reinterpret_cast<const unsigned short*>(text), length);
    utf8.resize(size_t(count));
  } else {
    utf8.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sounds.push_back(utf8);
  }
  // Note locks the mutex itself, so it must follow the block above. With the text stored first, a
  // test woken by this event already finds it in sounds().
  Note("sound " + std::to_string(type) + " " + std::to_string(length));
}

std::vector<std::string> VudoTestHost::sounds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sounds;
}

void VudoTestHost::CarLocationChange(vudo::tag_WCarLocation l) {
  char text[96];
  std::snprintf(text, sizeof text, "location %d %.6f %d", l.matchState, l.lon, l.direction);
  Note(text);
}

void VudoTestHost::CarProjectionChange(vudo::tag_WCarLocation l) {
  char text[96];
  std::snprintf(text, sizeof text, "projection %d %.6f", l.matchState, l.lon);
  Note(text);
}

void VudoTestHost::RouteDestroy() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_routeDestroyed;
}

void VudoTestHost::SetRouteRequestState(int state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_states.push_back(state);
  m_changed.notify_all();
}

std::vector<HostRequest> VudoTestHost::requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::vector<int> VudoTestHost::states() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_states;
}

int VudoTestHost::routeDestroyed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_routeDestroyed;
}

bool VudoTestHost::wait_for_states(size_t count, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound, [&] { return m_states.size() >= count; });
}

bool VudoTestHost::wait_for_event(const std::string& prefix, std::chrono::milliseconds bound) {
  return wait_for_count(prefix, 1, bound);
}

// Counts over the whole recording, not from the call onwards, so waiting for a second arrival
// means asking for 2. The prefix is plain text: "arrive 1" also matches "arrive 10". Returns false
// when the bound runs out first.
bool VudoTestHost::wait_for_count(const std::string& prefix, size_t count, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound, [&] {
    return size_t(std::count_if(m_events.begin(), m_events.end(),
                                [&](const std::string& e) { return e.rfind(prefix, 0) == 0; })) >= count;
  });
}

}  // namespace vudo_test

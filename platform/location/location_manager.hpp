#pragma once
// Location services as a host program sees them. A `location_source` is the
// device: whether location services are on, what the user allowed, whether
// the program may keep receiving fixes in the background, and the fixes and
// headings themselves, which the host (a GPS reader, a track replay) hands in.
// A `location_manager` listens to one source: while its updates are started,
// every fix and heading the source is given reaches the manager's delegate.
//
// Threads: everything on the host's main thread (fixes are handed in and
// reach delegates there); nothing is locked.
//
// Ownership: the device is a process-wide reference; a manager's source and delegate are not owned (host-cleared).

#include <vector>

#include "platform/location/location.hpp"

namespace platform::location {

// What the user allowed (the numbers a delegate receives).
enum authorization_status : int {
  kAuthorizationNotDetermined = 0,
  kAuthorizationRestricted = 1,
  kAuthorizationDenied = 2,
  kAuthorizationAlways = 3,
  kAuthorizationWhenInUse = 4,
};

// Error codes of a failed location manager.
inline constexpr int kLocationErrorUnknown = 0;
inline constexpr int kLocationErrorDenied = 1;

class location_manager;

class location_manager_delegate {
 public:
  virtual ~location_manager_delegate() = default;
  virtual void did_update_location(location_manager&, const fix& /*location*/) {}
  // The fix with the one this manager delivered before it (none for the
  // first); the default passes the new fix to did_update_location.
  virtual void did_update_to_location(location_manager& m, const fix& location, const fix* /*previous*/) {
    did_update_location(m, location);
  }
  virtual void did_update_heading(location_manager&, const heading&) {}
  virtual void did_fail(location_manager&, int /*code*/) {}
  virtual void did_change_authorization(location_manager&, int /*status*/) {}
};

class location_source {
 public:
  location_source() = default;
  ~location_source();
  location_source(const location_source&) = delete;
  location_source& operator=(const location_source&) = delete;

  // The process's device.
  static location_source& shared();

  bool services_enabled() const { return m_enabled; }
  void set_services_enabled(bool enabled) { m_enabled = enabled; }
  int authorization_status() const { return m_status; }
  // Every manager's delegate hears the change.
  void set_authorization_status(int status);
  // Whether the program declared location updates in the background.
  bool background_updates_declared() const { return m_background; }
  void set_background_updates_declared(bool declared) { m_background = declared; }
  // Whether the device has a compass (true by default).
  bool heading_available() const { return m_heading_available; }
  void set_heading_available(bool a) { m_heading_available = a; }
  // How often a manager asked the user for permission.
  int authorization_requests() const { return m_requests; }

  // A new fix or heading: to every manager whose updates are started.
  void deliver(const fix& location);
  void deliver(const heading& value);
  // The location service failed: every manager whose updates are started
  // hears `code`.
  void fail(int code);

 private:
  friend class location_manager;
  void add(location_manager* manager);
  void remove(location_manager* manager);
  template <class Call>
  void each(Call call);

  bool m_enabled = true;
  int m_status = kAuthorizationAlways;
  bool m_background = false;
  bool m_heading_available = true;
  int m_requests = 0;
  std::vector<location_manager*> m_managers;
};

class location_manager {
 public:
  explicit location_manager(location_source& source = location_source::shared());
  ~location_manager();
  location_manager(const location_manager&) = delete;
  location_manager& operator=(const location_manager&) = delete;

  location_source& source() { return m_source; }
  // Not owned; null for none.
  void set_delegate(location_manager_delegate* delegate) { m_delegate = delegate; }
  location_manager_delegate* delegate() const { return m_delegate; }
  // Metres; negative for the best the device can do.
  double desired_accuracy() const { return m_accuracy; }
  void set_desired_accuracy(double metres) { m_accuracy = metres; }

  // Metres a fix must lie from the last one delivered; negative: every fix.
  double distance_filter() const { return m_distance_filter; }
  void set_distance_filter(double metres) { m_distance_filter = metres; }
  // Degrees a heading must turn from the last one delivered; negative:
  // every heading.
  double heading_filter() const { return m_heading_filter; }
  void set_heading_filter(double degrees) { m_heading_filter = degrees; }
  // Headings are reported for a device held this way (1 portrait, 2 upside
  // down, 3 landscape left, 4 landscape right); other values are ignored.
  int heading_orientation() const { return m_heading_orientation; }
  void set_heading_orientation(int o) {
    if (o >= 1 && o <= 4) m_heading_orientation = o;
  }
  bool pauses_location_updates_automatically() const { return m_pauses; }
  void set_pauses_location_updates_automatically(bool p) { m_pauses = p; }
  bool heading_available() const { return m_source.heading_available(); }
  // The last fix delivered, if any.
  const fix* previous_location() const { return m_has_previous ? &m_previous : nullptr; }

  void request_always_authorization() { ++m_source.m_requests; }
  void request_when_in_use_authorization() { ++m_source.m_requests; }
  void start_updating_location() { m_location = true; }
  void stop_updating_location() { m_location = false; }
  void start_updating_heading() { m_heading = true; }
  void stop_updating_heading() { m_heading = false; }
  bool updating_location() const { return m_location; }
  bool updating_heading() const { return m_heading; }

  bool allows_background_location_updates() const { return m_background; }
  // False, and nothing changes, when the program did not declare location
  // updates in the background.
  bool set_allows_background_location_updates(bool allows);

 private:
  friend class location_source;
  location_source& m_source;
  location_manager_delegate* m_delegate = nullptr;
  double m_accuracy = -1;
  bool m_location = false;
  bool m_heading = false;
  bool m_background = false;
  double m_distance_filter = -1;
  double m_heading_filter = 1;
  int m_heading_orientation = 1;
  bool m_pauses = true;
  bool m_has_previous = false;
  fix m_previous;
  bool m_has_heading = false;
  double m_last_heading = 0;
};

}  // namespace platform::location

#pragma once
// The application: its state (0 active, 1 inactive, 2 background) with the
// notifications of its changes, the status bar (hidden or 20 pt high, its
// orientation), the device's orientation, the info dictionary, the system
// version, the windows, alerts (recorded, never shown), and the opening of
// URLs in other applications.
//
// Main thread only. reset() puts everything back for the next test.
//
// Ownership: the application and notification centre are process-wide references; windows are held weakly.

#include <any>
#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/time_source.hpp"

namespace platform::ui {

class window;

// Notifications: a name, the object that sent it, and values by key.
struct notification {
  std::string name;
  const void* sender = nullptr;
  std::map<std::string, std::any> info;
};

class notification_center {
 public:
  using token = std::uint64_t;
  static notification_center& shared();
  // Calls `observer` for every notification of `name` (all names when empty)
  // until removed; the token removes it.
  token add_observer(std::string name, std::function<void(const notification&)> observer);
  void remove_observer(token t);
  // Observers added or removed by an observer take effect from the next post.
  void post(const notification& n);
  void post(const std::string& name, const void* sender = nullptr) { post(notification{name, sender, {}}); }
  void remove_all();

 private:
  struct entry {
    token id;
    std::string name;
    std::shared_ptr<std::function<void(const notification&)>> fn;
  };
  std::vector<entry> m_entries;
  token m_next = 1;
};

namespace notifications {
inline constexpr const char* did_become_active = "application_did_become_active";
inline constexpr const char* will_resign_active = "application_will_resign_active";
inline constexpr const char* did_enter_background = "application_did_enter_background";
inline constexpr const char* will_enter_foreground = "application_will_enter_foreground";
inline constexpr const char* did_change_status_bar_orientation = "application_did_change_status_bar_orientation";
inline constexpr const char* device_orientation_did_change = "device_orientation_did_change";
}  // namespace notifications

enum class application_state { active = 0, inactive = 1, background = 2 };

struct alert_record {
  std::string title;
  std::string message;
  std::string button;
};

class application {
 public:
  static application& shared();

  application_state state() const { return m_state; }
  // Moves to `s` through the steps between (background to active passes
  // inactive), posting each step's notification.
  void set_state(application_state s);

  bool status_bar_hidden() const { return m_status_bar_hidden; }
  void set_status_bar_hidden(bool h) { m_status_bar_hidden = h; }
  // 20 pt, 0 while hidden.
  double status_bar_height() const { return m_status_bar_hidden ? 0 : 20; }
  int status_bar_orientation() const { return m_status_bar_orientation; }
  // Tells the visible windows' controllers (will rotate, did rotate) and
  // posts the change. Values outside 1..4 are ignored.
  void set_status_bar_orientation(int o, double duration = 0.3);
  int device_orientation() const { return m_device_orientation; }
  // Values outside 0..6 are ignored.
  void set_device_orientation(int o);
  // The user turns the device and the interface follows: the device's and
  // the status bar's orientation (with the controllers' rotation hooks), and
  // between portrait and landscape the main screen's bounds swap width and
  // height, every window that covered the screen taking the new bounds, as
  // the system turns its windows. Values outside 1..4 are ignored.
  void rotate_to(int o, double duration = 0.3);

  // Info dictionary values (booleans, numbers, strings).
  std::optional<std::any> info(const std::string& key) const;
  std::optional<bool> info_bool(const std::string& key) const;
  void set_info(const std::string& key, std::any v) { m_info[key] = std::move(v); }

  double system_version() const { return m_system_version; }
  void set_system_version(double v) { m_system_version = v; }

  bool idle_timer_disabled() const { return m_idle_timer_disabled; }
  void set_idle_timer_disabled(bool d) { m_idle_timer_disabled = d; }

  // Windows that exist, by level then by when they were shown; the key one.
  std::vector<std::shared_ptr<window>> windows() const;
  std::shared_ptr<window> key_window() const { return m_key.lock(); }

  void show_alert(std::string title, std::string message, std::string button = "OK");
  const std::vector<alert_record>& alerts() const { return m_alerts; }

  // Other applications, by URL scheme: a handler registered for a scheme
  // stands for the installed application that opens its URLs. can_open_url
  // answers whether the URL's scheme has one; open_url hands it the URL and
  // answers what it answers (false without one). Nothing else is ever
  // launched: no shell, no program. Schemes compare without case; a null
  // handler removes the scheme.
  using url_handler = std::function<bool(const std::string& url)>;
  void set_url_handler(const std::string& scheme, url_handler handler);
  bool can_open_url(const std::string& url) const;
  bool open_url(const std::string& url);

  // Background time: work that asks to go on after the application has left
  // the foreground. Each request is granted an id (never
  // invalid_background_task) until its owner ends it. The time runs out
  // background_time_limit() seconds of clock after the application entered
  // the background (180 unless set), or when expire_background_time() says
  // so: then the expiration handler of every task held runs once, on the
  // main thread; a task begun after that in the same stay in the background
  // is told at once, from the main queue. Coming back to the foreground
  // gives the time back. begin, end and the count: any thread; a new limit
  // holds from the next entry into the background.
  using background_task_id = std::uint64_t;
  static constexpr background_task_id invalid_background_task = 0;
  background_task_id begin_background_task(std::function<void()> expiration_handler);
  // An id that is not held (or the invalid one) is ignored.
  void end_background_task(background_task_id id);
  std::size_t background_tasks() const;
  // Seconds left; infinite while not in the background.
  double background_time_remaining() const;
  double background_time_limit() const { return m_background_limit; }
  void set_background_time_limit(double seconds);
  // The system takes the background time away now.
  void expire_background_time();

  void reset();

 private:
  friend class window;
  void add_window(const std::shared_ptr<window>& w);
  void remove_window(const window* w);
  void make_key(const std::shared_ptr<window>& w);

  application_state m_state = application_state::active;
  bool m_status_bar_hidden = false;
  int m_status_bar_orientation = 1;
  int m_device_orientation = 1;
  std::map<std::string, std::any> m_info;
  double m_system_version = 9.0;
  bool m_idle_timer_disabled = false;
  std::vector<std::weak_ptr<window>> m_windows;
  std::weak_ptr<window> m_key;
  std::vector<alert_record> m_alerts;
  std::map<std::string, url_handler> m_url_handlers;

  void enter_background();
  void leave_background();
  struct background_task {
    std::function<void()> expiration;
    bool told = false;
  };
  mutable std::mutex m_background_mutex;  // the tasks and the flag and times below
  std::map<background_task_id, background_task> m_background_tasks;
  background_task_id m_next_background_task = 1;
  bool m_background_expired = false;
  dispatch::clock::time_point m_background_since{};  // the entry into the background
  double m_background_limit = 180;
  std::uint64_t m_background_timer = 0;  // main-queue timer of the limit, 0 when none
};

}  // namespace platform::ui

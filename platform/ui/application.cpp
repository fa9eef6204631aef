/*
 * Holds the process-wide state of the application and tells observers when it changes. The setters
 * that post store their own new value first, so an observer reading the application back sees it.
 * set_state also starts and ends the background time: entering the background arms a main-queue
 * timer, and when that fires the expiration handlers of the tasks held are run. The tasks and
 * their flags sit behind one mutex because tasks may begin and end on any thread, and handlers run
 * outside it. URLs go through a separate table keyed by lower-case scheme.
 */
#include "platform/ui/application.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/dispatch/main_queue.hpp"

#include "platform/ui/screen.hpp"
#include "platform/ui/view_controller.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

notification_center& notification_center::shared() {
  static notification_center c;
  return c;
}

notification_center::token notification_center::add_observer(std::string name,
                                                              std::function<void(const notification&)> observer) {
  // Tokens count up and remove_all does not rewind them, so a stale token cannot remove a later
  // observer.
  const token t = m_next++;
  m_entries.push_back({t, std::move(name), std::make_shared<std::function<void(const notification&)>>(std::move(observer))});
  return t;
}

void notification_center::remove_observer(token t) {
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&](const entry& e) { return e.id == t; }),
                  m_entries.end());
}

// Walks a copy of the list, so observers may add or remove entries without upsetting the loop. The
// copy shares each function through its shared_ptr, which keeps an observer that removes itself
// alive until its call returns. One removed by an earlier observer is still called in this post.
void notification_center::post(const notification& n) {
  const std::vector<entry> now = m_entries;
  for (const entry& e : now)
    if ((e.name.empty() || e.name == n.name) && *e.fn) (*e.fn)(n);
}

void notification_center::remove_all() { m_entries.clear(); }

application& application::shared() {
  static application a;
  return a;
}

// Takes one step per turn until the state is `s`; asking for the current state posts nothing. From
// background to active it goes 2, 1, 0, posting will_enter_foreground and then did_become_active.
// The loop reads m_state again after each post, so if an observer changes the state the walk goes
// on from there.
void application::set_state(application_state s) {
  auto& nc = notification_center::shared();
  while (m_state != s) {
    if (m_state == application_state::active) {
      m_state = application_state::inactive;
      nc.post(notifications::will_resign_active, this);
    } else if (m_state == application_state::inactive) {
      if (s == application_state::background) {
        m_state = application_state::background;
        // Before the post, so that a task begun by an observer of did_enter_background falls into
        // the new stay, with the expired flag already cleared.
        enter_background();
        nc.post(notifications::did_enter_background, this);
      } else {
        m_state = application_state::active;
        nc.post(notifications::did_become_active, this);
      }
    } else {
      m_state = application_state::inactive;
      leave_background();
      nc.post(notifications::will_enter_foreground, this);
    }
  }
}

void application::set_status_bar_orientation(int o, double duration) {
  if (o < 1 || o > 4 || o == m_status_bar_orientation) return;
  const int from = m_status_bar_orientation;
  // Keeps the controllers that heard of the start, so the same ones hear of the end even if a hook
  // or an observer closes a window meanwhile.
  std::vector<view_controller::ptr> told;
  for (const auto& w : windows())
    if (w->visible())
      for (const auto& vc : w->controllers())
        if (vc->should_autorotate()) {
          vc->will_rotate_to_interface_orientation(o, duration);
          told.push_back(vc);
        }
  m_status_bar_orientation = o;
  notification n{notifications::did_change_status_bar_orientation, this, {}};
  n.info["orientation"] = o;
  notification_center::shared().post(n);
  for (const auto& vc : told) vc->did_rotate_from_interface_orientation(from);
}

void application::set_device_orientation(int o) {
  if (o < 0 || o > 6 || o == m_device_orientation) return;
  m_device_orientation = o;
  notification_center::shared().post(notifications::device_orientation_did_change, this);
}

void application::rotate_to(int o, double duration) {
  if (o < 1 || o > 4) return;
  // Worked out first, since set_status_bar_orientation overwrites the orientation compared
  // against.
  const bool turns = orientation::is_landscape(o) != orientation::is_landscape(m_status_bar_orientation);
  set_device_orientation(o);
  set_status_bar_orientation(o, duration);
  if (!turns) return;
  const rect before = screen::main().bounds();
  // Bounds of 320 x 480 become 480 x 320. Only a window whose frame equals the old bounds exactly
  // is resized below; a smaller or shifted one keeps its frame.
  screen::main().set_bounds({0, 0, before.height(), before.width()});
  const rect after = screen::main().bounds();
  for (const auto& w : windows())
    if (w->frame() == before) w->set_frame(after);
}

std::optional<std::any> application::info(const std::string& key) const {
  auto it = m_info.find(key);
  if (it == m_info.end()) return std::nullopt;
  return it->second;
}

std::optional<bool> application::info_bool(const std::string& key) const {
  auto it = m_info.find(key);
  if (it == m_info.end()) return std::nullopt;
  // The pointer form of any_cast gives null for another type instead of throwing, so an int 1
  // stored under the key counts as no answer, not as true.
  if (const bool* b = std::any_cast<bool>(&it->second)) return *b;
  return std::nullopt;
}

std::vector<std::shared_ptr<window>> application::windows() const {
  std::vector<std::shared_ptr<window>> out;
  for (const auto& w : m_windows)
    if (auto p = w.lock()) out.push_back(p);
  // The stable sort keeps windows of equal level in the order they were added.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->level() < b->level(); });
  return out;
}

void application::add_window(const std::shared_ptr<window>& w) {
  for (const auto& e : m_windows)
    if (e.lock() == w) return;
  m_windows.push_back(w);
}

void application::remove_window(const window* w) {
  m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                 [&](const std::weak_ptr<window>& e) {
                                   // Entries whose window is already gone are dropped in the same
                                   // pass.
                                   auto p = e.lock();
                                   return !p || p.get() == w;
                                 }),
                  m_windows.end());
}

void application::make_key(const std::shared_ptr<window>& w) { m_key = w; }

void application::show_alert(std::string title, std::string message, std::string button) {
  m_alerts.push_back({std::move(title), std::move(message), std::move(button)});
}

// ---- background time ----

application::background_task_id application::begin_background_task(std::function<void()> expiration_handler) {
  std::function<void()> tell_now;
  background_task_id id;
  {
    std::lock_guard<std::mutex> lock(m_background_mutex);
    // Ids start at 1 and reset() leaves the counter alone, so an id from before a reset does not
    // match a later task.
    id = m_next_background_task++;
    background_task& task = m_background_tasks[id];
    task.expiration = std::move(expiration_handler);
    if (m_background_expired) {
      // Marked so that another expiry in the same stay passes this task over.
      task.told = true;
      tell_now = task.expiration;
    }
  }
  // Begun after the time ran out: told at once, on the main queue.
  if (tell_now) dispatch::main_queue::shared().post(std::move(tell_now));
  return id;
}

void application::end_background_task(background_task_id id) {
  std::lock_guard<std::mutex> lock(m_background_mutex);
  m_background_tasks.erase(id);
}

std::size_t application::background_tasks() const {
  std::lock_guard<std::mutex> lock(m_background_mutex);
  return m_background_tasks.size();
}

double application::background_time_remaining() const {
  std::lock_guard<std::mutex> lock(m_background_mutex);
  if (m_state != application_state::background) return std::numeric_limits<double>::infinity();
  if (m_background_expired) return 0;
  const double spent = std::chrono::duration<double>(dispatch::now() - m_background_since).count();
  // With a limit of 180 and 50 seconds spent, 130 are left. The clock can pass the limit before
  // the main queue runs the timer, hence the floor of 0.
  return std::max(0.0, m_background_limit - spent);
}

void application::set_background_time_limit(double seconds) {
  // enter_background converts the limit to clock ticks, which infinity and NaN do not fit. Zero is
  // accepted.
  if (!std::isfinite(seconds) || seconds < 0) return;
  std::lock_guard<std::mutex> lock(m_background_mutex);
  m_background_limit = seconds;
}

void application::enter_background() {
  double limit;
  {
    std::lock_guard<std::mutex> lock(m_background_mutex);
    m_background_since = dispatch::now();
    m_background_expired = false;
    limit = m_background_limit;
  }
  const auto delay = std::chrono::duration_cast<dispatch::clock::duration>(std::chrono::duration<double>(limit));
  m_background_timer = dispatch::main_queue::shared().post_after(delay, [this] {
    // The timer has fired, so its id is cleared before expire_background_time would try to cancel
    // it.
    m_background_timer = 0;
    expire_background_time();
  });
}

void application::leave_background() {
  if (m_background_timer != 0) dispatch::main_queue::shared().cancel_timer(m_background_timer);
  m_background_timer = 0;
  std::lock_guard<std::mutex> lock(m_background_mutex);
  m_background_expired = false;
  // The next stay in the background has its own time, and tells again.
  for (auto& [id, task] : m_background_tasks) task.told = false;
}

void application::expire_background_time() {
  if (m_background_timer != 0) dispatch::main_queue::shared().cancel_timer(m_background_timer);
  m_background_timer = 0;
  // Handlers are copied out under the lock and called after it: end_background_task takes the same
  // mutex, which is not recursive, so calling them inside would deadlock.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard<std::mutex> lock(m_background_mutex);
    m_background_expired = true;
    for (auto& [id, task] : m_background_tasks) {
      if (task.told) continue;
      task.told = true;
      if (task.expiration) handlers.push_back(task.expiration);
    }
  }
  // Outside the lock: a handler ends its task (or begins another).
  for (const std::function<void()>& h : handlers) h();
}

void application::reset() {
  if (m_background_timer != 0) dispatch::main_queue::shared().cancel_timer(m_background_timer);
  m_background_timer = 0;
  {
    std::lock_guard<std::mutex> lock(m_background_mutex);
    m_background_tasks.clear();
    m_background_expired = false;
    m_background_limit = 180;
  }
  // Set directly rather than through set_state, so no notification is posted.
  m_state = application_state::active;
  m_status_bar_hidden = false;
  m_status_bar_orientation = 1;
  m_device_orientation = 1;
  m_info.clear();
  m_system_version = 9.0;
  m_idle_timer_disabled = false;
  m_windows.clear();
  m_key.reset();
  m_alerts.clear();
  m_url_handlers.clear();
}

namespace {

// The scheme of a URL in lower case ("iosvexa" of "iosvexa://navi?..."), or
// empty when the text does not start with one.
std::string url_scheme(const std::string& url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character must be a letter; digits, plus, minus and dot may follow. "Tel:1" gives
    // "tel", while "1a:x" and "a b:x" give nothing.
    if (!letter && (i == 0 || !other)) return {};
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return scheme;
}

}  // namespace

void application::set_url_handler(const std::string& scheme, url_handler handler) {
  // The added colon lets a bare name go through the same parser as a URL, so "Maps" and "maps:"
  // both end up under "maps". A name that is no valid scheme is ignored.
  const std::string key = url_scheme(scheme + ":");
  if (key.empty()) return;
  if (handler) {
    m_url_handlers[key] = std::move(handler);
  } else {
    m_url_handlers.erase(key);
  }
}

bool application::can_open_url(const std::string& url) const {
  const std::string scheme = url_scheme(url);
  return !scheme.empty() && m_url_handlers.count(scheme) != 0;
}

bool application::open_url(const std::string& url) {
  // Text without a scheme looks up the empty key, which set_url_handler does not store, so it
  // answers false.
  auto it = m_url_handlers.find(url_scheme(url));
  if (it == m_url_handlers.end()) return false;
  // A copy: the handler may register or remove handlers.
  url_handler handler = it->second;
  return handler(url);
}

}  // namespace platform::ui

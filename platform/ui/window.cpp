/*
 * Runs a window's side of the view tree: it hosts a chain of controllers, lays out their views and
 * turns batches of finger changes into calls on gesture recognisers and views. send_touches() hit
 * tests each new finger once, gathers the recognisers above that view into m_gestures, then feeds
 * recognisers ahead of views. Their state changes come back through request_state(), which
 * arbitrates between them and may cut the views off. m_depth counts the calls in progress, and
 * settle() clears the gesture only when it is back at zero.
 */
#include "platform/ui/window.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/view_controller.hpp"

namespace platform::ui {

namespace {

bool contains(const touch_set& s, const std::shared_ptr<touch>& t) { return std::find(s.begin(), s.end(), t) != s.end(); }

}  // namespace

// Registration happens here and not in the constructor because add_window() takes a shared_ptr,
// which does not exist until make_shared has returned.
window::ptr window::make(const rect& frame) {
  auto w = std::make_shared<window>(frame);
  application::shared().add_window(w);
  return w;
}

window::window(const rect& frame) : view(frame) { set_hidden(true); }

// Passes the raw pointer: shared_from_this() no longer works once the last owner is gone.
window::~window() { application::shared().remove_window(this); }

void window::set_level(double level) {
  // NaN or an infinity leaves the previous level in place; a NaN would compare false with every
  // other level and spoil the ordering.
  if (std::isfinite(level)) m_level = level;
}

void window::set_root_view_controller(const std::shared_ptr<view_controller>& vc) {
  if (m_root == vc) return;
  if (m_root && m_root->is_view_loaded()) m_root->view()->remove_from_superview();
  m_root = vc;
  if (!vc) return;
  const view::ptr& v = vc->view();
  v->set_frame(bounds());
  v->set_autoresizing_mask(autoresizing::flexible_width | autoresizing::flexible_height);
  insert_subview(v, 0);
}

void window::make_key_and_visible() {
  auto self = std::static_pointer_cast<window>(shared_from_this());
  // A window built through the public constructor instead of make() has not been added by its
  // creation.
  application::shared().add_window(self);
  application::shared().make_key(self);
  set_hidden(false);
}

bool window::is_key_window() const { return application::shared().key_window().get() == this; }

std::vector<std::shared_ptr<view_controller>> window::controllers() const {
  std::vector<std::shared_ptr<view_controller>> out;
  for (auto vc = m_root; vc; vc = vc->presented_view_controller()) out.push_back(vc);
  return out;
}

void window::layout_pass() {
  // Layout hooks run foreign code that may drop the last outside reference to this window.
  auto keep = shared_from_this();
  // controllers() returns a list by value, so a hook that presents or dismisses a controller does
  // not disturb this loop.
  for (const auto& vc : controllers()) {
    if (!vc->is_view_loaded()) continue;
    const view::ptr& v = vc->view();
    if (!v->needs_layout()) continue;
    vc->view_will_layout_subviews();
    v->layout_if_needed();
    vc->view_did_layout_subviews();
  }
  // Reaches what the loop did not, such as subviews added to the window directly.
  layout_if_needed();
}

// ---- touches ----

void window::deliver_to_views(void (view::*method)(const touch_set&), const touch_set& touches) {
  // Grouped by the view each began in, in the order they came.
  std::vector<std::pair<view::ptr, touch_set>> groups;
  // Touches 1, 2, 3 that began in views A, B, A become A{1, 3} and B{2}. All groups are built
  // before the first call and hold their views strongly, so a handler may change the tree without
  // invalidating the rest.
  for (const auto& t : touches) {
    if (std::find(m_view_cancelled.begin(), m_view_cancelled.end(), t->id) != m_view_cancelled.end()) continue;
    view::ptr v = t->view.lock();
    if (!v || v->window() != this) continue;  // its view left the window
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == v; });
    if (it == groups.end())
      groups.push_back({v, {t}});
    else
      it->second.push_back(t);
  }
  for (auto& [v, set] : groups) ((*v).*method)(set);
}

void window::send_touches(const std::vector<touch_input>& changes) {
  check_main_thread();
  auto keep = shared_from_this();
  // While this is above zero, settle() returns at once, so m_gestures is not emptied under the
  // loops below.
  ++m_depth;
  const double now = clock_seconds();
  touch_set began, moved, ended, cancelled;
  for (const touch_input& in : changes) {
    if (!finite(in.location)) continue;
    auto found = m_touches.find(in.id);
    if (in.phase == touch_phase::began) {
      if (found != m_touches.end() || m_touches.size() >= std::size_t(kMaxTouches)) continue;
      auto t = std::make_shared<touch>();
      t->id = in.id;
      t->phase = touch_phase::began;
      t->window_point = t->previous_window_point = in.location;
      t->timestamp = now;
      t->window = this;
      // Time runs from the last finger's lift to this finger's landing; -1 means none has lifted
      // yet. Landing 0.2 s later and 30 right, 30 down is about 42.4 away, so the count goes up;
      // 40 and 40 is about 56.6, so it restarts at 1.
      const bool again = m_last_tap_time >= 0 && now - m_last_tap_time <= 0.35 &&
                         std::hypot(in.location.x - m_last_tap_point.x, in.location.y - m_last_tap_point.y) <= 45;
      t->tap_count = again ? m_last_tap_count + 1 : 1;
      t->view = hit_test(in.location);
      m_touches[in.id] = t;
      began.push_back(t);
      continue;
    }
    if (found == m_touches.end()) continue;  // no such finger down
    const auto& t = found->second;
    if (std::find(moved.begin(), moved.end(), t) != moved.end() || contains(ended, t) || contains(cancelled, t))
      continue;  // one change per finger and event
    t->previous_window_point = t->window_point;
    t->window_point = in.location;
    t->timestamp = now;
    t->phase = in.phase;
    if (in.phase == touch_phase::moved || in.phase == touch_phase::stationary)
      moved.push_back(t);
    else if (in.phase == touch_phase::ended)
      ended.push_back(t);
    else
      cancelled.push_back(t);
  }

  // Recognisers of the views the new touches began in, and their ancestors'.
  for (const auto& t : began) {
    // Collected innermost view first, before any delegate is asked, so the delegates' code cannot
    // upset the walk up the superviews.
    std::vector<std::shared_ptr<gesture_recognizer>> chain;
    for (view* v = t->view.lock().get(); v != nullptr; v = v->superview())
      for (const auto& r : v->gesture_recognizers()) chain.push_back(r);
    for (const auto& r : chain) {
      if (!r->enabled() || r->finished()) continue;
      if (auto d = r->delegate(); d && !d->should_receive_touch(*r, *t)) continue;
      r->m_touches.push_back(t);
      if (std::find(m_gestures.begin(), m_gestures.end(), r) == m_gestures.end()) m_gestures.push_back(r);
    }
  }
  // Iterates over a copy and tests each recogniser's state just before its turn, since an earlier
  // one in the same round may have failed or cancelled it.
  auto feed = [&](const touch_set& set, void (gesture_recognizer::*method)(const touch_set&)) {
    if (set.empty()) return;
    for (const auto& r : std::vector<std::shared_ptr<gesture_recognizer>>(m_gestures)) {
      if (!r->enabled() || r->finished()) continue;
      touch_set mine;
      for (const auto& t : set)
        if (contains(r->m_touches, t)) mine.push_back(t);
      if (!mine.empty()) ((*r).*method)(mine);
    }
  };
  // Recognisers go first in each phase. If a lift makes one recognise and it cancels touches in
  // the view, the view gets touches_cancelled and the later touches_ended delivery skips that id.
  feed(began, &gesture_recognizer::touches_began);
  deliver_to_views(&view::touches_began, began);
  feed(moved, &gesture_recognizer::touches_moved);
  deliver_to_views(&view::touches_moved, moved);
  feed(ended, &gesture_recognizer::touches_ended);
  feed(cancelled, &gesture_recognizer::touches_cancelled);
  deliver_to_views(&view::touches_ended, ended);
  deliver_to_views(&view::touches_cancelled, cancelled);
  for (const touch_set* gone : {&ended, &cancelled}) {
    for (const auto& t : *gone) {
      for (const auto& r : m_gestures) {
        r->m_last_centroid = r->centroid();
        r->m_touches.erase(std::remove(r->m_touches.begin(), r->m_touches.end(), t), r->m_touches.end());
      }
      // Forgetting the id lets a later finger that reuses it reach views again.
      m_view_cancelled.erase(std::remove(m_view_cancelled.begin(), m_view_cancelled.end(), t->id),
                             m_view_cancelled.end());
      m_touches.erase(t->id);
      if (gone == &ended) {
        m_last_tap_point = t->window_point;
        m_last_tap_time = now;
        m_last_tap_count = t->tap_count;
      }
    }
  }
  --m_depth;
  settle();
}

// One consenting delegate is enough, each asked with its own recogniser first. With no delegates
// the two exclude each other.
bool window::simultaneous(gesture_recognizer& a, gesture_recognizer& b) const {
  auto da = a.delegate();
  auto db = b.delegate();
  return (da && da->should_recognize_simultaneously(a, b)) || (db && db->should_recognize_simultaneously(b, a));
}

void window::cancel_view_touches(const touch_set& touches) {
  touch_set cancel;
  for (const auto& t : touches) {
    if (std::find(m_view_cancelled.begin(), m_view_cancelled.end(), t->id) != m_view_cancelled.end()) continue;
    cancel.push_back(t);
  }
  // Must come before the ids are recorded, because deliver_to_views() skips ids already in
  // m_view_cancelled.
  deliver_to_views(&view::touches_cancelled, cancel);
  for (const auto& t : cancel) m_view_cancelled.push_back(t->id);
}

void window::fail(gesture_recognizer& r) {
  if (r.finished()) return;
  // Set before the waiters are resumed, so a nested fail() on the same recogniser returns at its
  // first check.
  r.m_state = recognizer_state::failed;
  r.m_pending.reset();
  r.cancel_schedule();
  // Those that waited for this one to fail may go on now.
  for (const auto& p : std::vector<std::shared_ptr<gesture_recognizer>>(m_gestures)) {
    if (!p->m_pending) continue;
    for (const auto& w : p->m_required_to_fail)
      if (w.lock().get() == &r) {
        const recognizer_state s = *p->m_pending;
        // Cleared before asking again; request_state() stores it anew if another required
        // recogniser is still undecided.
        p->m_pending.reset();
        request_state(*p, s);
        break;
      }
  }
}

void window::request_state(gesture_recognizer& r, recognizer_state s) {
  auto keep = r.shared_from_this();
  ++m_depth;
  // Only leaving possible for began or ended needs arbitration; other requests are applied
  // directly.
  const bool begins = r.m_state == recognizer_state::possible &&
                      (s == recognizer_state::began || s == recognizer_state::ended);
  if (!begins) {
    if (s == recognizer_state::failed)
      fail(r);
    else if (s == recognizer_state::possible)
      r.reset();
    else if (r.active())
      r.apply_state(s);
    --m_depth;
    settle();
    return;
  }
  bool refused = false;
  if (auto d = r.delegate(); d && !d->should_begin(r)) refused = true;
  for (const auto& q : m_gestures)
    if (!refused && q.get() != &r && q->active() && !simultaneous(r, *q)) refused = true;
  bool waits = false;
  // Say a single tap requires a double tap to fail. While the double tap is possible, the single
  // tap's ended is parked in m_pending; when it fails, fail() requests ended again. If the double
  // tap has begun or ended, the single tap is refused, and refusal outranks waiting.
  for (const auto& w : r.m_required_to_fail) {
    auto q = w.lock();
    // One that does not watch these touches can never recognise them.
    if (refused || !q || std::find(m_gestures.begin(), m_gestures.end(), q) == m_gestures.end()) continue;
    if (q->m_state == recognizer_state::possible) waits = true;
    if (q->active() || q->m_state == recognizer_state::ended) refused = true;
  }
  if (refused) {
    fail(r);
  } else if (waits) {
    r.m_pending = s;
  } else {
    r.m_pending.reset();
    r.apply_state(s);
    // The winner shuts out the others unless a delegate allows both, and those waiting for it to
    // fail lose even then. One that has already begun is cancelled; one that has not simply fails.
    for (const auto& q : std::vector<std::shared_ptr<gesture_recognizer>>(m_gestures)) {
      if (q.get() == &r || q->finished()) continue;
      bool waits_for_r = false;
      for (const auto& w : q->m_required_to_fail) waits_for_r = waits_for_r || w.lock().get() == &r;
      if (!waits_for_r && simultaneous(r, *q)) continue;
      if (q->active())
        q->apply_state(recognizer_state::cancelled);
      else
        fail(*q);
    }
    if (r.cancels_touches_in_view) cancel_view_touches(r.m_touches);
  }
  --m_depth;
  settle();
}

void window::settle() {
  if (m_depth > 0 || !m_touches.empty()) return;
  // A recogniser with a running timer keeps the whole set alive with no finger down, so it can
  // span several touches.
  for (const auto& r : m_gestures)
    if (r->active() || r->m_pending || r->m_timer != 0) return;  // still deciding
  // The member list is emptied before the resets, so code reached from reset() does not find the
  // old gesture in it.
  auto all = std::move(m_gestures);
  m_gestures.clear();
  for (const auto& r : all) {
    r->m_touches.clear();
    r->reset();
  }
}

}  // namespace platform::ui

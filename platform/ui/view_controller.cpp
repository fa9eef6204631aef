/*
 * Loads a controller's root view on demand and runs modal presentation. Presenting links the two
 * controllers and adds the new view to the window itself, above the presenter's; dismissing cuts
 * the links first and takes the view out only when the slide has ended. Both finish in a done
 * function, run by the animation or posted to the main queue.
 */
#include "platform/ui/view_controller.hpp"

#include "platform/dispatch/main_queue.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

view_controller::~view_controller() = default;

// view_did_load() runs with the view already set, so it can call view(). A load_view() override
// must use set_view(), as calling view() while none is set would start loading again.
const view::ptr& view_controller::view() {
  if (!m_view) {
    load_view();
    if (!m_view) m_view = ui::view::make(screen::main().bounds());
    view_did_load();
  }
  return m_view;
}

void view_controller::set_view(view::ptr v) { m_view = std::move(v); }

void view_controller::load_view() { m_view = ui::view::make(screen::main().bounds()); }

int view_controller::interface_orientation() const { return application::shared().status_bar_orientation(); }

void view_controller::present_view_controller(const ptr& vc, bool animated, std::function<void()> completion) {
  if (!vc || vc.get() == this || m_presented || vc->m_presenting != nullptr) return;
  ui::window* w = is_view_loaded() ? m_view->window() : nullptr;
  if (w == nullptr) return;
  m_presented = vc;
  vc->m_presenting = this;
  const view::ptr& v = vc->view();
  const rect b = w->bounds();
  v->set_autoresizing_mask(autoresizing::flexible_width | autoresizing::flexible_height);
  vc->view_will_appear(animated);
  auto done = [weak = std::weak_ptr<view_controller>(vc), animated, completion = std::move(completion)](bool) {
    if (auto p = weak.lock()) p->view_did_appear(animated);
    if (completion) completion();
  };
  if (!animated) {
    v->set_frame(b);
    w->add_subview(v);
    dispatch::main_queue::shared().post([done] { done(true); });
    return;
  }
  // The start position, one window height down, must not animate even if the caller has an
  // animate() block open.
  ui::view::perform_without_animation([&] {
    v->set_frame(b.offset(0, b.height()));
    w->add_subview(v);
  });
  ui::view::animate(kPresentDuration, 0, animation_options::curve_ease_in_out, [&] { v->set_frame(b); }, done);
}

// Whatever the dismissed controller presents goes first, without animation: with A presenting B
// and B presenting C, dismissing from A takes both.
void view_controller::dismiss_view_controller(bool animated, std::function<void()> completion) {
  if (!m_presented) {
    if (m_presenting != nullptr) m_presenting->dismiss_view_controller(animated, std::move(completion));
    return;
  }
  ptr vc = std::move(m_presented);
  m_presented = nullptr;
  vc->m_presenting = nullptr;
  // What the dismissed one presented goes with it.
  if (vc->m_presented) vc->dismiss_view_controller(false);
  vc->view_will_disappear(animated);
  // Holds the controller strongly, as m_presented no longer does, until its view is removed.
  auto done = [vc, animated, completion = std::move(completion)](bool) {
    vc->view()->remove_from_superview();
    vc->view_did_disappear(animated);
    if (completion) completion();
  };
  if (!animated || vc->view()->window() == nullptr) {
    dispatch::main_queue::shared().post([done] { done(true); });
    return;
  }
  const rect f = vc->view()->frame();
  ui::view::animate(kPresentDuration, 0, animation_options::curve_ease_in_out,
                    [&] { vc->view()->set_frame(f.offset(0, f.height())); }, done);
}

}  // namespace platform::ui

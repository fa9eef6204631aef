#pragma once
// The platform's views inside a host's own window: a program that already
// owns a window with a current OpenGL ES 1.1 context through EGL (an SDL
// window with SDL_HINT_VIDEO_X11_FORCE_EGL, or any EGL window) gives the
// views its size and context, forwards its input (desktop_input; for SDL
// events desktop::forward_event) and calls frame() once a refresh. A map
// view that fills the window draws straight into the host's drawable with a
// context of its own on the host's display; the other views are blended
// over it with another; the host's context is current again after every
// call, and the host swaps.
//
//   auto embed = ui::host_window::from_current_context({375, 667}, 2, &error);
//   auto map = QVMapView::create(embed->root().bounds(), &error);
//   embed->root().add_subview(map);
//   ... each refresh: forward the events; if (embed->frame()) swap.
//
// Make it before the first map view and keep it while views live. Main
// thread only.
//
// Ownership: the host owns the host_window it is handed (unique_ptr), which owns its root window; the
// host keeps its own window and GL context.

#include <memory>
#include <string>

#include "platform/graphics/image.hpp"
#include "platform/ui/desktop_input.hpp"
#include "platform/ui/window.hpp"
#include "platform/ui/window_overlay.hpp"

namespace platform::ui {

class host_window {
 public:
  // The EGL display, config and draw surface of the context current on this
  // thread; `points` the window's size, `scale` its pixels per point (the
  // main screen takes both). Null, and why, without a current EGL context
  // or with one whose config makes no pbuffers.
  static std::unique_ptr<host_window> from_current_context(size points, double scale, std::string* error = nullptr);
  ~host_window();
  host_window(const host_window&) = delete;
  host_window& operator=(const host_window&) = delete;

  // The platform window the host puts its views in (shown).
  window& root() { return *m_window; }
  desktop_input& input() { return m_input; }
  // The host's window has a new size (its drawable is read again).
  void resize(size points);
  // One refresh: the input's touches, a tick of the main run loop, the views
  // over a new map frame. True when the drawable holds a new frame to swap.
  bool frame();
  // The drawable as it is now (RGBA, top row first).
  graphics::image read();

 private:
  host_window() = default;
  void restore();

  void* m_display = nullptr;
  void* m_host_context = nullptr;
  void* m_host_draw = nullptr;
  void* m_host_read = nullptr;
  void* m_context = nullptr;  // the overlay's own
  double m_scale = 1;
  window::ptr m_window;
  std::shared_ptr<surface_target> m_target = std::make_shared<surface_target>();
  std::weak_ptr<gl_layer> m_direct;
  desktop_input m_input;
  window_overlay m_overlay;
};

}  // namespace platform::ui

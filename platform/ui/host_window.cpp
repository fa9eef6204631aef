/*
 * Draws the platform's views into a host's EGL surface with a second GL context made from the
 * host's own display and config. from_current_context() records what the host has current and
 * builds the window; after that each frame() chooses the layer that may draw directly, delivers
 * touches, ticks the run loop and draws the overlay where needed. The surface_target is shared
 * with that direct layer, so its surface and size have to be right before a tick. Whatever makes
 * the overlay's context current ends with restore(), which gives the thread back to the host.
 */
#include "platform/ui/host_window.hpp"

#include <EGL/egl.h>
#include <GLES/gl.h>

#include <cmath>

#include "platform/gl/foreign_allocations.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"

namespace platform::ui {

std::unique_ptr<host_window> host_window::from_current_context(size points, double scale, std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<host_window> {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  // Written as negated comparisons so that a NaN is refused along with zero and negative values.
  if (!(points.width > 0) || !(points.height > 0) || !std::isfinite(points.width) || !std::isfinite(points.height) ||
      !(scale > 0) || !std::isfinite(scale))
    return fail("the window's size or scale is not positive");
  EGLDisplay d = eglGetCurrentDisplay();
  EGLContext host = eglGetCurrentContext();
  EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
  if (d == EGL_NO_DISPLAY || host == EGL_NO_CONTEXT || draw == EGL_NO_SURFACE)
    return fail("no EGL context with a window surface is current");
  EGLint id = 0, count = 0, types = 0;
  EGLConfig config = nullptr;
  const EGLint by_id[] = {EGL_CONFIG_ID, 0, EGL_NONE};
  if (!eglQueryContext(d, host, EGL_CONFIG_ID, &id)) return fail("the context's config is unknown");
  // The new context has to draw into the host's surface, so it takes the very config the host's
  // context was made with, found by its id, instead of one chosen by its properties.
  const EGLint attribs[] = {by_id[0], id, by_id[2]};
  if (!eglChooseConfig(d, attribs, &config, 1, &count) || count < 1) return fail("the context's config is unknown");
  eglGetConfigAttrib(d, config, EGL_SURFACE_TYPE, &types);
  if ((types & EGL_PBUFFER_BIT) == 0) return fail("the context's config makes no pbuffers");
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  // The lambda ends the life of `foreign` right after the context is created, so it covers this
  // one call.
  EGLContext own = [&] {
    gl::foreign_allocations foreign;
    return eglCreateContext(d, config, EGL_NO_CONTEXT, context_attribs);
  }();
  if (own == EGL_NO_CONTEXT) return fail("no GL ES 1.1 context on the host's display");
  std::unique_ptr<host_window> h(new host_window());
  h->m_display = d;
  h->m_host_context = host;
  h->m_host_draw = draw;
  h->m_host_read = eglGetCurrentSurface(EGL_READ);
  h->m_context = own;
  h->m_scale = scale;
  // Map views made from now on draw on the host's display.
  gl::set_window_system({d, config});
  if ((types & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) != 0) eglSurfaceAttrib(d, draw, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
  screen::main().set_scale(scale);
  screen::main().set_bounds({0, 0, points.width, points.height});
  h->m_window = window::make({0, 0, points.width, points.height});
  h->m_window->make_key_and_visible();
  h->m_target->surface = draw;
  // Needs m_window, m_display and m_host_draw set above: it queries the surface and sets the
  // window's frame.
  h->resize(points);
  return h;
}

host_window::~host_window() {
  // The direct layer may outlive this object, so it must stop drawing into the host's surface
  // first.
  if (auto l = m_direct.lock()) l->set_target(nullptr);
  if (m_window) m_window->set_hidden(true);
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  // The overlay's GL objects belong to its own context, so that one must be current while they are
  // released. The host's context then comes back before the other is destroyed, since EGL puts off
  // destroying a context that is still current.
  if (eglMakeCurrent(d, static_cast<EGLSurface>(m_host_draw), static_cast<EGLSurface>(m_host_draw),
                     static_cast<EGLContext>(m_context)))
    m_overlay.release();
  restore();
  eglDestroyContext(d, static_cast<EGLContext>(m_context));
  gl::set_window_system({});
}

void host_window::restore() {
  eglMakeCurrent(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_host_draw),
                 static_cast<EGLSurface>(m_host_read), static_cast<EGLContext>(m_host_context));
}

void host_window::resize(size points) {
  EGLint w = 0, h = 0;
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  eglQuerySurface(d, static_cast<EGLSurface>(m_host_draw), EGL_WIDTH, &w);
  eglQuerySurface(d, static_cast<EGLSurface>(m_host_draw), EGL_HEIGHT, &h);
  m_target->width = w;
  m_target->height = h;
  // The drawable's pixel size is already updated here, so a bad size in points leaves the window
  // and screen as they were but not the target.
  if (!(points.width > 0) || !(points.height > 0)) return;
  m_window->set_frame({0, 0, points.width, points.height});
  m_input.set_bounds(m_window->bounds());
  screen::main().set_bounds({0, 0, points.width, points.height});
}

bool host_window::frame() {
  std::shared_ptr<gl_layer> l = covering_gl_layer(*m_window, *m_window);
  std::shared_ptr<gl_layer> old = m_direct.lock();
  // Done before the tick, so a layer that has just come to cover the window presents into the
  // host's surface in this same frame, and the one it replaces no longer does.
  if (l != old) {
    if (old) old->set_target(nullptr);
    if (l) l->set_target(m_target);
    m_direct = l;
  }
  m_input.set_bounds(m_window->bounds());
  for (const auto& e : m_input.take_frame()) m_window->send_touches(e);
  run_loop::main().tick();
  const bool direct = l != nullptr;
  bool drawn = false;
  // With a direct layer the overlay is drawn only after that layer has put a new frame below it.
  // Without one it is drawn at every call, and frame() answers true unless the context cannot be
  // made current.
  if (!direct || m_target->drawn) {
    m_target->drawn = false;
    m_overlay.update(*m_window, direct);
    EGLSurface s = static_cast<EGLSurface>(m_host_draw);
    if (eglMakeCurrent(static_cast<EGLDisplay>(m_display), s, s, static_cast<EGLContext>(m_context))) {
      m_overlay.draw(m_target->width, m_target->height, direct);
      drawn = true;
    }
  }
  restore();
  return drawn;
}

graphics::image host_window::read() {
  // The read takes whatever surface is current, so the host's is put back first; glFinish() then
  // waits for drawing still under way.
  restore();
  glFinish();
  return read_surface(m_target->width, m_target->height, m_scale);
}

}  // namespace platform::ui
